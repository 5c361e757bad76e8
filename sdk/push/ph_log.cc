/*
 * Writes the push library's console lines through one process-wide ConsoleLines. Each line is
 * gated by an atomic debug level that any thread may read or change.
 */
#include "sdk/push/ph_log.h"

#include <atomic>

#include "platform/base/console_lines.h"

namespace {

constexpr std::string_view kPrefix = "[PushHubManager] ";

// Relaxed ordering is enough because the level only gates output and orders no other data. At the
// default of 0, only the always-written lines appear.
std::atomic<int> gLevel{0};
// Kept for the process: lines may be written from exit-time destructors.
base::ConsoleLines& console() {
  static auto* lines = new base::ConsoleLines();
  return *lines;
}

void emit(const std::string& line) { console().write(line); }

}  // namespace

int phDebugLevel() { return gLevel.load(std::memory_order_relaxed); }
void phSetDebugLevel(int level) { gLevel.store(level, std::memory_order_relaxed); }

void phLog(int threshold, std::string_view text) {
  // The comparison is strict: a threshold-1 line is written at level 2 or above, not at 1.
  if (phDebugLevel() > threshold) phLogAlways(text);
}

void phLogAlways(std::string_view text) { emit(std::string(kPrefix) + std::string(text)); }

void phLogPlain(int threshold, std::string_view text) {
  if (phDebugLevel() > threshold) emit(std::string(text));
}

void phLogPlainAlways(std::string_view text) { emit(std::string(text)); }

void phSetLogSinkForTesting(std::function<void(const std::string&)> sink) {
  console().setSink(std::move(sink));
}
