/*
 * Exercises the scroll view's drag, fling, rubber-band, paging and pinch-zoom behaviour. Each test
 * sends synthetic touches through DeviceInput and advances the fixture's manual clock with run and
 * idle. ScrollRecorder logs each delegate callback as a word, and the tests compare that log in
 * order. SetUp puts a 320x480 scroll view with 320x2000 content into a visible key window.
 */
#include "platform/ui/scroll_view.h"

#include <gtest/gtest.h>

#include "platform/runloop/timer.h"
#include "platform/ui/device_input.h"
#include "platform/ui/window.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui::Point;

// Delegate that turns callbacks into a word log and hands out zoomView when the scroll view asks
// what to zoom.
class ScrollRecorder : public ui::ScrollViewDelegate {
 public:
  std::vector<std::string> log;
  ui::ViewPtr zoomView;
  void note(const std::string& s) {
    // Because repeats are dropped, a run of scroll callbacks shows up as one "scroll" between
    // other events, which keeps the expected logs short and independent of how many frames ran.
    if (log.empty() || log.back() != s) log.push_back(s);  // collapse repeated scrolls
  }
  void scrollViewDidScroll(ui::ScrollView&) override { note("scroll"); }
  void scrollViewWillBeginDragging(ui::ScrollView&) override { note("beginDrag"); }
  void scrollViewWillEndDragging(ui::ScrollView&, Point, Point*) override { note("willEndDrag"); }
  void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override {
    note(decelerate ? "endDrag+decelerate" : "endDrag");
  }
  void scrollViewWillBeginDecelerating(ui::ScrollView&) override { note("beginDecel"); }
  void scrollViewDidEndDecelerating(ui::ScrollView&) override { note("endDecel"); }
  // Empty unless a test sets it, as the pinch test does before pinching.
  ui::ViewPtr viewForZoomingInScrollView(ui::ScrollView&) override { return zoomView; }
  void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double) override { note("endZoom"); }
};

class ScrollViewTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window_ = std::make_shared<ui::Window>();
    window_->makeKeyAndVisible();
    scroll_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 480));
    scroll_->setContentSize(ui::Size{320, 2000});
    // recorder_ already holds an object here, because its default member initializer runs at
    // construction, before SetUp.
    scroll_->setDelegate(recorder_);
    window_->addSubview(scroll_);
  }
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ScrollView> scroll_;
  std::shared_ptr<ScrollRecorder> recorder_ = std::make_shared<ScrollRecorder>();
};

// Both timers are due after 0.05 s, but the drag lasts 0.2 s with the loop in tracking mode. Only
// the common-modes timer may fire during the drag, and the default-mode one must wait until
// deceleration ends.
TEST_F(ScrollViewTest, FlingDeceleratesInTrackingModeWhileDefaultTimersWait) {
  int defaultFired = 0, commonFired = 0;
  auto& loop = rl::RunLoop::main();
  loop.addTimer(rl::Timer::make(0.05, false, [&](rl::Timer&) { ++defaultFired; }),
                rl::kDefaultMode);
  loop.addTimer(rl::Timer::make(0.05, false, [&](rl::Timer&) { ++commonFired; }), rl::kCommonModes);

  ui::DeviceInput input;
  ASSERT_TRUE(input.touchDown({Point{160, 400}}));
  EXPECT_EQ(loop.drivingMode(), rl::kTrackingMode);
  // Ten moves of 20 points, 0.02 s apart, carry the finger from y 400 to y 200 in 0.2 s, about
  // 1000 points per second, so the release is a fling.
  for (int i = 1; i <= 10; ++i) {
    ui::DeviceInput::wait(0.02);
    input.touchMove({Point{160, 400.0 - 20 * i}});
  }
  EXPECT_EQ(defaultFired, 0) << "held back during the drag";
  EXPECT_EQ(commonFired, 1);
  EXPECT_TRUE(scroll_->isDragging());
  input.touchUp();
  EXPECT_TRUE(scroll_->isDecelerating());
  EXPECT_EQ(loop.drivingMode(), rl::kTrackingMode) << "still tracking while decelerating";
  // Kept so the final check can demand more than 100 points of travel after the finger lifted.
  double released = scroll_->contentOffset().y;
  run(3);
  // After three seconds of glide, idle lets the loop finish so the mode drops back to default and
  // the held timer gets its turn.
  idle();
  EXPECT_FALSE(scroll_->isDecelerating());
  EXPECT_EQ(loop.drivingMode(), rl::kDefaultMode);
  EXPECT_EQ(defaultFired, 1);
  EXPECT_GT(scroll_->contentOffset().y, released + 100) << "momentum carried it on";
  EXPECT_EQ(recorder_->log,
            (std::vector<std::string>{"beginDrag", "scroll", "willEndDrag", "endDrag+decelerate",
                                      "beginDecel", "scroll", "endDecel"}));
}

