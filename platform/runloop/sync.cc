/*
 * Synchronization tools for run-loop code: a run-once flag, a counting group with completion
 * blocks, a semaphore that hands units to waiters in arrival order, and a repeating timer on a
 * dispatch queue. Each keeps its data in a State held by shared_ptr, so blocks queued elsewhere
 * can keep that data alive after the owning object is gone. Every blocking wait is bracketed by
 * detail::beginWait and detail::endWait around a WaitRecord, and the mutex is released before
 * endWait. Group and Semaphore also list their records, so the side that ends a wait can pass them
 * to detail::releaseWait.
 */
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/internal.h"

namespace rl {

// ---- OnceFlag ----

struct OnceFlag::State {
  // Idle until a call starts the block, Running while it executes, Done after it returns normally;
  // a block that throws puts the phase back to Idle.
  enum class Phase { Idle, Running, Done };
  std::mutex mutex;
  std::condition_variable cv;
  Phase phase = Phase::Idle;
  std::thread::id runner;
  // Mirror of phase == Done that can be read without the mutex, so call() and done() skip locking
  // once the block has finished.
  std::atomic<bool> done{false};
};

std::shared_ptr<OnceFlag::State> OnceFlag::makeState() { return std::make_shared<State>(); }

void OnceFlag::call(const std::function<void()>& block) {
  // The acquire pairs with the release store after the block, so a caller that sees true also sees
  // everything the block wrote.
  if (state_->done.load(std::memory_order_acquire)) return;
  std::unique_lock lock(state_->mutex);
  while (state_->phase == State::Phase::Running) {
    // Only the thread stored in runner can be inside the block, so a nested call from it would
    // wait on itself forever; it throws instead.
    if (state_->runner == std::this_thread::get_id()) {
      throw base::Exception(base::kInternalInconsistencyException,
                            "a once block called its own once flag");
    }
    detail::WaitRecord record;
    detail::beginWait(&record);
    detail::clockWait(lock, state_->cv, detail::kNoDeadline);
    lock.unlock();
    detail::endWait(&record);
    lock.lock();
  }
  // Reached with the phase Idle or Done, because another thread may have finished the block while
  // this one waited.
  if (state_->phase == State::Phase::Done) return;
  state_->phase = State::Phase::Running;
  state_->runner = std::this_thread::get_id();
  // The block runs without the mutex, so other callers can block on the condition variable
  // meanwhile.
  lock.unlock();
  try {
    block();
  } catch (...) {
    lock.lock();
    // Woken waiters see Idle, and one of them runs the block again.
    state_->phase = State::Phase::Idle;  // a block that threw has not run once
    state_->cv.notify_all();
    throw;
  }
  lock.lock();
  state_->phase = State::Phase::Done;
  state_->done.store(true, std::memory_order_release);
  state_->cv.notify_all();
}

bool OnceFlag::done() const { return state_->done.load(std::memory_order_acquire); }

// Only a finished flag goes back to Idle; a flag whose block is still running stays Running,
// though done is cleared either way.
void OnceFlag::reset() {
  std::lock_guard lock(state_->mutex);
  if (state_->phase == State::Phase::Done) state_->phase = State::Phase::Idle;
  state_->done.store(false);
}

// ---- Group ----

struct Group::State {
  std::mutex mutex;
  std::condition_variable cv;
  long count = 0;
  // wait() compares this counter instead of count, so a waiter still returns true if the group
  // emptied and was entered again before it woke.
  std::uint64_t emptied = 0;  // times the count reached zero
  std::vector<detail::WaitRecord*> waiters;
  std::vector<std::pair<QueuePtr, DispatchQueue::Block>> notifies;

