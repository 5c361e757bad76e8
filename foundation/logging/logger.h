#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/logging/log_message.h"
#include "platform/runloop/dispatch_queue.h"

class Logger;

// Turns a message into the text a logger writes. Called on the queue of each
// logger it is set on (possibly several at once).
class LogFormatter {
 public:
  virtual ~LogFormatter() = default;
  // The text to write, the message's own `logMsg` object for "unchanged", or
  // null to drop the message for that logger.
  virtual LogText formatLogMessage(const LogMessage& logMessage) = 0;
  // Optional: told when set on / removed from a logger (on its queue).
  virtual void didAddToLogger(Logger& logger) { (void)logger; }
  virtual void willRemoveFromLogger(Logger& logger) { (void)logger; }
};

// A destination of log messages. The logging core calls every operation on
// the logger's own serial queue only.
class Logger {
 public:
  virtual ~Logger() = default;

  virtual void logMessage(const LogMessage& logMessage) = 0;
  virtual std::shared_ptr<LogFormatter> logFormatter() = 0;
  virtual void setLogFormatter(std::shared_ptr<LogFormatter> formatter) = 0;

  // Optional operations. The core submits them only when the matching
  // implements...() answers true.
  virtual bool implementsDidAddLogger() const { return false; }
  virtual void didAddLogger() {}
  virtual bool implementsWillRemoveLogger() const { return false; }
  virtual void willRemoveLogger() {}
  virtual bool implementsFlush() const { return false; }
  virtual void flush() {}
  // Told after the core delivered a run of messages, so a logger that
  // gathers its output can write it out once for the run.
  virtual bool implementsEndOfBatch() const { return false; }
  virtual void endOfBatch() {}
  // The serial queue to be called on; null lets the core make one.
  virtual rl::QueuePtr loggerQueue() { return nullptr; }
  // The logger's name, which labels the queue the core makes; nullopt for none.
  virtual std::optional<std::string> loggerName() { return std::nullopt; }
};
