#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/logging/logger.h"

namespace logging_internal {
class DateText;
}

// Prefixes each message with its timestamp and a short label of the queue
// or thread that produced it: "<date> [<label>] <text>". May be set on
// several loggers; every operation is safe from any thread.
class DispatchQueueLogFormatter : public LogFormatter {
 public:
  DispatchQueueLogFormatter();
  ~DispatchQueueLogFormatter() override;

  // The text shown instead of a full queue or thread label, or nullopt.
  std::optional<std::string> replacementStringForQueueLabel(const std::string& longLabel);
  // A nullopt replacement removes the entry.
  void setReplacementString(std::optional<std::string> shortLabel, const std::string& longLabel);

  std::string stringFromDate(base::Date date);
  std::string queueThreadLabelForLogMessage(const LogMessage& logMessage);
  LogText formatLogMessage(const LogMessage& logMessage) override;
  void didAddToLogger(Logger& logger) override;
  void willRemoveFromLogger(Logger& logger) override;

  // Labels shorter than the minimum are filled with spaces, longer than the
  // maximum are cut; 0 turns either off.
  std::uint32_t minQueueLength() const { return minQueueLength_.load(); }
  void setMinQueueLength(std::uint32_t length) { minQueueLength_ = length; }
  std::uint32_t maxQueueLength() const { return maxQueueLength_.load(); }
  void setMaxQueueLength(std::uint32_t length) { maxQueueLength_ = length; }

 private:
  std::string dateFormatString_ = "yyyy-MM-dd HH:mm:ss:SSS";
  std::atomic<std::int32_t> atomicLoggerCount_{0};
  std::mutex dateLock_;  // guards the single formatter's first use
  std::unique_ptr<logging_internal::DateText> threadUnsafeDateFormatter_;
  std::mutex lock_;
  std::atomic<std::uint32_t> minQueueLength_{0};
  std::atomic<std::uint32_t> maxQueueLength_{0};
  std::map<std::string, std::string> replacements_;
};
