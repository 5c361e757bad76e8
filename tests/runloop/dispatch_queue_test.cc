/*
 * Exercises dispatch queues, groups, semaphores, queue timers and once flags together with the run
 * loop. Serial queues are checked for strict order with no overlap. Concurrent queues are checked
 * for barriers, and sync is checked for running on the caller and for refusing reentry. Tests that
 * use the main queue turn RunLoop::main() themselves, because main-queue blocks run on the main
 * thread as that loop turns. The ManualDispatchTest fixture installs a manual clock, so delays and
 * timeouts pass as the main loop moves the clock rather than by real waiting.
 */
#include "platform/runloop/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/manual_clock.h"

namespace {

using rl::DispatchQueue;
using rl::RunLoop;

TEST(DispatchQueueTest, SerialQueueKeepsOrderOfBlocksFromManyThreads) {
  auto queue = DispatchQueue::serial("order");
  constexpr int kThreads = 8, kPerThread = 1250;  // 10,000 blocks
  // Order is defined only among blocks sent from one thread, so seen is kept per thread. Blocks
  // from different threads may interleave in any order.
  std::vector<int> seen[kThreads];
  std::atomic<int> active{0}, overlap{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue->async([&, t, i] {
          // fetch_add returns the earlier count, so a nonzero result means another block was
          // running at the same moment on this serial queue.
          if (active.fetch_add(1) != 0) ++overlap;
          // seen[t] is written without a lock. The test relies on the serial queue running one
          // block at a time.
          seen[t].push_back(i);
          active.fetch_sub(1);
        });
      }
    });
  }
  for (auto& th : threads) th.join();
  // Joining first makes sure all blocks are queued. An empty sync then returns only after every
  // earlier block has run, because a serial queue keeps order.
  queue->sync([] {});
  EXPECT_EQ(overlap, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(DispatchQueueTest, BarrierRunsAlone) {
  auto queue = DispatchQueue::concurrent("barrier");
  std::atomic<int> running{0};
  std::atomic<bool> violated{false};
  std::atomic<int> beforeDone{0}, afterStartedEarly{0};
  std::atomic<bool> barrierDone{false};
  for (int i = 0; i < 20; ++i) {
    queue->async([&] {
      ++running;
      // The yield widens the window in which the 20 blocks could overlap the barrier if it did not
      // run alone.
      std::this_thread::yield();
      ++beforeDone;
      --running;
    });
  }
  queue->asyncBarrier([&] {
    // The barrier must find all 20 earlier blocks finished and none of them still running.
    if (running.load() != 0 || beforeDone.load() != 20) violated = true;
    barrierDone = true;
  });
  for (int i = 0; i < 20; ++i) {
    queue->async([&] {
      // Any block sent after the barrier that starts before the barrier has finished is counted as
      // a failure.
      if (!barrierDone.load()) ++afterStartedEarly;
    });
  }
  // A sync barrier waits for everything queued before it, including the 20 later blocks, so every
  // counter is final when it returns.
  queue->syncBarrier([] {});
  EXPECT_FALSE(violated);
  EXPECT_TRUE(barrierDone);
  EXPECT_EQ(afterStartedEarly, 0);
}

TEST(DispatchQueueTest, SyncFromWorkerOntoMainQueueWhileMainLoopRuns) {
  std::atomic<bool> done{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    // The worker blocks in sync until the main loop, driven below on the main thread, runs this
    // block.
    rl::mainQueue()->sync([&] { ranOnMain = base::isMainThread(); });
    done = true;
    // The loop sleeps until one of its own sources fires: wake it to see `done`.
    RunLoop::main().wakeUp();
  });
  // runUntil returns true once the predicate holds. The worker's wakeUp lets the loop re-check
  // done after sync has returned.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(DispatchQueueTest, SyncOntoRunningSerialQueueIsReported) {
  auto target = DispatchQueue::serial("target");
  auto queue = DispatchQueue::serial("inner", target);
  std::string reasons;
  queue->sync([&] {
    // queue targets target, so inside queue's block both queues count as running. A nested sync on
    // either one throws, and the reason quotes the queue's label.
    for (auto& q : {queue, target}) {
      try {
        q->sync([] {});
      } catch (const base::Exception& e) {
        reasons += e.reason() + "\n";
      }
    }
  });
  EXPECT_NE(reasons.find("\"inner\""), std::string::npos);
  EXPECT_NE(reasons.find("\"target\""), std::string::npos);
  EXPECT_THROW(rl::mainQueue()->sync([] {}), base::Exception);
  // Concurrent queues allow nested sync, but not a nested barrier.
  auto concurrent = DispatchQueue::concurrent("c");
  concurrent->sync([&] {
    // On a concurrent queue a nested plain sync is allowed, but a nested syncBarrier throws.
    EXPECT_NO_THROW(concurrent->sync([] {}));
    EXPECT_THROW(concurrent->syncBarrier([] {}), base::Exception);
  });
}

