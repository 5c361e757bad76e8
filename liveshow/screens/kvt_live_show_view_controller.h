#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "content/widgets/kvt_icon_button.h"
#include "liveshow/screens/repeating_timer.h"
#include "liveshow/services/kvt_live_show_result_service.h"
#include "liveshow/services/kvt_live_show_service.h"
#include "liveshow/services/kvt_live_show_voting_table_service.h"
#include "liveshow/views/kvt_horizontal_timeline.h"
#include "liveshow/views/kvt_live_show_target.h"
#include "liveshow/views/kvt_live_show_voting_table_view.h"
#include "platform/gfx/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "shell/kit/share_questions.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/screens/screen_protocols.h"
#include "shell/social/kvt_friendnet_service.h"
#include "shell/social/kvt_twitter_service.h"

// Tags of the screen's views and alerts.
inline constexpr int kLiveShowPageViewTag = 555;
inline constexpr int kLiveShowErrorViewTag = 1000;
inline constexpr int kLiveShowTwitterAlertTag = kShareQuestionTwitterTag;
inline constexpr int kLiveShowFriendnetAlertTag = kShareQuestionFriendnetTag;
// Seconds between the open-page checks.
inline constexpr double kLiveShowTickInterval = 30.0;
// Seconds between the last sharing step of a purchase and the store page.
inline constexpr double kLiveShowStoreDelay = 0.75;
// Seconds before a marked remind button lights up.
inline constexpr double kLiveShowRemindHighlightDelay = 0.2;
// Seconds after a page switch before the texts of the pages beside it are
// laid out: the new page's first frames come first.
inline constexpr double kLiveShowTextsAheadDelay = 2.0;
// Seconds before a configuration push reloads the running order.
inline constexpr double kLiveShowReloadDelay = 1.0;

