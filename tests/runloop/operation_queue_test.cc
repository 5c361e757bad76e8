/*
 * Tests the operation queue. It checks the width limit on how many operations run at once, and
 * asynchronous operations that keep their slot after start() returns until they mark themselves
 * finished. It also checks that queue priority picks the next operation, along with cancellation,
 * dependencies, suspension and completion blocks. Finally it checks that the main operation queue
 * runs on the main thread, with the test turning RunLoop::main() to let it run.
 */
#include "platform/runloop/operation_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/base/error.h"
#include "platform/runloop/run_loop.h"

namespace {

using rl::Operation;
using rl::OperationQueue;

TEST(OperationQueueTest, NeverRunsMoreThanItsWidth) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(2);
  std::atomic<int> running{0}, peak{0}, done{0};
  for (int i = 0; i < 40; ++i) {
    queue.addOperation([&] {
      // ++running counts this operation as well. The compare-exchange loop raises peak to that
      // count unless another thread has already stored a larger one.
      int now = ++running;
      int p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      std::this_thread::yield();
      --running;
      ++done;
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(done, 40);
  // A peak of at most 2 shows the width of 2 was never exceeded.
  EXPECT_LE(peak, 2);
  EXPECT_EQ(queue.operationCount(), 0u);
}

// Finishes only when told: an operation that ends after start() returns.
class PendingOperation : public Operation {
 public:
  // Reporting asynchronous means the operation is still executing when start() returns, until
  // finish() is called from outside.
  bool isAsynchronous() const override { return true; }
  void start() override {
    // A cancelled operation is marked finished without ever becoming executing.
    if (isCancelled()) {
      markFinished();
      return;
    }
    markExecuting(true);
    started = true;
  }
  void finish() { markFinished(); }
  // started is atomic because it is set on the queue's thread and polled by the test thread.
  std::atomic<bool> started{false};
};

TEST(OperationQueueTest, AsynchronousOperationsHoldTheirSlotAndPriorityPicksNext) {
  OperationQueue queue;
  // A width of 1 lets first hold the only slot while the four block operations wait.
  queue.setMaxConcurrentOperationCount(1);
  auto first = std::make_shared<PendingOperation>();
  std::vector<std::string> keys;
  std::mutex keysMutex;
  first->addObserver([&](const std::string& key) {
    std::lock_guard lock(keysMutex);
    keys.push_back(key);
  });
  queue.addOperation(first);
  std::vector<int> order;
  std::mutex orderMutex;
  auto add = [&](int tag, Operation::QueuePriority p) {
    auto op = rl::BlockOperation::make([&, tag] {
      std::lock_guard lock(orderMutex);
      order.push_back(tag);
    });
    op->setQueuePriority(p);
    queue.addOperation(op);
    return op;
  };
  add(1, Operation::QueuePriority::Low);
  add(2, Operation::QueuePriority::Normal);
  add(3, Operation::QueuePriority::VeryHigh);
  auto cancelled = add(4, Operation::QueuePriority::High);
  // The High-priority operation is cancelled before it can start, so its tag never reaches order,
  // yet it still ends up finished.
  cancelled->cancel();
  while (!first->started) std::this_thread::yield();
  EXPECT_TRUE(first->isExecuting());
  // The count is five: first plus the four added, including the cancelled one, while first holds
  // the slot.
  EXPECT_EQ(queue.operationCount(), 5u);
  first->finish();
  queue.waitUntilAllOperationsAreFinished();
  // The rest run by priority: VeryHigh, then Normal, then Low.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(cancelled->isFinished());
  // There is one isExecuting change when first starts. Finishing it gives another isExecuting
  // change and then isFinished.
  EXPECT_EQ(keys, (std::vector<std::string>{"isExecuting", "isExecuting", "isFinished"}));
  // Adding an operation that was already added throws.
  EXPECT_THROW(queue.addOperation(first), base::Exception);
}

TEST(OperationQueueTest, SuspendCancelAllAndDependencies) {
  OperationQueue queue;
  queue.setSuspended(true);
  std::atomic<int> ran{0};
  auto a = rl::BlockOperation::make([&] { ++ran; });
  auto b = rl::BlockOperation::make([&] { ran += 10; });
  std::atomic<bool> completed{false};
  b->setCompletionBlock([&] { completed = true; });
  // b is not ready until a finishes, even though b is added to the queue first.
  b->addDependency(a);
  queue.addOperation(b);
  queue.addOperation(a);
  EXPECT_FALSE(b->isReady());
  EXPECT_EQ(ran, 0);
  queue.setSuspended(false);
  b->waitUntilFinished();
  EXPECT_EQ(ran, 11);
  EXPECT_TRUE(completed);

  queue.setSuspended(true);
  auto c = rl::BlockOperation::make([&] { ran += 100; });
  queue.addOperation(c);
  // cancelAllOperations runs while the queue is suspended, so c never runs its block but still
  // finishes.
  queue.cancelAllOperations();
  queue.setSuspended(false);
  c->waitUntilFinished();
  EXPECT_TRUE(c->isCancelled());
  EXPECT_EQ(ran, 11);
}

TEST(OperationQueueTest, MainOperationQueueRunsOnMainThread) {
  std::atomic<bool> onMain{false};
  auto op = rl::BlockOperation::make([&] { onMain = base::isMainThread(); });
  OperationQueue::mainQueue().addOperation(op);
  // Operations on the main operation queue need the main loop to be turned on this thread.
  EXPECT_TRUE(rl::RunLoop::main().runUntil([&] { return op->isFinished(); }));
  EXPECT_TRUE(onMain);
}

}  // namespace
