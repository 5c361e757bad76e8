// deps: foundation_logging
// 100,000 messages through the logging core to a file logger and to a null
// logger, beside a plain fprintf loop writing the same lines.
#include <benchmark/benchmark.h>

#include "bench/ratio.h"
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/logging/file_logger.h"
#include "foundation/logging/log.h"

namespace {

constexpr int kMessages = 100000;

// Drops every message and hands out no formatter, so BM_CoreToNullLogger times what the logging
// core spends on each call before any logger does real work.
class NullLogger : public Logger {
 public:
  void logMessage(const LogMessage&) override {}
  std::shared_ptr<LogFormatter> logFormatter() override { return nullptr; }
  void setLogFormatter(std::shared_ptr<LogFormatter>) override {}
};

// mkdtemp rewrites the six X's in place through pattern.data(). If it fails, the system temp
// directory itself is returned instead.
std::string makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvt-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return std::filesystem::temp_directory_path().string();
  return pattern;
}

// Log::flushLog runs inside each timed iteration, so the figure includes flushing the 100,000
// messages, not just queuing them.
void sendMessages() {
  for (int i = 0; i < kMessages; ++i)
    Log::log(true, 0, 4, 0, __FILE__, __func__, __LINE__, base::Value(), "message number %d", i);
  Log::flushLog();
}

void BM_CoreToNullLogger(benchmark::State& state) {
  auto logger = std::make_shared<NullLogger>();
  // The logger is added before the timed loop and removed after it, so registering it is not part
  // of the measured time.
  Log::addLogger(logger);
  for (auto _ : state) sendMessages();
  Log::removeLogger(logger);
  Log::flushLog();
  // Each iteration counts as 100,000 items; for example, 3 iterations report 300,000.
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_CoreToNullLogger)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreToFileLogger(benchmark::State& state) {
  std::string dir = makeTempDir();
  auto logger = std::make_shared<FileLogger>(std::make_shared<LogFileManagerDefault>(dir));
  logger->setMaximumFileSize(0);  // one file: measure writing, not rolling
  Log::addLogger(logger);
  for (auto _ : state) sendMessages();
  Log::removeLogger(logger);
  Log::flushLog();
  // The sync call on the logger's queue comes after the flush and before remove_all, so the
  // directory is deleted only once that call returns.
  logger->loggerQueue()->sync([] {});
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_CoreToFileLogger)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFprintf(benchmark::State& state) {
  std::string dir = makeTempDir();
  std::string path = dir + "/plain.txt";
  for (auto _ : state) {
    // Mode "w" truncates the file, so every iteration writes its 100,000 lines into an empty file,
    // with opening and closing inside the timing.
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
      state.SkipWithError("cannot open file");
      break;
    }
    for (int i = 0; i < kMessages; ++i)
      std::fprintf(file, "%s  message number %d\n", "2014/05/10 19:00:00:000", i);
    std::fclose(file);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_PlainFprintf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Each pair sets one logging benchmark against the fprintf loop.
int main(int argc, char** argv) {
  return bench::runWithRatios(argc, argv,
                              {{"BM_CoreToNullLogger", "BM_PlainFprintf"},
                               {"BM_CoreToFileLogger", "BM_PlainFprintf"}});
}
