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
#include "liveshow/screens/kvt_live_show_screen_parts.h"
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

// Forwards the Friendnet service's answers to a screen held weakly: the
// service keeps its delegate strongly.
class FriendnetRelay : public KVTFriendnetServiceDelegate {
 public:
  explicit FriendnetRelay(std::weak_ptr<KVTFriendnetServiceDelegate> screen)
      : screen_(std::move(screen)) {}
  void successfullyLoggedIntoFriendnet() override {
    if (auto s = screen_.lock()) s->successfullyLoggedIntoFriendnet();
  }
  void failedLoggingIntoFriendnet(const std::string& text) override {
    if (auto s = screen_.lock()) s->failedLoggingIntoFriendnet(text);
  }
  void successfullyAddedWritePermission() override {
    if (auto s = screen_.lock()) s->successfullyAddedWritePermission();
  }
  void failedAddingWritePermission(const std::string& text) override {
    if (auto s = screen_.lock()) s->failedAddingWritePermission(text);
  }
  void successfullySharedSongToFN(const KVTSharingSongPtr& song) override {
    if (auto s = screen_.lock()) s->successfullySharedSongToFN(song);
  }
  void successfullySharedVoteToFN(const KVTSharingItemPtr& entry) override {
    if (auto s = screen_.lock()) s->successfullySharedVoteToFN(entry);
  }
  void failedSharingSongOrVoteToFN(const std::string& text) override {
    if (auto s = screen_.lock()) s->failedSharingSongOrVoteToFN(text);
  }

 private:
  std::weak_ptr<KVTFriendnetServiceDelegate> screen_;
};

}  // namespace

KVTLiveShowViewController::KVTLiveShowViewController() = default;

KVTLiveShowViewController::~KVTLiveShowViewController() {
  if (timer_) timer_->invalidate();
  rl::RunLoop::main().cancelPerforms(this);
  // The Friendnet service may outlive the screen in a login handler.
  if (friendnetService_) friendnetService_->setDelegate(nullptr);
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
  friendnetRelay_ =
      std::make_shared<FriendnetRelay>(std::static_pointer_cast<KVTFriendnetServiceDelegate>(me));
  artists_.clear();
  horizontalTimelineCells_.clear();
  maxPage_ = 0;

  const double w = live_show_screen::appFrame().size.width;
  width_ = w;
  horizontalContainer_ = std::make_shared<ui::View>(ui::Rect(0, 15, w, 63));
  horizontalContainer_->setBackgroundColor(ui::Color::clearColor());
  horizontalContainer_->setHidden(true);
  horizontalContainer_->addSubview(
      live_show_screen::imageView({0, 0, w, 50}, "bg_timeline_horizontal.png"));
  horizontalContainer_->addSubview(
      live_show_screen::imageView({w / 2 - 13, 50, 26, 13}, "pointer.png"));
  horizontalContainer_->addSubview(
      live_show_screen::imageView({w / 2 - 42, 0, 92, 58}, "img_circle_glow.png"));
  horizontalTimeline_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, 50));
  horizontalTimeline_->setPagingEnabled(true);
  horizontalTimeline_->setClipsToBounds(false);
  horizontalTimeline_->setBackgroundColor(ui::Color::clearColor());
  horizontalTimeline_->setShowsHorizontalScrollIndicator(false);
  horizontalTimeline_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(me));
  horizontalContainer_->addSubview(horizontalTimeline_);
  horizontalContainer_->addSubview(live_show_screen::imageView({0, 0, 14, 50}, "shaddow_left.png"));
  horizontalContainer_->addSubview(
      live_show_screen::imageView({w - 14, 0, 14, 50}, "shaddow_right.png"));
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

// --- Questions and shares ---

void KVTLiveShowViewController::showShareAlert(int tag, const char* title,
                                               const std::string& message) {
  auto alert = std::make_shared<ui::AlertView>(
      screen_kit::localizedText(title), message,
      std::static_pointer_cast<ui::AlertViewDelegate>(self()),
      screen_kit::localizedText("music_shop_no_button_title"),
      std::vector<std::string>{screen_kit::localizedText("music_shop_ok_button_title")});
  alert->setTag(tag);
  alert->show();
}

