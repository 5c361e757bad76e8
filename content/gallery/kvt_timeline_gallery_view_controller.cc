/*
 * Runs two gallery screens and their tablet variants. The timeline screen puts a header with the
 * gallery's title and body above the thumb grid, both in one scroll view, with a share bar at the
 * bottom. It feeds the grid at most kMaxPhotos thumbs, each loaded through the web image cache,
 * and on a thumb tap it pushes the full-screen screen at that index with the same gallery. Both
 * screens make their sharing object on the first share and show share results in a banner on the
 * main thread. The full-screen screen drops the platform toolbar and slides its share bar out and
 * back as fullscreen is entered and left.
 */
#include "content/gallery/kvt_timeline_gallery_view_controller.h"

#include <cmath>

#include "content/content_support.h"
#include "foundation/imagecache/web_image_manager.h"
#include "platform/base/bundle.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/main_thread.h"
#include "shell/kit/share_banner.h"
#include "shell/kit/text.h"
#include "shell/screens/kvt_base_content_view_controller.h"

namespace {

using content_support::kTurquoise;

// The light 12-point font of the header. buildHeader also measures the body with it, so the
// label's text and its measured height match.
ui::Font lightFont() { return screen_kit::font(screen_kit::kFontLight, 12); }

// The language-dependent back or close button as the left bar item.
void setLanguageButton(ui::ViewController& screen, const char* base, const char* activeBase,
                       std::function<void()> action) {
  // The image names for the normal and active states come from KVTLanguageImageNames. The button
  // takes the normal image's size, or a zero size when that image is missing.
  auto names = KVTLanguageImageNames(base, activeBase);
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  auto image = screen_kit::image(names.normal);
  button->setImage(image, ui::kControlStateNormal);
  button->setImage(screen_kit::image(names.active), ui::kControlStateSelected);
  const ui::Size size = image ? image->size() : ui::Size{};
  button->setFrame({0, 0, size.width, size.height});
  // Back or, in the tablet's sheet, close: either way back to the timeline.
  button->setAccessibilityLabel("Back");
  // The action is moved into the handler, so the closure passed in alone decides what the tap
  // does.
  button->addTarget(
      button.get(), [action = std::move(action)](ui::Control&, const ui::Event*) { action(); },
      ui::kControlEventTouchUpInside);
  screen.navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(button));
}

// Makes the banner on first use, 320x45 at x along the host's top, and reuses it afterwards.
// Bringing it to the front on every call keeps it above views added since it was made.
void showOn(std::shared_ptr<KVTNotificationView>& banner, ui::View& host, double x,
            const screen_kit::BannerContent& content, const std::string& title) {
  if (!banner) {
    banner = KVTNotificationView::initWithFrame({x, 0, 320, 45});
    host.addSubview(banner);
  }
  host.bringSubviewToFront(banner.get());
  banner->showAndHideAfter(screen_kit::kBannerSeconds, true, content.image, title, content.text);
}

}  // namespace

// --- Gallery screen ---

bool KVTTimelineGalleryViewController::isKindOfClass(std::string_view name) const {
  // Matches only its own name; unlike the countdown, it does not also ask a base class.
  return name == "KVTTimelineGalleryViewController";
}

bool KVTTimelineGalleryViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == "KVTTimelineGalleryViewControlleriPad" ||
         KVTTimelineGalleryViewController::isKindOfClass(name);
}

// Returns an empty list when no gallery is set, so every index check below fails.
std::vector<std::shared_ptr<KVTGalleryImage>> KVTTimelineGalleryViewController::photos() const {
  return gallery_ ? gallery_->photos() : std::vector<std::shared_ptr<KVTGalleryImage>>{};
}

// Caps the grid at kMaxPhotos even when the gallery holds more photos.
int KVTTimelineGalleryViewController::numberOfPhotos() {
  return std::min(int(photos().size()), kMaxPhotos);
}

// The placeholder goes on first, even for an out-of-range index, so a recycled thumb does not keep
// showing its previous photo while loading.
void KVTTimelineGalleryViewController::thumbImageAtIndex(
    int index, const std::shared_ptr<ThumbView>& thumbView) {
  thumbView->setThumbImage(screen_kit::image("timeline_placeholder.png"));
  auto list = photos();
  if (index < 0 || index >= int(list.size())) return;
  // Named for assistive technology and scripts by the photo's title.
  thumbView->setAccessibilityLabel(
      list[size_t(index)]->title().value_or("Photo " + std::to_string(index + 1)));
  // The grid tags the thumb with its index only after this call: tag it
  // now, so that a late image can tell whether the thumb was since handed
  // another photo.
  thumbView->setTag(index);
  const int tag = index;
  // A missing URL is passed as an empty string. The handler holds the thumb strongly and the index
  // by value. It ignores errors, empty images and unfinished results.
  WebImageManager::sharedManager()->downloadWithURL(
      list[size_t(index)]->imageUrl().value_or(""), WebImageRetryFailed, nullptr,
      [thumbView, tag](std::shared_ptr<gfx::Image> image, std::optional<base::Error> error,
                       WebImageCacheType, bool finished) {
        if (error || !image || !finished) return;
        // A recycled thumb shows another photo by now.
        if (thumbView->tag() != tag) return;
        thumbView->setThumbImage(image);
      });
}

