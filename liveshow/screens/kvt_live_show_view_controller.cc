#include "liveshow/screens/kvt_live_show_view_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "content/countdown/kvt_countdown_view_controller.h"
#include "content/shop/kvt_music_shop_view_controller.h"
#include "content/video/kvt_video_view_controllers.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/widgets/progress_overlay.h"
#include "liveshow/live_show_support.h"
#include "liveshow/services/kvt_live_show_common.h"
#include "liveshow/views/kvt_live_show_page_factory.h"
#include "liveshow/views/kvt_voting_pop_up_view.h"
#include "platform/base/locale.h"
#include "platform/base/thread.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"
#include "platform/store/context.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/load_error_view.h"
#include "shell/kit/main_thread.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/menu/kvt_navigation_controller.h"

namespace {

std::shared_ptr<ui::ImageView> imageView(const ui::Rect& frame, const char* name) {
  auto view = std::make_shared<ui::ImageView>(frame);
  view->setImage(screen_kit::image(name));
  return view;
}

ui::Rect appFrame() { return ui::Screen::mainScreen().applicationFrame(); }

// The content area of the artist and act pages.
ui::Rect artistPageFrame() {
  const ui::Rect app = appFrame();
  return {0, 65, app.size.width, app.size.height - 109};
}

// The content area of the voting table and the results.
ui::Rect listPageFrame() {
  const ui::Rect app = appFrame();
  return {0, 32, app.size.width, app.size.height - 108};
}

// A voting table entry as the sharing services read a vote.
class VoteSharingItem : public KVTSharingItem {
 public:
  explicit VoteSharingItem(std::shared_ptr<KVTVotingTableEntry> entry) : entry_(std::move(entry)) {}
  bool isKindOfClass(std::string_view name) const override {
    return name == KVTVotingTableEntry::kEntityName;
  }
  // Both read stored objects: main thread only.
  std::optional<std::string> countryCode() const override {
    KVT_CHECK_MAIN_THREAD("the vote's country code");
    return entry_->countryCode();
  }
  std::optional<std::string> artistCountryName() const override {
    KVT_CHECK_MAIN_THREAD("the vote's country name");
    if (!entry_->artist) return std::nullopt;
    auto info = entry_->artist->artistInfoForLocale(KVTCurrentLocaleIdentifier());
    if (!info) return std::nullopt;
    return info->countryName();
  }

 private:
  std::shared_ptr<KVTVotingTableEntry> entry_;
};

// Whether two page lists hold the same pages in the same order (their
// open states aside).
bool samePageList(const KVTPageModel& a, const KVTPageModel& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind) return false;
    if (a[i].kind == KVTLiveShowPage::Kind::Artist &&
        (!a[i].artist || !b[i].artist || a[i].artist->countryCode() != b[i].artist->countryCode()))
      return false;
    if (a[i].kind == KVTLiveShowPage::Kind::Act &&
        (!a[i].act || !b[i].act || a[i].act->type != b[i].act->type))
      return false;
  }
  return true;
}

}  // namespace

KVTLiveShowViewController::KVTLiveShowViewController() = default;

KVTLiveShowViewController::~KVTLiveShowViewController() {
  if (timer_) timer_->invalidate();
  rl::RunLoop::main().cancelPerforms(this);
  // The Friendnet service may outlive the screen in a login handler.
  if (shareQuestions_) shareQuestions_->setFriendnetDelegate(false);
}

std::shared_ptr<KVTLiveShowViewController> KVTLiveShowViewController::self() {
  return std::dynamic_pointer_cast<KVTLiveShowViewController>(sharedController());
}

void KVTLiveShowViewController::onMain(std::function<void(KVTLiveShowViewController&)> work) {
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

std::shared_ptr<ui::View> KVTLiveShowViewController::pageView() {
  if (!isViewLoaded()) return nullptr;
  return view()->viewWithTag(kLiveShowPageViewTag);
}

void KVTLiveShowViewController::removePageView() {
  if (auto page = pageView()) page->removeFromSuperview();
}

void KVTLiveShowViewController::insertPageView(const std::shared_ptr<ui::View>& page) {
  page->setTag(kLiveShowPageViewTag);
  if (scrollerHitView_ && scrollerHitView_->superview() == view().get())
    view()->insertSubviewBelow(page, scrollerHitView_.get());
  else
    view()->addSubview(page);
}

// --- Lifecycle ---

void KVTLiveShowViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("menu_live_show_title"));
  setMenuButton();
  createGoLiveButton();
  selectedSong_.reset();
  setDdiVotedFor(std::nullopt);
  selectedVotingTableEntry_.reset();

  auto me = self();
  liveShowService_ = KVTLiveShowService::init();
  liveShowService_->setDelegate(std::static_pointer_cast<KVTLiveShowServiceDelegate>(me));
  liveShowResultsService_ = KVTLiveShowResultService::init();
  liveShowVotingTableService_ = KVTLiveShowVotingTableService::init();
  twitterService_ = KVTTwitterService::create();
  friendnetService_ = KVTFriendnetService::create();
  shareQuestions_ = KVTShareQuestions::create(twitterService_, friendnetService_,
                                              std::static_pointer_cast<KVTShareQuestionsScreen>(me));
  artists_.clear();
  horizontalTimelineCells_.clear();
  maxPage_ = 0;

  const double w = appFrame().size.width;
  width_ = w;
  horizontalContainer_ = std::make_shared<ui::View>(ui::Rect(0, 15, w, 63));
  horizontalContainer_->setBackgroundColor(ui::Color::clearColor());
  horizontalContainer_->setHidden(true);
  horizontalContainer_->addSubview(imageView({0, 0, w, 50}, "bg_timeline_horizontal.png"));
  horizontalContainer_->addSubview(imageView({w / 2 - 13, 50, 26, 13}, "pointer.png"));
  horizontalContainer_->addSubview(imageView({w / 2 - 42, 0, 92, 58}, "img_circle_glow.png"));
  horizontalTimeline_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, 50));
  horizontalTimeline_->setPagingEnabled(true);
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
  if (artists_.empty()) ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
}

