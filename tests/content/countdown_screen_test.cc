#include <gtest/gtest.h>

#include <optional>

#include "content/countdown/kvt_countdown_view_controller.h"
#include "content/video/kvt_video_view_controllers.h"
#include "platform/ui/label.h"
#include "tests/content/media_fixture.h"

namespace contenttest {
namespace {

// Stands in for the live show screen the countdown hands over to.
class LiveShowStandIn : public ui::ViewController {};

class CountdownScreenTest : public MediaClockTest {
 protected:
  void SetUp() override {
    MediaClockTest::SetUp();
    useStore();
    // By the name the live show screen registers under.
    ui::ClassRegistry::registerClass<LiveShowStandIn>("KVTLiveShowViewController");
  }
  void TearDown() override {
    ui::ClassRegistry::unregisterClass("KVTLiveShowViewController");
    MediaClockTest::TearDown();
  }
  base::Date in(double seconds) { return clock_.now().addingTimeInterval(seconds); }
  std::shared_ptr<KVTCountdownViewController> open() {
    auto screen = ui::isPad() ? std::make_shared<KVTCountdownViewControlleriPad>()
                              : std::make_shared<KVTCountdownViewController>();
    nav_ = showInNavigation(screen);
    return screen;
  }
  static std::string titleOf(const std::shared_ptr<ui::View>& block) {
    auto label = std::dynamic_pointer_cast<ui::Label>(block->viewWithTag(668));
    return label ? label->text() : std::string();
  }
  std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(CountdownScreenTest, CountsDownToTheThreeShows) {
  storeConfig(in(2 * 86400 + 3 * 3600 + 10.7), in(4 * 86400 + 30), std::nullopt);
  auto screen = open();
  ASSERT_NE(nullptr, screen->scrollView());
  EXPECT_EQ("Live Show", screen->title());
  EXPECT_EQ("First Semi-Final", titleOf(screen->sem1()));
  EXPECT_EQ("Grand Final", titleOf(screen->finalView()));
  auto sf1 = KVTCountdownViewController::flipViewOf(screen->sem1());
  ASSERT_NE(nullptr, sf1);
  EXPECT_EQ(2, sf1->dayFlipNumberView()->value());
  EXPECT_EQ(3, sf1->hourFlipNumberView()->value());
  EXPECT_EQ(4, KVTCountdownViewController::flipViewOf(screen->sem2())->dayFlipNumberView()->value());
  // No final date: all zeros and no tick.
  auto fin = KVTCountdownViewController::flipViewOf(screen->finalView());
  for (auto n : {fin->dayFlipNumberView(), fin->hourFlipNumberView(), fin->minuteFlipNumberView(),
                 fin->secondFlipNumberView()}) {
    EXPECT_EQ(0, n->value());
  }
  EXPECT_EQ(nullptr, fin->animationTimer());
  // The sign-up button sits under the teaser tile; the page scrolls to
  // 16 points below it (the plain sum of the heights, 617, would cut it).
  EXPECT_EQ(screen->scrollView().get(), screen->signUpButton()->superview());
  EXPECT_EQ(ui::Rect(16, 607, 280, 38), screen->signUpButton()->frame());
  EXPECT_DOUBLE_EQ(661, screen->scrollView()->contentSize().height);
  // The first semi-final's seconds roll over at the whole second.
  EXPECT_EQ(10, sf1->secondFlipNumberView()->value());
  run(1.0);
  EXPECT_EQ(9, sf1->secondFlipNumberView()->value());
  // The final's block stays at zero.
  EXPECT_EQ(0, fin->secondFlipNumberView()->value());
  EXPECT_EQ(nullptr, fin->animationTimer());
  expectMatchesReference(*window_, "countdown_phone.png");
}

TEST_F(CountdownScreenTest, ARebuildStopsTheCountdownsItDrops) {
  storeConfig(in(3600), in(7200), in(10800));
  auto screen = open();
  auto old = KVTCountdownViewController::flipViewOf(screen->sem1());
  ASSERT_NE(nullptr, old->animationTimer());
  std::weak_ptr<DateCountdownFlipView> weakOld = old;
  old.reset();
  screen->reloadContent();  // still before the event: a fresh page
  auto fresh = KVTCountdownViewController::flipViewOf(screen->sem1());
  EXPECT_NE(weakOld.lock(), fresh);
  run(1);
  // The dropped view's timer is gone and nothing keeps it alive.
  EXPECT_TRUE(weakOld.expired());
  EXPECT_EQ(screen.get(), nav_->topViewController().get());
  // Leaving the screen stops and removes the page too.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  run(1);
  EXPECT_EQ(nullptr, fresh->animationTimer());
  EXPECT_EQ(nullptr, screen->scrollView()->superview());
}

TEST_F(CountdownScreenTest, EachShowRollsOverAtItsSecondAndTheLiveShowTakesOver) {
  // A device in Berlin; the first semi-final starts 2026-05-12 19:00:00 UTC
  // (21:00 in Berlin), the second and the final 2 and 4 seconds later.
  base::DeviceSettings d = *base::device();
  d.timeZone = "Europe/Berlin";
  base::setDevice(d);
  const base::Date sf1 = base::Date::fromTimeIntervalSince1970(1778612400);
  const double ahead = ((3 * 24 + 4) * 60 + 5) * 60 + 6;  // 3 d 4 h 5 min 6 s
  clock_.clock().setNow(sf1.addingTimeInterval(-ahead));
  auto config = storeConfig(sf1, sf1.addingTimeInterval(2), sf1.addingTimeInterval(4));
  auto screen = open();  // half a second passes
  std::vector<std::shared_ptr<DateCountdownFlipView>> shows;
  for (const auto& block : {screen->sem1(), screen->sem2(), screen->finalView()}) {
    shows.push_back(KVTCountdownViewController::flipViewOf(block));
    ASSERT_NE(nullptr, shows.back());
  }
  auto reads = [](const std::shared_ptr<DateCountdownFlipView>& v) {
    return std::vector<int>{v->dayFlipNumberView()->value(), v->hourFlipNumberView()->value(),
                            v->minuteFlipNumberView()->value(), v->secondFlipNumberView()->value()};
  };
  EXPECT_EQ((std::vector<int>{3, 4, 5, 5}), reads(shows[0]));
  EXPECT_EQ((std::vector<int>{3, 4, 5, 7}), reads(shows[1]));
  // Skip the days between: the wall clock jumps to 2 s before the first
  // show. Then, in steps of 50 ms: each show reads zero no sooner than a
  // second before its start (the seconds are whole), and stops at the first
  // tick at or after its start, while the later shows still count.
  clock_.clock().setNow(sf1.addingTimeInterval(-2));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const base::Date start = sf1.addingTimeInterval(2.0 * i);
    const std::vector<int> zeros{0, 0, 0, 0};
    std::optional<double> zeroAt;
    while (shows[size_t(i)]->animationTimer() &&
           clock_.now().timeIntervalSinceDate(start) < 1) {
      run(0.05);
      if (!zeroAt && reads(shows[size_t(i)]) == zeros) {
        zeroAt = clock_.now().timeIntervalSinceDate(start);
      }
    }
    const double stoppedAt = clock_.now().timeIntervalSinceDate(start);
    EXPECT_EQ(nullptr, shows[size_t(i)]->animationTimer());
    EXPECT_EQ(zeros, reads(shows[size_t(i)]));
    ASSERT_TRUE(zeroAt.has_value());
    EXPECT_GT(*zeroAt, -1.0);
    EXPECT_GE(stoppedAt, 0.0);
    EXPECT_LT(stoppedAt, 0.55);
    if (i < 2) {
      EXPECT_NE(nullptr, shows[size_t(i) + 1]->animationTimer());
    }
  }
  // The back end reports the first semi-final live: the live show screen,
  // asked for by its class name, becomes the only screen.
  config->setValue("secondScreenMode", base::Value(std::string("sf1")));
  screen->reloadContent();
  run(1);
  ASSERT_EQ(1u, nav_->viewControllers().size());
  EXPECT_NE(nullptr, std::dynamic_pointer_cast<LiveShowStandIn>(nav_->topViewController()));
}

TEST_F(CountdownScreenTest, WithoutTheLiveShowScreenTheCountdownStays) {
  auto config = storeConfig(in(60), in(120), in(180));
  auto screen = open();
  ui::ClassRegistry::unregisterClass("KVTLiveShowViewController");
  config->setValue("secondScreenMode", base::Value(std::string("fin")));
  screen->reloadContent();
  run(1);
  ASSERT_EQ(1u, nav_->viewControllers().size());
  EXPECT_EQ(screen, nav_->topViewController());
}

TEST_F(CountdownScreenTest, WithoutAStoredConfigurationTheLiveShowTakesOver) {
  auto screen = open();
  screen->reloadContent();
  run(1);
  EXPECT_NE(nullptr, std::dynamic_pointer_cast<LiveShowStandIn>(nav_->topViewController()));
}

TEST_F(CountdownScreenTest, TheMenuShiftsThePageAndTheTileOpensTheTeaser) {
  storeConfig(in(60), in(120), in(180));
  auto screen = open();
  screen->adjustWhenMenuOpens(true);
  EXPECT_DOUBLE_EQ(10, screen->scrollView()->frame().origin.x);
  screen->adjustWhenMenuOpens(false);
  EXPECT_DOUBLE_EQ(0, screen->scrollView()->frame().origin.x);
  screen->startMovie();
  run(1);
  EXPECT_NE(nullptr,
            std::dynamic_pointer_cast<KVTTeaserVideoViewController>(nav_->presentedViewController()));
  EXPECT_TRUE(screen->playImageView()->isHighlighted());
}

TEST_F(CountdownScreenTest, OnTheTabletTheBlocksSpreadOut) {
  setPad(true);
  storeConfig(in(86400 * 12 + 3600 * 5), in(86400 * 14), in(86400 * 16));
  auto screen = open();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  EXPECT_EQ(ui::Rect(50, 75, 280, 80), screen->sem1()->frame());
  EXPECT_EQ(ui::Rect(app.size.width - 350, 75, 280, 80), screen->sem2()->frame());
  EXPECT_EQ(ui::Rect(app.size.width / 2 - 140, app.size.height / 2 - 200, 280, 80),
            screen->finalView()->frame());
  const ui::Rect caption = screen->titleView()->frame();
  EXPECT_EQ(ui::Rect(caption.origin.x, caption.origin.y + 32, 480, 270), screen->player()->frame());
  // The sign-up button under the tile, centred.
  const ui::Rect tile = screen->player()->frame();
  EXPECT_EQ(ui::Rect(app.size.width / 2 - 140, tile.origin.y + tile.size.height + 16, 280, 38),
            screen->signUpButton()->frame());
  // The menu opening and closing keeps the page as wide as the screen.
  screen->adjustWhenMenuOpens(true);
  EXPECT_EQ(ui::Rect(10, 0, app.size.width, app.size.height - 44), screen->scrollView()->frame());
  screen->adjustWhenMenuOpens(false);
  EXPECT_EQ(ui::Rect(0, 0, app.size.width, app.size.height - 44), screen->scrollView()->frame());
  expectMatchesReference(*window_, "countdown_tablet.png");
}

}  // namespace
}  // namespace contenttest