// Returns the photo's image URL whatever size is asked for; an index past the list gives an empty
// string.
std::string KVTTimelineGalleryViewController::photoGalleryUrlForPhotoSize(
    PhotoGalleryViewController&, int, unsigned index) {
  auto list = photos();
  return index < list.size() ? list[index]->imageUrl().value_or("") : std::string();
}

// The header height follows the body. The body is measured word-wrapped at the label width (470 on
// the tablet, 276 on the phone) with practically unbounded height, then rounded up. For example, a
// body measured at 45.2 gives h 46, an 86-point header and a 52-point body label; an empty body
// gives a 40-point header.
std::shared_ptr<ui::View> KVTTimelineGalleryViewController::buildHeader() {
  const double width = tablet() ? 470 : 276;
  const std::string body = gallery_ ? gallery_->fullStrippedBody() : std::string();
  const double h = body.empty() ? 0
                                : std::ceil(gfx::sizeWithFont(body, lightFont(), {width, 1e6},
                                                              ui::LineBreakMode::WordWrap)
                                                .height);
  // The header is stored in titleView_, which viewDidLoad and viewDidAppear read for the grid's
  // offset and the scroll height.
  titleView_ = std::make_shared<ui::View>(
      (tablet() ? ui::Rect(20, 20, 500, h + 40) : ui::Rect(10, 20, 300, h + 40)).integral());
  titleView_->setBackgroundColor(ui::Color::white(0, 0.6));
  titleHeadline_ = std::make_shared<ui::Label>(ui::Rect(12, 9, width, 14).integral());
  titleHeadline_->setNumberOfLines(1);
  titleHeadline_->setLineBreakMode(ui::LineBreakMode::WordWrap);
  titleHeadline_->setFont(lightFont());
  titleHeadline_->setBackgroundColor(std::nullopt);
  titleHeadline_->setTextColor(kTurquoise);
  titleHeadline_->setText(gallery_ ? gallery_->title().value_or("") : std::string());
  titleText_ = std::make_shared<ui::Label>(ui::Rect(12, 28, width, h + 6).integral());
  titleText_->setNumberOfLines(6);
  titleText_->setLineBreakMode(ui::LineBreakMode::WordWrap);
  titleText_->setFont(lightFont());
  titleText_->setBackgroundColor(std::nullopt);
  titleText_->setTextColor(ui::Color::whiteColor());
  titleText_->setText(body);
  titleView_->addSubview(titleHeadline_);
  titleView_->addSubview(titleText_);
  return titleView_;
}

// Moves the grid view (tag 777) out of the controller's view into the scroll view, 20 points below
// the header, so header and grid scroll together. The scroll view's height is the application
// frame less 44 and less the 42-point share bar placed right under it.
void KVTTimelineGalleryViewController::viewDidLoad() {
  ThumbsViewController::viewDidLoad();
  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  setTitle(screen_kit::localizedText("timeline_gallery_title"));
  std::weak_ptr<KVTTimelineGalleryViewController> weak =
      std::static_pointer_cast<KVTTimelineGalleryViewController>(sharedController());
  setLanguageButton(*this, "btn_back", "btn_back_active", [weak] {
    if (auto s = weak.lock()) s->triggerPopForBackButton();
  });
  scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, h - 44 - 42));
  scrollView_->setScrollEnabled(true);
  buildHeader();
  // Without a view tagged 777, only the header goes into the scroll view.
  auto grid = view()->viewWithTag(777);
  if (grid) {
    grid->removeFromSuperview();
    const ui::Rect f = grid->frame();
    grid->setFrame({f.origin.x, titleView_->frame().size.height + 20, 500, f.size.height});
  }
  scrollView_->addSubview(titleView_);
  if (grid) scrollView_->addSubview(grid);
  view()->addSubview(scrollView_);
  // The share bar is created after the scroll view so it is added later and stays above it. It is
  // given this controller.
  shareView_ = KVTDetailShareView::createFor({0, h - 44 - 42, 320, 42}, weak.lock());
  view()->addSubview(shareView_);
  KVTSendView("gallery");
}

