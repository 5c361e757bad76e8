#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/date.h"

namespace base {

using Data = std::vector<std::uint8_t>;

class Value;
class Dictionary;
using Array = std::vector<Value>;

// The shared absent value returned by failed lookups.
const Value& absentValue();

// A property-list value: null, boolean, integer, real, string, data, date,
// array or dictionary, plus "absent" (no value at all, as a missing key gives).
// Copies are cheap: strings, data, arrays and dictionaries are shared and
// copied on write. Any thread may use a Value it owns.
class Value {
 public:
  enum class Type { Absent, Null, Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() = default;  // absent
  static Value null() { return Value(NullTag{}); }

  Value(bool b) : v_(b) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Value(T i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::make_shared<const std::string>(s ? s : "")) {}
  Value(std::string_view s) : v_(std::make_shared<const std::string>(s)) {}
  Value(std::string s) : v_(std::make_shared<const std::string>(std::move(s))) {}
  Value(Data d) : v_(std::make_shared<const base::Data>(std::move(d))) {}
  Value(Date d) : v_(d) {}
  Value(Array a);
  Value(Dictionary d);

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isAbsent() const { return type() == Type::Absent; }
  bool isNull() const { return type() == Type::Null; }
  // Absent or null: "no usable value".
  bool isNil() const { return isAbsent() || isNull(); }
  bool isBool() const { return type() == Type::Boolean; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isBool() || isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isData() const { return type() == Type::Data; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Typed reads: the stored value, or an empty one of that type.
  const std::string& string() const;
  const base::Data& data() const;
  const Array& array() const;
  const Dictionary& dictionary() const;
  Date date() const { return isDate() ? std::get<Date>(v_) : Date(); }

  // Conversions with the platform's rules: numbers convert among themselves;
  // strings parse a leading number (whitespace skipped, trailing text ignored,
  // 0 when none); boolValue of a string is true for a leading Y, y, T, t or
  // a non-zero digit.
  bool boolValue() const;
  int intValue() const;  // saturates at the int range
  std::int64_t integerValue() const;
  double doubleValue() const;
  // Numbers as text (true -> "1", shortest round-trip reals), strings as they
  // are, everything else empty.
  std::string stringValue() const;
  // Human-readable text of any value, in the old property-list style.
  std::string description() const;

  // Array and dictionary access; absent on a type mismatch or missing entry.
  std::size_t size() const;
  const Value& operator[](std::size_t index) const;
  const Value& operator[](int index) const {
    return index < 0 ? absentValue() : (*this)[static_cast<std::size_t>(index)];
  }
  const Value& operator[](std::string_view key) const;
  const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }

  // Mutable access; converts an absent or null value to an empty container.
  Array& mutableArray();
  Dictionary& mutableDictionary();
  void push_back(Value v);
  void set(std::string_view key, Value v);

  friend bool operator==(const Value& a, const Value& b);
  std::size_t hash() const;

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  explicit Value(NullTag) : v_(NullTag{}) {}

  // Order matches Type.
  std::variant<std::monostate, NullTag, bool, std::int64_t, double,
               std::shared_ptr<const std::string>, std::shared_ptr<const base::Data>, Date,
               std::shared_ptr<Array>, std::shared_ptr<Dictionary>>
      v_;
};

// An ordered dictionary keyed by string: insertion order kept, lookup by key.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);
  // Takes the entries as they come, as set() one by one would: a key given
  // again keeps its first place and takes the later value.
  static Dictionary fromEntries(std::vector<Entry> entries);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value for the key, or absent.
  const Value& operator[](std::string_view key) const;
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Replaces in place, or appends a new key at the end.
  void set(std::string_view key, Value v);
  bool remove(std::string_view key);
  void clear();
  std::vector<std::string> keys() const;

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Equal when the same keys map to equal values, in any order.
  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  std::size_t indexOf(std::string_view key) const;
  void rebuildIndex();

  std::vector<Entry> entries_;
  // Larger dictionaries only: key hash -> entry positions. Kept up to date
  // by every write, so reads from several threads never touch it.
  std::vector<std::uint32_t> index_;
};

}  // namespace base

template <>
struct std::hash<base::Value> {
  std::size_t operator()(const base::Value& v) const { return v.hash(); }
};