// The finger moves 100 points, then rests 0.5 s before lifting, so there is no velocity left. The
// offset stays at exactly the 400 → 300 travel and no deceleration starts.
TEST_F(ScrollViewTest, HeldStillBeforeReleaseDoesNotDecelerate) {
  ui::DeviceInput input;
  input.touchDown({Point{160, 400}});
  input.touchMove({Point{160, 300}});
  ui::DeviceInput::wait(0.5);
  input.touchUp();
  EXPECT_FALSE(scroll_->isDecelerating());
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 100);
  EXPECT_EQ(recorder_->log,
            (std::vector<std::string>{"beginDrag", "scroll", "willEndDrag", "endDrag"}));
}

// Dragging from y 100 to y 300 at the top pulls 200 points past the edge; the check only asks for
// more than 50 points of overshoot.
TEST_F(ScrollViewTest, PullPastTheTopRubberBandsAndSettlesBack) {
  ui::DeviceInput().drag(Point{160, 100}, Point{160, 300}, 1.0, 10);
  EXPECT_LT(scroll_->contentOffset().y, -50) << "half the finger's travel past the edge";
  // The finger moved away from where it settles: no slow glide back.
  run(0.5);
  // Half a second is enough to spring fully back to 0, and the further two seconds show it stays
  // there.
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 0);
  EXPECT_FALSE(scroll_->isDecelerating());
  run(2);
  EXPECT_DOUBLE_EQ(scroll_->contentOffset().y, 0);
}

// Five 320-point pages. The cases run one after another without a reset: 100 points slowly is
// under half a page and falls back to page 0. 200 slow points pass half a page and reach page 1. A
// 100-point flick in 0.1 s goes to page 2. A 300-point flick in 0.05 s still turns only one page,
// to page 3.
TEST_F(ScrollViewTest, PagingSettlesOnPageBoundaries) {
  scroll_->setContentSize(ui::Size{320 * 5, 480});
  scroll_->setPagingEnabled(true);
  struct Case {
    double from, to, duration;
    double page;
  };
  // A slow short drag falls back; a fast flick turns one page only.
  for (auto c : {Case{200, 100, 2.0, 0}, Case{300, 100, 2.0, 1}, Case{300, 200, 0.1, 2},
                 Case{300, 0, 0.05, 3}}) {
    ui::DeviceInput().drag(Point{c.from, 240}, Point{c.to, 240}, c.duration, 5);
    // Gives the page snap time to finish before the offset is read.
    run(2);
    EXPECT_DOUBLE_EQ(scroll_->contentOffset().x, 320 * c.page) << c.from << "->" << c.to;
  }
}

// Zoom is clamped to 1...3 whichever way it is asked for. A wide pinch stops at 3, so the 320-wide
// content becomes 960. A narrow pinch stops at 1. Fitting an 80x120 rect into 320x480 needs 4x but
// gets 3. A set scale of 0.2 is raised to 1.
TEST_F(ScrollViewTest, PinchZoomStaysWithinTheLimits) {
  auto content = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
  scroll_->addSubview(content);
  scroll_->setContentSize(ui::Size{320, 480});
  // Without a zoom view from the delegate there is nothing to scale, so the test supplies the
  // content view.
  recorder_->zoomView = content;
  scroll_->setMinimumZoomScale(1);
  scroll_->setMaximumZoomScale(3);
  ui::DeviceInput().pinch(Point{160, 240}, 50, 300);
  EXPECT_DOUBLE_EQ(scroll_->zoomScale(), 3);
  EXPECT_DOUBLE_EQ(scroll_->contentSize().width, 960);
  EXPECT_EQ(recorder_->log.back(), "endZoom");
  ui::DeviceInput().pinch(Point{160, 240}, 300, 10);
  EXPECT_DOUBLE_EQ(scroll_->zoomScale(), 1);
  scroll_->zoomToRect(ui::Rect(0, 0, 80, 120), false);
  EXPECT_DOUBLE_EQ(scroll_->zoomScale(), 3) << "4x asked, 3x allowed";
  scroll_->setZoomScale(0.2);
  EXPECT_DOUBLE_EQ(scroll_->zoomScale(), 1);
}

}  // namespace
