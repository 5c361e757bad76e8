#pragma once

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/logging/logger.h"

// A logger paired with the serial queue it is called on. Immutable.
class LoggerNode {
 public:
  static std::shared_ptr<LoggerNode> nodeWithLogger(std::shared_ptr<Logger> logger,
                                                    rl::QueuePtr loggerQueue);
  LoggerNode(std::shared_ptr<Logger> logger, rl::QueuePtr loggerQueue);

  const std::shared_ptr<Logger> logger;
  const rl::QueuePtr loggerQueue;  // may be null
};

// A class as the dynamic log levels see it: its name and, when the class has
// them, its own level accessors.
struct LogClass {
  std::string name;
  std::function<int()> classLogLevel;
  std::function<void(int)> setClassLogLevel;
};

// The front of the logging framework: keeps the loggers and hands every
// message to each of them on the serial logging queue. Class operations
// only; safe from any thread except that the synchronous ones (synchronous
// logging, flushLog) must not be called from the logging queue or a
// logger's queue.
class Log {
 public:
  Log() = delete;

  static rl::QueuePtr loggingQueue();
  // Runs `block` on the logging queue in order with the messages and logger
  // changes handed over before it. Use it instead of posting to the queue.
  static void performOnLoggingQueue(std::function<void()> block);

  // Asynchronous; a null logger is ignored.
  static void addLogger(std::shared_ptr<Logger> logger);
  static void removeLogger(const std::shared_ptr<Logger>& logger);
  static void removeAllLoggers();

  // Builds the text from a printf-style format and hands the message over;
  // a null format does nothing. file and function are borrowed: they must
  // outlive the message (string literals, as __FILE__ and __func__ are).
  static void log(bool asynchronous, int level, int flag, int context, const char* file,
                  const char* function, int line, base::Value tag, const char* format, ...)
      __attribute__((format(printf, 9, 10)));
  static void logv(bool asynchronous, int level, int flag, int context, const char* file,
                   const char* function, int line, base::Value tag, const char* format,
                   va_list args) __attribute__((format(printf, 9, 0)));

  // Waits while 1000 handed-over messages are undelivered, then submits the
  // delivery to the logging queue (and, when not asynchronous, waits for it).
  static void queueLogMessage(std::shared_ptr<LogMessage> logMessage, bool asynchronously);

  // Flushes every logger that offers flush; returns when all have finished.
  static void flushLog();
  // The application's termination handler: flushes.
  static void applicationWillTerminate();

  // Dynamic levels by class. A class is registered when it has both level
  // accessors; unregistered classes give -1 and ignore new levels.
  static bool isRegisteredClass(const LogClass& cls);
  static std::vector<LogClass> registeredClasses();
  static std::vector<std::string> registeredClassNames();
  static int logLevelForClass(const LogClass& cls);
  static void setLogLevelForClass(int level, const LogClass& cls);
  static int logLevelForClassWithName(const std::string& name);
  static void setLogLevelForClassWithName(int level, const std::string& name);
  // The classes known to the process, which the operations above search;
  // a class makes itself known once, at start-up.
  static void addKnownClass(LogClass cls);

  // Loggers of one message run one after the other below 2 processors, at
  // the same time otherwise. Defaults to the host's CPU count.
  static unsigned processorCount();
  static void setProcessorCountForTesting(unsigned count);

 private:
  static void lt_addLogger(const std::shared_ptr<Logger>& logger);
  static void lt_removeLogger(const std::shared_ptr<Logger>& logger);
  static void lt_removeAllLoggers();
  static void lt_log(const std::shared_ptr<LogMessage>* messages, std::size_t count);
  static void lt_delivered(bool endOfRun);
  static void lt_flush();
  // Queues a message or a change of the logger list for the logging queue,
  // and delivers the queued ones there in order.
  static void handOver(std::shared_ptr<LogMessage> message, std::function<void()> change);
  static void lt_drain();
  static void lt_endOfBatch();
};
