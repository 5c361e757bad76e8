#pragma once

// The shared state of a timer and the loop it is scheduled on; internal.

#include <memory>
#include <mutex>

#include "platform/runloop/timer.h"

namespace rl {

struct Timer::State {
  mutable std::mutex mutex;
  double interval = 0;
  bool repeats = false;
  double tolerance = 0;
  double deadline = 0;  // monotonic
  bool valid = true;
  std::shared_ptr<Block> block;
  RunLoop* loop = nullptr;  // the loop it was added to, cleared when that loop ends

  // The first tick of the cadence after `now`, counting from a firing at `fired`.
  double nextAfter(double fired, double now) const;
};

}  // namespace rl
