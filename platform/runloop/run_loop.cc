/*
 * Implements the per-thread run loop: all of a loop's performs, timers, descriptor watches, nested
 * runs and driving modes live in one Impl guarded by one mutex, and other threads reach a sleeping
 * loop by writing to its eventfd. Each pass of a run calls turn(), which copies out what is due
 * under the lock and then runs it unlocked, re-checking each item still exists. Otherwise
 * waitStep() polls the eventfd and the watched descriptors until the next deadline. The outermost
 * run registers a probe so other code can ask whether this loop is busy and when it next has work;
 * runUntil and runUntilIdle use those answers to wait for other threads or jump a manual clock
 * forward.
 */
#include "platform/runloop/run_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/thread.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/internal.h"
#include "platform/runloop/timer.h"
#include "platform/runloop/timer_state.h"

namespace rl {

namespace {

using detail::kNoDeadline;
// perform() passes this as its delay, and performAfter() recognizes it by equality and stores it
// as the deadline unchanged, so an immediate perform sorts ahead of every timed one.
constexpr double kImmediate = -kNoDeadline;
// While test driving waits for other threads, it re-checks at least this often.
constexpr int kBusyBackstopMs = 10;

}  // namespace

struct RunLoop::Impl {
  // Kept in `performs` sorted by deadline, so scans can stop at the first entry not yet due;
  // `target` is the identity that cancelPerforms matches on.
  struct Perform {
    PerformId id;
    std::function<void()> block;
    Modes modes;
    double deadline;
    std::uint64_t seq;
    const void* target;
  };
  struct TimerEntry {
    std::shared_ptr<Timer> timer;
    Modes modes;  // usually one
  };
  // The callback is shared so deliverWatches can copy it out under the lock and call it unlocked,
  // even if removeWatch erases the entry meanwhile.
  struct Watch {
    int fd;
    unsigned events;
    std::shared_ptr<std::function<void(unsigned)>> callback;
    Modes modes;
  };
  // One per active runInMode or driving call; `stop` is atomic because stop() sets it from any
  // thread, and `limit` caps the deadline the probe reports.
  struct Run {
    Mode mode;
    std::atomic<bool> stop{false};
    double limit = kNoDeadline;
  };

  RunLoop* owner = nullptr;
  bool isMain = false;
  // Nonblocking eventfd: every write adds to its counter and the single read in waitStep resets
  // it, so any number of wakes before a poll count as one.
  int efd = -1;
  std::uint64_t clockListener = 0;

  mutable std::mutex mutex;
  std::set<Mode> common{kDefaultMode, kTrackingMode};
  std::vector<Perform> performs;
  std::uint64_t nextId = 1;
  std::uint64_t seq = 0;
  std::vector<TimerEntry> timers;
  std::map<WatchId, Watch> watches;
  // stop(), currentMode() and the probe use only the last entry, the innermost run.
  std::vector<std::shared_ptr<Run>> runs;  // nested runs, innermost last
  std::vector<Mode> driving;
  // True from the moment waitStep computes its deadlines until its poll returns; the probe treats
  // a loop that is not waiting as busy.
  bool waiting = false;
  std::uint64_t probeId = 0;

  Impl() {
    efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (efd < 0) {
      throw base::Exception(base::kInternalInconsistencyException, "cannot create a run loop");
    }
    int fd = efd;
    // The listener captures the descriptor, not `this`, and makes a waiting loop recompute its
    // timeout whenever the clock changes.
    clockListener = detail::addClockListener([fd] {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    });
  }

  // Timers that still name this loop are detached so they stop pointing at a destroyed loop.
  ~Impl() {
    detail::removeClockListener(clockListener);
    for (auto& e : timers) {
      std::lock_guard lock(e.timer->state_->mutex);
      if (e.timer->state_->loop == owner) e.timer->state_->loop = nullptr;
    }
    ::close(efd);
  }

  void wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(efd, &one, sizeof one);
  }

  // Caller holds the mutex.
  bool inMode(const Modes& modes, const Mode& mode) const {
    // A source registered for kCommonModes matches any mode in the common set; e.g. modes
    // {kCommonModes} in kTrackingMode yields true.
    for (const auto& m : modes) {
      if (m == mode || (m == kCommonModes && common.count(mode))) return true;
    }
    return false;
  }
  bool drainsMainQueue(const Mode& mode) const { return isMain && common.count(mode); }

