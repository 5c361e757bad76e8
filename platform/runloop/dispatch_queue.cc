/*
 * Runs blocks for dispatch queues on the shared pool. A serial queue drains its items in a task
 * sent to the pool, or sent as a plain block to its target. Concurrent and global queues send each
 * item to the pool as its own task, and pump holds items back around barriers. The main queue only
 * stores items and wakes the main run loop, which calls drainMainQueue. sync runs the block inline
 * when the queue is idle, or else queues a handoff item and runs the block on the caller's thread
 * once the worker lends it its turn. Per-thread QueueFrame chains record which queues a thread
 * holds.
 */
#include "platform/runloop/dispatch_queue.h"

#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/error.h"
#include "platform/runloop/internal.h"
#include "platform/runloop/run_loop.h"

namespace rl {

namespace {

// A block, or a turn lent to a thread waiting in sync.
struct Handoff {
  // The worker sets turn when the handoff item comes up; the syncing thread sets done after its
  // block. Meanwhile the worker is parked, so the queue starts nothing else.
  detail::Latch turn;
  detail::Latch done;
};

// fn is null for a handoff item; barrier only matters on Concurrent queues.
struct Item {
  Item() = default;
  explicit Item(std::function<void()> f, bool b = false, std::shared_ptr<Handoff> h = nullptr)
      : fn(std::move(f)), barrier(b), handoff(std::move(h)) {}
  std::function<void()> fn;
  bool barrier = false;
  std::shared_ptr<Handoff> handoff;
};

// Blocks a serial queue runs in one pool turn before letting others in.
constexpr int kDrainBatch = 64;

// A handoff parks this worker while it holds the serial queue and its target chain, or one running
// slot of a concurrent queue.
void runItem(Item& item) {
  if (item.handoff) {
    item.handoff->turn.set();
    item.handoff->done.wait();
    return;
  }
  item.fn();
}

[[noreturn]] void throwDeadlock(const std::string& label) {
  throw base::Exception(
      base::kInternalInconsistencyException,
      "sync onto queue \"" + label + "\" from a block it is running would deadlock");
}

}  // namespace

struct DispatchQueue::Impl {
  Kind kind;
  std::string label;
  Priority priority = Priority::Default;
  DispatchQueue* self = nullptr;

  mutable std::mutex mutex;
  std::deque<Item> items;
  bool scheduled = false;  // serial: a drain is queued, running, or lent to sync
  int suspended = 0;
  int running = 0;  // concurrent
  // While true, pump starts nothing on this concurrent queue.
  bool barrierRunning = false;
  QueuePtr target;
  std::map<const void*, void*> specifics;

  Impl(Kind k, std::string l, Priority p) : kind(k), label(std::move(l)), priority(p) {}

  QueuePtr shared() { return self->shared_from_this(); }

  // ---- serial ----

