/*
 * Implements WebView, a view that loads a page, parses it into a WebDocument and draws the
 * document's text blocks in a scroll view; link taps and form submissions navigate further. Every
 * load goes through start, which asks the delegate, cancels any load in flight and bumps loadId_.
 * The load ends in finishWithDocument or failLoad, reached either from a WebLoader fed by a URL
 * connection or from a queued task for an HTML string, and both drop any id but the current one. A
 * finished document is styled by readPageStyle, laid out by layoutBlocks into block frames and
 * handed to PageView as attributed text. Taps return through PageScrollView to pageTapped. History
 * is a vector of entries, pushed on finish and popped on going back.
 */
#include "platform/ui/web_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/gfx/string_drawing.h"
#include "platform/gfx/text_layout.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device_input.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

// Inset of the text from the view's sides, top and bottom.
constexpr double kWebViewMargin = 8;
// Vertical gap between consecutive blocks.
constexpr double kBlockSpacing = 8;
// Height bound used when measuring and framing text, large enough to act as unlimited.
constexpr double kWebViewHuge = 1e7;

std::shared_ptr<PageScriptHost>& sharedHost() {
  static auto* host = new std::shared_ptr<PageScriptHost>();  // web views may outlive main
  return *host;
}

// Without a script engine, scripts have no result. Quietly: the script may
// carry what the page holds, tokens among it.
class DefaultScriptHost : public PageScriptHost {
 public:
  std::string evaluate(WebView& view, const std::string& script) override {
    (void)view;
    (void)script;
    return {};
  }
};

// Cancels a connection and keeps it alive until the loop's next turn, so
// that it may be retired from inside its own callbacks.
void retire(std::shared_ptr<net::URLConnection> connection) {
  if (!connection) return;
  connection->cancel();
  // The empty task's capture holds a reference, so the connection is released only when the run
  // loop discards the task after its turn.
  rl::RunLoop::main().perform([connection] {}, {rl::kCommonModes});
}

// An empty MIME type counts as displayable, as does any text/ type or any type mentioning html or
// xml: "application/xhtml+xml" and "image/svg+xml" pass, "image/png" does not.
bool displayable(const std::string& mime) {
  return mime.empty() || mime.rfind("text/", 0) == 0 || mime.find("html") != std::string::npos ||
         mime.find("xml") != std::string::npos;
}

// Reported when the delegate refuses a request the connection is about to send, or when a response
// cannot be shown.
base::Error interrupted(const std::string& url) {
  return base::Error(kWebKitErrorDomain, kWebKitErrorFrameLoadInterruptedByPolicyChange,
                     {{base::kLocalizedDescriptionKey, "Frame load interrupted"},
                      {base::kURLErrorFailingURLStringKey, url}});
}

// The scroll view of a page: taps in the content go to the page.
class PageScrollView : public ScrollView {
 public:
  explicit PageScrollView(WebView* owner) : owner_(owner) {}
  // Called from ~WebView, so that a tap arriving after the owner is gone is dropped.
  void detach() { owner_ = nullptr; }

 protected:
  void contentTapped(Point contentPoint, const Touch& touch) override {
    (void)touch;
    if (owner_) owner_->pageTapped(contentPoint);
  }

 private:
  WebView* owner_;
};

// A block of the page as drawn: its text with the colours of its words.
struct PageBlock {
  Rect rect;
  gfx::AttributedString text;
  Font font;
};