void KVTLiveShowViewController::viewDidAppear(bool animated) {
  KVTBaseContentViewController::viewDidAppear(animated);
  KVTSendEvent("uiAction", "reload", std::string("live_reload"), base::Value(0));
  liveShowService_->loadArtists();
}

void KVTLiveShowViewController::viewWillDisappear(bool animated) {
  KVTBaseContentViewController::viewWillDisappear(animated);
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
    frame.origin.x = opens ? 10 : 0;
    page->setFrame(frame);
  }
  // The strip keeps the screen's width on either idiom.
  horizontalContainer_->setFrame({opens ? 20.0 : 0.0, 15, width_, 63});
  horizontalTimeline_->setClipsToBounds(opens);
}

void KVTLiveShowViewController::reloadContent() {
  std::weak_ptr<KVTLiveShowViewController> weak = self();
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

// --- Go-live mode and the tick ---

void KVTLiveShowViewController::createGoLiveButton() {
  goLiveButton_ = ui::Button::withType(ui::ButtonType::Custom);
  auto normal = screen_kit::image("btn_go_live.png");
  goLiveButton_->setImage(normal, ui::kControlStateNormal);
  goLiveButton_->setImage(screen_kit::image("btn_now_live.png"), ui::kControlStateSelected);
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
  if (goLiveButton_) goLiveButton_->setSelected(false);
  autoScroll_ = false;
}

void KVTLiveShowViewController::createTimer() {
  if (timer_) timer_->invalidate();
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  timer_ = RepeatingTimer::repeatingTimerWithTimeInterval(kLiveShowTickInterval, [weak] {
    if (auto screen = weak.lock()) screen->determineMaxPage();
  });
}

void KVTLiveShowViewController::determineMaxPage() {
  if (auto pages = liveShowService_->reloadCachedArtist()) {
    // Another list (a new running order or artists, or none shown yet):
    // the strip holds one cell per page, so it is built anew.
    if (!samePageList(*pages, artists_)) {
      buildStrip(*pages);
      return;
    }
    artists_ = std::move(*pages);
  }
  int open = -1;
  for (const auto& page : artists_)
    if (page.enabled()) ++open;
  maxPage_ = open;
  if (autoScroll_) {
    const int current = currentPage_;
    const int newest = maxPage_;
    scrollToCurrentlyRunningPage();
    if (current != newest) return;
  }
  const int current = currentPage_;
  if (current >= 0 && current < static_cast<int>(artists_.size())) {
    const KVTLiveShowPage& page = artists_[static_cast<std::size_t>(current)];
    if (page.kind == KVTLiveShowPage::Kind::Vote || page.kind == KVTLiveShowPage::Kind::Results)
      handelVotesOrResults(page);
  }
}

// The fonts and glyphs the pages will show are loaded when the pages
// arrive, so the frame that switches to a page does not pay for their
// first use (font lookup, fallback, rasterising).
void KVTLiveShowViewController::warmPageFonts() {
  std::string text = "\u2026";  // the ellipsis of cut lines
  for (char c = 0x20; c < 0x7F; ++c) text += c;
  const std::string locale = base::Locale::current().identifier();
  for (const auto& page : artists_) {
    if (page.artist) {
      text += page.artist->ddi() + page.artist->name() + page.artist->song();
      if (auto info = page.artist->artistInfoForLocale(locale))
        text += info->countryName() + info->bio() + info->lyrics() + info->countryInfo();
    } else if (page.act) {
      text += page.act->name + page.act->songTitle + page.act->text;
    }
  }
  if (text == warmedText_) return;
  warmedText_ = text;
  // Those of the artist, act, vote and results pages.
  static const std::pair<const char*, double> kFonts[] = {
      {screen_kit::kFontBold, 18},   {screen_kit::kFontMedium, 12}, {screen_kit::kFontItalic, 12},
      {screen_kit::kFontLight, 12},  {screen_kit::kFontBold, 12},   {screen_kit::kFontMedium, 16},
      {screen_kit::kFontMedium, 22},
  };
  std::vector<ui::Font> fonts;
  for (const auto& [name, size] : kFonts) fonts.push_back(screen_kit::font(name, size));
  gfx::warmFonts(fonts, text, ui::Screen::mainScreen().scale());
}

// --- Strip ---

void KVTLiveShowViewController::sucessfullyLoadedArtists(const KVTPageModel& pages, bool cached) {
  ProgressOverlay::dismiss();
  createTimer();
  if (!artists_.empty() && cached) {
    determineMaxPage();
    return;
  }
  buildStrip(pages);
}

void KVTLiveShowViewController::buildStrip(const KVTPageModel& pages) {
  goLiveButton_->setSelected(true);
  autoScroll_ = true;
  if (auto error = view()->viewWithTag(kLiveShowErrorViewTag)) error->removeFromSuperview();
  const std::vector<ui::ViewPtr> old = horizontalTimeline_->subviews();
  for (const auto& sub : old) sub->removeFromSuperview();
  artists_ = pages;
  warmPageFonts();
  horizontalTimelineCells_.clear();
  int open = -1;

  double w = 0;
  std::vector<double> natural;
  for (const auto& page : artists_) {
    std::shared_ptr<KVTHorizontalTimelineCell> cell;
    const ui::Rect zero(0, 0, 0, 0);
    switch (page.kind) {
      case KVTLiveShowPage::Kind::Artist:
        cell = KVTHorizontalTimelineCell::initWithFrame(zero, page.artist);
        break;
      case KVTLiveShowPage::Kind::Act: {
        const bool opening = page.act && page.act->isOpening();
        const int ident = opening                                ? kTimelineIdentOpeningAct
                          : (page.act && page.act->isInterval2()) ? kTimelineIdentInterval2
                                                                  : kTimelineIdentInterval1;
        cell = KVTHorizontalLabelTimelineCell::initWithFrame(
            zero,
            screen_kit::localizedText(opening ? "live_liveshow_opening_act_title"
                                              : "live_liveshow_interval_act_title"),
            ident, std::nullopt);
        break;
      }
      case KVTLiveShowPage::Kind::Vote:
        cell = KVTHorizontalLabelTimelineCell::initWithFrame(
            zero, screen_kit::localizedText("live_liveshow_time_to_vote_title"), kTimelineIdentVote,
            std::string("img_heart_timeline.png"));
        break;
      case KVTLiveShowPage::Kind::Results:
        cell = KVTHorizontalLabelTimelineCell::initWithFrame(
            zero, screen_kit::localizedText("live_liveshow_results_title"), kTimelineIdentResults,
            std::string("results_active.png"));
        break;
    }
    if (page.enabled()) ++open;
    natural.push_back(cell->frame().size.width);
    w = std::max(w, cell->frame().size.width);
    horizontalTimelineCells_.push_back(cell);
  }
  maxPage_ = open;

  const double width = appFrame().size.width;
  const double stripHeight = 50;
  horizontalTimeline_->setFrame({(width - w) / 2, 0, w, stripHeight});
  for (std::size_t i = 0; i < horizontalTimelineCells_.size(); ++i) {
    const auto& cell = horizontalTimelineCells_[i];
    cell->setFrame({w * static_cast<double>(i), 0, w, stripHeight});
    cell->adjustWidthFromOriginal(natural[i]);
    cell->adjustFont();
    horizontalTimeline_->addSubview(cell);
  }
  horizontalTimeline_->setContentSize(
      {w * static_cast<double>(horizontalTimelineCells_.size()), stripHeight});

  horizontalContainer_->setHidden(false);
  // Each switch brings a cell into view: its texts are laid out now.
  live_show_support::layOutTexts(*horizontalTimeline_);
  showCellsNearWindow();
  currentPage_ = -1;
  if (maxPage_ < 1)
    changeContent();
  else
    scrollToCurrentlyRunningPage();
}

void KVTLiveShowViewController::showCellsNearWindow() {
  const double w = horizontalTimeline_->frame().size.width;
  if (w <= 0) return;
  const ui::Rect near = horizontalContainer_->bounds().insetBy(-w, 0);
  for (const auto& cell : horizontalTimelineCells_) {
    const bool hide =
        !cell->convertRectTo(cell->bounds(), horizontalContainer_.get()).intersects(near);
    if (cell->isHidden() != hide) cell->setHidden(hide);
  }
}

int KVTLiveShowViewController::calcCurrentPage() const {
  const double w = horizontalTimeline_->frame().size.width;
  if (w <= 0) return 0;
  const double x = horizontalTimeline_->contentOffset().x;
  return static_cast<int>(std::floor((x - w / 2) / w)) + 1;
}

void KVTLiveShowViewController::scrollToCurrentlyRunningPage() {
  const double w = horizontalTimeline_->frame().size.width;
  const double target = w * std::max(0, static_cast<int>(maxPage_));
  // A strip already resting on the page ends no animation: change now.
  if (std::abs(horizontalTimeline_->contentOffset().x - target) < 0.5 ||
      !ui::View::areAnimationsEnabled()) {
    horizontalTimeline_->setContentOffset({target, horizontalTimeline_->contentOffset().y});
    changeContent();
    return;
  }
  horizontalTimeline_->scrollRectToVisible(
      {w * std::max(0, static_cast<int>(maxPage_)), 0, w, horizontalTimeline_->frame().size.height},
      true);
}

void KVTLiveShowViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  std::lock_guard lock(scrollLock_);
  if (&scrollView != horizontalTimeline_.get()) {
    disableAutoScroll();
    return;
  }
  for (const auto& cell : horizontalTimelineCells_) cell->adjustFont();
  showCellsNearWindow();
  if (calcCurrentPage() <= maxPage_) {
    horizontalTimeline_->setScrollEnabled(true);
  } else if (horizontalTimeline_->isScrollEnabled()) {
    horizontalTimeline_->setScrollEnabled(false);
    scrollToCurrentlyRunningPage();
  }
}

void KVTLiveShowViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
  std::lock_guard lock(scrollLock_);
  if (&scrollView != horizontalTimeline_.get()) return;
  if (changeContent()) disableAutoScroll();
}

void KVTLiveShowViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
  std::lock_guard lock(scrollLock_);
  if (&scrollView != horizontalTimeline_.get()) return;
  changeContent();
}

// --- Pages ---

bool KVTLiveShowViewController::changeContent() {
  const int p = calcCurrentPage();
  if (p == currentPage_ || p > maxPage_ || p < 0 || p >= static_cast<int>(artists_.size()))
    return false;
  ProgressOverlay::dismiss();
  // A late reply of the page being left is not shown.
  liveShowResultsService_->setDelegate({});
  liveShowVotingTableService_->setDelegate({});
  const KVTLiveShowPage page = artists_[static_cast<std::size_t>(p)];
  // The page index is set first: the vote page reads it.
  currentPage_ = p;
  switch (page.kind) {
    case KVTLiveShowPage::Kind::Act: displayAct(page.act); break;
    case KVTLiveShowPage::Kind::Artist: displayArtist(page.artist); break;
    default: handelVotesOrResults(page); break;
  }
  // After the page was built: the photos it took from those held stay
  // held by it.
  decodePhotosAhead();
  layOutTextsAhead();
  return true;
}

