/*
 * Builds log entries for named behaviours and prints them to a console sink only when FNSettings
 * enables the behaviour. Process-wide state sits in one leaked Tables object under its mutex: the
 * serial counter, the masks applied to every entry, and the start times that registerCurrentTime
 * records and emitTimed consumes. An instance collects text through the append methods until
 * emitToNSLog masks, truncates, prints and empties it.
 */
#include "sdk/friendnet/logger.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/base/console_lines.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

constexpr std::size_t kMaxEntryLength = 10000;
constexpr std::size_t kTooManyStartTimes = 1000;

struct Tables {
  std::mutex mutex;
  // The first serial handed out is 1111, then 1112; resetForTesting restores this start.
  std::uint32_t nextSerial = 1111;
  // std::map order means masks are applied in sorted order of the hidden text.
  std::map<std::string, std::string> replacements;
  std::map<std::uintptr_t, unsigned long> startTimes;
  base::ConsoleLines console;
};

Tables& tables() {
  static auto* t = new Tables();  // logged to from exit-time destructors
  return *t;
}

void print(const std::string& line) { tables().console.write(line); }

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // The search resumes after the inserted text, so replacing "ab" with "xab" in "ab" gives "xab"
  // and stops.
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// The first `count` UTF-16 units of the text, not splitting a character.
std::string prefixOfUnits(const std::string& text, std::size_t count, bool* cut) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // A four-byte sequence counts as two UTF-16 units and shorter ones as one. With count 3, "a"
    // plus a four-byte character fits, while "ab" plus that character stops after "ab".
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::size_t u = len == 4 ? 2 : 1;
    if (units + u > count) break;
    units += u;
    i += len;
  }
  *cut = i < text.size();
  return text.substr(0, i);
}

}  // namespace

FNLogger::FNLogger(std::string loggingBehavior)
    : isActive_(isEnabled(loggingBehavior)), loggingBehavior_(std::move(loggingBehavior)) {
  if (isActive_) loggerSerialNumber_ = newSerialNumber();
}

void FNLogger::setContents(std::string_view contents) {
  if (isActive_) contents_ = std::string(contents);
}

void FNLogger::appendString(std::string_view text) {
  if (isActive_) contents_ += text;
}

void FNLogger::appendKey(std::string_view key, std::string_view value) {
  if (!isActive_ || value.empty()) return;
  contents_ += "  ";
  contents_ += key;
  contents_ += ":\t";
  contents_ += value;
  contents_ += "\n";
}

void FNLogger::emitToNSLog() {
  if (!isActive_) return;
  // Masks apply to a copy, and contents_ keeps the raw text until it is cleared below.
  std::string text = contents_;
  {
    std::lock_guard lock(tables().mutex);
    for (const auto& [from, to] : tables().replacements) replaceAll(text, from, to);
  }
  bool cut = false;
  std::string head = prefixOfUnits(text, kMaxEntryLength, &cut);
  // An entry of 10001 ASCII characters prints as "FNSDKLog: TRUNCATED: " plus its first 10000.
  print("FNSDKLog: " + (cut ? "TRUNCATED: " + head : text));
  contents_.clear();
}

void FNLogger::consoleLog(const std::string& line) { print(line); }

std::uint32_t FNLogger::newSerialNumber() {
  std::lock_guard lock(tables().mutex);
  return tables().nextSerial++;
}

bool FNLogger::isEnabled(std::string_view behavior) {
  // This is read on every call, so a settings change reaches loggers and entries made afterwards.
  auto enabled = FNSettings::loggingBehavior();
  return enabled.count(std::string(behavior)) != 0;
}

void FNLogger::singleShotLogEntry(std::string_view behavior, std::string_view logEntry) {
  if (!isEnabled(behavior)) return;
  FNLogger logger{std::string(behavior)};
  logger.appendString(logEntry);
  logger.emitToNSLog();
}

void FNLogger::registerCurrentTime(std::string_view behavior, const void* tag) {
  if (!isEnabled(behavior)) return;
  std::size_t outstanding;
  {
    std::lock_guard lock(tables().mutex);
    // The lock is released before the warning because emitting locks the same non-recursive mutex.
    outstanding = tables().startTimes.size();
  }
  if (outstanding >= kTooManyStartTimes) {
    singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors,
                       "Unexpectedly large number of outstanding perf logging start times, "
                       "something is likely wrong.");
  }
  unsigned long now = FNUtility::currentTimeInMilliseconds();
  std::lock_guard lock(tables().mutex);
  tables().startTimes[reinterpret_cast<std::uintptr_t>(tag)] = now;
}

void FNLogger::emitTimed(std::string_view behavior, const void* tag, const std::string& text) {
  unsigned long start;
  {
    std::lock_guard lock(tables().mutex);
    auto it = tables().startTimes.find(reinterpret_cast<std::uintptr_t>(tag));
    if (it == tables().startTimes.end()) return;
    start = it->second;
    // Erasing the start means each registration yields at most one timed entry, and an unknown tag
    // yields none.
    tables().startTimes.erase(it);
  }
  // A start of 5000 and a current time of 5250 append "250 msec" to the text.
  unsigned long elapsed = FNUtility::currentTimeInMilliseconds() - start;
  singleShotLogEntry(behavior, text + std::to_string(elapsed) + " msec");
}

void FNLogger::registerStringToReplace(std::string_view text,
                                       std::optional<std::string> replacement) {
  // Masks are kept whatever behaviours are on now, so that a token stays
  // hidden when logging is switched on later.
  std::lock_guard lock(tables().mutex);
  if (replacement) {
    tables().replacements[std::string(text)] = std::move(*replacement);
  } else {
    tables().replacements.erase(std::string(text));
  }
}

void FNLogger::setSinkForTesting(Sink sink) { tables().console.setSink(std::move(sink)); }

void FNLogger::resetForTesting() {
  std::lock_guard lock(tables().mutex);
  tables().nextSerial = 1111;
  tables().replacements.clear();
  tables().startTimes.clear();
}