// Draws the page's blocks.
class PageView : public View {
 public:
  // Touches are left to the enclosing PageScrollView, which passes taps on with content
  // coordinates.
  explicit PageView(WebView* owner) : owner_(owner) {
    setUserInteractionEnabled(false);
    setOpaque(false);
  }
  void detach() { owner_ = nullptr; }
  // Drops every cached line layout. reach_ becomes twice the largest font size, the margin
  // drawRect adds above and below the clip. Example: blocks at 16 and 24 points give 48.
  void setBlocks(std::vector<PageBlock> blocks) {
    blocks_ = std::move(blocks);
    lines_.assign(blocks_.size(), std::nullopt);
    reach_ = 0;
    for (const auto& b : blocks_) reach_ = std::max(reach_, 2 * b.font.pointSize());
    setNeedsDisplay();
  }
  void drawRect(gfx::Context& ctx, const Rect& rect) override {
    (void)rect;
    // A long page is drawn straight each frame: only the blocks near the
    // clip, with a line's margin for glyphs that reach out of their block.
    const Rect near = ctx.clipBoundingBox().insetBy(0, -reach_);
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const PageBlock& b = blocks_[i];
      if (!b.rect.intersects(near)) continue;
      if (!lines_[i]) {
        // Laid out once, as plain text of the block's font would be, so
        // the lines break where the block was measured.
        lines_[i] = gfx::Framesetter(b.text)
                        .createFrame(gfx::Range{0, 0}, Rect(0, 0, b.rect.size.width, kWebViewHuge))
                        .lines();
      }
      // Lines are stacked at a fixed, rounded-up line height, starting at a baseline one ascender
      // below the block's top.
      const double lineHeight = std::ceil(b.font.lineHeight());
      double y = b.rect.origin.y + b.font.ascender();
      for (const auto& line : *lines_[i]) {
        line.draw(ctx, Point{b.rect.origin.x, y});
        y += lineHeight;
      }
    }
  }

 private:
  WebView* owner_;
  std::vector<PageBlock> blocks_;
  // One cache slot per block, empty until the block is first drawn.
  std::vector<std::optional<std::vector<gfx::TextLine>>> lines_;
  double reach_ = 0;
};

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Also strips form feeds. The result views into text, which must outlive it.
std::string_view trimmed(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t\r\n\f");
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t\r\n\f") - b + 1);
}

// "#rrggbb" or "#rgb" as a colour, or none.
std::optional<Color> cssColor(std::string_view text) {
  // A trailing !important is dropped only when something precedes it. After that, only the 7- and
  // 4-character hex forms are accepted, and #abc expands to #aabbcc before it is read as a 24-bit
  // value.
  text = trimmed(text);
  if (text.size() > 11 && text.substr(text.size() - 10) == "!important")
    text = trimmed(text.substr(0, text.size() - 10));
  if ((text.size() != 7 && text.size() != 4) || text[0] != '#' ||
      text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string_view::npos)
    return std::nullopt;
  std::string digits(text.substr(1));
  if (digits.size() == 3)
    digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  return Color::hex(static_cast<unsigned>(std::stoul(digits, nullptr, 16)));
}

// A font size in px or pt, or in em of `em` when it is given; sizes no
// one could read are none.
std::optional<double> cssSize(std::string_view text, std::optional<double> em) {
  // Needs digits followed by exactly two unit letters: "12px" gives 12, and "1.5em" with em 16
  // gives 24. "12", "12 px", and "1.5em" without em give none.
  const std::string value = lowered(trimmed(text));
  const size_t end = value.find_first_not_of("0123456789.");
  if (end == 0 || end == std::string::npos || value.size() - end != 2) return std::nullopt;
  const std::string unit = value.substr(end);
  char* stop = nullptr;
  double size = std::strtod(value.c_str(), &stop);
  // strtod must consume exactly the numeric prefix, so "1.2.3px" is refused.
  if (stop != value.c_str() + end) return std::nullopt;
  if (unit == "em" && em)
    size *= *em;
  else if (unit != "px" && unit != "pt")
    return std::nullopt;
  // The range test applies after em scaling.
  return size >= 6 && size <= 72 ? std::optional<double>(size) : std::nullopt;
}

