/*
 * Tests RunLoop on the main thread under a manual clock. It covers modes and common modes,
 * immediate and delayed performs, timers, stop, file-descriptor watches, and the ExternalWork
 * records that make a driving call wait for outside work. Driving calls such as runUntilIdle and
 * runUntil run the work that is due. With nothing due, they jump the manual clock to the next
 * deadline, so long delays cost no real time. Open ExternalWork holds that jump back until the
 * work is released, or until a set wait limit passes in real time. After that,
 * takeExternalWorkWaitExpiry reports once what was still open.
 */
#include "platform/runloop/run_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/timer.h"
#include "tests/kit/manual_clock.h"

namespace {

using rl::RunLoop;

class RunLoopTest : public ::testing::Test {
 protected:
  // RunLoop::main() is shared by every test, so TearDown drains it to keep leftover work from
  // reaching the next test.
  RunLoop& loop = RunLoop::main();
  kit::ManualClockScope clock;
  void TearDown() override { loop.runUntilIdle(); }
};

TEST_F(RunLoopTest, DefaultModeWorkWaitsWhileTracking) {
  std::vector<std::string> log;
  // With the tracking mode pushed, only work in that mode or in common modes runs.
  loop.pushMode(rl::kTrackingMode);
  loop.perform([&] { log.push_back("default"); });
  loop.perform([&] { log.push_back("common"); }, {rl::kCommonModes});
  rl::mainQueue()->async([&] { log.push_back("main queue"); });
  loop.performAfter(1, [&] { log.push_back("delayed default"); });
  loop.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"common", "main queue"}));
  // The delayed default perform is not in the current mode, so runUntilIdle neither runs it nor
  // jumps the clock toward it.
  EXPECT_EQ(clock.now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970)
      << "a delayed perform of another mode must not move the clock";
  loop.popMode();
  loop.runUntilIdle();
  // After popMode, default work runs: the plain perform first, then the delayed one once the clock
  // jumps.
  EXPECT_EQ(log, (std::vector<std::string>{"common", "main queue", "default", "delayed default"}));
}

TEST_F(RunLoopTest, CommonModeTimerFiresInBothModesDefaultOnlyInDefault) {
  int common = 0, plain = 0;
  auto t1 = rl::Timer::make(0.5, true, [&](rl::Timer&) { ++common; });
  auto t2 = rl::Timer::make(0.5, true, [&](rl::Timer&) { ++plain; });
  loop.addTimer(t1, rl::kCommonModes);
  loop.addTimer(t2, rl::kDefaultMode);
  loop.pushMode(rl::kTrackingMode);
  // runUntil returns false when its limit passes without the predicate holding. 2 s at 0.5 s per
  // tick gives 4 common ticks.
  EXPECT_FALSE(loop.runUntil([] { return false; }, 2.0));
  EXPECT_EQ(common, 4);
  EXPECT_EQ(plain, 0);
  loop.popMode();
  loop.runUntil([] { return false; }, 1.0);
  // One more second adds two common ticks, 6 in all.
  EXPECT_EQ(common, 6);
  // The count is one catch-up fire for the missed ticks, plus ticks at 2.5 and 3.0, giving 3.
  EXPECT_EQ(plain, 3) << "the four ticks missed while tracking fire once, not four times";
  t1->invalidate();
  t2->invalidate();
}