TEST(DispatchQueueTest, SyncRunsOnCallerAndPassesExceptions) {
  auto queue = DispatchQueue::serial("x");
  auto caller = std::this_thread::get_id();
  std::thread::id ran;
  // The pending async block makes sync wait its turn. The sync block must still run on the calling
  // thread, not on a worker.
  queue->async([] {});
  queue->sync([&] { ran = std::this_thread::get_id(); });
  EXPECT_EQ(ran, caller);
  // An exception thrown inside a sync block reaches the caller with its own type.
  EXPECT_THROW(queue->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
  // The queue still works afterwards.
  int v = 0;
  queue->sync([&] { v = 1; });
  EXPECT_EQ(v, 1);
}

TEST(DispatchQueueTest, LabelsAndSpecificsFollowTargets) {
  // Specific keys are matched by address, so two distinct statics act as two keys even though
  // their values are equal.
  static const int kKey = 0, kOther = 0;
  int value = 7, innerValue = 8;
  auto target = DispatchQueue::serial("app.target");
  target->setSpecific(&kKey, &value);
  auto queue = DispatchQueue::serial("app.inner", target);
  queue->setSpecific(&kOther, &innerValue);
  EXPECT_EQ(rl::currentQueueLabel(), rl::kMainQueueLabel);
  queue->sync([&] {
    EXPECT_EQ(rl::currentQueueLabel(), "app.inner");
    // A key not set on queue is looked up on its target.
    EXPECT_EQ(rl::getSpecific(&kKey), &value);
    EXPECT_EQ(rl::getSpecific(&kOther), &innerValue);
  });
  // The lookup goes from a queue to its target only, so target does not see a key set on queue.
  target->sync([&] { EXPECT_EQ(rl::getSpecific(&kOther), nullptr); });
  std::optional<std::string> plain = "unset", global;
  // A plain std::thread is on no queue, so its label comes back as nullopt and replaces the
  // "unset" starting value.
  std::thread([&] { plain = rl::currentQueueLabel(); }).join();
  EXPECT_EQ(plain, std::nullopt);
  rl::globalQueue()->sync([&] { global = rl::currentQueueLabel(); });
  EXPECT_TRUE(global && rl::isGlobalQueueLabel(*global));
  EXPECT_FALSE(rl::isGlobalQueueLabel("app.inner"));
  EXPECT_FALSE(rl::isGlobalQueueLabel(rl::kMainQueueLabel));
}

TEST(DispatchQueueTest, SuspendHoldsBlocksUntilResume) {
  auto queue = DispatchQueue::serial("s");
  queue->suspend();
  std::atomic<int> ran{0};
  queue->async([&] { ++ran; });
  rl::Group group;
  // A round trip through a global queue gives the pool time to run anything it could. The
  // suspended queue's block must still be pending afterwards.
  group.async(rl::globalQueue(), [] {});
  group.wait();
  EXPECT_EQ(ran, 0);
  queue->resume();
  // After resume, an empty sync returns only once the earlier async block has run.
  queue->sync([] {});
  EXPECT_EQ(ran, 1);
  // A resume with no matching suspend throws, so suspend and resume must be paired.
  EXPECT_THROW(queue->resume(), base::Exception);
}

TEST(DispatchQueueTest, SerialQueueTargetingMainRunsOnMainThread) {
  auto queue = DispatchQueue::serial("to-main", rl::mainQueue());
  bool onMain = false;
  queue->async([&] { onMain = base::isMainThread(); });
  // A queue that targets the main queue runs its blocks on the main thread when the main loop
  // turns, here through runUntilIdle.
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(onMain);
}

class ManualDispatchTest : public ::testing::Test {
 protected:
  kit::ManualClockScope clock;
  // Drains the main loop so that no queued block outlives the locals it captured. gtest calls
  // TearDown before the clock member is destroyed.
  void TearDown() override { RunLoop::main().runUntilIdle(); }
};

TEST_F(ManualDispatchTest, AfterOrdersByFireTimeThenSubmission) {
  std::vector<int> order;
  auto main = rl::mainQueue();
  // Blocks run by due time, and equal due times keep the order they were added in. That gives 0,
  // then the two at 1 in add order, then 2.
  main->after(2, [&] { order.push_back(3); });
  main->after(1, [&] { order.push_back(1); });
  main->after(1, [&] { order.push_back(2); });
  main->after(0, [&] { order.push_back(0); });
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  // runUntilIdle moves the manual clock to each due time in turn and stops at start plus 2, the
  // last delay.
  EXPECT_EQ(clock.now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970 + 2);
}

TEST_F(ManualDispatchTest, BackgroundAfterBecomesDueWithManualClock) {
  auto queue = DispatchQueue::serial("bg");
  std::atomic<bool> ran{false};
  queue->after(3600, [&] { ran = true; });
  // The 7200 s limit lets the main loop move the manual clock, so a background delay of an hour is
  // reached with no real waiting. The clock stops at 3600, where the predicate first holds.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran.load(); }, 7200));
  EXPECT_EQ(clock.now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970 + 3600);
}

TEST_F(ManualDispatchTest, GroupWaitTimesOutOnClockAndNotifies) {
  rl::Group group;
  group.enter();
  std::atomic<int> result{-1};
  // A pool thread waits 5 s of manual time; the main loop moves the clock.
  rl::globalQueue()->async([&] { result = group.wait(5) ? 1 : 0; });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return result.load() >= 0; }, 60));
  EXPECT_EQ(result, 0);
  // The clock stops at start plus 5, the waiter's deadline, and not at the 60 s limit.
  EXPECT_EQ(clock.now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970 + 5);

  bool notified = false;
  // notify fires only once the group count reaches zero, which happens at the leave below.
  group.notify(rl::mainQueue(), [&] { notified = true; });
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(notified);
  group.leave();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(notified);
  // wait(0) on an empty group succeeds at once.
  EXPECT_TRUE(group.wait(0));
  // The single enter has already been matched, so a further leave throws.
  EXPECT_THROW(group.leave(), base::Exception);
}