  // Caller holds the mutex.
  double nextDeadline(const Mode& mode, bool oneShotOnly) const {
    double next = kNoDeadline;
    for (const auto& p : performs) {
      if (inMode(p.modes, mode)) {
        next = std::min(next, p.deadline);
        break;  // sorted by deadline
      }
    }
    for (const auto& e : timers) {
      if (!inMode(e.modes, mode)) continue;
      auto& s = *e.timer->state_;
      std::lock_guard lock(s.mutex);
      if (s.valid && !(oneShotOnly && s.repeats)) next = std::min(next, s.deadline);
    }
    return next;
  }

  // Caller holds the mutex.
  bool readyNow(const Mode& mode, double now) const {
    if (nextDeadline(mode, false) <= now) return true;
    return drainsMainQueue(mode) && detail::mainQueueHasWork();
  }

  // Delivers what is ready in `mode` once; true when anything ran.
  bool turn(const Mode& mode) {
    double now = monotonicNow();
    std::vector<PerformId> due;
    std::vector<std::pair<double, std::shared_ptr<Timer>>> dueTimers;
    std::vector<pollfd> fds;
    std::vector<WatchId> fdIds;
    {
      std::lock_guard lock(mutex);
      for (const auto& p : performs) {
        if (p.deadline > now) break;
        if (inMode(p.modes, mode)) due.push_back(p.id);
      }
      // Invalidated timers are dropped here, so the timer list only shrinks during turns.
      std::erase_if(timers, [](const TimerEntry& e) { return !e.timer->isValid(); });
      for (const auto& e : timers) {
        if (!inMode(e.modes, mode)) continue;
        std::lock_guard tlock(e.timer->state_->mutex);
        double d = e.timer->state_->deadline;
        if (d <= now) dueTimers.emplace_back(d, e.timer);
      }
      collectWatches(mode, fds, fdIds);
    }
    bool handled = false;
    for (PerformId id : due) {
      std::function<void()> block;
      {
        std::lock_guard lock(mutex);
        auto it = std::find_if(performs.begin(), performs.end(),
                               [id](const Perform& p) { return p.id == id; });
        // Each due perform is looked up again by id because a block run earlier in this turn may
        // have cancelled it.
        if (it == performs.end()) continue;  // cancelled by an earlier block
        // The block is taken out and erased before it runs, so a block that posts or cancels
        // performs sees a consistent list and the mutex is never held during user code.
        block = std::move(it->block);
        performs.erase(it);
      }
      handled = true;
      block();
    }
    // Stable, so timers due at the same instant fire in the order they were added.
    std::stable_sort(dueTimers.begin(), dueTimers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [deadline, timer] : dueTimers) handled |= fireTimer(*timer);
    if (drainsMainQueue(mode)) handled |= detail::drainMainQueue();
    // Skips fds[0], the wake descriptor; fds is empty when no watch applies to this mode.
    if (!fds.empty() && ::poll(fds.data() + 1, fds.size() - 1, 0) > 0) {
      handled |= deliverWatches(fds, fdIds);
    }
    return handled;
  }

  // Rechecks validity and due time under the timer's own lock because the snapshot in turn() may
  // be stale; a repeating timer's next deadline is set before its block runs, so the block sees
  // the new fire date and may change it.
  bool fireTimer(Timer& timer) {
    auto& s = *timer.state_;
    std::shared_ptr<Timer::Block> block;
    {
      std::lock_guard lock(s.mutex);
      double now = monotonicNow();
      if (!s.valid || s.deadline > now) return false;
      block = s.block;
      if (s.repeats) s.deadline = s.nextAfter(s.deadline, now);
    }
    if (block && *block) (*block)(timer);
    // A one-shot timer is invalidated after its block unless the block pushed its deadline into
    // the future.
    if (!s.repeats) {
      std::lock_guard lock(s.mutex);
      // A block that moved its own fire date keeps the timer alive.
      if (s.deadline > monotonicNow()) return true;
    }
    if (!s.repeats) timer.invalidate();
    return true;
  }

