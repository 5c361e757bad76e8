#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace base {

// Reading options (bit flags).
inline constexpr unsigned kJSONReadingAllowFragments = 1u << 2;
// Writing options (bit flags).
inline constexpr unsigned kJSONWritingPrettyPrinted = 1u << 0;
inline constexpr unsigned kJSONWritingSortedKeys = 1u << 1;
inline constexpr unsigned kJSONWritingFragmentsAllowed = 1u << 2;

// Deepest nesting of arrays and objects accepted when reading or writing.
inline constexpr int kJSONMaximumDepth = 512;

// Error code of every JSON failure (in kCocoaErrorDomain), and the user-info
// key that holds the byte offset where reading failed.
inline constexpr std::int64_t kJSONErrorCode = 3840;
inline constexpr const char* kJSONErrorIndexKey = "NSJSONSerializationErrorIndex";
inline constexpr const char* kDebugDescriptionKey = "NSDebugDescription";

// JSON text <-> Value. Objects keep their key order, integers that fit in 64
// bits stay integers (larger ones become reals), text must be valid UTF-8 and
// lone surrogate escapes are refused. Stateless; any thread.
class JSONSerialization {
 public:
  // The value of the text, or absent with `error` set (position and reason).
  // Without kJSONReadingAllowFragments the top level must be an array or object.
  static Value JSONObjectWithData(std::string_view text, unsigned options = 0,
                                  Error* error = nullptr);
  static Value JSONObjectWithData(const Data& data, unsigned options = 0, Error* error = nullptr);

  // UTF-8 JSON text of the value, or nothing with `error` set: data, dates,
  // absent values, non-finite reals, invalid UTF-8 and too deep nesting cannot
  // be written. Without kJSONWritingFragmentsAllowed the top level must be an
  // array or dictionary.
  static std::optional<std::string> dataWithJSONObject(const Value& value, unsigned options = 0,
                                                       Error* error = nullptr);

  // Whether dataWithJSONObject would accept the value (array or dictionary at
  // the top level).
  static bool isValidJSONObject(const Value& value);
};

}  // namespace base
