// libFuzzer target for the news body cleaner: any bytes as a body give
// markup that, parsed again as the web view parses it, holds no element
// that runs, loads, submits or retargets, no event handler or style, and
// only http, https, mailto or relative addresses, nested no deeper than the
// cleaner's bound. Never crashes.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/news/news_body_sanitizer.h"
#include "platform/base/text.h"

namespace {

constexpr int kDeepest = 48 + 4;  // the cleaner's bound, with the parser's implied elements

[[noreturn]] void fail() { std::abort(); }

bool forbiddenElement(std::string_view name) {
  static constexpr std::string_view names[] = {
      "script", "style",  "iframe", "frame",  "frameset", "object", "embed",    "applet",
      "form",   "input",  "button", "select", "textarea", "base",   "meta",     "link",
      "svg",    "math",   "video",  "audio",  "source",   "template", "noscript", "title"};
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

void checkAddress(std::string_view value, bool link) {
  std::string url;
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  }
  url = base::trimASCIIWhitespace(url);
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) fail();
  }
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon > url.find_first_of("/?#")) return;
  const std::string scheme = base::asciiLowercase(url.substr(0, colon));
  if (scheme != "http" && scheme != "https" && !(link && scheme == "mailto")) fail();
}

void checkElement(xmlNodePtr n) {
  const std::string name = base::asciiLowercase(reinterpret_cast<const char*>(n->name));
  if (forbiddenElement(name)) fail();
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    const std::string attribute = base::asciiLowercase(reinterpret_cast<const char*>(a->name));
    if (attribute.rfind("on", 0) == 0 || attribute == "style" || attribute == "srcset" ||
        attribute == "poster" || attribute == "action" || attribute == "formaction" ||
        attribute == "background")
      fail();
    if (attribute != "href" && attribute != "src") continue;
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
    checkAddress(v ? reinterpret_cast<const char*>(v) : "", attribute == "href");
    xmlFree(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body =
      KVTSanitizedNewsBody(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!base::isValidUTF8(body) || body.find('\0') != std::string::npos) fail();
  if (body.empty()) return 0;
  htmlDocPtr doc = htmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                      HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return 0;
  // Walked without recursion: the depth is what is checked.
  int depth = 0;
  for (xmlNodePtr n = doc->children; n;) {
    if (n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE) fail();
    if (n->type == XML_ELEMENT_NODE) checkElement(n);
    if (n->children && n->type == XML_ELEMENT_NODE) {
      if (++depth > kDeepest) fail();
      n = n->children;
      continue;
    }
    while (n && !n->next) {
      n = n->parent;
      if (n && n->type != XML_ELEMENT_NODE) n = nullptr;
      if (n) --depth;
    }
    if (n) n = n->next;
  }
  xmlFreeDoc(doc);
  return 0;
}
