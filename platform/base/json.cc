/*
 * Reads JSON text into Values and writes Values back as JSON text. Reading strips a UTF-8
 * byte-order mark, rejects NUL bytes, then drives nlohmann's SAX parser into Builder, which
 * assembles containers on explicit stacks under a depth limit. Any failure becomes a Cocoa-domain
 * error carrying a debug reason and a byte offset. Writing uses Writer, which first reserves an
 * estimate of the output size, then emits the value recursively, checking types, finite reals,
 * UTF-8 and depth, optionally pretty-printed and with sorted keys. Both helpers are built fresh
 * for each call.
 */
#include "platform/base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

namespace base {

namespace {

// Every JSON error has the same localized description; the specific reason goes under the debug
// key, and a byte offset under the index key when known.
Error jsonError(std::string reason, std::optional<std::size_t> index = std::nullopt) {
  Error e(kCocoaErrorDomain, kJSONErrorCode);
  e.mutableUserInfo().set(kLocalizedDescriptionKey,
                          "The data couldn't be read because it isn't in the correct format.");
  e.mutableUserInfo().set(kDebugDescriptionKey, std::move(reason));
  if (index) e.mutableUserInfo().set(kJSONErrorIndexKey, static_cast<std::int64_t>(*index));
  return e;
}

// Builds a Value from the parser's events with an explicit stack, so nesting
// costs no native stack and can be limited. The members of every open array
// and object wait on two shared stacks and each container is made once, at
// its exact size, when it closes. Strings are copied out of the parser's
// buffer rather than taken, so the buffer keeps its room for the next one.
class Builder {
 public:
  using json = nlohmann::json;

  explicit Builder(int maxDepth) : maxDepth_(maxDepth) {
    // Initial capacity only; the vectors still grow as needed.
    values_.reserve(64);
    keys_.reserve(32);
  }

