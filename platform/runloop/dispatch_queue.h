#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/thread.h"

namespace rl {

// Fixed queue labels (log formatters recognise them).
inline constexpr const char* kMainQueueLabel = "rl.main-thread";
inline constexpr const char* kGlobalQueueLabelHigh = "rl.root.high-priority";
inline constexpr const char* kGlobalQueueLabelHighOvercommit = "rl.root.high-overcommit-priority";
inline constexpr const char* kGlobalQueueLabelDefault = "rl.root.default-priority";
inline constexpr const char* kGlobalQueueLabelDefaultOvercommit =
    "rl.root.default-overcommit-priority";
inline constexpr const char* kGlobalQueueLabelLow = "rl.root.low-priority";
inline constexpr const char* kGlobalQueueLabelLowOvercommit = "rl.root.low-overcommit-priority";
inline constexpr const char* kGlobalQueueLabelBackground = "rl.root.background-priority";
inline constexpr const char* kGlobalQueueLabelBackgroundOvercommit =
    "rl.root.background-overcommit-priority";

// True for the label of any global queue.
bool isGlobalQueueLabel(const std::string& label);

enum class Priority { High = 2, Default = 0, Low = -2, Background = -32768 };

// Seconds; a wait with this time-out never gives up.
inline constexpr double kWaitForever = 1e300;

class DispatchQueue;
using QueuePtr = std::shared_ptr<DispatchQueue>;

// A queue of blocks. A serial queue runs one block at a time in submission
// order; a concurrent queue runs many at once, except that a barrier block
// waits for the ones before it and runs alone. Blocks run on a small,
// bounded thread pool (the main queue's on the main thread, from the main
// run loop in the common modes). Every call is safe from any thread.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { Serial, Concurrent, Main, Global };
  using Block = std::function<void()>;

  // A serial queue; with a target, its blocks run as work of the target
  // (a serial target serialises several queues; the main queue makes them
  // run on the main thread).
  static QueuePtr serial(std::string label = {}, QueuePtr target = nullptr);
  // A concurrent queue (barriers supported); its blocks run at `priority`.
  static QueuePtr concurrent(std::string label = {}, Priority priority = Priority::Default);
  // The main thread's queue.
  static QueuePtr main();
  // The global concurrent queue of a priority (no barriers: they act as
  // plain blocks there).
  static QueuePtr global(Priority priority = Priority::Default, bool overcommit = false);

  virtual ~DispatchQueue();

  const std::string& label() const;
  Kind kind() const;

  // Runs `block` later on the queue; returns at once.
  void async(Block block);
  // Runs `block` on the queue and returns when it has run; the block runs
  // on the calling thread (the main queue's on the main thread), and an
  // exception it throws reaches the caller. Throws base::Exception
  // (kInternalInconsistencyException) instead of deadlocking when the
  // calling thread is running the queue (or a queue that targets it), and
  // for the main queue called from the main thread.
  void sync(const Block& block);
  // Barrier forms: on a concurrent queue the block waits for earlier
  // blocks and runs alone; on other queues they equal async and sync.
  void asyncBarrier(Block block);
  void syncBarrier(const Block& block);
  // Submits `block` with async once `seconds` have passed on the clock.
  // Blocks due at the same moment keep submission order.
  void after(double seconds, Block block);

  // Suspended queues start no new blocks until resumed as often.
  void suspend();
  void resume();

  // Where a serial queue's blocks run; null for the default (global) one.
  void setTarget(QueuePtr target);
  QueuePtr target() const;

  // Queue-specific values: non-owning pointers stored under a key (any
  // identity). getSpecific on a queue looks at that queue only.
  void setSpecific(const void* key, void* value);
  void* getSpecific(const void* key) const;

  // An executor that runs blocks with async on this queue.
  base::Executor executor();

  struct Impl;
  explicit DispatchQueue(std::unique_ptr<Impl> impl);
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Convenience names.
inline QueuePtr mainQueue() { return DispatchQueue::main(); }
inline QueuePtr globalQueue(Priority priority = Priority::Default) {
  return DispatchQueue::global(priority);
}

// The value under `key` on the queue the calling thread runs, then along
// its target queues; null when none has it or no queue runs here.
void* getSpecific(const void* key);
// The label of the queue the calling thread runs (the main queue's on the
// main thread outside any other queue), or none on a plain thread.
std::optional<std::string> currentQueueLabel();
// The queue the calling thread runs, as getSpecific sees it, or null.
QueuePtr currentQueue();

// Runs `block` once per process for a flag. Concurrent callers wait until
// the first call has finished. Any thread.
class OnceFlag {
 public:
  OnceFlag() = default;
  OnceFlag(const OnceFlag&) = delete;
  OnceFlag& operator=(const OnceFlag&) = delete;

  void call(const std::function<void()>& block);
  bool done() const;
  // Re-arms the flag so the next call runs again (for shared instances that
  // tests reset). Must not race a call in progress.
  void reset();

 private:
  struct State;
  std::shared_ptr<State> state_ = makeState();
  static std::shared_ptr<State> makeState();
};

// Work tracked as a whole: enter/leave pairs and blocks submitted through
// async. Any thread.
class Group {
 public:
  Group();
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  void enter();
  // A leave without an enter throws base::Exception (kInternalInconsistencyException).
  void leave();
  // Submits `block` to `queue` as a member of the group.
  void async(const QueuePtr& queue, DispatchQueue::Block block);
  // Waits until the group is empty or `timeoutSeconds` have passed on the
  // clock; true when it emptied. Blocks the calling thread.
  bool wait(double timeoutSeconds = kWaitForever);
  // Submits `block` to `queue` once the group is empty (at once if it is).
  void notify(const QueuePtr& queue, DispatchQueue::Block block);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A counting semaphore. Any thread.
class Semaphore {
 public:
  explicit Semaphore(long value = 0);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one; true when that woke a waiter.
  bool signal();
  // Takes one, waiting up to `timeoutSeconds` on the clock; false on time-out.
  bool wait(double timeoutSeconds = kWaitForever);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A repeating timer whose block runs on a queue (from creation: first run
// one interval later, then every interval). Any thread.
class QueueTimer {
 public:
  QueueTimer(QueuePtr queue, double interval, DispatchQueue::Block block);
  ~QueueTimer();  // cancels
  QueueTimer(const QueueTimer&) = delete;
  QueueTimer& operator=(const QueueTimer&) = delete;
  // Stops for good; the block is never run again once this returns, unless
  // it is running right now on another thread.
  void cancel();
  bool isCancelled() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace rl
