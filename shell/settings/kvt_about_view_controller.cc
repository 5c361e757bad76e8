/*
 * Shows the bundle's localized about page, with the imprint and support placeholders filled, in a
 * web view. viewDidAppear loads the page into a fresh web view placed above the visible area. When
 * loading finishes, webViewDidFinishLoad sizes the view to fit, stores its height in bodyHeight_
 * and calls doLoadRestOfView. That method places the page at full height on a translucent black
 * panel inside a new scroll view. Link taps go to KVTOpenExternalLink instead of navigating inside
 * the web view.
 */
#include "shell/settings/kvt_about_view_controller.h"

#include <cmath>

#include "platform/base/bundle.h"
#include "platform/base/url.h"
#include "shell/kit/analytics.h"
#include "shell/kit/text.h"
#include "shell/settings/kvt_bundle_text.h"
#include "shell/settings/settings_style.h"

namespace {

// Floors the origin and ceils the far edges, so the rectangle covers whole points: {10.4, 10, 300,
// 20.3} becomes {10, 10, 301, 21}.
ui::Rect aboutIntegral(const ui::Rect& r) {
  const double x = std::floor(r.origin.x);
  const double y = std::floor(r.origin.y);
  return {x, y, std::ceil(r.origin.x + r.size.width) - x,
          std::ceil(r.origin.y + r.size.height) - y};
}

}  // namespace

bool KVTAboutViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTAboutViewController" || KVTBaseContentViewController::isKindOfClass(name);
}

void KVTAboutViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("menu_about_contest_title"));
  KVTSendView("about");
}

std::string KVTAboutViewController::localizedFilePath() const {
  return KVTLocalizedBundleFile("about", "html");
}

void KVTAboutViewController::viewDidAppear(bool animated) {
  KVTBaseContentViewController::viewDidAppear(animated);
  // The web view is 280 wide, the same width doLoadRestOfView gives it, so the wrapped height
  // measured here stays valid after the move.
  createWebView({2, -200, 280, 20});
  const std::string page = KVTReadBundleText(localizedFilePath());
  const std::string base =
      base::URL::fileURL(base::Bundle::mainBundle()->bundlePath(), true).absoluteString();
  body_->loadHTMLString(page, base);
  if (scrollView_) scrollView_->flashScrollIndicators();
}

void KVTAboutViewController::createWebView(const ui::Rect& frame) {
  // Detaches this controller from a replaced web view, so that view's later load events no longer
  // reach webViewDidFinishLoad.
  if (body_) body_->setDelegate({});
  body_ = std::make_shared<ui::WebView>(frame);
  body_->setDelegate(std::dynamic_pointer_cast<ui::WebViewDelegate>(sharedController()));
  body_->setOpaque(false);
  body_->setBackgroundColor(ui::Color::clearColor());
  body_->setTextColor(ui::Color::whiteColor());
  body_->scrollView()->setScrollEnabled(false);
  view()->addSubview(body_);
}

void KVTAboutViewController::webViewDidFinishLoad(ui::WebView& webView) {
  // The fitted height is kept before the view leaves its off-screen spot, and the layout that
  // depends on it runs only now.
  webView.sizeToFit();
  webView.removeFromSuperview();
  bodyHeight_ = webView.frame().size.height;
  doLoadRestOfView();
}

void KVTAboutViewController::doLoadRestOfView() {
  const double H = settings_style::frameHeight();
  // Each placing replaces the last one.
  if (scrollView_) scrollView_->removeFromSuperview();
  // With bodyHeight_ 500, the panel spans y 10 to 530, the page spans y 20 to 520 and the content
  // height is 540.
  backgroundView_ = std::make_shared<ui::View>(aboutIntegral({10, 10, 300, bodyHeight_ + 20}));
  backgroundView_->setBackgroundColor(ui::Color::white(0, 0.6));
  scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, H - 44));
  scrollView_->setScrollEnabled(true);
  scrollView_->setContentSize({320, bodyHeight_ + 40});
  scrollView_->addSubview(backgroundView_);
  if (body_) {
    body_->setFrame({12, 20, 280, bodyHeight_});
    body_->removeFromSuperview();
    scrollView_->addSubview(body_);
  }
  view()->addSubview(scrollView_);
}

bool KVTAboutViewController::shouldStartLoadWithRequest(ui::WebView&,
                                                        const net::URLRequest& request,
                                                        ui::WebViewNavigationType type) {
  // The initial loadHTMLString passes through, while clicked links never replace the page, even
  // when KVTOpenExternalLink refuses them.
  if (type != ui::WebViewNavigationType::LinkClicked) return true;
  KVTOpenExternalLink(request.url());
  return false;
}

void KVTAboutViewController::adjustWhenMenuOpens(bool opens) {
  KVTBaseContentViewController::adjustWhenMenuOpens(opens);
  if (scrollView_) {
    scrollView_->setFrame({opens ? 10.0 : 0.0, 0, 320, settings_style::contentHeight()});
  }
}