TEST_F(ManualDispatchTest, GroupWaitSucceedsWhenWorkEnds) {
  rl::Group group;
  std::atomic<int> done{0};
  // Each block queued through group.async is counted by the group, so wait(10) returns true after
  // all 50 have run.
  for (int i = 0; i < 50; ++i) group.async(rl::globalQueue(), [&] { ++done; });
  EXPECT_TRUE(group.wait(10));
  EXPECT_EQ(done, 50);
}

TEST_F(ManualDispatchTest, SemaphoreCountsAndTimesOut) {
  rl::Semaphore sem(1);
  // The count starts at 1. The first zero-timeout wait takes it, and the second finds 0 and fails.
  EXPECT_TRUE(sem.wait(0));
  EXPECT_FALSE(sem.wait(0));
  std::atomic<int> first{-1}, second{-1};
  rl::globalQueue()->async([&] { first = sem.wait(10) ? 1 : 0; });
  rl::globalQueue()->async([&] { second = sem.wait(2) ? 1 : 0; });
  // The 2 s waiter gives up when the clock passes it.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return second.load() >= 0; }, 60));
  EXPECT_EQ(second, 0);
  // The 10 s waiter is still blocked when the 2 s waiter gives up.
  EXPECT_EQ(first, -1);
  // signal returns true here because a waiter is woken. Below, with no waiter left, it returns
  // false.
  EXPECT_TRUE(sem.signal());
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return first.load() >= 0; }, 1));
  EXPECT_EQ(first, 1);
  EXPECT_FALSE(sem.signal());
  // The unmatched signal left the count at 1, so a wait with no timeout returns at once.
  EXPECT_TRUE(sem.wait());
  // A negative starting count throws.
  EXPECT_THROW(rl::Semaphore(-1), base::Exception);
}

TEST_F(ManualDispatchTest, QueueTimerOnMainQueueKeepsCadenceUntilCancelled) {
  std::vector<double> at;
  double start = rl::monotonicNow();
  auto timer = std::make_unique<rl::QueueTimer>(rl::mainQueue(), 30,
                                                [&] { at.push_back(rl::monotonicNow() - start); });
  // The timer ticks at 30, 60 and 90 s of manual time. The 1000 s limit only bounds the wait.
  RunLoop::main().runUntil([&] { return at.size() == 3; }, 1000);
  ASSERT_EQ(at.size(), 3u);
  // Clock readings are doubles far from zero: compare within a microsecond.
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], 30.0 * (i + 1), 1e-6);
  timer->cancel();
  EXPECT_TRUE(timer->isCancelled());
  // Another 100 s of manual time would cover three more ticks, and none of them may fire after
  // cancel.
  RunLoop::main().runUntil([] { return false; }, 100);
  EXPECT_EQ(at.size(), 3u);
}

TEST(OnceFlagTest, RunsOnceAcrossThreadsAndRearms) {
  rl::OnceFlag flag;
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight threads race on call. The block runs once, and every caller returns only after that.
    threads.emplace_back([&] { flag.call([&] { ++calls; }); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(flag.done());
  flag.reset();
  EXPECT_FALSE(flag.done());
  flag.call([&] { ++calls; });
  EXPECT_EQ(calls, 2);
  // A block that throws has not run; the next call tries again.
  rl::OnceFlag throwing;
  // A throwing block leaves the flag unset, so the exception reaches the caller and the next call
  // runs its block.
  EXPECT_THROW(throwing.call([] { throw std::runtime_error("x"); }), std::runtime_error);
  throwing.call([&] { ++calls; });
  EXPECT_EQ(calls, 3);
  rl::OnceFlag recursive;
  // Calling a flag from inside its own block throws a base::Exception.
  EXPECT_THROW(recursive.call([&] { recursive.call([] {}); }), base::Exception);
}

}  // namespace