void KVTTimelineGalleryViewController::viewWillAppear(bool) {
  // Neither the grid's step nor the platform's: the bar keeps its look.
}

// The grid is laid out first so its content height is final. The scroll content is that height
// plus the header and the 20-point gap, at 320 wide.
void KVTTimelineGalleryViewController::viewDidAppear(bool animated) {
  ThumbsViewController::viewDidAppear(animated);
  if (auto grid = thumbsView()) grid->layoutIfNeeded();
  const double gridHeight = thumbsView() ? thumbsView()->contentSize().height : 0;
  scrollView_->setContentSize({320, gridHeight + titleView_->frame().size.height + 20});
  scrollView_->flashScrollIndicators();
}

// The tablet replaces the back button with a close button that asks the navigation controller to
// dismiss with animation. It also swaps the phone share bar for a 480-wide one at y 514 and widens
// the scroll view to 500 at x 10.
void KVTTimelineGalleryViewControlleriPad::viewDidLoad() {
  KVTTimelineGalleryViewController::viewDidLoad();
  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  std::weak_ptr<KVTTimelineGalleryViewController> weak =
      std::static_pointer_cast<KVTTimelineGalleryViewController>(sharedController());
  setLanguageButton(*this, "btn_schliessen", "btn_schliessen_active", [weak] {
    auto s = weak.lock();
    if (!s) return;
    if (auto nav = s->navigationController()) nav->dismissViewControllerAnimated(true);
  });
  shareView_->removeFromSuperview();
  shareView_ = KVTDetailShareView::createFor({30, 514, 480, 42}, weak.lock());
  view()->addSubview(shareView_);
  scrollView_->setFrame({10, 0, 500, h - 44 - 42});
}

// Keeps the height the phone step computed and only widens the content to 500.
void KVTTimelineGalleryViewControlleriPad::viewDidAppear(bool animated) {
  KVTTimelineGalleryViewController::viewDidAppear(animated);
  scrollView_->setContentSize({500, scrollView_->contentSize().height});
}

void KVTTimelineGalleryViewController::triggerPopForBackButton() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// On a memory warning the screen pops itself off the navigation stack with animation.
void KVTTimelineGalleryViewController::didReceiveMemoryWarning() {
  ThumbsViewController::didReceiveMemoryWarning();
  triggerPopForBackButton();
}

// Taps outside the photo list are ignored. The full-screen screen is made with this controller as
// its photo source, starts at the tapped index, and gets the same gallery. The analytics event
// carries the tapped photo's URL.
void KVTTimelineGalleryViewController::didSelectThumbAtIndex(int index) {
  auto list = photos();
  if (index < 0 || index >= int(list.size())) return;
  auto self = std::static_pointer_cast<KVTTimelineGalleryViewController>(sharedController());
  std::shared_ptr<PhotoGalleryViewControllerCustomization> gallery;
  if (ui::isPad()) {
    gallery = PhotoGalleryViewController::initWithPhotoSource<
        PhotoGalleryViewControllerCustomizationiPad>(self);
  } else {
    gallery =
        PhotoGalleryViewController::initWithPhotoSource<PhotoGalleryViewControllerCustomization>(
            self);
  }
  gallery->setStartingIndex(index);
  gallery->setGallery(gallery_);
  if (auto nav = navigationController()) nav->pushViewController(gallery, true);
  KVTSendEvent("uiAction", "gallery_image", list[size_t(index)]->imageUrl(), base::Value(-1));
}

void KVTTimelineGalleryViewController::doShareOnTwitter() { share(KVTShareTarget::Twitter); }

void KVTTimelineGalleryViewController::doShareOnFriendnet() { share(KVTShareTarget::Friendnet); }

// The sharing object is made once, on the first share, and reused by later ones for either target.
void KVTTimelineGalleryViewController::share(KVTShareTarget target) {
  auto me = std::static_pointer_cast<KVTTimelineGalleryViewController>(sharedController());
  if (!sharing_) sharing_ = KVTMakeContentSharing(me);
  sharing_->share(target, gallery_, me);
}

// The banner sits at x 110 on the tablet and 0 on the phone. Its title is the application-language
// text of the content's title key.
void KVTTimelineGalleryViewController::showBanner(const screen_kit::BannerContent& content) {
  showOn(banner_, *view(), tablet() ? 110 : 0, content,
         screen_kit::localizedText(content.titleKey));
}

