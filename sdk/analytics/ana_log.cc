#include "sdk/analytics/ana_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<bool> gDebug{false};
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

std::string head(const char* function, const char* unit, int line) {
  return std::string(kANAProductName) + " " + kANAVersion + " " + function + " (" + unit + ":" +
         std::to_string(line) + ")";
}

}  // namespace

bool anaDebugEnabled() { return gDebug.load(std::memory_order_relaxed); }
void anaSetDebugEnabled(bool on) { gDebug.store(on, std::memory_order_relaxed); }

void anaLogLine(const char* function, const char* unit, int line, std::string_view text) {
  emit(head(function, unit, line) + " " + std::string(text));
}

void anaLogRaw(const char* function, const char* unit, int line, std::string_view text) {
  emit(head(function, unit, line) + std::string(text));
}

void anaSetLogSinkForTesting(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(sink);
}
