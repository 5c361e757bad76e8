/*
 * Sets up the live show screen and handles its lifecycle. viewDidLoad creates the services with
 * the screen as delegate, along with the go-live button and the strip's container. Each appearance
 * reloads the running order through liveShowService_. The page shown is the subview tagged
 * kLiveShowPageViewTag, placed below the scroller hit view while that view is on the screen.
 * Go-live mode (autoScroll_) is on while its button is selected; a press, the viewer's own
 * scrolling or an opening menu turns it off. ddiVotedFor_ and results_ are read and written under
 * mutex_.
 */
#include "liveshow/screens/kvt_live_show_view_controller.h"

#include "foundation/widgets/progress_overlay.h"
#include "liveshow/screens/live_show_screen_internal.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "shell/kit/analytics.h"
#include "shell/kit/main_thread.h"
#include "shell/kit/text.h"

namespace {

std::shared_ptr<ui::ImageView> imageView(const ui::Rect& frame, const char* name) {
  auto view = std::make_shared<ui::ImageView>(frame);
  view->setImage(screen_kit::image(name));
  return view;
}

}  // namespace

using live_show_screen_detail::appFrame;

KVTLiveShowViewController::KVTLiveShowViewController() = default;

// Stops the timer and cancels this screen's delayed performs on the main run loop, so none runs
// after the screen is gone.
KVTLiveShowViewController::~KVTLiveShowViewController() {
  if (timer_) timer_->invalidate();
  rl::RunLoop::main().cancelPerforms(this);
  // The Friendnet service may outlive the screen in a login handler.
  if (shareQuestions_) shareQuestions_->setFriendnetDelegate(false);
}

// This screen as a shared pointer, taken from the shell's shared controller; null when that
// controller is not this screen.
std::shared_ptr<KVTLiveShowViewController> KVTLiveShowViewController::self() {
  return std::dynamic_pointer_cast<KVTLiveShowViewController>(sharedController());
}

void KVTLiveShowViewController::onMain(std::function<void(KVTLiveShowViewController&)> work) {
  // Runs work on the main thread with this screen, handing over self().
  screen_kit::runOnMainFor<KVTLiveShowViewController>(*this, self(), std::move(work));
}

bool KVTLiveShowViewController::isKindOfClass(std::string_view name) const {
  return name == kClassName || KVTBaseContentViewController::isKindOfClass(name);
}

std::optional<std::string> KVTLiveShowViewController::ddiVotedFor() const {
  std::lock_guard lock(mutex_);
  return ddiVotedFor_;
}

void KVTLiveShowViewController::setDdiVotedFor(std::optional<std::string> ddi) {
  std::lock_guard lock(mutex_);
  ddiVotedFor_ = std::move(ddi);
}

KVTResults KVTLiveShowViewController::results() const {
  std::lock_guard lock(mutex_);
  return results_;
}

// Null until the view is loaded.
std::shared_ptr<ui::View> KVTLiveShowViewController::pageView() {
  if (!isViewLoaded()) return nullptr;
  return view()->viewWithTag(kLiveShowPageViewTag);
}

// Without later, the page is only removed from the view; with it, the page is also kept in
// pagesLeft_.
void KVTLiveShowViewController::removePageView(bool later) {
  auto page = pageView();
  if (!page) return;
  page->removeFromSuperview();
  // Taking a page down (its views, their stores, its photos' memory) is no
  // part of a switch: the page left waits for the next page's texts ahead.
  if (later) pagesLeft_.push_back(std::move(page));
}

void KVTLiveShowViewController::insertPageView(const std::shared_ptr<ui::View>& page) {
  page->setTag(kLiveShowPageViewTag);
  // Pages go below the scroller hit view, so the hit view stays on top; without it on the screen
  // they go above all.
  if (scrollerHitView_ && scrollerHitView_->superview() == view().get())
    view()->insertSubviewBelow(page, scrollerHitView_.get());
  else
    view()->addSubview(page);
}

void KVTLiveShowViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("menu_live_show_title"));
  setMenuButton();
  createGoLiveButton();
  // Each load starts with no song, vote or voting entry selected.
  selectedSong_.reset();
  setDdiVotedFor(std::nullopt);
  selectedVotingTableEntry_.reset();

  // All services, the share questions and the strip get the screen as delegate through this one
  // pointer.
  auto me = self();
  liveShowService_ = KVTLiveShowService::init();
  liveShowService_->setDelegate(std::static_pointer_cast<KVTLiveShowServiceDelegate>(me));
  liveShowResultsService_ = KVTLiveShowResultService::init();
  liveShowVotingTableService_ = KVTLiveShowVotingTableService::init();
  twitterService_ = KVTTwitterService::create();
  friendnetService_ = KVTFriendnetService::create();
  shareQuestions_ = KVTShareQuestions::create(
      twitterService_, friendnetService_, std::static_pointer_cast<KVTShareQuestionsScreen>(me));
  artists_.clear();
  horizontalTimelineCells_.clear();
  maxPage_ = 0;

  // width_ keeps the app frame's width for adjustWhenMenuOpens.
  const double w = appFrame().size.width;
  width_ = w;
  // The container is 63 high, the 50 high strip plus the 13 high pointer under it, and stays
  // hidden until a page list arrives.
  horizontalContainer_ = std::make_shared<ui::View>(ui::Rect(0, 15, w, 63));
  horizontalContainer_->setBackgroundColor(ui::Color::clearColor());
  horizontalContainer_->setHidden(true);
  horizontalContainer_->addSubview(imageView({0, 0, w, 50}, "bg_timeline_horizontal.png"));
  horizontalContainer_->addSubview(imageView({w / 2 - 13, 50, 26, 13}, "pointer.png"));
  horizontalContainer_->addSubview(imageView({w / 2 - 42, 0, 92, 58}, "img_circle_glow.png"));
  horizontalTimeline_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, 50));
  horizontalTimeline_->setPagingEnabled(true);
  // With clipping off, the cells beyond the one-cell-wide strip show; adjustWhenMenuOpens turns
  // clipping on while the menu is open.
  horizontalTimeline_->setClipsToBounds(false);
  horizontalTimeline_->setBackgroundColor(ui::Color::clearColor());
  horizontalTimeline_->setShowsHorizontalScrollIndicator(false);
  horizontalTimeline_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(me));
  horizontalContainer_->addSubview(horizontalTimeline_);
  horizontalContainer_->addSubview(imageView({0, 0, 14, 50}, "shaddow_left.png"));
  horizontalContainer_->addSubview(imageView({w - 14, 0, 14, 50}, "shaddow_right.png"));
  view()->addSubview(horizontalContainer_);

  scrollerHitView_ =
      std::make_shared<KVTCustomScrollerHitView>(ui::Rect(0, 15, w, 50), horizontalTimeline_);
  scrollerHitView_->setUserInteractionEnabled(false);
  view()->addSubview(scrollerHitView_);

  KVTSendView("live");
}

void KVTLiveShowViewController::viewWillAppear(bool animated) {
  KVTBaseContentViewController::viewWillAppear(animated);
  // The black overlay shows only while no page list is held; sucessfullyLoadedArtists dismisses
  // it.
  if (artists_.empty()) ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
}

void KVTLiveShowViewController::viewDidAppear(bool animated) {
  KVTBaseContentViewController::viewDidAppear(animated);
  KVTSendEvent("uiAction", "reload", std::string("live_reload"), base::Value(0));
  // Each appearance reloads the running order.
  liveShowService_->loadArtists();
}

void KVTLiveShowViewController::viewWillDisappear(bool animated) {
  KVTBaseContentViewController::viewWillDisappear(animated);
  // The checks stop while the screen is away; the next sucessfullyLoadedArtists creates the timer
  // again.
  if (timer_) timer_->invalidate();
}