  void serialEnqueue(Item item) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex);
      items.push_back(std::move(item));
      // Only the enqueue that finds the queue idle and unsuspended schedules a drain; later items
      // join the drain already under way.
      if (!scheduled && suspended == 0) schedule = scheduled = true;
    }
    if (schedule) scheduleDrain();
  }

  void scheduleDrain() {
    QueuePtr t;
    {
      std::lock_guard lock(mutex);
      t = target;
    }
    auto me = shared();
    // The captured shared_ptr keeps the queue alive until its queued drain runs.
    auto fn = [me] { me->impl().drain(); };
    if (t) {
      t->impl().enqueue(Item{std::move(fn)});
    } else {
      detail::poolSubmit(std::move(fn), priority);
    }
  }

  void drain() {
    detail::QueueFrameScope frame(self);
    // After 64 items the drain sends itself again instead of looping, which lets other pool work
    // in; scheduled stays true across that.
    for (int n = 0; n < kDrainBatch; ++n) {
      Item item;
      {
        std::lock_guard lock(mutex);
        // Clearing scheduled under the lock that enqueue checks means any later push schedules a
        // fresh drain.
        if (suspended > 0 || items.empty()) {
          scheduled = false;
          return;
        }
        item = std::move(items.front());
        items.pop_front();
      }
      // Runs unlocked so the block may enqueue to this queue.
      runItem(item);
    }
    scheduleDrain();
  }

  // Ends a sync that held the queue itself.
  void serialRelease() {
    // Hands back a queue that an inline sync marked scheduled: it drains if items came in
    // meanwhile, or else goes idle.
    bool schedule = false;
    {
      std::lock_guard lock(mutex);
      if (!items.empty() && suspended == 0) {
        schedule = true;
      } else {
        scheduled = false;
      }
    }
    if (schedule) scheduleDrain();
  }

  // ---- concurrent ----

  // Caller holds the mutex.
  void pump() {
    while (suspended == 0 && !items.empty()) {
      Item& front = items.front();
      // Only Concurrent queues honour barriers; on Global they act as plain items.
      if (front.barrier && kind == Kind::Concurrent) {
        // The barrier stays at the front until every earlier item has finished, so later items
        // wait too.
        if (running > 0 || barrierRunning) return;
        barrierRunning = true;
      } else if (barrierRunning) {
        return;
      }
      ++running;
      Item item = std::move(front);
      items.pop_front();
      bool barrier = item.barrier && kind == Kind::Concurrent;
      submitConcurrent(std::move(item), barrier);
      // Nothing starts beside a barrier.
      if (barrier) return;
    }
  }

  void submitConcurrent(Item item, bool barrier) {
    auto me = shared();
    detail::poolSubmit(
        [me, item = std::move(item), barrier]() mutable {
          {
            detail::QueueFrameScope frame(me.get());
            runItem(item);
          }
          // Called after the frame closes; it pumps again, which may start a waiting barrier or
          // the items behind one.
          me->impl().concurrentFinished(barrier);
        },
        priority);
  }

  void concurrentFinished(bool barrier) {
    std::lock_guard lock(mutex);
    --running;
    if (barrier) barrierRunning = false;
    pump();
  }

  // ---- main ----

  void mainEnqueue(Item item) {
    bool wasEmpty;
    {
      std::lock_guard lock(mutex);
      wasEmpty = items.empty();
      items.push_back(std::move(item));
    }
    // The loop drains until empty, so only the first block needs a wake-up.
    if (wasEmpty) RunLoop::main().wakeUp();
  }

  // ---- any ----

  void enqueue(Item item) {
    switch (kind) {
      case Kind::Serial:
        serialEnqueue(std::move(item));
        break;
      case Kind::Main:
        mainEnqueue(std::move(item));
        break;
      case Kind::Concurrent:
      case Kind::Global: {
        std::lock_guard lock(mutex);
        items.push_back(std::move(item));
        pump();
        break;
      }
    }
  }

  void checkSync(bool barrier) {
    // Checks this queue and each of its targets. Serial and main queues are exclusive, and so is
    // this concurrent queue for a barrier.
    for (QueuePtr x = shared(); x; x = x->target()) {
      auto& xi = x->impl();
      bool exclusive = xi.kind == Kind::Serial || xi.kind == Kind::Main ||
                       (xi.kind == Kind::Concurrent && barrier && &xi == this);
      if (!exclusive) continue;
      // The main queue's blocks run only from the main thread's loop, which this waiting thread
      // would be blocking.
      if (xi.kind == Kind::Main && base::isMainThread()) throwDeadlock(xi.label);
      // A thread already inside one of the exclusive queues would wait forever for that queue's
      // turn.
      for (auto* f = detail::currentFrame(); f; f = f->outer) {
        if (f->queue == x.get()) throwDeadlock(x->label());
      }
    }
  }

  void sync(const Block& block, bool barrier) {
    checkSync(barrier);
    if (kind == Kind::Main) {
      std::exception_ptr error;
      auto done = std::make_shared<detail::Latch>();
      // Capturing by reference is valid because the caller waits on done; an exception is carried
      // back and rethrown here.
      mainEnqueue(Item{[&block, &error, done] {
        try {
          block();
        } catch (...) {
          error = std::current_exception();
        }
        done->set();
      }});
      done->wait();
      if (error) std::rethrow_exception(error);
      return;
    }
    if (tryRunInline(block, barrier)) return;
    auto handoff = std::make_shared<Handoff>();
    // When the handoff item reaches the front, its worker lends its turn through runItem.
    enqueue(Item{nullptr, barrier, handoff});
    handoff->turn.wait();
    std::exception_ptr error;
    {
      // The caller now holds this queue and every queue it targets.
      std::vector<QueuePtr> chain;
      // The frames are linked from frames[0] (this queue) through each target to the caller's
      // earlier frame, so checkSync and getSpecific see every queue held.
      for (QueuePtr x = shared(); x; x = x->target()) chain.push_back(x);
      std::vector<detail::QueueFrame> frames(chain.size());
      detail::QueueFrame* outer = detail::currentFrame();
      for (std::size_t i = chain.size(); i-- > 0;) {
        frames[i] = detail::QueueFrame{chain[i].get(), outer};
        outer = &frames[i];
      }
      detail::QueueFrame* saved = detail::currentFrame();
      detail::currentFrame() = &frames[0];
      try {
        block();
      } catch (...) {
        error = std::current_exception();
      }
      detail::currentFrame() = saved;
    }
    // Releases the parked worker, which carries on with its drain or its concurrentFinished.
    handoff->done.set();
    if (error) std::rethrow_exception(error);
  }

  // Runs the block at once on the calling thread when the queue is free.
  bool tryRunInline(const Block& block, bool barrier) {
    bool concurrent = kind == Kind::Concurrent || kind == Kind::Global;
    {
      std::lock_guard lock(mutex);
      // Global queues always run sync inline; the running count is raised only to balance the
      // decrement in concurrentFinished.
      if (kind == Kind::Global) {
        ++running;
      } else if (concurrent) {
        // Going inline only when nothing is queued, suspended or behind a barrier keeps submission
        // order; a barrier also needs running at 0.
        if (suspended > 0 || !items.empty() || barrierRunning) return false;
        if (barrier && running > 0) return false;
        ++running;
        if (barrier) barrierRunning = true;
      } else {
        // A targeted serial queue takes the handoff path, so its targets are held as well.
        if (target || scheduled || suspended > 0 || !items.empty()) return false;
        scheduled = true;
      }
    }
    struct Finish {
      Impl* impl;
      bool concurrent, barrier;
      // Releases the queue even when the block throws; the exception then reaches the caller.
      ~Finish() {
        if (concurrent) {
          impl->concurrentFinished(barrier && impl->kind == Kind::Concurrent);
        } else {
          impl->serialRelease();
        }
      }
    } finish{this, concurrent, barrier};
    detail::QueueFrameScope frame(self);
    block();
    return true;
  }
};

