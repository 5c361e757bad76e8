/*
 * Implements the machine clock, a manual clock for tests, and the process-wide slot holding the
 * current clock. Every manual time change and every clock swap ends by calling
 * detail::notifyClockListeners outside the lock, so waiters measure their deadlines again. now()
 * and monotonicNow() read whichever clock is installed at the moment of the call.
 */
#include "platform/runloop/clock.h"

#include <chrono>
#include <cmath>

#include "platform/base/error.h"
#include "platform/runloop/internal.h"

namespace rl {

double RealClock::timeIntervalSince1970() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double RealClock::monotonic() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(base::Date start)
    // A whole second keeps sums of whole-second intervals exact, so tests
    // see fire times of exactly 30, 60, 90 s after the start.
    : wall1970_(start.timeIntervalSince1970()), monotonic_(std::floor(RealClock().monotonic())) {}

double ManualClock::timeIntervalSince1970() const {
  std::lock_guard lock(mutex_);
  return wall1970_;
}

double ManualClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void ManualClock::advance(double seconds) {
  // Written as a negated >= so that NaN is refused as well as negatives.
  if (!(seconds >= 0)) {
    throw base::Exception(base::kInvalidArgumentException, "a manual clock only moves forward");
  }
  {
    std::lock_guard lock(mutex_);
    wall1970_ += seconds;
    monotonic_ += seconds;
  }
  detail::notifyClockListeners();
}

void ManualClock::advanceTo(double monotonicTarget) {
  {
    std::lock_guard lock(mutex_);
    // A target at or before the current time, or NaN, changes nothing and notifies no one.
    if (!(monotonicTarget > monotonic_)) return;
    // Wall time moves by the same delta, keeping the offset between the two clocks.
    wall1970_ += monotonicTarget - monotonic_;
    monotonic_ = monotonicTarget;
  }
  detail::notifyClockListeners();
}

void ManualClock::setNow(base::Date date) {
  {
    std::lock_guard lock(mutex_);
    wall1970_ = date.timeIntervalSince1970();
  }
  detail::notifyClockListeners();
}

namespace {
std::mutex gClockMutex;
std::shared_ptr<Clock>& clockSlot() {
  // Allocated once and never freed, so the slot is not destroyed at exit.
  static auto* slot = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *slot;
}
}  // namespace

std::shared_ptr<Clock> currentClock() {
  std::lock_guard lock(gClockMutex);
  // Hands back a copy of the pointer, so the caller's clock stays alive even if setCurrentClock
  // replaces it meanwhile.
  return clockSlot();
}

void setCurrentClock(std::shared_ptr<Clock> clock) {
  if (!clock) clock = std::make_shared<RealClock>();
  {
    std::lock_guard lock(gClockMutex);
    clockSlot() = std::move(clock);
  }
  detail::notifyClockListeners();
}

base::Date now() { return currentClock()->now(); }
double monotonicNow() { return currentClock()->monotonic(); }

}  // namespace rl
