/*
 * Drives the live-show screen end to end on the manual clock against the scripted back end. Each
 * test serves a show with serveShow, moves the clock with runTo and opens the screen with open. It
 * then checks the strip, the page shown, alerts, opened links, analytics hits, rendering, and the
 * pages, photos and voting tables prepared ahead of the next page. settle drains the run loop,
 * runs one clock second and drains again, so replies and the strip's animation end before any
 * check. close releases the window, the navigation controller and the screen, and TearDown closes
 * again, so a test may close and reopen to act as a relaunch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/countdown/kvt_countdown_view_controller.h"
#include "content/video/kvt_video_view_controllers.h"
#include "content/video/video_stream_extractor.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/widgets/progress_overlay.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "liveshow/views/kvt_live_show_pages.h"
#include "liveshow/views/kvt_live_show_results_views.h"
#include "liveshow/views/kvt_live_show_voting_table_view.h"
#include "liveshow/views/kvt_voting_pop_up_view.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/compositor.h"
#include "platform/ui/device_input.h"
#include "platform/ui/device_log.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/snapshot.h"
#include "sdk/friendnet/session.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/social/kvt_twitter_defaults.h"
#include "tests/liveshow/analytics_recorder.h"
#include "tests/liveshow/live_show_fixture.h"
#include "tests/liveshow/view_helpers.h"

namespace liveshowtest {
namespace {

// Registered under both settings class names, so a flow that pushes the settings screen gets this
// empty controller. The test recognises it by its type. isKindOfClass answers false for every
// name.
class SettingsStandIn : public KVTBaseContentViewController {
 public:
  bool isKindOfClass(std::string_view) const override { return false; }
};

// The screen in a navigation controller in a key window, against a show
// whose pages open on the manual clock: the opening act at once, SE after
// 10 s, DE after 40 s, the vote after 70 s and the results after 200 s.
class LiveShowScreenTest : public LiveShowViewTest {
 protected:
  void SetUp() override {
    LiveShowViewTest::SetUp();
    ProgressOverlay::resetSharedView();
    ui::DeviceLog::shared().clear();
    // A fixed app ID for the social session during each test. TearDown clears it along with the
    // active session.
    FNSession::setDefaultAppID(std::string("2014052401"));
    // Watch pages are asked of the loopback server, which has none, so a presented video closes
    // again.
    VideoStreamExtractor::setWatchPageBaseURL(server_.url(""));
    for (const char* name :
         {"KVTTwitterSettingsViewController", "KVTTwitterSettingsViewControlleriPad"})
      ui::ClassRegistry::registerClass<SettingsStandIn>(name);
    // Both first-auto-posting flags start true, so the first vote or purchase asks the Twitter and
    // Friendnet questions. Tests that want no alerts set both flags false.
    defaults().setBool(kTwitterFirstAutoPostingKey, true);
    defaults().setBool("friendnetAccountFirstAutoPosting", true);
    // The bar's title style is set by the first navigation controller made.
    KVTNavigationController::initWithRootViewController(nullptr);
    // start_ is the show's zero time. Every startTime and every runTo target counts from it.
    start_ = clock_.now().timeIntervalSince1970();
    serveShow("sf1");
  }
  void TearDown() override {
    close();
    ProgressOverlay::resetSharedView();
    FNSession::setActiveSession(nullptr);
    FNSession::setDefaultAppID(std::nullopt);
    VideoStreamExtractor::setWatchPageBaseURL("");
    LiveShowViewTest::TearDown();
  }

  // "yyyy-MM-ddTHH:mm:ssZ" of the show's start plus `seconds`.
  std::string at(double seconds) const {
    // Seconds past start_ are truncated to whole seconds and printed in UTC. For example, at(10)
    // is the instant ten seconds after start_.
    time_t t = static_cast<time_t>(start_ + seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return text;
  }

  // JSON of one artist. SE gets ddi 02 and any other code 03. It has five post-vote video URLs
  // ending in thanks<code>1 to thanks<code>5, the given purchase URL, and one default-locale info
  // with the country name and a bio.
  static std::string artist(const std::string& code, const std::string& name,
                            const std::string& url) {
    std::string videos;
    for (int i = 1; i <= 5; ++i)
      videos += R"(, "postVoteVideoUrl)" + std::to_string(i) +
                R"(": "https://video.example/watch?v=thanks)" + code + std::to_string(i) + "\"";
    return R"({"countryCode": ")" + code + R"(", "ddi": "0)" + (code == "SE" ? "2" : "3") +
           R"(", "name": "Singer )" + code + R"(", "song": "Song )" + code +
           R"(", "iosPurchaseMode": "song", "iosPurchaseUrl": ")" + url + "\"" + videos +
           R"(, "infos": [{"locale": "default", "countryName": ")" + name +
           R"(", "bio": "A singer from )" + name + R"(."}]})";
  }

  // Scripts every path of `event`. The five slots are at pos 10 to 50 and open at -100, 10, 40, 70
  // and 200 s. SE's purchase link is a store link and DE's is of another kind. Results are
  // scripted for both sf1 and fin whatever the event.
  void serveShow(const std::string& event) {
    event_ = event;
    const char* contents[] = {"Open", "SE", "DE", "Vote", "results"};
    const double starts[] = {-100, 10, 40, 70, 200};
    std::string slots = "[";
    for (int i = 0; i < 5; ++i) {
      if (i) slots += ",";
      slots += R"({"pos": )" + std::to_string((i + 1) * 10) + R"(, "content": ")" + contents[i] +
               R"(", "startTime": ")" + at(starts[i]) + "\"}";
    }
    // The running order and the artists carry etags, so a later 304 for them means the content is
    // unchanged.
    answer("/api/v1/liveshow/runOrders/" + event, {200, slots + "]", "\"o1\""});
    answer("/api/v1/liveshow/artists/" + event,
           {200,
            R"({"artists": [)" + artist("SE", "Sweden", "https://music.example/song/se") + "," +
                artist("DE", "Germany", "javascript:alert(1)") + "]}",
            "\"a1\""});
    answer("/api/v1/liveshow/votingConfig/" + event,
           {200, R"({"countryCode": "NO", "destination": "0900123", "voteVia": "sms"})", ""});
    answer("/api/v1/liveshow/votingTable/" + event,
           {200, R"([{"countryCode": "SE", "ddi": "02"}, {"countryCode": "DE", "ddi": "03"}])",
            ""});
    answer("/api/v1/liveshow/results/sf1", {200, R"({"summaryTable": ["SE"]})", ""});
    // The summary gives SE's points as the string "12" and DE's as the number -1. The scoreboard
    // test expects DE's points to read -1.
    answer("/api/v1/liveshow/results/fin",
           {200, R"({"summary": [{"SE": "12"}, {"DE": -1}],
                     "localizedCountryNames": [{"SE": {"default": "Sweden"}},
                                               {"DE": {"default": "Germany"}}]})",
            ""});
  }

  // Each call makes a new screen and window. settle lets the first loads and the strip's move
  // finish.
  void open() {
    screen_ = std::make_shared<KVTLiveShowViewController>();
    nav_ = KVTNavigationController::initWithRootViewController(screen_);
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    settle();
  }
  void close() {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    screen_.reset();
    drain();
  }
  // Runs the loop for `seconds` of the manual clock.
  static void run(double seconds) { rl::RunLoop::main().runUntil([] { return false; }, seconds); }
  // Lets replies arrive and the strip's animation end.
  static void settle() {
    drain();
    run(1);
    drain();
  }
  // Moves the clock to the show's start plus `seconds`, ticking on the way.
  void runTo(double seconds) {
    // Runs only the clock time that remains up to start_ + seconds.
    run(start_ + seconds - clock_.now().timeIntervalSince1970());
    settle();
  }

  // The strip is one cell wide, so its width is the cell width and page n rests at offset n times
  // that width.
  double cellWidth() const { return screen_->horizontalTimeline()->frame().size.width; }
  // The viewer drags the strip to rest on `page`.
  void swipeTo(int page) {
    auto strip = screen_->horizontalTimeline();
    // The end of deceleration is sent by hand, as a real drag would end, so the screen treats the
    // resting page as the viewer's own choice.
    strip->setContentOffset({cellWidth() * page, 0});
    screen_->scrollViewDidEndDecelerating(*strip);
    settle();
  }
  template <typename T>
  std::shared_ptr<T> page() {
    return std::dynamic_pointer_cast<T>(screen_->pageView());
  }
  std::string artistShown() {
    auto p = page<KVTLiveShowArtistView>();
    // "-" when the page shown is not an artist page.
    return p ? p->artist()->countryCode() : "-";
  }
  static std::shared_ptr<ui::AlertView> alert() {
    // The newest visible alert, or null when none is up.
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }
  // Checks the top alert's tag, then taps the button with `title` through device input, so the
  // alert's own handling runs. A drain follows.
  void answerAlert(int tag, const std::string& title) {
    auto a = alert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tag(), tag);
    auto button = ui::buttonWithTitle(*a, title);
    ASSERT_TRUE(button);
    ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(*button));
    drain();
  }
  // URLs the application asked the device to open, in order.
  static std::vector<std::string> opened() { return ui::DeviceLog::shared().entries("openURL"); }

  double start_ = 0;
  std::string event_;
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<KVTLiveShowViewController> screen_;
};

TEST_F(LiveShowScreenTest, PagesOpenOneByOneAndGoLiveFollowsThemToTheResults) {
  open();
  EXPECT_EQ(screen_->title(), "Live Show");
  EXPECT_FALSE(screen_->horizontalContainer()->isHidden());
  ASSERT_EQ(screen_->horizontalTimelineCells().size(), 5u);
  // At open only the opening act, which started at -100 s, has begun, so the newest open page is
  // 0.
  EXPECT_EQ(screen_->maxPage(), 0);
  EXPECT_EQ(screen_->currentPage(), 0);
  EXPECT_TRUE(screen_->autoScroll());
  EXPECT_TRUE(screen_->goLiveButton()->isSelected());
  auto act = page<KVTLiveShowActsView>();
  ASSERT_TRUE(act);
  // The page starts at y 65, below the strip's band.
  EXPECT_EQ(act->frame().origin.y, 65);
  // The strip is one cell wide, centred, its cells side by side.
  const double w = cellWidth();
  EXPECT_GT(w, 0);
  EXPECT_DOUBLE_EQ(screen_->horizontalTimeline()->frame().origin.x,
                   (ui::Screen::mainScreen().applicationFrame().size.width - w) / 2);
  EXPECT_DOUBLE_EQ(screen_->horizontalTimelineCells()[3]->frame().origin.x, 3 * w);
  EXPECT_DOUBLE_EQ(screen_->horizontalTimeline()->contentSize().width, 5 * w);

  // Each tick finds the newest open page and moves to it.
  struct Step {
    double at;
    int maxPage;
    std::string shown;
  };
  // Each target is past a page's start: 31 after 10, 61 after 40, 91 after 70 and 211 after 200.
  for (const Step& step : {Step{31, 1, "SE"}, Step{61, 2, "DE"}, Step{91, 3, "vote"},
                           Step{211, 4, "results"}}) {
    runTo(step.at);
    SCOPED_TRACE(step.shown);
    EXPECT_EQ(screen_->maxPage(), step.maxPage);
    EXPECT_EQ(screen_->currentPage(), step.maxPage);
    if (step.shown == "vote") {
      auto table = page<KVTLiveShowVotingTableView>();
      ASSERT_TRUE(table);
      EXPECT_FALSE(table->disableAll());
      EXPECT_EQ(table->entries().size(), 2u);
      // The voting table starts at y 32 and is 108 points shorter than the application frame.
      EXPECT_EQ(table->frame(), ui::Rect(0, 32, 320,
                                         ui::Screen::mainScreen().applicationFrame().size.height -
                                             108));
    } else if (step.shown == "results") {
      auto results = page<KVTLiveShowSemiFinalResultsView>();
      ASSERT_TRUE(results);
      // The sf1 results list only SE.
      ASSERT_EQ(results->artists().size(), 1u);
      EXPECT_EQ(results->artists()[0]->countryCode(), "SE");
    } else {
      EXPECT_EQ(artistShown(), step.shown);
    }
  }
  // The results page stops go-live and the tick.
  EXPECT_FALSE(screen_->autoScroll());
  EXPECT_FALSE(screen_->goLiveButton()->isSelected());
  EXPECT_FALSE(screen_->timer()->isValid());
  // The result list sits below the strip's touch catcher.
  const auto& subviews = screen_->view()->subviews();
  auto pos = [&](const ui::View* v) {
    for (std::size_t i = 0; i < subviews.size(); ++i)
      if (subviews[i].get() == v) return static_cast<int>(i);
    return -1;
  };
  // The lower index puts the page beneath the hit view in drawing order, so the hit view gets
  // touches first.
  EXPECT_LT(pos(screen_->pageView().get()), pos(screen_->scrollerHitView().get()));
}

TEST_F(LiveShowScreenTest, TheStripSnapsBackFromUnopenedPagesAndASwipeEndsGoLive) {
  // The clock moves before open, so the screen opens with pages up to DE already started.
  runTo(61);
  open();
  ASSERT_EQ(screen_->maxPage(), 2);
  EXPECT_EQ(artistShown(), "DE");
  // Resting on the vote page, not open yet: back to the newest open page.
  auto strip = screen_->horizontalTimeline();
  // Offset 3 is the vote page, whose start at 70 s has not come yet at 61 s.
  strip->setContentOffset({cellWidth() * 3, 0});
  settle();
  EXPECT_DOUBLE_EQ(strip->contentOffset().x, cellWidth() * 2);
  EXPECT_TRUE(strip->isScrollEnabled());
  EXPECT_EQ(artistShown(), "DE");
  EXPECT_TRUE(screen_->autoScroll());

  // A swipe ending on the same page keeps go-live; on another page ends it.
  swipeTo(2);
  EXPECT_TRUE(screen_->autoScroll());
  // Page 1 differs from the current page 2, so the swipe ends go-live.
  swipeTo(1);
  EXPECT_EQ(artistShown(), "SE");
  EXPECT_FALSE(screen_->autoScroll());
  EXPECT_FALSE(screen_->goLiveButton()->isSelected());
  // Off, the tick leaves the viewer where they are; go-live brings them back.
  runTo(92);
  EXPECT_EQ(screen_->maxPage(), 3);
  EXPECT_EQ(artistShown(), "SE");
  screen_->goLivePressed();
  settle();
  EXPECT_TRUE(screen_->autoScroll());
  EXPECT_EQ(screen_->currentPage(), 3);
  EXPECT_TRUE(page<KVTLiveShowVotingTableView>());
  // Scrolling an artist page ends go-live too.
  swipeTo(0);
  // Go-live is turned back on with no settle after it, so the SE page is still shown when its own
  // scroll is tested.
  screen_->goLivePressed();
  settle();
  swipeTo(1);
  screen_->goLivePressed();
  EXPECT_TRUE(screen_->autoScroll());
  auto artistPage = page<KVTLiveShowArtistView>();
  ASSERT_TRUE(artistPage);
  artistPage->setContentOffset({0, 20});
  EXPECT_FALSE(screen_->autoScroll());
}

TEST_F(LiveShowScreenTest, ACachedReplyOnlyRecountsAndAShownVotingTableIsNotReloaded) {
  runTo(92);
  open();
  ASSERT_EQ(screen_->currentPage(), 3);
  auto table = page<KVTLiveShowVotingTableView>();
  ASSERT_TRUE(table);
  const auto cells = screen_->horizontalTimelineCells();
  // Table requests so far. The checks below must add none.
  const int tableLoads = server_.countOf("/api/v1/liveshow/votingTable/sf1");

  // Nothing changed at the back end: the strip and the page stay.
  answer("/api/v1/liveshow/runOrders/sf1", {304, "", ""});
  answer("/api/v1/liveshow/artists/sf1", {304, "", ""});
  screen_->reloadContent();
  settle();
  // The same cell objects as before, so the 304s led to no rebuild of the strip.
  EXPECT_EQ(screen_->horizontalTimelineCells(), cells);
  EXPECT_EQ(page<KVTLiveShowVotingTableView>(), table);
  // The tick on a shown voting table loads nothing either, even once a
  // later page opened while go-live is off.
  screen_->goLivePressed();
  ASSERT_FALSE(screen_->autoScroll());
  runTo(230);
  // The results page opened at 200 s, but the table on screen is kept and not fetched again.
  EXPECT_EQ(screen_->maxPage(), 4);
  settle();
  EXPECT_EQ(page<KVTLiveShowVotingTableView>(), table);
  EXPECT_EQ(server_.countOf("/api/v1/liveshow/votingTable/sf1"), tableLoads);
}

TEST_F(LiveShowScreenTest, ANewRunningOrderUnderUnchangedArtistsRebuildsTheStrip) {
  runTo(31);
  open();
  ASSERT_EQ(screen_->horizontalTimelineCells().size(), 5u);
  ASSERT_EQ(screen_->currentPage(), 1);
  // An interval act joins after SE, open since 20 s; the artists answer 304.
  std::string slots = "[";
  // Six slots now: interval1 at 20 s sits between SE and DE and moves DE, the vote and the results
  // one page on.
  const char* contents[] = {"Open", "SE", "interval1", "DE", "Vote", "results"};
  const double starts[] = {-100, 10, 20, 40, 70, 200};
  for (int i = 0; i < 6; ++i)
    slots += std::string(i ? "," : "") + R"({"pos": )" + std::to_string((i + 1) * 10) +
             R"(, "content": ")" + contents[i] + R"(", "startTime": ")" + at(starts[i]) + "\"}";
  answer("/api/v1/liveshow/runOrders/sf1", {200, slots + "]", "\"o2\""});
  answer("/api/v1/liveshow/artists/sf1", {304, "", ""});
  screen_->reloadContent();
  settle();
  // artists() holds one entry per slot, so there are six now.
  ASSERT_EQ(screen_->artists().size(), 6u);
  EXPECT_EQ(screen_->horizontalTimelineCells().size(), 6u);
  EXPECT_EQ(screen_->horizontalTimeline()->contentSize().width, cellWidth() * 6);
  // At 31 s the open slots are Open, SE and interval1, so the newest open page is 2.
  EXPECT_EQ(screen_->maxPage(), 2);
  // Go-live follows to the act, and pointer, page and page list agree.
  EXPECT_EQ(screen_->currentPage(), 2);
  EXPECT_EQ(screen_->horizontalTimeline()->contentOffset().x, cellWidth() * 2);
  EXPECT_TRUE(page<KVTLiveShowActsView>());
  // The next check finds the same list and keeps the cells.
  const auto cells = screen_->horizontalTimelineCells();
  // At 66 s DE, now page 3, has opened. The server still returns the six-slot list, and because it
  // matches, the cells are kept and only the page moves.
  runTo(66);
  EXPECT_EQ(screen_->horizontalTimelineCells(), cells);
  EXPECT_EQ(screen_->currentPage(), 3);
  EXPECT_EQ(artistShown(), "DE");
}

TEST_F(LiveShowScreenTest, EmptiedPagesAreRebuiltByTheNextReload) {
  runTo(31);
  open();
  const auto cells = screen_->horizontalTimelineCells();
  // The tablet's settings sheet closing: pages emptied, then the reload.
  answer("/api/v1/liveshow/runOrders/sf1", {304, "", ""});
  answer("/api/v1/liveshow/artists/sf1", {304, "", ""});
  // Emptying the page list makes the next reload rebuild the strip, even though both replies are
  // 304.
  screen_->setArtists({});
  EXPECT_TRUE(screen_->artists().empty());
  screen_->reloadContent();
  settle();
  ASSERT_EQ(screen_->horizontalTimelineCells().size(), 5u);
  // A new first cell shows that the strip was rebuilt.
  EXPECT_NE(screen_->horizontalTimelineCells()[0], cells[0]);
  EXPECT_EQ(artistShown(), "SE");
}

TEST_F(LiveShowScreenTest, AVotePageBehindANewerOpenPageDisablesEveryVote) {
  runTo(221);
  open();
  ASSERT_EQ(screen_->currentPage(), 4);
  ASSERT_TRUE(page<KVTLiveShowSemiFinalResultsView>());
  // The vote page is reached by swiping back while the newer results page is open, so every vote
  // on it is disabled.
  swipeTo(3);
  auto table = page<KVTLiveShowVotingTableView>();
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->disableAll());
}

TEST_F(LiveShowScreenTest, AResultsPushReloadsOnlyOnTheNewestPage) {
  // Before the first page list: nothing.
  setReachable(false);
  open();
  screen_->reloadResultsOnly();
  settle();
  EXPECT_FALSE(screen_->pageView());
  close();
  setReachable(true);
  runTo(92);
  open();
  ASSERT_TRUE(page<KVTLiveShowVotingTableView>());
  // On an older page: nothing.
  swipeTo(2);
  screen_->reloadResultsOnly();
  settle();
  // No results request is made away from the newest page.
  EXPECT_EQ(server_.countOf("/api/v1/liveshow/results/sf1"), 0);
  EXPECT_EQ(artistShown(), "DE");

  // On the newest page (the vote page) the results replace the table ...
  swipeTo(3);
  ASSERT_TRUE(page<KVTLiveShowVotingTableView>());
  screen_->reloadResultsOnly();
  settle();
  EXPECT_EQ(server_.countOf("/api/v1/liveshow/results/sf1"), 1);
  EXPECT_TRUE(page<KVTLiveShowSemiFinalResultsView>());
  // ... until the next tick shows the voting table again.
  screen_->goLivePressed();
  settle();
  EXPECT_TRUE(page<KVTLiveShowVotingTableView>());
}

TEST_F(LiveShowScreenTest, TheFinalScoreboardChangesBetweenTwoReplies) {
  // The final, event fin with its own scripted paths, so the page shown is the scoreboard.
  setEvent("fin");
  serveShow("fin");
  runTo(221);
  open();
  auto board = page<KVTLiveShowFinalResultsView>();
  ASSERT_TRUE(board);
  ASSERT_EQ(board->artists().size(), 2u);
  EXPECT_EQ(board->artists()[1]->points, -1);
  EXPECT_EQ(screen_->results().scoreboard.size(), 2u);

  answer("/api/v1/liveshow/results/fin",
         {200, R"({"summary": [{"DE": "20"}, {"SE": "12"}]})", ""});
  screen_->reloadResultsOnly();
  settle();
  board = page<KVTLiveShowFinalResultsView>();
  ASSERT_TRUE(board);
  EXPECT_EQ(board->artists()[0]->countryCode, "DE");
  EXPECT_EQ(board->artists()[0]->points, 20);
  // A pull on the list by the finger reloads too.
  ASSERT_TRUE(pullDown(*window_, *board->resultsTable()));
  settle();
  // Three results requests in all: the first load, the push and the pull.
  EXPECT_EQ(server_.countOf("/api/v1/liveshow/results/fin"), 3);
  // The pull builds a new scoreboard view.
  EXPECT_NE(page<KVTLiveShowFinalResultsView>(), board);
}

TEST_F(LiveShowScreenTest, RemindMarksLightUpLaterAndOutliveARelaunch) {
  runTo(31);
  open();
  auto artistPage = page<KVTLiveShowArtistView>();
  ASSERT_TRUE(artistPage);
  auto remind = artistPage->remindButton();
  ASSERT_TRUE(remind);
  EXPECT_FALSE(remind->isSelected());
  // The mark lights after a delay: still off at 0.1 s and on by 0.25 s, when it is also stored
  // with the service.
  screen_->remindToVote(*remind);
  run(0.1);
  EXPECT_FALSE(remind->isSelected());
  run(0.15);
  EXPECT_TRUE(remind->isSelected());
  EXPECT_TRUE(screen_->liveShowService()->isStoredRemindToVote(*artistPage->artist()));

  // Closing and opening again makes a new screen, which reads the stored mark.
  close();
  open();
  remind = page<KVTLiveShowArtistView>()->remindButton();
  EXPECT_TRUE(remind->isSelected());
  EXPECT_TRUE(remind->isHighlighted());
  // Unmarking is at once.
  screen_->remindToVote(*remind);
  EXPECT_FALSE(remind->isSelected());
  EXPECT_FALSE(
      screen_->liveShowService()->isStoredRemindToVote(*page<KVTLiveShowArtistView>()->artist()));
}

TEST_F(LiveShowScreenTest, PreEventHandsTheCentreToTheCountdown) {
  open();
  // Setting the stored configuration to pre-event and reloading swaps the screen for the
  // countdown, and the stack keeps a single controller.
  setEvent("pre-event");
  screen_->reloadContent();
  settle();
  ASSERT_EQ(nav_->viewControllers().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<KVTCountdownViewController>(nav_->topViewController()));
}

TEST_F(LiveShowScreenTest, AVoteIsFollowedUpAtTheNextCheckWithQuestionsAndTheVideo) {
  runTo(92);
  open();
  ASSERT_TRUE(page<KVTLiveShowVotingTableView>());
  KVTIconButton button(ui::Rect(0, 0, 88, 30), "btn_red.png", std::string("Vote"),
                       ui::Color::whiteColor());
  // The button's tag 2 leads to ddi 02, which is SE's code in the voting table.
  button.setTag(2);
  screen_->vote(button);
  // Go-live is disabled while the pop-up is up. The pop-up carries SE's ddi and the voting
  // configuration, NO.
  EXPECT_FALSE(screen_->goLiveButton()->isEnabled());
  auto popUp = std::dynamic_pointer_cast<KVTVotingPopUpView>(screen_->view()->subviews().back());
  ASSERT_TRUE(popUp);
  EXPECT_EQ(popUp->ddi(), "02");
  ASSERT_TRUE(popUp->config());
  EXPECT_EQ(popUp->config()->countryCode(), "NO");

  // A cancelled message leaves nothing to follow up.
  screen_->afterVote(false, "02");
  EXPECT_TRUE(screen_->goLiveButton()->isEnabled());
  EXPECT_FALSE(screen_->ddiVotedFor());
  // A sent message records the ddi. The follow-up waits for the next check.
  screen_->afterVote(true, "02");
  EXPECT_EQ(screen_->ddiVotedFor(), "02");
  EXPECT_FALSE(alert());  // nothing before the next check

  // Thirty clock seconds bring the next check. It turns the recorded ddi into the selected entry,
  // stops the tick and asks the Twitter question.
  run(30);
  drain();
  EXPECT_FALSE(screen_->ddiVotedFor());
  ASSERT_TRUE(screen_->selectedVotingTableEntry());
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message(),
            "Should we tweet your votes from now on? You can change this in the settings at any "
            "time.");
  EXPECT_FALSE(screen_->timer()->isValid());
  answerAlert(kLiveShowTwitterAlertTag, "No");
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message(),
            "Should we post your votes on Friendnet from now on? You can change this in the "
            "settings at any time.");
  // The thank-you video of the voted song is presented (the player asks
  // the loopback server for it and, finding none, closes again).
  auto a = alert();
  ASSERT_TRUE(a);
  ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(*ui::buttonWithTitle(*a, "No")));
  auto video = std::dynamic_pointer_cast<KVTYoutTubeViewController>(nav_->presentedViewController());
  ASSERT_TRUE(video);
  // The ID is the first thank-you video of SE, the country voted for.
  EXPECT_EQ(video->youtubeID(), "thanksSE1");
  settle();
  EXPECT_FALSE(nav_->presentedViewController());
  EXPECT_FALSE(screen_->selectedVotingTableEntry());
  // Answering no to both questions clears both first-auto-posting flags.
  EXPECT_FALSE(defaults().boolForKey(kTwitterFirstAutoPostingKey));
  EXPECT_FALSE(defaults().boolForKey("friendnetAccountFirstAutoPosting"));
}

TEST_F(LiveShowScreenTest, APurchaseOpensOnlyStoreLinksAfterAPause) {
  // Both flags are off, so no question comes before the store.
  defaults().setBool(kTwitterFirstAutoPostingKey, false);
  defaults().setBool("friendnetAccountFirstAutoPosting", false);
  runTo(31);
  open();
  auto artistPage = page<KVTLiveShowArtistView>();
  ASSERT_TRUE(artistPage);
  screen_->purchase(*artistPage->buyButton());
  ASSERT_TRUE(screen_->selectedSong());
  EXPECT_FALSE(alert());
  // The link opens only after a pause: nothing has opened at 0.7 s, and by 0.8 s the link has
  // opened.
  run(0.7);
  EXPECT_TRUE(opened().empty());
  run(0.1);
  EXPECT_EQ(opened(), std::vector<std::string>{"https://music.example/song/se"});
  EXPECT_FALSE(screen_->selectedSong());

  // A link of another kind is never opened.
  runTo(66);
  ASSERT_EQ(artistShown(), "DE");
  // DE's URL is not a store link, so nothing new opens.
  screen_->purchase(*page<KVTLiveShowArtistView>()->buyButton());
  run(1);
  EXPECT_EQ(opened().size(), 1u);
  // Offline a purchase does nothing.
  setReachable(false);
  swipeTo(1);
  screen_->purchase(*page<KVTLiveShowArtistView>()->buyButton());
  EXPECT_FALSE(screen_->selectedSong());
  run(1);
  EXPECT_EQ(opened().size(), 1u);
}

TEST_F(LiveShowScreenTest, TheBuyAndGoLiveButtonsWorkByTouch) {
  defaults().setBool(kTwitterFirstAutoPostingKey, false);
  defaults().setBool("friendnetAccountFirstAutoPosting", false);
  runTo(31);
  open();
  ASSERT_TRUE(screen_->autoScroll());
  ui::DeviceInput input(window_.get());
  // A real tap on buy ends go-live as well.
  ASSERT_TRUE(input.tap(*page<KVTLiveShowArtistView>()->buyButton()));
  EXPECT_FALSE(screen_->autoScroll());
  run(0.8);
  EXPECT_EQ(opened(), std::vector<std::string>{"https://music.example/song/se"});
  // Each tap on go-live toggles it.
  ASSERT_TRUE(input.tap(*screen_->goLiveButton()));
  EXPECT_TRUE(screen_->autoScroll());
  EXPECT_TRUE(screen_->goLiveButton()->isSelected());
  ASSERT_TRUE(input.tap(*screen_->goLiveButton()));
  EXPECT_FALSE(screen_->autoScroll());
}

TEST_F(LiveShowScreenTest, AFirstPurchaseAsksBothQuestionsBeforeTheStore) {
  runTo(31);
  open();
  screen_->purchase(*page<KVTLiveShowArtistView>()->buyButton());
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message(),
            "Should we tweet the songs you buy from now on? You can change this in the settings "
            "at any time.");
  answerAlert(kLiveShowTwitterAlertTag, "No");
  answerAlert(kLiveShowFriendnetAlertTag, "No");
  run(0.8);
  EXPECT_EQ(opened(), std::vector<std::string>{"https://music.example/song/se"});
}

TEST_F(LiveShowScreenTest, AfterAPurchasesQuestionsTheCheckGoesOnFollowingTheShow) {
  runTo(31);
  open();
  ASSERT_TRUE(screen_->autoScroll());
  screen_->purchase(*page<KVTLiveShowArtistView>()->buyButton());
  EXPECT_FALSE(screen_->timer()->isValid());
  answerAlert(kLiveShowTwitterAlertTag, "No");
  answerAlert(kLiveShowFriendnetAlertTag, "No");
  run(0.8);
  ASSERT_EQ(opened().size(), 1u);
  // The store opened with the application still running: the check goes
  // on, and go-live moves to DE once it opens.
  ASSERT_TRUE(screen_->timer());
  EXPECT_TRUE(screen_->timer()->isValid());
  runTo(66);
  EXPECT_EQ(artistShown(), "DE");
}

TEST_F(LiveShowScreenTest, YesToTwitterWithoutAnAccountEndsTheFlowInItsSettings) {
  runTo(31);
  open();
  screen_->purchase(*page<KVTLiveShowArtistView>()->buyButton());
  answerAlert(kLiveShowTwitterAlertTag, "Yes");
  run(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<SettingsStandIn>(nav_->topViewController()));
  EXPECT_FALSE(screen_->selectedSong());
  EXPECT_FALSE(ProgressOverlay::sharedView()->isVisible());
  EXPECT_TRUE(defaults().boolForKey(kTwitterAutoPostingKey));
  EXPECT_TRUE(opened().empty());
}

TEST_F(LiveShowScreenTest, OfflineFirstShowsTheErrorViewThenTheStoredShow) {
  setReachable(false);
  open();
  auto error = screen_->view()->viewWithTag(kLiveShowErrorViewTag);
  ASSERT_TRUE(error);
  EXPECT_TRUE(screen_->horizontalContainer()->isHidden());
  EXPECT_FALSE(ProgressOverlay::sharedView()->isVisible());
  auto retry = ui::buttonWithTitle(*error, "Try again");
  ASSERT_TRUE(retry);
  // A second failure makes no second error view.
  screen_->failedLoadingArtists("again");
  int errors = 0;
  for (const auto& v : screen_->view()->subviews()) errors += v->tag() == kLiveShowErrorViewTag;
  EXPECT_EQ(errors, 1);

  setReachable(true);
  // Tapping retry once the network is back loads the show and removes the error view.
  ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(*retry));
  settle();
  EXPECT_FALSE(screen_->view()->viewWithTag(kLiveShowErrorViewTag));
  EXPECT_EQ(screen_->horizontalTimelineCells().size(), 5u);

  // Offline later: the stored show, its voting table and results.
  close();
  setReachable(false);
  runTo(221);
  open();
  EXPECT_EQ(screen_->maxPage(), 4);
  EXPECT_FALSE(screen_->view()->viewWithTag(kLiveShowErrorViewTag));
  swipeTo(3);
  EXPECT_TRUE(page<KVTLiveShowVotingTableView>());
}

TEST_F(LiveShowScreenTest, TheScreenIsFreedWithItsNavigationStack) {
  runTo(92);
  open();
  KVTIconButton button(ui::Rect(0, 0, 88, 30), "btn_red.png", std::string("Vote"),
                       ui::Color::whiteColor());
  button.setTag(3);
  // A vote and a purchase are started first, so whatever they leave pending exists when the stack
  // is released. The weak pointer must still expire.
  screen_->vote(button);
  screen_->purchase(button);
  std::weak_ptr<KVTLiveShowViewController> weak = screen_;
  close();
  EXPECT_TRUE(weak.expired());
}

TEST_F(LiveShowScreenTest, OnTheTabletTheStripSpansTheScreenAndTheMenuShiftsThePage) {
  auto d = *base::device();
  d.idiom = base::Idiom::Tablet;
  base::setDevice(d);
  runTo(31);
  open();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  ASSERT_GT(app.size.width, 320);
  // On the tablet the strip's band spans the full width at y 15 and is 63 high.
  EXPECT_EQ(screen_->horizontalContainer()->frame(), ui::Rect(0, 15, app.size.width, 63));
  auto artistPage = page<KVTLiveShowArtistView>();
  ASSERT_TRUE(artistPage);
  EXPECT_EQ(artistPage->frame(), ui::Rect(0, 65, app.size.width, app.size.height - 109));
  EXPECT_DOUBLE_EQ(screen_->horizontalTimeline()->frame().origin.x,
                   (app.size.width - cellWidth()) / 2);

  // Opening the menu ends go-live, moves the page 10 and the band 20 to the right, and clips the
  // strip. Closing it undoes the moves and the clipping.
  screen_->adjustWhenMenuOpens(true);
  EXPECT_FALSE(screen_->autoScroll());
  EXPECT_EQ(artistPage->frame().origin.x, 10);
  EXPECT_EQ(screen_->horizontalContainer()->frame(), ui::Rect(20, 15, app.size.width, 63));
  EXPECT_TRUE(screen_->horizontalTimeline()->clipsToBounds());
  screen_->adjustWhenMenuOpens(false);
  EXPECT_EQ(artistPage->frame().origin.x, 0);
  EXPECT_EQ(screen_->horizontalContainer()->frame(), ui::Rect(0, 15, app.size.width, 63));
  EXPECT_FALSE(screen_->horizontalTimeline()->clipsToBounds());
}

TEST_F(LiveShowScreenTest, SongCodesHaveTwoDigits) {
  EXPECT_EQ(KVTLiveShowViewController::ddiText(7), "07");
  EXPECT_EQ(KVTLiveShowViewController::ddiText(12), "12");
}

// --- Analytics ---

TEST_F(LiveShowScreenTest, SendsItsViewsAndButtonPressesByTheirNames) {
  auto recorder = std::make_shared<AnalyticsRecorder>();
  AnalyticsRecorderScope scope(recorder);
  using Hits = std::vector<std::string>;
  // A first load that fails reports itself.
  setReachable(false);
  open();
  // A failed first load sends the screen view, the reload and the failure event.
  EXPECT_EQ(recorder->hits, (Hits{"view live", "event uiAction/reload/live_reload/0",
                                  "event uiAction/reload/live_reload_first_time_failed/0"}));
  close();
  setReachable(true);
  defaults().setBool(kTwitterFirstAutoPostingKey, false);
  defaults().setBool("friendnetAccountFirstAutoPosting", false);
  recorder->hits.clear();
  runTo(31);
  open();
  EXPECT_EQ(recorder->hits,
            (Hits{"view live", "event uiAction/reload/live_reload/0", "view liveShow-SE"}));

  recorder->hits.clear();
  // Two presses, first off and then on, each reported with /1.
  screen_->goLivePressed();
  screen_->goLivePressed();
  settle();
  auto remind = page<KVTLiveShowArtistView>()->remindButton();
  ASSERT_TRUE(remind);
  screen_->remindToVote(*remind);
  // The second remind press unmarks and is reported with /0. The purchase reports its URL.
  run(0.3);
  screen_->remindToVote(*remind);
  screen_->purchase(*page<KVTLiveShowArtistView>()->buyButton());
  run(1);
  EXPECT_EQ(recorder->hits, (Hits{"event buttonPress/liveShowLiveMode/off/1",
                                  "event buttonPress/liveShowLiveMode/on/1",
                                  "event buttonPress/remindToVote/SE/1",
                                  "event buttonPress/remindToVote/SE/0",
                                  "event buttonPress/liveShowSongPurchase/"
                                  "https://music.example/song/se/1"}));

  // Go-live brings the next pages, each with its view; a vote sends its code.
  recorder->hits.clear();
  runTo(92);
  ASSERT_TRUE(page<KVTLiveShowVotingTableView>());
  KVTIconButton button(ui::Rect(0, 0, 88, 30), "btn_red.png", std::string("Vote"),
                       ui::Color::whiteColor());
  button.setTag(2);
  screen_->vote(button);
  // The clock's run to 92 s reports DE's page, then the voting page, and the vote reports its code
  // 02.
  EXPECT_EQ(recorder->hits, (Hits{"view liveShow-DE", "view liveShowVoting",
                                  "event buttonPress/liveShowVote/02/1"}));
}

// --- Frames ---

namespace {

// Times the page's labels have laid out their texts.
int textLayouts(const ui::View& view) {
  // Sum of the text layouts done by every label in the view, found recursively.
  int n = 0;
  if (auto label = dynamic_cast<const ui::Label*>(&view)) n += label->textLayoutCount();
  for (const auto& sub : view.subviews()) n += textLayouts(*sub);
  return n;
}

}  // namespace

TEST_F(LiveShowScreenTest, PagesLayOutTheirTextsBeforeTheFrameThatShowsThem) {
  setEvent("fin");
  serveShow("fin");
  runTo(31);
  open();
  ui::Compositor compositor(window_, 2);
  // The shown page must already have laid out its texts, and a render must lay out no more,
  // neither in the page nor in the strip.
  auto expectNoLayoutInFrame = [&](const char* what) {
    auto shown = screen_->pageView();
    ASSERT_TRUE(shown) << what;
    const int before = textLayouts(*shown);
    EXPECT_GT(before, 0) << what;
    compositor.render();
    EXPECT_EQ(textLayouts(*shown), before) << what;
    const int strip = textLayouts(*screen_->horizontalTimeline());
    compositor.render();
    EXPECT_EQ(textLayouts(*screen_->horizontalTimeline()), strip) << what;
  };
  ASSERT_EQ(artistShown(), "SE");
  expectNoLayoutInFrame("artist");
  runTo(62);
  ASSERT_EQ(artistShown(), "DE");
  expectNoLayoutInFrame("next artist");
  runTo(92);
  ASSERT_TRUE(page<KVTLiveShowVotingTableView>());
  expectNoLayoutInFrame("vote");
  runTo(221);
  ASSERT_TRUE(page<KVTLiveShowFinalResultsView>());
  expectNoLayoutInFrame("scoreboard");
}

// --- Pictures of the phone screen ---

TEST_F(LiveShowScreenTest, LooksRightOnAnArtistPageTheVotePageAndTheScoreboard) {
  // The final is used so that the third picture is the scoreboard.
  setEvent("fin");
  serveShow("fin");
  runTo(31);
  open();
  ASSERT_EQ(artistShown(), "SE");
  expectMatchesReference(*nav_->view(), "screen_artist.png");
  runTo(92);
  ASSERT_TRUE(page<KVTLiveShowVotingTableView>());
  expectMatchesReference(*nav_->view(), "screen_vote.png");
  runTo(221);
  ASSERT_TRUE(page<KVTLiveShowFinalResultsView>());
  expectMatchesReference(*nav_->view(), "screen_scoreboard.png");
}

// --- Photos decoded ahead ---

TEST_F(LiveShowScreenTest, TheNextPagesPhotoIsDecodedAheadAndAFileWrittenSinceIsReadAgain) {
  namespace fs = std::filesystem;
  // A writable copy of the resources becomes the bundle. SE's and DE's photo files are copied from
  // qn_1.jpg so both exist.
  const fs::path bundle = dir() / "bundle";
  fs::copy(kit::sourceDir() / "resources", bundle, fs::copy_options::recursive);
  fs::copy_file(bundle / "qn_1.jpg", bundle / "se_1.jpg");
  fs::copy_file(bundle / "qn_1.jpg", bundle / "de_1.jpg");
  auto d = *base::device();
  d.bundlePath = bundle.string();
  base::setDevice(d);
  // Bitmap of the artist page's first image, or null.
  auto shownPhoto = [&]() -> std::shared_ptr<const gfx::Bitmap> {
    auto artistPage = page<KVTLiveShowArtistView>();
    if (!artistPage || artistPage->artistImages()->subviews().empty()) return nullptr;
    auto view = std::dynamic_pointer_cast<ui::ImageView>(artistPage->artistImages()->subviews()[0]);
    return view && view->image() ? view->image()->bitmap() : nullptr;
  };
  // Whether the bitmap is one of the photos decoded ahead.
  auto ahead = [&](const std::shared_ptr<const gfx::Bitmap>& bitmap) {
    for (const auto& photo : screen_->photosAhead())
      if (photo->bitmap() == bitmap) return true;
    return false;
  };

  open();  // the opening act, SE's page next
  const auto seAhead = screen_->photosAhead();
  ASSERT_FALSE(seAhead.empty());
  runTo(31);
  ASSERT_EQ(artistShown(), "SE");
  auto se = shownPhoto();
  ASSERT_TRUE(se);
  // The very pixels decoded while the act showed.
  EXPECT_EQ(se, seAhead[0]->bitmap());
  // Now the next page's (DE) come first.
  ASSERT_FALSE(screen_->photosAhead().empty());
  const auto deAhead = screen_->photosAhead()[0]->bitmap();
  EXPECT_NE(deAhead, se);

  // DE's photo changes on disk after it was decoded ahead: its page shows
  // the new one.
  fs::copy_file(bundle / "qm_1.jpg", bundle / "de_1.jpg", fs::copy_options::overwrite_existing);
  runTo(61);
  ASSERT_EQ(artistShown(), "DE");
  auto de = shownPhoto();
  ASSERT_TRUE(de);
  EXPECT_NE(de, deAhead);
  auto fresh = gfx::Image::withContentsOfFile((bundle / "qm_1.jpg").string());
  ASSERT_TRUE(fresh);
  // Same size and the same bytes as a fresh decode of the new file.
  ASSERT_EQ(de->stride() * de->height(), fresh->bitmap()->stride() * fresh->bitmap()->height());
  EXPECT_EQ(std::memcmp(de->data(), fresh->bitmap()->data(),
                        static_cast<std::size_t>(de->stride() * de->height())),
            0);
  // Back on SE, its photo is still the one decoded before.
  EXPECT_TRUE(ahead(se));
}

// --- Pages built ahead ---

TEST_F(LiveShowScreenTest, TheNextPageBuiltAheadShowsOnlyWhileItIsStillThatPage) {
  auto recorder = std::make_shared<AnalyticsRecorder>();
  AnalyticsRecorderScope scope(recorder);
  open();  // the opening act, SE's page next
  // After the texts-ahead delay the next page, SE's, is built.
  run(kLiveShowTextsAheadDelay + 1);
  auto seAhead = std::dynamic_pointer_cast<KVTLiveShowArtistView>(screen_->pageAhead());
  ASSERT_TRUE(seAhead);
  EXPECT_EQ(seAhead->artist()->countryCode(), "SE");
  // Built, not yet seen.
  for (const auto& hit : recorder->hits) EXPECT_NE(hit, "view liveShow-SE");
  runTo(31);
  ASSERT_EQ(artistShown(), "SE");
  // The page shown is the very object built ahead, and its view is reported once, at the switch.
  EXPECT_EQ(screen_->pageView(), seAhead);
  EXPECT_EQ(std::count(recorder->hits.begin(), recorder->hits.end(), "view liveShow-SE"), 1);
  // Its buttons work as those of a page built at the switch.
  screen_->goLivePressed();
  ASSERT_FALSE(screen_->autoScroll());
  screen_->goLivePressed();
  ASSERT_TRUE(screen_->autoScroll());
  // The first tab ends go-live, as it does on a page built at the switch.
  seAhead->firstTab()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_FALSE(screen_->autoScroll());
  screen_->goLivePressed();

  // DE's page was built ahead; then its stored artist is renamed: the
  // switch builds the page anew with the new name.
  run(kLiveShowTextsAheadDelay + 1);
  auto deAhead = std::dynamic_pointer_cast<KVTLiveShowArtistView>(screen_->pageAhead());
  ASSERT_TRUE(deAhead);
  ASSERT_EQ(deAhead->artist()->countryCode(), "DE");
  // Renaming the stored artist after DE's page was built makes the switch build that page anew.
  auto stored = ST_defaultContext()->objectWithID(deAhead->artist()->objectID());
  ASSERT_TRUE(stored);
  stored->setValue("name", base::Value("Singer DE renamed"));
  runTo(61);
  auto de = page<KVTLiveShowArtistView>();
  ASSERT_TRUE(de);
  ASSERT_EQ(de->artist()->countryCode(), "DE");
  EXPECT_NE(de, deAhead);
  EXPECT_EQ(de->artist()->name(), "Singer DE renamed");
  bool renamedShown = false;
  for (const auto& v : de->backgroundTopPart()->subviews())
    if (auto l = std::dynamic_pointer_cast<ui::Label>(v))
      renamedShown |= l->text() == "Singer DE renamed";
  EXPECT_TRUE(renamedShown);
  // The vote page comes next: no artist page is held for it.
  run(kLiveShowTextsAheadDelay + 1);
  EXPECT_FALSE(screen_->pageAhead());
}

TEST_F(LiveShowScreenTest, TheVotingTableLoadedAheadShowsUnlessAMarkChangedSince) {
  auto recorder = std::make_shared<AnalyticsRecorder>();
  AnalyticsRecorderScope scope(recorder);
  // Heart image in a table row's cell, or null.
  auto heartOfRow = [](KVTLiveShowVotingTableView& table, int row) {
    auto cell =
        std::dynamic_pointer_cast<KVTVotingTableCell>(table.cellForRow(*table.table(), {0, row}));
    return cell ? cell->heartImageView()->image() : nullptr;
  };
  // True when countDifferentPixels, with a tolerance of 8, finds no pixel of the shown image that
  // differs from the named one at the screen's scale.
  auto same = [](const std::shared_ptr<const gfx::Image>& shown, const char* name) {
    auto expected = gfx::Image::named(name, ui::Screen::mainScreen().scale());
    return shown && expected && ui::countDifferentPixels(*shown, *expected, 8) == 0;
  };
  // DE's page shows with the vote page next: the table comes ahead.
  runTo(61);
  open();
  ASSERT_EQ(artistShown(), "DE");
  run(kLiveShowTextsAheadDelay + 1);
  auto ahead = screen_->votingTableAhead();
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ahead->entries().size(), 2u);
  EXPECT_FALSE(ahead->disableAll());
  // Built, not yet seen.
  for (const auto& hit : recorder->hits) EXPECT_NE(hit, "view liveShowVoting");
  // Unchanged when the switch asks for it again.
  answer("/api/v1/liveshow/votingTable/sf1", {304, "", ""});
  runTo(92);
  EXPECT_EQ(screen_->pageView(), ahead);
  EXPECT_EQ(screen_->votingTableEntries().size(), 2u);
  // The configuration came again with it: the copy votes with that one,
  // not with the one it was built with, which is gone from the store.
  ASSERT_TRUE(ahead->config());
  // The copy now holds the configuration found in the store, which gives a vote channel for ddi
  // 01.
  EXPECT_EQ(ahead->config(), ST_findFirst(KVTVotingConfiguration::kEntityName));
  EXPECT_TRUE(KVTVoteChannelFor(*ahead->config(), "01").has_value());
  EXPECT_EQ(std::count(recorder->hits.begin(), recorder->hits.end(), "view liveShowVoting"), 1);
  close();

  // Once more from DE's page; its remind mark is set after the table came:
  // the vote page builds it anew, DE's heart lit.
  clock_.clock().setNow(base::Date::fromTimeIntervalSince1970(start_ + 61));
  open();
  ASSERT_EQ(artistShown(), "DE");
  run(kLiveShowTextsAheadDelay + 1);
  ahead = screen_->votingTableAhead();
  ASSERT_TRUE(ahead);
  auto remind = page<KVTLiveShowArtistView>()->remindButton();
  ASSERT_TRUE(remind);
  screen_->remindToVote(*remind);
  // Marking drops the table built ahead.
  EXPECT_FALSE(screen_->votingTableAhead());
  runTo(92);
  auto table = page<KVTLiveShowVotingTableView>();
  ASSERT_TRUE(table);
  EXPECT_NE(table, ahead);
  // DE's mark was set, so its row shows the active heart and SE's row the inactive one.
  EXPECT_TRUE(same(heartOfRow(*table, 2), "img_heart_active.png"));
  EXPECT_TRUE(same(heartOfRow(*table, 1), "img_heart_inactive.png"));
}

TEST_F(LiveShowScreenTest, TheSwitchAsksForTheVotingTableAgainAndShowsWhatComesBack) {
  const std::string path = "/api/v1/liveshow/votingTable/sf1";
  // If-None-Match of every request for the voting table, in order.
  auto tableRequests = [&] {
    std::vector<std::string> tags;
    for (const auto& seen : server_.requests())
      if (seen.target == path) tags.push_back(seen.header("If-None-Match"));
    return tags;
  };
  auto codes = [](const KVTLiveShowVotingTableView& table) {
    std::string out;
    for (const auto& entry : table.entries()) out += entry->countryCode() + entry->ddi() + " ";
    return out;
  };
  answer(path, {200, R"([{"countryCode": "SE", "ddi": "02"}, {"countryCode": "DE", "ddi": "03"}])",
                "\"t1\""});
  runTo(61);
  open();
  ASSERT_EQ(artistShown(), "DE");
  run(kLiveShowTextsAheadDelay + 1);
  auto ahead = screen_->votingTableAhead();
  ASSERT_TRUE(ahead);
  EXPECT_EQ(codes(*ahead), "SE02 DE03 ");
  // The table changes before voting opens: the switch shows the new one.
  answer(path, {200, R"([{"countryCode": "DE", "ddi": "13"}])", "\"t2\""});
  const std::size_t before = tableRequests().size();
  runTo(92);
  auto table = page<KVTLiveShowVotingTableView>();
  ASSERT_TRUE(table);
  EXPECT_NE(table, ahead);
  EXPECT_EQ(codes(*table), "DE13 ");
  EXPECT_EQ(screen_->votingTableEntries().size(), 1u);
  // One request at the switch, conditional on the copy's tag.
  ASSERT_EQ(tableRequests().size(), before + 1);
  EXPECT_EQ(tableRequests().back(), "\"t1\"");
  close();

  // Unchanged this time: the 304 keeps the copy on the screen.
  clock_.clock().setNow(base::Date::fromTimeIntervalSince1970(start_ + 61));
  answer(path, {200, R"([{"countryCode": "SE", "ddi": "22"}, {"countryCode": "DE", "ddi": "23"}])",
                "\"t3\""});
  open();
  run(kLiveShowTextsAheadDelay + 1);
  ahead = screen_->votingTableAhead();
  ASSERT_TRUE(ahead);
  answer(path, {304, "", ""});
  runTo(92);
  EXPECT_EQ(screen_->pageView(), ahead);
  EXPECT_EQ(codes(*ahead), "SE22 DE23 ");
  EXPECT_EQ(tableRequests().back(), "\"t3\"");
  // A 304 at the switch shows no progress overlay.
  EXPECT_FALSE(ProgressOverlay::isVisible());
}

}  // namespace
}  // namespace liveshowtest