  // Waiters are released and the notify blocks are taken under the lock, but those blocks are
  // queued after unlocking, so queue->async never runs under the group mutex.
  void leave() {
    std::vector<std::pair<QueuePtr, DispatchQueue::Block>> ready;
    {
      std::lock_guard lock(mutex);
      if (count == 0) {
        throw base::Exception(base::kInternalInconsistencyException,
                              "group left more often than entered");
      }
      // Only the leave that brings the count to zero wakes waiters and dispatches notify blocks.
      if (--count > 0) return;
      ++emptied;
      for (auto* w : waiters) detail::releaseWait(w);
      cv.notify_all();
      ready.swap(notifies);
    }
    for (auto& [queue, block] : ready) queue->async(std::move(block));
  }
};

Group::Group() : state_(std::make_shared<State>()) {}
Group::~Group() = default;

void Group::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void Group::leave() { state_->leave(); }

void Group::async(const QueuePtr& queue, DispatchQueue::Block block) {
  enter();
  // The lambda holds the state by shared_ptr, so it outlives the Group if the block runs later,
  // and the Leave guard calls leave even when block throws.
  queue->async([state = state_, block = std::move(block)] {
    struct Leave {
      State* s;
      ~Leave() { s->leave(); }
    } leave{state.get()};
    block();
  });
}

bool Group::wait(double timeoutSeconds) {
  std::unique_lock lock(state_->mutex);
  if (state_->count == 0) return true;
  // A zero or negative timeout only polls: true if the count is already zero, otherwise false at
  // once.
  if (timeoutSeconds <= 0) return false;
  double deadline = detail::deadlineAfter(timeoutSeconds);
  std::uint64_t emptied = state_->emptied;
  detail::WaitRecord record;
  record.deadline = record.oneShotDeadline = deadline;
  state_->waiters.push_back(&record);
  detail::beginWait(&record);
  bool result = false;
  for (;;) {
    if (state_->emptied != emptied) {
      result = true;
      break;
    }
    if (monotonicNow() >= deadline) break;
    detail::clockWait(lock, state_->cv, deadline);
  }
  // The record lives in this stack frame, so it must leave the waiter list before the function
  // returns.
  std::erase(state_->waiters, &record);
  lock.unlock();
  detail::endWait(&record);
  return result;
}

void Group::notify(const QueuePtr& queue, DispatchQueue::Block block) {
  {
    std::lock_guard lock(state_->mutex);
    // With the count at zero the block is queued at once rather than stored.
    if (state_->count > 0) {
      state_->notifies.emplace_back(queue, std::move(block));
      return;
    }
  }
  queue->async(std::move(block));
}

// ---- Semaphore ----

struct Semaphore::State {
  struct Waiter {
    detail::WaitRecord record;
    bool granted = false;
  };
  std::mutex mutex;
  std::condition_variable cv;
  long value;
  std::deque<Waiter*> waiters;
  explicit State(long v) : value(v) {}
};

Semaphore::Semaphore(long value) : state_(std::make_shared<State>(value)) {
  if (value < 0) {
    throw base::Exception(base::kInvalidArgumentException, "a semaphore cannot start below zero");
  }
}
Semaphore::~Semaphore() = default;

bool Semaphore::signal() {
  std::lock_guard lock(state_->mutex);
  if (state_->waiters.empty()) {
    ++state_->value;
    return false;
  }
  // Hand the unit straight to the oldest waiter.
  State::Waiter* w = state_->waiters.front();
  state_->waiters.pop_front();
  // The value is not raised; the unit passes straight to this waiter through granted, so a thread
  // that calls wait() now cannot take it first.
  w->granted = true;
  detail::releaseWait(&w->record);
  state_->cv.notify_all();
  return true;
}

bool Semaphore::wait(double timeoutSeconds) {
  std::unique_lock lock(state_->mutex);
  if (state_->value > 0) {
    --state_->value;
    return true;
  }
  if (timeoutSeconds <= 0) return false;
  State::Waiter waiter;
  waiter.record.deadline = waiter.record.oneShotDeadline = detail::deadlineAfter(timeoutSeconds);
  state_->waiters.push_back(&waiter);
  detail::beginWait(&waiter.record);
  while (!waiter.granted && monotonicNow() < waiter.record.deadline) {
    detail::clockWait(lock, state_->cv, waiter.record.deadline);
  }
  // signal() has already popped a granted waiter; only one that timed out is still in the queue.
  if (!waiter.granted) std::erase(state_->waiters, &waiter);
  lock.unlock();
  detail::endWait(&waiter.record);
  return waiter.granted;
}

// ---- QueueTimer ----

struct QueueTimer::State : std::enable_shared_from_this<QueueTimer::State> {
  std::mutex mutex;
  bool cancelled = false;
  QueuePtr queue;
  double interval;
  std::shared_ptr<DispatchQueue::Block> block;

  void schedule(double deadline) {
    // A weak pointer, so a pending tick does not keep the state alive; once the state is
    // destroyed, that tick does nothing.
    std::weak_ptr<State> weak = shared_from_this();
    detail::scheduleAfter(
        deadline, queue,
        [weak, deadline] {
          if (auto self = weak.lock()) self->tick(deadline);
        },
        true);
  }

  void tick(double deadline) {
    std::shared_ptr<DispatchQueue::Block> b;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      // The copy keeps the block alive while it runs outside the lock, even if cancel() resets the
      // field meanwhile.
      b = block;
      // Keep the cadence; missed ticks are not made up.
      double now = monotonicNow();
      double next = deadline + interval;
      // Example: deadline 10, interval 1, now 12.5 gives next 11, then 11 + floor(1.5 + 1) = 13,
      // the first tick after now.
      if (next <= now) next += interval * std::floor((now - next) / interval + 1);
      schedule(next);
    }
    (*b)();
  }
};

QueueTimer::QueueTimer(QueuePtr queue, double interval, DispatchQueue::Block block)
    : state_(std::make_shared<State>()) {
  state_->queue = std::move(queue);
  // Intervals below 1e-4 s become 1e-4 s, so the timer never reschedules at the same deadline.
  state_->interval = std::max(interval, 1e-4);
  state_->block = std::make_shared<DispatchQueue::Block>(std::move(block));
  std::lock_guard lock(state_->mutex);
  state_->schedule(detail::deadlineAfter(state_->interval));
}

QueueTimer::~QueueTimer() { cancel(); }

void QueueTimer::cancel() {
  std::lock_guard lock(state_->mutex);
  state_->cancelled = true;
  // Releasing the block here frees its captures when the timer is cancelled, not when the state
  // finally goes away.
  state_->block.reset();
}

bool QueueTimer::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

}  // namespace rl