DispatchQueue::DispatchQueue(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->self = this;
}
DispatchQueue::~DispatchQueue() = default;

QueuePtr DispatchQueue::serial(std::string label, QueuePtr target) {
  auto q = std::make_shared<DispatchQueue>(
      std::make_unique<Impl>(Kind::Serial, std::move(label), Priority::Default));
  q->impl_->target = std::move(target);
  return q;
}

QueuePtr DispatchQueue::concurrent(std::string label, Priority priority) {
  return std::make_shared<DispatchQueue>(
      std::make_unique<Impl>(Kind::Concurrent, std::move(label), priority));
}

QueuePtr DispatchQueue::main() {
  static auto* q = new QueuePtr(std::make_shared<DispatchQueue>(
      std::make_unique<Impl>(Kind::Main, kMainQueueLabel, Priority::High)));
  return *q;
}

QueuePtr DispatchQueue::global(Priority priority, bool overcommit) {
  struct Globals {
    // Slot i holds priorities[i / 2], with the plain queue before the overcommit one; for example,
    // index 5 is Low overcommit.
    QueuePtr queues[8];
    Globals() {
      const char* labels[8] = {kGlobalQueueLabelHigh,       kGlobalQueueLabelHighOvercommit,
                               kGlobalQueueLabelDefault,    kGlobalQueueLabelDefaultOvercommit,
                               kGlobalQueueLabelLow,        kGlobalQueueLabelLowOvercommit,
                               kGlobalQueueLabelBackground, kGlobalQueueLabelBackgroundOvercommit};
      const Priority priorities[4] = {Priority::High, Priority::Default, Priority::Low,
                                      Priority::Background};
      for (int i = 0; i < 8; ++i) {
        queues[i] = std::make_shared<DispatchQueue>(
            std::make_unique<Impl>(Kind::Global, labels[i], priorities[i / 2]));
      }
    }
  };
  static auto* globals = new Globals();
  // A priority outside the four named ones falls back to the Default slot.
  int slot = 1;
  switch (priority) {
    case Priority::High:
      slot = 0;
      break;
    case Priority::Default:
      slot = 1;
      break;
    case Priority::Low:
      slot = 2;
      break;
    case Priority::Background:
      slot = 3;
      break;
  }
  return globals->queues[slot * 2 + (overcommit ? 1 : 0)];
}

bool isGlobalQueueLabel(const std::string& label) {
  for (const char* l :
       {kGlobalQueueLabelHigh, kGlobalQueueLabelHighOvercommit, kGlobalQueueLabelDefault,
        kGlobalQueueLabelDefaultOvercommit, kGlobalQueueLabelLow, kGlobalQueueLabelLowOvercommit,
        kGlobalQueueLabelBackground, kGlobalQueueLabelBackgroundOvercommit}) {
    if (label == l) return true;
  }
  return false;
}

