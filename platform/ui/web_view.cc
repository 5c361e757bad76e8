#include "platform/ui/web_view.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/gfx/string_drawing.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device_input.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

constexpr double kWebViewMargin = 8;
constexpr double kBlockSpacing = 8;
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
  rl::RunLoop::main().perform([connection] {}, {rl::kCommonModes});
}

bool displayable(const std::string& mime) {
  return mime.empty() || mime.rfind("text/", 0) == 0 || mime.find("html") != std::string::npos ||
         mime.find("xml") != std::string::npos;
}

base::Error interrupted(const std::string& url) {
  return base::Error(kWebKitErrorDomain, kWebKitErrorFrameLoadInterruptedByPolicyChange,
                     {{base::kLocalizedDescriptionKey, "Frame load interrupted"},
                      {base::kURLErrorFailingURLStringKey, url}});
}

// The scroll view of a page: taps in the content go to the page.
class PageScrollView : public ScrollView {
 public:
  explicit PageScrollView(WebView* owner) : owner_(owner) {}
  void detach() { owner_ = nullptr; }

 protected:
  void contentTapped(Point contentPoint, const Touch& touch) override {
    (void)touch;
    if (owner_) owner_->pageTapped(contentPoint);
  }

 private:
  WebView* owner_;
};

// Draws the page's blocks.
class PageView : public View {
 public:
  explicit PageView(WebView* owner) : owner_(owner) {
    setUserInteractionEnabled(false);
    setOpaque(false);
  }
  void detach() { owner_ = nullptr; }
  void setBlocks(std::vector<std::pair<Rect, std::string>> blocks, Font font, Color color) {
    blocks_ = std::move(blocks);
    font_ = font;
    color_ = color;
    setNeedsDisplay();
  }
  void drawRect(gfx::Context& ctx, const Rect& rect) override {
    (void)rect;
    ctx.setFillColor(color_);
    // A long page is drawn straight each frame: only the blocks near the
    // clip, with a line's margin for glyphs that reach out of their block.
    const Rect near = ctx.clipBoundingBox().insetBy(0, -2 * font_.pointSize());
    for (const auto& [r, text] : blocks_) {
      if (!r.intersects(near)) continue;
      gfx::drawString(ctx, text, r, font_, LineBreakMode::WordWrap, TextAlignment::Left);
    }
  }

 private:
  WebView* owner_;
  std::vector<std::pair<Rect, std::string>> blocks_;
  Font font_;
  Color color_ = Color::blackColor();
};

// "#rrggbb" as a colour, or none.
std::optional<Color> hexColor(const std::string& text) {
  if (text.size() != 7 || text[0] != '#' ||
      text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    return std::nullopt;
  return Color::hex(static_cast<unsigned>(std::stoul(text.substr(1), nullptr, 16)));
}

// The text colour of a page: a "color: #rrggbb" in its body's style
// attribute, else the body's "text" attribute, else `fallback`.
Color pageTextColor(const WebDocument* doc, const Color& fallback) {
  if (!doc) return fallback;
  auto bodies = doc->elementsByTagName("body");
  if (bodies.empty()) return fallback;
  std::string style = bodies.front().attribute("style");
  for (auto& c : style) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (size_t at = style.find("color"); at != std::string::npos; at = style.find("color", at + 5)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(style[at - 1])) || style[at - 1] == '-'))
      continue;  // background-color and the like
    size_t hash = style.find('#', at);
    if (hash == std::string::npos) break;
    if (auto colour = hexColor(style.substr(hash, 7))) return *colour;
    break;
  }
  return hexColor(bodies.front().attribute("text")).value_or(fallback);
}

// The text size of a page: a "font-size: Npx" (or pt) in its body's style
// attribute, else `fallback`.
double pageFontSize(const WebDocument* doc, double fallback) {
  if (!doc) return fallback;
  auto bodies = doc->elementsByTagName("body");
  if (bodies.empty()) return fallback;
  std::string style = bodies.front().attribute("style");
  for (auto& c : style) c = char(std::tolower(static_cast<unsigned char>(c)));
  size_t at = style.find("font-size");
  if (at == std::string::npos) return fallback;
  size_t colon = style.find(':', at);
  if (colon == std::string::npos) return fallback;
  size_t start = style.find_first_not_of(" \t", colon + 1);
  if (start == std::string::npos) return fallback;
  size_t end = style.find_first_not_of("0123456789.", start);
  const std::string number = style.substr(start, end == std::string::npos ? end : end - start);
  const std::string unit = end == std::string::npos ? "" : style.substr(end, 2);
  if (number.empty() || (unit != "px" && unit != "pt")) return fallback;
  char* stop = nullptr;
  const double size = std::strtod(number.c_str(), &stop);
  // Sizes a person could read; anything else keeps the default.
  return size >= 6 && size <= 72 ? size : fallback;
}

// Block rectangles of a document laid out at a width; returns the height.
double layoutBlocks(const WebDocument* doc, const Font& font, double width,
                    std::vector<Rect>* frames) {
  if (frames) frames->clear();
  if (!doc || doc->blocks().empty()) return 0;
  double textWidth = std::max(1.0, width - 2 * kWebViewMargin);
  double y = kWebViewMargin;
  for (const auto& b : doc->blocks()) {
    Size s = gfx::sizeWithFont(b, font, Size{textWidth, kWebViewHuge}, LineBreakMode::WordWrap);
    if (frames) frames->push_back(Rect(kWebViewMargin, y, textWidth, s.height));
    y += s.height + kBlockSpacing;
  }
  return y - kBlockSpacing + kWebViewMargin;
}

}  // namespace

