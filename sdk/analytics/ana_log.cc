#include "sdk/analytics/ana_log.h"

#include <atomic>
#include <cstdarg>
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

std::string anaFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}
