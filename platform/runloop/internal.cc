/*
 * Keeps the process-wide bookkeeping behind the library's idle checks: a worker pool, a timer
 * thread that hands delayed blocks to their queues, a registry of blocked waits and running loops,
 * and a table of outside work. Each piece is a leaked singleton with its own mutex, plus atomic
 * counts that are read without a lock. Code that starts, finishes, blocks or wakes work calls
 * activityChanged, which wakes waiting loops on other threads. Clock moves reach clock listeners,
 * so clockWait re-reads the time. busyElsewhere and nextDeadlineElsewhere combine all of these
 * into one answer for a loop that drives time in tests.
 */
#include "platform/runloop/internal.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/runloop/clock.h"

namespace rl::detail {

namespace {

// Process-wide state is never destroyed: detached pool threads may still
// touch it while static destructors run.
template <typename T>
T& leaked() {
  // Allocated once on first use; the rules for function-local statics make the first call
  // thread-safe, and there is one instance per T.
  static T* t = new T();
  return *t;
}

// Callbacks keyed by increasing ids; count mirrors the map size so notify can skip the mutex when
// nobody listens.
struct Listeners {
  std::mutex mutex;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> map;
  std::atomic<int> count{0};

  std::uint64_t add(std::function<void()> f) {
    std::lock_guard lock(mutex);
    map.emplace(nextId, std::move(f));
    count.store(static_cast<int>(map.size()));
    // Returns the id just used, then advances it; ids are never reused, so removing an old id
    // erases nothing.
    return nextId++;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex);
    map.erase(id);
    count.store(static_cast<int>(map.size()));
  }
  void notify() {
    // Read without the lock, so a listener being added at this moment can miss this call.
    if (count.load() == 0) return;
    std::lock_guard lock(mutex);
    // Callbacks run under the mutex, so a callback must not add or remove listeners of this same
    // set.
    for (auto& [id, f] : map) f();
  }
};

// A distinct type, so leaked<ClockListeners>() is its own instance, separate from any
// leaked<Listeners>().
struct ClockListeners : Listeners {};

// A loop that waits for others to finish listens here. Its own activity
// (such as registering its own wait) never wakes it: it is not waiting
// then, and waking itself would turn its wait into a spin.
struct ActivityListeners {
  std::mutex mutex;
  std::uint64_t nextId = 1;
  // Each entry keeps the thread that registered it, so notify can skip that thread.
  std::map<std::uint64_t, std::pair<std::thread::id, std::function<void()>>> map;
  std::atomic<int> count{0};

  std::uint64_t add(std::function<void()> f) {
    std::lock_guard lock(mutex);
    map.emplace(nextId, std::make_pair(std::this_thread::get_id(), std::move(f)));
    count.store(static_cast<int>(map.size()));
    return nextId++;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex);
    map.erase(id);
    count.store(static_cast<int>(map.size()));
  }
  void notify() {
    if (count.load() == 0) return;
    auto self = std::this_thread::get_id();
    std::lock_guard lock(mutex);
    for (auto& [id, entry] : map)
      if (entry.first != self) entry.second();
  }
};

// Real waits under a manual clock poll this often, in case a clock move
// slipped between the waiter's check and its wait.
constexpr auto kManualBackstop = std::chrono::milliseconds(5);

// ---- Waiters, running loops and outside work ----

struct Registry {
  std::mutex mutex;
  // Blocked waits by address; each record belongs to its waiting thread and must leave through
  // endWait before it goes out of scope.
  std::vector<WaitRecord*> waits;
  std::uint64_t nextLoopId = 1;
  // Probes of loops being driven, keyed by the id that addRunningLoop returns.
  std::map<std::uint64_t, LoopProbe> loops;
};
// Pool tasks submitted and not yet returned, queued ones included.
std::atomic<long> gInFlight{0};
std::atomic<long> gExternal{0};
std::atomic<long> gBackgroundExternal{0};
// Whether background outside work counts as busy; starts true.
std::atomic<bool> gDrivingWaitsForBackground{true};
// Set on each pool thread and never cleared, so it marks the thread rather than a running task.
thread_local bool tPoolThread = false;

// ---- Pool ----

