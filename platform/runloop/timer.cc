/*
 * Timer methods keep every changeable value in a shared State guarded by its mutex. The deadline
 * is a monotonic time, converted to and from wall dates through the current clock. The loop a
 * timer was added to is recorded in State::loop and woken when the deadline moves. Blocks are held
 * by shared_ptr and copied out under the lock, so invalidate can release them while a firing is
 * still running.
 */
#include "platform/runloop/timer.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop/clock.h"
#include "platform/runloop/timer_state.h"

namespace rl {

std::shared_ptr<Timer> Timer::make(double interval, bool repeats, Block block) {
  return std::make_shared<Timer>(interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Block block) {
  auto timer = make(interval, repeats, std::move(block));
  RunLoop::current().addTimer(timer, kDefaultMode);
  return timer;
}

Timer::Timer(double interval, bool repeats, Block block) : state_(std::make_shared<State>()) {
  // The negated test also catches NaN; for example -1 becomes 0.0001 for a repeating timer and 0
  // for a one-shot timer.
  if (!(interval > 0)) interval = repeats ? 0.0001 : 0;
  state_->interval = interval;
  state_->repeats = repeats;
  state_->deadline = monotonicNow() + interval;
  state_->block = std::make_shared<Block>(std::move(block));
}

Timer::~Timer() = default;

base::Date Timer::fireDate() const {
  auto clock = currentClock();
  std::lock_guard lock(state_->mutex);
  // Wall time is found by offset: with monotonic now at 100 and deadline 105, the result is the
  // clock's current date plus 5 s.
  return clock->now().addingTimeInterval(state_->deadline - clock->monotonic());
}

void Timer::setFireDate(base::Date date) {
  auto clock = currentClock();
  RunLoop* loop;
  {
    std::lock_guard lock(state_->mutex);
    state_->deadline = clock->monotonic() + date.timeIntervalSinceDate(clock->now());
    loop = state_->loop;
  }
  // The loop is woken after the lock is released, so it can recompute its wait from the new
  // deadline.
  if (loop) loop->wakeUp();
}

double Timer::timeInterval() const { return state_->interval; }

double Timer::tolerance() const {
  std::lock_guard lock(state_->mutex);
  return state_->tolerance;
}

void Timer::setTolerance(double seconds) {
  std::lock_guard lock(state_->mutex);
  state_->tolerance = std::max(0.0, seconds);
}

bool Timer::repeats() const { return state_->repeats; }

bool Timer::isValid() const {
  std::lock_guard lock(state_->mutex);
  return state_->valid;
}

void Timer::invalidate() {
  std::shared_ptr<Block> dropped;  // released outside the lock
  std::lock_guard lock(state_->mutex);
  // No wake-up: a loop waiting for this deadline finds the timer invalid and
  // drops it then; an invalid timer never makes a deadline earlier.
  state_->valid = false;
  dropped.swap(state_->block);
}

void Timer::fire() {
  std::shared_ptr<Block> block;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->valid) return;
    block = state_->block;
  }
  // The local copy keeps the block alive even if it invalidates its own timer while running.
  if (block && *block) (*block)(*this);
  if (!state_->repeats) invalidate();
}

double Timer::State::nextAfter(double fired, double now) const {
  double next = fired + interval;
  // Example: fired 10, interval 2, now 15 gives next 12, then 12 + 2 * floor(1.5 + 1) = 16.
  if (next <= now) next += interval * std::floor((now - next) / interval + 1);
  return next;
}

}  // namespace rl
