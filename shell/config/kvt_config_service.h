#pragma once

#include <memory>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "shell/config/kvt_config_loader.h"
#include "shell/config/kvt_config_model_parser.h"
#include "shell/model/kvt_config.h"

// The three outcomes of a configuration reload. Main thread.
class KVTConfigServiceDelegate {
 public:
  virtual ~KVTConfigServiceDelegate() = default;
  // A new document was imported; the row is the store's only configuration.
  virtual void successfullyReloadedConfig(const std::shared_ptr<KVTConfig>& config) = 0;
  // Not modified, unreachable or failed, with a stored configuration.
  virtual void notReloadedConfig(const std::shared_ptr<KVTConfig>& config) = 0;
  // Nothing could be loaded and nothing is stored: the localized error text.
  virtual void failedReloadingConfig(const std::string& errorText) = 0;
};

// Reloads the remote configuration: checks reachability, loads with the
// loader, imports the document into the default context as the single
// KVTConfig row, saves up the chain and reports an outcome. The reply's ETag
// is stored once its document is imported and saved. Main thread only.
class KVTConfigService : public KVTConfigLoaderDelegate,
                         public std::enable_shared_from_this<KVTConfigService> {
 public:
  // A service with its own idle loader (whose delegate it is) and parser.
  static std::shared_ptr<KVTConfigService> init();

  // Starts a reload. Nothing is reported when the loader is busy; the
  // outcome comes at once when the network is unreachable, else later.
  void reloadConfig();
  // Reports the stored row, or failure when there is none.
  void checkIfConfigExistsOrNotify();
  // The internet's reachability now.
  bool isReachable() const;

  const std::shared_ptr<KVTConfigLoader>& configLoader() const { return configLoader_; }
  const std::shared_ptr<KVTConfigModelParser>& configParser() const { return configParser_; }
  std::shared_ptr<KVTConfigServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTConfigServiceDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  void successfullyLoaded(const base::Data& data) override;
  void configStillValid() override;
  void failedLoading(const base::Error& error) override;

 private:
  KVTConfigService() = default;

  std::shared_ptr<KVTConfigLoader> configLoader_;
  std::shared_ptr<KVTConfigModelParser> configParser_;
  std::weak_ptr<KVTConfigServiceDelegate> delegate_;
};

// Working name of the default context during a configuration import.
inline constexpr const char* kConfigImportWorkingName = "Config BG Persist";
// Text key of the failure outcome.
inline constexpr const char* kConfigLoadingErrorTextKey = "config_loading_error_text";