// The declarations of a style block or attribute, properties lower-cased,
// in order.
std::vector<std::pair<std::string, std::string>> declarations(std::string_view block) {
  // Splits on ';', then on each piece's first ':'. Pieces without a colon are skipped, and values
  // keep their case. Example: "Color: Red; x; font-size:12px" gives (color, Red) and (font-size,
  // 12px).
  std::vector<std::pair<std::string, std::string>> out;
  while (!block.empty()) {
    const size_t semicolon = block.find(';');
    const std::string_view one = block.substr(0, semicolon);
    if (const size_t colon = one.find(':'); colon != std::string_view::npos)
      out.emplace_back(lowered(trimmed(one.substr(0, colon))),
                       std::string(trimmed(one.substr(colon + 1))));
    if (semicolon == std::string_view::npos) break;
    block.remove_prefix(semicolon + 1);
  }
  return out;
}

// Reads what the view draws from the page: its body's colour and size
// (the body's style attribute, else its "text" attribute for the colour),
// and from its style sheet the links' colour and underline and the
// headings' sizes. A sheet is read for plain selectors ("a", "a:link",
// "h1" to "h6"), later rules winning; at-rules and their blocks are
// skipped. One pass over a sheet of bounded size.
void readPageStyle(const WebDocument* doc, WebView::PageStyle& style) {
  if (!doc) return;
  // Only the first body element is read; a colour from its style attribute takes precedence over
  // its text attribute.
  auto bodies = doc->elementsByTagName("body");
  if (!bodies.empty()) {
    for (const auto& [property, value] : declarations(bodies.front().attribute("style"))) {
      if (property == "color") {
        if (auto colour = cssColor(value)) style.textColor = colour;
      } else if (property == "font-size") {
        if (auto size = cssSize(value, std::nullopt)) style.bodySize = *size;
      }
    }
    if (!style.textColor) style.textColor = cssColor(bodies.front().attribute("text"));
  }
  // Comments are removed from a copy first, and an unterminated one swallows the rest of the
  // sheet. Each erase leaves at on the text that followed the comment, where the next search
  // resumes.
  std::string sheet = doc->styleSheet();
  for (size_t at = sheet.find("/*"); at != std::string::npos; at = sheet.find("/*", at)) {
    const size_t end = sheet.find("*/", at + 2);
    sheet.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  std::string_view rest = sheet;
  while (!rest.empty()) {
    // Text before a '{' is a selector prelude; when a ';' or '}' comes first, what preceded it is
    // discarded.
    const size_t open = rest.find_first_of("{};");
    if (open == std::string_view::npos) break;
    const std::string_view prelude = trimmed(rest.substr(0, open));
    const char mark = rest[open];
    rest.remove_prefix(open + 1);
    if (mark != '{') continue;  // a stray end, or an at-rule statement
    if (!prelude.empty() && prelude[0] == '@') {
      // An at-rule's block, with the rules nested in it.
      int depth = 1;
      size_t i = 0;
      // Counts braces until the at-rule's block closes, so rules nested in it are skipped; an
      // unclosed block consumes the rest.
      for (; i < rest.size() && depth > 0; ++i)
        depth += rest[i] == '{' ? 1 : rest[i] == '}' ? -1 : 0;
      rest.remove_prefix(i);
      continue;
    }
    // A rule's body runs to the next '}', or to the end of the sheet when there is none.
    const size_t close = rest.find('}');
    const auto body = declarations(rest.substr(0, close));
    rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
    // Each comma-separated selector is matched on its own, so "h1, a" applies to both. Only exact
    // plain selectors match.
    std::string_view selectors = prelude;
    while (true) {
      const size_t comma = selectors.find(',');
      const std::string selector = lowered(trimmed(selectors.substr(0, comma)));
      const bool link = selector == "a" || selector == "a:link";
      const int heading =
          selector.size() == 2 && selector[0] == 'h' && selector[1] >= '1' && selector[1] <= '6'
              ? selector[1] - '0'
              : 0;
      for (const auto& [property, value] : body) {
        if (link && property == "color") {
          if (auto colour = cssColor(value)) style.linkColor = colour;
        } else if (link && property == "text-decoration") {
          // Any value without "none" turns underlining on, "underline" and "overline" alike; the
          // last such declaration wins.
          style.underlineLinks = lowered(value).find("none") == std::string::npos;
        } else if (heading && property == "font-size") {
          // Em sizes scale by the body size read above: body 16 with h1 at 2em gives 32. A size
          // cssSize refuses leaves the slot unchanged.
          if (auto size = cssSize(value, style.bodySize)) style.headingSizes[heading - 1] = size;
        }
      }
      if (comma == std::string_view::npos) break;
      selectors.remove_prefix(comma + 1);
    }
  }
}

// Block rectangles of a document laid out at a width; returns the height.
double layoutBlocks(const WebDocument* doc, const std::function<Font(size_t)>& fontOf, double width,
                    std::vector<Rect>* frames) {
  // Each block is measured word-wrapped at the text width (at least 1) and stacked with
  // kBlockSpacing between blocks. The height includes both margins but no spacing after the last
  // block. Example: blocks of 20 and 30 give 8+20+8+30+8 = 74. No document, or no blocks, gives 0
  // and no frames.
  if (frames) frames->clear();
  if (!doc || doc->blocks().empty()) return 0;
  double textWidth = std::max(1.0, width - 2 * kWebViewMargin);
  double y = kWebViewMargin;
  for (size_t i = 0; i < doc->blocks().size(); ++i) {
    Size s = gfx::sizeWithFont(doc->blocks()[i], fontOf(i), Size{textWidth, kWebViewHuge},
                               LineBreakMode::WordWrap);
    if (frames) frames->push_back(Rect(kWebViewMargin, y, textWidth, s.height));
    y += s.height + kBlockSpacing;
  }
  return y - kBlockSpacing + kWebViewMargin;
}

// Where a link's text lies in its block, in bytes; a link split over
// blocks takes the rest of its first one.
std::pair<size_t, size_t> linkBytes(const WebLink& link, const std::string& block) {
  // An offset past the block gives an empty range at its end. If the block holds the link's text
  // at its offset, the range covers exactly that text; otherwise the range runs to the block's
  // end, as for a link continued into later blocks.
  if (link.offset >= block.size()) return {block.size(), block.size()};
  if (block.compare(link.offset, link.text.size(), link.text) == 0)
    return {link.offset, link.offset + link.text.size()};
  return {link.offset, block.size()};
}

}  // namespace

