/*
 * Converts between XML property-list text and Value trees. Reading starts in propertyListWithData.
 * It parses with libxml2, with entity declarations hooked to stop the parse, and then readNode
 * walks the elements recursively. Each read helper signals failure by returning an absent Value,
 * with the first reason written into a shared string. Writing goes through writeNode, which
 * appends tab-indented XML to one string and returns false with a reason at the first value it
 * cannot carry. dataWithPropertyList wraps that text in the header and <plist> element, while
 * isValidPropertyList runs writeNode only for its verdict. Dates and base64 go through local
 * helpers, and the parser is initialized once per process.
 */
#include "platform/base/plist.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>
#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>

#include "platform/base/civil_date.h"
#include "platform/base/file_manager.h"
#include "platform/base/text.h"

namespace base {

namespace {

// The reader's XML parser refuses elements nested deeper than 256 (with the
// <plist> element and a dictionary's keys on top); nothing is written that
// could not be read back.
constexpr int kMaximumWriteDepth = 250;

// Every failure found in the XML itself becomes a Cocoa-domain corrupt-data error with a fixed
// prefix. A file that cannot be opened gets its own code in propertyListWithContentsOfFile
// instead.
Error readError(std::string reason) {
  return Error::withDescription(kCocoaErrorDomain, kPropertyListReadCorruptError,
                                "The data couldn't be read because it isn't in the correct "
                                "format: " +
                                    reason);
}

// Write failures share one error code. Only the reason text from writeNode tells them apart.
Error writeError(std::string reason) {
  return Error::withDescription(kCocoaErrorDomain, kPropertyListWriteInvalidError,
                                "The property list cannot be written: " + reason);
}

// std::call_once makes xmlInitParser run exactly once, even when several threads read property
// lists at the same time.
void initXML() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Base64 over OpenSSL's block codec; whitespace inside the text is ignored.
std::string encodeBase64(const Data& data) {
  // Each started group of three bytes becomes four characters, plus one byte for the NUL that
  // EVP_EncodeBlock writes. For 4 bytes that is 4 * 2 + 1 = 9, and the returned count then trims
  // the string to 8.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Returns nothing for text that cannot be base64. Text missing its trailing '=' padding is
// accepted, because padding is added here before decoding.
std::optional<Data> decodeBase64(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  // A remainder of 1 character cannot come from any number of bytes, while remainders of 2 and 3
  // are padded up to a full group.
  if (clean.size() % 4 == 1) return std::nullopt;
  while (clean.size() % 4) clean += '=';
  // EVP_DecodeBlock counts '=' as zero bytes and always returns 3 per group. The padding is
  // therefore counted from the last two characters and taken off afterwards. For example, "QQ"
  // becomes "QQ==", the decode returns 3, and 3 - 2 leaves 1 byte.
  std::size_t padding = 0;
  if (!clean.empty() && clean.back() == '=') ++padding;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++padding;
  Data out(clean.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                          static_cast<int>(clean.size()));
  // A negative count means OpenSSL refused the characters. The padding check keeps the resize from
  // wrapping below zero.
  if (n < 0 || static_cast<std::size_t>(n) < padding) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// The date form holds years 0000 to 9999.
const double kFirstWritableSecond = static_cast<double>(daysFromCivil(0, 1, 1)) * 86400;
// The two bounds are midnight of 0000-01-01 and the last second of 9999-12-31. They are counted in
// the same seconds since 1970 that formatDate compares them with.
const double kLastWritableSecond = static_cast<double>(daysFromCivil(10000, 1, 1)) * 86400 - 1;

// ISO 8601 in UTC with whole seconds: 2001-01-01T00:00:00Z. Nothing for a
// date the form cannot hold (not finite, or outside its years).
std::optional<std::string> formatDate(Date date) {
  // floor drops a fraction toward the earlier second. For example, -0.5 becomes -1, which is
  // 1969-12-31T23:59:59Z.
  double s = std::floor(date.timeIntervalSince1970());
  if (!std::isfinite(s) || s < kFirstWritableSecond || s > kLastWritableSecond) return std::nullopt;
  auto seconds = static_cast<std::int64_t>(s);
  // Floor division, so a time before 1970 lands on the previous day. For -1 second, days = (-1 -
  // 86399) / 86400 = -1, and rest = 86399, which is 23:59:59.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  std::int64_t rest = seconds - days * 86400;
  const CivilDate day = civilFromDays(days);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", day.year, day.month, day.day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return std::string(buf);
}

// Exactly the written form: every field at full width, a real day and time.
std::optional<Date> parseDate(std::string_view text) {
  // A 'd' in the shape needs a digit and any other character must match exactly. No sign, fraction
  // or time-zone offset gets through.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto field = [&](std::size_t at, std::size_t width) {
    int n = 0;
    for (std::size_t i = at; i < at + width; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  int y = field(0, 4), mo = field(5, 2), d = field(8, 2);
  int h = field(11, 2), mi = field(14, 2), sec = field(17, 2);
  // Refuses days that do not exist, such as 2023-02-30, and any leap second 60. Such text passes
  // the shape check but is not a real time.
  if (!isValidCivilDate(y, mo, d) || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  std::int64_t seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec;
  return Date::fromTimeIntervalSince1970(static_cast<double>(seconds));
}

// Copies the node's text into a std::string and frees libxml's buffer. A null result from libxml
// becomes the empty string.
std::string content(xmlNode* node) {
  xmlChar* c = xmlNodeGetContent(node);
  std::string out = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return out;
}

bool named(xmlNode* node, const char* name) {
  return xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Returns `node` itself when it is already an element. Otherwise it skips text, whitespace and
// comments to the next element, or returns null at the end of the list.
xmlNode* nextElement(xmlNode* node) {
  while (node && node->type != XML_ELEMENT_NODE) node = node->next;
  return node;
}

// Text elements hold text only: an element inside one is an error, not a
// part of its text.
bool holdsOnlyText(xmlNode* node) {
  // Comments are allowed among the text, so a comment inside a <string> does not make the file
  // bad.
  for (xmlNode* c = node->children; c; c = c->next)
    if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE &&
        c->type != XML_COMMENT_NODE)
      return false;
  return true;
}

// Dispatches on the element's name. Containers recurse and stop at the first child that comes back
// absent, leaving that child's reason in place. The content of <true/> and <false/> is not looked
// at.
Value readNode(xmlNode* node, std::string& reason) {
  std::string name = reinterpret_cast<const char*>(node->name);
  if ((name == "string" || name == "integer" || name == "real" || name == "date" ||
       name == "data") &&
      !holdsOnlyText(node)) {
    reason = "<" + name + "> holds an element where text belongs";
    return Value();
  }
  if (name == "string") return Value(content(node));
  if (name == "true") return Value(true);
  if (name == "false") return Value(false);
  if (name == "integer") {
    // from_chars takes no leading '+', so one is dropped first. A lone "+" fails through the empty
    // check. Trailing text such as "42abc" fails through the end-pointer check, and
    // "9223372036854775808" fails as out of range.
    std::string t = trimASCIIWhitespace(content(node));
    std::string_view digits = t;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    std::int64_t n = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
      reason = "bad integer \"" + t + "\"";
      return Value();
    }
    return Value(n);
  }
  if (name == "real") {
    std::string t = trimASCIIWhitespace(content(node));
    std::string lower;
    // Lower-casing lets spellings such as "NaN", "Inf" and "-Infinity" match the special words
    // before the number parse.
    for (char c : t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "nan") return Value(std::nan(""));
    if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
      return Value(HUGE_VAL);
    if (lower == "-inf" || lower == "-infinity") return Value(-HUGE_VAL);
    std::string_view digits = t;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    double d = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
      reason = "bad real \"" + t + "\"";
      return Value();
    }
    return Value(d);
  }
  if (name == "date") {
    // The date text is not trimmed, so whitespace around it makes the date fail parseDate's exact
    // shape.
    auto d = parseDate(content(node));
    if (!d) {
      reason = "bad date \"" + content(node) + "\"";
      return Value();
    }
    return Value(*d);
  }
  if (name == "data") {
    auto d = decodeBase64(content(node));
    if (!d) {
      reason = "bad base64 data";
      return Value();
    }
    return Value(std::move(*d));
  }
  if (name == "array") {
    Array a;
    // Child elements keep their document order, and an array with no child elements reads as an
    // empty array.
    for (xmlNode* c = nextElement(node->children); c; c = nextElement(c->next)) {
      Value v = readNode(c, reason);
      if (v.isAbsent()) return Value();
      a.push_back(std::move(v));
    }
    return Value(std::move(a));
  }
  if (name == "dict") {
    Dictionary d;
    // A <dict> must hold pairs of a <key> element and the value element that follows it. Anything
    // else where a key belongs, such as a value with no key, ends the read.
    for (xmlNode* c = nextElement(node->children); c; c = nextElement(c->next)) {
      if (!named(c, "key")) {
        reason = "expected <key> in <dict>, found <" +
                 std::string(reinterpret_cast<const char*>(c->name)) + ">";
        return Value();
      }
      if (!holdsOnlyText(c)) {
        reason = "<key> holds an element where text belongs";
        return Value();
      }
      std::string key = content(c);
      // The value is the next element after the key, wherever comments or whitespace fall between
      // them.
      c = nextElement(c->next);
      if (!c) {
        reason = "missing value for key \"" + key + "\"";
        return Value();
      }
      Value v = readNode(c, reason);
      if (v.isAbsent()) return Value();
      d.set(key, std::move(v));
    }
    return Value(std::move(d));
  }
  reason = "unknown element <" + name + ">";
  return Value();
}

// Whether the text is UTF-8 of characters XML can carry: tab, line feed,
// carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 to
// U+10FFFF. U+FFFE, U+FFFF and encoded surrogates have no form in XML at all,
// not even as character references, so the reader would refuse the file.
bool validText(std::string_view s, std::string& reason) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  auto refuse = [&](const std::string& what) {
    reason = "text holding " + what + ", which a property list cannot carry";
    return false;
  };
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", c);
        return refuse(std::string("the control character ") + buf);
      }
      ++p;
      continue;
    }
    // The lead byte gives the number of continuation bytes. A lone continuation byte (0x80 to
    // 0xBF) gets -1 and is refused.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    // A lead byte above 0xF4 can only start a value past U+10FFFF. The `end - p <= extra` test
    // catches a sequence cut short by the end of the text.
    if (extra < 0 || c > 0xF4 || end - p <= extra) return refuse("bytes that are not UTF-8");
    // Keeps the lead byte's payload bits: 0x1F for two-byte forms, 0x0F for three and 0x07 for
    // four.
    unsigned cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return refuse("bytes that are not UTF-8");
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr unsigned kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // An overlong form is refused because it decodes below the least value its length allows. For
    // example, C0 80 decodes to 0, which is under 0x80.
    if (cp < kMinimum[extra] || cp > 0x10FFFF) return refuse("bytes that are not UTF-8");
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04X", cp);
      return refuse(buf);
    }
    p += extra + 1;
  }
  return true;
}

