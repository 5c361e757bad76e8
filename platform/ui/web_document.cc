/*
 * Parses an HTML page with libxml2's lenient HTML parser and works out, at parse time, what the
 * page view reads: the base address, the title, capped style text, a plain-text rendering split
 * into blocks with heading levels and link positions, and the forms with their initial field
 * values. parse builds the tree, scans it in document order for base, title and style, and only
 * then calls render, so links and form actions resolve against the final base. render runs
 * Renderer over the tree and then collects forms. The element queries walk the same tree later and
 * copy nodes out as WebElement values. Tree owns the libxml document and frees it with the
 * WebDocument.
 */
#include "platform/ui/web_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

#include "platform/base/url.h"

namespace ui {

// A null doc stands for an empty or unparsable page, and every query checks it before walking.
struct WebDocument::Tree {
  htmlDocPtr doc = nullptr;
  ~Tree() {
    if (doc) xmlFreeDoc(doc);
  }
};

namespace {

// libxml2 hands out UTF-8 bytes as unsigned chars; a null pointer becomes an empty string, so
// callers never test for it.
std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }

// Byte-wise ASCII lower-casing; the unsigned char cast keeps bytes above 127 from reaching tolower
// as negative values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string tagOf(xmlNodePtr n) { return n && n->name ? lower(str(n->name)) : std::string(); }

// xmlGetProp returns a newly allocated copy, or null when the attribute is absent, so it is copied
// and freed here; an absent attribute and an empty one both give "".
std::string attr(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string out = str(v);
  if (v) xmlFree(v);
  return out;
}

// Tells an absent attribute from an empty one, which attr cannot.
bool hasAttr(xmlNodePtr n, const char* name) {
  return xmlHasProp(n, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

// Concatenated text of the node and all its descendants, script and style text included; the
// libxml buffer is freed after copying.
std::string textOf(xmlNodePtr n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string out = str(c);
  if (c) xmlFree(c);
  return out;
}

// Strips space, tab, CR and LF from both ends; an all-whitespace string gives "". Example: "
// Home\n" gives "Home".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Pre-order, depth-first visit of the element nodes in n's sibling list, descending into each
// element's children; text, comment and other nodes are neither visited nor descended into.
// Recursion depth follows the nesting depth.
void walk(xmlNodePtr n, const std::function<void(xmlNodePtr)>& f) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    f(n);
    walk(n->children, f);
  }
}

// Copies a node into a standalone WebElement: lower-cased attribute keys, the text of all
// descendants, and innerHTML serialized child by child into a temporary libxml buffer.
WebElement element(htmlDocPtr doc, xmlNodePtr n) {
  WebElement e;
  e.tagName = tagOf(n);
  for (xmlAttrPtr a = n->properties; a; a = a->next)
    e.attributes[lower(str(a->name))] = attr(n, reinterpret_cast<const char*>(a->name));
  e.textContent = textOf(n);
  xmlBufferPtr buf = xmlBufferCreate();
  for (xmlNodePtr c = n->children; c; c = c->next) htmlNodeDump(buf, doc, c);
  e.innerHTML = str(xmlBufferContent(buf));
  xmlBufferFree(buf);
  return e;
}

// Elements that end the current line before and after their content; built once on first use.
const std::set<std::string>& blockTags() {
  static const std::set<std::string> tags = {
      "address", "article",  "aside",  "blockquote", "body",  "dd", "div",  "dl",
      "dt",      "fieldset", "figure", "footer",     "form",  "h1", "h2",   "h3",
      "h4",      "h5",       "h6",     "header",     "hr",    "li", "main", "nav",
      "ol",      "p",        "pre",    "section",    "table", "tr", "ul",   "caption"};
  return tags;
}

// Builds the plain-text rendering: blocks of collapsed text, and links.
class Renderer {
 public:
  // Appends into the caller's vectors; resolve is held by reference, so the function object must
  // outlive the Renderer, as it does in render.
  Renderer(std::vector<std::string>& blocks, std::vector<int>& levels, std::vector<WebLink>& links,
           const std::function<std::string(const std::string&)>& resolve)
      : blocks_(blocks), levels_(levels), links_(links), resolve_(resolve) {}

