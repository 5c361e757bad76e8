/*
 * Builds the news article detail for the phone screen and the tablet view. KVTNewsDetailLayout
 * first loads the sanitized article HTML into a web view placed off-screen. When that load
 * finishes or fails, it measures the body, detaches the web view and stacks a title block, the
 * detail image and a body block (with the web view re-attached) in a scroll view. It then calls
 * the didBuild hook. The phone controller starts rendering in viewDidLoad, while the tablet view
 * starts at creation. Both share through KVTContentSharing, and a progress overlay covers the
 * screen until the build ends.
 */
#include "content/news/kvt_news_detail_view_controller.h"

#include <cmath>

#include "content/content_support.h"
#include "content/news/news_body_sanitizer.h"
#include "foundation/imagecache/image_view_web_cache.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/fonts.h"
#include "shell/kit/main_thread.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/model/kvt_config.h"

namespace {

using content_support::kTurquoise;

// Measures the wrapped height against an effectively unbounded height and rounds it up, so a label
// sized with it never clips; an empty string gives 0 without measuring.
double textHeight(const std::string& text, const ui::Font& f, double width) {
  if (text.empty()) return 0;
  return std::ceil(gfx::sizeWithFont(text, f, {width, 1e6}, ui::LineBreakMode::WordWrap).height);
}

}  // namespace

std::string KVTNewsCompleteHTMLContent(const KVTNews& news) {
  const std::string path = base::Bundle::mainBundle()->pathForResource("news_template", "html");
  std::string templ;
  if (auto data = base::FileManager::contentsAtPath(path)) templ.assign(data->begin(), data->end());
  // A missing or empty template falls back to "%@", so the result is just the sanitized body.
  if (templ.empty()) templ = "%@";
  // A news item with no body formats an empty string.
  return base::format(templ.c_str(), KVTSanitizedNewsBody(news.body().value_or("")));
}

std::string KVTHeartbeatBaseURL() {
  auto config = screen_kit::storedConfig();
  return config ? config->heartbeatURI().value_or("") : std::string();
}

// --- Shared layout ---

void KVTNewsDetailLayout::startRendering(const std::shared_ptr<ui::View>& host,
                                         const std::shared_ptr<ui::WebViewDelegate>& self) {
  // The negative y keeps the web view out of sight while it loads and is measured; it must still
  // sit in the host so that it lays out.
  body_ = std::make_shared<ui::WebView>(ui::Rect(2, -200, 280, 20));
  body_->setOpaque(false);
  body_->setBackgroundColor(ui::Color::clearColor());
  body_->scrollView()->setScrollEnabled(false);
  body_->setDelegate(self);
  host->addSubview(body_);
  // Without news an empty page still loads, so the finish callback still builds the rest.
  body_->loadHTMLString(news_ ? KVTNewsCompleteHTMLContent(*news_) : std::string(),
                        KVTHeartbeatBaseURL());
}

bool KVTNewsDetailLayout::shouldStartLoadWithRequest(ui::WebView&, const net::URLRequest& request,
                                                     ui::WebViewNavigationType type) {
  // The initial loadHTMLString navigation and any other non-click request must pass, or the body
  // would never render.
  if (type != ui::WebViewNavigationType::LinkClicked) return true;
  // Links leave the application through the device, never inside the article.
  ui::Application::sharedApplication()->openURL(request.url());
  return false;
}

void KVTNewsDetailLayout::webViewDidFinishLoad(ui::WebView& view) {
  // Once built, later finish or fail callbacks do nothing, so the blocks are never stacked twice.
  if (rendered_) return;
  // sizeToFit grows the frame to the content, and that height becomes the body block's share.
  view.sizeToFit();
  view.removeFromSuperview();
  bodyHeight_ = view.frame().size.height;
  doLoadRestOfView();
  ProgressOverlay::dismiss();
}

void KVTNewsDetailLayout::didFailLoadWithError(ui::WebView& view, const base::Error&) {
  if (rendered_) return;
  // The overlay this view raised must not outlive it (on the tablet it
  // would block the screen); the article shows without its body.
  view.removeFromSuperview();
  // With no body height the body block holds only the preface and its padding.
  bodyHeight_ = 0;
  doLoadRestOfView();
  ProgressOverlay::dismiss();
}