  // Caller holds the mutex. fds[0] is left for the wake descriptor.
  void collectWatches(const Mode& mode, std::vector<pollfd>& fds, std::vector<WatchId>& ids) {
    fds.push_back(pollfd{efd, POLLIN, 0});
    for (const auto& [id, w] : watches) {
      if (w.events == 0 || !inMode(w.modes, mode)) continue;
      short ev = 0;
      if (w.events & kFdReadable) ev |= POLLIN;
      if (w.events & kFdWritable) ev |= POLLOUT;
      fds.push_back(pollfd{w.fd, ev, 0});
      ids.push_back(id);
    }
    if (ids.empty()) fds.clear();
  }

  bool deliverWatches(const std::vector<pollfd>& fds, const std::vector<WatchId>& ids) {
    bool handled = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      short re = fds[i + 1].revents;
      if (!re) continue;
      unsigned ready = 0;
      // Hang-up is reported as readable so the reader gets its end of file from read().
      if (re & (POLLIN | POLLHUP)) ready |= kFdReadable;
      if (re & POLLOUT) ready |= kFdWritable;
      if (re & (POLLERR | POLLNVAL)) ready |= kFdError;
      std::shared_ptr<std::function<void(unsigned)>> cb;
      {
        std::lock_guard lock(mutex);
        auto it = watches.find(ids[i]);
        if (it == watches.end()) continue;  // removed by an earlier callback
        cb = it->second.callback;
      }
      handled = true;
      (*cb)(ready);
    }
    return handled;
  }

  // Waits for work, a deadline of `mode`, `limit`, or (with `backstop`) a
  // short while when other threads are busy.
  void waitStep(const Mode& mode, double limit, bool backstop) {
    std::vector<pollfd> fds;
    std::vector<WatchId> ids;
    detail::WaitRecord record;
    {
      std::lock_guard lock(mutex);
      record.deadline = std::min(nextDeadline(mode, false), limit);
      record.oneShotDeadline = std::min(nextDeadline(mode, true), limit);
      collectWatches(mode, fds, ids);
      waiting = true;
    }
    // With no watches in this mode the wake descriptor is still polled alone.
    if (fds.empty()) fds.push_back(pollfd{efd, POLLIN, 0});
    auto clock = currentClock();
    double now = clock->monotonic();
    int timeout;
    if (record.deadline <= now) {
      timeout = 0;
    } else if (clock->isManual() || record.deadline == kNoDeadline) {
      timeout = -1;
    } else {
      timeout = static_cast<int>(std::min(std::ceil((record.deadline - now) * 1000), 1e9));
    }
    if (backstop && (timeout < 0 || timeout > kBusyBackstopMs)) timeout = kBusyBackstopMs;
    // The wait record is published only for a wait that can actually block.
    if (timeout != 0) detail::beginWait(&record);
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (timeout != 0) detail::endWait(&record);
    std::uint64_t value;
    // Resets the eventfd counter so the next poll blocks again; harmless when nothing was written
    // because the descriptor is nonblocking.
    [[maybe_unused]] auto r = ::read(efd, &value, sizeof value);
    {
      std::lock_guard lock(mutex);
      waiting = false;
    }
    if (n > 0 && !ids.empty()) deliverWatches(fds, ids);
  }

  // ---- runs ----

  std::shared_ptr<Run> beginRun(const Mode& mode, double limit) {
    auto run = std::make_shared<Run>();
    run->mode = mode;
    run->limit = limit;
    bool first;
    {
      std::lock_guard lock(mutex);
      runs.push_back(run);
      first = runs.size() == 1;
    }
    if (first) {
      probeId = detail::addRunningLoop(detail::LoopProbe{
          [this] {
            std::lock_guard lock(mutex);
            if (runs.empty()) return false;
            return !waiting || readyNow(runs.back()->mode, monotonicNow());
          },
          [this](bool oneShotOnly) {
            std::lock_guard lock(mutex);
            if (runs.empty()) return kNoDeadline;
            return std::min(nextDeadline(runs.back()->mode, oneShotOnly), runs.back()->limit);
          }});
    }
    return run;
  }

  void endRun() {
    bool last;
    {
      std::lock_guard lock(mutex);
      runs.pop_back();
      last = runs.empty();
    }
    if (last) {
      detail::removeRunningLoop(probeId);
      probeId = 0;
    }
  }

  // Guarantees endRun even when a delivered block throws, so the runs stack and the probe stay
  // balanced.
  struct RunScope {
    Impl* impl;
    std::shared_ptr<Run> run;
    RunScope(Impl* i, const Mode& mode, double limit) : impl(i), run(i->beginRun(mode, limit)) {}
    ~RunScope() { impl->endRun(); }
  };

  void checkThread(const char* what) const {
    if (owner != &RunLoop::current()) {
      throw base::Exception(base::kInternalInconsistencyException,
                            std::string(what) + " must be called on the run loop's own thread");
    }
  }
};

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
  // Allocated once and never deleted, so the main loop outlives static destructors.
  static RunLoop* loop = [] {
    auto* l = new RunLoop();
    l->impl_->isMain = true;
    return l;
  }();
  return *loop;
}

