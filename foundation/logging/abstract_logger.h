#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/logging/logger.h"

// Base of the framework's loggers: a formatter and an own serial queue
// labelled with the logger's name. Its state lives on that queue; getters
// read it through the logging queue and then the logger's queue, so they
// must not be called from either. Hold instances in std::shared_ptr.
class AbstractLogger : public Logger, public std::enable_shared_from_this<AbstractLogger> {
 public:
  AbstractLogger();
  ~AbstractLogger() override;

  void logMessage(const LogMessage& logMessage) override { (void)logMessage; }
  std::shared_ptr<LogFormatter> logFormatter() override;
  // Asynchronous; setting the current formatter again does nothing.
  void setLogFormatter(std::shared_ptr<LogFormatter> formatter) override;
  // The logger's own queue, made on first use.
  rl::QueuePtr loggerQueue() override;
  // The name of the logger's class.
  std::optional<std::string> loggerName() override;

  bool isOnGlobalLoggingQueue() const;
  bool isOnInternalLoggerQueue() const;

 protected:
  // Runs `read` on the logger's queue, reached through the logging queue,
  // and returns its result.
  template <typename Read>
  auto readThroughQueues(Read read) {
    decltype(read()) result{};
    syncOnLoggingQueue([&] { loggerQueue()->sync([&] { result = read(); }); });
    return result;
  }
  // Runs `change` at once when on the logger's queue, else asynchronously
  // through the logging queue and then the logger's queue.
  void runOnLoggerQueue(std::function<void()> change);

  // The current formatter; read and written on the logger's queue only.
  std::shared_ptr<LogFormatter> formatter_;

 private:
  static void syncOnLoggingQueue(const std::function<void()>& block);
  std::once_flag queueOnce_;
  rl::QueuePtr queue_;
};
