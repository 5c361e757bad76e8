#include "foundation/logging/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/base/notification_center.h"

namespace {

// The logging queue carries this key; its value is the key's address.
char gLoggingQueueKey;

struct LogState {
  rl::QueuePtr queue = rl::DispatchQueue::serial("app.logging");
  rl::Group group;
  rl::Semaphore queueSize{1000};
  std::vector<std::shared_ptr<LoggerNode>> loggers;  // logging queue only
  std::atomic<unsigned> processorCount{1};
  base::NotificationObserver terminateObserver;

  LogState() {
    loggers.reserve(4);
    long count = sysconf(_SC_NPROCESSORS_CONF);
    processorCount = count > 1 ? static_cast<unsigned>(count) : 1;
    queue->setSpecific(&gLoggingQueueKey, &gLoggingQueueKey);
    terminateObserver = base::NotificationCenter::defaultCenter()->addObserver(
        "UIApplicationWillTerminateNotification", nullptr,
        [](const base::Notification&) { Log::applicationWillTerminate(); });
  }
};

// Made on first use and kept for the process: logger queues may still run
// blocks while static objects are destroyed at exit.
LogState& state() {
  static LogState* s = new LogState();
  return *s;
}

std::mutex gClassesMutex;
std::vector<LogClass>& knownClasses() {
  static std::vector<LogClass>* classes = new std::vector<LogClass>();
  return *classes;
}

std::optional<LogClass> classNamed(const std::string& name) {
  std::lock_guard lock(gClassesMutex);
  for (const LogClass& cls : knownClasses())
    if (cls.name == name) return cls;
  return std::nullopt;
}

rl::QueuePtr makeQueueFor(Logger& logger) {
  auto name = logger.loggerName();
  return rl::DispatchQueue::serial(name ? *name : std::string());
}

}  // namespace

namespace logging_internal {
const void* loggingQueueKey() { return &gLoggingQueueKey; }
}  // namespace logging_internal

std::shared_ptr<LoggerNode> LoggerNode::nodeWithLogger(std::shared_ptr<Logger> logger,
                                                       rl::QueuePtr loggerQueue) {
  return std::make_shared<LoggerNode>(std::move(logger), std::move(loggerQueue));
}

LoggerNode::LoggerNode(std::shared_ptr<Logger> l, rl::QueuePtr q)
    : logger(std::move(l)), loggerQueue(std::move(q)) {}

rl::QueuePtr Log::loggingQueue() { return state().queue; }

void Log::addLogger(std::shared_ptr<Logger> logger) {
  if (!logger) return;
  state().queue->async([logger = std::move(logger)] { lt_addLogger(logger); });
}

void Log::removeLogger(const std::shared_ptr<Logger>& logger) {
  if (!logger) return;
  state().queue->async([logger] { lt_removeLogger(logger); });
}

void Log::removeAllLoggers() {
  state().queue->async([] { lt_removeAllLoggers(); });
}

void Log::log(bool asynchronous, int level, int flag, int context, const char* file,
              const char* function, int line, base::Value tag, const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  logv(asynchronous, level, flag, context, file, function, line, std::move(tag), format, args);
  va_end(args);
}

void Log::logv(bool asynchronous, int level, int flag, int context, const char* file,
               const char* function, int line, base::Value tag, const char* format, va_list args) {
  if (!format) return;
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
  }
  auto message = std::make_shared<LogMessage>(MakeLogText(std::move(text)), level, flag, context,
                                              file, function, line, std::move(tag), 0);
  queueLogMessage(std::move(message), asynchronous);
}

void Log::queueLogMessage(std::shared_ptr<LogMessage> logMessage, bool asynchronously) {
  if (!logMessage) return;
  LogState& s = state();
  // Bounds the backlog: with 1000 undelivered messages the caller waits here.
  s.queueSize.wait();
  if (asynchronously) {
    s.queue->async([logMessage = std::move(logMessage)] { lt_log(logMessage); });
  } else {
    s.queue->sync([&] { lt_log(logMessage); });
  }
}