// Feeds one connection's events to its web view; stale loads are ignored.
class WebLoader : public net::URLConnectionDelegate {
 public:
  WebLoader(std::weak_ptr<WebView> view, std::uint64_t id) : view_(std::move(view)), id_(id) {}

  // The delegate is asked again about each request the connection is about to send; a refusal
  // fails the load with the interrupted error and sends no request.
  std::optional<net::URLRequest> willSendRequest(net::URLConnection&, net::URLRequest request,
                                                 const net::URLResponse&) override {
    auto v = live();
    if (!v) return request;
    if (auto d = v->delegate();
        d && !d->shouldStartLoadWithRequest(*v, request, WebViewNavigationType::Other)) {
      v->failLoad(id_, interrupted(request.url()));
      return std::nullopt;
    }
    return request;
  }
  void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override {
    auto v = live();
    if (!v) return;
    // Each response resets the body, so only the data after the last response is parsed. A type
    // that is not displayable fails the load, and later events then find the loader stale.
    response_ = response;
    body_.clear();
    if (!displayable(response.mimeType())) v->failLoad(id_, interrupted(response.url()));
  }
  void didReceiveData(net::URLConnection&, const base::Data& data) override {
    // Buffered even for a stale load; live() is checked when the load finishes.
    body_.append(reinterpret_cast<const char*>(data.data()), data.size());
  }
  void didFinishLoading(net::URLConnection& c) override {
    auto v = live();
    if (!v) return;
    // The response's URL becomes the document's address, or the connection's current request's URL
    // when the response has none. An empty encoding name lets parse decide.
    std::string url = response_.url().empty() ? c.currentRequest().url() : response_.url();
    v->finishWithDocument(id_, WebDocument::parse(body_, url, response_.textEncodingName()));
  }
  void didFailWithError(net::URLConnection&, const base::Error& error) override {
    if (auto v = live()) v->failLoad(id_, error);
  }