void KVTLiveShowViewController::askAboutFN() {
  if (timer_) timer_->invalidate();
  showShareAlert(kLiveShowFriendnetAlertTag, "music_shop_fn_alert_title",
                 screen_kit::localizedText(selectedVotingTableEntry_ ? "voting_table_fn_alert_text"
                                                                     : "music_shop_fn_alert_text"));
}

KVTSharingItemPtr KVTLiveShowViewController::selectedVoteItem() const {
  if (!selectedVotingTableEntry_) return nullptr;
  return std::make_shared<VoteSharingItem>(selectedVotingTableEntry_);
}

void KVTLiveShowViewController::twitterShare() {
  if (selectedVotingTableEntry_)
    twitterService_->shareVote(selectedVoteItem());
  else
    twitterService_->shareSong(selectedSong_);
}

bool KVTLiveShowViewController::friendnetShare() {
  if (selectedVotingTableEntry_) return friendnetService_->shareVote(selectedVoteItem());
  return friendnetService_->shareSong(selectedSong_);
}

void KVTLiveShowViewController::setFriendnetDelegate(bool on) {
  friendnetService_->setDelegate(on ? friendnetRelay_ : nullptr);
}

void KVTLiveShowViewController::finishAfterFriendnet() {
  if (selectedSong_)
    openStoreLater();
  else
    startVideo();
}

void KVTLiveShowViewController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
  auto keep = self();
  if (alert.tag() == kLiveShowTwitterAlertTag) {
    if (index >= 1) {
      ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
      twitterShare();
      twitterService_->setAutomaticPosting(true, true);
      twitterService_->setFirstAutoPost(false);
    } else {
      askAboutFN();
      twitterService_->setAutomaticPosting(false, false);
      twitterService_->setDelegate({});
      twitterService_->setFirstAutoPost(false);
    }
  } else if (alert.tag() == kLiveShowFriendnetAlertTag) {
    if (index >= 1) {
      friendnetShare();
      friendnetService_->setAutomaticPosting(true);
      friendnetService_->setFirstAutoPost(false);
    } else {
      friendnetService_->setFirstAutoPost(false);
      friendnetService_->setAutomaticPosting(false);
      setFriendnetDelegate(false);
      finishAfterFriendnet();
      selectedVotingTableEntry_.reset();
    }
  }
}

// --- Twitter's answers ---

void KVTLiveShowViewController::successfullySharedSong(const KVTSharingSongPtr&) {
  onMain([](KVTLiveShowViewController& s) {
    ProgressOverlay::dismiss();
    s.askAboutFN();
    s.twitterService_->setDelegate({});
  });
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
    s.twitterService_->setDelegate({});
    s.setFriendnetDelegate(false);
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
    s.setFriendnetDelegate(false);
  });
}

void KVTLiveShowViewController::successfullySharedVoteToFN(const KVTSharingItemPtr&) {
  onMain([](KVTLiveShowViewController& s) {
    s.setFriendnetDelegate(false);
    s.startVideo();
    s.selectedVotingTableEntry_.reset();
  });
}

void KVTLiveShowViewController::failedSharingSongOrVoteToFN(const std::string&) {
  onMain([](KVTLiveShowViewController& s) {
    s.finishAfterFriendnet();
    s.setFriendnetDelegate(false);
    s.selectedVotingTableEntry_.reset();
  });
}

void KVTLiveShowViewController::successfullyLoggedIntoFriendnet() {
  onMain([](KVTLiveShowViewController& s) {
    s.friendnetShare();
    s.friendnetService_->setAutomaticPosting(true);
  });
}

void KVTLiveShowViewController::successfullyAddedWritePermission() {
  onMain([](KVTLiveShowViewController& s) {
    s.friendnetShare();
    s.friendnetService_->setAutomaticPosting(true);
    s.friendnetService_->setFirstAutoPost(false);
  });
}

void KVTLiveShowViewController::failedLoggingIntoFriendnet(const std::string&) {
  onMain([](KVTLiveShowViewController& s) {
    s.finishAfterFriendnet();
    s.friendnetService_->setFirstAutoPost(false);
    s.friendnetService_->setAutomaticPosting(false);
    s.setFriendnetDelegate(false);
    s.selectedVotingTableEntry_.reset();
  });
}

void KVTLiveShowViewController::failedAddingWritePermission(const std::string& text) {
  failedLoggingIntoFriendnet(text);
}