  // Renders a sibling list recursively: text goes through text(), skipped elements add nothing,
  // and a block element flushes before and after its children so that its text stands as its own
  // block. Heading and pre state hold for the children and are restored afterwards.
  void node(xmlNodePtr n) {
    for (; n; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        text(str(n->content));
        continue;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string tag = tagOf(n);
      // These subtrees are dropped with all their children; skipping head keeps the title out of
      // the text.
      if (tag == "script" || tag == "style" || tag == "head" || tag == "noscript" ||
          tag == "template" || tag == "select" || tag == "option")
        continue;
      // A line break ends the current block; consecutive breaks add no empty blocks because flush
      // drops an empty line.
      if (tag == "br") {
        flush();
        continue;
      }
      // Only submit and button inputs show, as their value in brackets: value "Go" renders as
      // "[Go]". Other inputs render nothing.
      if (tag == "input") {
        std::string type = lower(attr(n, "type"));
        if (type == "submit" || type == "button") word("[" + attr(n, "value") + "]");
        continue;
      }
      bool block = blockTags().count(tag) > 0;
      if (block) flush();
      // word() leaves a pending space, so the item's text follows the bullet after one space.
      if (tag == "li") word("\u2022");
      bool link = tag == "a" && hasAttr(n, "href");
      size_t start = 0, blockIndex = 0;
      if (link) {
        // Predicts the byte offset of the link's first character: the current line's length, plus
        // the space put() will insert if one is pending. Example: line "Read" with a pending
        // space, then link text "more", gives start 5.
        start = line_.size() + (pendingSpace_ && !line_.empty() ? 1 : 0);
        blockIndex = blocks_.size();
        // Each open link gets a capture string; put() appends every emitted character to all open
        // captures, so nested links each collect their own text.
        captures_.emplace_back();
      }
      bool pre = tag == "pre";
      if (pre) ++pre_;
      const int outerHeading = heading_;
      if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6')
        heading_ = tag[1] - '0';
      node(n->children);
      if (pre) --pre_;
      // Flushing before heading_ is restored gives the heading's last line its level; a non-block
      // element inside a heading adds its text to the open line and leaves the level alone.
      if (block) flush();
      heading_ = outerHeading;
      if (link) {
        // Edge spaces of the capture are trimmed away, and a link with no visible text is not
        // recorded.
        std::string text = trim(captures_.back());
        captures_.pop_back();
        if (!text.empty()) {
          // A link split over blocks is found by its text in its first block.
          if (blockIndex != blocks_.size()) start = 0;
          // blockIndex is the block the text began in, since the line open at the start is pushed
          // at that index when it is flushed. An href that cannot be resolved gives an empty url.
          links_.push_back(WebLink{text, resolve_(attr(n, "href")), blockIndex, start});
        }
      }
    }
  }

  void finish() { flush(); }

 private:
  // Outside pre, a whitespace run becomes one pending space, which put() emits only before the
  // next visible character and only mid-line, so each block loses its leading and trailing
  // whitespace. Inside pre, each line feed ends the block, and each other whitespace character is
  // kept as a single space.
  void text(const std::string& t) {
    for (char c : t) {
      bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      if (pre_ > 0 && c == '\n') {
        flush();
        continue;
      }
      if (space && pre_ == 0) {
        pendingSpace_ = true;
        continue;
      }
      put(space ? ' ' : c);
    }
  }
  // Sets the word off by spaces on both sides, but never starts a line with a space.
  void word(const std::string& w) {
    if (!line_.empty()) pendingSpace_ = true;
    for (char c : w) put(c);
    pendingSpace_ = true;
  }
  void put(char c) {
    if (pendingSpace_ && !line_.empty()) {
      line_ += ' ';
      for (auto& cap : captures_) cap += ' ';
    }
    pendingSpace_ = false;
    line_ += c;
    for (auto& cap : captures_) cap += c;
  }
  // Pushes the line together with the current heading level; an empty line produces no block,
  // which keeps blocks_ and levels_ the same length.
  void flush() {
    if (!line_.empty()) {
      blocks_.push_back(line_);
      levels_.push_back(heading_);
    }
    line_.clear();
    pendingSpace_ = false;
  }

