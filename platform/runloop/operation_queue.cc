/*
 * Runs operations that have dependencies, cancellation, observers and completion blocks, with a
 * queue that dispatches ready ones up to a concurrency limit. Each Operation and each queue keep
 * their state in a shared State with its own mutex, and operations hold only weak links back to
 * queues. addOperation leads to schedule, which marks the best ready operation started and
 * dispatches it. start runs main, then markFinished notifies observers and runs the completion
 * block, releases waiters, removes the operation from its queue and reschedules the queues of its
 * dependents. Observers, completion blocks and dispatch calls run with no lock held.
 */
#include "platform/runloop/operation_queue.h"

#include <algorithm>
#include <mutex>

#include "platform/base/error.h"

namespace rl {

struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
  mutable std::mutex mutex;
  // Kept until finished; because schedule picks the first of equal priority, order of addition
  // breaks ties.
  std::vector<std::shared_ptr<Operation>> ops;  // unfinished, in order of addition
  // Dispatched and not yet finished.
  int running = 0;
  // schedule treats a negative count as no limit.
  int maxCount = kDefaultMaxConcurrentOperationCount;
  bool suspended = false;
  std::string name;
  QueuePtr dispatch;  // null: the global queue of each operation's priority
  // Entered once per added operation and left when it finishes.
  Group all;

  void schedule();
  void finished(Operation* op, bool wasStarted);
};

struct Operation::State {
  mutable std::mutex mutex;
  bool cancelled = false;
  bool executing = false;
  bool finished = false;
  // Set once by schedule, so an operation is dispatched at most once.
  bool started = false;  // taken by its queue
  bool inQueue = false;
  QueuePriority priority = QueuePriority::Normal;
  std::vector<std::shared_ptr<Operation>> dependencies;
  // Queues to reschedule when this operation finishes, so operations waiting on it can start.
  std::vector<std::weak_ptr<OperationQueue::State>> dependentQueues;
  std::function<void()> completion;
  std::vector<Operation::Observer> observers;
  std::weak_ptr<OperationQueue::State> queue;
  // Entered in the constructor and left once in markFinished; waitUntilFinished blocks until then.
  Group done;
};

Operation::Operation() : state_(std::make_shared<State>()) { state_->done.enter(); }
Operation::~Operation() = default;

void Operation::start() {
  // Cancelled before starting: finishes without running main or ever being marked executing.
  if (isCancelled()) {
    markFinished();
    return;
  }
  markExecuting(true);
  main();
  markFinished();
}

void Operation::cancel() {
  std::shared_ptr<OperationQueue::State> queue;
  {
    std::lock_guard lock(state_->mutex);
    // Does nothing once finished or already cancelled.
    if (state_->finished || state_->cancelled) return;
    state_->cancelled = true;
    queue = state_->queue.lock();
  }
  // A cancelled operation no longer waits for its dependencies.
  if (queue) queue->schedule();
}

bool Operation::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}
bool Operation::isExecuting() const {
  std::lock_guard lock(state_->mutex);
  return state_->executing;
}
bool Operation::isFinished() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

bool Operation::isReady() const {
  std::vector<std::shared_ptr<Operation>> deps;
  {
    std::lock_guard lock(state_->mutex);
    // Cancelled counts as ready, so the queue can dispatch it and let it finish.
    if (state_->cancelled) return true;
    // Copied so that dependencies are checked without holding this operation's lock.
    deps = state_->dependencies;
  }
  return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& op) {
  // Null and self are ignored; duplicates are kept.
  if (!op || op.get() == this) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->dependencies.push_back(op);
  }
  std::lock_guard lock(op->state_->mutex);
  // Before addOperation the link is empty; addOperation later records its queue with each
  // dependency.
  op->state_->dependentQueues.push_back(state_->queue);
}

Operation::QueuePriority Operation::queuePriority() const {
  std::lock_guard lock(state_->mutex);
  return state_->priority;
}

void Operation::setQueuePriority(QueuePriority priority) {
  std::lock_guard lock(state_->mutex);
  // Priority is fixed once queued; later calls are ignored.
  if (!state_->inQueue) state_->priority = priority;
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(state_->mutex);
  state_->completion = std::move(block);
}

void Operation::waitUntilFinished() { state_->done.wait(); }

void Operation::addObserver(Observer observer) {
  std::lock_guard lock(state_->mutex);
  state_->observers.push_back(std::move(observer));
}

void Operation::markExecuting(bool executing) {
  std::vector<Observer> observers;
  {
    std::lock_guard lock(state_->mutex);
    // No change, or already finished: observers hear nothing.
    if (state_->executing == executing || state_->finished) return;
    state_->executing = executing;
    observers = state_->observers;
  }
  for (auto& o : observers) o("isExecuting");
}

void Operation::markFinished() {
  std::vector<Observer> observers;
  std::function<void()> completion;
  std::shared_ptr<OperationQueue::State> queue;
  std::vector<std::weak_ptr<OperationQueue::State>> dependents;
  bool wasExecuting, wasStarted;
  {
    std::lock_guard lock(state_->mutex);
    // Only the first call does anything.
    if (state_->finished) return;
    wasExecuting = state_->executing;
    wasStarted = state_->started;
    state_->executing = false;
    state_->finished = true;
    observers = state_->observers;
    // Moved out, so the completion block runs at most once.
    completion = std::move(state_->completion);
    queue = state_->queue.lock();
    dependents = state_->dependentQueues;
  }
  for (auto& o : observers) {
    // isExecuting is reported only if the operation was executing.
    if (wasExecuting) o("isExecuting");
    o("isFinished");
  }
  if (completion) completion();
  // Released after the completion block, so waitUntilFinished returns after it has run.
  state_->done.leave();
  // The queue frees a running slot only when it had dispatched this operation.
  if (queue) queue->finished(this, wasStarted);
  for (auto& d : dependents) {
    if (auto q = d.lock()) q->schedule();
  }
}