struct Pool {
  std::mutex mutex;
  std::condition_variable cv;
  // Workers scan these in array order, so a queued High task runs before any Default one, and so
  // on down; within one priority the order is first in, first out.
  std::deque<std::function<void()>> queues[4];  // high, default, low, background
  // Started workers; never lowered, since workers never exit.
  int threads = 0;
  int idle = 0;
  // Pool threads inside a library wait; they no longer count toward target.
  int blocked = 0;
  std::size_t queued = 0;
  // Wanted number of unblocked workers: the hardware count clamped to 2..4, so a reported 0 gives
  // 2.
  int target = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4);
  static constexpr int kMaxThreads = 64;

  static int slot(Priority p) {
    switch (p) {
      case Priority::High:
        return 0;
      case Priority::Default:
        return 1;
      case Priority::Low:
        return 2;
      case Priority::Background:
        return 3;
    }
    // Reached only by a value outside the listed enumerators.
    return 1;
  }

  // Caller holds the mutex.
  void maybeSpawn() {
    // Starts at most one thread per call, and only when queued tasks outnumber idle workers and
    // unblocked threads are under target. Example: target 4 and 4 threads, 2 of them blocked, with
    // 1 queued and 0 idle: 4-2=2 is under 4, so a fifth starts.
    if (queued > static_cast<std::size_t>(idle) && threads - blocked < target &&
        threads < kMaxThreads) {
      ++threads;
      // Detached and never joined; the worker loops forever, which is why Pool is leaked.
      std::thread([this] { work(); }).detach();
    }
  }

  void work() {
    tPoolThread = true;
    std::unique_lock lock(mutex);
    for (;;) {
      // Looped, so spurious wakeups go back to sleep.
      while (queued == 0) {
        ++idle;
        cv.wait(lock);
        --idle;
      }
      std::function<void()> task;
      for (auto& q : queues) {
        if (!q.empty()) {
          task = std::move(q.front());
          q.pop_front();
          break;
        }
      }
      --queued;
      lock.unlock();
      task();
      // The task and its captures are destroyed before it is counted as done.
      task = nullptr;
      // Counted as finished only after the task returns; then waiting loops are woken.
      gInFlight.fetch_sub(1);
      activityChanged();
      lock.lock();
    }
  }
};

// ---- After scheduler ----

struct AfterEntry {
  double deadline;
  // Tie-break: entries with equal deadlines keep their order of insertion.
  std::uint64_t seq;
  QueuePtr queue;
  // Multiset elements are const; mutable lets run move the block out before erasing the entry.
  mutable std::function<void()> block;  // moved out when handed over
  bool repeating;
  bool operator<(const AfterEntry& o) const {
    return deadline != o.deadline ? deadline < o.deadline : seq < o.seq;
  }
};

struct AfterScheduler {
  std::mutex mutex;
  std::condition_variable cv;
  std::multiset<AfterEntry> entries;
  std::uint64_t seq = 0;
  bool started = false;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (entries.empty()) {
        // Sleeps until scheduleAfter notifies or the clock changes.
        clockWait(lock, cv, kNoDeadline);
        continue;
      }
      double now = monotonicNow();
      if (entries.begin()->deadline > now) {
        clockWait(lock, cv, entries.begin()->deadline);
        continue;
      }
      // Hand over while still listed, so idle checks never see a gap.
      while (!entries.empty() && entries.begin()->deadline <= now) {
        auto it = entries.begin();
        // Each due entry reaches its queue in deadline-then-insertion order while the scheduler
        // mutex is held.
        it->queue->async(std::move(it->block));
        entries.erase(it);
      }
      lock.unlock();
      // The lock is dropped so that listeners run without the scheduler mutex.
      activityChanged();
      lock.lock();
    }
  }

  bool due(double now) {
    std::lock_guard lock(mutex);
    // Only entries that run has not yet handed over are still listed.
    return !entries.empty() && entries.begin()->deadline <= now;
  }

  double next(bool oneShotOnly) {
    std::lock_guard lock(mutex);
    for (const auto& e : entries) {
      // Entries are sorted, so the first match is the earliest; repeating ones are skipped when
      // oneShotOnly.
      if (!oneShotOnly || !e.repeating) return e.deadline;
    }
    return kNoDeadline;
  }
};

}  // namespace

std::uint64_t addClockListener(std::function<void()> listener) {
  return leaked<ClockListeners>().add(std::move(listener));
}
void removeClockListener(std::uint64_t id) { leaked<ClockListeners>().remove(id); }
void notifyClockListeners() { leaked<ClockListeners>().notify(); }

void clockWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline) {
  auto clock = currentClock();
  // Lets a clock move or replacement end this wait; cv is captured by reference and stays valid
  // because the listener is removed before return.
  std::uint64_t id = addClockListener([&cv] { cv.notify_all(); });
  double now = clock->monotonic();
  // Deadline already reached: returns without waiting.
  if (deadline > now) {
    if (clock->isManual()) {
      // A manual clock does not follow real time, so the deadline is ignored and the real wait is
      // capped at 5 ms; callers loop.
      cv.wait_for(lock, kManualBackstop);
    } else if (deadline == kNoDeadline || deadline - now > 1e6) {
      cv.wait(lock);
    } else {
      cv.wait_for(lock, std::chrono::duration<double>(deadline - now));
    }
  }
  removeClockListener(id);
}

double deadlineAfter(double seconds) {
  // NaN and anything at or above 1e12 mean no deadline; negatives count as zero. Example: 2.5 at
  // monotonic 100 gives 102.5.
  if (!(seconds < 1e12)) return kNoDeadline;
  return monotonicNow() + std::max(0.0, seconds);
}

void beginWait(WaitRecord* record) {
  // Whether the waiter is a pool thread is taken from the calling thread.
  record->pool = tPoolThread;
  {
    auto& r = leaked<Registry>();
    std::lock_guard lock(r.mutex);
    r.waits.push_back(record);
  }
  if (record->pool) {
    auto& p = leaked<Pool>();
    std::lock_guard lock(p.mutex);
    // A blocked pool thread leaves the target count, so a spare may start and keep queued tasks
    // moving.
    ++p.blocked;
    p.maybeSpawn();
  }
  activityChanged();
}

void endWait(WaitRecord* record) {
  {
    auto& r = leaked<Registry>();
    std::lock_guard lock(r.mutex);
    // Removes every entry with this address.
    std::erase(r.waits, record);
  }
  // Uses the flag saved by beginWait, so blocked stays balanced.
  if (record->pool) {
    auto& p = leaked<Pool>();
    std::lock_guard lock(p.mutex);
    --p.blocked;
  }
}

void releaseWait(WaitRecord* record) {
  auto& r = leaked<Registry>();
  std::lock_guard lock(r.mutex);
  // Under the registry mutex so that busyElsewhere reads released and the deadlines together.
  record->released = true;
}

void updateWaitDeadlines(WaitRecord* record, double deadline, double oneShotDeadline) {
  auto& r = leaked<Registry>();
  std::lock_guard lock(r.mutex);
  record->deadline = deadline;
  record->oneShotDeadline = oneShotDeadline;
  // Clears released: the waiter is back to waiting with new deadlines.
  record->released = false;
}

bool onPoolThread() { return tPoolThread; }

void poolSubmit(std::function<void()> task, Priority priority) {
  // Counted before it is queued, so the task is never missing from both the count and the queue.
  gInFlight.fetch_add(1);
  auto& p = leaked<Pool>();
  std::lock_guard lock(p.mutex);
  p.queues[Pool::slot(priority)].push_back(std::move(task));
  ++p.queued;
  p.maybeSpawn();
  // Wakes one idle worker; with none idle, maybeSpawn may have just started one.
  p.cv.notify_one();
}

void scheduleAfter(double deadline, QueuePtr queue, std::function<void()> block, bool repeating) {
  auto& s = leaked<AfterScheduler>();
  std::lock_guard lock(s.mutex);
  // Started lazily under the mutex, so only one timer thread ever starts.
  if (!s.started) {
    s.started = true;
    std::thread([&s] { s.run(); }).detach();
  }
  s.entries.insert(AfterEntry{deadline, s.seq++, std::move(queue), std::move(block), repeating});
  // Wakes run so it recomputes the earliest deadline.
  s.cv.notify_all();
}

bool drivingWaitsForBackground() { return gDrivingWaitsForBackground.load(); }
void setDrivingWaitsForBackground(bool waits) {
  gDrivingWaitsForBackground = waits;
  // Changing what counts as busy can end a wait, so waiting loops re-check.
  activityChanged();
}

namespace {
struct OutsideWork {
  std::mutex mutex;
  std::uint64_t next = 1;
  struct Entry {
    std::string name;
    bool background;
    std::chrono::steady_clock::time_point began;
  };
  std::map<std::uint64_t, Entry> entries;
};
}  // namespace

std::uint64_t beginExternalWork(std::string what, bool background) {
  auto& w = leaked<OutsideWork>();
  std::uint64_t id;
  {
    std::lock_guard lock(w.mutex);
    id = w.next++;
    w.entries.emplace(id,
                      OutsideWork::Entry{std::move(what), background, std::chrono::steady_clock::now()});
  }
  (background ? gBackgroundExternal : gExternal).fetch_add(1);
  return id;
}

