/*
 * Implements a JSON reader and writer over base::Value, plus a facade that owns one of each.
 * Parsing first checks the whole text as UTF-8 and cuts it at the first NUL. readValue then
 * dispatches on the leading byte to the string, array, object, literal and number readers, which
 * all advance the shared cursor c_ toward end_. Writing walks the value tree the same way and
 * hands any value it has no form for to the proxy callback. Both sides count nesting through
 * enterLevel and report each failure by appending to the error trace, where every new error wraps
 * the one before it.
 */
#include "sdk/friendnet/json/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/text.h"

namespace {

// Bytes that end a run inside a string: quote, backslash and the controls
// (NUL included, since it ends the text).
struct StopSet {
  // Indexed by byte value; true marks a byte that readString must handle itself instead of copying
  // it in bulk.
  bool stop[256] = {};
  StopSet() {
    // Raw bytes 0x00 to 0x1F are not allowed inside a JSON string.
    for (int i = 0; i < 0x20; ++i) stop[i] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
// Built once during static initialisation and only read after that.
const StopSet kStopSet;

bool isJsonWhitespace(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
}

bool isDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// Returns -1 for any byte that is not a hex digit, including the 0 that peek() gives at end of
// input.
int hexValue(unsigned char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// Well-formed UTF-8: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
bool isValidUTF8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t cp;
    // Leads C0 and C1 could only start overlong two-byte forms, and F5 to FF would pass U+10FFFF,
    // so these leads and stray continuation bytes all fail below.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    // The lead and all its continuation bytes must lie before end; e.g. E2 82 at the end leaves
    // end - p = 2, not more than extra = 2, so it fails.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects three-byte forms below U+0800, four-byte forms outside U+10000 to U+10FFFF, and
    // encoded surrogates; e.g. E0 80 80 decodes to 0 and fails.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

// cp must be a scalar value no higher than U+10FFFF; e.g. U+00E9 becomes C3 A9, that is 0xC0 | 3
// and 0x80 | 0x29.
void appendUTF8(std::uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Formats a byte for error messages; e.g. 10 gives "0xa".
std::string hexByte(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", value);
  return buf;
}

// Names the type in the unsupported-value message; every type without a case of its own shares the
// word Value.
const char* typeName(const base::Value& v) {
  switch (v.type()) {
    case base::Value::Type::Data:
      return "Data";
    case base::Value::Type::Date:
      return "Date";
    case base::Value::Type::Absent:
      return "Absent";
    case base::Value::Type::Real:
      return "Number";
    case base::Value::Type::String:
      return "String";
    default:
      return "Value";
  }
}

// Keys in the order of a plain UTF-16 comparison.
bool lessUTF16(const std::string& a, const std::string& b) {
  // A key beyond U+FFFF becomes a surrogate pair and so sorts before a key in U+E000 to U+FFFF,
  // the reverse of a byte comparison of the UTF-8.
  return base::toUTF16(a) < base::toUTF16(b);
}

}  // namespace

// The new error takes the current last one as its underlying error; e.g. a bad number inside an
// array leaves the number error, then the array error that wraps it.
void FNJsonBase::addErrorWithCode(std::int64_t code, std::string description) {
  base::Error error =
      base::Error::withDescription(kFNJsonErrorDomain, code, std::move(description));
  if (!errorTrace_.empty()) error.setUnderlyingError(errorTrace_.back());
  errorTrace_.push_back(std::move(error));
}

// A limit of 0 means 1024, and anything above 1024 is capped; with 512, the 513th nested container
// fails. depth_ rises even on failure, and the entry points reset it before each run.
bool FNJsonBase::enterLevel() {
  ++depth_;
  unsigned limit = maxDepth_ == 0 ? kHardDepthLimit : std::min(maxDepth_, kHardDepthLimit);
  if (depth_ > limit) {
    addErrorWithCode(kFNJsonErrorTooDeep, "Nested too deep");
    return false;
  }
  return true;
}

// ---- Reader

std::optional<base::Value> FNJsonParser::fragmentWithString(std::optional<std::string_view> text) {
  // Each call starts with an empty trace, so errorTrace() shows only the latest failure.
  clearErrorTrace();
  if (!text) {
    addErrorWithCode(kFNJsonErrorNoInput, "Input was 'nil'");
    return std::nullopt;
  }
  std::string_view t = *text;
  // Cutting at the first NUL means the 0 that peek() returns can only mark the end of input.
  if (auto nul = t.find('\0'); nul != std::string_view::npos) t = t.substr(0, nul);
  if (!isValidUTF8(t)) {
    addErrorWithCode(kFNJsonErrorNoInput, "Input is not valid UTF-8");
    return std::nullopt;
  }
  // Reset here because an earlier failed parse can leave depth_ raised.
  depth_ = 0;
  c_ = t.data();
  end_ = t.data() + t.size();
  base::Value value;
  if (!readValue(&value)) return std::nullopt;
  skipWhitespace();
  // Only whitespace may follow the value; e.g. "1 2" fails here.
  if (!atEnd()) {
    addErrorWithCode(kFNJsonErrorGarbage, "Garbage after JSON");
    return std::nullopt;
  }
  return value;
}

std::optional<base::Value> FNJsonParser::objectWithString(std::optional<std::string_view> text) {
  auto value = fragmentWithString(text);
  if (!value) return std::nullopt;
  if (!value->isDictionary() && !value->isArray()) {
    addErrorWithCode(kFNJsonErrorTopLevelType, "Valid fragment, but not JSON");
    return std::nullopt;
  }
  return value;
}

void FNJsonParser::skipWhitespace() {
  while (c_ < end_ && isJsonWhitespace(static_cast<unsigned char>(*c_))) ++c_;
}

bool FNJsonParser::readValue(base::Value* out) {
  skipWhitespace();
  // peek() gives 0 at the end, which the case 0 below reports as end of input.
  unsigned char b = peek();
  auto literal = [&](const char* rest, const char* message, base::Value v) {
    std::size_t n = std::strlen(rest);
    // Needs room for the first letter plus the rest, then compares only the rest, since the switch
    // already matched the first letter; e.g. "tru" has 3 bytes where 4 are needed.
    if (static_cast<std::size_t>(end_ - c_) < n + 1 || std::memcmp(c_ + 1, rest, n) != 0) {
      addErrorWithCode(kFNJsonErrorSyntax, message);
      return false;
    }
    c_ += n + 1;
    *out = std::move(v);
    return true;
  };
  switch (b) {
    case '"': {
      ++c_;
      std::string s;
      if (!readString(&s)) return false;
      *out = base::Value(std::move(s));
      return true;
    }
    case '[':
      ++c_;
      return readArray(out);
    case '{':
      ++c_;
      return readObject(out);
    case 't':
      // What follows the literal is not checked here; "truex" passes this step and fails later as
      // garbage or as a missing separator.
      return literal("rue", "Expected 'true'", base::Value(true));
    case 'f':
      return literal("alse", "Expected 'false'", base::Value(false));
    case 'n':
      return literal("ull", "Expected 'null'", base::Value::null());
    case '+':
      addErrorWithCode(kFNJsonErrorNumber, "Leading + disallowed in number");
      return false;
    case 0:
      addErrorWithCode(kFNJsonErrorEndOfInput, "Unexpected end of string");
      return false;
    default:
      if (b == '-' || isDigit(b)) return readNumber(out);
      addErrorWithCode(kFNJsonErrorSyntax, "Unrecognised leading character");
      return false;
  }
}

bool FNJsonParser::readArray(base::Value* out) {
  // Entered with c_ just past '['. depth_ drops only at the closing bracket; after a failure it
  // stays raised until the next entry call resets it.
  if (!enterLevel()) return false;
  base::Array array;
  while (!atEnd()) {
    skipWhitespace();
    if (peek() == ']') {
      ++c_;
      --depth_;
      *out = base::Value(std::move(array));
      return true;
    }
    base::Value element;
    if (!readValue(&element)) {
      // Adds an outer error over the one that readValue already left.
      addErrorWithCode(kFNJsonErrorSyntax, "Expected value while parsing array");
      return false;
    }
    array.push_back(std::move(element));
    skipWhitespace();
    // A closing bracket straight after a comma is refused; e.g. [1,] fails with the trailing-comma
    // code.
    if (peek() == ',') {
      ++c_;
      skipWhitespace();
      if (peek() == ']') {
        addErrorWithCode(kFNJsonErrorTrailingComma, "Trailing comma disallowed in array");
        return false;
      }
    }
  }
  // Reached when the input ends before the closing bracket, e.g. "[1,2".
  addErrorWithCode(kFNJsonErrorEndOfInput, "End of input while parsing array");
  return false;
}

bool FNJsonParser::readObject(base::Value* out) {
  if (!enterLevel()) return false;
  base::Dictionary dictionary;
  while (!atEnd()) {
    skipWhitespace();
    if (peek() == '}') {
      ++c_;
      --depth_;
      *out = base::Value(std::move(dictionary));
      return true;
    }
    std::string key;
    // Keys must be quoted strings; an unquoted key fails before anything is read.
    if (peek() != '"') {
      addErrorWithCode(kFNJsonErrorSyntax, "Object key string expected");
      return false;
    }
    ++c_;
    if (!readString(&key)) {
      addErrorWithCode(kFNJsonErrorSyntax, "Object key string expected");
      return false;
    }
    skipWhitespace();
    if (peek() != ':') {
      addErrorWithCode(kFNJsonErrorSyntax, "Expected ':' separating key and value");
      return false;
    }
    ++c_;
    base::Value value;
    if (!readValue(&value)) {
      // The key goes into the message, so the outer error tells which member's value failed.
      addErrorWithCode(kFNJsonErrorSyntax, "Object value expected for key: " + key);
      return false;
    }
    dictionary.set(key, std::move(value));
    skipWhitespace();
    if (peek() == ',') {
      ++c_;
      skipWhitespace();
      if (peek() == '}') {
        addErrorWithCode(kFNJsonErrorTrailingComma, "Trailing comma disallowed in object");
        return false;
      }
    }
  }
  addErrorWithCode(kFNJsonErrorEndOfInput, "End of input while parsing object");
  return false;
}

bool FNJsonParser::readString(std::string* out) {
  for (;;) {
    // Copies the longest run of ordinary bytes in one append, then deals with the byte that
    // stopped it.
    const char* run = c_;
    while (c_ < end_ && !kStopSet.stop[static_cast<unsigned char>(*c_)]) ++c_;
    out->append(run, static_cast<std::size_t>(c_ - run));
    unsigned char b = peek();
    if (b == '"') {
      ++c_;
      return true;
    }
    // Running off the end also lands here, because peek() gives 0 there, so an unterminated string
    // is reported as control character 0x0.
    if (b != '\\') {
      addErrorWithCode(kFNJsonErrorControlCharacter,
                       "Unescaped control character '" + hexByte(b) + "'");
      return false;
    }
    ++c_;
    unsigned char e = peek();
    switch (e) {
      case '"':
      case '/':
      case '\\':
        out->push_back(static_cast<char>(e));
        break;
      case 'b':
        out->push_back('\b');
        break;
      case 'f':
        out->push_back('\f');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'u':
        // Steps past the 'u'; readUnicodeEscape leaves c_ after the last hex digit, so continue
        // skips the shared step below.
        ++c_;
        if (!readUnicodeEscape(out)) {
          addErrorWithCode(kFNJsonErrorUnicodeEscape, "Broken unicode character");
          return false;
        }
        continue;
      case 0:
        addErrorWithCode(kFNJsonErrorEndOfInput, "Unexpected EOF while parsing string");
        return false;
      default:
        addErrorWithCode(kFNJsonErrorIllegalEscape, "Illegal escape sequence '" + hexByte(e) + "'");
        return false;
    }
    // Steps past the single escape letter.
    ++c_;
  }
}

// Reads exactly four hex digits, most significant first; e.g. 00e9 gives 0xE9. A short quad leaves
// two errors in the trace.
bool FNJsonParser::readHexQuad(unsigned* out) {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexValue(peek());
    if (h < 0) {
      addErrorWithCode(kFNJsonErrorUnicodeEscape, "Missing hex digit in quad");
      addErrorWithCode(kFNJsonErrorUnicodeEscape, "Missing hex quad");
      return false;
    }
    value = value * 16 + static_cast<unsigned>(h);
    ++c_;
  }
  *out = value;
  return true;
}

bool FNJsonParser::readUnicodeEscape(std::string* out) {
  unsigned u;
  if (!readHexQuad(&u)) return false;
  // Code units outside D800 to DFFF stand for themselves.
  if (u < 0xD800 || u > 0xDFFF) {
    appendUTF8(u, out);
    return true;
  }
  // A low surrogate cannot start a pair.
  if (u >= 0xDC00) {
    addErrorWithCode(kFNJsonErrorUnicodeEscape, "Invalid high character in surrogate pair");
    return false;
  }
  if (end_ - c_ < 2 || c_[0] != '\\' || c_[1] != 'u') {
    addErrorWithCode(kFNJsonErrorUnicodeEscape, "Missing low character in surrogate pair");
    return false;
  }
  c_ += 2;
  unsigned low;
  if (!readHexQuad(&low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) {
    addErrorWithCode(kFNJsonErrorUnicodeEscape, "Invalid low surrogate char");
    return false;
  }
  // Joins the pair; e.g. D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  appendUTF8(0x10000 + (u - 0xD800) * 0x400 + (low - 0xDC00), out);
  return true;
}

// The grammar is checked by hand first, so from_chars only ever sees one complete JSON number
// between start and c_.
bool FNJsonParser::readNumber(base::Value* out) {
  const char* start = c_;
  bool integral = true;
  if (peek() == '-') ++c_;
  // A lone 0 may form the integer part, but no digit may follow it; e.g. 012 fails while 0.12
  // passes.
  if (peek() == '0') {
    ++c_;
    if (isDigit(peek())) {
      addErrorWithCode(kFNJsonErrorNumber, "Leading 0 disallowed in number");
      return false;
    }
  } else if (!isDigit(peek())) {
    addErrorWithCode(kFNJsonErrorNumber, "No digits after initial minus");
    return false;
  } else {
    while (isDigit(peek())) ++c_;
  }
  if (peek() == '.') {
    integral = false;
    ++c_;
    if (!isDigit(peek())) {
      addErrorWithCode(kFNJsonErrorNumber, "No digits after decimal point");
      return false;
    }
    while (isDigit(peek())) ++c_;
  }
  if (peek() == 'e' || peek() == 'E') {
    integral = false;
    ++c_;
    if (peek() == '+' || peek() == '-') ++c_;
    if (!isDigit(peek())) {
      addErrorWithCode(kFNJsonErrorNumber, "No digits after exponent");
      return false;
    }
    while (isDigit(peek())) ++c_;
  }
  // An integer too large for int64 makes from_chars fail, and it falls through to double; e.g.
  // 12345678901234567890 becomes about 1.2346e19.
  if (integral) {
    std::int64_t i = 0;
    auto [p, ec] = std::from_chars(start, c_, i);
    if (ec == std::errc() && p == c_) {
      *out = base::Value(i);
      return true;
    }
  }
  double d = 0;
  auto [p, ec] = std::from_chars(start, c_, d);
  // On out-of-range, from_chars leaves d unchanged at 0, so that result passes this test and the
  // branch below decides.
  if (p != c_ || (ec != std::errc() && ec != std::errc::result_out_of_range) || !std::isfinite(d)) {
    addErrorWithCode(kFNJsonErrorNumber, "Failed creating decimal instance");
    return false;
  }
  if (ec == std::errc::result_out_of_range) {
    // Too small to tell apart from zero: keep its sign. Too large fails.
    bool tiny = false;
    const char* e = std::find_if(start, c_, [](char ch) { return ch == 'e' || ch == 'E'; });
    // Only a negative exponent counts as underflow; e.g. -1e-400 becomes -0.0, while 1e400 fails.
    if (e != c_ && e + 1 < c_ && e[1] == '-') tiny = true;
    if (!tiny) {
      addErrorWithCode(kFNJsonErrorNumber, "Failed creating decimal instance");
      return false;
    }
    d = *start == '-' ? -0.0 : 0.0;
  }
  *out = base::Value(d);
  return true;
}

// ---- Writer

std::optional<std::string> FNJsonWriter::stringWithFragment(const base::Value& value) {
  // Resets the trace and depth_ so each call stands alone; the 128 reserved bytes spare the first
  // few reallocations.
  clearErrorTrace();
  depth_ = 0;
  std::string out;
  out.reserve(128);
  if (!writeValue(value, out)) return std::nullopt;
  return out;
}

std::optional<std::string> FNJsonWriter::stringWithObject(const base::Value& value) {
  if (value.isDictionary() || value.isArray()) return stringWithFragment(value);
  // A scalar at the top level gets one chance through the proxy; proxyDepth_ stops a chain of
  // proxies answering proxies at 512.
  if (proxyForJson_ && proxyDepth_ < kDefaultMaxDepth) {
    if (std::optional<base::Value> proxy = proxyForJson_(value)) {
      ++proxyDepth_;
      auto text = stringWithObject(*proxy);
      --proxyDepth_;
      if (text) return text;
    }
  }
  // Errors left by a failed proxy attempt are dropped, so only the top-level-type error remains.
  clearErrorTrace();
  addErrorWithCode(kFNJsonErrorTopLevelType, "Not valid type for JSON");
  return std::nullopt;
}

// Two spaces per level. Members are indented after enterLevel and the closing bracket after depth_
// drops, so [1] comes out as "[", then "  1", then "]" on three lines.
void FNJsonWriter::writeIndent(std::string& out) const {
  out.push_back('\n');
  out.append(2 * static_cast<std::size_t>(depth_), ' ');
}

bool FNJsonWriter::writeValue(const base::Value& value, std::string& out) {
  switch (value.type()) {
    case base::Value::Type::Dictionary:
      return writeObject(value.dictionary(), out);
    case base::Value::Type::Array:
      return writeArray(value.array(), out);
    case base::Value::Type::String:
      return writeString(value.string(), out);
    case base::Value::Type::Boolean:
      out += value.boolValue() ? "true" : "false";
      return true;
    case base::Value::Type::Integer:
      // Integers are written in the value's own text form.
      out += value.stringValue();
      return true;
    case base::Value::Type::Real:
      // Infinity and NaN have no JSON form.
      if (!std::isfinite(value.doubleValue())) break;
      out += value.stringValue();
      return true;
    case base::Value::Type::Null:
      out += "null";
      return true;
    default:
      break;
  }
  // Values the switch has no form for, non-finite reals included, go to the proxy; its answer is
  // written in their place and may itself go through the proxy again.
  if (proxyForJson_ && proxyDepth_ < kDefaultMaxDepth) {
    if (std::optional<base::Value> proxy = proxyForJson_(value)) {
      ++proxyDepth_;
      bool ok = writeValue(*proxy, out);
      --proxyDepth_;
      return ok;
    }
  }
  addErrorWithCode(kFNJsonErrorUnsupportedValue,
                   std::string("JSON serialisation not supported for ") + typeName(value));
  return false;
}

bool FNJsonWriter::writeArray(const base::Array& array, std::string& out) {
  if (!enterLevel()) return false;
  out.push_back('[');
  bool first = true;
  for (const base::Value& element : array) {
    if (!first) out.push_back(',');
    first = false;
    if (humanReadable_) writeIndent(out);
    if (!writeValue(element, out)) return false;
  }
  --depth_;
  // An empty container comes out as [] even in human-readable mode.
  if (humanReadable_ && !array.empty()) writeIndent(out);
  out.push_back(']');
  return true;
}

bool FNJsonWriter::writeObject(const base::Dictionary& dictionary, std::string& out) {
  if (!enterLevel()) return false;
  out.push_back('{');
  const char* separator = humanReadable_ ? " : " : ":";
  // Sorting pointers leaves the dictionary as it is and copies no entries; without sorting, the
  // dictionary's own order is kept.
  std::vector<const base::Dictionary::Entry*> entries;
  entries.reserve(dictionary.size());
  for (const auto& entry : dictionary) entries.push_back(&entry);
  if (sortKeys_) {
    // A stable sort, so keys that compare equal keep their dictionary order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](auto* a, auto* b) { return lessUTF16(a->first, b->first); });
  }
  bool first = true;
  for (const auto* entry : entries) {
    if (!first) out.push_back(',');
    first = false;
    if (humanReadable_) writeIndent(out);
    // writeString fails only on text that is not UTF-8, so this error wraps that one.
    if (!writeString(entry->first, out)) {
      addErrorWithCode(kFNJsonErrorUnsupportedValue, "JSON object key must be string");
      return false;
    }
    out += separator;
    if (!writeValue(entry->second, out)) {
      addErrorWithCode(kFNJsonErrorUnsupportedValue,
                       "Unsupported value for key " + entry->first + " in object");
      return false;
    }
  }
  --depth_;
  if (humanReadable_ && !dictionary.empty()) writeIndent(out);
  out.push_back('}');
  return true;
}

bool FNJsonWriter::writeString(const std::string& text, std::string& out) {
  // Text that is not UTF-8 would make output that is not JSON.
  if (!isValidUTF8(text)) {
    addErrorWithCode(kFNJsonErrorUnsupportedValue,
                     "JSON serialisation not supported for String (not valid UTF-8)");
    return false;
  }
  out.push_back('"');
  // Fast path: text with nothing to escape is copied in a single append.
  bool plain = std::none_of(text.begin(), text.end(), [](char ch) {
    auto b = static_cast<unsigned char>(ch);
    return b < 0x20 || b == '"' || b == '\\';
  });
  if (plain) {
    out += text;
  } else {
    for (char ch : text) {
      auto b = static_cast<unsigned char>(ch);
      switch (b) {
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        default:
          if (b < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
          } else {
            out.push_back(ch);
          }
      }
    }
  }
  out.push_back('"');
  return true;
}

// ---- Facade

FNJSON::FNJSON() {
  // Both workers start at the default limit.
  parser_.setMaxDepth(kDefaultMaxDepth);
  writer_.setMaxDepth(kDefaultMaxDepth);
}

void FNJSON::setMaxDepth(unsigned depth) {
  // The facade's own limit is kept in step as well, although maxDepth() reads the parser's.
  FNJsonBase::setMaxDepth(depth);
  parser_.setMaxDepth(depth);
  writer_.setMaxDepth(depth);
}

std::optional<std::string> FNJSON::stringWithObject(const base::Value& value, bool allowScalar,
                                                    base::Error* error) {
  // allowScalar picks the fragment entry point, which takes any value; the object entry point
  // refuses a scalar unless the proxy can turn it into something writable.
  auto text = allowScalar ? writer_.stringWithFragment(value) : writer_.stringWithObject(value);
  if (!text) {
    replaceErrorTrace(writer_.errorTrace());
    // The trace ends with its outermost error, so error receives the broadest description.
    if (error && !errorTrace_.empty()) *error = errorTrace_.back();
  }
  return text;
}

std::optional<base::Value> FNJSON::objectWithString(std::optional<std::string_view> text,
                                                    bool allowScalar, base::Error* error) {
  auto value = allowScalar ? parser_.fragmentWithString(text) : parser_.objectWithString(text);
  if (!value) {
    replaceErrorTrace(parser_.errorTrace());
    if (error && !errorTrace_.empty()) *error = errorTrace_.back();
  }
  return value;
}