void KVTLiveShowViewController::adjustWhenMenuOpens(bool opens) {
  KVTBaseContentViewController::adjustWhenMenuOpens(opens);
  if (!isViewLoaded()) return;
  auto page = pageView();
  if (opens) {
    ProgressOverlay::dismiss();
    disableAutoScroll();
  }
  if (page) {
    ui::Rect frame = page->frame();
    // While the menu is open, the page moves 10 points right and the strip 20.
    frame.origin.x = opens ? 10 : 0;
    page->setFrame(frame);
  }
  // The strip keeps the screen's width on either idiom.
  horizontalContainer_->setFrame({opens ? 20.0 : 0.0, 15, width_, 63});
  horizontalTimeline_->setClipsToBounds(opens);
}

void KVTLiveShowViewController::reloadContent() {
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  // A configuration push reloads the running order after kLiveShowReloadDelay; the perform is
  // keyed to this screen, so the destructor cancels it.
  rl::RunLoop::main().performAfter(
      kLiveShowReloadDelay,
      [weak] {
        if (auto screen = weak.lock()) screen->liveShowService_->loadArtists();
      },
      {rl::kDefaultMode}, this);
}

void KVTLiveShowViewController::reloadResultsOnly() {
  // Before the first page is shown there is nothing to replace.
  if (currentPage_ != maxPage_ || currentPage_ < 0 || artists_.empty()) return;
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
  doLoadResults();
}

// Dismisses the overlay and restarts the timer; a cached reply over a held list only re-checks the
// open pages, and any other reply rebuilds the strip.
void KVTLiveShowViewController::sucessfullyLoadedArtists(const KVTPageModel& pages, bool cached) {
  ProgressOverlay::dismiss();
  createTimer();
  if (!artists_.empty() && cached) {
    determineMaxPage();
    return;
  }
  buildStrip(pages);
}

void KVTLiveShowViewController::createGoLiveButton() {
  goLiveButton_ = ui::Button::withType(ui::ButtonType::Custom);
  auto normal = screen_kit::image("btn_go_live.png");
  goLiveButton_->setImage(normal, ui::kControlStateNormal);
  goLiveButton_->setImage(screen_kit::image("btn_now_live.png"), ui::kControlStateSelected);
  // The frame takes the normal image's size; without that image the frame stays as the button was
  // created.
  if (normal) goLiveButton_->setFrame({0, 0, normal->size().width, normal->size().height});
  goLiveButton_->setAccessibilityLabel("Go live");
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  goLiveButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto screen = weak.lock()) screen->goLivePressed();
      },
      ui::kControlEventTouchUpInside);
  navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(goLiveButton_));
}

void KVTLiveShowViewController::goLivePressed() {
  // A press while in go-live turns it off; otherwise it turns it on and re-checks the open pages.
  // Each press is logged as on or off.
  if (autoScroll_) {
    disableAutoScroll();
    KVTSendEvent("buttonPress", "liveShowLiveMode", std::string("off"), base::Value(1));
    return;
  }
  goLiveButton_->setSelected(true);
  autoScroll_ = true;
  KVTSendEvent("buttonPress", "liveShowLiveMode", std::string("on"), base::Value(1));
  determineMaxPage();
}

void KVTLiveShowViewController::disableAutoScroll() {
  // The button is null until createGoLiveButton has run.
  if (goLiveButton_) goLiveButton_->setSelected(false);
  autoScroll_ = false;
}

// --- What the page views ask ---

std::shared_ptr<ui::NavigationController> KVTLiveShowViewController::targetNavigationController() {
  return navigationController();
}

std::shared_ptr<ui::ViewController> KVTLiveShowViewController::targetViewController() {
  // The shell's shared controller, which is this screen whenever self() is not null.
  return sharedController();
}