void endExternalWork(std::uint64_t id) {
  auto& w = leaked<OutsideWork>();
  bool background;
  {
    std::lock_guard lock(w.mutex);
    auto it = w.entries.find(id);
    // Unknown or already-ended ids are ignored and the counters stay untouched, so ending twice
    // does nothing.
    if (it == w.entries.end()) return;
    background = it->second.background;
    w.entries.erase(it);
  }
  (background ? gBackgroundExternal : gExternal).fetch_sub(1);
  activityChanged();
}

ExternalWorkAges externalWorkByAge(double limit) {
  const bool background = gDrivingWaitsForBackground.load();
  const auto now = std::chrono::steady_clock::now();
  auto& w = leaked<OutsideWork>();
  std::lock_guard lock(w.mutex);
  ExternalWorkAges ages;
  for (const auto& [id, entry] : w.entries) {
    // Background entries count only while driving waits for background.
    if (entry.background && !background) continue;
    // Age in real steady-clock seconds. Example: limit 10, with entries begun 3 s and 12 s ago,
    // gives young and old, plus the second entry's name if it has one.
    if (std::chrono::duration<double>(now - entry.began).count() < limit) {
      ages.young = true;
      continue;
    }
    ages.old = true;
    if (!entry.name.empty()) ages.oldNames.push_back(entry.name);
  }
  return ages;
}

bool externalWorkHolds() {
  return gExternal.load() > 0 ||
         (gDrivingWaitsForBackground.load() && gBackgroundExternal.load() > 0);
}

std::uint64_t addRunningLoop(LoopProbe probe) {
  auto& r = leaked<Registry>();
  std::lock_guard lock(r.mutex);
  r.loops.emplace(r.nextLoopId, std::move(probe));
  return r.nextLoopId++;
}

void removeRunningLoop(std::uint64_t id) {
  {
    auto& r = leaked<Registry>();
    std::lock_guard lock(r.mutex);
    r.loops.erase(id);
  }
  // Removing a loop notifies waiters; adding one does not.
  activityChanged();
}

bool busyElsewhere(std::uint64_t selfLoop, bool countExternal) {
  double now = monotonicNow();
  // Sources are checked in turn, returning on the first sign of activity: outside work, a due
  // timer, waits, pool tasks, then other loops.
  if (countExternal && externalWorkHolds()) return true;
  if (leaked<AfterScheduler>().due(now)) return true;
  // In-flight first, then the waits: a task counted as blocked has really
  // stopped by then.
  long inFlight = gInFlight.load();
  auto& r = leaked<Registry>();
  std::lock_guard lock(r.mutex);
  long blockedPool = 0;
  for (WaitRecord* w : r.waits) {
    // A released or past-due wait: a plain thread is about to run, so busy; a pool task is still
    // in inFlight, so it is simply not subtracted.
    if (w->released || w->deadline <= now) {
      if (!w->pool) return true;  // about to wake on a plain thread
      continue;
    }
    if (w->pool) ++blockedPool;
  }
  // Example: 3 in flight with 2 pool threads blocked and not due leaves 1 task queued or running,
  // so busy; 2 and 2 leaves none.
  if (inFlight - blockedPool > 0) return true;
  for (auto& [id, probe] : r.loops) {
    // Probes are called under the registry mutex.
    if (id != selfLoop && probe.busy()) return true;
  }
  return false;
}

double nextDeadlineElsewhere(std::uint64_t selfLoop, bool oneShotOnly) {
  double next = leaked<AfterScheduler>().next(oneShotOnly);
  auto& r = leaked<Registry>();
  std::lock_guard lock(r.mutex);
  for (WaitRecord* w : r.waits) {
    // Released waits are skipped, since they are about to run rather than time out.
    if (!w->released) next = std::min(next, oneShotOnly ? w->oneShotDeadline : w->deadline);
  }
  for (auto& [id, probe] : r.loops) {
    if (id != selfLoop) next = std::min(next, probe.nextDeadline(oneShotOnly));
  }
  return next;
}

void activityChanged() { leaked<ActivityListeners>().notify(); }
std::uint64_t addActivityListener(std::function<void()> listener) {
  return leaked<ActivityListeners>().add(std::move(listener));
}
void removeActivityListener(std::uint64_t id) { leaked<ActivityListeners>().remove(id); }

QueueFrame*& currentFrame() {
  // Head of this thread's chain, pushed and popped by QueueFrameScope.
  thread_local QueueFrame* frame = nullptr;
  return frame;
}

}  // namespace rl::detail