  bool null() { return put(Value::null()); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(json::number_integer_t n) { return put(Value(n)); }
  bool number_unsigned(json::number_unsigned_t n) {
    // Unsigned values above INT64_MAX become reals, so 18446744073709551615 reads back as a double
    // and loses precision.
    if (n <= static_cast<std::uint64_t>(INT64_MAX)) return put(Value(static_cast<std::int64_t>(n)));
    return put(Value(static_cast<double>(n)));
  }
  // The number's source text is ignored.
  bool number_float(json::number_float_t d, const json::string_t&) { return put(Value(d)); }
  bool string(json::string_t& s) { return put(Value(std::string_view(s))); }
  // Returning false from any callback aborts the parse.
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(true); }
  bool key(json::string_t& k) {
    // Keys are stacked in order and paired with values by position when the object closes.
    keys_.emplace_back(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  // Keeps the byte count and the message without its bracketed prefix; this is the reason reported
  // when depth was not the cause.
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    errorPosition_ = position;
    std::string what = ex.what();
    auto bracket = what.find("] ");
    reason_ = bracket == std::string::npos ? what : what.substr(bracket + 2);
    return false;
  }

  Value& root() { return root_; }
  bool depthExceeded() const { return depthExceeded_; }
  std::size_t errorPosition() const { return errorPosition_; }
  const std::string& reason() const { return reason_; }

 private:
  // Where this container's members start in values_ and keys_. Everything above those indexes
  // belongs to it, because each inner container has already collapsed into a single value.
  struct Frame {
    bool isObject;
    std::size_t firstValue;  // in values_
    std::size_t firstKey;    // in keys_ (objects)
  };

  bool open(bool isObject) {
    // The stack holds the open containers. Opening one more once maxDepth are open fails and sets
    // depthExceeded_, which the caller reports instead of the parser's reason.
    if (static_cast<int>(stack_.size()) >= maxDepth_) {
      depthExceeded_ = true;
      return false;
    }
    stack_.push_back(Frame{isObject, values_.size(), keys_.size()});
    return true;
  }
  bool close() {
    // Reached from the parser's end events, each matching an earlier open.
    const Frame f = stack_.back();
    stack_.pop_back();
    const auto first = values_.begin() + static_cast<std::ptrdiff_t>(f.firstValue);
    if (!f.isObject) {
      Array array(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
      values_.erase(first, values_.end());
      return put(Value(std::move(array)));
    }
    std::vector<Dictionary::Entry> entries;
    entries.reserve(values_.size() - f.firstValue);
    // For {"a":1,"b":[2]}, when '}' arrives values_ holds [1, [2]] and keys_ holds [a, b], giving
    // the entries (a, 1) and (b, [2]).
    for (std::size_t k = f.firstKey, v = f.firstValue; v < values_.size(); ++k, ++v)
      entries.emplace_back(std::move(keys_[k]), std::move(values_[v]));
    values_.erase(first, values_.end());
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(f.firstKey), keys_.end());
    return put(Value(Dictionary::fromEntries(std::move(entries))));
  }
  bool put(Value v) {
    // With no open container, the value is the whole document.
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    values_.push_back(std::move(v));
    return true;
  }

  int maxDepth_;
  std::vector<Frame> stack_;
  std::vector<Value> values_;
  std::vector<std::string> keys_;
  Value root_;
  bool depthExceeded_ = false;
  std::size_t errorPosition_ = 0;
  std::string reason_;
};

// Offset of the bracket that first takes nesting past the limit.
std::size_t depthErrorOffset(std::string_view text, int maxDepth) {
  // Rescans the text, skipping string contents and their escapes, and counts brackets. A bracket
  // whose depth exceeds maxDepth is the same one whose open call failed in Builder. Returns the
  // text's size if no bracket goes past the limit.
  int depth = 0;
  bool inString = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') inString = true;
    if (c == '[' || c == '{') {
      if (++depth > maxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

class Writer {
 public:
  Writer(unsigned options)
      : pretty_(options & kJSONWritingPrettyPrinted), sorted_(options & kJSONWritingSortedKeys) {}

  // Sizes the output once for the whole value: growing a large text step by
  // step copied it over and over and cost more than writing it.
  void reserveFor(const Value& v) { out_.reserve(estimate(v, 0)); }

  // depth is the number of enclosing containers. On false, error_ is set and out_ holds a partial
  // text, which the caller discards.
  bool write(const Value& v, int depth) {
    switch (v.type()) {
      case Value::Type::Null:
        out_ += "null";
        return true;
      case Value::Type::Boolean:
        out_ += v.boolValue() ? "true" : "false";
        return true;
      case Value::Type::Integer: {
        char buf[32];
        // to_chars writes plain decimal digits with a leading '-' for negatives.
        auto r = std::to_chars(buf, buf + sizeof buf, v.integerValue());
        out_.append(buf, r.ptr);
        return true;
      }
      case Value::Type::Real:
        return writeReal(v.doubleValue());
      case Value::Type::String:
        return writeString(v.string());
      case Value::Type::Array:
        return writeArray(v.array(), depth);
      case Value::Type::Dictionary:
        return writeDictionary(v.dictionary(), depth);
      // Absent, data and date values have no JSON form.
      case Value::Type::Absent:
      case Value::Type::Data:
      case Value::Type::Date:
        error_ = jsonError("Invalid type in JSON write");
        return false;
    }
    return false;
  }

  std::string& out() { return out_; }
  Error& error() { return error_; }

 private:
  bool writeReal(double d) {
    if (!std::isfinite(d)) {
      error_ = jsonError(std::isnan(d) ? "Invalid number value (NaN) in JSON write"
                                       : "Invalid number value (infinite) in JSON write");
      return false;
    }
    // Shortest text that reads back to the same double: 1.0 gives "1" and becomes "1.0", while
    // "1e+20" already has an 'e' and is kept.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    out_ += text;
    // Keep the value a real when read back.
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    return true;
  }

  // Quotes and escapes straight into the output, checking UTF-8 on the way;
  // runs of plain bytes are copied in one step.
  bool writeString(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    const auto* run = p;
    auto flush = [&] { out_.append(reinterpret_cast<const char*>(run), p - run); };
    while (p < end) {
      unsigned c = *p;
      // Printable ASCII other than quote and backslash extends the current run, DEL included.
      if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
        ++p;
        continue;
      }
      // Valid multibyte sequences are copied unescaped as part of the run.
      if (c >= 0x80) {
        int n = utf8Length(p, end);
        if (n == 0) {
          error_ = jsonError("Invalid UTF-8 in string in JSON write");
          return false;
        }
        p += n;
        continue;
      }
      flush();
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default: {
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          out_.append(escape, sizeof escape);
        }
      }
      // The next run starts after the escaped byte.
      run = ++p;
    }
    flush();
    out_ += '"';
    return true;
  }

  // Bytes of the well-formed UTF-8 sequence at p (no overlong forms, no
  // surrogates, nothing past U+10FFFF), or 0.
  static int utf8Length(const unsigned char* p, const unsigned char* end) {
    // Narrowing the second byte's range rejects overlong forms after E0 and F0, surrogates after
    // ED, and code points past U+10FFFF after F4. Lead bytes C0, C1, F5 and above, and stray
    // continuation bytes, fail outright. ED A0 80, which would be U+D800, fails because A0 is
    // above 9F.
    unsigned c = p[0];
    int n;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return 0;
    }
    if (end - p < n || p[1] < lo || p[1] > hi) return 0;
    for (int i = 2; i < n; ++i)
      if ((p[i] & 0xC0) != 0x80) return 0;
    return n;
  }

  bool enter(int depth) {
    // A container at depth kJSONMaximumDepth or deeper fails.
    if (depth < kJSONMaximumDepth) return true;
    error_ = jsonError("Nesting too deep in JSON write");
    return false;
  }

  void newline(int depth) {
    if (!pretty_) return;
    out_ += '\n';
    // Two spaces for each level.
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  bool writeArray(const Array& a, int depth) {
    if (!enter(depth)) return false;
    out_ += '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i) out_ += ',';
      newline(depth + 1);
      if (!write(a[i], depth + 1)) return false;
    }
    // An empty array stays "[]" even when pretty-printed.
    if (!a.empty()) newline(depth);
    out_ += ']';
    return true;
  }

  bool writeDictionary(const Dictionary& d, int depth) {
    if (!enter(depth)) return false;
    out_ += '{';
    // Tracks whether any entry was written, so a dictionary of only absent values writes "{}" with
    // no stray comma or newline.
    bool first = true;
    auto entry = [&](const Dictionary::Entry& e) {
      // An absent value means "no entry".
      if (e.second.isAbsent()) return true;
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      if (!writeString(e.first)) return false;
      out_ += pretty_ ? " : " : ":";
      return write(e.second, depth + 1);
    };
    if (sorted_) {
      // Sorts pointers, so entries are not copied. The order compares the keys byte by byte.
      std::vector<const Dictionary::Entry*> entries;
      entries.reserve(d.size());
      for (const auto& e : d) entries.push_back(&e);
      std::sort(entries.begin(), entries.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
      for (const auto* e : entries)
        if (!entry(*e)) return false;
    } else {
      for (const auto& e : d)
        if (!entry(e)) return false;
    }
    if (!first) newline(depth);
    out_ += '}';
    return true;
  }

  // About the bytes the value's text takes (escapes not counted); cheap
  // next to writing, as nothing is formatted.
  std::size_t estimate(const Value& v, int depth) const {
    // Containers at the depth limit count 0, where write would fail anyway. Reals count a guessed
    // 12 bytes.
    switch (v.type()) {
      case Value::Type::Null:
        return 4;
      case Value::Type::Boolean:
        return 5;
      case Value::Type::Integer: {
        std::int64_t i = v.integerValue();
        // Negating through unsigned arithmetic also works for INT64_MIN; -123 counts 3 digits plus
        // 1 for the sign.
        std::uint64_t u = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
        std::size_t digits = 1;
        while (u >= 10) {
          u /= 10;
          ++digits;
        }
        return digits + (i < 0);
      }
      case Value::Type::Real:
        return 12;
      case Value::Type::String:
        return v.string().size() + 2;
      case Value::Type::Array: {
        if (depth >= kJSONMaximumDepth) return 0;
        // Per element: a comma, plus a newline and 2*(depth+1) spaces when pretty, which comes to
        // 2*depth+3.
        const std::size_t indent = pretty_ ? 2 * std::size_t(depth) + 3 : 0;
        std::size_t n = 2;
        for (const Value& e : v.array()) n += 1 + indent + estimate(e, depth + 1);
        return n;
      }
      case Value::Type::Dictionary: {
        if (depth >= kJSONMaximumDepth) return 0;
        // Per entry: the key's two quotes, the colon and the comma (the 4), plus a pretty newline
        // and indent and the two spaces around " : ".
        const std::size_t indent = pretty_ ? 2 * std::size_t(depth) + 5 : 0;
        std::size_t n = 2;
        for (const auto& [key, value] : v.dictionary())
          n += key.size() + 4 + indent + estimate(value, depth + 1);
        return n;
      }
      case Value::Type::Absent:
      case Value::Type::Data:
      case Value::Type::Date:
        return 0;
    }
    return 0;
  }

  bool pretty_;
  bool sorted_;
  std::string out_;
  Error error_;
};

}  // namespace

Value JSONSerialization::JSONObjectWithData(std::string_view text, unsigned options, Error* error) {
  std::size_t offset = 0;
  // Skipping the byte-order mark is why every reported offset adds it back, so offsets count from
  // the start of the given text.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") offset = 3;
  std::string_view body = text.substr(offset);

  // The parser takes a NUL byte for the end of the text and would accept
  // what stands before it; no JSON text holds one.
  if (auto nul = body.find('\0'); nul != std::string_view::npos) {
    if (error) *error = jsonError("Unexpected NUL byte in JSON text", offset + nul);
    return Value();
  }

  Builder builder(kJSONMaximumDepth);
  // Strict parsing makes trailing text after the value an error; comments are not accepted.
  bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &builder,
                                      nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    if (error) {
      // Builder knows no position for a depth failure, so the offset comes from rescanning the
      // text.
      if (builder.depthExceeded())
        *error = jsonError("Too many nested arrays or objects (the limit is " +
                               std::to_string(kJSONMaximumDepth) + ")",
                           offset + depthErrorOffset(body, kJSONMaximumDepth));
      else
        // The parser counts bytes read; report the offset of the last one, the
        // byte it stopped at.
        *error = jsonError(
            builder.reason(),
            offset + std::min(body.size(), std::max<std::size_t>(builder.errorPosition(), 1) - 1));
    }
    return Value();
  }
  Value& root = builder.root();
  // A scalar root is parsed in full first and only then rejected, with the offset of the start of
  // the JSON text.
  if (!(options & kJSONReadingAllowFragments) && !root.isArray() && !root.isDictionary()) {
    if (error)
      *error = jsonError(
          "JSON text did not start with array or object and option to allow fragments not set.",
          offset);
    return Value();
  }
  return std::move(root);
}

// Reads the Data's bytes in place as text.
Value JSONSerialization::JSONObjectWithData(const Data& data, unsigned options, Error* error) {
  return JSONObjectWithData(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options, error);
}

std::optional<std::string> JSONSerialization::dataWithJSONObject(const Value& value,
                                                                 unsigned options, Error* error) {
  // Checked before anything is written, so a scalar fails without building any output.
  if (!(options & kJSONWritingFragmentsAllowed) && !value.isArray() && !value.isDictionary()) {
    if (error) *error = jsonError("Invalid top-level type in JSON write");
    return std::nullopt;
  }
  Writer writer(options);
  // Reserves the estimated size of the whole text before writing begins.
  writer.reserveFor(value);
  if (!writer.write(value, 0)) {
    if (error) *error = writer.error();
    return std::nullopt;
  }
  return std::move(writer.out());
}

// Runs a full serialization and throws the text away, so it costs as much as writing.
bool JSONSerialization::isValidJSONObject(const Value& value) {
  return dataWithJSONObject(value).has_value();
}

}  // namespace base
