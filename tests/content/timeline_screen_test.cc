/*
 * Tests the timeline screen and its pull-to-refresh control by calling the screen's result methods
 * (successfullyLoadedContent, successfullyLoadedCachedContent, successfullyLoadedOlderContent,
 * failedLoadingContent) directly, with no live network. The fixture puts the phone or tablet
 * controller inside a navigation controller in a key window. idle() then drains the main run loop,
 * so queued table updates have landed before each assertion. item() imports stored entities from
 * JSON dated against a manual clock, and news() builds runs of news items that get older as their
 * ident grows. The second namespace checks PullGumView radii and PullRefreshControl insets on a
 * bare scroll view, with no screen.
 */
#include <gtest/gtest.h>

#include "content/model/kvt_timeline_entities.h"
#include "content/timeline/cells/kvt_timeline_cells.h"
#include "content/timeline/kvt_timeline_view_controller.h"
#include "content/widgets/pull_refresh_control.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/gfx/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/device_input.h"
#include "platform/ui/device_log.h"
#include "platform/base/date_formatter.h"
#include "platform/base/locale.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "tests/content/content_fixture.h"
#include "tests/kit/ui/screens.h"
#include "tests/kit/manual_clock.h"

namespace {

using contenttest::json;

class TimelineScreenTest : public contenttest::ContentTest {
 protected:
  // The order matters: the base fixture comes first, then screens and overlay are reset, and the
  // store is switched on before show() builds anything. An ASSERT failure here stops the test
  // before it runs.
  void SetUp() override {
    ContentTest::SetUp();
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
    kit::resetOverlay(*sandbox_);
    useStore();
    // The screen's own refreshes find no network and a fresh stored
    // timeline: the tests hand it results.
    setReachable(false);
    defaults().setObject("last_timeline_reload", base::Value("2014-05-10 19:00:00"));
  }
  // The fixture's window reference is released before the base teardown runs. screen_ is left to
  // the fixture's own destruction.
  void TearDown() override {
    window_.reset();
    ContentTest::TearDown();
  }
  // For a tablet run, the current device settings are copied with the idiom switched to Tablet,
  // and the device is reset before the iPad controller is built. The trailing idle() lets the view
  // load and the screen's own refresh attempt finish.
  void show(bool pad = false) {
    if (pad) {
      base::DeviceSettings d = *base::device();
      d.idiom = base::Idiom::Tablet;
      base::setDevice(d);
      ui::Device::currentDevice().reset();
      screen_ = std::make_shared<KVTTimelineViewControlleriPad>();
    } else {
      screen_ = std::make_shared<KVTTimelineViewController>();
    }
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(KVTNavigationController::initWithRootViewController(screen_));
    window_->makeKeyAndVisible();
    idle();
  }
  // Runs the main run loop until nothing is pending, so dispatched work, animations and results
  // take effect before the next check.
  static void idle() { rl::RunLoop::main().runUntilIdle(); }