void KVTLiveShowViewController::layOutTextsAhead() {
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  const int shown = currentPage_;
  rl::RunLoop::main().performAfter(kLiveShowTextsAheadDelay, [weak, shown] {
    auto screen = weak.lock();
    // A later switch lays out its own.
    if (!screen || screen->currentPage_ != shown) return;
    for (const int p : {shown + 1, shown - 1}) {
      if (p < 0 || p >= static_cast<int>(screen->artists_.size())) continue;
      const KVTLiveShowPage& page = screen->artists_[static_cast<std::size_t>(p)];
      if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist)
        KVTLiveShowArtistView::layOutTextAhead(*page.artist);
      else if (page.kind == KVTLiveShowPage::Kind::Act && page.act)
        KVTLiveShowActsView::layOutTextAhead(*page.act);
      else if (page.kind == KVTLiveShowPage::Kind::Vote)
        KVTLiveShowVotingTableView::findPhrasesAhead();
      else if (page.kind == KVTLiveShowPage::Kind::Results)
        KVTLiveShowFinalResultsView::findPhrasesAhead();
    }
  });
}

void KVTLiveShowViewController::decodePhotosAhead() {
  std::vector<std::string> names;
  for (const int p : {currentPage_ + 1, currentPage_ - 1}) {
    if (p < 0 || p >= static_cast<int>(artists_.size())) continue;
    const KVTLiveShowPage& page = artists_[static_cast<std::size_t>(p)];
    if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist) {
      for (auto& name : KVTLiveShowArtistView::photoNames(*page.artist))
        names.push_back(std::move(name));
    } else if (page.kind == KVTLiveShowPage::Kind::Act && page.act &&
               !page.act->imageName.empty()) {
      names.push_back(page.act->imageName);
    }
  }
  // Those of pages no longer beside the shown one are let go, once the
  // new ones are found: the page left is beside the new one, and its
  // photos are not decoded again.
  std::shared_ptr<PhotosAhead> before = std::move(photosAhead_);
  auto held = std::make_shared<PhotosAhead>();
  photosAhead_ = held;
  if (names.empty()) return;
  const double scale = ui::Screen::mainScreen().scale();
  std::weak_ptr<PhotosAhead> weak = held;
  rl::globalQueue(rl::Priority::Low)->async([weak, before, names = std::move(names), scale] {
    for (const std::string& name : names) {
      // Left alone once the screen moved on or went away.
      if (weak.expired()) return;
      // The named image itself: the pages' look-up finds it while it is held.
      std::shared_ptr<const gfx::Image> photo = gfx::Image::named(name, scale);
      if (!photo) continue;
      auto ahead = weak.lock();
      if (!ahead) return;
      std::lock_guard lock(ahead->mutex);
      ahead->photos.push_back(std::move(photo));
    }
  });
}

