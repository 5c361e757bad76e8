#include "liveshow/services/kvt_live_show_common.h"

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/reachability/reachability.h"
#include "platform/base/locale.h"
#include "shell/localization/string_localization.h"
#include "shell/model/kvt_config.h"

std::optional<std::string> KVTCurrentEventName() {
  auto config = std::dynamic_pointer_cast<KVTConfig>(
      ST_findFirstInContext(KVTConfig::kEntityName, ST_defaultContext()));
  if (!config) return std::nullopt;
  return config->eventName();
}

bool KVTInternetReachable() {
  auto reachability = Reachability::reachabilityForInternetConnection();
  return reachability && reachability->isReachable();
}

std::string KVTLocalizedText(const std::string& key) {
  return languageSelectedStringForKey(key).value_or(key);
}

std::string KVTCurrentLocaleIdentifier() { return base::Locale::current().identifier(); }
