/*
 * Formats a printf-style string against a span of Values instead of C varargs. Formatter walks the
 * format once, copying literal text and handing each '%' to conversion, which parses flags,
 * position, width, precision, length and conversion character, then writes either the formatted
 * argument or a "%!c(reason)" marker. Integers and reals go through snprintf with a format rebuilt
 * from the parsed directive. Strings and characters are cut and padded here by code-point count.
 * Arguments come from one cursor shared by '*' widths and plain conversions; positional references
 * bypass it. printfString and printfStringV are plain vsnprintf wrappers for formats written in
 * the code.
 */
#include "platform/base/format.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/base/text.h"

namespace base {

namespace {

// Upper bound for width and precision. readNumber saturates at ten times this, so an over-long
// literal still exceeds the bound and is then clamped down to it.
constexpr int kMaxWidth = 1024;

// The type name put inside a mismatch marker, as in "%!d(string)".
const char* typeName(const Value& v) {
  switch (v.type()) {
    case Value::Type::Absent:
      return "nil";
    case Value::Type::Null:
      return "null";
    case Value::Type::Boolean:
      return "bool";
    case Value::Type::Integer:
      return "integer";
    case Value::Type::Real:
      return "real";
    case Value::Type::String:
      return "string";
    case Value::Type::Data:
      return "data";
    case Value::Type::Date:
      return "date";
    case Value::Type::Array:
      return "array";
    case Value::Type::Dictionary:
      return "dictionary";
  }
  return "unknown";
}

// marker('d', "missing") gives "%!d(missing)".
std::string marker(char conversion, std::string_view what) {
  std::string out = "%!";
  out.push_back(conversion);
  out.push_back('(');
  out.append(what);
  out.push_back(')');
  return out;
}

// Out-of-range values and surrogates become U+FFFD before encoding. If the append still reports an
// error, nothing is added.
void appendCodePoint(std::string& out, uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  char buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, static_cast<UChar32>(c), error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

// One parsed conversion.
struct Directive {
  // Flag characters in the order read, duplicates kept; numeric conversions pass them to snprintf
  // unchanged.
  std::string flags;
  std::optional<int> width;
  // Unset means no precision; a '.' with no digits sets 0, as in C.
  std::optional<int> precision;
  std::string length;  // "", "hh", "h", "l", "ll", "q", "L", "z", "t", "j"
  char conversion = 0;
  bool leftAlign() const { return flags.find('-') != std::string::npos; }
};

// Holds views of the format and the arguments, so it must not outlive them; run moves out_ away
// and so is meant to be called once.
class Formatter {
 public:
  Formatter(std::string_view format, std::span<const Value> args) : f_(format), args_(args) {}

  // Each conversion call returns an index past the '%', so the loop always advances.
  std::string run() {
    std::size_t i = 0;
    while (i < f_.size()) {
      std::size_t pct = f_.find('%', i);
      if (pct == std::string_view::npos) {
        out_.append(f_.substr(i));
        break;
      }
      out_.append(f_.substr(i, pct - i));
      i = conversion(pct);
    }
    return std::move(out_);
  }

 private:
  // Parses and writes the conversion starting at the '%' at `start`;
  // returns the index after it.
  std::size_t conversion(std::size_t start) {
    std::size_t i = start + 1;
    // A lone '%' at the very end is written as itself.
    if (i >= f_.size()) {
      out_.push_back('%');
      return i;
    }
    if (f_[i] == '%') {
      out_.push_back('%');
      return i + 1;
    }
    // A position comes before the flags, as in "%2$-5d". The main argument is taken only after any
    // '*' arguments, so "%*d" with (5, 42) reads width 5 and value 42, as in C.
    std::optional<std::size_t> position = readPosition(i);
    Directive directive;
    while (i < f_.size() && std::string_view("-+ #0'").find(f_[i]) != std::string_view::npos)
      directive.flags.push_back(f_[i++]);

    std::optional<const Value*> widthArg, precisionArg;
    bool widthMissing = false, precisionMissing = false;
    // A '*' may carry its own position, as in "%1$*2$d".
    if (i < f_.size() && f_[i] == '*') {
      ++i;
      const Value* v = takeArgument(readPosition(i));
      if (v) {
        widthArg = v;
      } else {
        widthMissing = true;
      }
    } else {
      directive.width = readNumber(i);
    }
    if (i < f_.size() && f_[i] == '.') {
      ++i;
      if (i < f_.size() && f_[i] == '*') {
        ++i;
        const Value* v = takeArgument(readPosition(i));
        if (v) {
          precisionArg = v;
        } else {
          precisionMissing = true;
        }
      } else {
        directive.precision = readNumber(i).value_or(0);
      }
    }
    // Longer modifiers are tried first: with "l" before "ll", "%lld" would match "l" and then see
    // 'l' as an unknown conversion.
    for (const char* m : {"hh", "h", "ll", "l", "q", "L", "z", "t", "j"}) {
      std::string_view mv(m);
      if (f_.substr(i, mv.size()) == mv) {
        directive.length = m;
        i += mv.size();
        break;
      }
    }
    if (i >= f_.size()) {
      // A conversion cut off by the end of the format: keep it as text.
      out_.append(f_.substr(start));
      return f_.size();
    }
    directive.conversion = f_[i++];
    // The directive's text is copied as it stands and its main argument is not taken.
    if (std::string_view("@diuxXocCfFeEgGaAsSpn").find(directive.conversion) ==
        std::string_view::npos) {
      out_.append(f_.substr(start, i - start));
      return i;
    }

    // The main argument is not taken here either, so it is left for the next conversion.
    if (widthMissing || precisionMissing) {
      out_ += marker(directive.conversion, "missing");
      return i;
    }
    // Booleans and reals are accepted as widths through integerOf. A width of -7 sets the '-' flag
    // and width 7. Values below -1024 go straight to 1024, which also avoids negating the most
    // negative int64.
    if (widthArg) {
      std::optional<int64_t> w = integerOf(**widthArg);
      if (!w) {
        out_ += marker(directive.conversion, typeName(**widthArg));
        return i;
      }
      int64_t width = *w;
      if (width < 0) {
        // A negative width from an argument means left alignment.
        directive.flags.push_back('-');
        width = width < -kMaxWidth ? kMaxWidth : -width;
      }
      directive.width = static_cast<int>(std::min<int64_t>(width, kMaxWidth));
    }
    if (precisionArg) {
      std::optional<int64_t> p = integerOf(**precisionArg);
      if (!p) {
        out_ += marker(directive.conversion, typeName(**precisionArg));
        return i;
      }
      // A negative precision counts as none.
      if (*p >= 0) directive.precision = static_cast<int>(std::min<int64_t>(*p, kMaxWidth));
    }
    // Also clamps literal numbers, which readNumber may have left as high as 10240.
    if (directive.width) directive.width = std::min(*directive.width, kMaxWidth);
    if (directive.precision) directive.precision = std::min(*directive.precision, kMaxWidth);

    // Taken before the %n check, so %n still uses up its argument slot and later conversions line
    // up as if it had been formatted.
    const Value* arg = takeArgument(position);
    if (directive.conversion == 'n') {
      out_ += marker('n', "unsupported");
      return i;
    }
    if (!arg) {
      out_ += marker(directive.conversion, "missing");
      return i;
    }
    write(directive, *arg);
    return i;
  }

  // "N$" at i: a 1-based argument position.
  std::optional<std::size_t> readPosition(std::size_t& i) {
    // Needs digits, then '$', then a nonzero value. Otherwise i is left as it was and the digits
    // are read again as a width ("%5d"). The value saturates at 1000000, and a position past the
    // arguments gives a missing marker.
    std::size_t j = i;
    std::size_t n = 0;
    while (j < f_.size() && f_[j] >= '0' && f_[j] <= '9')
      n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(f_[j++] - '0'), 1000000);
    if (j > i && j < f_.size() && f_[j] == '$' && n > 0) {
      i = j + 1;
      return n;
    }
    return std::nullopt;
  }

  // Advances i past the digits; returns nothing when none are there.
  std::optional<int> readNumber(std::size_t& i) {
    if (i >= f_.size() || f_[i] < '0' || f_[i] > '9') return std::nullopt;
    int n = 0;
    while (i < f_.size() && f_[i] >= '0' && f_[i] <= '9') {
      n = std::min(n * 10 + (f_[i] - '0'), kMaxWidth * 10);
      ++i;
    }
    return n;
  }

  // Positions are 1-based and do not move the cursor, so in "%2$@ %@" the second conversion takes
  // args[0]. An index past the end yields null.
  const Value* takeArgument(std::optional<std::size_t> position) {
    std::size_t index = position ? *position - 1 : next_++;
    return index < args_.size() ? &args_[index] : nullptr;
  }

  // Strings, dates, data and containers give nothing, which callers turn into a type marker.
  static std::optional<int64_t> integerOf(const Value& v) {
    if (v.isInteger() || v.isBool() || v.isReal()) return v.integerValue();
    return std::nullopt;
  }

  // Only characters already checked in conversion reach here, and 'n' is stopped before, so the
  // default branch covers the real conversions f F e E g G a A.
  void write(const Directive& directive, const Value& arg) {
    switch (directive.conversion) {
      case '@':
        pad(directive, limit(objectDescription(arg), directive.precision));
        return;
      case 's':
      case 'S':
        if (arg.isNil()) {
          pad(directive, limit("(null)", directive.precision));
        } else if (arg.isString()) {
          pad(directive, limit(arg.string(), directive.precision));
        } else {
          out_ += marker(directive.conversion, typeName(arg));
        }
        return;
      case 'c':
      case 'C': {
        std::optional<int64_t> v = integerOf(arg);
        if (!v) {
          out_ += marker(directive.conversion, typeName(arg));
          return;
        }
        // %c is one byte taken as Latin-1; %C one UTF-16 unit.
        uint32_t c =
            directive.conversion == 'c' && directive.length != "l" ? (*v & 0xFF) : (*v & 0xFFFF);
        std::string s;
        if (c != 0) appendCodePoint(s, c);
        pad(directive, s);
        return;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p':
        writeInteger(directive, arg);
        return;
      default:
        writeReal(directive, arg);
        return;
    }
  }

  // Rebuilds a C format with a 64-bit length, so snprintf always gets a long long. For example,
  // "%5hhd" with 300 narrows to 44 and prints "   44". %p becomes "%#llx". Length modifiers other
  // than hh and h have no effect.
  void writeInteger(const Directive& directive, const Value& arg) {
    std::optional<int64_t> v = integerOf(arg);
    if (!v) {
      out_ += marker(directive.conversion, typeName(arg));
      return;
    }
    char conv = directive.conversion;
    std::string flags = directive.flags;
    if (conv == 'p') {
      conv = 'x';
      flags.push_back('#');
    }
    std::string f = "%" + flags;
    if (directive.width) f += std::to_string(*directive.width);
    if (directive.precision) f += "." + std::to_string(*directive.precision);
    if (conv == 'd' || conv == 'i') {
      long long n = *v;
      if (directive.length == "hh") n = static_cast<int8_t>(n);
      if (directive.length == "h") n = static_cast<int16_t>(n);
      f += "lld";
      print(f, n);
      return;
    }
    unsigned long long n = static_cast<uint64_t>(*v);
    if (directive.length == "hh") {
      n = static_cast<uint8_t>(n);
    } else if (directive.length == "h") {
      n = static_cast<uint16_t>(n);
    } else if (directive.length.empty() && *v < 0 && *v >= INT32_MIN) {
      // A negative int seen as unsigned is a 32-bit value without a length.
      n = static_cast<uint32_t>(*v);
    }
    f += "ll";
    f.push_back(conv);
    print(f, n);
  }

  // The length modifier is dropped and the value always goes as a double, so "%.2Lf" is printed as
  // "%.2f".
  void writeReal(const Directive& directive, const Value& arg) {
    if (!arg.isNumber()) {
      out_ += marker(directive.conversion, typeName(arg));
      return;
    }
    std::string f = "%" + directive.flags;
    if (directive.width) f += std::to_string(*directive.width);
    if (directive.precision) f += "." + std::to_string(*directive.precision);
    f.push_back(directive.conversion);
    print(f, arg.doubleValue());
  }

  // Formats first into a stack buffer. When snprintf reports a longer result, it formats again
  // into a buffer of n + 1 bytes and drops the terminator. A negative result appends nothing.
  template <typename T>
  void print(const std::string& f, T value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, f.c_str(), value);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
      out_.append(small, static_cast<std::size_t>(n));
      return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    out_ += big;
  }

  // At most `precision` characters (code points).
  static std::string limit(const std::string& s, std::optional<int> precision) {
    if (!precision) return s;
    std::size_t count = 0, bytes = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length && count < static_cast<std::size_t>(*precision)) {
      UChar32 c;
      U8_NEXT(p, i, length, c);
      (void)c;
      ++count;
      bytes = static_cast<std::size_t>(i);
    }
    return s.substr(0, bytes);
  }

