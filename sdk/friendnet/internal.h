#pragma once

// Small helpers several files of the SDK share; not for callers.

#include <cstdint>
#include <cstdio>
#include <string>

#include "sdk/friendnet/session.h"

namespace fn_internal {

// An object's address as the SDK's log lines show it.
inline std::string pointerText(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

inline bool isClosedState(FNSessionState s) {
  return (static_cast<std::int32_t>(s) & kFNSessionStateClosedBit) != 0;
}

}  // namespace fn_internal
