/*
 * Feeds synthetic touches through DeviceInput into a view that fills the window, and checks the
 * pan, tap, pinch, long press and swipe recognizers attached to it: their states and values, how
 * they exclude or wait for each other, and how a delegate can veto one. The target view logs its
 * own touch callbacks, so tests can see when a recognizer cancels the touches the view would
 * otherwise get. Timed behaviour is stepped with run() and idle(), and the pan test also checks
 * which run loop mode drives the drag.
 */
#include "platform/ui/gesture_recognizer.h"

#include <gtest/gtest.h>

#include "platform/runloop/timer.h"
#include "platform/ui/device_input.h"
#include "platform/ui/window.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui::GestureState;
using ui::Point;
using ui::Rect;

class GestureTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window = std::make_shared<ui::Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    target = std::make_shared<Target>(Rect(0, 0, 320, 480));
    window->addSubview(target);
  }
  // Covers the whole window so every synthetic touch lands on it, and logs each touch callback by
  // name.
  struct Target : ui::View {
    using View::View;
    void touchesBegan(const ui::TouchSet&, const ui::Event&) override { log.push_back("began"); }
    void touchesMoved(const ui::TouchSet&, const ui::Event&) override { log.push_back("moved"); }
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override { log.push_back("ended"); }
    void touchesCancelled(const ui::TouchSet&, const ui::Event&) override {
      log.push_back("cancelled");
    }
    std::vector<std::string> log;
  };
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Target> target;
  ui::DeviceInput input;
};

TEST_F(GestureTest, PanFollowsASyntheticDragInTrackingMode) {
  struct Sample {
    GestureState state;
    Point translation;
    Point velocity;
    std::string mode;
  };
  std::vector<Sample> samples;
  // Each action call records the state, the translation and velocity in the target's coordinates,
  // and the mode the main run loop is driving at that moment.
  auto pan = std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer& r) {
    auto& p = static_cast<ui::PanGestureRecognizer&>(r);
    samples.push_back({p.state(), p.translationInView(target.get()), p.velocityInView(target.get()),
                       rl::RunLoop::main().drivingMode()});
  });
  target->addGestureRecognizer(pan);

  // A default-mode timer waits while the finger is down; a common-mode one does not.
  int defaultFired = 0, commonFired = 0;
  // Both timers are one-shot and due after 0.1 s, well inside the 0.5 s drag.
  auto t1 = rl::Timer::make(0.1, false, [&](rl::Timer&) { ++defaultFired; });
  auto t2 = rl::Timer::make(0.1, false, [&](rl::Timer&) { ++commonFired; });
  rl::RunLoop::main().addTimer(t1, rl::kDefaultMode);
  rl::RunLoop::main().addTimer(t2, rl::kCommonModes);

  // The drag moves 100 by 50 points in 10 steps over 0.5 s, so each 0.05 s step covers 5 points
  // along y as well, for a y velocity of 100 points per second.
  ASSERT_TRUE(input.drag(Point(100, 100), Point(200, 150), 0.5, 10));
  ASSERT_GE(samples.size(), 3u);
  EXPECT_EQ(GestureState::Began, samples.front().state);
  // Every sample between the first and the last is Changed.
  for (size_t i = 1; i + 1 < samples.size(); ++i)
    EXPECT_EQ(GestureState::Changed, samples[i].state);
  EXPECT_EQ(GestureState::Ended, samples.back().state);
  // The drag runs the loop in tracking mode, which only the common-modes timer is registered for;
  // default mode returns once the finger lifts, and idle() then fires the waiting timer.
  for (const auto& s : samples) EXPECT_EQ(rl::kTrackingMode, s.mode);
  EXPECT_NEAR(100, samples.back().translation.x, 1e-6);
  EXPECT_NEAR(50, samples.back().translation.y, 1e-6);
  // 10 points per 0.05 s along x.
  EXPECT_NEAR(200, samples.back().velocity.x, 1e-6);
  EXPECT_NEAR(100, samples.back().velocity.y, 1e-6);

  EXPECT_EQ(1, commonFired);
  EXPECT_EQ(0, defaultFired);
  EXPECT_EQ(rl::kDefaultMode, rl::RunLoop::main().drivingMode());
  idle();
  EXPECT_EQ(1, defaultFired);

  // The view's own touches were cancelled once the pan began.
  EXPECT_EQ((std::vector<std::string>{"began", "cancelled"}), target->log);
  // After ending, the recognizer is back to Possible for the next gesture.
  EXPECT_EQ(GestureState::Possible, pan->state());
}