  // Width counts code points as bytes that are not UTF-8 continuation bytes. Fill is always
  // spaces, so the '0' flag has no effect on strings. Any '-' in the flags, including one added
  // for a negative '*' width, left-aligns.
  void pad(const Directive& directive, const std::string& s) {
    std::size_t chars = 0;
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    std::size_t width = directive.width ? static_cast<std::size_t>(*directive.width) : 0;
    std::string fill(width > chars ? width - chars : 0, ' ');
    if (directive.leftAlign()) {
      out_ += s;
      out_ += fill;
    } else {
      out_ += fill;
      out_ += s;
    }
  }

  std::string_view f_;
  std::span<const Value> args_;
  // Index of the next argument for conversions and '*' without a position.
  std::size_t next_ = 0;
  std::string out_;
};

}  // namespace

std::string objectDescription(const Value& value) {
  switch (value.type()) {
    case Value::Type::Absent:
      return "(null)";
    case Value::Type::Null:
      return "<null>";
    case Value::Type::String:
      return value.string();
    case Value::Type::Boolean:
    case Value::Type::Integer:
    case Value::Type::Real:
      return value.stringValue();
    default:
      return value.description();
  }
}

// A fresh Formatter per call, so nothing carries over between calls.
std::string formatArgs(std::string_view format, std::span<const Value> args) {
  return Formatter(format, args).run();
}

std::string printfString(const char* format, ...) {
  // Every call formats through printfStringV.
  va_list args;
  va_start(args, format);
  std::string text = printfStringV(format, args);
  va_end(args);
  return text;
}

std::string printfStringV(const char* format, va_list args) {
  // Most texts fit the stack buffer: one formatting pass, one allocation.
  char buffer[512];
  // vsnprintf consumes the list it is given, so the first pass uses a copy and keeps args intact
  // for a possible second pass.
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  // An encoding error and an empty result both give an empty string.
  if (length <= 0) return {};
  if (static_cast<std::size_t>(length) < sizeof buffer)
    return std::string(buffer, static_cast<std::size_t>(length));
  // One extra byte for the terminator vsnprintf writes, which resize then drops.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace base