// Results may come from any thread. The banner is posted to the main thread and shown only if the
// controller still exists by then.
void KVTTimelineGalleryViewController::shareSucceeded(KVTShareTarget target) {
  std::weak_ptr<KVTTimelineGalleryViewController> weak =
      std::static_pointer_cast<KVTTimelineGalleryViewController>(sharedController());
  screen_kit::postToMain([weak, target] {
    auto s = weak.lock();
    if (!s) return;
    s->showBanner(screen_kit::shareResultBanner(KVTShareNetwork(target), std::nullopt));
  });
}

void KVTTimelineGalleryViewController::shareFailed(KVTShareTarget target,
                                                   const std::string& message) {
  std::weak_ptr<KVTTimelineGalleryViewController> weak =
      std::static_pointer_cast<KVTTimelineGalleryViewController>(sharedController());
  screen_kit::postToMain([weak, target, message] {
    auto s = weak.lock();
    if (!s) return;
    s->showBanner(screen_kit::shareResultBanner(KVTShareNetwork(target), message));
  });
}

// With no account, the settings screen for this device kind is pushed, but only when its class can
// be made and a navigation controller exists.
void KVTTimelineGalleryViewController::failedPostingNoAccount() {
  auto settings = ui::ClassRegistry::makeAs<ui::ViewController>(
      tablet() ? "KVTTwitterSettingsViewControlleriPad" : "KVTTwitterSettingsViewController");
  if (auto nav = navigationController(); nav && settings) nav->pushViewController(settings, true);
}

void KVTTimelineGalleryViewController::displayNotification(const std::string& text) {
  showBanner(screen_kit::pushNoticeBanner(text));
}

// --- Full-screen gallery ---

bool PhotoGalleryViewControllerCustomization::isKindOfClass(std::string_view name) const {
  return name == "PhotoGalleryViewControllerCustomization";
}

bool PhotoGalleryViewControllerCustomizationiPad::isKindOfClass(std::string_view name) const {
  return name == "PhotoGalleryViewControllerCustomizationiPad" ||
         PhotoGalleryViewControllerCustomization::isKindOfClass(name);
}

// Returns null when there is no gallery or the current index lies outside its photos.
std::shared_ptr<KVTGalleryImage> PhotoGalleryViewControllerCustomization::currentGalleryImage()
    const {
  if (!gallery_) return nullptr;
  auto list = gallery_->photos();
  const int i = currentIndex();
  return i >= 0 && i < int(list.size()) ? list[size_t(i)] : nullptr;
}

// Removes any earlier share bar first, so a second build, as the tablet's loadView does, leaves
// only one bar.
void PhotoGalleryViewControllerCustomization::buildShareBar(const ui::Rect& frame) {
  if (shareView_) shareView_->removeFromSuperview();
  shareView_ = KVTDetailShareView::createFor(
      frame, std::static_pointer_cast<PhotoGalleryViewControllerCustomization>(sharedController()));
  view()->addSubview(shareView_);
}

// The platform toolbar is removed, and the share bar built at the shown frame takes its place.
void PhotoGalleryViewControllerCustomization::loadView() {
  PhotoGalleryViewController::loadView();
  toolBar()->removeFromSuperview();
  std::weak_ptr<PhotoGalleryViewControllerCustomization> weak =
      std::static_pointer_cast<PhotoGalleryViewControllerCustomization>(sharedController());
  setLanguageButton(*this, "btn_back", "btn_back_active", [weak] {
    auto s = weak.lock();
    if (!s) return;
    if (auto nav = s->navigationController()) nav->popViewControllerAnimated(true);
  });
  buildShareBar(targetFrame(false));
}

// The offset k is 62, or 42 when the navigation bar is at least 44 tall. The shown bar sits at y =
// height - 44 - k; with a 460-point frame and a 44-point bar that is 460 - 44 - 42 = 374. The
// hidden bar sits just below the frame's bottom.
ui::Rect PhotoGalleryViewControllerCustomization::targetFrame(bool hidden) {
  const ui::Rect a = ui::Screen::mainScreen().applicationFrame();
  double k = 62;
  if (auto nav = navigationController()) {
    if (nav->navigationBar()->frame().size.height >= 44) k = 42;
  }
  return hidden ? ui::Rect(0, a.size.height, 320, 42)
                : ui::Rect(0, a.size.height - 44 - k, 320, 42);
}

