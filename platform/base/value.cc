/*
 * Implements Value, which keeps strings, data, arrays and dictionaries behind shared pointers, so
 * copies share storage and mutableArray/mutableDictionary copy only when that storage is shared.
 * Conversions are lenient: text gives its leading number, reals are clamped into int64, and a
 * mismatched type gives zero, empty or the shared absent value. Dictionary keeps its entries in
 * insertion order and, once it holds more than eight, adds an open-addressing index of positions.
 * Equality and hashing treat an integer and an equal real alike, and they ignore dictionary order.
 */
#include "platform/base/value.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace base {

namespace {

// These static fallbacks are returned by reference when a Value holds another type or a key or
// index is missing, so the returned references stay valid.
const std::string kEmptyString;
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const Value kAbsent;

// A dictionary with this many entries or fewer searches linearly and keeps no index.
constexpr std::size_t kIndexThreshold = 8;

std::size_t hashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Leading number of a string with the platform's rules: leading whitespace,
// an optional sign, then digits (and for reals a fraction and exponent).
double leadingDouble(const std::string& s) {
  const char* p = s.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // strtod would also accept hex, "inf" and "nan"; the platform does not.
  const char* q = p;
  // A digit, or a '.' followed by a digit, must follow the optional sign: "-.5" gives -0.5, while
  // "." or "-x" gives 0.
  if (*q == '+' || *q == '-') ++q;
  if (!std::isdigit(static_cast<unsigned char>(*q)) &&
      !(*q == '.' && std::isdigit(static_cast<unsigned char>(q[1]))))
    return 0;
  // Hex text such as "0x1A" or "-0x1A" reads as 0, not as the value strtod would give.
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return 0;
  // strtod starts at p, so it sees the sign itself and stops at the first character that cannot
  // continue the number: "3.5kg" gives 3.5.
  return std::strtod(p, nullptr);
}

std::int64_t leadingInteger(const std::string& s) {
  const char* p = s.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Accumulate negatively so INT64_MIN is representable; saturate on overflow.
  std::int64_t n = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    int d = *p - '0';
    // This checks, before multiplying, whether n * 10 - d would pass INT64_MIN. For
    // "9223372036854775808", n reaches exactly INT64_MIN and the positive branch below turns it
    // into INT64_MAX; one more digit saturates here instead.
    if (n < (INT64_MIN + d) / 10) return negative ? INT64_MIN : INT64_MAX;
    n = n * 10 - d;
  }
  if (negative) return n;
  return n == INT64_MIN ? INT64_MAX : -n;
}

// NaN gives 0 and values beyond either end saturate; the rest truncate toward zero, so 2.9 gives 2
// and -2.9 gives -2.
std::int64_t clampToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

std::string realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  // With no precision given, to_chars writes the shortest text that reads back as the same double,
  // so 0.1 becomes "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Writes s bare when it is non-empty and uses only letters, digits and _ . / $ :. Otherwise it
// wraps s in double quotes, escaping quotes and backslashes and writing newlines as \n, so an
// empty string prints as two quotes.
void quoteIfNeeded(const std::string& s, std::string& out) {
  bool plain = !s.empty();
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '/' &&
        c != '$' && c != ':') {
      plain = false;
      break;
    }
  if (plain) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
}

