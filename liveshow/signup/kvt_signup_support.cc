/*
 * Small sign-up helpers: the first stored configuration record in the default context, a localized
 * string that falls back to its key, and a state event sent to the default analytics tracker.
 */
#include "liveshow/signup/kvt_signup_support.h"

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "sdk/analytics/ana.h"
#include "shell/localization/string_localization.h"

std::shared_ptr<KVTConfig> KVTStoredConfig() {
  auto context = ST_defaultContext();
  if (!context) return nullptr;
  return std::dynamic_pointer_cast<KVTConfig>(
      ST_findFirstInContext(KVTConfig::kEntityName, context));
}

std::string KVTLocalized(const char* key) {
  // A key with no translation is shown as the key itself.
  return languageSelectedStringForKey(key).value_or(key);
}

void KVTSendStateEvent(const char* label) {
  if (auto tracker = ANA::sharedInstance()->defaultTracker()) {
    tracker->sendEventWithCategory(std::string("uiAction"), std::string("state"),
                                   std::string(label), base::Value(0));
  }
}