// Escapes only what element text needs. Quotes stay as they are, since no value is ever written
// into an attribute.
void escape(const std::string& s, std::string& out) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";  // would read back as a line feed otherwise
        break;
      default:
        out += c;
    }
  }
}

// `depth` is 0 for the root and grows by one inside each array or dictionary, and it also sets how
// many tabs pad each line. On failure, `out` may hold partial text, which every caller drops.
bool writeNode(const Value& v, int depth, std::string& out, std::string& reason) {
  if (depth > kMaximumWriteDepth) {
    reason = "nesting too deep";
    return false;
  }
  std::string pad(static_cast<std::size_t>(depth), '\t');
  switch (v.type()) {
    case Value::Type::Absent:
    case Value::Type::Null:
      reason = "null has no property-list form";
      return false;
    case Value::Type::Boolean:
      out += pad + (v.boolValue() ? "<true/>\n" : "<false/>\n");
      return true;
    case Value::Type::Integer:
      out += pad + "<integer>" + std::to_string(v.integerValue()) + "</integer>\n";
      return true;
    case Value::Type::Real: {
      double d = v.doubleValue();
      // NaN and the infinities are written as words that readNode reads back. Any other real uses
      // the Value's own text.
      std::string t = std::isnan(d)   ? "nan"
                      : std::isinf(d) ? (d > 0 ? "+infinity" : "-infinity")
                                      : v.stringValue();
      out += pad + "<real>" + t + "</real>\n";
      return true;
    }
    case Value::Type::String:
      if (!validText(v.string(), reason)) return false;
      out += pad + "<string>";
      escape(v.string(), out);
      out += "</string>\n";
      return true;
    case Value::Type::Date: {
      auto text = formatDate(v.date());
      if (!text) {
        reason = "a date outside the years 0000 to 9999, or not finite";
        return false;
      }
      out += pad + "<date>" + *text + "</date>\n";
      return true;
    }
    case Value::Type::Data:
      // The base64 text is written on one line with no wrapping.
      out += pad + "<data>" + encodeBase64(v.data()) + "</data>\n";
      return true;
    case Value::Type::Array:
      // An empty container is written as a self-closing element, which readNode reads back as
      // empty because it has no child elements.
      if (v.array().empty()) {
        out += pad + "<array/>\n";
        return true;
      }
      out += pad + "<array>\n";
      for (const auto& e : v.array())
        if (!writeNode(e, depth + 1, out, reason)) return false;
      out += pad + "</array>\n";
      return true;
    case Value::Type::Dictionary:
      if (v.dictionary().empty()) {
        out += pad + "<dict/>\n";
        return true;
      }
      out += pad + "<dict>\n";
      for (const auto& [k, e] : v.dictionary()) {
        // Keys are checked like strings, and the reason is prefixed so the caller can tell a bad
        // key from a bad value.
        if (!validText(k, reason)) {
          reason = "a key: " + reason;
          return false;
        }
        out += pad + "\t<key>";
        escape(k, out);
        out += "</key>\n";
        if (!writeNode(e, depth + 1, out, reason)) return false;
      }
      out += pad + "</dict>\n";
      return true;
  }
  // Reached only for a type value outside the listed enumerators.
  return false;
}