// Appends an indented rendering, four spaces per level: arrays in parentheses, dictionaries as key
// = value; lines. A string prints bare at the top level and goes through quoteIfNeeded when
// nested.
void describe(const Value& v, std::string& out, int indent) {
  static const char* hex = "0123456789abcdef";
  std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
  switch (v.type()) {
    case Value::Type::Absent:
      out += "(null)";
      return;
    case Value::Type::Null:
      out += "<null>";
      return;
    case Value::Type::String:
      if (indent == 0)
        out += v.string();
      else
        quoteIfNeeded(v.string(), out);
      return;
    case Value::Type::Data: {
      out += '<';
      std::size_t i = 0;
      for (auto b : v.data()) {
        // Bytes are grouped in fours: six bytes 01 to 06 print as <01020304 0506>.
        if (i && i % 4 == 0) out += ' ';
        out += hex[b >> 4];
        out += hex[b & 15];
        ++i;
      }
      out += '>';
      return;
    }
    // A date prints as seconds since 1970.
    case Value::Type::Date:
      out += realText(v.date().timeIntervalSince1970());
      return;
    case Value::Type::Array: {
      out += "(\n";
      const auto& a = v.array();
      for (std::size_t i = 0; i < a.size(); ++i) {
        out += pad + "    ";
        describe(a[i], out, indent + 1);
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      out += pad + ")";
      return;
    }
    case Value::Type::Dictionary: {
      out += "{\n";
      for (const auto& [k, val] : v.dictionary()) {
        out += pad + "    ";
        quoteIfNeeded(k, out);
        out += " = ";
        describe(val, out, indent + 1);
        out += ";\n";
      }
      out += pad + "}";
      return;
    }
    // Booleans, integers and reals print through stringValue.
    default:
      out += v.stringValue();
  }
}

}  // namespace

const Value& absentValue() { return kAbsent; }

Value::Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
Value::Value(Dictionary d) : v_(std::make_shared<Dictionary>(std::move(d))) {}

const std::string& Value::string() const {
  return isString() ? *std::get<std::shared_ptr<const std::string>>(v_) : kEmptyString;
}
const Data& Value::data() const {
  return isData() ? *std::get<std::shared_ptr<const Data>>(v_) : kEmptyData;
}
const Array& Value::array() const {
  return isArray() ? *std::get<std::shared_ptr<Array>>(v_) : kEmptyArray;
}
const Dictionary& Value::dictionary() const {
  return isDictionary() ? *std::get<std::shared_ptr<Dictionary>>(v_) : kEmptyDictionary;
}

bool Value::boolValue() const {
  switch (type()) {
    case Type::Boolean:
      return std::get<bool>(v_);
    case Type::Integer:
      return std::get<std::int64_t>(v_) != 0;
    case Type::Real:
      return std::get<double>(v_) != 0;
    case Type::String: {
      // The result is true when, after whitespace, one sign and any leading zeros, the next
      // character is Y, y, T, t or 1-9. So "007" and "yes" are true, while "0", "-0.5" and "no"
      // are false.
      const char* p = string().c_str();
      while (std::isspace(static_cast<unsigned char>(*p))) ++p;
      if (*p == '+' || *p == '-') ++p;
      while (*p == '0') ++p;
      return *p == 'Y' || *p == 'y' || *p == 'T' || *p == 't' || (*p >= '1' && *p <= '9');
    }
    default:
      return false;
  }
}

std::int64_t Value::integerValue() const {
  switch (type()) {
    case Type::Boolean:
      return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer:
      return std::get<std::int64_t>(v_);
    case Type::Real:
      return clampToInt64(std::get<double>(v_));
    case Type::String:
      return leadingInteger(string());
    default:
      return 0;
  }
}

