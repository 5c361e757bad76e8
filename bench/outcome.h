#pragma once
// Whether a benchmark program's work succeeded: a run that reported an
// error (SkipWithError), or a check of the program's own, fails the program,
// which then exits non-zero instead of printing figures of work not done.
//   int main(int argc, char** argv) { return bench::runAll(argc, argv); }
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline bool& workFailed() {
  static bool failed = false;
  return failed;
}

// Notes a failure found outside a benchmark's own state.
inline void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark work failed: %s\n", what.c_str());
  workFailed() = true;
}

inline int exitCode() {
  if (workFailed()) std::fprintf(stderr, "some benchmark work failed: exit status 1\n");
  return workFailed() ? 1 : 0;
}

// The console report, noting every run whose work failed.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.error_occurred) fail(run.benchmark_name() + ": " + run.error_message);
    ConsoleReporter::ReportRuns(runs);
  }
};

// BENCHMARK_MAIN, with the exit status telling whether every run's work
// was done.
inline int runAll(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return exitCode();
}

}  // namespace bench
