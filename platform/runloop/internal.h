#pragma once

// Shared machinery of the run loop library; not part of its interface.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runloop/dispatch_queue.h"

namespace rl::detail {

inline constexpr double kNoDeadline = std::numeric_limits<double>::infinity();

// Called (with no library lock held by the caller) whenever the clock moves
// or is replaced, so waiters re-read it. Returns a handle for removal.
std::uint64_t addClockListener(std::function<void()> listener);
void removeClockListener(std::uint64_t id);
void notifyClockListeners();

// Waits on `cv` until notified or the monotonic `deadline` of the current
// clock (spurious returns allowed; callers loop on their condition).
void clockWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline);

// Converts a relative time-out to a monotonic deadline on the current clock.
double deadlineAfter(double seconds);

// A thread blocked in one of the library's waits. Pool threads that block
// do not count as busy for the idle check until released or due.
struct WaitRecord {
  double deadline = kNoDeadline;         // when the wait gives up by itself
  double oneShotDeadline = kNoDeadline;  // the same, ignoring repeating timers
  bool pool = false;
  bool released = false;  // guarded by the registry
};
// Registers the calling thread's wait; lets the pool start a spare thread.
void beginWait(WaitRecord* record);
void endWait(WaitRecord* record);
// Marks a waiter as about to wake (its work resumes): busy again.
void releaseWait(WaitRecord* record);
void updateWaitDeadlines(WaitRecord* record, double deadline, double oneShotDeadline);

// True on a thread of the pool while it runs a task.
bool onPoolThread();

// Runs `task` on the pool at a priority.
void poolSubmit(std::function<void()> task, Priority priority);

// The delayed-block scheduler behind DispatchQueue::after.
void scheduleAfter(double deadline, QueuePtr queue, std::function<void()> block, bool repeating);

// Work outside the library that will finish without the clock (transfers):
// each piece is known by an id, with its name (may be empty) and the real
// time it began. Background work holds test driving only while it is asked
// to.
std::uint64_t beginExternalWork(std::string what, bool background);
void endExternalWork(std::uint64_t id);
// The outside work that holds test driving now, by how long it has been
// under way in real time: whether any is younger than `limit` seconds,
// whether any is as old or older, and the names of those.
struct ExternalWorkAges {
  bool young = false;
  bool old = false;
  std::vector<std::string> oldNames;
};
ExternalWorkAges externalWorkByAge(double limit);
bool externalWorkHolds();
bool drivingWaitsForBackground();
void setDrivingWaitsForBackground(bool waits);

// Idle checks for test driving: is anything anywhere (other than the loop
// `self`) runnable or running? And the earliest deadline elsewhere.
struct LoopProbe {
  // Busy: ready or running work.
  std::function<bool()> busy;
  // Earliest deadline (all sources / one-shot sources only).
  std::function<double(bool oneShotOnly)> nextDeadline;
};
std::uint64_t addRunningLoop(LoopProbe probe);
void removeRunningLoop(std::uint64_t id);
// Outside work (transfers) counts unless `countExternal` is off.
bool busyElsewhere(std::uint64_t selfLoop, bool countExternal = true);
double nextDeadlineElsewhere(std::uint64_t selfLoop, bool oneShotOnly);
// Wakes the loops that test-drive and wait for others to finish (not one
// on the calling thread: it is running, not waiting).
void activityChanged();
std::uint64_t addActivityListener(std::function<void()> listener);
void removeActivityListener(std::uint64_t id);

// Queues the calling thread runs, innermost last.
struct QueueFrame {
  DispatchQueue* queue;
  QueueFrame* outer;
};
QueueFrame*& currentFrame();
class QueueFrameScope {
 public:
  explicit QueueFrameScope(DispatchQueue* q) : frame_{q, currentFrame()} {
    currentFrame() = &frame_;
  }
  ~QueueFrameScope() { currentFrame() = frame_.outer; }
  QueueFrameScope(const QueueFrameScope&) = delete;
  QueueFrameScope& operator=(const QueueFrameScope&) = delete;

 private:
  QueueFrame frame_;
};

// A one-shot event with one waiter, tracked for the idle check.
class Latch {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    if (waiter_) releaseWait(waiter_);
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    if (set_) return;
    WaitRecord record;
    waiter_ = &record;
    beginWait(&record);
    while (!set_) clockWait(lock, cv_, kNoDeadline);
    waiter_ = nullptr;
    lock.unlock();
    endWait(&record);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
  WaitRecord* waiter_ = nullptr;
};

// The main queue's pending blocks, drained by the main run loop.
bool mainQueueHasWork();
// Runs the blocks that were queued when called; true when any ran.
bool drainMainQueue();

}  // namespace rl::detail
