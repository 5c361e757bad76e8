#pragma once
// Runs the registered benchmarks, then prints the time of each named pair
// side by side as a ratio, so a run shows how far a path is from its plain
// baseline. Use in place of BENCHMARK_MAIN():
//   int main(int argc, char** argv) { return bench::runWithRatios(argc, argv, {{"BM_Ours",
//   "BM_Plain"}}); }
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/outcome.h"

namespace bench {

// The best of `runs` timings of f, in seconds: a baseline measured inside
// another benchmark, to report beside it.
inline double bestSeconds(const std::function<void()>& f, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// CPU seconds the calling thread has run: what it cost, apart from waits
// and from other programs on a shared machine.
inline double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The best of `runs` runs of f in the calling thread's CPU seconds.
inline double bestThreadSeconds(const std::function<void()>& f, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double t0 = threadSeconds();
    f();
    best = std::min(best, threadSeconds() - t0);
  }
  return best;
}

// The process's peak resident size so far, in MB.
inline double peakResidentMB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

class RatioReporter : public Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        nanos_[run.benchmark_name()] = run.GetAdjustedRealTime();
    Reporter::ReportRuns(runs);
  }
  // The time of the first run whose name starts with `prefix`.
  const double* find(const std::string& prefix) const {
    for (const auto& [name, time] : nanos_)
      if (name.compare(0, prefix.size(), prefix) == 0) return &time;
    return nullptr;
  }

 private:
  std::map<std::string, double> nanos_;
};

inline int runWithRatios(int argc, char** argv,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [ours, plain] : pairs) {
    const double* a = reporter.find(ours);
    const double* b = reporter.find(plain);
    if (a && b && *b > 0)
      std::printf("ratio %s / %s = %.2fx\n", ours.c_str(), plain.c_str(), *a / *b);
  }
  std::printf("peak resident memory: %.1f MB\n", peakResidentMB());
  benchmark::Shutdown();
  return exitCode();
}

}  // namespace bench
