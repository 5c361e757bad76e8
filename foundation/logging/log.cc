#include "foundation/logging/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/base/notification_center.h"

namespace {

// The logging queue carries this key; its value is the key's address.
char gLoggingQueueKey;

constexpr std::size_t kMaxUndelivered = 1000;
// How long a drain waits for the next message before it lets the logging
// thread sleep: a steady stream then costs no wake-up per message.
constexpr auto kDrainLinger = std::chrono::microseconds(50);
constexpr auto kWakeInterval = std::chrono::microseconds(100);

// One hand-over to the logging queue: a message, or a change of the logger
// list, kept in the order the calls were made.
struct Pending {
  std::shared_ptr<LogMessage> message;
  std::function<void()> change;
};

struct LogState {
  rl::QueuePtr queue = rl::DispatchQueue::serial("app.logging");
  rl::Group group;
  std::vector<std::shared_ptr<LoggerNode>> loggers;  // logging queue only

  // Hand-overs waiting for the logging queue. One drain block at a time
  // delivers them in order, so a burst costs one queue block, not one each.
  std::mutex pendingMutex;
  std::condition_variable room;
  std::deque<Pending> pending;
  std::atomic<std::size_t> pendingCount{0};
  std::size_t undelivered = 0;  // messages handed over, not yet delivered
  std::size_t freedSinceWake = 0;
  std::chrono::steady_clock::time_point lastWake;
  bool drainScheduled = false;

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

void Log::performOnLoggingQueue(std::function<void()> block) {
  if (block) handOver(nullptr, std::move(block));
}

void Log::addLogger(std::shared_ptr<Logger> logger) {
  if (!logger) return;
  handOver(nullptr, [logger = std::move(logger)] { lt_addLogger(logger); });
}

void Log::removeLogger(const std::shared_ptr<Logger>& logger) {
  if (!logger) return;
  handOver(nullptr, [logger] { lt_removeLogger(logger); });
}

void Log::removeAllLoggers() {
  handOver(nullptr, [] { lt_removeAllLoggers(); });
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
  // Most lines fit the stack buffer: one formatting pass, one allocation.
  char buffer[512];
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<std::size_t>(length));
  } else if (length > 0) {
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
  handOver(std::move(logMessage), nullptr);
  // A synchronous message is delivered once every earlier hand-over is.
  if (!asynchronously) state().queue->sync([] {});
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
}

// Appends a hand-over and schedules a drain unless one is already on its way.
void Log::handOver(std::shared_ptr<LogMessage> message, std::function<void()> change) {
  LogState& s = state();
  bool schedule = false;
  {
    std::unique_lock lock(s.pendingMutex);
    if (message) {
      // Bounds the backlog: with 1000 undelivered messages the caller waits here.
      s.room.wait(lock, [&] { return s.undelivered < kMaxUndelivered; });
      ++s.undelivered;
    }
    s.pending.push_back({std::move(message), std::move(change)});
    s.pendingCount.fetch_add(1, std::memory_order_release);
    schedule = !s.drainScheduled;
    s.drainScheduled = true;
  }
  if (schedule) s.queue->async([] { Log::lt_drain(); });
}

// On the logging queue: delivers every hand-over in order, lingering briefly
// for more before the queue goes idle.
void Log::lt_drain() {
  LogState& s = state();
  std::deque<Pending> batch;
  for (;;) {
    {
      std::lock_guard lock(s.pendingMutex);
      if (s.pending.empty()) {
        s.drainScheduled = false;
        return;
      }
      batch.swap(s.pending);
      s.pendingCount.fetch_sub(batch.size(), std::memory_order_relaxed);
    }
    for (auto& item : batch) {
      if (item.change) {
        item.change();
        continue;
      }
      lt_log(item.message);
      item.message.reset();
      bool wake = false;
      {
        std::lock_guard lock(s.pendingMutex);
        if (s.undelivered-- == kMaxUndelivered || s.freedSinceWake > 0) {
          // A caller may wait for room: wake it for the first slot, then
          // only every so often, so a full backlog does not cost a thread
          // switch per message.
          auto now = std::chrono::steady_clock::now();
          wake = ++s.freedSinceWake >= 64 || now - s.lastWake >= kWakeInterval;
          if (wake) {
            s.freedSinceWake = 0;
            s.lastWake = now;
          }
        }
      }
      if (wake) s.room.notify_all();
    }
    batch.clear();
    lt_endOfBatch();
    {
      std::lock_guard lock(s.pendingMutex);
      if (s.freedSinceWake > 0) {
        s.freedSinceWake = 0;
        s.room.notify_all();
      }
    }
    auto until = std::chrono::steady_clock::now() + kDrainLinger;
    while (s.pendingCount.load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }
}

void Log::lt_endOfBatch() {
  LogState& s = state();
  bool inOrder = s.processorCount.load() < 2 || s.loggers.size() < 2;
  for (const auto& node : s.loggers) {
    if (!node->logger->implementsEndOfBatch()) continue;
    if (inOrder) {
      node->loggerQueue->sync([&] { node->logger->endOfBatch(); });
    } else {
      s.group.async(node->loggerQueue, [logger = node->logger] { logger->endOfBatch(); });
    }
  }
  if (!inOrder) s.group.wait();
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
