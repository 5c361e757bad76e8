/*
 * Reads the show phase from the stored configuration, or nothing when none is stored, and the
 * current locale's identifier.
 */
#include "liveshow/services/kvt_live_show_common.h"

#include "platform/base/locale.h"
#include "shell/kit/stored.h"

std::optional<std::string> KVTCurrentEventName() {
  auto config = screen_kit::storedConfig();
  if (!config) return std::nullopt;
  return config->eventName();
}

std::string KVTCurrentLocaleIdentifier() { return base::Locale::current().identifier(); }
