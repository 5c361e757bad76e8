// deps: platform_runloop
#include <benchmark/benchmark.h>

#include "bench/ratio.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/timer.h"

namespace {

// The plain baseline: a mutex, a condition variable and a deque of blocks.
class PlainQueue {
 public:
  // The lock covers only the push; the notify comes after it is released, so a waking runner need
  // not block on the mutex.
  void post(std::function<void()> block) {
    {
      std::lock_guard lock(mutex_);
      blocks_.push_back(std::move(block));
    }
    cv_.notify_one();
  }
  // Runs blocks until `done` holds, waiting when empty.
  void runUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    // done is checked under the lock; continuing after a wait checks it again, which also covers
    // spurious wakeups.
    while (!done()) {
      if (blocks_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto block = std::move(blocks_.front());
      blocks_.pop_front();
      // Unlocking while the block runs lets a producer post meanwhile; with no posts and done
      // never true, this waits forever.
      lock.unlock();
      block();
      lock.lock();
    }
  }

 private:
  // mutex_ guards blocks_; cv_ is signalled once per post.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> blocks_;
};

void BM_MainQueuePostThenRun(benchmark::State& state) {
  auto queue = rl::mainQueue();
  auto& loop = rl::RunLoop::main();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int count = 0;
    // All n blocks are queued before any runs; runUntilIdle then runs them all on this thread.
    for (int i = 0; i < n; ++i) queue->async([&count] { ++count; });
    loop.runUntilIdle();
    if (count != n) state.SkipWithError("a block did not run");
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// Argument 1 shows the cost of one post and run; 1000 shows the per-block cost in a batch.
BENCHMARK(BM_MainQueuePostThenRun)->Arg(1)->Arg(1000);

void BM_PlainQueuePostThenRun(benchmark::State& state) {
  PlainQueue queue;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int count = 0;
    for (int i = 0; i < n; ++i) queue.post([&count] { ++count; });
    // Having no idle run, the plain queue runs until every block has counted.
    queue.runUntil([&] { return count == n; });
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainQueuePostThenRun)->Arg(1)->Arg(1000);

// A producer thread posts while the main thread runs.
void BM_MainQueueCrossThread(benchmark::State& state) {
  auto queue = rl::mainQueue();
  auto& loop = rl::RunLoop::main();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> count{0};
    std::thread producer([&] {
      for (int i = 0; i < n; ++i) queue->async([&count] { ++count; });
    });
    // runUntil gives false if count has not reached n within its limit; the join follows, so the
    // producer is done before count goes away.
    const bool ran = loop.runUntil([&] { return count.load() == n; }, 60);
    producer.join();
    if (!ran) state.SkipWithError("a block did not run");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// Real time, because the main thread's time includes waiting on the producer.
BENCHMARK(BM_MainQueueCrossThread)->Arg(1000)->UseRealTime();

void BM_PlainQueueCrossThread(benchmark::State& state) {
  PlainQueue queue;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> count{0};
    std::thread producer([&] {
      for (int i = 0; i < n; ++i) queue.post([&count] { ++count; });
    });
    // Unlike the main loop's run, this wait has no limit.
    queue.runUntil([&] { return count.load() == n; });
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainQueueCrossThread)->Arg(1000)->UseRealTime();

// Scheduling and invalidating a timer on the main loop.
void BM_TimerScheduleAndInvalidate(benchmark::State& state) {
  auto& loop = rl::RunLoop::main();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::shared_ptr<rl::Timer>> timers;
    timers.reserve(n);
    for (int i = 0; i < n; ++i) {
      // Deadlines of 3600 plus i lie far ahead, so no timer fires during the benchmark, and each
      // one differs.
      auto t = rl::Timer::make(3600 + i, false, [](rl::Timer&) {});
      loop.addTimer(t);
      timers.push_back(std::move(t));
    }
    for (auto& t : timers) t->invalidate();
    loop.runInMode(rl::kDefaultMode, 0);  // drops the invalidated timers
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimerScheduleAndInvalidate)->Arg(100);

// The plain baseline for timers: a deadline-ordered map under a mutex.
void BM_PlainTimerMap(benchmark::State& state) {
  std::mutex mutex;
  std::multimap<double, std::function<void()>> timers;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::multimap<double, std::function<void()>>::iterator> its;
    its.reserve(n);
    for (int i = 0; i < n; ++i) {
      std::lock_guard lock(mutex);
      // Each insert keeps its iterator, so erasing needs no search.
      its.push_back(timers.emplace(rl::monotonicNow() + 3600 + i, [] {}));
    }
    for (auto it : its) {
      // Each erase takes the lock by itself, one lock per timer.
      std::lock_guard lock(mutex);
      timers.erase(it);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainTimerMap)->Arg(100);

}  // namespace

int main(int argc, char** argv) {
  // Names are matched as prefixes; the "/1000" pair picks the 1000-block runs rather than the
  // single-block ones.
  return bench::runWithRatios(argc, argv,
                              {{"BM_TimerScheduleAndInvalidate", "BM_PlainTimerMap"},
                               {"BM_MainQueuePostThenRun/1000", "BM_PlainQueuePostThenRun/1000"}});
}
