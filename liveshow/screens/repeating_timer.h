#pragma once

#include <functional>
#include <memory>

#include "platform/runloop/timer.h"

// A timer that runs its block on the main thread every `interval` seconds,
// first one interval after creation, in every run-loop mode (so a drag in
// progress does not hold it back). Main thread.
class RepeatingTimer {
 public:
  using Block = std::function<void()>;
  static std::shared_ptr<RepeatingTimer> repeatingTimerWithTimeInterval(double interval,
                                                                        Block block);
  ~RepeatingTimer() { invalidate(); }
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // Stops it for good; harmless twice.
  void invalidate();
  // Runs the block once now, outside the schedule.
  void fire();
  bool isValid() const { return source_ != nullptr; }

 private:
  RepeatingTimer() = default;
  Block block_;
  std::shared_ptr<rl::Timer> source_;
};
