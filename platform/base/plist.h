#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace base {

// Error codes (kCocoaErrorDomain) of property-list reading and writing.
inline constexpr std::int64_t kPropertyListReadCorruptError = 3840;
inline constexpr std::int64_t kPropertyListWriteInvalidError = 3851;

// XML property lists <-> Value. Types: string, integer, real, boolean, date
// (whole seconds, UTC, years 0000 to 9999), data, array and dictionary (key
// order kept). Null and absent values have no form in a property list.
// Documents that declare entities are refused. Stateless; any thread.
class PropertyListSerialization {
 public:
  // The root value of an XML property list, or absent with `error` set.
  static Value propertyListWithData(std::string_view xml, Error* error = nullptr);
  static Value propertyListWithData(const Data& xml, Error* error = nullptr);
  // Reads a property list file (as FileManager::contentsAtPath reads: no
  // link followed, no pipe waited on); absent with `error` set when
  // missing, not a regular file, or bad.
  static Value propertyListWithContentsOfFile(const std::string& path, Error* error = nullptr);

  // XML text of the value, or nothing with `error` set when the tree holds a
  // value a property list cannot carry (null, absent, non-UTF-8 text, text
  // with characters XML cannot hold: control characters, U+FFFE, U+FFFF,
  // surrogates; a date that is not finite or outside the years 0000 to 9999;
  // nesting deeper than 250).
  static std::optional<std::string> dataWithPropertyList(const Value& value,
                                                         Error* error = nullptr);

  // Whether dataWithPropertyList would write the value; when not, `error`
  // says why.
  static bool isValidPropertyList(const Value& value, Error* error = nullptr);
};

}  // namespace base