BlockOperation::BlockOperation(std::function<void()> block) : block_(std::move(block)) {}

std::shared_ptr<BlockOperation> BlockOperation::make(std::function<void()> block) {
  return std::make_shared<BlockOperation>(std::move(block));
}

void BlockOperation::main() {
  if (block_) block_();
}

namespace {

Priority dispatchPriority(Operation::QueuePriority p) {
  // Above Normal maps to High, below to Low.
  if (p > Operation::QueuePriority::Normal) return Priority::High;
  if (p < Operation::QueuePriority::Normal) return Priority::Low;
  return Priority::Default;
}

}  // namespace

void OperationQueue::State::schedule() {
  std::vector<std::shared_ptr<Operation>> toStart;
  {
    std::lock_guard lock(mutex);
    // Picks one operation per pass and stops when suspended, at the limit, or nothing is ready.
    // Example: maxCount 2, running 1, two ready ops of equal priority: only the one added first
    // starts.
    while (!suspended && (maxCount < 0 || running < maxCount)) {
      std::shared_ptr<Operation> best;
      int bestPriority = 0;
      for (const auto& op : ops) {
        {
          std::lock_guard olock(op->state_->mutex);
          if (op->state_->started) continue;
        }
        if (!op->isReady()) continue;
        int p = static_cast<int>(op->queuePriority());
        // Strictly greater, so the earliest of equal priority wins.
        if (!best || p > bestPriority) {
          best = op;
          bestPriority = p;
        }
      }
      if (!best) break;
      {
        std::lock_guard olock(best->state_->mutex);
        best->state_->started = true;
      }
      ++running;
      toStart.push_back(best);
    }
  }
  for (auto& op : toStart) {
    // Dispatched outside the queue lock; the priority is read at dispatch time.
    QueuePtr q = dispatch ? dispatch : DispatchQueue::global(dispatchPriority(op->queuePriority()));
    q->async([op] {
      op->start();
      // markFinished returns at once if start already finished the operation.
      if (!op->isAsynchronous()) op->markFinished();
    });
  }
}

void OperationQueue::State::finished(Operation* op, bool wasStarted) {
  {
    std::lock_guard lock(mutex);
    auto it = std::find_if(ops.begin(), ops.end(), [op](const auto& o) { return o.get() == op; });
    // Not listed in this queue: nothing to release.
    if (it == ops.end()) return;
    ops.erase(it);
    if (wasStarted) --running;
  }
  // Left outside the lock, then schedule fills the freed slot.
  all.leave();
  schedule();
}

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() {
  // Cancels everything and resumes, so cancelled operations are dispatched and finish, then blocks
  // until all have left.
  cancelAllOperations();
  setSuspended(false);
  waitUntilAllOperationsAreFinished();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& op) {
  if (!op) return;
  {
    std::lock_guard olock(op->state_->mutex);
    if (op->state_->inQueue || op->state_->finished) {
      throw base::Exception(base::kInvalidArgumentException,
                            "operation is already in a queue or finished");
    }
    op->state_->inQueue = true;
    // Registers this queue with each dependency, so its finishing reschedules here.
    op->state_->queue = state_;
    for (auto& dep : op->state_->dependencies) {
      std::lock_guard dlock(dep->state_->mutex);
      dep->state_->dependentQueues.push_back(state_);
    }
  }
  // Entered before the operation is listed, so waitUntilAllOperationsAreFinished cannot miss it.
  state_->all.enter();
  {
    std::lock_guard lock(state_->mutex);
    state_->ops.push_back(op);
  }
  state_->schedule();
}

void OperationQueue::addOperation(std::function<void()> block) {
  addOperation(BlockOperation::make(std::move(block)));
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->maxCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  {
    std::lock_guard lock(state_->mutex);
    // A negative value restores the default.
    state_->maxCount = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
  }
  state_->schedule();
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard lock(state_->mutex);
    state_->suspended = suspended;
  }
  state_->schedule();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(state_->mutex);
  return state_->suspended;
}

void OperationQueue::cancelAllOperations() {
  // Works on a copy, so each cancel runs without the queue lock.
  for (auto& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() { state_->all.wait(); }

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard lock(state_->mutex);
  return state_->ops;
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->ops.size();
}

void OperationQueue::setName(std::string name) {
  std::lock_guard lock(state_->mutex);
  state_->name = std::move(name);
}

std::string OperationQueue::name() const {
  std::lock_guard lock(state_->mutex);
  return state_->name;
}

OperationQueue& OperationQueue::mainQueue() {
  // Leaked; runs one operation at a time on the main dispatch queue.
  static auto* queue = [] {
    auto* q = new OperationQueue();
    q->state_->maxCount = 1;
    q->state_->dispatch = DispatchQueue::main();
    q->state_->name = "main";
    return q;
  }();
  return *queue;
}

}  // namespace rl
