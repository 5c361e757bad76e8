#include "sdk/push/ph_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

constexpr std::string_view kPrefix = "[PushHubManager] ";

std::atomic<int> gLevel{0};
std::mutex gSinkMutex;
std::function<void(const std::string&)> gSink;

void emit(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(gSinkMutex);
    sink = gSink;
  }
  if (sink) {
    sink(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int phDebugLevel() { return gLevel.load(std::memory_order_relaxed); }
void phSetDebugLevel(int level) { gLevel.store(level, std::memory_order_relaxed); }

void phLog(int threshold, std::string_view text) {
  if (phDebugLevel() > threshold) phLogAlways(text);
}

void phLogAlways(std::string_view text) { emit(std::string(kPrefix) + std::string(text)); }

void phLogPlain(int threshold, std::string_view text) {
  if (phDebugLevel() > threshold) emit(std::string(text));
}

void phLogPlainAlways(std::string_view text) { emit(std::string(text)); }

void phSetLogSinkForTesting(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(sink);
}
