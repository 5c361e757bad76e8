/*
 * Builds a RepeatingTimer on a repeating main run-loop timer added in the common modes. It stops
 * by invalidating and dropping that source, and isValid reports whether the source is still held.
 */
#include "liveshow/screens/repeating_timer.h"

#include "platform/runloop/run_loop.h"

std::shared_ptr<RepeatingTimer> RepeatingTimer::repeatingTimerWithTimeInterval(double interval,
                                                                               Block block) {
  std::shared_ptr<RepeatingTimer> timer(new RepeatingTimer());
  timer->block_ = std::move(block);
  // The source holds the block, not the timer: releasing the timer stops it.
  timer->source_ = rl::Timer::make(interval, true, [block = timer->block_](rl::Timer&) {
    if (block) block();
  });
  rl::RunLoop::main().addTimer(timer->source_, rl::kCommonModes);
  return timer;
}

void RepeatingTimer::invalidate() {
  if (source_) {
    source_->invalidate();
    source_.reset();
  }
  // block_ is cleared as well, so fire after invalidate does nothing.
  block_ = nullptr;
}

void RepeatingTimer::fire() {
  if (block_) block_();
}
