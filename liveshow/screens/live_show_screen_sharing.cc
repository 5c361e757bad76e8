/*
 * Starts the share flow for the live-show screen's song purchase and lets the flow read what to
 * share. purchase picks a song from the current page and hands shareQuestions_->start one lambda
 * per service. shareOnTwitter, shareOnFriendnet and friendnetQuestionText choose the vote when
 * selectedVotingTableEntry_ is set, and the song otherwise. A chosen song ends with the store link
 * opened after kLiveShowStoreDelay through openStoreLater and doOpeniTunes, which also restarts
 * the tick. A vote ends in startVideo. VoteSharingItem wraps a voting table entry so the services
 * can read its country.
 */
#include "content/shop/kvt_music_shop_view_controller.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/services/kvt_live_show_common.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "shell/kit/analytics.h"
#include "shell/kit/main_thread.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

// A voting table entry as the sharing services read a vote.
class VoteSharingItem : public KVTSharingItem {
 public:
  // Holds its own shared reference to the entry, so it stays readable after
  // selectedVotingTableEntry_ is reset.
  explicit VoteSharingItem(std::shared_ptr<KVTVotingTableEntry> entry) : entry_(std::move(entry)) {}
  bool isKindOfClass(std::string_view name) const override {
    // Answers only to the voting table entry's entity name, so a service that tests the item's
    // kind sees a vote.
    return name == KVTVotingTableEntry::kEntityName;
  }
  // Both read stored objects: main thread only.
  std::optional<std::string> countryCode() const override {
    KVT_CHECK_MAIN_THREAD("the vote's country code");
    return entry_->countryCode();
  }
  std::optional<std::string> artistCountryName() const override {
    KVT_CHECK_MAIN_THREAD("the vote's country name");
    // Nothing when the entry has no artist or the artist has no info for the current locale.
    if (!entry_->artist) return std::nullopt;
    auto info = entry_->artist->artistInfoForLocale(KVTCurrentLocaleIdentifier());
    if (!info) return std::nullopt;
    return info->countryName();
  }

 private:
  std::shared_ptr<KVTVotingTableEntry> entry_;
};

}  // namespace

// --- Sharing the song or the vote ---

void KVTLiveShowViewController::purchase(KVTIconButton&) {
  // Offline, the tap does nothing: no selection is reset and no event is sent.
  if (!screen_kit::internetReachable()) return;
  // Both services are set off and the last song is dropped before a new one is chosen.
  shareQuestions_->setTwitterDelegate(false);
  shareQuestions_->setFriendnetDelegate(false);
  selectedSong_.reset();
  const int p = currentPage_;
  // Only an artist or act page that holds its object gives a song. On a vote or results page, or
  // at an index outside artists_ such as -1 before any page, selectedSong_ stays empty.
  if (p >= 0 && p < static_cast<int>(artists_.size())) {
    const KVTLiveShowPage& page = artists_[static_cast<std::size_t>(p)];
    if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist)
      selectedSong_ = std::make_shared<KVTSharingSong>(page.artist->createSong());
    else if (page.kind == KVTLiveShowPage::Kind::Act && page.act)
      selectedSong_ = std::make_shared<KVTSharingSong>(page.act->createSong());
  }
  // The event carries the song's purchase link, or nothing when no song was made.
  KVTSendEvent("buttonPress", "liveShowSongPurchase",
               selectedSong_ ? selectedSong_->iosPurchaseUrl() : std::nullopt, base::Value(1));
  // The lambdas capture this copy of the pointer, so they still share the song if selectedSong_ is
  // reset before they run.
  const auto song = selectedSong_;
  // When start returns true the store opens after the delay; when it returns false nothing more
  // happens here.
  if (shareQuestions_->start(
          screen_kit::localizedText("music_shop_twitter_alert_text"),
          {[song](KVTTwitterService& twitter) { twitter.shareSong(song); },
           [song](KVTFriendnetService& friendnet) { return friendnet.shareSong(song); }}))
    openStoreLater();
}

void KVTLiveShowViewController::openStoreLater() {
  // The delayed block holds the screen only weakly, so a screen released before
  // kLiveShowStoreDelay passes opens nothing.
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
  // The song is taken out, so one selection opens the store at most once even if this runs again.
  auto song = std::move(selectedSong_);
  selectedSong_.reset();
  // Nothing opens without a song or its purchase link.
  if (!song || !song->iosPurchaseUrl()) return;
  // Links come from the back end: only the store's own kinds are opened.
  if (!KVTIsStoreLink(*song->iosPurchaseUrl())) return;
  ui::Application::sharedApplication()->openURL(*song->iosPurchaseUrl());
}

void KVTLiveShowViewController::askAboutFN() { shareQuestions_->askAboutFN(); }

// Makes a new wrapper on each call that shares the selected entry; null when no entry is selected.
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
  // The tick stops while a question is asked. resumeTickAfterQuestions, reached from doOpeniTunes
  // and startVideo, starts it again.
  if (timer_) timer_->invalidate();
}

void KVTLiveShowViewController::finishShareQuestions() {
  // startVideo, which finishAfterFriendnet may call, reads the entry, so the entry is reset only
  // afterwards.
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
  // The strong reference keeps the screen alive until shareQuestions_ has handled the answer.
  auto keep = self();
  shareQuestions_->answer(alert.tag(), index);
}