const std::string& DispatchQueue::label() const { return impl_->label; }
DispatchQueue::Kind DispatchQueue::kind() const { return impl_->kind; }

void DispatchQueue::async(Block block) { impl_->enqueue(Item{std::move(block)}); }
void DispatchQueue::sync(const Block& block) { impl_->sync(block, false); }
void DispatchQueue::asyncBarrier(Block block) { impl_->enqueue(Item{std::move(block), true}); }
void DispatchQueue::syncBarrier(const Block& block) { impl_->sync(block, true); }

void DispatchQueue::after(double seconds, Block block) {
  detail::scheduleAfter(detail::deadlineAfter(seconds), shared_from_this(), std::move(block),
                        false);
}

void DispatchQueue::suspend() {
  // Main and global queues ignore suspend and resume.
  if (impl_->kind == Kind::Main || impl_->kind == Kind::Global) return;
  std::lock_guard lock(impl_->mutex);
  ++impl_->suspended;
}

void DispatchQueue::resume() {
  if (impl_->kind == Kind::Main || impl_->kind == Kind::Global) return;
  bool schedule = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->suspended == 0) {
      throw base::Exception(base::kInternalInconsistencyException,
                            "resume of queue \"" + impl_->label + "\" that is not suspended");
    }
    // Only the resume that brings the count to zero restarts work.
    if (--impl_->suspended > 0) return;
    if (impl_->kind == Kind::Concurrent) {
      impl_->pump();
    } else if (!impl_->scheduled && !impl_->items.empty()) {
      schedule = impl_->scheduled = true;
    }
  }
  if (schedule) impl_->scheduleDrain();
}

void DispatchQueue::setTarget(QueuePtr target) {
  if (impl_->kind != Kind::Serial) return;
  // Walks the new target's chain and refuses a cycle, for example a queue a targeting b while b
  // targets a.
  for (QueuePtr t = target; t; t = t->target()) {
    if (t.get() == this) {
      throw base::Exception(base::kInvalidArgumentException, "a queue cannot target itself");
    }
  }
  std::lock_guard lock(impl_->mutex);
  impl_->target = std::move(target);
}

QueuePtr DispatchQueue::target() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->target;
}

void DispatchQueue::setSpecific(const void* key, void* value) {
  std::lock_guard lock(impl_->mutex);
  // A null value erases the key, so getSpecific returns null for it.
  if (value) {
    impl_->specifics[key] = value;
  } else {
    impl_->specifics.erase(key);
  }
}

void* DispatchQueue::getSpecific(const void* key) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->specifics.find(key);
  return it == impl_->specifics.end() ? nullptr : it->second;
}

base::Executor DispatchQueue::executor() {
  auto me = shared_from_this();
  return [me](std::function<void()> block) { me->async(std::move(block)); };
}

QueuePtr currentQueue() {
  // The innermost frame wins; the main thread outside all frames counts as the main queue.
  if (auto* f = detail::currentFrame()) return f->queue->shared_from_this();
  if (base::isMainThread()) return DispatchQueue::main();
  return nullptr;
}

void* getSpecific(const void* key) {
  // A value set on a target is visible to blocks of every queue that targets it.
  for (QueuePtr q = currentQueue(); q; q = q->target()) {
    if (void* v = q->getSpecific(key)) return v;
  }
  return nullptr;
}

std::optional<std::string> currentQueueLabel() {
  QueuePtr q = currentQueue();
  if (!q) return std::nullopt;
  return q->label();
}

namespace detail {

bool mainQueueHasWork() {
  auto& impl = DispatchQueue::main()->impl();
  std::lock_guard lock(impl.mutex);
  return !impl.items.empty();
}

// Runs at most the items present on entry; blocks that queue more leave them for the next call.
// Returns whether there was work at entry.
bool drainMainQueue() {
  auto q = DispatchQueue::main();
  auto& impl = q->impl();
  std::size_t n;
  {
    std::lock_guard lock(impl.mutex);
    n = impl.items.size();
  }
  QueueFrameScope frame(q.get());
  for (std::size_t i = 0; i < n; ++i) {
    Item item;
    {
      std::lock_guard lock(impl.mutex);
      if (impl.items.empty()) break;
      item = std::move(impl.items.front());
      impl.items.pop_front();
    }
    runItem(item);
  }
  return n > 0;
}

}  // namespace detail

}  // namespace rl
