/*
 * Formats the SDK's log lines and sends them to one console writer shared by the whole process,
 * and holds the debug flag that the DEBUG macro checks. Each line starts with the product name,
 * version, calling function and unit:line, all built by head. anaLogLine puts a space before the
 * text; anaLogRaw does not.
 */
#include "sdk/analytics/ana_log.h"

#include <atomic>

#include "platform/base/console_lines.h"

namespace {

std::atomic<bool> gDebug{false};
// Kept for the process: lines may be written from exit-time destructors.
base::ConsoleLines& console() {
  static auto* lines = new base::ConsoleLines();
  return *lines;
}

void emit(const std::string& line) { console().write(line); }

// For example, head("f", "ANAHit", 12) gives "Analytics 2.0b4 f (ANAHit:12)".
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
  console().setSink(std::move(sink));
}