std::vector<std::shared_ptr<const gfx::Image>> KVTLiveShowViewController::photosAhead() const {
  auto held = photosAhead_;
  if (!held) return {};
  std::lock_guard lock(held->mutex);
  return held->photos;
}

void KVTLiveShowViewController::displayArtist(const std::shared_ptr<KVTArtist>& artist) {
  removePageView();
  if (!artist) return;
  auto page = KVTMakeArtistPage(artistPageFrame(), artist);
  if (auto remind = page->remindButton()) {
    std::weak_ptr<KVTLiveShowViewController> weak = self();
    remind->addTarget(
        this,
        [weak](ui::Control& sender, const ui::Event*) {
          auto screen = weak.lock();
          auto* button = dynamic_cast<KVTIconButton*>(&sender);
          if (screen && button) screen->remindToVote(*button);
        },
        ui::kControlEventTouchUpInside);
    const bool marked = liveShowService_->isStoredRemindToVote(*artist);
    remind->setHighlighted(marked);
    remind->setSelected(marked);
  }
  placePage(*page, page);
}

void KVTLiveShowViewController::displayAct(const std::shared_ptr<KVTAct>& act) {
  removePageView();
  if (!act) return;
  auto page = KVTMakeActPage(artistPageFrame(), *act);
  placePage(*page, page);
}

// What artist and act pages share: their scrolls, tabs and buy button stop
// go-live, the buy button buys, and the page takes its tag and place.
template <typename Page>
void KVTLiveShowViewController::placePage(Page& page, const std::shared_ptr<ui::ScrollView>& view) {
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  page.addDisableAutoScrollingTarget(this, [weak](ui::Control&, const ui::Event*) {
    if (auto screen = weak.lock()) screen->disableAutoScroll();
  });
  if (auto buy = page.buyButton()) {
    buy->addTarget(
        this,
        [weak](ui::Control& sender, const ui::Event*) {
          auto screen = weak.lock();
          auto* button = dynamic_cast<KVTIconButton*>(&sender);
          if (screen && button) screen->purchase(*button);
        },
        ui::kControlEventTouchUpInside);
  }
  view->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
  view->setTag(kLiveShowPageViewTag);
  this->view()->addSubview(view);
  live_show_support::layOutTexts(*view);
}

void KVTLiveShowViewController::handelVotesOrResults(const KVTLiveShowPage& page) {
  if (page.kind == KVTLiveShowPage::Kind::Vote) {
    if (std::dynamic_pointer_cast<KVTLiveShowVotingTableView>(pageView())) {
      if (auto ddi = ddiVotedFor()) doAfterVotingAction(*ddi);
      return;
    }
    removePageView();
    doLoadVotingTable();
    return;
  }
  if (page.kind != KVTLiveShowPage::Kind::Results) return;
  removePageView();
  disableAutoScroll();
  if (timer_) timer_->invalidate();
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
  doLoadResults();
}

void KVTLiveShowViewController::doLoadVotingTable() {
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
  liveShowVotingTableService_->setDelegate(
      std::static_pointer_cast<KVTLiveShowVotingTableServiceDelegate>(self()));
  liveShowVotingTableService_->loadVotingTable();
}

void KVTLiveShowViewController::doLoadResults() {
  liveShowResultsService_->setDelegate(
      std::static_pointer_cast<KVTLiveShowResultServiceDelegate>(self()));
  liveShowResultsService_->loadResults();
}

void KVTLiveShowViewController::successfullyLoadedVotingTable(
    const KVTVotingTable& entries, std::shared_ptr<KVTVotingConfiguration> config,
    const std::string&) {
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  votingTableEntries_ = entries;
  votingConfig_ = std::move(config);
  auto table = KVTMakeVotingTable(listPageFrame(), votingTableEntries_, votingConfig_,
                                  std::static_pointer_cast<KVTLiveShowTarget>(self()),
                                  currentPage_ < maxPage_);
  insertPageView(table);
  live_show_support::layOutTexts(*table);
}

void KVTLiveShowViewController::failedLoadingVotingTable(const std::string&,
                                                         const std::optional<std::string>& event) {
  successfullyLoadedVotingTable({}, nullptr, event.value_or(""));
}

