/*
 * Tests the flip-card digit widgets and the date countdown built from them, with the fixture's
 * clock driven by run, which lets the given seconds pass. A shared image factory cuts each digit
 * card into a top and a bottom half, and every digit view draws from those halves. A number view
 * holds one digit view per place, keeps its value within a maximum and picks the flip direction
 * from the whole number's change. A digit view then flips in two stages. The countdown view owns
 * four number views for days, hours, minutes and seconds, which its own timer updates until the
 * target date passes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "content/widgets/date_countdown_flip_view.h"
#include "content/widgets/flip_number_view.h"
#include "platform/runloop/clock.h"
#include "tests/content/media_fixture.h"

namespace contenttest {
namespace {

class FlipTest : public MediaClockTest {
 protected:
  // Reads the number a view holds, so the cases below read as set against shown.
  static int shown(const FlipNumberView& n) { return n.value(); }
};

TEST_F(FlipTest, DigitImagesAreCutOnceIntoHalves) {
  auto factory = FlipNumberViewImageFactory::sharedInstance();
  EXPECT_EQ(factory, FlipNumberViewImageFactory::sharedInstance());
  auto top = factory->topImages();
  // One top half per digit, 0 to 9.
  ASSERT_EQ(10u, top.size());
  ASSERT_EQ(10u, factory->bottomImages().size());
  ASSERT_NE(nullptr, top[0]);
  // The bundle's cards are 68 x 100: halves of 68 x 50.
  EXPECT_EQ(ui::Size(68, 50), factory->imageSize());
  // A memory warning drops them; the next use cuts them again.
  base::NotificationCenter::defaultCenter()->post(
      ui::kApplicationDidReceiveMemoryWarningNotification);
  // The factory still answers with ten halves after the warning, so the next use cuts them again
  // rather than returning an empty list.
  EXPECT_EQ(10u, factory->topImages().size());
}

TEST_F(FlipTest, NumbersKeepTheirDigitsAndWrapAtTheirMaximum) {
  auto n = FlipNumberView::create(2);
  // Two digits give a maximum of 99, the largest two-place number.
  EXPECT_EQ(99u, n->maximumValue());
  struct Case {
    int set;
    int shown;
  } cases[] = {{123, 23}, {7, 7}, {0, 0}, {99, 99}, {100, 0}};
  for (const auto& c : cases) {
    n->setValue(c.set);
    EXPECT_EQ(c.shown, shown(*n)) << c.set;
  }
  n->setValue(7);
  // The tens digit view holds the leading zero on its own.
  EXPECT_EQ(0u, n->digitViews()[0]->value());  // shown as 07
  EXPECT_EQ(7u, n->digitViews()[1]->value());

  n->setMaximumValue(59);
  n->setValue(75);
  // With a maximum of 59 the value wraps modulo 60: 75 - 60 = 15.
  EXPECT_EQ(15, shown(*n));
  n->setValue(58);
  n->setMaximumValue(23);  // a value above the new maximum drops to it
  // Lowering the maximum clamps rather than wraps: 58 mod 24 would be 10, but the view shows 23.
  EXPECT_EQ(23, shown(*n));
}

TEST_F(FlipTest, ChangesFlipForwardUpAndBackwardDown) {
  auto n = FlipNumberView::create(2);
  n->setValue(30);
  n->setValue(31, true);
  // 30 to 31 counts up, so the number and its changed ones digit flip forward.
  EXPECT_EQ(kFlipAnimationForward, n->animationType());
  EXPECT_EQ(kFlipAnimationForward, n->digitViews()[1]->animationType());
  // Lets the running flip finish before the next change.
  run(3);
  n->setValue(29, true);
  // The direction follows the whole number, so the ones digit flips backward even though it goes
  // from 1 up to 9.
  EXPECT_EQ(kFlipAnimationBackward, n->animationType());
  // Both digits changed, each flips backward.
  EXPECT_EQ(kFlipAnimationBackward, n->digitViews()[0]->animationType());
  EXPECT_EQ(kFlipAnimationBackward, n->digitViews()[1]->animationType());
  run(3);
  // Setting the value shown animates nothing.
  n->setValue(29, true);
  // A hidden flip image means no flip is running.
  EXPECT_TRUE(n->digitViews()[1]->flipImageView()->isHidden());
  EXPECT_EQ(29, shown(*n));
}

TEST_F(FlipTest, AFlipRunsTwoStagesAndComesToRest) {
  auto d = FlipNumberDigitView::create();
  auto factory = FlipNumberViewImageFactory::sharedInstance();
  d->setValue(3);
  bool done = false, finished = false;
  // The completion receives whether the flip ran to its end.
  d->setValue(4, kFlipAnimationForward, [&](bool f) {
    done = true;
    finished = f;
  });
  // Stage 0: the old top half falls; the new top already shows behind it.
  EXPECT_EQ(0u, d->animationState());
  EXPECT_FALSE(d->flipImageView()->isHidden());
  EXPECT_EQ(factory->topImages()[4], d->topImageView()->image());
  EXPECT_EQ(factory->topImages()[3], d->flipImageView()->image());
  EXPECT_EQ(factory->bottomImages()[3], d->bottomImageView()->image());
  // The anchor at the bottom edge of the falling top half is the hinge it turns about.
  EXPECT_EQ(ui::Point(0.5, 1.0), d->flipImageView()->layer()->anchorPoint());
  auto anim = d->flipImageView()->layer()->animationForKey(kFlipAnimationKey);
  ASSERT_NE(nullptr, anim);
  EXPECT_DOUBLE_EQ(0.35, anim->duration);  // min(0.7 x 0.5, 0.35)
  // Just past the 0.35 s of the first stage.
  run(0.36);
  // Stage 1: the new bottom half comes down from the hinge.
  EXPECT_EQ(1u, d->animationState());
  EXPECT_EQ(factory->bottomImages()[4], d->flipImageView()->image());
  EXPECT_EQ(ui::Point(0.5, 0.0), d->flipImageView()->layer()->anchorPoint());
  EXPECT_FALSE(done);
  // The second stage lasts as long as the first, so another 0.36 s brings the digit to rest.
  run(0.36);
  EXPECT_EQ(0u, d->animationState());
  EXPECT_TRUE(d->flipImageView()->isHidden());
  EXPECT_EQ(factory->bottomImages()[4], d->bottomImageView()->image());
  EXPECT_TRUE(done);
  EXPECT_TRUE(finished);

  // Backward: the bottom half rises; stages are shorter for short durations.
  d->setAnimationDuration(0.2);
  // A null completion is accepted.
  d->setValue(2, kFlipAnimationBackward, nullptr);
  EXPECT_EQ(factory->topImages()[4], d->topImageView()->image());
  EXPECT_EQ(factory->bottomImages()[4], d->flipImageView()->image());
  EXPECT_EQ(factory->bottomImages()[2], d->bottomImageView()->image());
  // 0.2 x 0.5 = 0.1 stays below the 0.35 s cap, so the stage takes half the duration.
  EXPECT_DOUBLE_EQ(0.1, d->flipImageView()->layer()->animationForKey(kFlipAnimationKey)->duration);
  // Half a second outlasts both 0.1 s stages.
  run(0.5);
  EXPECT_EQ(factory->topImages()[2], d->topImageView()->image());

  // Below 0.05 s there is no animation at all.
  d->setAnimationDuration(0.04);
  // The new value lands on both halves at once.
  d->setValue(9, kFlipAnimationForward, nullptr);
  EXPECT_TRUE(d->flipImageView()->isHidden());
  EXPECT_EQ(factory->bottomImages()[9], d->bottomImageView()->image());
}

TEST_F(FlipTest, DigitsFitTheCardAndNumbersLayThemOut) {
  auto d = FlipNumberDigitView::create();
  d->setFrame({0, 0, 200, 50});  // narrower card than asked, no upscaling
  // The card keeps the 68 x 100 shape: 50 points of height allow 50 x 68 / 100 = 34 of width.
  EXPECT_EQ(ui::Size(34, 50), d->frame().size);
  d->setFrame({5, 5, 20, 200});
  EXPECT_DOUBLE_EQ(20, d->frame().size.width);
  // Here the width limits instead: 20 wide gives 20 x 100 / 68 high.
  EXPECT_NEAR(20 * 100.0 / 68, d->frame().size.height, 1e-9);

  auto n = FlipNumberView::create(3);
  n->setAnimationDuration(0.5);
  // Of three digits the leftmost gets 50, a hundred times the rightmost's 0.5.
  EXPECT_DOUBLE_EQ(50, n->digitViews()[0]->animationDuration());
  EXPECT_DOUBLE_EQ(0.5, n->digitViews()[2]->animationDuration());
  n->setFrame({10, 20, 100, 60});
  // Each digit is floor(100 x 0.99 / 3) = 33 wide, fitted to the card.
  EXPECT_DOUBLE_EQ(0, n->digitViews()[0]->frame().origin.x);
  EXPECT_DOUBLE_EQ(33, n->digitViews()[0]->frame().size.width);
  // The second digit starts where the first ends, with no gap.
  EXPECT_DOUBLE_EQ(33, n->digitViews()[1]->frame().origin.x);
  // The number keeps the origin it was given; only its digits are placed inside it.
  EXPECT_EQ(ui::Point(10, 20), n->frame().origin);
}

TEST_F(FlipTest, TimedCountReachesItsTarget) {
  auto n = FlipNumberView::create(2);
  n->setValue(10);
  bool finished = false;
  // Counts from 10 up to 14 over two seconds; the completion gets the finished flag.
  n->animateToValue(14, 2.0, [&](bool f) { finished = f; });
  EXPECT_TRUE(n->targetMode());
  // Three seconds outlast the two-second count, after which target mode is off.
  run(3);
  EXPECT_EQ(14, n->value());
  EXPECT_TRUE(finished);
  EXPECT_FALSE(n->targetMode());
}

class CountdownFlipTest : public MediaClockTest {
 protected:
  base::Date now() { return clock_.now(); }
};

TEST_F(CountdownFlipTest, ShowsTheTimeLeftAndStopsAtZero) {
  auto v = DateCountdownFlipView::create(2);
  // The countdown's timer runs from creation.
  ASSERT_NE(nullptr, v->animationTimer());
  // 3 days, 4 hours, 5 minutes and 6.2 seconds ahead.
  v->setTargetDate(now().addingTimeInterval(((3 * 24 + 4) * 60 + 5) * 60 + 6.2));
  EXPECT_EQ(3, v->dayFlipNumberView()->value());
  EXPECT_EQ(4, v->hourFlipNumberView()->value());
  EXPECT_EQ(5, v->minuteFlipNumberView()->value());
  // The 0.2 s beyond the whole second is dropped: 6.2 shows as 6.
  EXPECT_EQ(6, v->secondFlipNumberView()->value());
  // Set without animation.
  EXPECT_TRUE(v->secondFlipNumberView()->digitViews()[1]->flipImageView()->isHidden());

  // Ticks animate; the seconds roll over at the whole second.
  run(0.1);
  // 6.1 s are left, still read as 6.
  EXPECT_EQ(6, v->secondFlipNumberView()->value());
  run(1.0);
  // After 1.1 s, 5.1 s are left.
  EXPECT_EQ(5, v->secondFlipNumberView()->value());
  run(6.0);
  // 00 -> 59 flips the seconds forward while the minutes go down.
  EXPECT_EQ(59, v->secondFlipNumberView()->value());
  // The seconds' tens digit goes from 0 up to 5, hence forward, while the minutes' ones digit goes
  // down from 5 to 4.
  EXPECT_EQ(kFlipAnimationForward, v->secondFlipNumberView()->digitViews()[0]->animationType());
  EXPECT_EQ(4, v->minuteFlipNumberView()->value());
  EXPECT_EQ(kFlipAnimationBackward, v->minuteFlipNumberView()->digitViews()[1]->animationType());
}

TEST_F(CountdownFlipTest, APastTargetShowsZerosAndLeavesNoTimer) {
  auto v = DateCountdownFlipView::create(3);
  v->setTargetDate(now().addingTimeInterval(-60));
  for (auto n : {v->dayFlipNumberView(), v->hourFlipNumberView(), v->minuteFlipNumberView(),
                 v->secondFlipNumberView()}) {
    EXPECT_EQ(0, n->value());
  }
  // A past target leaves nothing to tick.
  EXPECT_EQ(nullptr, v->animationTimer());
  // Reaching the target stops a running countdown.
  auto w = DateCountdownFlipView::create(2);
  w->setTargetDate(now().addingTimeInterval(2));
  // Three seconds carry the clock past the two-second target.
  run(3);
  EXPECT_EQ(0, w->secondFlipNumberView()->value());
  EXPECT_EQ(nullptr, w->animationTimer());
  // start brings the timer back even at zero; stop ends it so it does not outlive the test.
  w->start();
  EXPECT_NE(nullptr, w->animationTimer());
  w->stop();
}

TEST_F(CountdownFlipTest, TwoDayDigitsShowTheDayCountModulo100) {
  auto v = DateCountdownFlipView::create(2);
  v->setTargetDate(now().addingTimeInterval(123 * 86400.0 + 30));
  // 123 days show as 23 on two digits.
  EXPECT_EQ(23, v->dayFlipNumberView()->value());
  v->stop();
}

TEST_F(CountdownFlipTest, DaysCountCalendarDaysInThePinnedZone) {
  // Across the spring clock change a calendar day has 23 hours.
  base::DeviceSettings d = *base::device();
  d.timeZone = "Europe/Berlin";
  base::setDevice(d);
  const base::Date start = base::Date::fromTimeIntervalSince1970(1364605200);  // 2013-03-30 02:00 CET
  clock_.clock().setNow(start);
  auto v = DateCountdownFlipView::create(2);
  // 2013-04-01 02:00 CEST is 47 hours later: 2 calendar days.
  v->setTargetDate(start.addingTimeInterval(47 * 3600));
  // 47 hours give 2 days and 0 hours, because days are counted on the calendar of the pinned zone.
  EXPECT_EQ(2, v->dayFlipNumberView()->value());
  EXPECT_EQ(0, v->hourFlipNumberView()->value());
  v->stop();
}

TEST_F(CountdownFlipTest, LaysOutItsNumbersSideBySide) {
  auto v = DateCountdownFlipView::create(2, {0, 22, 310, 97});
  // A ninth of the 310-point width; the days block may be no wider than two of these.
  const double u = 310.0 / 9;
  EXPECT_DOUBLE_EQ(0, v->dayFlipNumberView()->frame().origin.x);
  EXPECT_LE(v->dayFlipNumberView()->frame().size.width, u * 2);
  const ui::Rect hours = v->hourFlipNumberView()->frame();
  // Each number starts 4 points after the one before it.
  EXPECT_DOUBLE_EQ(v->dayFlipNumberView()->frame().size.width + 4, hours.origin.x);
  EXPECT_DOUBLE_EQ(hours.maxX() + 4, v->minuteFlipNumberView()->frame().origin.x);
  // The view's width is the seconds block's right edge, rounded up.
  EXPECT_DOUBLE_EQ(std::ceil(v->secondFlipNumberView()->frame().maxX()), v->frame().size.width);
  v->stop();
}

}  // namespace
}  // namespace contenttest