void KVTNewsDetailLayout::doLoadRestOfView() {
  rendered_ = true;
  // Each setup uses height_ as its top and then adds its own height, so this call order is what
  // stacks title, image and body.
  height_ = 0;
  setupTitleView();
  setupImageView();
  setupBodyView();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double h = app.size.height;
  scrollView_ =
      std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, tablet() ? h - 92 - 42 : h - 44 - 42));
  scrollView_->setScrollEnabled(true);
  scrollView_->addSubview(titleBlock_);
  scrollView_->addSubview(imageView_);
  scrollView_->addSubview(bodyBlock_);
  // The extra 10 or 20 points leave a bottom margin below the last block.
  scrollView_->setContentSize({320, height_ + (tablet() ? 10 : 20)});
  if (auto host = hostView()) {
    if (tablet()) {
      host->addSubview(scrollView_);
    } else {
      // Below the share bar and the banner.
      host->insertSubview(scrollView_, 1);
    }
  }
  // Runs after the scroll view is in place, so an override can read its content size.
  didBuild();
}

void KVTNewsDetailLayout::setupTitleView() {
  const std::string title = news_ ? news_->title().value_or("") : std::string();
  const ui::Font f = screen_kit::font(screen_kit::kFontLight, 12);
  const double t = textHeight(title, f, 300);
  // The label sits 9 points down inside a block 20 taller than the text; a 45-point title gives a
  // 65-point block.
  titleBlock_ = std::make_shared<ui::View>(ui::Rect(10, height_ + 10, 300, t + 20).integral());
  titleBlock_->setBackgroundColor(ui::Color::white(0, 0.6));
  auto label = std::make_shared<ui::Label>(ui::Rect(10, 9, 280, t).integral());
  label->setNumberOfLines(3);
  label->setLineBreakMode(ui::LineBreakMode::WordWrap);
  label->setFont(f);
  label->setTextColor(kTurquoise);
  label->setBackgroundColor(std::nullopt);
  label->setText(title);
  titleBlock_->addSubview(label);
  height_ += titleBlock_->frame().size.height;
}

void KVTNewsDetailLayout::setupImageView() {
  imageView_ = std::make_shared<ui::ImageView>(ui::Rect(10, height_ + 10, 300, 200).integral());
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  imageView_->setOpaque(true);
  std::weak_ptr<ui::ImageView> weak = imageView_;
  setImageWithURL(
      imageView_, news_ ? news_->imageDetailUrl().value_or("") : std::string(),
      gfx::Image::named("img_news_placeholder.png", ui::Screen::mainScreen().scale()),
      WebImageRetryFailed | WebImageLowPriority,
      [weak](std::shared_ptr<gfx::Image>, std::optional<base::Error>, WebImageCacheType cacheType) {
        auto view = weak.lock();
        // Only images fetched from the network fade in; cached ones show at once, and a released
        // view is skipped through the weak pointer.
        if (!view || cacheType != WebImageCacheTypeNone) return;
        view->setAlpha(0);
        ui::View::animate(0.75, [view] { view->setAlpha(1); });
      });
  // The image slot is always 200 points, whatever the image's aspect.
  height_ += imageView_->frame().size.height;
}

void KVTNewsDetailLayout::setupBodyView() {
  const std::string preface = news_ ? news_->strippedFullPreface() : std::string();
  const ui::Font f = screen_kit::font(screen_kit::kFontMedium, 12);
  const double p = textHeight(preface, f, 300);
  bodyBlock_ =
      std::make_shared<ui::View>(ui::Rect(10, height_ + 10, 300, p + bodyHeight_ + 20).integral());
  bodyBlock_->setBackgroundColor(ui::Color::white(0, 0.6));
  auto label = std::make_shared<ui::Label>(ui::Rect(10, 9, 280, p).integral());
  label->setNumberOfLines(20);
  label->setLineBreakMode(ui::LineBreakMode::WordWrap);
  label->setFont(f);
  label->setTextColor(ui::Color::whiteColor());
  label->setBackgroundColor(std::nullopt);
  label->setText(preface);
  bodyBlock_->addSubview(label);
  // body_ exists only after startRendering, which both variants call before any load callback.
  if (body_) {
    // Places the measured web view just below the preface label inside the block.
    body_->setFrame(ui::Rect(2, p + 22, 280, p + bodyHeight_ + 10).integral());
    bodyBlock_->addSubview(body_);
  }
  height_ += bodyBlock_->frame().size.height;
}

// --- Phone ---

std::shared_ptr<KVTNewsDetailViewController> KVTNewsDetailViewController::initWithNews(
    std::shared_ptr<KVTNews> news) {
  auto screen = std::make_shared<KVTNewsDetailViewController>();
  // news_ may be null; every setup step falls back to empty text or an empty URL.
  screen->news_ = std::move(news);
  return screen;
}

bool KVTNewsDetailViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTNewsDetailViewController" || KVTBaseContentViewController::isKindOfClass(name);
}

void KVTNewsDetailViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("timeline_news_details_title"));
  setCustomBackButton();
  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  shareView_ = KVTDetailShareView::createFor(
      {0, h - 44 - 42, 320, 42},
      std::static_pointer_cast<KVTNewsDetailViewController>(sharedController()));
  view()->addSubview(shareView_);
  // The controller itself is the web view's delegate; the view must exist before rendering can
  // attach the web view to it.
  startRendering(view(), std::static_pointer_cast<KVTNewsDetailViewController>(sharedController()));
}

void KVTNewsDetailViewController::viewDidAppear(bool animated) {
  KVTBaseContentViewController::viewDidAppear(animated);
  // If the body finished loading before the screen appeared, no overlay is raised.
  if (!rendered_) ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
}

void KVTNewsDetailViewController::viewWillDisappear(bool animated) {
  // Dismissed before the base call so the overlay never outlives this screen.
  ProgressOverlay::dismiss();
  KVTBaseContentViewController::viewWillDisappear(animated);
}

void KVTNewsDetailViewController::doShareOnTwitter() { share(KVTShareTarget::Twitter); }

void KVTNewsDetailViewController::doShareOnFriendnet() { share(KVTShareTarget::Friendnet); }

void KVTNewsDetailViewController::share(KVTShareTarget target) {
  auto me = std::static_pointer_cast<KVTNewsDetailViewController>(sharedController());
  // Created on the first share and reused after, with this controller receiving the results.
  if (!sharing_) sharing_ = KVTMakeContentSharing(me);
  sharing_->share(target, news_, me);
}

void KVTNewsDetailViewController::shareSucceeded(KVTShareTarget target) {
  std::weak_ptr<KVTNewsDetailViewController> weak =
      std::static_pointer_cast<KVTNewsDetailViewController>(sharedController());
  // The result is shown on the main thread, and dropped if the screen is already gone.
  screen_kit::postToMain([weak, target] {
    auto s = weak.lock();
    if (!s) return;
    target == KVTShareTarget::Twitter ? s->showTwitterSuccess() : s->showFriendnetSuccess();
  });
}

void KVTNewsDetailViewController::shareFailed(KVTShareTarget target, const std::string& message) {
  std::weak_ptr<KVTNewsDetailViewController> weak =
      std::static_pointer_cast<KVTNewsDetailViewController>(sharedController());
  screen_kit::postToMain([weak, target, message] {
    auto s = weak.lock();
    if (!s) return;
    target == KVTShareTarget::Twitter ? s->showTwitterError(message)
                                      : s->showFriendnetError(message);
  });
}

void KVTNewsDetailViewController::failedPostingNoAccount() {
  auto settings = ui::ClassRegistry::makeAs<ui::ViewController>("KVTTwitterSettingsViewController");
  // Nothing is pushed when there is no navigation controller or the settings class cannot be made.
  if (auto nav = navigationController(); nav && settings) nav->pushViewController(settings, true);
}

void KVTNewsDetailViewController::displayNotification(const std::string& text) {
  displayPushNotification(text);
}

// --- Tablet ---

std::shared_ptr<KVTNewsDetailViewiPad> KVTNewsDetailViewiPad::initWithFrame(
    const ui::Rect& frame, std::shared_ptr<KVTNews> news,
    std::weak_ptr<ui::ViewController> container) {
  auto view = std::make_shared<KVTNewsDetailViewiPad>(frame);
  view->news_ = std::move(news);
  // Results go to the container; a container that is not a KVTShareResultsDelegate gives the
  // sharing object a null delegate.
  view->sharing_ =
      KVTMakeContentSharing(std::dynamic_pointer_cast<KVTShareResultsDelegate>(container.lock()));
  view->container_ = std::move(container);
  // The view both hosts the off-screen web view and acts as its delegate.
  view->startRendering(view, view);
  // Raised right away; the finish or fail callback dismisses it.
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
  return view;
}

void KVTNewsDetailViewiPad::didBuild() {
  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  const double c = scrollView_->contentSize().height;
  shareView_ =
      KVTDetailShareView::createFor({10, std::min(c, h - 92 - 42), 300, 42},
                                    std::static_pointer_cast<KVTNewsDetailViewiPad>(shared()));
  addSubview(shareView_);
}

void KVTNewsDetailViewiPad::doShareOnTwitter() { share(KVTShareTarget::Twitter); }

void KVTNewsDetailViewiPad::doShareOnFriendnet() { share(KVTShareTarget::Friendnet); }

void KVTNewsDetailViewiPad::share(KVTShareTarget target) {
  // Once the container is released, sharing does nothing.
  if (auto container = container_.lock()) sharing_->share(target, news_, container);
}