TEST_F(GestureTest, TranslationCanBeResetAndViewKeepsTouchesWhenNotCancelled) {
  std::vector<Point> translations;
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  pan->addTarget([&](ui::GestureRecognizer& r) {
    auto& p = static_cast<ui::PanGestureRecognizer&>(r);
    translations.push_back(p.translationInView(nullptr));
    // Resetting to zero after each report makes every reading the motion since the last action
    // call.
    p.setTranslation(Point(0, 0), nullptr);
  });
  pan->setCancelsTouchesInView(false);
  target->addGestureRecognizer(pan);
  ASSERT_TRUE(input.drag(Point(0, 0), Point(0, 60), 0.3, 3));
  // Three 20-point steps give three readings of 20, and the ending call reads 0 because nothing
  // moved after the last reset.
  EXPECT_EQ((std::vector<Point>{{0, 20}, {0, 20}, {0, 20}, {0, 0}}), translations);
  // With cancelsTouchesInView off, the view still receives its touches through to the end.
  EXPECT_EQ("ended", target->log.back());
}

TEST_F(GestureTest, TapAndPanExcludeEachOther) {
  int taps = 0;
  std::vector<GestureState> panStates;
  auto tap = std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++taps; });
  auto pan = std::make_shared<ui::PanGestureRecognizer>(
      [&](ui::GestureRecognizer& r) { panStates.push_back(r.state()); });
  target->addGestureRecognizer(tap);
  target->addGestureRecognizer(pan);

  // A tap with no movement never begins the pan, and a 100-point drag ends the pan without
  // counting as a tap.
  ASSERT_TRUE(input.tap(Point(50, 50)));
  EXPECT_EQ(1, taps);
  EXPECT_TRUE(panStates.empty());

  ASSERT_TRUE(input.drag(Point(50, 50), Point(50, 150)));
  EXPECT_EQ(1, taps);
  EXPECT_EQ(GestureState::Ended, panStates.back());
}

// Lets any two recognizers run together and counts each shouldBegin question; with refuse set, it
// vetoes pinches only.
struct Simultaneous : ui::GestureRecognizerDelegate {
  bool shouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override {
    return true;
  }
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& r) override {
    ++asked;
    return !refuse || dynamic_cast<ui::PinchGestureRecognizer*>(&r) == nullptr;
  }
  int asked = 0;
  bool refuse = false;
};

TEST_F(GestureTest, PinchWithDelegateVetoAndSimultaneousPan) {
  double lastScale = 0;
  GestureState lastPinch = GestureState::Possible;
  bool panEnded = false;
  auto pinch = std::make_shared<ui::PinchGestureRecognizer>([&](ui::GestureRecognizer& r) {
    lastScale = static_cast<ui::PinchGestureRecognizer&>(r).scale();
    lastPinch = r.state();
  });
  auto pan = std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer& r) {
    if (r.state() == GestureState::Ended) panEnded = true;
  });
  // Allowing two touches lets the pan see both pinch fingers.
  pan->maximumNumberOfTouches = 2;
  auto delegate = std::make_shared<Simultaneous>();
  pinch->setDelegate(delegate);
  target->addGestureRecognizer(pinch);
  target->addGestureRecognizer(pan);

  ASSERT_TRUE(input.pinch(Point(160, 240), 100, 200));
  EXPECT_EQ(GestureState::Ended, lastPinch);
  // The expected scale of 2.0 is the ratio of the pinch's two arguments, 200 / 100.
  EXPECT_NEAR(2.0, lastScale, 1e-9);
  EXPECT_GT(delegate->asked, 0);

  // From here the delegate refuses the pinch, so its actions never run even though the fingers
  // still move.
  delegate->refuse = true;
  lastPinch = GestureState::Possible;
  ASSERT_TRUE(input.pinch(Point(160, 240), 100, 50));
  EXPECT_EQ(GestureState::Possible, lastPinch);  // never began: actions never ran
  EXPECT_FALSE(panEnded);
}