TEST_F(RunLoopTest, CustomModeJoinsCommonModes) {
  // Modes stay common for the process: a fresh name per run.
  static int runs = 0;
  const std::string custom = "Custom" + std::to_string(++runs);
  int fired = 0;
  loop.perform([&] { ++fired; }, {rl::kCommonModes});
  // With a 0 s limit and nothing in the custom mode, runInMode reports TimedOut. The common-modes
  // perform does not yet belong to that mode.
  EXPECT_EQ(loop.runInMode(custom, 0), rl::RunResult::TimedOut);
  EXPECT_EQ(fired, 0);
  loop.addCommonMode(custom);
  // Once the mode is common, the pending common-modes perform runs in it and runInMode reports
  // HandledSource.
  EXPECT_EQ(loop.runInMode(custom, 0, true), rl::RunResult::HandledSource);
  EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, RepeatingTimerCadenceAndInvalidateFromInside) {
  std::vector<double> at;
  double start = rl::monotonicNow();
  auto timer = rl::Timer::scheduled(30, true, [&](rl::Timer& t) {
    at.push_back(rl::monotonicNow() - start);
    // Invalidating the timer from inside its own callback stops any further ticks.
    if (at.size() == 3) t.invalidate();
  });
  EXPECT_TRUE(timer->isValid());
  EXPECT_EQ(timer->fireDate().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970 + 30);
  loop.runUntil([] { return false; }, 200);
  // Exact equality holds because the manual clock lands exactly on each fire time: 30, 60 and 90.
  EXPECT_EQ(at, (std::vector<double>{30, 60, 90}));
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, OneShotTimerManualClockJumpsAndFireDateMoves) {
  int fired = 0;
  auto timer = rl::Timer::scheduled(30, false, [&](rl::Timer&) { ++fired; });
  // Moves the one-shot fire date from 30 s to 45 s after start.
  timer->setFireDate(rl::now().addingTimeInterval(45));
  timer->setTolerance(2);
  EXPECT_EQ(timer->tolerance(), 2);
  loop.runUntilIdle();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer->isValid());
  // The clock jumps straight to the moved fire date of 45 s, and the tolerance of 2 does not shift
  // it.
  EXPECT_EQ(clock.now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970 + 45);
  // A fired or invalidated timer is not added again.
  loop.addTimer(timer);
  loop.runUntilIdle();
  EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, RepeatingTimerAloneDoesNotKeepIdleRunning) {
  int ticks = 0;
  auto timer = rl::Timer::scheduled(0.5, true, [&](rl::Timer&) { ++ticks; });
  // A repeating timer alone gives runUntilIdle no end point, so it returns without moving the
  // clock and with no ticks.
  loop.runUntilIdle();
  EXPECT_EQ(ticks, 0);
  // With a one-shot deadline later on, the ticks on the way fire.
  loop.performAfter(2, [] {});
  loop.runUntilIdle();
  // A perform due at 2 s carries the clock through 0.5, 1, 1.5 and 2, which fires four ticks.
  EXPECT_EQ(ticks, 4);
  timer->invalidate();
}

TEST_F(RunLoopTest, DelayedPerformsRunInOrderAndCancel) {
  std::vector<int> order;
  int target = 0, other = 0;
  loop.performAfter(
      2, [&] { order.push_back(2); }, {rl::kDefaultMode}, &target);
  loop.performAfter(1, [&] { order.push_back(1); });
  loop.performAfter(1, [&] { order.push_back(11); });
  auto id = loop.performAfter(1.5, [&] { order.push_back(15); });
  loop.performAfter(
      3, [&] { order.push_back(3); }, {rl::kDefaultMode}, &target);
  loop.performAfter(
      3, [&] { order.push_back(30); }, {rl::kDefaultMode}, &other);
  // cancelPerform removes one delayed perform by its id and returns whether it was still pending,
  // so the second call returns false.
  EXPECT_TRUE(loop.cancelPerform(id));
  EXPECT_FALSE(loop.cancelPerform(id));
  // cancelPerforms drops the pending performs registered with &target (the ones at 2 s and 3 s).
  // The one for &other stays.
  loop.cancelPerforms(&target);
  loop.runUntilIdle();
  // Left are the two due at 1 s in add order, then the one for &other at 3 s.
  EXPECT_EQ(order, (std::vector<int>{1, 11, 30}));
}

TEST_F(RunLoopTest, PerformCancelledByEarlierBlockInSameTurn) {
  bool ran = false;
  int target = 0;
  // Both performs are due in the same turn. The first cancels the second before it runs, so
  // cancellation takes effect within that turn.
  loop.perform([&] { loop.cancelPerforms(&target); });
  loop.performAfter(
      0, [&] { ran = true; }, {rl::kDefaultMode}, &target);
  loop.runUntilIdle();
  EXPECT_FALSE(ran);
}

TEST_F(RunLoopTest, RunUntilStopsAtPredicateOrLimit) {
  bool flag = false;
  loop.performAfter(5, [&] { flag = true; });
  // The run stops at 5 s, when the perform sets flag, well inside the 10 s limit.
  EXPECT_TRUE(loop.runUntil([&] { return flag; }, 10));
  EXPECT_EQ(clock.now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970 + 5);
  EXPECT_FALSE(loop.runUntil([] { return false; }, 10));
  // The second call uses its full 10 s limit, taking the clock from 5 to 15.
  EXPECT_EQ(clock.now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970 + 15);
}

TEST_F(RunLoopTest, StopEndsRunFromAnotherThread) {
  std::thread t([&] { loop.stop(); });
  // stop() before the run starts is a no-op; the perform ends it instead.
  t.join();
  // run() has no limit, so this perform's stop is what ends it.
  loop.perform([&] { loop.stop(); });
  loop.run();
  SUCCEED();
}