void KVTLiveShowViewController::notAllowedToVote(const std::string& message) {
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  auto page = KVTMakeNotAllowedVotingTable(listPageFrame(), message);
  insertPageView(page);
  live_show_support::layOutTexts(*page);
}

void KVTLiveShowViewController::successfullyLoadedResults(const KVTResults& rows,
                                                          const std::string& event) {
  liveShowResultsService_->setDelegate({});
  ProgressOverlay::dismiss();
  removePageView();
  {
    std::lock_guard lock(mutex_);
    results_ = rows;
  }
  auto target = std::static_pointer_cast<KVTLiveShowTarget>(self());
  std::shared_ptr<KVTLiveShowResultsListView> list;
  std::shared_ptr<KVTLiveShowFinalResultsView> final;
  if (event == "fin") {
    final = KVTMakeFinalResults(listPageFrame(), rows.scoreboard, target);
    list = final;
  } else {
    list = KVTMakeSemiFinalResults(listPageFrame(), rows.qualifiers, target);
  }
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  if (auto refresh = list->refreshControl()) {
    refresh->addTarget(
        this,
        [weak](ui::Control&, const ui::Event*) {
          if (auto screen = weak.lock()) screen->doLoadResults();
        },
        ui::kControlEventValueChanged);
  }
  insertPageView(list);
  if (final) final->scrollToLastDisplayedRow();
  live_show_support::layOutTexts(*list);
}

void KVTLiveShowViewController::failedLoadingResults(const std::string&,
                                                     const std::optional<std::string>& event) {
  successfullyLoadedResults({}, event.value_or(""));
}

// --- Failures ---

void KVTLiveShowViewController::failedLoadingArtists(const std::string& message) {
  ProgressOverlay::dismiss();
  if (artists_.empty()) displayError(message);
}

void KVTLiveShowViewController::displayError(const std::string& message) {
  if (view()->viewWithTag(kLiveShowErrorViewTag)) return;
  const ui::Rect app = appFrame();
  createErrorMessage({0, 0, app.size.width, app.size.height - 44}, message);
}

void KVTLiveShowViewController::createErrorMessage(const ui::Rect& frame,
                                                   const std::string& message) {
  const double w = frame.size.width;
  const double h = frame.size.height;
  std::weak_ptr<KVTLiveShowService> service = liveShowService_;
  screen_kit::LoadErrorLayout layout{w,
                                     h / 2,
                                     std::nullopt,
                                     message,
                                     [service] {
                                       if (auto s = service.lock()) s->loadArtists();
                                     },
                                     this};
  auto container = screen_kit::makeLoadErrorView(frame, kLiveShowErrorViewTag, layout);
  view()->addSubview(container);
  KVTSendEvent("uiAction", "reload", std::string("live_reload_first_time_failed"), base::Value(0));
}

void KVTLiveShowViewController::failedLoadingNoLiveMode() {
  ProgressOverlay::dismiss();
  auto nav = navigationController();
  if (!nav) return;
  std::shared_ptr<ui::ViewController> countdown;
  if (ui::isPad())
    countdown = std::make_shared<KVTCountdownViewControlleriPad>();
  else
    countdown = std::make_shared<KVTCountdownViewController>();
  nav->setViewControllers({countdown}, true);
}

// --- What the page views ask ---

std::shared_ptr<ui::NavigationController> KVTLiveShowViewController::targetNavigationController() {
  return navigationController();
}

std::shared_ptr<ui::ViewController> KVTLiveShowViewController::targetViewController() {
  return sharedController();
}

std::string KVTLiveShowViewController::ddiText(int tag) {
  char text[16];
  std::snprintf(text, sizeof text, tag <= 9 ? "0%d" : "%d", tag);
  return text;
}

void KVTLiveShowViewController::vote(KVTIconButton& sender) {
  const std::string ddi = ddiText(sender.tag());
  std::shared_ptr<KVTVotingConfiguration> config = votingConfig_;
  if (config) {
    if (store::ContextPtr context = ST_defaultContext()) {
      if (auto fetched = std::dynamic_pointer_cast<KVTVotingConfiguration>(
              context->objectWithID(config->objectID())))
        config = fetched;
    }
  }
  const ui::Rect app = appFrame();
  // The pop-up reaches the screen weakly: the screen holds it in its view.
  auto popUp = KVTVotingPopUpView::initWithFrame({0, 0, app.size.width, app.size.height - 44}, ddi,
                                                 config,
                                                 std::static_pointer_cast<KVTLiveShowTarget>(self()));
  if (popUp) view()->addSubview(popUp);
  goLiveButton_->setEnabled(false);
  KVTSendEvent("buttonPress", "liveShowVote", ddi, base::Value(1));
}

void KVTLiveShowViewController::afterVote(bool voted, const std::string& ddi) {
  goLiveButton_->setEnabled(true);
  setDdiVotedFor(voted ? std::optional<std::string>(ddi) : std::nullopt);
}