TEST_F(GestureTest, LongPressBeginsOnTheClockAndSwipeNeedsItsDirection) {
  std::vector<GestureState> states;
  auto press = std::make_shared<ui::LongPressGestureRecognizer>(
      [&](ui::GestureRecognizer& r) { states.push_back(r.state()); });
  target->addGestureRecognizer(press);
  ASSERT_TRUE(input.touchDown({Point(10, 10)}));
  // Holding for 0.4 s is not yet a long press, and a further 0.2 s is, so the press begins between
  // 0.4 and 0.6 s on the clock with no movement needed.
  run(0.4);
  EXPECT_TRUE(states.empty());
  run(0.2);
  EXPECT_EQ((std::vector<GestureState>{GestureState::Began}), states);
  input.touchUp();
  // Lifting the finger ends the press.
  EXPECT_EQ(GestureState::Ended, states.back());
  target->removeGestureRecognizer(press.get());

  // Moving too far before the time is up is no long press.
  target->addGestureRecognizer(press);
  states.clear();
  ASSERT_TRUE(input.touchDown({Point(10, 10)}));
  // A 30-point move before the time is up fails the press, so no state is ever reported.
  input.touchMove({Point(40, 10)});
  run(1);
  input.touchUp();
  EXPECT_TRUE(states.empty());
  target->removeGestureRecognizer(press.get());

  int left = 0;
  auto swipe =
      std::make_shared<ui::SwipeGestureRecognizer>([&](ui::GestureRecognizer&) { ++left; });
  swipe->direction = ui::kSwipeDirectionLeft;
  target->addGestureRecognizer(swipe);
  // Moving 100 points left in 0.2 s is a left swipe; the same distance to the right does not match
  // the direction, and the same move to the left over 2 s is too slow.
  ASSERT_TRUE(input.drag(Point(200, 100), Point(100, 100), 0.2, 4));
  EXPECT_EQ(1, left);
  ASSERT_TRUE(input.drag(Point(100, 100), Point(200, 100), 0.2, 4));
  EXPECT_EQ(1, left);
  ASSERT_TRUE(input.drag(Point(200, 100), Point(100, 100), 2.0, 4));  // too slow
  EXPECT_EQ(1, left);
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
  std::vector<std::string> log;
  auto single = std::make_shared<ui::TapGestureRecognizer>(
      [&](ui::GestureRecognizer&) { log.push_back("single"); });
  auto twice = std::make_shared<ui::TapGestureRecognizer>(
      [&](ui::GestureRecognizer&) { log.push_back("double"); });
  twice->numberOfTapsRequired = 2;
  // The single tap may succeed only after the double-tap recognizer fails.
  single->requireGestureRecognizerToFail(twice);
  target->addGestureRecognizer(single);
  target->addGestureRecognizer(twice);

  // A double tap makes the double recognizer succeed, which fails the single one, so no "single"
  // arrives even after idle().
  ASSERT_TRUE(input.tap(Point(30, 30), 2));
  EXPECT_EQ((std::vector<std::string>{"double"}), log);
  idle();
  EXPECT_EQ((std::vector<std::string>{"double"}), log);

  ASSERT_TRUE(input.tap(Point(30, 30)));
  EXPECT_EQ(1u, log.size());  // waits for the double tap's time-out
  // 0.4 s is long enough for the double tap's wait to run out, which lets the single tap fire.
  run(0.4);
  EXPECT_EQ((std::vector<std::string>{"double", "single"}), log);
}

TEST_F(GestureTest, IgnoredInteractionDropsInput) {
  int taps = 0;
  target->addGestureRecognizer(
      std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++taps; }));
  auto app = ui::Application::sharedApplication();
  app->beginIgnoringInteractionEvents();
  // While interaction is ignored, the tap is not delivered and tap() returns false.
  EXPECT_FALSE(input.tap(Point(5, 5)));
  app->endIgnoringInteractionEvents();
  // After the matching end, the tap is delivered and counted once.
  EXPECT_TRUE(input.tap(*target));
  EXPECT_EQ(1, taps);
  EXPECT_EQ(1, app->ignoringInteractionEventsCount());
}

}  // namespace