RunLoop& RunLoop::current() {
  if (base::isMainThread()) return main();
  // A thread's loop is created on first use and destroyed when that thread exits.
  thread_local std::unique_ptr<RunLoop> loop(new RunLoop());
  return *loop;
}

// Stop is checked before each turn and again after an empty one; the limit is only checked after
// nothing was handled, so a busy loop keeps running work until it goes idle.
RunResult RunLoop::runInMode(const Mode& mode, double seconds, bool returnAfterSourceHandled) {
  impl_->checkThread("runInMode");
  double limit = detail::deadlineAfter(seconds);
  Impl::RunScope scope(impl_.get(), mode, limit);
  for (;;) {
    if (scope.run->stop.load()) return RunResult::Stopped;
    bool handled = impl_->turn(mode);
    if (handled && returnAfterSourceHandled) return RunResult::HandledSource;
    if (handled) continue;
    if (scope.run->stop.load()) return RunResult::Stopped;
    if (monotonicNow() >= limit) return RunResult::TimedOut;
    impl_->waitStep(mode, limit, false);
  }
}

bool RunLoop::runMode(const Mode& mode, base::Date limit) {
  double seconds = limit.timeIntervalSinceDate(rl::now());
  // A limit already in the past becomes 0 seconds rather than a negative interval.
  return runInMode(mode, std::max(0.0, seconds), true) == RunResult::HandledSource;
}

void RunLoop::runUntilDate(base::Date limit) {
  double seconds = limit.timeIntervalSinceDate(rl::now());
  runInMode(drivingMode(), std::max(0.0, seconds), false);
}

void RunLoop::run() { runInMode(drivingMode(), kNoDeadline, false); }

// Only the innermost run stops; outer runs continue once it returns.
void RunLoop::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->runs.empty()) return;
    impl_->runs.back()->stop.store(true);
  }
  impl_->wake();
}

void RunLoop::wakeUp() { impl_->wake(); }

Mode RunLoop::currentMode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->runs.empty() ? Mode() : impl_->runs.back()->mode;
}

void RunLoop::pushMode(const Mode& mode) {
  std::lock_guard lock(impl_->mutex);
  impl_->driving.push_back(mode);
}

void RunLoop::popMode() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->driving.empty()) impl_->driving.pop_back();
}

Mode RunLoop::drivingMode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->driving.empty() ? Mode(kDefaultMode) : impl_->driving.back();
}

void RunLoop::addCommonMode(const Mode& mode) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->common.insert(mode);
  }
  impl_->wake();
}

RunLoop::PerformId RunLoop::perform(std::function<void()> block, Modes modes) {
  return performAfter(kImmediate, std::move(block), std::move(modes), nullptr);
}

RunLoop::PerformId RunLoop::performAfter(double delay, std::function<void()> block, Modes modes,
                                         const void* target) {
  // Negative delays are clamped to 0, so they run at the next turn after immediate performs
  // already queued.
  double deadline = delay == kImmediate ? kImmediate : monotonicNow() + std::max(0.0, delay);
  PerformId id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    Impl::Perform p{id, std::move(block), std::move(modes), deadline, impl_->seq++, target};
    // upper_bound places the new perform after any with an equal deadline, e.g. three immediate
    // posts run in posting order.
    auto at = std::upper_bound(impl_->performs.begin(), impl_->performs.end(), deadline,
                               [](double d, const Impl::Perform& q) { return d < q.deadline; });
    impl_->performs.insert(at, std::move(p));
  }
  impl_->wake();
  return id;
}

