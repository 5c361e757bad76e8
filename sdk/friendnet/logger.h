#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/format.h"

// Diagnostic logging of the Friendnet SDK. A line is written only when its
// logging behaviour is enabled in FNSettings. A logger instance collects one
// multi-line entry and emits it; the class operations emit single entries.
// Every registered string (access tokens) is masked in everything emitted.
// Main thread; the serial counter and the tables are also safe elsewhere.
class FNLogger {
 public:
  explicit FNLogger(std::string loggingBehavior);

  // Whether the behaviour was enabled when the logger was made; fixed.
  bool isActive() const { return isActive_; }
  const std::string& loggingBehavior() const { return loggingBehavior_; }
  // 0 for an inactive logger.
  std::uint32_t loggerSerialNumber() const { return loggerSerialNumber_; }
  const std::string& contents() const { return contents_; }

  void setContents(std::string_view contents);
  void appendString(std::string_view text);
  // printf-style with Value arguments (see base::format).
  template <typename... Args>
  void appendFormat(std::string_view format, const Args&... args) {
    if (isActive_) contents_ += base::format(format, args...);
  }
  // "  key:\tvalue\n", only for a non-empty value.
  void appendKey(std::string_view key, std::string_view value);
  // Prints the entry (masked, cut at 10000 characters) and empties it.
  void emitToNSLog();

  // 1111, 1112, ... per process.
  static std::uint32_t newSerialNumber();
  static void singleShotLogEntry(std::string_view behavior, std::string_view logEntry);
  template <typename... Args>
  static void singleShotLogEntryFormat(std::string_view behavior, std::string_view format,
                                       const Args&... args) {
    if (isEnabled(behavior)) singleShotLogEntry(behavior, base::format(format, args...));
  }
  // Elapsed-time entries: a start under a tag, then one entry with the
  // milliseconds since ("%@%lu msec").
  static void registerCurrentTime(std::string_view behavior, const void* tag);
  template <typename... Args>
  static void singleShotLogEntryTimestamp(std::string_view behavior, const void* tag,
                                          std::string_view format, const Args&... args) {
    if (isEnabled(behavior)) emitTimed(behavior, tag, base::format(format, args...));
  }
  // Masks `text` as `replacement` in every later entry; nullopt unmasks it.
  static void registerStringToReplace(std::string_view text,
                                      std::optional<std::string> replacement);

  static bool isEnabled(std::string_view behavior);
  // One console line, whatever behaviours are on (the SDK's few unconditional lines).
  static void consoleLog(const std::string& line);

  // Where emitted lines go (stderr by default); tests capture them here.
  using Sink = std::function<void(const std::string& line)>;
  static void setSinkForTesting(Sink sink);
  // Forgets serial numbers, masks and start times.
  static void resetForTesting();

 private:
  static void emitTimed(std::string_view behavior, const void* tag, const std::string& text);

  std::string contents_;
  bool isActive_ = false;
  std::string loggingBehavior_;
  std::uint32_t loggerSerialNumber_ = 0;
};

// The replacement the request layer registers for access tokens.
inline constexpr const char* kFNAccessTokenReplacement = "ACCESS_TOKEN_REMOVED";
