#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace base {

// Keyed archives of Value trees, in a small binary format of our own:
//
//   archive := "KVTA" version:u8(=1) value
//   value   := 'x'                      absent
//            | 'n'                      null
//            | 'f' | 't'                false, true
//            | 'i' i64                  integer, little-endian
//            | 'r' f64                  real, IEEE 754 bits little-endian
//            | 'D' f64                  date, seconds since 2001-01-01 UTC
//            | 's' len bytes            string (UTF-8)
//            | 'd' len bytes            data
//            | 'a' len value*           array of len values
//            | 'o' len (len bytes value)*   dictionary, keys in order
//   len     := unsigned LEB128 varint
//
// Every tree round-trips exactly. Reading checks every length against the
// bytes left and limits nesting, so damaged archives fail cleanly.

// Builds an archive of keyed values, as an object's encoder would. Not thread-safe.
class KeyedArchiver {
 public:
  static Data archivedDataWithRootObject(const Value& root);

  // An absent value encodes nothing.
  void encode(std::string_view key, Value value) {
    if (!value.isAbsent()) root_.set(key, std::move(value));
  }
  // The archive of everything encoded so far (a dictionary at the root).
  Data encodedData() const { return archivedDataWithRootObject(Value(root_)); }

 private:
  Dictionary root_;
};

// Reads an archive. Not thread-safe.
class KeyedUnarchiver {
 public:
  // The root value, or absent with `error` set when the data is no archive.
  static Value unarchiveObjectWithData(const Data& data, Error* error = nullptr);

  // Reads a keyed archive whose root is a dictionary; `valid()` is false when
  // it is not, and every key then decodes as missing.
  explicit KeyedUnarchiver(const Data& data);
  bool valid() const { return valid_; }
  const Error& error() const { return error_; }

  bool containsValueForKey(std::string_view key) const { return root_.contains(key); }
  // The value, or absent when missing.
  const Value& decodeObjectForKey(std::string_view key) const { return root_[key]; }
  // Numbers and booleans as the platform decodes them: 0 or NO when missing.
  std::int64_t decodeIntegerForKey(std::string_view key) const { return root_[key].integerValue(); }
  double decodeDoubleForKey(std::string_view key) const { return root_[key].doubleValue(); }
  bool decodeBoolForKey(std::string_view key) const { return root_[key].boolValue(); }

 private:
  Dictionary root_;
  bool valid_ = false;
  Error error_;
};

// Error code (kCocoaErrorDomain) of an archive that cannot be read.
inline constexpr std::int64_t kCoderReadCorruptError = 4864;

}  // namespace base