bool RunLoop::cancelPerform(PerformId id) {
  std::function<void()> dropped;
  std::lock_guard lock(impl_->mutex);
  auto& ps = impl_->performs;
  auto it = std::find_if(ps.begin(), ps.end(), [id](const Impl::Perform& p) { return p.id == id; });
  if (it == ps.end()) return false;
  ps.erase(it);
  return true;
}

void RunLoop::cancelPerforms(const void* target) {
  // A null target is ignored so it cannot match every untargeted perform.
  if (!target) return;
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->performs, [target](const Impl::Perform& p) { return p.target == target; });
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const Mode& mode) {
  if (!timer) return;
  bool known;
  {
    std::lock_guard tlock(timer->state_->mutex);
    if (!timer->state_->valid) return;
    // Only a timer this loop already holds needs looking for.
    known = timer->state_->loop == this;
    timer->state_->loop = this;
  }
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->timers.end();
    if (known)
      it = std::find_if(impl_->timers.begin(), impl_->timers.end(),
                        [&](const Impl::TimerEntry& e) { return e.timer == timer; });
    if (it == impl_->timers.end()) {
      impl_->timers.push_back(Impl::TimerEntry{timer, {mode}});
    } else if (std::find(it->modes.begin(), it->modes.end(), mode) == it->modes.end()) {
      it->modes.push_back(mode);
    }
  }
  // The loop's own thread is not waiting: it re-reads its deadlines anyway.
  if (this != &RunLoop::current()) impl_->wake();
}

RunLoop::WatchId RunLoop::watchFileDescriptor(int fd, unsigned events,
                                              std::function<void(unsigned)> callback, Modes modes) {
  WatchId id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    impl_->watches.emplace(
        id, Impl::Watch{fd, events,
                        std::make_shared<std::function<void(unsigned)>>(std::move(callback)),
                        std::move(modes)});
  }
  impl_->wake();
  return id;
}

void RunLoop::updateWatch(WatchId id, unsigned events) {
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->watches.find(id);
    if (it == impl_->watches.end()) return;
    it->second.events = events;
  }
  impl_->wake();
}

void RunLoop::removeWatch(WatchId id) {
  // Holding the callback until the function ends makes its destructor run after the mutex is
  // released.
  std::shared_ptr<std::function<void(unsigned)>> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->watches.find(id);
    if (it == impl_->watches.end()) return;
    dropped = std::move(it->second.callback);
    impl_->watches.erase(it);
  }
  impl_->wake();
}

namespace {

// While test driving waits, work finishing anywhere else wakes this loop's
// descriptor so it looks again at once.
class WakeOnActivity {
 public:
  explicit WakeOnActivity(int fd)
      : id_(detail::addActivityListener([fd] {
          std::uint64_t one = 1;
          [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
        })) {}
  ~WakeOnActivity() { detail::removeActivityListener(id_); }
  WakeOnActivity(const WakeOnActivity&) = delete;
  WakeOnActivity& operator=(const WakeOnActivity&) = delete;

 private:
  std::uint64_t id_;
};

// Seconds of real time; any negative value means no limit.
std::atomic<double> gOutsideWaitLimit{-1};

struct OutsideWaitExpiry {
  std::mutex mutex;
  std::optional<std::vector<std::string>> names;
};
OutsideWaitExpiry& outsideWaitExpiry() {
  // Never deleted, so it stays usable from exit-time destructors.
  static auto* expiry = new OutsideWaitExpiry();  // reached from exit-time destructors
  return *expiry;
}

// One driving call's wait for outside work. A piece of it open past the
// limit in real time is taken as stuck and waited for no more; what began
// since (short requests that come and go) is still waited for, so a long
// step of many requests goes on. The first piece given up is noted once per
// call.
class OutsideWait {
 public:
  // When a limit is set and outside work exists, pieces older than the limit stop counting; if any
  // are old, outside work counts only while younger pieces remain. The old pieces' names are
  // recorded at most once per OutsideWait.
  bool busyElsewhere(std::uint64_t probe) {
    bool countExternal = true;
    const double limit = gOutsideWaitLimit.load();
    if (limit >= 0 && detail::externalWorkHolds()) {
      auto ages = detail::externalWorkByAge(limit);
      if (ages.old) {
        countExternal = ages.young;
        if (!noted_) {
          noted_ = true;
          std::lock_guard lock(outsideWaitExpiry().mutex);
          outsideWaitExpiry().names = std::move(ages.oldNames);
        }
      }
    }
    return detail::busyElsewhere(probe, countExternal);
  }