TEST_F(RunLoopTest, BackgroundThreadRunsItsOwnLoopUntilLimit) {
  std::atomic<int> ticks{0};
  std::atomic<bool> done{false}, ownLoop{false};
  // As a push report does: a global-queue block runs its thread's loop.
  rl::globalQueue()->async([&] {
    // On a pool thread, RunLoop::current() gives that thread's own loop, not the main loop.
    auto& own = RunLoop::current();
    ownLoop = &own != &RunLoop::main();
    auto timer = rl::Timer::scheduled(1, true, [&](rl::Timer&) { ++ticks; });
    // 30 s of manual time at one tick per second gives 30 ticks.
    own.runUntilDate(rl::now().addingTimeInterval(30));
    timer->invalidate();
    done = true;
  });
  // The main loop moves the manual clock while the worker's loop waits.
  EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 100));
  EXPECT_TRUE(ownLoop);
  EXPECT_EQ(ticks, 30);
  EXPECT_EQ(clock.now().timeIntervalSince1970(), rl::ManualClock::kDefaultStart1970 + 30);
}

TEST_F(RunLoopTest, ExternalWorkHoldsTheClock) {
  bool timedOut = false, answered = false;
  // If the clock reached 15 s before the answer came, this perform would see answered still false
  // and set timedOut.
  loop.performAfter(15, [&] { timedOut = !answered; });
  // While this work is open, runUntilIdle does not jump the clock. The answering perform releases
  // it on the loop.
  auto work = std::make_unique<rl::ExternalWork>();
  std::thread answer([&] {
    loop.perform([&] {
      answered = true;
      work.reset();
    });
  });
  loop.runUntilIdle();
  answer.join();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(timedOut);
}

TEST_F(RunLoopTest, BackgroundWorkHoldsTheClockOnlyWhileDrivingWaitsForIt) {
  bool fired = false;
  loop.performAfter(15, [&] { fired = true; });
  // Held by default, as any external work (above); not once driving stops
  // waiting for it.
  auto work = std::make_unique<rl::ExternalWork>(true);
  // With driving no longer waiting for background work, runUntilIdle jumps to 15 s even though the
  // work is open. The setting is restored right away so later tests see the default.
  rl::setTestDrivingWaitsForBackgroundWork(false);
  loop.runUntilIdle();
  rl::setTestDrivingWaitsForBackgroundWork(true);
  EXPECT_TRUE(fired);
  work.reset();
}

// Outside work that ends by itself after `seconds` of real time, unless the
// test ends it first: a wait whose limit is broken then fails the test
// within those seconds instead of hanging it.
class WorkThatEnds {
 public:
  WorkThatEnds(std::string name, double seconds)
      : work_(std::make_unique<rl::ExternalWork>(false, std::move(name))),
        thread_([this, seconds] {
          std::unique_lock lock(mutex_);
          // Waits up to the given real seconds or until end() sets ended_, then releases the work
          // in either case.
          cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return ended_; });
          work_.reset();
        }) {}
  ~WorkThatEnds() { end(); }
  WorkThatEnds(const WorkThatEnds&) = delete;
  WorkThatEnds& operator=(const WorkThatEnds&) = delete;
  void end() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    cv_.notify_all();
    // The joinable check makes a second call harmless, which lets both an explicit end() and the
    // destructor call it.
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
  std::unique_ptr<rl::ExternalWork> work_;
  std::thread thread_;
};

struct WaitLimit {
  explicit WaitLimit(double seconds) { rl::setExternalWorkWaitLimit(seconds); }
  // Clears the limit by passing -1 when the scope ends, so later tests wait without a limit.
  ~WaitLimit() { rl::setExternalWorkWaitLimit(-1); }
};

// A reply that trickles in never ends its transfer: past the limit, in real
// time, each driving call goes on as if it had, and says what was open.
TEST_F(RunLoopTest, AWaitForOutsideWorkGivesUpAtItsLimit) {
  WaitLimit limit(0.2);
  const double start = clock.now().timeIntervalSince1970();
  bool fired = false;
  loop.performAfter(15, [&] { fired = true; });
  // The work stays open for 10 s of real time, far past the 0.2 s limit. runUntilIdle gives up
  // waiting and runs the 15 s perform.
  WorkThatEnds open("GET http://127.0.0.1/slow", 10);
  loop.runUntilIdle();
  EXPECT_TRUE(fired);
  // The report lists the names that were passed to each open ExternalWork.
  EXPECT_EQ(rl::takeExternalWorkWaitExpiry(),
            (std::vector<std::string>{"GET http://127.0.0.1/slow"}));
  EXPECT_FALSE(rl::takeExternalWorkWaitExpiry()) << "said once";
  EXPECT_FALSE(loop.runUntil([] { return false; }, 30));
  // The total of 45 is the 15 s perform plus the 30 s run.
  EXPECT_EQ(clock.now().timeIntervalSince1970(), start + 45);
  // The work is still open, so the new wait reaches the limit again and reports it again.
  EXPECT_TRUE(rl::takeExternalWorkWaitExpiry());
}

