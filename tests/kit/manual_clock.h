#pragma once

#include <memory>

#include "platform/base/date.h"
#include "platform/runloop/clock.h"

namespace kit {

// Installs a manual clock for the lifetime of the object and puts the
// previous clock back afterwards. Use on the test's main thread:
//   kit::ManualClockScope clock;
//   ... rl::RunLoop::main().runUntilIdle();  // timers fire, no wall time passes
class ManualClockScope {
 public:
  explicit ManualClockScope(
      base::Date start = base::Date::fromTimeIntervalSince1970(rl::ManualClock::kDefaultStart1970));
  ~ManualClockScope();
  ManualClockScope(const ManualClockScope&) = delete;
  ManualClockScope& operator=(const ManualClockScope&) = delete;

  rl::ManualClock& clock() { return *clock_; }
  void advance(double seconds) { clock_->advance(seconds); }
  base::Date now() const { return clock_->now(); }

 private:
  std::shared_ptr<rl::ManualClock> clock_;
  std::shared_ptr<rl::Clock> previous_;
};

}  // namespace kit