  std::vector<std::string>& blocks_;
  std::vector<int>& levels_;
  std::vector<WebLink>& links_;
  const std::function<std::string(const std::string&)>& resolve_;
  std::string line_;
  bool pendingSpace_ = false;
  // Depth of the open pre elements, so that nested pre stays preformatted until the outermost one
  // closes.
  int pre_ = 0;
  int heading_ = 0;  // of the innermost open heading
  // One buffer per open link, innermost last.
  std::vector<std::string> captures_;
};

}  // namespace

// Keys are lower-cased by element(), so names must be given in lower case.
std::string WebElement::attribute(const std::string& name) const {
  auto it = attributes.find(name);
  return it == attributes.end() ? std::string() : it->second;
}

WebDocument::~WebDocument() = default;

std::shared_ptr<const WebDocument> WebDocument::parse(std::string_view html, const std::string& url,
                                                      const std::string& encoding) {
  // Created with new because the constructor is private, which make_shared cannot reach.
  std::shared_ptr<WebDocument> d(new WebDocument());
  d->tree_ = std::make_unique<Tree>();
  d->url_ = url;
  d->baseURL_ = url;
  // With no declared encoding, the first 2048 bytes are searched case-insensitively for "charset".
  // If it is absent, UTF-8 is forced; otherwise libxml is left to read the page's own declaration,
  // even when the word occurs only in text.
  std::string enc = encoding;
  if (enc.empty() && lower(std::string(html.substr(0, 2048))).find("charset") == std::string::npos)
    enc = "UTF-8";
  // RECOVER still builds a tree from broken markup, NOERROR and NOWARNING silence diagnostics,
  // NONET forbids network access, and NOBLANKS drops whitespace-only text nodes.
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                HTML_PARSE_NOBLANKS;
  // An empty input is not handed to libxml; doc stays null, and the document has no blocks, links
  // or forms.
  if (!html.empty()) {
    d->tree_->doc = htmlReadMemory(html.data(), static_cast<int>(html.size()),
                                   url.empty() ? nullptr : url.c_str(),
                                   enc.empty() ? nullptr : enc.c_str(), options);
  }
  if (d->tree_->doc) {
    walk(xmlDocGetRootElement(d->tree_->doc), [&](xmlNodePtr n) {
      std::string tag = tagOf(n);
      // Later base elements are considered only while baseURL_ still equals url. Because resolve()
      // reads baseURL_, a base href resolves against the page's own address.
      if (tag == "base" && d->baseURL_ == url && hasAttr(n, "href")) {
        std::string b = d->resolve(attr(n, "href"));
        if (!b.empty()) d->baseURL_ = b;
      } else if (tag == "title" && d->title_.empty()) {
        d->title_ = trim(textOf(n));
      } else if (tag == "style" && d->styleSheet_.size() < kStyleSheetLimit) {
        std::string sheet = textOf(n);
        sheet.resize(std::min(sheet.size(), kStyleSheetLimit - d->styleSheet_.size()));
        d->styleSheet_ += sheet;
        if (d->styleSheet_.size() < kStyleSheetLimit) d->styleSheet_ += '\n';
      }
    });
  }
  d->render();
  return d;
}

