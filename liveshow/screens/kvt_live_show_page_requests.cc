/*
 * Answers the requests that page views send to the live-show screen: the navigation targets,
 * voting, buying a song and the remind-to-vote toggle. A vote opens the voting pop-up with the
 * current voting configuration and disables the go-live button until afterVote runs. A purchase
 * picks the song of the current page and runs the same Twitter and Friendnet share steps as after
 * a vote, ending in openStoreLater. The remind-to-vote toggle stores or removes a reminder and
 * sets the button state.
 */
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
#include "liveshow/screens/kvt_live_show_view_controller.h"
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

// --- What the page views ask ---

std::shared_ptr<ui::NavigationController> KVTLiveShowViewController::targetNavigationController() {
  return navigationController();
}

std::shared_ptr<ui::ViewController> KVTLiveShowViewController::targetViewController() {
  return sharedController();
}

std::string KVTLiveShowViewController::ddiText(int tag) {
  char text[16];
  // Codes below ten get a leading zero, so tag 7 gives "07" and tag 12 gives "12".
  std::snprintf(text, sizeof text, tag <= 9 ? "0%d" : "%d", tag);
  return text;
}

void KVTLiveShowViewController::vote(KVTIconButton& sender) {
  const std::string ddi = ddiText(sender.tag());
  std::shared_ptr<KVTVotingConfiguration> config = votingConfig_;
  if (config) {
    // The held configuration is swapped for the default context's copy of the same object so the
    // pop-up shows current values. If the fetch fails, the held one is used.
    if (store::ContextPtr context = ST_defaultContext()) {
      if (auto fetched = std::dynamic_pointer_cast<KVTVotingConfiguration>(
              context->objectWithID(config->objectID())))
        config = fetched;
    }
  }
  const ui::Rect app = live_show_screen::appFrame();
  // The pop-up reaches the screen weakly: the screen holds it in its view.
  auto popUp =
      KVTVotingPopUpView::initWithFrame({0, 0, app.size.width, app.size.height - 44}, ddi, config,
                                        std::static_pointer_cast<KVTLiveShowTarget>(self()));
  if (popUp) view()->addSubview(popUp);
  // Disabled while the pop-up is up; afterVote turns it back on.
  goLiveButton_->setEnabled(false);
  KVTSendEvent("buttonPress", "liveShowVote", ddi, base::Value(1));
}

void KVTLiveShowViewController::afterVote(bool voted, const std::string& ddi) {
  goLiveButton_->setEnabled(true);
  // Only a completed vote records the code; a cancelled one clears it.
  setDdiVotedFor(voted ? std::optional<std::string>(ddi) : std::nullopt);
}

void KVTLiveShowViewController::purchase(KVTIconButton&) {
  if (!screen_kit::internetReachable()) return;
  // Both delegates are cleared first so no earlier share flow answers into this purchase.
  twitterService_->setDelegate({});
  friendnetService_->setDelegate(nullptr);
  selectedSong_.reset();
  const int p = currentPage_;
  // Only artist and act pages carry a song. On any other page, or with an out-of-range index,
  // selectedSong_ stays empty and the store is not opened later.
  if (p >= 0 && p < static_cast<int>(artists_.size())) {
    const KVTLiveShowPage& page = artists_[static_cast<std::size_t>(p)];
    if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist)
      selectedSong_ = std::make_shared<KVTSharingSong>(page.artist->createSong());
    else if (page.kind == KVTLiveShowPage::Kind::Act && page.act)
      selectedSong_ = std::make_shared<KVTSharingSong>(page.act->createSong());
  }
  // The event carries the purchase URL, or none when no song was picked.
  KVTSendEvent("buttonPress", "liveShowSongPurchase",
               selectedSong_ ? selectedSong_->iosPurchaseUrl() : std::nullopt, base::Value(1));
  // The same order as after a vote: a first Twitter auto post stops the tick and asks, and the
  // alert's handler continues from there.
  if (twitterService_->firstAutoPost()) {
    twitterService_->setDelegate(std::static_pointer_cast<KVTTwitterServiceDelegate>(self()));
    setFriendnetDelegate(true);
    if (timer_) timer_->invalidate();
    showShareAlert(kLiveShowTwitterAlertTag, "music_shop_twitter_alert_title",
                   screen_kit::localizedText("music_shop_twitter_alert_text"));
    return;
  }
  if (twitterService_->automaticPosting()) twitterService_->shareSong(selectedSong_);
  if (friendnetService_->firstAutoPost()) {
    setFriendnetDelegate(true);
    askAboutFN();
    return;
  }
  if (friendnetService_->automaticPosting()) {
    setFriendnetDelegate(true);
    if (!friendnetService_->shareSong(selectedSong_)) return;
    setFriendnetDelegate(false);
  }
  // Also runs with no song selected; doOpeniTunes then finds nothing and returns.
  openStoreLater();
}

void KVTLiveShowViewController::remindToVote(KVTIconButton& sender) {
  // The artist page holding the button.
  KVTLiveShowArtistView* page = nullptr;
  // Walks up from the button until an artist view is found; a button outside any artist page does
  // nothing.
  for (ui::View* v = sender.superview(); v && !page; v = v->superview())
    page = dynamic_cast<KVTLiveShowArtistView*>(v);
  if (!page || !page->artist()) return;
  const auto& artist = *page->artist();
  int stored = 0;
  // A selected button means a reminder is stored, so pressing it again removes the reminder and
  // clears both states.
  if (sender.isSelected()) {
    liveShowService_->unstoreRemindToVote(artist);
    sender.setSelected(false);
    sender.setHighlighted(false);
  } else {
    liveShowService_->storeRemindToVote(artist);
    stored = 1;
    std::weak_ptr<ui::View> button = sender.shared();
    std::weak_ptr<KVTLiveShowViewController> weak = self();
    // The selected look is set after a delay. Both the screen and the button are held weakly, so
    // if either is gone by then nothing is set.
    rl::RunLoop::main().performAfter(
        kLiveShowRemindHighlightDelay,
        [weak, button] {
          auto screen = weak.lock();
          auto b = std::dynamic_pointer_cast<KVTIconButton>(button.lock());
          if (screen && b) screen->doRemindToVoteButtonHighlight(*b);
        },
        {rl::kDefaultMode}, this);
  }
  // The event value is 1 when a reminder was stored and 0 when one was removed.
  KVTSendEvent("buttonPress", "remindToVote", artist.countryCode(), base::Value(stored));
}

void KVTLiveShowViewController::doRemindToVoteButtonHighlight(KVTIconButton& button) {
  button.setSelected(true);
  button.setHighlighted(true);
}