  // Imports one stored item of the given kind, dated minutesAgo before the manual clock's now. For
  // example, item("news", 7, 1) yields ident "7", title "Item 7", youtube "v7" and a "date" one
  // minute back. Tweets take a separate path with their own fields.
  store::ManagedObjectPtr item(const std::string& kind, int n, double minutesAgo,
                               const std::string& text = "Item") {
    base::DateFormatter f("yyyy-MM-dd'T'HH:mm:ss'Z'");
    // minutesAgo is turned into seconds and subtracted, so 1.5 gives 90 seconds before now.
    const std::string date = f.stringFromDate(clock_.now().addingTimeInterval(-60 * minutesAgo));
    const std::string id = std::to_string(n);
    if (kind == "tweet") {
      // The POSIX locale keeps day and month names in this format English whatever the device
      // locale is, so the tweet date parses.
      base::DateFormatter t("EEE MMM d HH:mm:ss Z yyyy");
      t.setLocale(base::Locale("en_US_POSIX"));
      return ST_importFromObject(
          KVTTweet::kEntityName,
          json(R"({"id_str":")" + id + R"(","text":")" + text + R"(","created_at":")" +
               t.stringFromDate(clock_.now().addingTimeInterval(-60 * minutesAgo)) +
               R"(","user":{"screen_name":"contest","name":"Contest"}})"));
    }
    // Any kind other than news, gallery or media (tweet has already returned) becomes a quote.
    const std::string entity = kind == "news"      ? KVTNews::kEntityName
                               : kind == "gallery" ? KVTGallery::kEntityName
                               : kind == "media"   ? KVTMedia::kEntityName
                                                   : KVTQuote::kEntityName;
    // News items carry their date under "date"; the other feed kinds use "publishDate".
    const std::string dateKey = kind == "news" ? "date" : "publishDate";
    return ST_importFromObject(
        entity, json(R"({"ident":")" + id + R"(","title":")" + text + " " + id +
                     R"(","text":")" + text + R"(","author":"Desk","body":"Body text",)" +
                     R"("preface":"A preface","youtube":"v)" + id + R"(",")" + dateKey + R"(":")" +
                     date + "\"}"));
  }
  // Idents run from firstIdent to firstIdent+count-1, and each is ten minutes per ident old.
  // news(3) gives idents 1, 2 and 3 at 10, 20 and 30 minutes back, so a higher ident is older.
  // news(40, 10) gives 10 to 49, aged 100 to 490 minutes.
  KVTTimelineItems news(int count, int firstIdent = 1) {
    KVTTimelineItems out;
    for (int i = 0; i < count; ++i) out.push_back(item("news", firstIdent + i, 10.0 * (firstIdent + i)));
    return out;
  }

  // Holds the test's manual clock for the fixture's lifetime, so generated dates and the screen's
  // notion of now agree.
  kit::ManualClockScope clock_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<KVTTimelineViewController> screen_;
};

// Heights are checked as sums of fixed blocks plus measured text. The "first" flag adds a 30-point
// gap and the text block's height.
TEST_F(TimelineScreenTest, CellsMeasureThemselves) {
  const double t = KVTTimelineCell::textHeight("One line");
  ASSERT_GT(t, 0);
  KVTTimelineHeartbeatItemCell empty("", "", false);
  // With no text and not first, only the fixed parts remain: 18+145+46+35+35 = 279.
  EXPECT_EQ(18 + 145 + 46 + 35 + 35, empty.height());
  KVTTimelineHeartbeatItemCell first("", "One line", true);
  EXPECT_EQ(30 + t + 18 + 145 + 46 + 35 + 35, first.height());
  EXPECT_EQ(58.5, KVTTimelineHeartbeatQuoteCell("", "", false).height());
  EXPECT_EQ(30 + t + 58.5, KVTTimelineHeartbeatQuoteCell("", "One line", true).height());
  EXPECT_EQ(100, KVTTimelineTweetCell("", "", false).height());
  // A long text makes its block as tall as the whole text; the label shows three lines.
  const std::string longText(600, 'w');
  // The 600-character word keeps the text long. The cell height must then grow past three lines of
  // text, while the label itself stays at three lines.
  KVTTimelineHeartbeatItemCell tall("", std::string(40, 'a') + " " + longText, false);
  EXPECT_GT(tall.height(), empty.height() + 3 * t);
  EXPECT_EQ(3, tall.title()->numberOfLines());
  // Share buttons carry their item and tag.
  auto news = item("news", 7, 1);
  int pressed = 0;
  // The callback counts presses and checks that each button hands back the item it was given.
  first.addTargetToShareButtons(this, [&](KVTItemButton& b) {
    ++pressed;
    EXPECT_EQ(news, b.item());
  }, news);
  EXPECT_EQ(kTimelineTwitterButtonTag, first.twitter()->tag());
  EXPECT_EQ(kTimelineFriendnetButtonTag, first.friendnet()->tag());
  first.twitter()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  first.friendnet()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  // One touch-up on each of the two buttons yields exactly two callbacks.
  EXPECT_EQ(2, pressed);
}

TEST_F(TimelineScreenTest, ResultsWaitWhileTheUserDrags) {
  show();
  auto items = news(3);
  // Tracking mode is how a drag runs the loop. A result that arrives in it must wait, so half a
  // second of loop time (the predicate never turns true) still leaves the entries empty.
  rl::RunLoop::main().pushMode(rl::kTrackingMode);
  screen_->successfullyLoadedContent(items, items);
  rl::RunLoop::main().runUntil([] { return false; }, 0.5);
  EXPECT_TRUE(screen_->timelineEntries().empty());
  // Leaving tracking mode lets the deferred update run on the next idle. The entries, the row
  // count and the absence of the error view are then all checked.
  rl::RunLoop::main().popMode();
  idle();
  EXPECT_EQ(items, screen_->timelineEntries());
  EXPECT_EQ(3, screen_->tableView()->numberOfRows(0));
  EXPECT_FALSE(screen_->view()->viewWithTag(kTimelineErrorViewTag));
}