// Runs only after baseURL_ is settled, because link and form addresses are resolved here.
void WebDocument::render() {
  if (!tree_->doc) return;
  // Named so that it outlives the Renderer, which keeps only a reference to it.
  std::function<std::string(const std::string&)> res = [this](const std::string& h) {
    return resolve(h);
  };
  Renderer r(blocks_, headingLevels_, links_, res);
  r.node(xmlDocGetRootElement(tree_->doc));
  r.finish();
  // Separate pass for forms. A form nested in another is recorded too, and its fields also count
  // for the outer one.
  walk(xmlDocGetRootElement(tree_->doc), [&](xmlNodePtr n) {
    if (tagOf(n) != "form") return;
    WebForm f;
    f.id = attr(n, "id");
    f.name = attr(n, "name");
    std::string action = attr(n, "action");
    // An empty action submits to the page's own address, not the base. The method is POST only for
    // a case-insensitive "post"; anything else is GET.
    f.action = action.empty() ? url_ : resolve(action);
    f.method = lower(attr(n, "method")) == "post" ? "POST" : "GET";
    walk(n->children, [&](xmlNodePtr c) {
      std::string tag = tagOf(c);
      std::string name = attr(c, "name");
      // Controls without a name are never submitted.
      if (name.empty()) return;
      if (tag == "input") {
        std::string type = lower(attr(c, "type"));
        if (type == "submit" || type == "button" || type == "image" || type == "reset" ||
            type == "file")
          return;
        // Unchecked checkboxes and radios are left out; a checked one without a value attribute
        // submits "on".
        if ((type == "checkbox" || type == "radio") && !hasAttr(c, "checked")) return;
        std::string value = attr(c, "value");
        if ((type == "checkbox" || type == "radio") && !hasAttr(c, "value")) value = "on";
        f.fields.emplace_back(name, value);
      } else if (tag == "textarea") {
        f.fields.emplace_back(name, textOf(c));
      } else if (tag == "select") {
        // The value comes from the first option marked selected, else from the first option, else
        // it is "" when there are none. An option without a value attribute uses its trimmed text.
        // Example: options A, B (selected), C (selected) give B.
        std::string value;
        bool haveFirst = false, haveSelected = false;
        walk(c->children, [&](xmlNodePtr o) {
          if (tagOf(o) != "option") return;
          std::string v = hasAttr(o, "value") ? attr(o, "value") : trim(textOf(o));
          if (!haveFirst) value = v;
          haveFirst = true;
          if (!haveSelected && hasAttr(o, "selected")) {
            value = v;
            haveSelected = true;
          }
        });
        f.fields.emplace_back(name, value);
      }
    });
    forms_.push_back(std::move(f));
  });
}

std::string WebDocument::plainText() const {
  std::string out;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (i) out += '\n';
    out += blocks_[i];
  }
  return out;
}

// Returns a copy of the first element in document order with that id; an empty id matches nothing.
std::optional<WebElement> WebDocument::elementById(const std::string& id) const {
  std::optional<WebElement> found;
  if (!tree_->doc || id.empty()) return found;
  walk(xmlDocGetRootElement(tree_->doc), [&](xmlNodePtr n) {
    if (!found && attr(n, "id") == id) found = element(tree_->doc, n);
  });
  return found;
}

std::vector<WebElement> WebDocument::elementsByTagName(const std::string& tag) const {
  std::vector<WebElement> out;
  if (!tree_->doc) return out;
  // Case-insensitive match; "*" returns every element in document order.
  std::string t = lower(tag);
  walk(xmlDocGetRootElement(tree_->doc), [&](xmlNodePtr n) {
    if (t == "*" || tagOf(n) == t) out.push_back(element(tree_->doc, n));
  });
  return out;
}

std::vector<WebElement> WebDocument::elementsByName(const std::string& name) const {
  std::vector<WebElement> out;
  if (!tree_->doc) return out;
  walk(xmlDocGetRootElement(tree_->doc), [&](xmlNodePtr n) {
    // Exact, case-sensitive match. Thanks to hasAttr, an empty name matches elements whose name
    // attribute is present but empty.
    if (hasAttr(n, "name") && attr(n, "name") == name) out.push_back(element(tree_->doc, n));
  });
  return out;
}

// Tries href relative to the base first, then on its own. A result without a scheme counts as
// unresolvable and gives "".
std::string WebDocument::resolve(const std::string& href) const {
  std::string h = trim(href);
  std::optional<base::URL> u;
  if (auto base = base::URL::fromString(baseURL_)) u = base::URL::fromString(h, *base);
  if (!u) u = base::URL::fromString(h);
  if (!u || !u->scheme()) return {};
  return u->absoluteString();
}

}  // namespace ui