// The `_private` field holds the flag set up in propertyListWithData. The flag is raised before
// the parse is stopped so the caller can tell this stop from a syntax error.
void stopAtEntity(void* context) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  *static_cast<bool*>(ctxt->_private) = true;
  xmlStopParser(ctxt);
}

// The SAX hook for entity declarations. Its arguments are ignored, since any declaration at all
// ends the parse.
void refuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*,
                             xmlChar*) {
  stopAtEntity(context);
}

void refuseUnparsedEntityDeclaration(void* context, const xmlChar*, const xmlChar*, const xmlChar*,
                                     const xmlChar*) {
  stopAtEntity(context);
}

}  // namespace

Value PropertyListSerialization::propertyListWithData(std::string_view xml, Error* error) {
  initXML();
  // xmlCtxtReadMemory takes the length as an int, so larger input is refused before the cast.
  if (xml.size() > static_cast<std::size_t>(INT32_MAX)) {
    if (error) *error = readError("too large");
    return Value();
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    if (error) *error = readError("out of memory");
    return Value();
  }
  // A property list has no use for entities, and an internal one can expand
  // a few kilobytes into gigabytes: a declaration stops the parse.
  bool declaresEntities = false;
  // The flag must be in place before the parse, because the entity hooks write through this
  // pointer.
  ctxt->_private = &declaresEntities;
  ctxt->sax->entityDecl = refuseEntityDeclaration;
  ctxt->sax->unparsedEntityDecl = refuseUnparsedEntityDeclaration;
  // No network, no external entities, no messages on stderr.
  xmlDocPtr doc = xmlCtxtReadMemory(
      ctxt, xml.data(), static_cast<int>(xml.size()), "plist", nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
  // This is checked before `doc`, because a stopped parse may still hand back a document, which is
  // freed here.
  if (declaresEntities) {
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    if (error) *error = readError("the document type declares entities");
    return Value();
  }
  if (!doc) {
    std::string reason = "not well-formed XML";
    // libxml's own message and line number replace the generic reason when the context kept one.
    if (const xmlError* e = xmlCtxtGetLastError(ctxt); e && e->message)
      reason = "line " + std::to_string(e->line) + ": " + trimASCIIWhitespace(e->message);
    xmlFreeParserCtxt(ctxt);
    if (error) *error = readError(reason);
    return Value();
  }
  xmlFreeParserCtxt(ctxt);
  std::string reason;
  Value result;
  xmlNode* root = xmlDocGetRootElement(doc);
  // Inside <plist>, only the first element is read and any that follow are ignored. A document
  // whose root is not <plist> has that root read as the value itself.
  if (root && named(root, "plist")) root = nextElement(root->children);
  if (!root)
    reason = "no value in property list";
  else
    result = readNode(root, reason);
  xmlFreeDoc(doc);
  if (result.isAbsent() && error) *error = readError(reason);
  return result;
}

Value PropertyListSerialization::propertyListWithData(const Data& xml, Error* error) {
  return propertyListWithData(
      std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()), error);
}

