#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/base/date.h"

namespace rl {

// One source of time for every timer, delay and time-out in the process.
// Wall time (seconds since 1970 or 2001) may jump; monotonic time never goes
// back and is what deadlines are measured on. Any thread may read a clock.
class Clock {
 public:
  virtual ~Clock() = default;

  // Wall time, seconds since 1970-01-01 UTC.
  virtual double timeIntervalSince1970() const = 0;
  // Seconds on a clock that never goes back; its zero point is arbitrary.
  virtual double monotonic() const = 0;
  // True for a clock that only moves when told to (tests).
  virtual bool isManual() const { return false; }

  // Wall time as a date (seconds since 2001).
  base::Date now() const { return base::Date::fromTimeIntervalSince1970(timeIntervalSince1970()); }
  double timeIntervalSinceReferenceDate() const { return now().timeIntervalSinceReferenceDate(); }
};

// The machine's clocks.
class RealClock final : public Clock {
 public:
  double timeIntervalSince1970() const override;
  double monotonic() const override;
};

// A clock that stands still until a test moves it. Moving it wakes every
// run loop, timed wait and delayed block waiting on it, so work that becomes
// due runs without any wall time passing. Any thread.
class ManualClock final : public Clock {
 public:
  // 2014-05-10 19:00:00 UTC: a fixed, zone-independent start for tests.
  static constexpr double kDefaultStart1970 = 1399748400.0;

  // Starts at the given wall time; monotonic time starts where the real
  // monotonic clock stands, so deadlines made before the switch stay near.
  explicit ManualClock(base::Date start = base::Date::fromTimeIntervalSince1970(kDefaultStart1970));

  double timeIntervalSince1970() const override;
  double monotonic() const override;
  bool isManual() const override { return true; }

  // Moves wall and monotonic time forward; a negative amount throws
  // base::Exception (kInvalidArgumentException).
  void advance(double seconds);
  // Moves monotonic time exactly to `monotonicTarget` when that is later,
  // and wall time by the same amount (run loops jump to deadlines with it).
  void advanceTo(double monotonicTarget);
  // Sets the wall time only (as a user changing the device's time would);
  // monotonic deadlines are not affected.
  void setNow(base::Date date);

 private:
  mutable std::mutex mutex_;
  double wall1970_;
  double monotonic_;
};

// The process-wide current clock (a RealClock unless a test replaced it).
std::shared_ptr<Clock> currentClock();
// Installs a clock; nullptr restores a real one. Wakes every waiter so that
// deadlines are measured on the new clock. Tests call it between runs.
void setCurrentClock(std::shared_ptr<Clock> clock);

// Shorthands on the current clock.
base::Date now();
double monotonicNow();

}  // namespace rl