 private:
  // The view, but only while it exists, is loading and is still on this loader's id; in every
  // other case the event does nothing.
  std::shared_ptr<WebView> live() const {
    auto v = view_.lock();
    return v && v->loading_ && v->loadId_ == id_ ? v : nullptr;
  }
  std::weak_ptr<WebView> view_;
  std::uint64_t id_;
  net::URLResponse response_;
  std::string body_;
};

WebView::WebView() : WebView(Rect()) {}

// The scroll view fills the bounds and resizes with them; the page view inside it gets its frame
// in relayout.
WebView::WebView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::whiteColor());
  auto scroll = std::make_shared<PageScrollView>(this);
  scroll->setFrame(bounds());
  scroll->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  scrollView_ = scroll;
  pageView_ = std::make_shared<PageView>(this);
  scrollView_->addSubview(pageView_);
  addSubview(scrollView_);
}

// Clears the subviews' back pointers first. Bumping loadId_ turns away any callback still pending
// before the connection is retired.
WebView::~WebView() {
  static_cast<PageScrollView*>(scrollView_.get())->detach();
  static_cast<PageView*>(pageView_.get())->detach();
  ++loadId_;
  retire(std::move(connection_));
}

Font WebView::pageFont() const { return Font::systemFont(style_.bodySize); }

// Blocks with no heading level, or no document at all, use the body font. A heading uses the
// sheet's size for its level when one was read; otherwise the body size is scaled and rounded.
// Body 16 gives h1 24, h2 21 (from 20.8), h3 18 (from 18.4), and h4 to h6 16.
Font WebView::blockFont(size_t block) const {
  const auto& levels = document_ ? document_->headingLevels() : std::vector<int>();
  const int level = block < levels.size() ? levels[block] : 0;
  if (level < 1 || level > 6) return pageFont();
  // Larger than the text from h1 down; h4 to h6 keep its size, in bold.
  static constexpr double kScale[6] = {1.5, 1.3, 1.15, 1, 1, 1};
  const auto& size = style_.headingSizes[static_cast<size_t>(level - 1)];
  return Font::boldSystemFont(size.value_or(std::round(style_.bodySize * kScale[level - 1])));
}

void WebView::loadRequest(const net::URLRequest& request) {
  start(Entry{request, std::nullopt}, WebViewNavigationType::Other, HistoryAction::Push);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  // The base URL, or about:blank, becomes the document's address and is the request stored in the
  // history entry along with the string.
  net::URLRequest r(baseURL.empty() ? "about:blank" : baseURL);
  start(Entry{r, html}, WebViewNavigationType::Other, HistoryAction::Push);
}

// False when the delegate refuses the request.
bool WebView::navigate(const net::URLRequest& request, WebViewNavigationType type) {
  return start(Entry{request, std::nullopt}, type, HistoryAction::Push);
}

void WebView::goBack() {
  if (!canGoBack()) return;
  // Reloads the previous entry, request or stored HTML, as Back, so that finishing pops the
  // current entry instead of pushing.
  start(history_[history_.size() - 2], WebViewNavigationType::BackForward, HistoryAction::Back);
}

