#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// One element of a loaded page, copied out of the document.
struct WebElement {
  std::string tagName;  // lower case
  std::map<std::string, std::string> attributes;
  std::string textContent;
  std::string innerHTML;
  // The attribute's value, "" when absent.
  std::string attribute(const std::string& name) const;
  bool hasAttribute(const std::string& name) const { return attributes.count(name) > 0; }
};

// A link of the page: its text as rendered and its resolved address, with
// where the text sits in the plain-text rendering.
struct WebLink {
  std::string text;
  std::string url;
  size_t block = 0;   // index of the rendered block
  size_t offset = 0;  // byte offset of the text in that block
};

// A form of the page with its fields' current values, in document order.
struct WebForm {
  std::string id;
  std::string name;
  std::string action;  // resolved; the page's own address (not its base) when empty
  std::string method;  // "GET" or "POST"
  std::vector<std::pair<std::string, std::string>> fields;
};

// A parsed HTML page (parsed leniently: broken markup still gives a tree;
// nothing is fetched while parsing) and its plain-text rendering: one block
// per paragraph-like element, whitespace collapsed, scripts and styles
// left out. Immutable once parsed; any thread.
class WebDocument {
 public:
  // `encoding` is the page's declared character set; empty lets the page's
  // own meta declaration decide, else UTF-8.
  static std::shared_ptr<const WebDocument> parse(std::string_view html, const std::string& url,
                                                  const std::string& encoding = {});
  ~WebDocument();
  WebDocument(const WebDocument&) = delete;
  WebDocument& operator=(const WebDocument&) = delete;

  // The address the page was loaded from (after redirects): whose page it
  // is. The page cannot change it.
  const std::string& url() const { return url_; }
  // The address relative references resolve against: the page's <base
  // href> when it has one, else its own address.
  const std::string& baseURL() const { return baseURL_; }
  const std::string& title() const { return title_; }
  const std::vector<std::string>& blocks() const { return blocks_; }
  // For each block, the level of the heading (h1 to h6) it belongs to, 0
  // for other text.
  const std::vector<int>& headingLevels() const { return headingLevels_; }
  // The text of the page's style elements, in page order, at most
  // kStyleSheetLimit bytes of it.
  const std::string& styleSheet() const { return styleSheet_; }
  static constexpr size_t kStyleSheetLimit = 64 * 1024;
  // The blocks joined by line feeds.
  std::string plainText() const;
  const std::vector<WebLink>& links() const { return links_; }
  const std::vector<WebForm>& forms() const { return forms_; }

  std::optional<WebElement> elementById(const std::string& id) const;
  std::vector<WebElement> elementsByTagName(const std::string& tag) const;
  std::vector<WebElement> elementsByName(const std::string& name) const;
  // `href` resolved against the base address ("" when it cannot be).
  std::string resolve(const std::string& href) const;

 private:
  struct Tree;
  WebDocument() = default;
  void render();

  std::unique_ptr<Tree> tree_;
  std::string url_;
  std::string baseURL_;
  std::string title_;
  std::vector<std::string> blocks_;
  std::vector<int> headingLevels_;
  std::string styleSheet_;
  std::vector<WebLink> links_;
  std::vector<WebForm> forms_;
};

}  // namespace ui