// A file that cannot be read gets code 260, with the file manager's error attached as the
// underlying error.
Value PropertyListSerialization::propertyListWithContentsOfFile(const std::string& path,
                                                                Error* error) {
  // Read as every file of the sandbox is: no link followed, no pipe waited on.
  Error readError;
  auto bytes = FileManager::contentsAtPath(path, &readError);
  if (!bytes) {
    if (error) {
      *error = Error::withDescription(kCocoaErrorDomain, 260,
                                      "The file \"" + path + "\" couldn't be opened.");
      error->setUnderlyingError(readError);
    }
    return Value();
  }
  return propertyListWithData(*bytes, error);
}

std::optional<std::string> PropertyListSerialization::dataWithPropertyList(const Value& value,
                                                                           Error* error) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  std::string reason;
  // Writing starts at depth 0, so the root value inside <plist> is not indented.
  if (!writeNode(value, 0, out, reason)) {
    if (error) *error = writeError(reason);
    return std::nullopt;
  }
  out += "</plist>\n";
  return out;
}

bool PropertyListSerialization::isValidPropertyList(const Value& value, Error* error) {
  std::string out, reason;
  // The full text is built just to learn whether it can be written, and then discarded.
  if (writeNode(value, 0, out, reason)) return true;
  if (error) *error = writeError(reason);
  return false;
}

}  // namespace base