 private:
  bool noted_ = false;
};

}  // namespace

// Manual-clock example: nothing ready, no one busy, own next timer at t=5, another loop's at t=3,
// limit t=10; the clock jumps to 3 and the loop turns again.
bool RunLoop::runUntil(const std::function<bool()>& predicate, double limitSeconds) {
  impl_->checkThread("runUntil");
  Mode mode = drivingMode();
  double limit = detail::deadlineAfter(limitSeconds);
  Impl::RunScope scope(impl_.get(), mode, limit);
  WakeOnActivity wake(impl_->efd);
  OutsideWait outside;
  for (;;) {
    // Others are asked first: what they finish or hand over before answering
    // idle is then seen by the predicate and this turn.
    bool busy = outside.busyElsewhere(impl_->probeId);
    // Checked after asking others and before the turn, so work another thread just finished is
    // seen without an extra wait.
    if (predicate()) return true;
    if (impl_->turn(mode)) continue;
    auto clock = currentClock();
    double now = clock->monotonic();
    // The predicate is asked once more so work done in the final turn still counts.
    if (now >= limit) return predicate();
    if (busy) {
      impl_->waitStep(mode, limit, true);
      continue;
    }
    // With a real clock time passes on its own, so the loop just waits for the next deadline or a
    // wake.
    if (!clock->isManual()) {
      impl_->waitStep(mode, limit, false);
      continue;
    }
    double next;
    {
      std::lock_guard lock(impl_->mutex);
      next = impl_->nextDeadline(mode, false);
    }
    next = std::min({next, detail::nextDeadlineElsewhere(impl_->probeId, false), limit});
    auto* manual = static_cast<ManualClock*>(clock.get());
    manual->advanceTo(next);
  }
}

// Example: started at t=0 with maxAdvance 60, a one-shot perform due at t=30 makes the clock jump
// (to a repeating timer at t=10 first if earlier); a next one-shot at t=90 ends the call instead.
void RunLoop::runUntilIdle(double maxAdvance) {
  impl_->checkThread("runUntilIdle");
  Mode mode = drivingMode();
  double start = monotonicNow();
  Impl::RunScope scope(impl_.get(), mode, kNoDeadline);
  WakeOnActivity wake(impl_->efd);
  OutsideWait outside;
  for (;;) {
    bool busy = outside.busyElsewhere(impl_->probeId);
    if (impl_->turn(mode)) continue;
    if (busy) {
      impl_->waitStep(mode, kNoDeadline, true);
      continue;
    }
    auto clock = currentClock();
    if (!clock->isManual()) return;
    double oneShot, any;
    {
      std::lock_guard lock(impl_->mutex);
      oneShot = impl_->nextDeadline(mode, true);
      any = impl_->nextDeadline(mode, false);
    }
    oneShot = std::min(oneShot, detail::nextDeadlineElsewhere(impl_->probeId, true));
    // Returning when no one-shot deadline remains keeps repeating timers from driving the clock
    // for ever.
    if (oneShot == kNoDeadline || oneShot - start > maxAdvance) return;
    any = std::min({any, detail::nextDeadlineElsewhere(impl_->probeId, false), oneShot});
    auto* manual = static_cast<ManualClock*>(clock.get());
    manual->advanceTo(any);
  }
}

// Registers the work for the lifetime of this object; the destructor ends it by id.
ExternalWork::ExternalWork(bool background, std::string what)
    : background_(background), id_(detail::beginExternalWork(std::move(what), background)) {}
ExternalWork::~ExternalWork() { detail::endExternalWork(id_); }

void setExternalWorkWaitLimit(double seconds) { gOutsideWaitLimit = seconds; }

std::optional<std::vector<std::string>> takeExternalWorkWaitExpiry() {
  std::lock_guard lock(outsideWaitExpiry().mutex);
  return std::exchange(outsideWaitExpiry().names, std::nullopt);
}

bool testDrivingWaitsForBackgroundWork() { return detail::drivingWaitsForBackground(); }
void setTestDrivingWaitsForBackgroundWork(bool waits) {
  detail::setDrivingWaitsForBackground(waits);
}

}  // namespace rl
