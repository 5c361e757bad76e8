#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "content/kvt_error_domain.h"
#include "platform/base/error.h"

// A request refused before it started (missing or malformed arguments, no
// usable device account).
inline constexpr std::int64_t kKVTErrorRefused = 500;

inline base::Error KVTRefusedError() { return base::Error(kKVTErrorDomain, kKVTErrorRefused); }

// Percent-encodes text for a query value: everything but letters, digits,
// "-", ".", "_", "~" and ":" (so reload dates keep their colons and dashes).
std::string KVTPercentEncodeQueryValue(std::string_view text);
// True for a non-empty run of ASCII digits (a tweet identifier).
bool KVTIsDigits(std::string_view text);
