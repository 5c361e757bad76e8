/*
 * Turns Value trees into a tagged binary archive and back. archivedDataWithRootObject writes the
 * magic, the version byte and then one recursive encodeValue pass. Reading goes through Reader, a
 * cursor over the bytes that checks each length against what is left and stops at the first
 * failure. unarchiveObjectWithData also refuses bytes left over after the root value. The
 * KeyedUnarchiver constructor then requires the root to be a dictionary.
 */
#include "platform/base/keyed_archive.h"

#include <cstring>

namespace base {

namespace {

// Only the first four characters are written or compared, not the terminator; the version byte
// follows them.
constexpr char kMagic[] = "KVTA";
constexpr std::uint8_t kVersion = 1;
constexpr int kMaximumDepth = 512;

// Seven bits per byte, lowest bits first, with the high bit set on every byte but the last. For
// example, 300 is written as 0xAC 0x02.
void putVarint(Data& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(n));
}

// Little-endian: byte i holds bits 8i to 8i+7, so 1 becomes 01 followed by seven zero bytes.
void putFixed(Data& out, std::uint64_t bits) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// The raw bit pattern is copied, so NaN payloads and negative zero read back exactly.
void putDouble(Data& out, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  putFixed(out, bits);
}

// A varint length followed by exactly that many bytes; an empty string is written as the single
// byte 0.
void putBytes(Data& out, const void* p, std::size_t n) {
  putVarint(out, n);
  const auto* b = static_cast<const std::uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

void encodeValue(const Value& v, Data& out) {
  switch (v.type()) {
    case Value::Type::Absent:
      out.push_back('x');
      return;
    case Value::Type::Null:
      out.push_back('n');
      return;
    case Value::Type::Boolean:
      out.push_back(v.boolValue() ? 't' : 'f');
      return;
    case Value::Type::Integer:
      out.push_back('i');
      // Negative integers go through two's complement, so -1 is written as eight 0xFF bytes and
      // the reader's cast turns them back into -1.
      putFixed(out, static_cast<std::uint64_t>(v.integerValue()));
      return;
    case Value::Type::Real:
      out.push_back('r');
      putDouble(out, v.doubleValue());
      return;
    case Value::Type::Date:
      out.push_back('D');
      // Dates are stored as a real number of seconds from the reference date.
      putDouble(out, v.date().timeIntervalSinceReferenceDate());
      return;
    case Value::Type::String:
      out.push_back('s');
      putBytes(out, v.string().data(), v.string().size());
      return;
    case Value::Type::Data:
      out.push_back('d');
      putBytes(out, v.data().data(), v.data().size());
      return;
    case Value::Type::Array:
      out.push_back('a');
      putVarint(out, v.array().size());
      for (const auto& e : v.array()) encodeValue(e, out);
      return;
    case Value::Type::Dictionary:
      out.push_back('o');
      putVarint(out, v.dictionary().size());
      // Entries are written in the dictionary's iteration order, and each key is a length-prefixed
      // string with no tag.
      for (const auto& [k, e] : v.dictionary()) {
        putBytes(out, k.data(), k.size());
        encodeValue(e, out);
      }
      return;
  }
}

// Holds a cursor p_ that only moves forward toward end_. Every read method returns false on
// failure and leaves its reason in reason_.
class Reader {
 public:
  Reader(const Data& d) : p_(d.data()), end_(d.data() + d.size()) {}

  // Needs five bytes: the four magic bytes and one version byte.
  bool header() {
    if (static_cast<std::size_t>(end_ - p_) < 5 || std::memcmp(p_, kMagic, 4) != 0)
      return fail("not an archive");
    if (p_[4] != kVersion) return fail("unknown archive version " + std::to_string(p_[4]));
    p_ += 5;
    return true;
  }

  // The root is read at depth 0 and each array or dictionary level adds one, so depths 0 through
  // 512 are accepted.
  bool value(Value& out, int depth) {
    if (depth > kMaximumDepth) return fail("nesting too deep");
    if (p_ == end_) return fail("truncated");
    char tag = static_cast<char>(*p_++);
    switch (tag) {
      case 'x':
        out = Value();
        return true;
      case 'n':
        out = Value::null();
        return true;
      case 'f':
      case 't':
        out = Value(tag == 't');
        return true;
      case 'i': {
        std::uint64_t bits;
        if (!fixed(bits)) return false;
        out = Value(static_cast<std::int64_t>(bits));
        return true;
      }
      case 'r':
      case 'D': {
        std::uint64_t bits;
        if (!fixed(bits)) return false;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        out = tag == 'r' ? Value(d) : Value(Date::fromTimeIntervalSinceReferenceDate(d));
        return true;
      }
      case 's': {
        std::string s;
        if (!bytes(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case 'd': {
        std::string s;
        if (!bytes(s)) return false;
        out = Value(Data(s.begin(), s.end()));
        return true;
      }
      case 'a': {
        std::uint64_t n;
        // Each element takes at least one byte: a count beyond that is damage.
        if (!varint(n) || n > static_cast<std::uint64_t>(end_ - p_)) return fail("bad count");
        Array a;
        a.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
          Value e;
          if (!value(e, depth + 1)) return false;
          a.push_back(std::move(e));
        }
        out = Value(std::move(a));
        return true;
      }
      case 'o': {
        std::uint64_t n;
        // Each entry needs at least one key-length byte and one tag byte, so a count above the
        // bytes left cannot be valid.
        if (!varint(n) || n > static_cast<std::uint64_t>(end_ - p_)) return fail("bad count");
        Dictionary d;
        for (std::uint64_t i = 0; i < n; ++i) {
          std::string key;
          Value e;
          if (!bytes(key) || !value(e, depth + 1)) return false;
          d.set(key, std::move(e));
        }
        out = Value(std::move(d));
        return true;
      }
      default:
        return fail("unknown tag");
    }
  }

  bool atEnd() const { return p_ == end_; }
  // Keeps only the first reason. The innermost failure is recorded, and outer levels just pass the
  // false upward.
  bool fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
  }
  const std::string& reason() const { return reason_; }

 private:
  // Reads at most ten bytes (shifts 0 to 63). If the continuation bit is still set after that, the
  // read fails as "bad length".
  bool varint(std::uint64_t& n) {
    n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return fail("truncated");
      std::uint8_t b = *p_++;
      n |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return fail("bad length");
  }
  bool fixed(std::uint64_t& bits) {
    if (end_ - p_ < 8) return fail("truncated");
    bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
    p_ += 8;
    return true;
  }
  bool bytes(std::string& s) {
    std::uint64_t n;
    if (!varint(n)) return false;
    // The comparison is made in 64 bits before narrowing to size_t, so a huge length cannot wrap
    // around and pass.
    if (n > static_cast<std::uint64_t>(end_ - p_)) return fail("truncated");
    s.assign(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
    p_ += n;
    return true;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::string reason_;
};

Error corrupt(const std::string& reason) {
  return Error::withDescription(kCocoaErrorDomain, kCoderReadCorruptError,
                                "The data couldn't be read because it isn't in the correct "
                                "format (" +
                                    reason + ").");
}

}  // namespace

Data KeyedArchiver::archivedDataWithRootObject(const Value& root) {
  Data out(kMagic, kMagic + 4);
  out.push_back(kVersion);
  encodeValue(root, out);
  return out;
}

Value KeyedUnarchiver::unarchiveObjectWithData(const Data& data, Error* error) {
  Reader reader(data);
  Value v;
  // fail always returns false, so a successful read followed by leftover bytes makes this
  // condition true and records "extra bytes" as the reason.
  if (!reader.header() || !reader.value(v, 0) || (!reader.atEnd() && !reader.fail("extra bytes"))) {
    if (error) *error = corrupt(reader.reason());
    return Value();
  }
  return v;
}

// If unarchiveObjectWithData fails, it has already filled error_ and returned absent. A readable
// root of any other non-dictionary type is reported here. In both cases valid_ stays false, root_
// stays empty, and every decode returns missing.
KeyedUnarchiver::KeyedUnarchiver(const Data& data) {
  Value v = unarchiveObjectWithData(data, &error_);
  if (v.isDictionary()) {
    root_ = v.dictionary();
    valid_ = true;
  } else if (!v.isAbsent()) {
    error_ = corrupt("root is not a keyed object");
  }
}

}  // namespace base
