#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

// Form encoding and query strings. Pure; any thread.

// '+' becomes a blank, then percent escapes are read as UTF-8; nothing when
// an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> stringByDecodingURLFormat(std::string_view text);
// Blanks become '+', then the URL percent escaping ('+' stays as it is).
std::string stringByEncodingURLFormat(std::string_view text);

// "a=1&b=2&a=3" as {a: [1, 3], b: [2]}: decoded keys to arrays of decoded
// values in query order. Pieces without '=' are skipped, parts after a second
// '=' dropped, and pairs that do not decode skipped.
base::Dictionary dictionaryFromQueryComponents(std::string_view query);
