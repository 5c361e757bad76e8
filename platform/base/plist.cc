#include "platform/base/plist.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>
#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/base/text.h"

namespace base {

namespace {

constexpr int kMaximumWriteDepth = 512;

Error readError(std::string reason) {
  return Error::withDescription(kCocoaErrorDomain, kPropertyListReadCorruptError,
                                "The data couldn't be read because it isn't in the correct "
                                "format: " +
                                    reason);
}

Error writeError(std::string reason) {
  return Error::withDescription(kCocoaErrorDomain, kPropertyListWriteInvalidError,
                                "The property list cannot be written: " + reason);
}

void initXML() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Base64 over OpenSSL's block codec; whitespace inside the text is ignored.
std::string encodeBase64(const Data& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<Data> decodeBase64(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  if (clean.size() % 4 == 1) return std::nullopt;
  while (clean.size() % 4) clean += '=';
  std::size_t padding = 0;
  if (!clean.empty() && clean.back() == '=') ++padding;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++padding;
  Data out(clean.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                          static_cast<int>(clean.size()));
  if (n < 0 || static_cast<std::size_t>(n) < padding) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// ISO 8601 in UTC with whole seconds: 2001-01-01T00:00:00Z.
std::string formatDate(Date d) {
  double s = std::floor(d.timeIntervalSince1970());
  std::time_t t = static_cast<std::time_t>(s);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<Date> parseDate(std::string_view text) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  char tail[4] = {};
  std::string str(text);
  int n = std::sscanf(str.c_str(), "%d-%d-%dT%d:%d:%d%3s", &y, &mo, &d, &h, &mi, &s, tail);
  if (n != 7 || std::strcmp(tail, "Z") != 0) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 ||
      s < 0)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  std::time_t t = timegm(&tm);
  return Date::fromTimeIntervalSince1970(static_cast<double>(t));
}

std::string content(xmlNode* node) {
  xmlChar* c = xmlNodeGetContent(node);
  std::string out = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return out;
}

bool named(xmlNode* node, const char* name) {
  return xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

xmlNode* nextElement(xmlNode* node) {
  while (node && node->type != XML_ELEMENT_NODE) node = node->next;
  return node;
}

Value readNode(xmlNode* node, std::string& reason) {
  std::string name = reinterpret_cast<const char*>(node->name);
  if (name == "string") return Value(content(node));
  if (name == "true") return Value(true);
  if (name == "false") return Value(false);
  if (name == "integer") {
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
    auto d = parseDate(trimASCIIWhitespace(content(node)));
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
    for (xmlNode* c = nextElement(node->children); c; c = nextElement(c->next)) {
      Value v = readNode(c, reason);
      if (v.isAbsent()) return Value();
      a.push_back(std::move(v));
    }
    return Value(std::move(a));
  }
  if (name == "dict") {
    Dictionary d;
    for (xmlNode* c = nextElement(node->children); c; c = nextElement(c->next)) {
      if (!named(c, "key")) {
        reason = "expected <key> in <dict>, found <" +
                 std::string(reinterpret_cast<const char*>(c->name)) + ">";
        return Value();
      }
      std::string key = content(c);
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

bool validText(const std::string& s) {
  if (s.find('\0') != std::string::npos) return false;
  for (unsigned char c : s)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  return xmlCheckUTF8(reinterpret_cast<const unsigned char*>(s.c_str())) != 0;
}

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
      std::string t = std::isnan(d)   ? "nan"
                      : std::isinf(d) ? (d > 0 ? "+infinity" : "-infinity")
                                      : v.stringValue();
      out += pad + "<real>" + t + "</real>\n";
      return true;
    }
    case Value::Type::String:
      if (!validText(v.string())) {
        reason = "text that is not valid UTF-8 or holds control characters";
        return false;
      }
      out += pad + "<string>";
      escape(v.string(), out);
      out += "</string>\n";
      return true;
    case Value::Type::Date:
      out += pad + "<date>" + formatDate(v.date()) + "</date>\n";
      return true;
    case Value::Type::Data:
      out += pad + "<data>" + encodeBase64(v.data()) + "</data>\n";
      return true;
    case Value::Type::Array:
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
        if (!validText(k)) {
          reason = "a key that is not valid UTF-8 or holds control characters";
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
  return false;
}

}  // namespace

Value PropertyListSerialization::propertyListWithData(std::string_view xml, Error* error) {
  initXML();
  if (xml.size() > static_cast<std::size_t>(INT32_MAX)) {
    if (error) *error = readError("too large");
    return Value();
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    if (error) *error = readError("out of memory");
    return Value();
  }
  // No network, no external entities, no messages on stderr.
  xmlDocPtr doc = xmlCtxtReadMemory(
      ctxt, xml.data(), static_cast<int>(xml.size()), "plist", nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
  if (!doc) {
    std::string reason = "not well-formed XML";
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

Value PropertyListSerialization::propertyListWithContentsOfFile(const std::string& path,
                                                                Error* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error)
      *error = Error::withDescription(kCocoaErrorDomain, 260,
                                      "The file \"" + path + "\" couldn't be opened.");
    return Value();
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return propertyListWithData(std::string_view(text), error);
}

std::optional<std::string> PropertyListSerialization::dataWithPropertyList(const Value& value,
                                                                           Error* error) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  std::string reason;
  if (!writeNode(value, 0, out, reason)) {
    if (error) *error = writeError(reason);
    return std::nullopt;
  }
  out += "</plist>\n";
  return out;
}

bool PropertyListSerialization::isValidPropertyList(const Value& value) {
  std::string out, reason;
  return writeNode(value, 0, out, reason);
}

}  // namespace base
