#include "foundation/logging/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"

namespace {

// The logging queue carries this key; its value is the key's address.
char gLoggingQueueKey;

constexpr std::size_t kMaxUndelivered = 1000;
// How long a drain waits for a run's worth of messages before it delivers
// what it has or lets the logging thread sleep: a steady stream then costs
// neither a wake-up nor a lock round per message.
constexpr auto kDrainLinger = std::chrono::microseconds(50);
// A waiting caller is woken at the first free slot, then, while the backlog
// stays full, only every so often: not a thread switch per message.
constexpr std::size_t kWakeEvery = 64;
constexpr auto kWakeInterval = std::chrono::microseconds(100);

// One hand-over to the logging queue: a message, or a change of the logger
// list, kept in the order the calls were made.
struct Pending {
  std::shared_ptr<LogMessage> message;
  std::function<void()> change;
};

// Messages are delivered in runs of up to this many, in one turn of a lone
// logger's queue. Delivered runs go back to the callers, who destroy them on
// a later hand-over: memory is then freed on the thread that allocated it,
// and the two threads do not fight over the allocator's locks.
constexpr std::size_t kRun = 64;
constexpr std::size_t kMaxDelivered = 4 * kMaxUndelivered;

struct LogState {
  rl::QueuePtr queue = rl::DispatchQueue::serial("app.logging");
  rl::Group group;
  std::vector<std::shared_ptr<LoggerNode>> loggers;  // logging queue only

  // Hand-overs waiting for the logging queue. One drain block at a time
  // delivers them in order, so a burst costs one queue block, not one each.
  // The two vectors trade places, so neither side allocates in steady state.
  std::mutex pendingMutex;
  std::condition_variable room;
  std::vector<Pending> pending;
  std::vector<Pending> draining;  // logging queue only
  std::vector<std::shared_ptr<LogMessage>> delivered;
  std::atomic<std::size_t> pendingCount{0};
  // Messages handed over, not yet delivered, and callers waiting for room.
  // Both change under pendingMutex on the caller's side; the logging queue
  // counts deliveries without it and takes it only to wake a waiting caller.
  std::atomic<std::size_t> undelivered{0};
  std::atomic<std::size_t> waiting{0};
  std::size_t freedSinceWake = 0;  // logging queue only
  std::chrono::steady_clock::time_point lastWake;
  bool drainScheduled = false;

  std::atomic<unsigned> processorCount{1};
  base::NotificationObserver terminateObserver;

