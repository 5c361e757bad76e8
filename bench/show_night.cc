// deps:
// The show night headless: the device program with the README's script, as
// its own process, on a phone and on a tablet; each first on a new sandbox,
// then again on the sandbox the first run left. Prints the wall time and the
// peak resident memory of each run (the child's, from wait4).
//
//   build/bench/bench_show_night [runs per row]
//
// The budget for one run is 30 s and 300 MB on the project's machines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool ok = false;
  double seconds = 0;
  double peakMB = 0;
};

Outcome runDevice(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The device program's messages are not the benchmark's.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&files);
    return outcome;
  }
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return outcome;
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.peakMB = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const fs::path root = fs::temp_directory_path() / ("kvt-bench-night-" + std::to_string(getpid()));
  std::printf("%-8s %-10s %10s %12s\n", "device", "sandbox", "wall s", "peak MB");
  bool allOk = true;
  double worstSeconds = 0, worstMB = 0;
  for (const char* device : {"phone", "tablet"}) {
    for (int run = 0; run < runs; ++run) {
      const fs::path sandbox = root / (std::string(device) + "-" + std::to_string(run));
      for (const char* kind : {"new", "kept"}) {
        std::vector<std::string> args = {KVT_DEVICE_EXE,
                                         "--clock",
                                         "manual",
                                         "--script",
                                         KVT_SHOW_NIGHT_SCRIPT,
                                         "--device",
                                         device,
                                         "--sandbox",
                                         (sandbox / "sandbox").string(),
                                         "--screenshots",
                                         (sandbox / kind).string()};
        Outcome o = runDevice(args);
        std::printf("%-8s %-10s %10.2f %12.1f%s\n", device, kind, o.seconds, o.peakMB,
                    o.ok ? "" : "  (failed)");
        std::fflush(stdout);
        allOk = allOk && o.ok;
        worstSeconds = std::max(worstSeconds, o.seconds);
        worstMB = std::max(worstMB, o.peakMB);
      }
    }
  }
  std::printf("worst: %.2f s (budget 30), %.1f MB (budget 300)\n", worstSeconds, worstMB);
  std::error_code ec;
  fs::remove_all(root, ec);
  return allOk ? 0 : 1;
}
