#include "shell/config/kvt_config_service.h"

#include <atomic>
#include <exception>

#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/model/kvt_model.h"

std::shared_ptr<KVTConfigService> KVTConfigService::init() {
  KVTRegisterModelClasses();
  std::shared_ptr<KVTConfigService> service(new KVTConfigService());
  service->configLoader_ = std::make_shared<KVTConfigLoader>();
  service->configLoader_->setDelegate(service);
  service->configParser_ = std::make_shared<KVTConfigModelParser>();
  return service;
}

bool KVTConfigService::isReachable() const { return screen_kit::internetReachable(); }

void KVTConfigService::reloadConfig() {
  if (configLoader_->loading()) return;
  if (!isReachable()) {
    checkIfConfigExistsOrNotify();
    return;
  }
  configLoader_->loadConfig();
}

void KVTConfigService::checkIfConfigExistsOrNotify() {
  auto delegate = delegate_.lock();
  auto stored = screen_kit::storedConfig();
  if (!delegate) return;
  if (stored) {
    delegate->notReloadedConfig(stored);
    return;
  }
  delegate->failedReloadingConfig(screen_kit::localizedText(kConfigLoadingErrorTextKey));
}

void KVTConfigService::configStillValid() { checkIfConfigExistsOrNotify(); }

void KVTConfigService::failedLoading(const base::Error&) { checkIfConfigExistsOrNotify(); }

void KVTConfigService::successfullyLoaded(const base::Data& data) {
  auto self = shared_from_this();
  base::Value document = configParser_->createModelFromJSON(data);
  // Only a JSON object is a configuration; importing anything else would
  // replace the stored row with an empty one.
  if (!document.isDictionary()) {
    checkIfConfigExistsOrNotify();
    return;
  }
  // The ETag of this reply, kept now: the loader may start another load
  // before the save below completes.
  const std::optional<std::string> etag = configLoader_->tmpEtag();
  store::ContextPtr context = ST_defaultContext();
  if (!context) return checkIfConfigExistsOrNotify();
  ST_setWorkingName(context, kConfigImportWorkingName);
  auto config = std::dynamic_pointer_cast<KVTConfig>(
      ST_importFromObject(KVTConfig::kEntityName, document, context));
  if (!config) return checkIfConfigExistsOrNotify();
  auto rows = ST_findAllInContext(KVTConfig::kEntityName, context);
  if (!rows) return checkIfConfigExistsOrNotify();
  const base::Value current = config->valueForKey("etag");
  for (const auto& row : *rows)
    if (row != config && !(row->valueForKey("etag") == current)) ST_deleteInContext(row, context);
  // The ETag is kept only once the document is in the store, so a failed
  // save makes the next request fetch the whole document again.
  auto failed = std::make_shared<std::atomic<bool>>(false);
  ST_saveNestedContextsErrorHandler(
      context,
      [failed](const base::Error& error) {
        *failed = true;
        StoreStack::handleErrors(error);
      },
      [failed, etag] {
        if (!*failed) KVTConfigLoader::storeEtag(etag);
      });
  auto delegate = delegate_.lock();
  if (!delegate) return;
  // A delegate that fails on the new row is told the stored one instead.
  try {
    delegate->successfullyReloadedConfig(config);
  } catch (const std::exception&) {
    checkIfConfigExistsOrNotify();
  }
}
