/*
 * Takes the Twitter and Friendnet services' replies for the live-show screen and turns them into
 * steps of the share-question flow held in shareQuestions_. Each reply runs its work through
 * onMain on the screen that is passed in. Any Twitter outcome ends in twitterAnswered, except a
 * missing account: that drops the pending song, vote and voted-for mark, sets both services off
 * and opens the Twitter settings screen. Friendnet replies either end the flow themselves, with
 * the store for a song or the video for a vote, or report login, permission and failure to
 * shareQuestions_.
 */
#include "foundation/widgets/progress_overlay.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_controller.h"
#include "shell/menu/kvt_navigation_controller.h"

// --- Twitter's answers ---

void KVTLiveShowViewController::successfullySharedSong(const KVTSharingSongPtr&) {
  onMain([](KVTLiveShowViewController& s) { s.shareQuestions_->twitterAnswered(); });
}

void KVTLiveShowViewController::successfullySharedVote(const KVTSharingItemPtr&) {
  // A shared vote closes the Twitter question the same way a song does; the argument is not read.
  successfullySharedSong(nullptr);
}

void KVTLiveShowViewController::failedSharingSongOrVote(const std::string&) {
  // A failure also only closes the Twitter question; its text is not shown.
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
    // On a pad the settings open as a form sheet inside their own navigation controller, marked as
    // shown from another screen. Elsewhere they are pushed onto the current stack, and nothing
    // opens if the class cannot be made.
    if (ui::isPad()) {
      auto settings = ui::ClassRegistry::makeAs<KVTBaseContentViewController>(
          "KVTTwitterSettingsViewControlleriPad");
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
    // startVideo reads selectedVotingTableEntry_, so the entry is reset only after it.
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
  // A missing write permission is reported the same way as a failed login.
  failedLoggingIntoFriendnet(text);
}
