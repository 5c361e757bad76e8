#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/url_request.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/ui/web_document.h"

namespace net {
class URLConnection;
}

namespace ui {

class WebView;

// Why a page load is about to start.
enum class WebViewNavigationType {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5
};

// The page engine's error domain and its code for a load that a policy
// decision cut off (a refused redirect, a response it cannot show).
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr int kWebKitErrorFrameLoadInterruptedByPolicyChange = 102;

// What a web view tells about its loads; every operation is optional.
// Main thread.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Asked before every load (and every redirect, as Other); false refuses it
  // quietly, or ends a load in progress with the interrupted error.
  virtual bool shouldStartLoadWithRequest(WebView& view, const net::URLRequest& request,
                                          WebViewNavigationType type) {
    (void)view;
    (void)request;
    (void)type;
    return true;
  }
  virtual void webViewDidStartLoad(WebView& view) { (void)view; }
  virtual void webViewDidFinishLoad(WebView& view) { (void)view; }
  virtual void didFailLoadWithError(WebView& view, const base::Error& error) {
    (void)view;
    (void)error;
  }
};

// Runs page scripts for a web view. The device has no script engine: a
// host that knows a page's script contract answers in its place, reading
// the view's document and starting navigations (form submissions) on it.
// Main thread.
class PageScriptHost {
 public:
  virtual ~PageScriptHost() = default;
  // The script's result as a string; "" for none or an error.
  virtual std::string evaluate(WebView& view, const std::string& script) = 0;
};

// Shows HTML pages: loads a request through the URL connection (sharing
// its cookies) or an HTML string with a base address, asks its delegate
// before every navigation and reports start, finish and failure; keeps a
// back list; draws the page's plain-text rendering in its scroll view (in
// the body's colour, else the view's text colour), its links underlined in
// the page's link colour (else a blue that stands out from the text) and
// its headings bold and larger (at the page's sizes where its style sheet
// gives them); and hands page scripts to its script host. Callbacks after
// the start arrive on the main loop. Main thread.
class WebView : public View {
 public:
  WebView();
  explicit WebView(const Rect& frame);
  ~WebView() override;

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

  void loadRequest(const net::URLRequest& request);
  // `baseURL` is where relative references point (empty: "about:blank").
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  // The request of the page shown or being loaded.
  const net::URLRequest& request() const { return request_; }
  bool isLoading() const { return loading_; }
  // Ends a load in progress; the delegate hears the cancelled error.
  void stopLoading();
  bool canGoBack() const { return history_.size() > 1; }
  void goBack();

  bool scalesPageToFit() const { return scalesPageToFit_; }
  // Lets the user zoom the page (it is always laid out to the view's width).
  void setScalesPageToFit(bool scales);
  const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
  // The colour of the page's text where the page gives none.
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsLayout();
  }

  // Hands the script to the view's host (else the shared one, else the
  // default, which answers "" and logs).
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  void setPageScriptHost(std::shared_ptr<PageScriptHost> host) { host_ = std::move(host); }
  // The host of every view without its own (null: the default).
  static void setSharedPageScriptHost(std::shared_ptr<PageScriptHost> host);

  // The page shown (null before the first load finishes).
  const std::shared_ptr<const WebDocument>& document() const { return document_; }
  // The page's plain-text rendering ("" without a page).
  std::string documentText() const;

  // A navigation the page makes (a followed link, a submitted form): asked
  // of the delegate with `type`, then loaded. False when refused.
  bool navigate(const net::URLRequest& request, WebViewNavigationType type);
  // Submits a form of the page (found by id or name; "" takes the first)
  // with its fields, `values` replacing or adding fields. False when there
  // is no such form or the delegate refuses.
  bool submitForm(const std::string& form, const std::map<std::string, std::string>& values = {});
  // The same for a form of the shown page.
  bool submitForm(const WebForm& form, const std::map<std::string, std::string>& values = {});

  // The origin (scheme, host and port of this address) whose forms the
  // page's own functions may submit through the script host; "" leaves
  // each page its own origin.
  const std::string& pageFormOrigin() const { return pageFormOrigin_; }
  void setPageFormOrigin(std::string origin) { pageFormOrigin_ = std::move(origin); }

  // Where the first link with this text is drawn, in the view's coordinates.
  std::optional<Rect> rectForLinkWithText(const std::string& text) const;
  // The link at a point of the page (content coordinates), if any.
  const WebLink* linkAtContentPoint(Point p) const;

  // The view's width and the page's full height.
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

  // Internal: a tap in the page at a content point.
  void pageTapped(Point contentPoint);

  // Internal: what the page's own style asks of the drawing, read once per
  // page (sizes in points; none: the view's default).
  struct PageStyle {
    double bodySize = 14;
    std::optional<Color> textColor;
    std::optional<Color> linkColor;
    bool underlineLinks = true;
    std::array<std::optional<double>, 6> headingSizes;
  };

 private:
  Color textColor_ = Color::blackColor();
  friend class WebLoader;
  struct Entry {
    net::URLRequest request;
    std::optional<std::string> html;  // set for a loaded string
  };
  enum class HistoryAction { Push, Back };
  struct BlockFrame {
    Rect rect;
  };

  bool start(Entry entry, WebViewNavigationType type, HistoryAction action);
  void cancelCurrent(bool report);
  void finishWithDocument(std::uint64_t id, std::shared_ptr<const WebDocument> doc);
  void failLoad(std::uint64_t id, const base::Error& error);
  void relayout();
  Font pageFont() const;
  // The font of a block: the page's, or its heading's.
  Font blockFont(size_t block) const;
  // A link's rectangle in content coordinates (its block laid out).
  Rect linkRect(const WebLink& link) const;

  std::weak_ptr<WebViewDelegate> delegate_;
  std::shared_ptr<PageScriptHost> host_;
  std::shared_ptr<ScrollView> scrollView_;
  ViewPtr pageView_;
  std::shared_ptr<const WebDocument> document_;
  PageStyle style_;
  std::string pageFormOrigin_;
  std::vector<BlockFrame> blockFrames_;
  double contentHeight_ = 0;
  net::URLRequest request_;
  std::vector<Entry> history_;
  std::optional<Entry> pending_;
  HistoryAction pendingAction_ = HistoryAction::Push;
  std::shared_ptr<net::URLConnection> connection_;
  std::uint64_t loadId_ = 0;
  bool loading_ = false;
  bool scalesPageToFit_ = false;
};

// Taps the first link of the page with this text through the device input.
// False when the page has no such link or it is not on screen.
bool tapLink(WebView& view, const std::string& text);

}  // namespace ui