  LogState() {
    loggers.reserve(4);
    pending.reserve(kMaxUndelivered);
    draining.reserve(kMaxUndelivered);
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
  auto message =
      std::make_shared<LogMessage>(MakeLogText(base::printfStringV(format, args)), level, flag,
                                   context, file, function, line, std::move(tag), 0);
  queueLogMessage(std::move(message), asynchronous);
}

void Log::queueLogMessage(std::shared_ptr<LogMessage> logMessage, bool asynchronously) {
  if (!logMessage) return;
  handOver(std::move(logMessage), nullptr);
  // A synchronous message is delivered once every earlier hand-over is.
  if (!asynchronously) state().queue->sync([] {});
}

void Log::flushLog() {
  LogState& s = state();
  s.queue->sync([] { lt_flush(); });
  std::vector<std::shared_ptr<LogMessage>> delivered;
  {
    std::lock_guard lock(s.pendingMutex);
    delivered.swap(s.delivered);
  }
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

void Log::lt_log(const std::shared_ptr<LogMessage>* messages, std::size_t count) {
  LogState& s = state();
  // One logger has nothing to wait for between messages: the whole run in
  // one turn of its queue.
  if (s.loggers.size() == 1) {
    const auto& node = s.loggers.front();
    node->loggerQueue->sync([&] {
      for (std::size_t i = 0; i < count; ++i) {
        node->logger->logMessage(*messages[i]);
        lt_delivered(false);
      }
    });
    return;
  }
  // Several: each message reaches every logger before the next one starts,
  // in turn below 2 processors and at the same time otherwise.
  for (std::size_t i = 0; i < count; ++i) {
    const LogMessage& message = *messages[i];
    if (s.processorCount.load() < 2) {
      for (const auto& node : s.loggers)
        node->loggerQueue->sync([&] { node->logger->logMessage(message); });
    } else {
      for (const auto& node : s.loggers)
        s.group.async(node->loggerQueue,
                      [&message, logger = node->logger] { logger->logMessage(message); });
      s.group.wait();
    }
    lt_delivered(false);
  }
}

// Counts one delivered message (none at the end of a run) and wakes callers
// waiting for room: at once for the first free slot and at the end of a
// run, and while the backlog stays full only every so often, so that a full
// backlog does not cost a thread switch per message.
void Log::lt_delivered(bool endOfRun) {
  LogState& s = state();
  if (!endOfRun) {
    s.undelivered.fetch_sub(1);
    ++s.freedSinceWake;
  }
  if (s.freedSinceWake == 0 || s.waiting.load() == 0) return;
  auto now = std::chrono::steady_clock::now();
  if (!endOfRun && s.freedSinceWake < kWakeEvery && now - s.lastWake < kWakeInterval) return;
  s.freedSinceWake = 0;
  s.lastWake = now;
  // Taking the lock orders the wake after the caller's check of the count.
  { std::lock_guard lock(s.pendingMutex); }
  s.room.notify_all();
}

// Appends a hand-over and schedules a drain unless one is already on its way.
void Log::handOver(std::shared_ptr<LogMessage> message, std::function<void()> change) {
  LogState& s = state();
  bool schedule = false;
  std::vector<std::shared_ptr<LogMessage>> delivered;
  {
    std::unique_lock lock(s.pendingMutex);
    if (message) {
      // Bounds the backlog: with 1000 undelivered messages the caller waits here.
      if (s.undelivered >= kMaxUndelivered) {
        ++s.waiting;
        s.room.wait(lock, [&] { return s.undelivered.load() < kMaxUndelivered; });
        --s.waiting;
      }
      ++s.undelivered;
    }
    s.pending.push_back({std::move(message), std::move(change)});
    s.pendingCount.fetch_add(1, std::memory_order_release);
    schedule = !s.drainScheduled;
    s.drainScheduled = true;
    if (s.delivered.size() >= kRun) delivered.swap(s.delivered);
  }
  if (schedule) s.queue->async([] { Log::lt_drain(); });
  // `delivered` is destroyed here, outside the lock.
}

// On the logging queue: delivers every hand-over in order, lingering briefly
// for more before the queue goes idle.
void Log::lt_drain() {
  LogState& s = state();
  std::vector<Pending>& batch = s.draining;
  std::vector<std::shared_ptr<LogMessage>> run;
  run.reserve(kRun);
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
    // Delivers the run and returns its messages; frees room for callers.
    auto finishRun = [&] {
      if (run.empty()) return;
      lt_log(run.data(), run.size());
      lt_delivered(true);
      {
        std::lock_guard lock(s.pendingMutex);
        if (s.delivered.size() < kMaxDelivered) {
          if (s.delivered.empty()) s.delivered.reserve(kMaxDelivered);
          for (auto& message : run) s.delivered.push_back(std::move(message));
        }
      }
      run.clear();  // what did not fit is freed here
    };
    for (auto& item : batch) {
      if (item.change) {
        finishRun();
        item.change();
        continue;
      }
      run.push_back(std::move(item.message));
      if (run.size() == kRun) finishRun();
    }
    finishRun();
    batch.clear();
    lt_endOfBatch();
    auto until = std::chrono::steady_clock::now() + kDrainLinger;
    while (s.pendingCount.load(std::memory_order_acquire) < kRun &&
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