TEST_F(TimelineScreenTest, AFailureWithoutItemsShowsTheErrorViewOnce) {
  show();
  // With reachability off from SetUp, the screen's own refresh fails with no items, which puts up
  // the error view.
  idle();  // the screen's own refresh finds no network
  auto error = screen_->view()->viewWithTag(kTimelineErrorViewTag);
  ASSERT_TRUE(error);
  screen_->failedLoadingContent("again");
  idle();
  // The views are counted by tag, because viewWithTag would find one even if a second failure had
  // added a duplicate.
  int views = 0;
  for (const auto& v : screen_->view()->subviews())
    if (v->tag() == kTimelineErrorViewTag) ++views;
  EXPECT_EQ(1, views);
  auto items = news(2);
  screen_->successfullyLoadedContent(items, items);
  idle();
  EXPECT_FALSE(screen_->view()->viewWithTag(kTimelineErrorViewTag));
  // With items, a failure keeps them.
  screen_->failedLoadingContent("offline");
  idle();
  EXPECT_EQ(items, screen_->timelineEntries());
}

TEST_F(TimelineScreenTest, ACachedResultDuringAPullDoesNotReloadTheTable) {
  show();
  auto first = news(2);
  screen_->successfullyLoadedContent(first, first);
  idle();
  // While a pull spins, a cached result replaces the entries but leaves the table's two rows
  // untouched.
  screen_->refreshControl()->beginRefreshing();
  auto more = news(4);
  screen_->successfullyLoadedCachedContent(more);
  idle();
  EXPECT_EQ(more, screen_->timelineEntries());
  EXPECT_EQ(2, screen_->tableView()->numberOfRows(0));
}

// A pull while a page back is under way is answered by the page back's
// result: the spinner stops and the next pull is taken.
TEST_F(TimelineScreenTest, APullDuringAPageBackEndsWithThePageBack) {
  show();
  auto first = news(20);
  screen_->successfullyLoadedContent(first, first);
  idle();
  screen_->refreshControl()->beginRefreshing();
  auto older = news(25);
  // The page back arrives with one fresh item and ends the spinner begun above. The repeat with an
  // empty fresh list must not start it again.
  screen_->successfullyLoadedOlderContent(older, {older.back()});
  idle();
  EXPECT_FALSE(screen_->refreshControl()->isRefreshing());
  EXPECT_EQ(older, screen_->timelineEntries());
  screen_->successfullyLoadedOlderContent(older, {});
  idle();
  EXPECT_FALSE(screen_->refreshControl()->isRefreshing());
}

TEST_F(TimelineScreenTest, NearTheEndAndTheRefreshControl) {
  show();
  auto items = news(20);
  screen_->successfullyLoadedContent(items, items);
  idle();
  // With 20 entries, the end threshold falls between rows 4 and 5.
  EXPECT_FALSE(screen_->reachingEnd(4));
  EXPECT_TRUE(screen_->reachingEnd(5));
  auto& table = *screen_->tableView();
  ui::TableViewCell cell;
  // Displaying row 5 takes the refresh control out of the table. Displaying row 4 puts it back
  // with the table as its superview.
  screen_->willDisplayCell(table, cell, {0, 5});
  EXPECT_EQ(nullptr, screen_->refreshControl()->superview());
  screen_->willDisplayCell(table, cell, {0, 4});
  EXPECT_EQ(&table, screen_->refreshControl()->superview());
}