// Feeds one connection's events to its web view; stale loads are ignored.
class WebLoader : public net::URLConnectionDelegate {
 public:
  WebLoader(std::weak_ptr<WebView> view, std::uint64_t id) : view_(std::move(view)), id_(id) {}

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
    response_ = response;
    body_.clear();
    if (!displayable(response.mimeType())) v->failLoad(id_, interrupted(response.url()));
  }
  void didReceiveData(net::URLConnection&, const base::Data& data) override {
    body_.append(reinterpret_cast<const char*>(data.data()), data.size());
  }
  void didFinishLoading(net::URLConnection& c) override {
    auto v = live();
    if (!v) return;
    std::string url = response_.url().empty() ? c.currentRequest().url() : response_.url();
    v->finishWithDocument(id_, WebDocument::parse(body_, url, response_.textEncodingName()));
  }
  void didFailWithError(net::URLConnection&, const base::Error& error) override {
    if (auto v = live()) v->failLoad(id_, error);
  }

 private:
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

WebView::~WebView() {
  static_cast<PageScrollView*>(scrollView_.get())->detach();
  static_cast<PageView*>(pageView_.get())->detach();
  ++loadId_;
  retire(std::move(connection_));
}

Font WebView::pageFont() const { return Font::systemFont(pageFontSize(document_.get(), 14)); }

void WebView::loadRequest(const net::URLRequest& request) {
  start(Entry{request, std::nullopt}, WebViewNavigationType::Other, HistoryAction::Push);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  net::URLRequest r(baseURL.empty() ? "about:blank" : baseURL);
  start(Entry{r, html}, WebViewNavigationType::Other, HistoryAction::Push);
}

bool WebView::navigate(const net::URLRequest& request, WebViewNavigationType type) {
  return start(Entry{request, std::nullopt}, type, HistoryAction::Push);
}

void WebView::goBack() {
  if (!canGoBack()) return;
  start(history_[history_.size() - 2], WebViewNavigationType::BackForward, HistoryAction::Back);
}

bool WebView::start(Entry entry, WebViewNavigationType type, HistoryAction action) {
  auto keep = shared();
  auto d = delegate();
  if (d && !d->shouldStartLoadWithRequest(*this, entry.request, type)) return false;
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
    rl::RunLoop::main().perform([weak, id, html = *entry.html, url = entry.request.url()] {
      auto v = weak.lock();
      if (v && v->loading_ && v->loadId_ == id)
        v->finishWithDocument(id, WebDocument::parse(html, url, "UTF-8"));
    });
  } else {
    connection_ = net::URLConnection::make(entry.request, std::make_shared<WebLoader>(weak, id));
  }
  return true;
}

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
  if (!loading_ || id != loadId_) return;
  auto keep = shared();
  loading_ = false;
  retire(std::move(connection_));
  document_ = std::move(doc);
  if (pending_) {
    if (pendingAction_ == HistoryAction::Back && !history_.empty())
      history_.pop_back();
    else
      history_.push_back(*pending_);
  }
  pending_.reset();
  relayout();
  scrollView_->setContentOffset(Point{0, 0});
  if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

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
  scrollView_->setMinimumZoomScale(scales ? 0.25 : 1);
  scrollView_->setMaximumZoomScale(scales ? 5 : 1);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  auto keep = shared();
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
  std::vector<std::pair<std::string, std::string>> fields = f->fields;
  for (const auto& [name, value] : values) {
    auto it =
        std::find_if(fields.begin(), fields.end(), [&name = name](const auto& p) { return p.first == name; });
    if (it != fields.end())
      it->second = value;
    else
      fields.emplace_back(name, value);
  }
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
  return navigate(r, WebViewNavigationType::FormSubmitted);
}

void WebView::relayout() {
  std::vector<Rect> frames;
  contentHeight_ = layoutBlocks(document_.get(), pageFont(), bounds().size.width, &frames);
  std::vector<std::pair<Rect, std::string>> blocks;
  blockFrames_.clear();
  for (size_t i = 0; i < frames.size(); ++i) {
    blocks.emplace_back(frames[i], document_->blocks()[i]);
    blockFrames_.push_back(BlockFrame{frames[i]});
  }
  pageView_->setFrame(Rect(0, 0, bounds().size.width, contentHeight_));
  static_cast<PageView*>(pageView_.get())->setBlocks(std::move(blocks), pageFont(),
                                                       pageTextColor(document_.get(), textColor_));
  Size size{bounds().size.width, contentHeight_};
  if (size != scrollView_->contentSize()) scrollView_->setContentSize(size);
}

void WebView::layoutSubviews() { relayout(); }

Size WebView::sizeThatFits(Size size) const {
  double width = size.width > 0 ? size.width : bounds().size.width;
  return Size{width, layoutBlocks(document_.get(), pageFont(), width, nullptr)};
}

Rect WebView::linkRect(const WebLink& link) const {
  Rect r = blockFrames_[link.block].rect;
  Font font = pageFont();
  const std::string& block = document_->blocks()[link.block];
  // Within a one-line block the link takes only its own words; in a wrapped
  // block it answers for the whole block.
  if (gfx::sizeWithFont(block, font).width > r.size.width) return r;
  double x = r.origin.x + gfx::sizeWithFont(block.substr(0, link.offset), font).width;
  double w = gfx::sizeWithFont(link.text, font).width;
  return Rect(x, r.origin.y, w, r.size.height);
}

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
  std::string url = link->url;
  navigate(net::URLRequest(url), WebViewNavigationType::LinkClicked);
}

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
