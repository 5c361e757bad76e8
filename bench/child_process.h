#pragma once
// Runs one side of a comparison in a process of its own, so that neither
// side inherits the heap that earlier work left (a fragmented heap can make
// the same code several times slower or faster), and its peak memory is its
// own. Fork before the parent does any heavy work: the child starts from the
// parent's heap as it is.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/outcome.h"

namespace bench {

// Resident memory now and at its highest since the last reset, in KB.
inline long procStatusKB(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string key;
  long kb = 0;
  while (in >> key) {
    if (key == name) {
      in >> kb;
      return kb;
    }
    in.ignore(1 << 10, '\n');
  }
  return 0;
}

// Peak resident memory above the resident size at construction, in MB.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
    start_ = procStatusKB("VmRSS:");
  }
  double megabytes() const { return static_cast<double>(procStatusKB("VmHWM:") - start_) / 1024.0; }

 private:
  long start_ = 0;
};

// The figures `work` returns, computed in a forked child; none when the
// child failed.
inline std::optional<std::vector<double>> inChildProcess(
    const std::function<std::vector<double>()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    std::vector<double> out = work();
    std::fflush(nullptr);  // _exit leaves buffered output unwritten
    const char* p = reinterpret_cast<const char*>(out.data());
    std::size_t left = out.size() * sizeof(double);
    while (left > 0) {
      ssize_t n = write(fds[1], p, left);
      if (n <= 0) _exit(1);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    close(fds[1]);
    _exit(workFailed() ? 1 : 0);
  }
  close(fds[1]);
  std::string bytes;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  std::vector<double> out(bytes.size() / sizeof(double));
  for (std::size_t i = 0; i < out.size(); ++i)
    std::memcpy(&out[i], bytes.data() + i * sizeof(double), sizeof(double));
  return out;
}

// The time per iteration of one benchmark run, its CPU time per iteration
// (the process's, for a benchmark measuring it), and the peak resident
// memory of the process that ran it (in MB, everything it built included).
struct RunFigures {
  double seconds = 0;
  double peakMB = 0;
  double cpuSeconds = 0;
};

// Runs each named benchmark alone in a fresh process (benchmark::Initialize
// must have run), printing its console report; answers the figures of those
// that ran, and notes a failure for each that did not.
inline std::map<std::string, RunFigures> runEachInFreshProcess(
    const std::vector<std::string>& names) {
  class TimeReporter : public Reporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs)
        if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
          seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
          cpu = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        }
      Reporter::ReportRuns(runs);
    }
    double seconds = 0, cpu = 0;
  };
  std::map<std::string, RunFigures> figures;
  for (const std::string& name : names) {
    auto out = inChildProcess([&] {
      TimeReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter, "^" + name + "(/|$)");
      return std::vector<double>{
          reporter.seconds, static_cast<double>(procStatusKB("VmHWM:")) / 1024.0, reporter.cpu};
    });
    if (out && out->size() == 3 && (*out)[0] > 0)
      figures[name] = {(*out)[0], (*out)[1], (*out)[2]};
    else
      fail(name + " did not finish its work");
  }
  return figures;
}

}  // namespace bench