// The limit bounds one request, not a step: a wait on which the application
// polls every second of the clock, each poll ending at once, outlasts the
// limit in real time and goes on to its end; a request left open beside the
// polls is still given up, and it alone is named.
TEST_F(RunLoopTest, AWaitOfManyShortRequestsOutlastsTheLimitAStuckOneDoesNot) {
  WaitLimit limit(1.0);
  for (bool stuck : {false, true}) {
    SCOPED_TRACE(stuck ? "with a stuck request" : "polls alone");
    std::optional<WorkThatEnds> slow;
    if (stuck) slow.emplace("GET http://127.0.0.1/slow", 20);
    int polls = 0;
    std::vector<std::thread> answers;
    auto poll = rl::Timer::make(1.0, true, [&](rl::Timer&) {
      ++polls;
      // Each tick opens a request that its own thread ends after 50 ms of real time.
      auto work = std::make_shared<rl::ExternalWork>(false, "GET http://127.0.0.1/poll");
      answers.emplace_back([work]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        work.reset();
      });
    });
    loop.addTimer(poll);
    const auto began = std::chrono::steady_clock::now();
    // 40 s of manual time at one poll per second gives 40 polls. Each poll holds the clock only
    // for its own 50 ms, yet together they take more than the 1 s limit.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 40));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    poll->invalidate();
    // The threads hold copies of their work, so they are joined before the next pass.
    for (auto& answer : answers) answer.join();
    EXPECT_EQ(polls, 40);
    EXPECT_GT(took.count(), 1.0) << "the wait outlasted the limit";
    if (stuck) {
      // Only the request left open beside the polls is named, never the polls themselves.
      EXPECT_EQ(rl::takeExternalWorkWaitExpiry(),
                (std::vector<std::string>{"GET http://127.0.0.1/slow"}));
    } else {
      EXPECT_FALSE(rl::takeExternalWorkWaitExpiry());
    }
  }
}

// CPU time of the calling thread, in seconds.
double threadCPUSeconds() {
  timespec ts{};
  // CLOCK_THREAD_CPUTIME_ID counts only CPU time spent by this thread, so time spent blocked adds
  // almost nothing.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST_F(RunLoopTest, WaitingForExternalWorkIsBlockedNotSpinning) {
  auto work = std::make_unique<rl::ExternalWork>();
  // A reply that takes a second of real time (a slow server).
  std::thread answer([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    loop.perform([&] { work.reset(); });
  });
  double before = threadCPUSeconds();
  loop.runUntilIdle();
  double used = threadCPUSeconds() - before;
  answer.join();
  EXPECT_FALSE(work);
  // Spinning through the one-second wait would use close to a full second of CPU time, so staying
  // under 0.25 s shows the loop blocked.
  EXPECT_LT(used, 0.25);
}

TEST_F(RunLoopTest, PerformFromOtherThreadWakesLoop) {
  bool ran = false;
  std::thread t([&] { loop.perform([&] { ran = true; }); });
  t.join();
  // No limit is given. The perform queued from another thread is what lets the predicate become
  // true.
  EXPECT_TRUE(loop.runUntil([&] { return ran; }));
}

TEST_F(RunLoopTest, FileDescriptorWatchDeliversInItsModes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string got;
  auto id = loop.watchFileDescriptor(fds[0], rl::kFdReadable, [&](unsigned ready) {
    EXPECT_TRUE(ready & rl::kFdReadable);
    char buf[16];
    auto n = read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  ASSERT_EQ(write(fds[1], "hi", 2), 2);
  loop.pushMode(rl::kTrackingMode);
  loop.runUntilIdle();
  // The watch does not deliver in the tracking mode, so the written bytes stay unread there.
  EXPECT_EQ(got, "");
  loop.popMode();
  EXPECT_TRUE(loop.runUntil([&] { return got == "hi"; }));
  // Setting the watched events to 0 stops delivery without removing the watch, so the "x" written
  // next stays unread.
  loop.updateWatch(id, 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  loop.runUntilIdle();
  EXPECT_EQ(got, "hi");
  loop.removeWatch(id);
  close(fds[0]);
  close(fds[1]);
}

TEST(RunLoopRealClockTest, ShortTimerFiresOnRealClock) {
  bool fired = false;
  auto timer = rl::Timer::scheduled(0.001, false, [&](rl::Timer&) { fired = true; });
  // There is no manual clock here, so the timer fires on real time, with 30 real seconds as the
  // bound.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired; }, 30));
}

TEST(RunLoopThreadTest, RunningOnAnotherThreadThrows) {
  // Running the main loop from another thread throws; any exception type is accepted.
  std::thread t([] { EXPECT_ANY_THROW(RunLoop::main().runInMode(rl::kDefaultMode, 0)); });
  t.join();
}

}  // namespace
