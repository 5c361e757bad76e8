#include "content/news/news_body_sanitizer.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/text.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;
// Elements written inside one another; deeper ones keep only their text.
constexpr int kMaxDepth = 48;
// The parser checks each attribute of a tag against every one before it:
// a tag with very many would cost quadratic time, and none needs more.
constexpr std::size_t kMaxTagAttributes = 64;
// The parser reads longer names as several.
constexpr std::size_t kMaxNameLength = 100;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isNameStart(char c) { return isLetter(c) || c == '_' || c == ':' || c == '.'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

std::string_view text(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Malformed UTF-8 stops the parser, which also reads a NUL as the end of a
// tag: both become U+FFFD first. None when the body has neither.
std::optional<std::string> repaired(std::string_view html) {
  if (base::isValidUTF8(html) && html.find('\0') == npos) return std::nullopt;
  std::u16string units = base::toUTF16(html);
  std::replace(units.begin(), units.end(), u'\0', u'\uFFFD');
  return base::toUTF8(units);
}

// Writes the body's tags again in the one form no parser reads otherwise:
// the name, then at most kMaxTagAttributes attributes, each value in double
// quotes. Comments, declarations, processing instructions and <meta> tags
// go (none would be kept, and where such markup ends is where parsers
// disagree), and so does the content of scripts and styles, up to their end
// tag. Text stays as it is, entities and all, for the parser to decode.
class TagWriter {
 public:
  explicit TagWriter(std::string_view in) : in_(in) {}

  std::string write() {
    out_.reserve(in_.size() + in_.size() / 16);
    const std::size_t n = in_.size();
    std::size_t i = 0;
    while (i < n) {
      const std::size_t lt = in_.find('<', i);
      out_.append(in_.substr(i, (lt == npos ? n : lt) - i));
      if (lt == npos) break;
      i = lt;
      const char next = i + 1 < n ? in_[i + 1] : '\0';
      if (in_.substr(i, 4) == "<!--") {
        i = after(in_.find("-->", i + 4), 3);
      } else if (next == '!' || next == '?') {
        i = after(in_.find('>', i + 2), 1);
      } else if (next == '/') {
        i = endTag(i + 2);
      } else if (isLetter(next)) {
        i = startTag(i + 1);
      } else {
        out_ += "&lt;";
        ++i;
      }
    }
    return std::move(out_);
  }

 private:
  // The position `length` past a found position, or the end.
  std::size_t after(std::size_t found, std::size_t length) const {
    return found == npos ? in_.size() : found + length;
  }

  std::size_t skipBlanks(std::size_t j) const {
    while (j < in_.size() && isBlank(in_[j])) ++j;
    return j;
  }

  std::size_t nameEnd(std::size_t j) const {
    while (j < in_.size() && isNameChar(in_[j])) ++j;
    return j;
  }

  // `i` is just past "</"; anything up to the next '>' goes.
  std::size_t endTag(std::size_t i) {
    const std::size_t end = nameEnd(i);
    if (end > i && isLetter(in_[i])) {
      out_ += "</";
      out_.append(in_.substr(i, std::min(end - i, kMaxNameLength)));
      out_ += '>';
    }
    return after(in_.find('>', end), 1);
  }

  // `i` is at the tag's name.
  std::size_t startTag(std::size_t i) {
    const std::size_t n = in_.size();
    std::size_t j = nameEnd(i);
    const std::string name = base::asciiLowercase(in_.substr(i, std::min(j - i, kMaxNameLength)));
    // A <meta> may name another character set; the parser gathers the
    // attributes of every <html> tag on the one root.
    const bool meta = name == "meta", bare = meta || name == "html";
    std::string tag = "<" + name;
    std::size_t count = 0;
    bool selfClosing = false;
    while (true) {
      j = skipBlanks(j);
      if (j >= n || in_[j] == '>') break;
      if (in_[j] == '/') {
        selfClosing = j + 1 < n && in_[j + 1] == '>';
        if (selfClosing) break;
        ++j;
        continue;
      }
      if (!isNameStart(in_[j])) {
        while (j < n && !isBlank(in_[j]) && in_[j] != '>' && in_[j] != '/') ++j;
        continue;
      }
      const std::size_t start = j;
      j = nameEnd(j);
      const std::string_view attribute = in_.substr(start, j - start);
      std::optional<std::string_view> value;
      std::size_t k = skipBlanks(j);
      if (k < n && in_[k] == '=') {
        k = skipBlanks(k + 1);
        if (k < n && (in_[k] == '"' || in_[k] == '\'')) {
          const std::size_t close = in_.find(in_[k], k + 1);
          value = in_.substr(k + 1, (close == npos ? n : close) - k - 1);
          j = after(close, 1);
        } else {
          const std::size_t from = k;
          while (k < n && !isBlank(in_[k]) && in_[k] != '>') ++k;
          value = in_.substr(from, k - from);
          j = k;
        }
      }
      if (bare || attribute.size() > kMaxNameLength || ++count > kMaxTagAttributes) continue;
      tag += ' ';
      tag += attribute;
      if (!value) continue;
      tag += "=\"";
      for (char c : *value) {
        if (c == '"')
          tag += "&quot;";
        else
          tag += c;
      }
      tag += '"';
    }
    if (!meta) {
      out_ += tag;
      out_ += selfClosing ? "/>" : ">";
    }
    j = std::min(n, j + (selfClosing ? 2 : 1));
    if (!selfClosing && (name == "script" || name == "style")) j = rawTextEnd(j, name);
    return j;
  }

  // Where "</name" starts (in any case), or the end.
  std::size_t rawTextEnd(std::size_t j, std::string_view name) const {
    for (j = in_.find("</", j); j != npos; j = in_.find("</", j + 2)) {
      if (base::equalsIgnoringASCIICase(in_.substr(j + 2, name.size()), name)) return j;
    }
    return in_.size();
  }

  std::string_view in_;
  std::string out_;
};

enum class Treatment { Keep, Unwrap, Drop };

struct ElementRule {
  Treatment treatment = Treatment::Unwrap;
  // Has no content; whatever the parser hangs below it follows it.
  bool isVoid = false;
  std::vector<std::string_view> attributes;  // besides kGlobalAttributes
};

constexpr std::string_view kGlobalAttributes[] = {"title", "lang", "dir"};

// Elements unknown here keep their text and lose their tags.
const std::pair<const std::string_view, ElementRule>& ruleFor(const std::string& name) {
  static const auto* rules = [] {
    auto* r = new std::unordered_map<std::string_view, ElementRule>();
    for (std::string_view e :
         {"abbr", "acronym", "address", "article", "aside", "b", "bdi", "big", "blockquote",
          "caption", "cite", "code", "dd", "dfn", "dl", "dt", "em", "figcaption", "figure",
          "footer", "header", "i", "kbd", "mark", "pre", "q", "rp", "rt", "ruby", "s", "samp",
          "section", "small", "span", "strike", "strong", "sub", "sup", "tt", "u", "var"})
      (*r)[e] = {Treatment::Keep, false, {}};
    for (std::string_view e : {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6"})
      (*r)[e] = {Treatment::Keep, false, {"align"}};
    for (std::string_view e : {"thead", "tbody", "tfoot", "tr"})
      (*r)[e] = {Treatment::Keep, false, {"align", "valign"}};
    for (std::string_view e : {"td", "th"})
      (*r)[e] = {Treatment::Keep, false, {"colspan", "rowspan", "align", "valign", "width", "height"}};
    for (std::string_view e : {"del", "ins", "time"})
      (*r)[e] = {Treatment::Keep, false, {"datetime"}};
    (*r)["a"] = {Treatment::Keep, false, {"href"}};
    (*r)["img"] = {Treatment::Keep, true, {"src", "alt", "width", "height", "align", "border"}};
    (*r)["br"] = {Treatment::Keep, true, {}};
    (*r)["wbr"] = {Treatment::Keep, true, {}};
    (*r)["hr"] = {Treatment::Keep, true, {"align", "width"}};
    (*r)["col"] = {Treatment::Keep, true, {"span", "width", "align", "valign"}};
    (*r)["colgroup"] = {Treatment::Keep, false, {"span", "width", "align", "valign"}};
    (*r)["table"] = {Treatment::Keep, false,
                     {"border", "cellpadding", "cellspacing", "width", "align", "summary"}};
    (*r)["ol"] = {Treatment::Keep, false, {"start", "type", "reversed"}};
    (*r)["ul"] = {Treatment::Keep, false, {"type"}};
    (*r)["li"] = {Treatment::Keep, false, {"value", "type"}};
    // What runs, loads, submits, retargets or is not the article's text
    // goes with its content. The parser knows some of these elements as
    // empty only in part: what it puts inside the empty ones follows them.
    for (std::string_view e :
         {"applet", "audio", "button", "canvas", "datalist", "dialog", "frameset", "head",
          "iframe", "map", "math", "noembed", "noframes", "noscript", "object", "optgroup",
          "option", "plaintext", "portal", "script", "select", "style", "svg", "template",
          "textarea", "title", "video", "xmp"})
      (*r)[e] = {Treatment::Drop, false, {}};
    for (std::string_view e :
         {"area", "base", "basefont", "bgsound", "embed", "frame", "image", "input", "isindex",
          "keygen", "link", "meta", "param", "source", "track"})
      (*r)[e] = {Treatment::Drop, true, {}};
    return r;
  }();
  static const std::pair<const std::string_view, ElementRule> unknown{"", {}};
  auto it = rules->find(name);
  return it == rules->end() ? unknown : *it;
}

// An address as a browser reads it (line breaks and tabs inside dropped,
// spaces and controls around it trimmed), or none when it names a scheme
// other than http, https or (for links) mailto, or holds other controls.
// Relative addresses resolve against the feed's own.
std::optional<std::string> allowedURL(std::string_view value, bool link) {
  std::string url;
  url.reserve(value.size());
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  }
  auto isSpaceOrControl = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::find_if_not(url.begin(), url.end(), isSpaceOrControl);
  const auto last = std::find_if_not(url.rbegin(), url.rend(), isSpaceOrControl).base();
  if (first >= last) return std::nullopt;
  url = std::string(first, last);
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  const std::size_t colon = url.find(':');
  if (colon != npos && colon < url.find_first_of("/?#")) {
    const std::string scheme = base::asciiLowercase(std::string_view(url).substr(0, colon));
    if (scheme != "http" && scheme != "https" && !(link && scheme == "mailto")) return std::nullopt;
  }
  return url;
}

void appendEscaped(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

std::string attributeValue(xmlAttrPtr a) {
  xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
  std::string out(text(v));
  if (v) xmlFree(v);
  return out;
}

// The element's allowed attributes, written; none when an image has no
// address it may load.
std::optional<std::string> attributesOf(xmlNodePtr n, std::string_view tag,
                                        const ElementRule& rule) {
  std::string out;
  bool hasSource = false;
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    const std::string name = base::asciiLowercase(text(a->name));
    const bool allowed =
        std::find(std::begin(kGlobalAttributes), std::end(kGlobalAttributes), name) !=
            std::end(kGlobalAttributes) ||
        std::find(rule.attributes.begin(), rule.attributes.end(), name) != rule.attributes.end();
    if (!allowed) continue;
    std::string value = attributeValue(a);
    if (name == "href" || name == "src") {
      auto url = allowedURL(value, name == "href");
      if (!url) continue;
      value = std::move(*url);
      hasSource = hasSource || name == "src";
    }
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
  }
  if (tag == "img" && !hasSource) return std::nullopt;
  return out;
}

// Writes the allowed part of the tree, walking it without recursion: the
// open elements are a list on the heap, whatever the nesting.
std::string serialize(htmlDocPtr doc, std::size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint);
  std::vector<std::string_view> open;  // end tag to write, "" for none
  int depth = 0;
  xmlNodePtr n = doc->children;
  while (n) {
    bool descend = false;
    if (n->type == XML_TEXT_NODE) {
      appendEscaped(out, text(n->content), false);
    } else if (n->type == XML_ELEMENT_NODE) {
      const auto& [tag, rule] = ruleFor(base::asciiLowercase(text(n->name)));
      if (rule.treatment != Treatment::Drop || rule.isVoid) {
        std::optional<std::string> attributes;
        if (rule.treatment == Treatment::Keep && (rule.isVoid || depth < kMaxDepth))
          attributes = attributesOf(n, tag, rule);
        std::string_view closing;
        if (attributes) {
          out += '<';
          out += tag;
          out += *attributes;
          out += '>';
          if (!rule.isVoid) closing = tag;
        }
        if (n->children) {
          open.push_back(closing);
          if (!closing.empty()) ++depth;
          descend = true;
        } else if (!closing.empty()) {
          out += "</";
          out += closing;
          out += '>';
        }
      }
    }
    if (descend) {
      n = n->children;
      continue;
    }
    while (!n->next) {
      n = n->parent;
      if (!n || n->type != XML_ELEMENT_NODE || open.empty()) return out;
      if (!open.back().empty()) {
        out += "</";
        out += open.back();
        out += '>';
        --depth;
      }
      open.pop_back();
    }
    n = n->next;
  }
  return out;
}

}  // namespace

std::string KVTSanitizedNewsBody(std::string_view html) {
  if (html.empty()) return {};
  const std::optional<std::string> fixed = repaired(html);
  std::string markup = TagWriter(fixed ? std::string_view(*fixed) : html).write();
  if (markup.empty() || markup.size() > static_cast<std::size_t>(INT_MAX)) return {};
  htmlDocPtr doc =
      htmlReadMemory(markup.data(), static_cast<int>(markup.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET | HTML_PARSE_NODEFDTD);
  const std::size_t size = markup.size();
  markup = std::string();  // the parser keeps its own copy
  if (!doc) return {};
  std::string out = serialize(doc, size);
  xmlFreeDoc(doc);
  return out;
}