void KVTLiveShowViewController::purchase(KVTIconButton&) {
  if (!screen_kit::internetReachable()) return;
  shareQuestions_->setTwitterDelegate(false);
  shareQuestions_->setFriendnetDelegate(false);
  selectedSong_.reset();
  const int p = currentPage_;
  if (p >= 0 && p < static_cast<int>(artists_.size())) {
    const KVTLiveShowPage& page = artists_[static_cast<std::size_t>(p)];
    if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist)
      selectedSong_ = std::make_shared<KVTSharingSong>(page.artist->createSong());
    else if (page.kind == KVTLiveShowPage::Kind::Act && page.act)
      selectedSong_ = std::make_shared<KVTSharingSong>(page.act->createSong());
  }
  KVTSendEvent("buttonPress", "liveShowSongPurchase", selectedSong_ ? selectedSong_->iosPurchaseUrl() : std::nullopt, base::Value(1));
  const auto song = selectedSong_;
  if (shareQuestions_->start(
          screen_kit::localizedText("music_shop_twitter_alert_text"),
          {[song](KVTTwitterService& twitter) { twitter.shareSong(song); },
           [song](KVTFriendnetService& friendnet) { return friendnet.shareSong(song); }}))
    openStoreLater();
}

void KVTLiveShowViewController::remindToVote(KVTIconButton& sender) {
  // The artist page holding the button.
  KVTLiveShowArtistView* page = nullptr;
  for (ui::View* v = sender.superview(); v && !page; v = v->superview())
    page = dynamic_cast<KVTLiveShowArtistView*>(v);
  if (!page || !page->artist()) return;
  const auto& artist = *page->artist();
  int stored = 0;
  if (sender.isSelected()) {
    liveShowService_->unstoreRemindToVote(artist);
    sender.setSelected(false);
    sender.setHighlighted(false);
  } else {
    liveShowService_->storeRemindToVote(artist);
    stored = 1;
    std::weak_ptr<ui::View> button = sender.shared();
    std::weak_ptr<KVTLiveShowViewController> weak = self();
    rl::RunLoop::main().performAfter(
        kLiveShowRemindHighlightDelay,
        [weak, button] {
          auto screen = weak.lock();
          auto b = std::dynamic_pointer_cast<KVTIconButton>(button.lock());
          if (screen && b) screen->doRemindToVoteButtonHighlight(*b);
        },
        {rl::kDefaultMode}, this);
  }
  KVTSendEvent("buttonPress", "remindToVote", artist.countryCode(), base::Value(stored));
}

void KVTLiveShowViewController::doRemindToVoteButtonHighlight(KVTIconButton& button) {
  button.setSelected(true);
  button.setHighlighted(true);
}

// --- After a vote ---

void KVTLiveShowViewController::doAfterVotingAction(const std::string& ddi) {
  selectedVotingTableEntry_ = liveShowVotingTableService_->votingTableEntryByDDI(ddi);
  setDdiVotedFor(std::nullopt);
  if (!selectedVotingTableEntry_ || !screen_kit::internetReachable()) return;
  const auto vote = selectedVoteItem();
  if (!shareQuestions_->start(
          screen_kit::localizedText("voting_table_twitter_alert_text"),
          {[vote](KVTTwitterService& twitter) { twitter.shareVote(vote); },
           [vote](KVTFriendnetService& friendnet) { return friendnet.shareVote(vote); }}))
    return;
  startVideo();
  selectedVotingTableEntry_.reset();
}

void KVTLiveShowViewController::resumeTickAfterQuestions() {
  if (timer_ && timer_->isValid()) return;
  // A screen out of sight starts it again when it appears.
  if (!isViewLoaded() || !view()->window() || view()->isHidden()) return;
  createTimer();
}

void KVTLiveShowViewController::startVideo() {
  // Before the video is presented: its appearance stops the check again.
  resumeTickAfterQuestions();
  if (!selectedVotingTableEntry_) return;
  // An artist without thank-you videos gets no empty player.
  auto id = selectedVotingTableEntry_->youtubeID();
  if (!id) return;
  auto video = std::make_shared<KVTYoutTubeViewController>();
  video->setYoutubeID(*id);
  presentViewController(video, true);
}

void KVTLiveShowViewController::openStoreLater() {
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  rl::RunLoop::main().performAfter(
      kLiveShowStoreDelay,
      [weak] {
        if (auto screen = weak.lock()) screen->doOpeniTunes();
      },
      {rl::kDefaultMode}, this);
}

void KVTLiveShowViewController::doOpeniTunes() {
  // Opening the store leaves the application running here: the check goes
  // on, so go-live keeps following the show.
  resumeTickAfterQuestions();
  auto song = std::move(selectedSong_);
  selectedSong_.reset();
  if (!song || !song->iosPurchaseUrl()) return;
  // Links come from the back end: only the store's own kinds are opened.
  if (!KVTIsStoreLink(*song->iosPurchaseUrl())) return;
  ui::Application::sharedApplication()->openURL(*song->iosPurchaseUrl());
}