TEST_F(TimelineScreenTest, APullRefreshesAndTheRememberedItemStaysInView) {
  show();
  auto items = news(40, 10);
  screen_->successfullyLoadedContent(items, items);
  idle();
  // The user scrolled to item 30 before.
  screen_->reloadContentWithIdent("30");
  idle();
  auto fresh = news(3, 1);
  KVTTimelineItems all = fresh;
  all.insert(all.end(), items.begin(), items.end());
  // Three newer items (idents 1 to 3) are prepended, giving 43 entries. The visible rows must
  // still include ident 30, looked up through identForCells.
  screen_->successfullyLoadedContent(all, fresh);
  idle();
  ASSERT_EQ(43u, screen_->timelineEntries().size());
  auto visible = screen_->tableView()->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  bool shown = false;
  for (const auto& ip : visible)
    if (screen_->identForCells().at(ip.row) == "30") shown = true;
  EXPECT_TRUE(shown);

  // A pull past 115 points while the finger is down refreshes from the top.
  auto table = screen_->tableView();
  table->setContentOffset({0, 0});
  idle();
  ui::DeviceInput input(window_.get());
  const ui::Point start{160, 200};
  ASSERT_TRUE(input.touchDown({start}));
  double y = start.y;
  // The finger moves down two points per step until the offset crosses the threshold. The y < 700
  // bound ends the loop even if it never crosses. Until the crossing, the control must not be
  // refreshing.
  while (table->contentOffset().y > PullRefreshControl::kThreshold && y < 700) {
    y += 2;
    input.touchMove({{start.x, y}});
    if (table->contentOffset().y > PullRefreshControl::kThreshold) {
      EXPECT_FALSE(screen_->refreshControl()->isRefreshing()) << table->contentOffset().y;
    }
  }
  EXPECT_TRUE(screen_->refreshControl()->isRefreshing());
  // Starting a pull clears the remembered visible ident, so the refresh lands at the top.
  EXPECT_FALSE(screen_->lastVisibleIdent());
  input.touchUp();
  idle();
  // A result with no fresh items still ends the spinner.
  screen_->successfullyLoadedContent(all, {});
  idle();
  EXPECT_FALSE(screen_->refreshControl()->isRefreshing());
}

TEST_F(TimelineScreenTest, EveryKindOfItemOnPhoneAndTablet) {
  // Each pass tears down its window and screen and idles, so the tablet pass starts from a fresh
  // controller.
  for (bool pad : {false, true}) {
    show(pad);
    KVTTimelineItems items = {item("news", 1, 5, "Rehearsals begin in Veloria"),
                              item("tweet", 2, 10, "Good morning &amp; welcome"),
                              item("quote", 3, 20, "We are live from the lake"),
                              item("gallery", 4, 30, "Red carpet"),
                              item("media", 5, 40, "Postcard")};
    screen_->successfullyLoadedContent(items, items);
    idle();
    ASSERT_EQ(5, screen_->tableView()->numberOfRows(0));
    ASSERT_EQ(5u, screen_->heightsForCells().size());
    for (double h : screen_->heightsForCells()) EXPECT_GT(h, 0);
    auto snapshot = ui::snapshotView(*window_, 1);
    ASSERT_TRUE(snapshot);
    // A PNG is written only when KVT_SNAPSHOT_DIR is set; the in-memory snapshot is always taken.
    if (const char* dir = std::getenv("KVT_SNAPSHOT_DIR"))
      ui::writeSnapshot(*window_, std::string(dir) + (pad ? "/timeline-pad.png" : "/timeline.png"));
    // The first row starts 30 points lower than the same kind elsewhere.
    auto cell = std::dynamic_pointer_cast<KVTTimelineHeartbeatItemCell>(
        screen_->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->firstItemCell());
    // The footer text is built from the item's author, which item() sets to "Desk".
    EXPECT_NE(std::string::npos, cell->footer()->text().find("by Desk"));
    auto tweet = std::dynamic_pointer_cast<KVTTimelineTweetCell>(
        screen_->tableView()->cellForRow({0, 1}));
    ASSERT_TRUE(tweet);
    // The tweet's "&amp;" entity shows as a plain "&".
    EXPECT_EQ("Good morning & welcome", tweet->tweet()->text());
    if (pad) {
      // On tablet the table sits 22 points in from the left.
      EXPECT_EQ(22, screen_->tableView()->frame().origin.x);
    }
    window_.reset();
    screen_.reset();
    idle();
  }
}

