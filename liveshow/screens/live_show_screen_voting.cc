/*
 * Runs the live-show screen's periodic tick and its voting actions. The timer from createTimer
 * calls determineMaxPage every kLiveShowTickInterval. That reloads the cached page list, rebuilds
 * the strip when the list differs, recounts the open pages into maxPage_, follows the running page
 * while autoScroll_ is on, and refreshes a shown vote or results page. vote opens the voting
 * pop-up, and afterVote and doAfterVotingAction take its outcome into the share questions and the
 * thank-you video. remindToVote stores or drops an artist's reminder.
 */
#include <cstdio>

#include "content/video/kvt_video_view_controllers.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/screens/live_show_screen_internal.h"
#include "liveshow/views/kvt_live_show_page_factory.h"
#include "liveshow/views/kvt_voting_pop_up_view.h"
#include "platform/runloop/run_loop.h"
#include "platform/store/context.h"
#include "shell/kit/analytics.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

// Whether two page lists hold the same pages in the same order (their
// open states aside).
bool samePageList(const KVTPageModel& a, const KVTPageModel& b) {
  // Only kind and identity are compared: artists by country code, acts by type, and vote and
  // results pages by kind alone. A missing artist or act on either side counts as a difference.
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

using live_show_screen_detail::appFrame;

// --- Voting and the tick ---

void KVTLiveShowViewController::createTimer() {
  if (timer_) timer_->invalidate();
  std::weak_ptr<KVTLiveShowViewController> weak = self();
  // The block holds the screen weakly, so the timer does not keep it alive; the tick of a released
  // screen does nothing.
  timer_ = RepeatingTimer::repeatingTimerWithTimeInterval(kLiveShowTickInterval, [weak] {
    if (auto screen = weak.lock()) screen->determineMaxPage();
  });
}

void KVTLiveShowViewController::determineMaxPage() {
  // When nothing is reloaded, artists_ stays as it is and only the open count is redone.
  if (auto pages = liveShowService_->reloadCachedArtist()) {
    // Another list (a new running order or artists, or none shown yet):
    // the strip holds one cell per page, so it is built anew.
    if (!samePageList(*pages, artists_)) {
      buildStrip(*pages);
      return;
    }
    // Same pages: the new list replaces the old one and brings its open states.
    artists_ = std::move(*pages);
  }
  // The same count as in buildStrip: the index of the last open page, or -1 when none is open.
  int open = -1;
  for (const auto& page : artists_)
    if (KVTPageEnabled(page)) ++open;
  maxPage_ = open;
  if (autoScroll_) {
    const int current = currentPage_;
    const int newest = maxPage_;
    scrollToCurrentlyRunningPage();
    // When the screen was not on the newest page, the scroll takes care of the change. When it
    // already was, the page is refreshed below.
    if (current != newest) return;
  }
  const int current = currentPage_;
  if (current >= 0 && current < static_cast<int>(artists_.size())) {
    const KVTLiveShowPage& page = artists_[static_cast<std::size_t>(current)];
    // Only vote and results pages are refreshed on each tick; artist and act pages stay as shown.
    if (page.kind == KVTLiveShowPage::Kind::Vote || page.kind == KVTLiveShowPage::Kind::Results)
      handelVotesOrResults(page);
  }
}

std::string KVTLiveShowViewController::ddiText(int tag) {
  char text[16];
  // Numbers up to 9 get a leading zero: tag 7 gives "07", and tag 12 gives "12".
  std::snprintf(text, sizeof text, tag <= 9 ? "0%d" : "%d", tag);
  return text;
}

void KVTLiveShowViewController::vote(KVTIconButton& sender) {
  const std::string ddi = ddiText(sender.tag());
  // The cached configuration is replaced by the object fetched again from the default context by
  // its ID, when that works. Otherwise the cached one is used, or none.
  std::shared_ptr<KVTVotingConfiguration> config = votingConfig_;
  if (config) {
    if (store::ContextPtr context = ST_defaultContext()) {
      if (auto fetched = std::dynamic_pointer_cast<KVTVotingConfiguration>(
              context->objectWithID(config->objectID())))
        config = fetched;
    }
  }
  // The pop-up is as wide as the app frame and 44 points shorter.
  const ui::Rect app = appFrame();
  // The pop-up reaches the screen weakly: the screen holds it in its view.
  auto popUp =
      KVTVotingPopUpView::initWithFrame({0, 0, app.size.width, app.size.height - 44}, ddi, config,
                                        std::static_pointer_cast<KVTLiveShowTarget>(self()));
  if (popUp) view()->addSubview(popUp);
  // Go-live stays disabled until afterVote.
  goLiveButton_->setEnabled(false);
  KVTSendEvent("buttonPress", "liveShowVote", ddi, base::Value(1));
}

void KVTLiveShowViewController::afterVote(bool voted, const std::string& ddi) {
  goLiveButton_->setEnabled(true);
  // The number is marked as voted for only when the vote went through; otherwise the mark is
  // cleared.
  setDdiVotedFor(voted ? std::optional<std::string>(ddi) : std::nullopt);
}

void KVTLiveShowViewController::remindToVote(KVTIconButton& sender) {
  // The artist page holding the button.
  KVTLiveShowArtistView* page = nullptr;
  // Walks up from the button's parent to the first artist view; a button outside one does nothing.
  for (ui::View* v = sender.superview(); v && !page; v = v->superview())
    page = dynamic_cast<KVTLiveShowArtistView*>(v);
  if (!page || !page->artist()) return;
  const auto& artist = *page->artist();
  // A voting table built ahead shows the marks as they were.
  voteAhead_ = {};
  int stored = 0;
  // A selected button means a reminder is stored: it is dropped and the button is unmarked at
  // once. Otherwise the reminder is stored and the button is marked after
  // kLiveShowRemindHighlightDelay.
  if (sender.isSelected()) {
    liveShowService_->unstoreRemindToVote(artist);
    sender.setSelected(false);
    sender.setHighlighted(false);
  } else {
    liveShowService_->storeRemindToVote(artist);
    stored = 1;
    // Both the button and the screen are held weakly, and the highlight is skipped if either is
    // gone.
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
  // The event's value is 1 for a stored reminder and 0 for a removed one.
  KVTSendEvent("buttonPress", "remindToVote", artist.countryCode(), base::Value(stored));
}

void KVTLiveShowViewController::doRemindToVoteButtonHighlight(KVTIconButton& button) {
  button.setSelected(true);
  button.setHighlighted(true);
}

void KVTLiveShowViewController::doAfterVotingAction(const std::string& ddi) {
  // The entry for the voted number is looked up; the voted-for mark is cleared whatever is found.
  selectedVotingTableEntry_ = liveShowVotingTableService_->votingTableEntryByDDI(ddi);
  setDdiVotedFor(std::nullopt);
  if (!selectedVotingTableEntry_ || !screen_kit::internetReachable()) return;
  const auto vote = selectedVoteItem();
  // When start returns false the entry stays selected for the flow. When it returns true the video
  // starts now and then the entry is dropped, in that order because startVideo reads it.
  if (!shareQuestions_->start(
          screen_kit::localizedText("voting_table_twitter_alert_text"),
          {[vote](KVTTwitterService& twitter) { twitter.shareVote(vote); },
           [vote](KVTFriendnetService& friendnet) { return friendnet.shareVote(vote); }}))
    return;
  startVideo();
  selectedVotingTableEntry_.reset();
}

void KVTLiveShowViewController::resumeTickAfterQuestions() {
  // A running timer is left alone, so ticks are never doubled.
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
