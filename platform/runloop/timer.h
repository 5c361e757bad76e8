#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/base/date.h"
#include "platform/runloop/run_loop.h"

namespace rl {

// A one-shot or repeating timer delivered by a run loop on the clock.
// A repeating timer keeps its cadence: after a late firing the next fire
// date is the next multiple of the interval after the previous one, missed
// firings are not made up. Every call is safe from any thread; the block runs
// on the thread of the loop it was added to.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Block = std::function<void(Timer&)>;

  // An unscheduled timer that first fires `interval` seconds from now; add
  // it with RunLoop::addTimer. A non-positive interval counts as 0.0001 s
  // for a repeating timer.
  static std::shared_ptr<Timer> make(double interval, bool repeats, Block block);
  // Made and added to the current thread's loop in the default mode.
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Block block);

  // When it will fire next (wall time).
  base::Date fireDate() const;
  // Moves the next firing; later firings of a repeating timer follow from it.
  void setFireDate(base::Date date);
  double timeInterval() const;
  // Allowed lateness; kept and reported, the loop fires on the deadline.
  double tolerance() const;
  void setTolerance(double seconds);
  bool repeats() const;
  bool isValid() const;
  // Stops the timer for good; its block is released. Allowed from inside
  // its own block.
  void invalidate();
  // Runs the block now, outside the schedule; a one-shot timer is then
  // invalidated, a repeating one keeps its schedule.
  void fire();

  struct State;
  explicit Timer(double interval, bool repeats, Block block);
  ~Timer();

 private:
  std::shared_ptr<State> state_;
  friend class RunLoop;
  friend struct RunLoop::Impl;
};

}  // namespace rl