// Interaction stops while the share bar fades out and slides down over 0.3 seconds, and resumes in
// the completion handler. The animation captures the bar that is current when it starts.
void PhotoGalleryViewControllerCustomization::enterFullscreen() {
  PhotoGalleryViewController::enterFullscreen();
  auto app = ui::Application::sharedApplication();
  app->beginIgnoringInteractionEvents();
  auto bar = shareView_;
  const ui::Rect hidden = targetFrame(true);
  ui::View::animate(
      0.3,
      [bar, hidden] {
        bar->setAlpha(0);
        bar->setFrame(hidden);
      },
      [](bool) { ui::Application::sharedApplication()->endIgnoringInteractionEvents(); });
}

// Reverses the fullscreen step: the bar fades back in at its shown frame, under the same
// interaction lock.
void PhotoGalleryViewControllerCustomization::exitFullscreen() {
  PhotoGalleryViewController::exitFullscreen();
  auto app = ui::Application::sharedApplication();
  app->beginIgnoringInteractionEvents();
  auto bar = shareView_;
  const ui::Rect shown = targetFrame(false);
  ui::View::animate(
      0.3,
      [bar, shown] {
        bar->setAlpha(1);
        bar->setFrame(shown);
      },
      [](bool) { ui::Application::sharedApplication()->endIgnoringInteractionEvents(); });
}

void PhotoGalleryViewControllerCustomization::doShareOnTwitter() { share(KVTShareTarget::Twitter); }

void PhotoGalleryViewControllerCustomization::doShareOnFriendnet() {
  share(KVTShareTarget::Friendnet);
}

// Shares the photo currently shown, or null when there is none, together with its gallery.
void PhotoGalleryViewControllerCustomization::share(KVTShareTarget target) {
  auto me = std::static_pointer_cast<PhotoGalleryViewControllerCustomization>(sharedController());
  if (!sharing_) sharing_ = KVTMakeContentSharing(me);
  sharing_->sharePhoto(target, currentGalleryImage(), gallery_, me);
}

void PhotoGalleryViewControllerCustomization::showBanner(const screen_kit::BannerContent& content) {
  // These titles follow the device language, not the application's setting.
  showOn(banner_, *view(), tablet() ? 110 : 0, content,
         base::Bundle::mainBundle()->localizedStringForKey(content.titleKey, ""));
}

void PhotoGalleryViewControllerCustomization::shareSucceeded(KVTShareTarget target) {
  std::weak_ptr<PhotoGalleryViewControllerCustomization> weak =
      std::static_pointer_cast<PhotoGalleryViewControllerCustomization>(sharedController());
  screen_kit::postToMain([weak, target] {
    auto s = weak.lock();
    if (!s) return;
    s->showBanner(screen_kit::shareResultBanner(KVTShareNetwork(target), std::nullopt));
  });
}

void PhotoGalleryViewControllerCustomization::shareFailed(KVTShareTarget target,
                                                          const std::string& message) {
  std::weak_ptr<PhotoGalleryViewControllerCustomization> weak =
      std::static_pointer_cast<PhotoGalleryViewControllerCustomization>(sharedController());
  screen_kit::postToMain([weak, target, message] {
    auto s = weak.lock();
    if (!s) return;
    s->showBanner(screen_kit::shareResultBanner(KVTShareNetwork(target), message));
  });
}

void PhotoGalleryViewControllerCustomization::failedPostingNoAccount() {
  auto settings = ui::ClassRegistry::makeAs<ui::ViewController>(
      tablet() ? "KVTTwitterSettingsViewControlleriPad" : "KVTTwitterSettingsViewController");
  if (auto nav = navigationController(); nav && settings) nav->pushViewController(settings, true);
}

void PhotoGalleryViewControllerCustomization::displayNotification(const std::string& text) {
  showBanner(screen_kit::pushNoticeBanner(text));
}

// The tablet's share bar replaces the phone one at a fixed 540-wide frame at y 534.
void PhotoGalleryViewControllerCustomizationiPad::loadView() {
  PhotoGalleryViewControllerCustomization::loadView();
  buildShareBar({0, 534, 540, 42});
}

// Portrait orientations get the taller 620-point container and landscape gets 540. scrollerFrame
// swaps width and height the same way.
double PhotoGalleryViewControllerCustomizationiPad::innerContainerHeight() const {
  const auto o = interfaceOrientation();
  return (o == ui::InterfaceOrientation::Portrait ||
          o == ui::InterfaceOrientation::PortraitUpsideDown)
             ? 620
             : 540;
}

ui::Rect PhotoGalleryViewControllerCustomizationiPad::scrollerFrame() const {
  const auto o = interfaceOrientation();
  return (o == ui::InterfaceOrientation::Portrait ||
          o == ui::InterfaceOrientation::PortraitUpsideDown)
             ? ui::Rect(0, 0, 540, 620)
             : ui::Rect(0, 0, 620, 540);
}
