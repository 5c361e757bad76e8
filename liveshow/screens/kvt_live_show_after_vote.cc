/*
 * Handles what follows a finished vote or a song purchase on the live-show screen. After a vote it
 * offers or performs the Twitter and Friendnet shares, then plays the artist's thank-you video.
 * After a purchase it opens the store after a delay. The periodic tick is paused while a share
 * question is open and restarted here once the flow moves on. selectedVotingTableEntry_ and
 * selectedSong_ carry the choice between these steps and are cleared once used.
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

// --- After a vote ---

void KVTLiveShowViewController::doAfterVotingAction(const std::string& ddi) {
  selectedVotingTableEntry_ = liveShowVotingTableService_->votingTableEntryByDDI(ddi);
  setDdiVotedFor(std::nullopt);
  // Clearing the voted-for code happens before this check, so an unknown code or lost connection
  // still resets it.
  if (!selectedVotingTableEntry_ || !screen_kit::internetReachable()) return;
  // The first Twitter auto post stops the tick and asks the user first. The answer's handler takes
  // the flow on from there, so no video plays here.
  if (twitterService_->firstAutoPost()) {
    twitterService_->setDelegate(std::static_pointer_cast<KVTTwitterServiceDelegate>(self()));
    setFriendnetDelegate(true);
    if (timer_) timer_->invalidate();
    showShareAlert(kLiveShowTwitterAlertTag, "music_shop_twitter_alert_title",
                   screen_kit::localizedText("voting_table_twitter_alert_text"));
    return;
  }
  // Automatic Twitter posting does not end the flow; the Friendnet checks still follow.
  if (twitterService_->automaticPosting()) twitterService_->shareVote(selectedVoteItem());
  if (friendnetService_->firstAutoPost()) {
    setFriendnetDelegate(true);
    askAboutFN();
    return;
  }
  if (friendnetService_->automaticPosting()) {
    setFriendnetDelegate(true);
    // A false result stops here with the Friendnet delegate still set, so the video does not play
    // on this path. The delegate is cleared only when the share returns true.
    if (!friendnetService_->shareVote(selectedVoteItem())) return;
    setFriendnetDelegate(false);
  }
  startVideo();
  // Dropped after use so that a later call without a new vote cannot replay this entry's video.
  selectedVotingTableEntry_.reset();
}

void KVTLiveShowViewController::resumeTickAfterQuestions() {
  // A running timer is left alone, so calling this repeatedly never stacks timers.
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
  // The delayed call holds the screen weakly; a screen released during the delay simply skips
  // opening the store.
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
  // The song is taken out and cleared first, so a second call does nothing and a failed check
  // below still consumes the selection.
  auto song = std::move(selectedSong_);
  selectedSong_.reset();
  if (!song || !song->iosPurchaseUrl()) return;
  // Links come from the back end: only the store's own kinds are opened.
  if (!KVTIsStoreLink(*song->iosPurchaseUrl())) return;
  ui::Application::sharedApplication()->openURL(*song->iosPurchaseUrl());
}