void Log::flushLog() {
  state().queue->sync([] { lt_flush(); });
}

void Log::applicationWillTerminate() { flushLog(); }

void Log::lt_addLogger(const std::shared_ptr<Logger>& logger) {
  rl::QueuePtr queue = logger->loggerQueue();
  if (!queue) queue = makeQueueFor(*logger);
  auto node = LoggerNode::nodeWithLogger(logger, queue);
  state().loggers.push_back(node);
  if (logger->implementsDidAddLogger()) queue->async([logger] { logger->didAddLogger(); });
}

void Log::lt_removeLogger(const std::shared_ptr<Logger>& logger) {
  auto& loggers = state().loggers;
  auto it = std::find_if(loggers.begin(), loggers.end(),
                         [&](const auto& node) { return node->logger == logger; });
  if (it == loggers.end()) return;
  if (logger->implementsWillRemoveLogger())
    (*it)->loggerQueue->async([logger] { logger->willRemoveLogger(); });
  loggers.erase(it);
}

void Log::lt_removeAllLoggers() {
  auto& loggers = state().loggers;
  for (const auto& node : loggers) {
    if (!node->logger->implementsWillRemoveLogger()) continue;
    node->loggerQueue->async([logger = node->logger] { logger->willRemoveLogger(); });
  }
  loggers.clear();
}

void Log::lt_log(const std::shared_ptr<LogMessage>& logMessage) {
  LogState& s = state();
  // One logger has nothing to run beside: deliver in order, without a handoff.
  if (s.processorCount.load() < 2 || s.loggers.size() < 2) {
    for (const auto& node : s.loggers)
      node->loggerQueue->sync([&] { node->logger->logMessage(*logMessage); });
  } else {
    for (const auto& node : s.loggers)
      s.group.async(node->loggerQueue,
                    [logger = node->logger, logMessage] { logger->logMessage(*logMessage); });
    s.group.wait();
  }
  s.queueSize.signal();
}

void Log::lt_flush() {
  LogState& s = state();
  for (const auto& node : s.loggers) {
    if (!node->logger->implementsFlush()) continue;
    s.group.async(node->loggerQueue, [logger = node->logger] { logger->flush(); });
  }
  s.group.wait();
}

unsigned Log::processorCount() { return state().processorCount.load(); }

void Log::setProcessorCountForTesting(unsigned count) {
  state().processorCount = std::max(1u, count);
}

bool Log::isRegisteredClass(const LogClass& cls) {
  return cls.classLogLevel && cls.setClassLogLevel;
}

std::vector<LogClass> Log::registeredClasses() {
  std::lock_guard lock(gClassesMutex);
  std::vector<LogClass> result;
  for (const LogClass& cls : knownClasses())
    if (isRegisteredClass(cls)) result.push_back(cls);
  return result;
}

std::vector<std::string> Log::registeredClassNames() {
  std::vector<std::string> names;
  for (const LogClass& cls : registeredClasses()) names.push_back(cls.name);
  return names;
}

int Log::logLevelForClass(const LogClass& cls) {
  return isRegisteredClass(cls) ? cls.classLogLevel() : -1;
}

void Log::setLogLevelForClass(int level, const LogClass& cls) {
  if (isRegisteredClass(cls)) cls.setClassLogLevel(level);
}

int Log::logLevelForClassWithName(const std::string& name) {
  auto cls = classNamed(name);
  return cls ? logLevelForClass(*cls) : -1;
}

void Log::setLogLevelForClassWithName(int level, const std::string& name) {
  if (auto cls = classNamed(name)) setLogLevelForClass(level, *cls);
}

void Log::addKnownClass(LogClass cls) {
  std::lock_guard lock(gClassesMutex);
  knownClasses().push_back(std::move(cls));
}