// Saturates the 64-bit result to the int range instead of wrapping.
int Value::intValue() const {
  std::int64_t n = integerValue();
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

double Value::doubleValue() const {
  switch (type()) {
    case Type::Boolean:
      return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::Real:
      return std::get<double>(v_);
    case Type::String:
      return leadingDouble(string());
    case Type::Date:
      return date().timeIntervalSinceReferenceDate();
    default:
      return 0;
  }
}

std::string Value::stringValue() const {
  switch (type()) {
    case Type::Boolean:
      return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer:
      return std::to_string(std::get<std::int64_t>(v_));
    case Type::Real:
      return realText(std::get<double>(v_));
    case Type::String:
      return string();
    default:
      return {};
  }
}

std::string Value::description() const {
  std::string out;
  describe(*this, out, 0);
  return out;
}

std::size_t Value::size() const {
  if (isArray()) return array().size();
  if (isDictionary()) return dictionary().size();
  return 0;
}

// An index past the end, or any index on a value that is not an array, gives the absent value.
const Value& Value::operator[](std::size_t index) const {
  const Array& a = array();
  return index < a.size() ? a[index] : kAbsent;
}

const Value& Value::operator[](std::string_view key) const { return dictionary()[key]; }

// Copy-on-write: a value that is not an array becomes an empty array, and an array whose storage
// other Values share is cloned first, so changes made through the returned reference never show in
// copies.
Array& Value::mutableArray() {
  if (!isArray()) {
    v_ = std::make_shared<Array>();
  } else if (std::get<std::shared_ptr<Array>>(v_).use_count() > 1) {
    v_ = std::make_shared<Array>(*std::get<std::shared_ptr<Array>>(v_));
  }
  return *std::get<std::shared_ptr<Array>>(v_);
}

Dictionary& Value::mutableDictionary() {
  if (!isDictionary()) {
    v_ = std::make_shared<Dictionary>();
  } else if (std::get<std::shared_ptr<Dictionary>>(v_).use_count() > 1) {
    v_ = std::make_shared<Dictionary>(*std::get<std::shared_ptr<Dictionary>>(v_));
  }
  return *std::get<std::shared_ptr<Dictionary>>(v_);
}

void Value::push_back(Value v) { mutableArray().push_back(std::move(v)); }
void Value::set(std::string_view key, Value v) { mutableDictionary().set(key, std::move(v)); }

bool operator==(const Value& a, const Value& b) {
  using T = Value::Type;
  T ta = a.type(), tb = b.type();
  // Integers and reals compare by numeric value.
  if ((ta == T::Integer || ta == T::Real) && (tb == T::Integer || tb == T::Real) && ta != tb) {
    double d = ta == T::Real ? std::get<double>(a.v_) : std::get<double>(b.v_);
    std::int64_t i = ta == T::Integer ? std::get<std::int64_t>(a.v_) : std::get<std::int64_t>(b.v_);
    return d == static_cast<double>(i) && clampToInt64(d) == i;
  }
  if (ta != tb) return false;
  switch (ta) {
    case T::String:
      return a.string() == b.string();
    case T::Data:
      return a.data() == b.data();
    case T::Array:
      return a.array() == b.array();
    case T::Dictionary:
      return a.dictionary() == b.dictionary();
    default:
      // The remaining types, including two Absents or two Nulls, compare their stored alternatives
      // directly.
      return a.v_ == b.v_;
  }
}

std::size_t Value::hash() const {
  auto mix = [](std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  };
  switch (type()) {
    case Type::Absent:
      return 0;
    case Type::Null:
      return 1;
    case Type::Boolean:
      return std::get<bool>(v_) ? 3 : 2;
    case Type::Integer:
      return std::hash<std::int64_t>{}(std::get<std::int64_t>(v_));
    case Type::Real: {
      double d = std::get<double>(v_);
      // Integral reals hash like the equal integer.
      if (d == std::trunc(d) && std::fabs(d) < 9.2e18)
        return std::hash<std::int64_t>{}(static_cast<std::int64_t>(d));
      return std::hash<double>{}(d);
    }
    case Type::String:
      return std::hash<std::string>{}(string());
    case Type::Data:
      return std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char*>(data().data()), data().size()));
    case Type::Date:
      return std::hash<double>{}(date().timeIntervalSinceReferenceDate());
    case Type::Array: {
      // Elements are folded in order, so the same elements in another order usually hash
      // differently.
      std::size_t h = 7;
      for (const auto& e : array()) h = mix(h, e.hash());
      return h;
    }
    case Type::Dictionary: {
      // Order-independent, matching equality.
      std::size_t h = 11;
      for (const auto& [k, e] : dictionary()) h += mix(hashKey(k), e.hash());
      return h;
    }
  }
  return 0;
}

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  for (const auto& [k, v] : entries) set(k, v);
}

