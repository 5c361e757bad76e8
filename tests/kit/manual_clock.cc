/*
 * Swaps the run loop's current clock for a manual one while the scope lives, then restores the
 * saved clock.
 */
#include "tests/kit/manual_clock.h"

namespace kit {

ManualClockScope::ManualClockScope(base::Date start)
    : clock_(std::make_shared<rl::ManualClock>(start)), previous_(rl::currentClock()) {
  rl::setCurrentClock(clock_);
}

ManualClockScope::~ManualClockScope() { rl::setCurrentClock(previous_); }

}  // namespace kit