bool WebView::start(Entry entry, WebViewNavigationType type, HistoryAction action) {
  // A strong reference, so that delegate code releasing the view cannot destroy it mid-call.
  auto keep = shared();
  auto d = delegate();
  // A refused load leaves the running one untouched.
  if (d && !d->shouldStartLoadWithRequest(*this, entry.request, type)) return false;
  // Any load in flight is cancelled with a cancelled error, and the fresh id below makes every
  // callback of older loads stale.
  cancelCurrent(true);
  std::uint64_t id = ++loadId_;
  loading_ = true;
  request_ = entry.request;
  pendingAction_ = action;
  pending_ = entry;
  if (d) d->webViewDidStartLoad(*this);
  if (!loading_ || id != loadId_) return true;  // the delegate moved on
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(keep);
  if (entry.html) {
    // HTML strings are parsed as UTF-8 on a later run-loop turn, so the start callback always
    // comes before the finish. The task keeps only a weak pointer and the id, so a destroyed view
    // or a newer load drops it.
    rl::RunLoop::main().perform([weak, id, html = *entry.html, url = entry.request.url()] {
      auto v = weak.lock();
      if (v && v->loading_ && v->loadId_ == id)
        v->finishWithDocument(id, WebDocument::parse(html, url, "UTF-8"));
    });
  } else {
    // The loader holds only a weak pointer, so the connection does not keep the view alive.
    connection_ = net::URLConnection::make(entry.request, std::make_shared<WebLoader>(weak, id));
  }
  return true;
}

// Does nothing unless loading. Clearing pending_ keeps the cancelled entry out of history; with
// report set, the delegate gets a cancelled error for the request's URL.
void WebView::cancelCurrent(bool report) {
  if (!loading_) return;
  ++loadId_;
  loading_ = false;
  std::string url = request_.url();
  pending_.reset();
  retire(std::move(connection_));
  if (!report) return;
  if (auto d = delegate())
    d->didFailLoadWithError(*this, net::urlError(net::kURLErrorCancelled, url));
}

void WebView::stopLoading() {
  auto keep = shared();
  cancelCurrent(true);
}