// When keys repeat, the later value wins and the first occurrence keeps its position, just as
// set() behaves.
Dictionary Dictionary::fromEntries(std::vector<Entry> entries) {
  // Keys are checked once for the whole set rather than on every insert;
  // only a set that does repeat a key is built the slow way.
  Dictionary d;
  bool repeated = false;
  // Up to eight entries are compared pairwise, at most 28 comparisons, and no index is built.
  if (entries.size() <= kIndexThreshold) {
    for (std::size_t i = 1; i < entries.size() && !repeated; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (entries[i].first == entries[j].first) {
          repeated = true;
          break;
        }
    if (!repeated) d.entries_ = std::move(entries);
  } else {
    d.entries_ = std::move(entries);
    // The table is the smallest power of two, starting from 16, that is at least twice the entry
    // count, so it is at most half full and every probe reaches an empty slot; 9 entries get 32
    // slots.
    std::size_t capacity = 16;
    while (capacity < d.entries_.size() * 2) capacity *= 2;
    d.index_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < d.entries_.size() && !repeated; ++i) {
      const std::string& key = d.entries_[i].first;
      std::size_t slot = hashKey(key) & mask;
      for (; d.index_[slot] != 0; slot = (slot + 1) & mask)
        if (d.entries_[d.index_[slot] - 1].first == key) {
          repeated = true;
          break;
        }
      // Slots hold position plus one, so 0 can mark an empty slot.
      d.index_[slot] = static_cast<std::uint32_t>(i + 1);
    }
    // The vector is moved back into entries for the per-key rebuild below, and the partial index
    // is dropped.
    if (repeated) {
      entries = std::move(d.entries_);
      d.clear();
    }
  }
  if (repeated)
    for (auto& [key, value] : entries) d.set(key, std::move(value));
  return d;
}

// Returns entries_.size() for a missing key; find and remove test for that value.
std::size_t Dictionary::indexOf(std::string_view key) const {
  if (entries_.size() <= kIndexThreshold) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return entries_.size();
  }
  std::size_t mask = index_.size() - 1;
  // Linear probing starts at the key's hash slot; reaching an empty slot proves the key is absent.
  for (std::size_t slot = hashKey(key) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t pos = index_[slot];
    if (pos == 0) return entries_.size();
    if (entries_[pos - 1].first == key) return pos - 1;
  }
}

// Also drops the index when the dictionary shrinks back to eight entries or fewer.
void Dictionary::rebuildIndex() {
  if (entries_.size() <= kIndexThreshold) {
    index_.clear();
    return;
  }
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  index_.assign(capacity, 0);
  std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = hashKey(entries_[i].first) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

const Value& Dictionary::operator[](std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : kAbsent;
}

const Value* Dictionary::find(std::string_view key) const {
  std::size_t i = indexOf(key);
  return i < entries_.size() ? &entries_[i].second : nullptr;
}

Value* Dictionary::find(std::string_view key) {
  std::size_t i = indexOf(key);
  return i < entries_.size() ? &entries_[i].second : nullptr;
}

void Dictionary::set(std::string_view key, Value v) {
  // An existing key keeps its position; only its value changes.
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return;
  }
  entries_.emplace_back(std::string(key), std::move(v));
  // The new entry goes straight into the table while the table stays at most half full; otherwise
  // the index is rebuilt. That first creates the index at the ninth entry and later doubles it:
  // the 17th entry moves it from 32 to 64 slots.
  if (!index_.empty() && entries_.size() * 2 <= index_.size()) {
    std::size_t mask = index_.size() - 1;
    std::size_t slot = hashKey(key) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(entries_.size());
  } else {
    rebuildIndex();
  }
}

bool Dictionary::remove(std::string_view key) {
  std::size_t i = indexOf(key);
  if (i == entries_.size()) return false;
  // Erasing shifts every later entry's position, so stored positions go stale and the whole index
  // is rebuilt.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  rebuildIndex();
  return true;
}

void Dictionary::clear() {
  entries_.clear();
  index_.clear();
}

std::vector<std::string> Dictionary::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

// Insertion order does not matter: with equal sizes and unique keys, finding each key of a in b
// with an equal value shows that both hold the same pairs.
bool operator==(const Dictionary& a, const Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    const Value* other = b.find(k);
    if (!other || !(*other == v)) return false;
  }
  return true;
}

}  // namespace base
