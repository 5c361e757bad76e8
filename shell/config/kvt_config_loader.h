#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/url_connection.h"

// What the configuration loader reports: a new document, an unchanged one,
// or a failure. Main thread.
class KVTConfigLoaderDelegate {
 public:
  virtual ~KVTConfigLoaderDelegate() = default;
  // A 200 reply's body, complete.
  virtual void successfullyLoaded(const base::Data& data) = 0;
  // A 304 reply: the stored configuration is current.
  virtual void configStillValid() = 0;
  // The connection failed, timed out, or the back end answered with a status
  // other than 200 or 304.
  virtual void failedLoading(const base::Error& error) = 0;
};

// User default holding the ETag of the configuration now in the store.
inline constexpr const char* kConfigEtagDefaultsKey = "lt_config_etag";
// The configuration resource on the content back end.
inline constexpr const char* kConfigPath = "/api/v1/config/base";
// Seconds a configuration request may take.
inline constexpr double kConfigRequestTimeout = 32;
// User default: the largest configuration reply taken, in bytes; a larger
// one is a failed load (the stored configuration stays in use) rather than
// memory spent on whatever a broken back end sends.
inline constexpr const char* kConfigMaxBytesDefaultsKey = "lt_config_max_bytes";
inline constexpr std::int64_t kConfigDefaultMaxBytes = 4 * 1024 * 1024;

// Makes the conditional GET of the configuration document, one at a time.
// It never writes "lt_config_etag" itself: the reply's ETag is kept in
// tmpEtag and stored by storeEtag once its document is safely imported, so a
// reply that cannot be used never pins the old configuration behind 304s.
// Main thread only; callbacks arrive on the main run loop.
class KVTConfigLoader : public net::URLConnectionDelegate,
                        public std::enable_shared_from_this<KVTConfigLoader> {
 public:
  KVTConfigLoader() = default;

  // Starts a request unless one is in flight.
  void loadConfig();
  // The reply size limit now in force (the user default, else 4 MB).
  static std::int64_t maxReplyBytes();

  // The back end's configuration address from the device settings: HTTPS,
  // or plain HTTP when the back end is a loopback address.
  static std::string configURL();
  // Stores an ETag under "lt_config_etag", or removes the key for none.
  static void storeEtag(const std::optional<std::string>& etag);

  // "Etag" header of the last 200 reply (any spelling); kept between loads.
  const std::optional<std::string>& tmpEtag() const { return tmpEtag_; }
  // The current reply is 304.
  bool cachedResponse() const { return cachedResponse_; }
  // A request is in flight.
  bool loading() const { return loading_; }
  // Body bytes received so far.
  const base::Data& loadedData() const { return loadedData_; }
  std::shared_ptr<KVTConfigLoaderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTConfigLoaderDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  void didReceiveResponse(net::URLConnection& connection,
                          const net::URLResponse& response) override;
  void didReceiveData(net::URLConnection& connection, const base::Data& data) override;
  void didFinishLoading(net::URLConnection& connection) override;
  void didFailWithError(net::URLConnection& connection, const base::Error& error) override;

 private:
  void endLoading();
  // Stops a reply past the size limit and reports it as a failure.
  void refuseTooLarge(net::URLConnection& connection);

  std::optional<std::string> tmpEtag_;
  bool cachedResponse_ = false;
  bool loading_ = false;
  int statusCode_ = 0;
  base::Data loadedData_;
  std::weak_ptr<KVTConfigLoaderDelegate> delegate_;
};