void WebView::finishWithDocument(std::uint64_t id, std::shared_ptr<const WebDocument> doc) {
  // Only the current load may finish.
  if (!loading_ || id != loadId_) return;
  auto keep = shared();
  loading_ = false;
  retire(std::move(connection_));
  document_ = std::move(doc);
  // Reset before reading, so a page's colours and sizes never carry over to the next one.
  style_ = PageStyle();
  readPageStyle(document_.get(), style_);
  // Back pops the entry being left; every other finish pushes the loaded entry, HTML included, so
  // that going back can reproduce it.
  if (pending_) {
    if (pendingAction_ == HistoryAction::Back && !history_.empty())
      history_.pop_back();
    else
      history_.push_back(*pending_);
  }
  pending_.reset();
  // Layout uses the new style, and the scroll position returns to the top before the delegate
  // hears of the finish.
  relayout();
  scrollView_->setContentOffset(Point{0, 0});
  if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

// A failure leaves the previous document and history as they were.
void WebView::failLoad(std::uint64_t id, const base::Error& error) {
  if (!loading_ || id != loadId_) return;
  auto keep = shared();
  loading_ = false;
  pending_.reset();
  retire(std::move(connection_));
  if (auto d = delegate()) d->didFailLoadWithError(*this, error);
}

void WebView::setScalesPageToFit(bool scales) {
  scalesPageToFit_ = scales;
  // Zoom runs from a quarter to five times only while scaling; otherwise it is fixed at 1.
  scrollView_->setMinimumZoomScale(scales ? 0.25 : 1);
  scrollView_->setMaximumZoomScale(scales ? 5 : 1);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  auto keep = shared();
  // The view's own host takes precedence over the shared one; with neither, the default host
  // answers "".
  std::shared_ptr<PageScriptHost> host = host_ ? host_ : sharedHost();
  if (!host) {
    DefaultScriptHost fallback;
    return fallback.evaluate(*this, script);
  }
  return host->evaluate(*this, script);
}

void WebView::setSharedPageScriptHost(std::shared_ptr<PageScriptHost> host) {
  sharedHost() = std::move(host);
}

std::string WebView::documentText() const { return document_ ? document_->plainText() : ""; }

bool WebView::submitForm(const std::string& form,
                         const std::map<std::string, std::string>& values) {
  // An empty form name picks the first form; otherwise the first form whose id or name matches is
  // used. False when there is no document or no match.
  if (!document_) return false;
  const WebForm* f = nullptr;
  for (const auto& candidate : document_->forms()) {
    if (form.empty() || candidate.id == form || candidate.name == form) {
      f = &candidate;
      break;
    }
  }
  if (!f) return false;
  return submitForm(*f, values);
}

bool WebView::submitForm(const WebForm& form, const std::map<std::string, std::string>& values) {
  auto keep = document_;  // `form` may live in it
  const WebForm* f = &form;
  if (f->action.empty()) return false;
  // Each value overrides the first field with its name; names the form lacks are appended in the
  // map's key order.
  std::vector<std::pair<std::string, std::string>> fields = f->fields;
  for (const auto& [name, value] : values) {
    auto it =
        std::find_if(fields.begin(), fields.end(), [&name = name](const auto& p) { return p.first == name; });
    if (it != fields.end())
      it->second = value;
    else
      fields.emplace_back(name, value);
  }
  // Names and values are percent-escaped and joined as name=value pairs separated by '&'.
  std::string query;
  for (const auto& [name, value] : fields) {
    if (!query.empty()) query += '&';
    query += base::percentEscapedStrict(name) + "=" + base::percentEscapedStrict(value);
  }
  net::URLRequest r(f->action);
  if (f->method == "POST") {
    r.setHTTPMethod("POST");
    r.setValue("application/x-www-form-urlencoded", "Content-Type");
    r.setHTTPBody(base::Data(query.begin(), query.end()));
  } else {
    std::string url = f->action.substr(0, f->action.find('#'));
    size_t q = url.find('?');
    if (q != std::string::npos) url.resize(q);
    r.setURL(url + "?" + query);
  }
  // Goes through navigate, so the delegate can refuse it as a form submission.
  return navigate(r, WebViewNavigationType::FormSubmitted);
}

// Frames come from the current width and fonts; each block's text is then styled and handed to the
// page view. Without a document, frames is empty, so nothing is drawn and the content height is 0.
void WebView::relayout() {
  std::vector<Rect> frames;
  auto fontOf = [this](size_t block) { return blockFont(block); };
  contentHeight_ = layoutBlocks(document_.get(), fontOf, bounds().size.width, &frames);
  const Color text = style_.textColor.value_or(textColor_);
  // Without a colour of the page's, links take a blue that stands out from
  // the text: a light one on a page of light text, a dark one otherwise.
  const double lightness = 0.3 * text.red() + 0.59 * text.green() + 0.11 * text.blue();
  const Color link =
      style_.linkColor.value_or(lightness > 0.5 ? Color::hex(0x8fd3ff) : Color::hex(0x1a56c4));
  std::vector<PageBlock> blocks;
  blockFrames_.clear();
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string& block = document_->blocks()[i];
    const Font font = blockFont(i);
    gfx::ParagraphStyle paragraph;
    paragraph.lineBreakMode = LineBreakMode::WordWrap;
    paragraph.alignment = TextAlignment::Left;
    gfx::AttributedString styled(block, {{gfx::kFontAttributeName, font},
                                         {gfx::kParagraphStyleAttributeName, paragraph},
                                         {gfx::kForegroundColorAttributeName, text}});
    // Link byte ranges become UTF-16 offsets, the unit the attributed string counts in, by
    // converting the prefix and the link text. Empty ranges, or ranges that run past the string,
    // are skipped.
    for (const auto& l : document_->links()) {
      if (l.block != i) continue;
      const auto [from, to] = linkBytes(l, block);
      const gfx::Range range{
          static_cast<std::int64_t>(gfx::toUTF16(std::string_view(block).substr(0, from)).size()),
          static_cast<std::int64_t>(
              gfx::toUTF16(std::string_view(block).substr(from, to - from)).size())};
      if (range.length <= 0 || range.end() > styled.length()) continue;
      styled.addAttribute(gfx::kForegroundColorAttributeName, link, range);
      if (style_.underlineLinks)
        styled.addAttribute(gfx::kUnderlineStyleAttributeName, base::Value(1), range);
    }
    blocks.push_back(PageBlock{frames[i], std::move(styled), font});
    blockFrames_.push_back(BlockFrame{frames[i]});
  }
  pageView_->setFrame(Rect(0, 0, bounds().size.width, contentHeight_));
  static_cast<PageView*>(pageView_.get())->setBlocks(std::move(blocks));
  Size size{bounds().size.width, contentHeight_};
  // Set only on change, so a relayout at the same size leaves the scroll view as it is.
  if (size != scrollView_->contentSize()) scrollView_->setContentSize(size);
}

