#pragma once

#include <memory>

#include "shell/model/kvt_config.h"

namespace screen_kit {

// The stored configuration's first row, read afresh; null when there is none
// or no store. Main thread.
std::shared_ptr<KVTConfig> storedConfig();

// Whether the internet is reachable now. Any thread.
bool internetReachable();

}  // namespace screen_kit
