#pragma once

// Small helpers several files of the analytics SDK share; not for callers.

#include <string>

#include "platform/base/error.h"

namespace ana_internal {

// An error as the SDK's debug lines show it: domain, code and quoted text.
inline std::string describe(const base::Error& e) {
  return e.domain() + " " + std::to_string(e.code()) + " \"" + e.localizedDescription() + "\"";
}

}  // namespace ana_internal