// --- Questions and shares ---

void KVTLiveShowViewController::askAboutFN() { shareQuestions_->askAboutFN(); }

KVTSharingItemPtr KVTLiveShowViewController::selectedVoteItem() const {
  if (!selectedVotingTableEntry_) return nullptr;
  return std::make_shared<VoteSharingItem>(selectedVotingTableEntry_);
}

std::string KVTLiveShowViewController::friendnetQuestionText() {
  return screen_kit::localizedText(selectedVotingTableEntry_ ? "voting_table_fn_alert_text"
                                                    : "music_shop_fn_alert_text");
}

// The share of the flow in progress: the vote when an entry is selected,
// else the song.
void KVTLiveShowViewController::shareOnTwitter(KVTTwitterService& twitter) {
  if (selectedVotingTableEntry_)
    twitter.shareVote(selectedVoteItem());
  else
    twitter.shareSong(selectedSong_);
}

bool KVTLiveShowViewController::shareOnFriendnet(KVTFriendnetService& friendnet) {
  if (selectedVotingTableEntry_) return friendnet.shareVote(selectedVoteItem());
  return friendnet.shareSong(selectedSong_);
}

void KVTLiveShowViewController::willAskShareQuestion() {
  if (timer_) timer_->invalidate();
}

void KVTLiveShowViewController::finishShareQuestions() {
  finishAfterFriendnet();
  selectedVotingTableEntry_.reset();
}

void KVTLiveShowViewController::finishAfterFriendnet() {
  if (selectedSong_)
    openStoreLater();
  else
    startVideo();
}

void KVTLiveShowViewController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
  auto keep = self();
  shareQuestions_->answer(alert.tag(), index);
}

// --- Twitter's answers ---

void KVTLiveShowViewController::successfullySharedSong(const KVTSharingSongPtr&) {
  onMain([](KVTLiveShowViewController& s) { s.shareQuestions_->twitterAnswered(); });
}

void KVTLiveShowViewController::successfullySharedVote(const KVTSharingItemPtr&) {
  successfullySharedSong(nullptr);
}

void KVTLiveShowViewController::failedSharingSongOrVote(const std::string&) {
  successfullySharedSong(nullptr);
}

void KVTLiveShowViewController::failedPostingNoAccount() {
  onMain([](KVTLiveShowViewController& s) {
    ProgressOverlay::dismiss();
    s.selectedSong_.reset();
    s.setDdiVotedFor(std::nullopt);
    s.selectedVotingTableEntry_.reset();
    s.shareQuestions_->setTwitterDelegate(false);
    s.shareQuestions_->setFriendnetDelegate(false);
    auto nav = s.navigationController();
    if (!nav) return;
    if (ui::isPad()) {
      auto settings =
          ui::ClassRegistry::makeAs<KVTBaseContentViewController>("KVTTwitterSettingsViewControlleriPad");
      if (!settings) return;
      settings->setDisplayedFromVC(true);
      auto sheet = KVTNavigationController::initWithRootViewController(settings);
      sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
      nav->presentViewController(sheet, true);
    } else {
      auto settings =
          ui::ClassRegistry::makeAs<ui::ViewController>("KVTTwitterSettingsViewController");
      if (settings) nav->pushViewController(settings, true);
    }
  });
}

// --- Friendnet's answers ---

void KVTLiveShowViewController::successfullySharedSongToFN(const KVTSharingSongPtr&) {
  onMain([](KVTLiveShowViewController& s) {
    if (s.selectedSong_) s.openStoreLater();
    s.shareQuestions_->setFriendnetDelegate(false);
  });
}

void KVTLiveShowViewController::successfullySharedVoteToFN(const KVTSharingItemPtr&) {
  onMain([](KVTLiveShowViewController& s) {
    s.shareQuestions_->setFriendnetDelegate(false);
    s.startVideo();
    s.selectedVotingTableEntry_.reset();
  });
}

void KVTLiveShowViewController::failedSharingSongOrVoteToFN(const std::string&) {
  onMain([](KVTLiveShowViewController& s) { s.shareQuestions_->friendnetEnded(); });
}

void KVTLiveShowViewController::successfullyLoggedIntoFriendnet() {
  onMain([](KVTLiveShowViewController& s) { s.shareQuestions_->friendnetLoggedIn(); });
}

void KVTLiveShowViewController::successfullyAddedWritePermission() {
  onMain([](KVTLiveShowViewController& s) { s.shareQuestions_->friendnetPermissionAdded(); });
}

void KVTLiveShowViewController::failedLoggingIntoFriendnet(const std::string&) {
  onMain([](KVTLiveShowViewController& s) { s.shareQuestions_->friendnetLoginFailed(); });
}

void KVTLiveShowViewController::failedAddingWritePermission(const std::string& text) {
  failedLoggingIntoFriendnet(text);
}