void WebView::layoutSubviews() { relayout(); }

Size WebView::sizeThatFits(Size size) const {
  // A width of 0 or less means the current width; the height is measured without touching the
  // block frames.
  double width = size.width > 0 ? size.width : bounds().size.width;
  auto fontOf = [this](size_t block) { return blockFont(block); };
  return Size{width, layoutBlocks(document_.get(), fontOf, width, nullptr)};
}

Rect WebView::linkRect(const WebLink& link) const {
  // Callers ensure link.block indexes blockFrames_.
  Rect r = blockFrames_[link.block].rect;
  Font font = blockFont(link.block);
  const std::string& block = document_->blocks()[link.block];
  // Within a one-line block the link takes only its own words; in a wrapped
  // block it answers for the whole block.
  if (gfx::sizeWithFont(block, font).width > r.size.width) return r;
  // Otherwise x advances by the width of the text before the link, and the rect spans the link
  // text's width at the block's full height.
  const auto [from, to] = linkBytes(link, block);
  double x = r.origin.x + gfx::sizeWithFont(block.substr(0, from), font).width;
  double w = gfx::sizeWithFont(block.substr(from, to - from), font).width;
  return Rect(x, r.origin.y, w, r.size.height);
}

// Returns the first link in document order whose area holds the point. Links in a wrapped block
// all claim the whole block, so the first of them wins anywhere in it.
const WebLink* WebView::linkAtContentPoint(Point p) const {
  if (!document_) return nullptr;
  for (const auto& link : document_->links()) {
    if (link.block >= blockFrames_.size()) continue;
    const Rect& b = blockFrames_[link.block].rect;
    if (!b.contains(p)) continue;
    if (!linkRect(link).contains(p)) continue;
    return &link;
  }
  return nullptr;
}

// Exact text match, first in document order; the rect is converted from page-view coordinates to
// the web view's.
std::optional<Rect> WebView::rectForLinkWithText(const std::string& text) const {
  if (!document_) return std::nullopt;
  for (const auto& link : document_->links()) {
    if (link.text != text || link.block >= blockFrames_.size()) continue;
    return pageView_->convertRectTo(linkRect(link), this);
  }
  return std::nullopt;
}

void WebView::pageTapped(Point contentPoint) {
  auto keep = shared();
  const WebLink* link = linkAtContentPoint(contentPoint);
  if (!link) return;
  // Copied out of the document, so the address does not depend on the document staying in place
  // while navigate runs delegate code.
  std::string url = link->url;
  navigate(net::URLRequest(url), WebViewNavigationType::LinkClicked);
}

// Clips the link's rect to the window's bounds and to the view's own area, then taps the centre of
// what is left. False when no link has that text, the view has no window, or nothing of the link
// is visible.
bool tapLink(WebView& view, const std::string& text) {
  auto r = view.rectForLinkWithText(text);
  Window* w = view.window();
  if (!r || !w) return false;
  Rect visible = view.convertRectTo(*r, nullptr).intersection(w->bounds());
  Rect inView = view.convertRectTo(view.bounds(), nullptr);
  visible = visible.intersection(inView);
  if (visible.isNull() || visible.isEmpty()) return false;
  return DeviceInput(w).tap(Point{visible.midX(), visible.midY()});
}

}  // namespace ui