TEST_F(TimelineScreenTest, TappingATweetOpensItsStatusPage) {
  show();
  auto tweet = item("tweet", 12345, 1, "Hello");
  screen_->successfullyLoadedContent({tweet}, {tweet});
  idle();
  auto cell =
      std::dynamic_pointer_cast<KVTTimelineTweetCell>(screen_->tableView()->cellForRow({0, 0}));
  ASSERT_TRUE(cell);
  // A tap stores the tweet's ident under kTimelineLastIdentKey. It then opens a status URL built
  // from the user's screen_name and id, which the device log records under "openURL".
  screen_->handleTap(*cell->tweetView());
  idle();
  EXPECT_EQ("12345", defaults().stringForKey(kTimelineLastIdentKey));
  auto log = ui::DeviceLog::shared().entries("openURL");
  ASSERT_FALSE(log.empty());
  EXPECT_NE(std::string::npos, log.back().find("/contest/status/12345"));
}

}  // namespace

namespace {

TEST(PullRefreshControlTest, DropRadiiAndInsets) {
  PullGumView gum;
  const struct {
    double distance, clamped, main, sub;
  } cases[] = {{0, 0, 16, 16}, {-5, 0, 16, 16}, {65, 65, 10, 2}, {90, 65, 10, 2}};
  for (const auto& c : cases) {
    gum.setDistance(c.distance);
    gum.updateRadii();
    EXPECT_DOUBLE_EQ(c.clamped, gum.distance()) << c.distance;
    EXPECT_NEAR(c.main, gum.mainRadius(), 1e-9) << c.distance;
    EXPECT_NEAR(c.sub, gum.subRadius(), 1e-9) << c.distance;
  }
  // The gum view has no tint until the control sets one, and the control passes its tint down.
  EXPECT_FALSE(gum.tintColor());

  auto table = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 400));
  auto control = std::make_shared<PullRefreshControl>();
  table->addSubview(control);
  // Once added to a 320-wide scroll view, the control sits 50 points tall just above the content.
  EXPECT_EQ(ui::Rect(0, -50, 320, 50), control->frame());
  control->setTintColor(ui::Color::redColor());
  EXPECT_EQ(ui::Color::redColor(), *control->gumView()->tintColor());
  // A refresh started in code sends no event; ending it twice narrows once.
  int events = 0;
  control->addTarget(nullptr, [&](ui::Control&, const ui::Event*) { ++events; },
                     ui::kControlEventValueChanged);
  // The second beginRefreshing is repeated on purpose; the insets below show it does not widen the
  // room twice.
  control->beginRefreshing();
  control->beginRefreshing();
  EXPECT_TRUE(control->isRefreshing());
  control->scrollViewDidScroll(*table);  // not dragging: the spinner's room opens
  rl::RunLoop::main().runUntilIdle();
  // The 50-point room opens only after a scroll callback while not dragging, followed by a
  // run-loop pass.
  EXPECT_EQ(50, table->contentInset().top);
  control->endRefreshing();
  control->endRefreshing();
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(0, table->contentInset().top);
  EXPECT_EQ(0, events);
}

// The timeline takes the control out of the table once the top scrolls out
// of view; a refresh ending then still gives the table its 50 points back,
// however often it happens.
TEST(PullRefreshControlTest, ARefreshEndingOutsideTheTableNarrowsTheInsetAgain) {
  // A base inset of 10 shows that the control adds and removes exactly 50 points on top of
  // whatever inset the table already has.
  auto table = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 400));
  table->setContentInset({10, 0, 0, 0});
  auto control = std::make_shared<PullRefreshControl>();
  for (int round = 0; round < 3; ++round) {
    table->addSubview(control);
    // This first scroll callback, before beginRefreshing, readies the control for a new pull in
    // each round.
    control->scrollViewDidScroll(*table);  // back at the top: a new pull may start
    control->beginRefreshing();
    control->scrollViewDidScroll(*table);
    rl::RunLoop::main().runUntilIdle();
    // The inset is 10 plus the control's 50.
    EXPECT_EQ(60, table->contentInset().top) << round;
    control->removeFromSuperview();
    // The control ends its refresh after being removed from the table, and the inset must still
    // drop back to 10 in each of the three rounds.
    control->endRefreshing();
    rl::RunLoop::main().runUntilIdle();
    EXPECT_EQ(10, table->contentInset().top) << round;
  }
}

}  // namespace