// The screen that follows a running show: the running-order strip on top,
// the page under its pointer below (artist or act, the voting table, the
// results). Pages open by their start times, re-checked every 30 s; in
// go-live mode the screen follows the newest open page itself. It also
// runs the vote, purchase and remind-to-vote flows of its pages with their
// first-time sharing questions. Owns its services; they, the timer, the
// page views, the pop-up and every delayed block reach it weakly. Phone
// and tablet: the page views come in the device's idiom. Main thread.
class KVTLiveShowViewController : public KVTBaseContentViewController,
                                  public KVTConfigPushEnabledViewController,
                                  public KVTPageListOwner,
                                  public KVTLiveShowServiceDelegate,
                                  public KVTLiveShowResultServiceDelegate,
                                  public KVTLiveShowVotingTableServiceDelegate,
                                  public KVTLiveShowTarget,
                                  public ui::ScrollViewDelegate,
                                  public ui::AlertViewDelegate,
                                  public KVTTwitterServiceDelegate,
                                  public KVTFriendnetServiceDelegate,
                                  public KVTShareQuestionsScreen {
 public:
  static constexpr const char* kClassName = "KVTLiveShowViewController";

  KVTLiveShowViewController();
  ~KVTLiveShowViewController() override;

  // --- State ---
  const KVTPageModel& artists() const { return artists_; }
  const std::vector<std::shared_ptr<KVTHorizontalTimelineCell>>& horizontalTimelineCells() const {
    return horizontalTimelineCells_;
  }
  int maxPage() const { return maxPage_; }
  int currentPage() const { return currentPage_; }
  bool autoScroll() const { return autoScroll_; }
  std::optional<std::string> ddiVotedFor() const;
  KVTResults results() const;
  const std::shared_ptr<KVTSharingSong>& selectedSong() const { return selectedSong_; }
  const std::shared_ptr<KVTVotingTableEntry>& selectedVotingTableEntry() const {
    return selectedVotingTableEntry_;
  }
  const std::vector<std::shared_ptr<KVTVotingTableEntry>>& votingTableEntries() const {
    return votingTableEntries_;
  }
  // The photos of the pages beside the one shown decoded so far: the next
  // page's first, then the previous page's.
  std::vector<std::shared_ptr<const gfx::Image>> photosAhead() const;
  // The artist or act page built ahead for the page after the shown one,
  // or null.
  std::shared_ptr<ui::ScrollView> pageAhead() const { return pageAhead_.view; }
  // The voting table loaded and built ahead while the vote page is next,
  // or null.
  std::shared_ptr<KVTLiveShowVotingTableView> votingTableAhead() const { return voteAhead_.view; }
  const std::shared_ptr<KVTVotingConfiguration>& votingConfig() const { return votingConfig_; }
  const std::shared_ptr<ui::Button>& goLiveButton() const { return goLiveButton_; }
  const std::shared_ptr<ui::View>& horizontalContainer() const { return horizontalContainer_; }
  const std::shared_ptr<ui::ScrollView>& horizontalTimeline() const { return horizontalTimeline_; }
  const std::shared_ptr<KVTCustomScrollerHitView>& scrollerHitView() const {
    return scrollerHitView_;
  }
  const std::shared_ptr<RepeatingTimer>& timer() const { return timer_; }
  const std::shared_ptr<KVTLiveShowService>& liveShowService() const { return liveShowService_; }
  const std::shared_ptr<KVTLiveShowResultService>& liveShowResultsService() const {
    return liveShowResultsService_;
  }
  const std::shared_ptr<KVTLiveShowVotingTableService>& liveShowVotingTableService() const {
    return liveShowVotingTableService_;
  }
  const std::shared_ptr<KVTTwitterService>& twitterService() const { return twitterService_; }
  const std::shared_ptr<KVTFriendnetService>& friendnetService() const {
    return friendnetService_;
  }
  // The page view shown (tag 555), or null.
  std::shared_ptr<ui::View> pageView();

  // --- Lifecycle and the shell's hooks ---
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void adjustWhenMenuOpens(bool opens) override;
  void reloadContent() override;
  bool respondsToReloadResultsOnly() const override { return true; }
  void reloadResultsOnly() override;
  void setArtists(const KVTPageModel& artists) override { artists_ = artists; }
  bool isKindOfClass(std::string_view name) const override;

  // --- Services ---
  void sucessfullyLoadedArtists(const KVTPageModel& pages, bool cached) override;
  void failedLoadingArtists(const std::string& message) override;
  void failedLoadingNoLiveMode() override;
  void successfullyLoadedResults(const KVTResults& rows, const std::string& event) override;
  void failedLoadingResults(const std::string& message,
                            const std::optional<std::string>& event) override;
  void successfullyLoadedVotingTable(const KVTVotingTable& entries,
                                     std::shared_ptr<KVTVotingConfiguration> config,
                                     const std::string& event) override;
  void failedLoadingVotingTable(const std::string& message,
                                const std::optional<std::string>& event) override;
  void notAllowedToVote(const std::string& message) override;

  // --- Strip ---
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;

  // --- Pages ---
  void createGoLiveButton();
  void goLivePressed();
  void createTimer();
  void determineMaxPage();
  // Builds the strip and its cells for a page list, turns go-live on and
  // shows the newest open page.
  void buildStrip(const KVTPageModel& pages);
  void warmPageFonts();
  void scrollToCurrentlyRunningPage();
  int calcCurrentPage() const;
  bool changeContent();
  // `switching`: the page was just switched to (the one left goes later).
  void handelVotesOrResults(const KVTLiveShowPage& page, bool switching = false);
  // `copyShown`: the table loaded ahead shows meanwhile (no overlay), and
  // stays when the service answers with the stored table.
  void doLoadVotingTable(bool copyShown = false);
  void displayArtist(const std::shared_ptr<KVTArtist>& artist);
  void displayAct(const std::shared_ptr<KVTAct>& act);
  void displayError(const std::string& message);
  void createErrorMessage(const ui::Rect& frame, const std::string& message);

  // --- What the page views ask ---
  void disableAutoScroll() override;
  void doLoadResults() override;
  void vote(KVTIconButton& sender) override;
  std::shared_ptr<ui::NavigationController> targetNavigationController() override;
  void afterVote(bool voted, const std::string& ddi) override;
  std::shared_ptr<ui::ViewController> targetViewController() override;
  void purchase(KVTIconButton& sender);
  void remindToVote(KVTIconButton& sender);

  // --- Vote and purchase flows ---
  void doAfterVotingAction(const std::string& ddi);
  void askAboutFN();
  void startVideo();
  void doOpeniTunes();
  void doRemindToVoteButtonHighlight(KVTIconButton& button);
  void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

  // Twitter's answers (any thread).
  void successfullySharedSong(const KVTSharingSongPtr& song) override;
  void successfullySharedVote(const KVTSharingItemPtr& entry) override;
  void failedSharingSongOrVote(const std::string& text) override;
  void failedPostingNoAccount() override;
  // Friendnet's answers (any thread; reach the screen through a relay).
  void successfullySharedSongToFN(const KVTSharingSongPtr& song) override;
  void successfullySharedVoteToFN(const KVTSharingItemPtr& entry) override;
  void failedSharingSongOrVoteToFN(const std::string& text) override;
  void successfullyLoggedIntoFriendnet() override;
  void failedLoggingIntoFriendnet(const std::string& text) override;
  void successfullyAddedWritePermission() override;
  void failedAddingWritePermission(const std::string& text) override;

  // The share questions' view of the screen.
  std::string friendnetQuestionText() override;
  void shareOnTwitter(KVTTwitterService& twitter) override;
  bool shareOnFriendnet(KVTFriendnetService& friendnet) override;
  void willAskShareQuestion() override;
  void finishShareQuestions() override;

  // The song code of a vote button's tag: two digits at least ("07").
  static std::string ddiText(int tag);

 private:
  std::shared_ptr<KVTLiveShowViewController> self();
  void onMain(std::function<void(KVTLiveShowViewController&)> work);
  // `later`: held until the switch's work ahead runs (a switch).
  void removePageView(bool later = false);
  template <typename Page>
  void wirePage(Page& page, const std::shared_ptr<ui::ScrollView>& view);
  void placePage(const std::shared_ptr<ui::ScrollView>& view);
  // What an artist or act page would show now (its texts, photos, frame
  // and language): a page built ahead serves only while this holds.
  std::string pageContent(const KVTLiveShowPage& page) const;
  // Builds the artist or act page at `index` while the viewer looks at the
  // one before it (main thread, outside a switch).
  void buildPageAhead(int index);
  // The page built ahead for `index` if it still shows what that page
  // would; the one held is let go either way.
  std::shared_ptr<ui::ScrollView> takePageAhead(int index);
  // Whether the page shown is the vote page.
  bool showsVotePage() const;
  // Loads the voting table for the vote page at `index` while the page
  // before it shows; its reply builds the table, held for the switch.
  void loadVotingTableAhead(int index);
  // Shows the table built ahead when it was built for the page shown as it
  // is now; false (and let go) otherwise.
  bool showVotingTableAhead();
  void insertPageView(const std::shared_ptr<ui::View>& view);
  // Hides the strip's cells that lie more than a cell outside its
  // container: frames then walk only the few that can show.
  void showCellsNearWindow();
  void setDdiVotedFor(std::optional<std::string> ddi);
  // Decodes the photos of the pages beside the one shown off the main
  // thread, while the viewer looks at this one, and holds them: the named
  // images then give them to either page when it is built.
  void decodePhotosAhead();
  // A while after the switch, once the page shows, builds the next artist
  // or act page and lays out the texts of the pages beside it on the main
  // thread (layouts are kept per thread).
  void layOutTextsAhead();
  void openStoreLater();
  KVTSharingItemPtr selectedVoteItem() const;
  // The video after a vote, or the store after a purchase, when a
  // Friendnet step ended the flow.
  void finishAfterFriendnet();
  // The first-time questions stop the 30 s check: the end of their flow
  // (the store or the video) starts it again while the screen shows.
  void resumeTickAfterQuestions();

  std::shared_ptr<KVTSharingSong> selectedSong_;
  mutable std::mutex mutex_;
  KVTResults results_;
  std::shared_ptr<KVTVotingTableEntry> selectedVotingTableEntry_;
  std::atomic<bool> autoScroll_{false};
  std::optional<std::string> ddiVotedFor_;
  std::shared_ptr<ui::Button> goLiveButton_;
  KVTPageModel artists_;
  // The characters warmPageFonts last loaded the page fonts for.
  std::string warmedText_;
  std::vector<std::shared_ptr<KVTVotingTableEntry>> votingTableEntries_;
  std::shared_ptr<KVTTwitterService> twitterService_;
  std::shared_ptr<KVTVotingConfiguration> votingConfig_;
  std::shared_ptr<KVTFriendnetService> friendnetService_;
  std::shared_ptr<KVTLiveShowService> liveShowService_;
  std::shared_ptr<KVTCustomScrollerHitView> scrollerHitView_;
  std::atomic<int> maxPage_{0};
  std::shared_ptr<KVTLiveShowVotingTableService> liveShowVotingTableService_;
  std::shared_ptr<ui::View> horizontalContainer_;
  std::shared_ptr<RepeatingTimer> timer_;
  std::shared_ptr<ui::ScrollView> horizontalTimeline_;
  std::shared_ptr<KVTLiveShowResultService> liveShowResultsService_;
  std::vector<std::shared_ptr<KVTHorizontalTimelineCell>> horizontalTimelineCells_;
  std::atomic<int> currentPage_{0};
  struct PhotosAhead {
    std::mutex mutex;
    std::vector<std::shared_ptr<const gfx::Image>> photos;
  };
  std::shared_ptr<PhotosAhead> photosAhead_;
  struct PageAhead {
    int index = -1;
    std::string content;
    std::shared_ptr<ui::ScrollView> view;
  };
  PageAhead pageAhead_;
  struct VoteAhead {
    int index = -1;
    std::string locale;
    std::vector<std::shared_ptr<KVTVotingTableEntry>> entries;
    std::shared_ptr<KVTVotingConfiguration> config;
    std::shared_ptr<KVTLiveShowVotingTableView> view;
  };
  VoteAhead voteAhead_;
  // The scoreboard's headline row made while the results page is next.
  ui::TableViewCellPtr resultsHeadlineAhead_;
  // The vote page a voting table reply in flight is loaded ahead for.
  int voteAheadWanted_ = -1;
  // Within the call that starts loading it ahead.
  bool loadingVoteAhead_ = false;
  // The table loaded ahead shows while the switch asks for it again.
  bool voteCopyShown_ = false;
  // Pages a switch took off the screen, let go with the work ahead.
  std::vector<std::shared_ptr<ui::View>> pagesLeft_;

  // The scroll callbacks hold it for their whole body.
  std::recursive_mutex scrollLock_;
  std::shared_ptr<KVTShareQuestions> shareQuestions_;
  // The container's width, for the side menu's shift.
  double width_ = 320;
};
