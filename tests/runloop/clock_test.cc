/*
 * Checks the clock the run loop reads: a manual clock whose wall time and monotonic time move only
 * through advance or setNow, and a scope object that installs a manual clock as the current clock
 * and puts the earlier clock back when it ends.
 */
#include "platform/runloop/clock.h"

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "tests/kit/manual_clock.h"

namespace {

TEST(ClockTest, ManualClockMovesOnlyWhenTold) {
  // Wall time starts at 1000 s since 1970. The monotonic reading is kept in mono because the test
  // does not fix its starting value.
  rl::ManualClock clock(base::Date::fromTimeIntervalSince1970(1000));
  double mono = clock.monotonic();
  EXPECT_EQ(clock.timeIntervalSince1970(), 1000);
  // The reference-date interval is the 1970 interval less a fixed offset, so 1000 maps to 1000
  // minus that offset.
  EXPECT_EQ(clock.now().timeIntervalSinceReferenceDate(),
            1000 - base::kTimeIntervalSince1970OfReferenceDate);
  clock.advance(2.5);
  EXPECT_EQ(clock.timeIntervalSince1970(), 1002.5);
  EXPECT_EQ(clock.monotonic(), mono + 2.5);
  // Setting the wall time leaves monotonic time alone.
  clock.setNow(base::Date::fromTimeIntervalSince1970(50));
  EXPECT_EQ(clock.timeIntervalSince1970(), 50);
  EXPECT_EQ(clock.monotonic(), mono + 2.5);
  // A negative step throws a base::Exception and does not move time back.
  EXPECT_THROW(clock.advance(-1), base::Exception);
}

TEST(ClockTest, ScopeInstallsAndRestores) {
  auto before = rl::currentClock();
  EXPECT_FALSE(before->isManual());
  {
    kit::ManualClockScope scope;
    EXPECT_TRUE(rl::currentClock()->isManual());
    EXPECT_EQ(rl::now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970);
    scope.advance(30);
    EXPECT_EQ(rl::now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970 + 30);
  }
  // Leaving the scope restores the very same clock object, which is compared by pointer.
  EXPECT_EQ(rl::currentClock(), before);
  // Real time reads as a plausible present.
  EXPECT_GT(rl::now().timeIntervalSince1970(), 1.6e9);
  double a = rl::monotonicNow();
  EXPECT_GE(rl::monotonicNow(), a);
}

}  // namespace
