/*
 * Checks that a repeating timer, driven by the main run loop under a manual clock, first fires one
 * interval after it is made and then once per interval. It also checks that the timer stays
 * stopped after invalidation, even when invalidated twice, or after release. Finally it checks
 * that an owner the callback reaches only through a weak pointer is not kept alive.
 */
#include "liveshow/screens/repeating_timer.h"

#include <gtest/gtest.h>

#include "platform/runloop/run_loop.h"
#include "tests/kit/manual_clock.h"

namespace {

// Runs the main loop for `seconds` of the manual clock.
void runFor(kit::ManualClockScope&, double seconds) {
  // The stop predicate never holds, so each call runs the loop for the whole span of manual-clock
  // time.
  rl::RunLoop::main().runUntil([] { return false; }, seconds);
}

TEST(RepeatingTimerTest, FirstRunsOneIntervalAfterCreationThenEveryInterval) {
  kit::ManualClockScope clock;
  int runs = 0;
  auto timer = RepeatingTimer::repeatingTimerWithTimeInterval(30.0, [&] { ++runs; });
  runFor(clock, 29.9);
  EXPECT_EQ(runs, 0);
  runFor(clock, 0.2);
  EXPECT_EQ(runs, 1);
  runFor(clock, 60);
  // The clock now stands at 90.1 s (29.9 + 0.2 + 60), so the callback ran at 30, 60 and 90 s.
  EXPECT_EQ(runs, 3);
  // Stopped for good, whether invalidated or released.
  timer->invalidate();
  // A second invalidate must do no harm and must not restart the timer.
  timer->invalidate();
  runFor(clock, 90);
  EXPECT_EQ(runs, 3);
  auto other = RepeatingTimer::repeatingTimerWithTimeInterval(30.0, [&] { ++runs; });
  other.reset();
  runFor(clock, 90);
  EXPECT_EQ(runs, 3);
}

TEST(RepeatingTimerTest, AWeakOwnerIsNotKeptAlive) {
  kit::ManualClockScope clock;
  struct Owner {
    std::shared_ptr<RepeatingTimer> timer;
    int runs = 0;
  };
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> weak = owner;
  owner->timer = RepeatingTimer::repeatingTimerWithTimeInterval(30.0, [weak] {
    if (auto o = weak.lock()) ++o->runs;
  });
  runFor(clock, 31);
  EXPECT_EQ(owner->runs, 1);
  owner.reset();
  EXPECT_TRUE(weak.expired());
  // Nothing is expected here; the loop must simply keep running after the owner and its timer are
  // gone.
  runFor(clock, 90);
}

}  // namespace
