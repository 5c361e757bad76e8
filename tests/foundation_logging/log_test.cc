/*
 * Tests the central Log: ordered delivery to several loggers with one or many processors, null
 * input, flushing, the termination notification, removing loggers, blocking at a thousand
 * undelivered messages, freeing delivered messages, the AbstractLogger base, and per-class log
 * levels. RecordingLogger writes entries such as "A:text" and "flush:A" into a shared Journal, and
 * ordering is checked by each entry's index there. Log's loggers and settings are process-wide, so
 * every test resets them in TearDown.
 */
#include "foundation/logging/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/logging/abstract_logger.h"
#include "logging_test_support.h"
#include "platform/base/notification_center.h"

namespace {

using logtest::Journal;
using logtest::RecordingLogger;

class LogTest : public ::testing::Test {
 protected:
  void TearDown() override { logtest::resetLog(); }
};

void logText(const std::string& text, int flag = 4) {
  // The text goes through "%s", so percent signs in it are not read as format directives.
  Log::log(true, 0, flag, 0, __FILE__, __func__, __LINE__, base::Value(), "%s", text.c_str());
}

// The position of an entry in the journal.
std::size_t indexOf(const std::vector<std::string>& entries, const std::string& entry) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == entry) return i;
  // Adds a failure but still returns, giving entries.size() so the caller's comparisons can run.
  ADD_FAILURE() << "missing " << entry;
  return entries.size();
}

TEST_F(LogTest, DeliversEveryMessageToEachLoggerInOrder) {
  for (unsigned processors : {1u, 8u}) {
    SCOPED_TRACE(processors);
    // Forcing the count runs the same checks with one processor and with eight.
    Log::setProcessorCountForTesting(processors);
    auto journal = std::make_shared<Journal>();
    auto a = std::make_shared<RecordingLogger>("A", journal);
    auto b = std::make_shared<RecordingLogger>("B", journal);
    Log::addLogger(a);
    Log::addLogger(b);
    for (int i = 0; i < 50; ++i) logText("m" + std::to_string(i));
    Log::flushLog();
    auto entries = journal->entries();
    // Fifty messages to each of two loggers make 100 entries.
    ASSERT_EQ(entries.size(), 100u);
    for (int i = 0; i < 50; ++i) {
      std::string m = "m" + std::to_string(i);
      std::size_t ia = indexOf(entries, "A:" + m), ib = indexOf(entries, "B:" + m);
      // One processor: strictly in the order the loggers were added.
      if (processors == 1) {
        EXPECT_EQ(ib, ia + 1);
      }
      // Either way, a message starts only when every logger finished the last.
      if (i > 0) {
        std::string prev = "m" + std::to_string(i - 1);
        EXPECT_LT(std::max(indexOf(entries, "A:" + prev), indexOf(entries, "B:" + prev)),
                  std::min(ia, ib));
      }
    }
    // Reset inside the loop, so the second pass starts without the first pass's loggers.
    logtest::resetLog();
  }
}

TEST_F(LogTest, NullLoggerAndNullFormatAreIgnored) {
  auto journal = std::make_shared<Journal>();
  // Null loggers are ignored when added or removed.
  Log::addLogger(nullptr);
  Log::removeLogger(nullptr);
  Log::addLogger(std::make_shared<RecordingLogger>("A", journal));
  // A null format yields no message; the only entry is from the next call.
  Log::log(true, 0, 1, 0, nullptr, nullptr, 0, base::Value(), nullptr);
  Log::log(false, 0, 1, 0, nullptr, nullptr, 0, base::Value(), "n=%d", 5);
  Log::flushLog();
  EXPECT_EQ(journal->entries(), std::vector<std::string>{"A:n=5"});
}

TEST_F(LogTest, FlushWaitsForEveryLoggerThatFlushesAndSkipsOthers) {
  auto journal = std::make_shared<Journal>();
  // The third argument decides whether the logger takes part in flushes; B does not.
  Log::addLogger(std::make_shared<RecordingLogger>("A", journal, true));
  Log::addLogger(std::make_shared<RecordingLogger>("B", journal, false));
  Log::addLogger(std::make_shared<RecordingLogger>("C", journal, true));
  logText("x");
  Log::flushLog();
  auto entries = journal->entries();
  // Three messages plus flushes for A and C make five entries.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "flush:A"), 1);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "flush:C"), 1);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "flush:B"), 0);
  // Messages handed over before the flush are delivered before it.
  EXPECT_LT(indexOf(entries, "A:x"), indexOf(entries, "flush:A"));
}

TEST_F(LogTest, TerminationFlushesBeforeThePostReturns) {
  auto journal = std::make_shared<Journal>();
  Log::addLogger(std::make_shared<RecordingLogger>("A", journal, true));
  logText("last words");
  // The post returns only after the flush, so the entries are read without calling flushLog.
  base::NotificationCenter::defaultCenter()->post("UIApplicationWillTerminateNotification");
  EXPECT_EQ(journal->entries(), (std::vector<std::string>{"A:last words", "flush:A"}));
}

TEST_F(LogTest, RemovedLoggerIsToldAndReceivesNoMore) {
  auto journal = std::make_shared<Journal>();
  auto a = std::make_shared<RecordingLogger>("A", journal);
  auto never = std::make_shared<RecordingLogger>("N", journal);
  Log::addLogger(a);
  logText("1");
  Log::removeLogger(never);  // never added: nothing happens
  Log::removeLogger(a);
  logText("2");
  Log::flushLog();
  // willRemoveLogger runs on the logger's queue; a sync there waits for it.
  Log::loggingQueue()->sync([] {});
  auto entries = journal->entries();
  // The message sent before removal was delivered and is the first entry.
  EXPECT_EQ(indexOf(entries, "A:1"), 0u);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "A:2"), 0);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "removed:N"), 0);
}

// Holds every message until released, one at a time.
class GateLogger : public RecordingLogger {
 public:
  using RecordingLogger::RecordingLogger;
  // Blocks the delivering thread until release() hands out a permit, one message per permit.
  void logMessage(const LogMessage& m) override {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return permits_ > 0; });
    --permits_;
    ++delivered_;
    lock.unlock();
    RecordingLogger::logMessage(m);
  }
  void release(int count) {
    std::lock_guard lock(mutex_);
    permits_ += count;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long permits_ = 0;
  long delivered_ = 0;
};

TEST_F(LogTest, HandOverBlocksWhileAThousandMessagesAreUndelivered) {
  auto journal = std::make_shared<Journal>();
  auto gate = std::make_shared<GateLogger>("G", journal);
  Log::addLogger(gate);
  // Flushed so the logger is fully added before counting begins.
  Log::flushLog();

  std::mutex mutex;
  std::condition_variable cv;
  int returned = 0;
  std::thread producer([&] {
    for (int i = 0; i < 1001; ++i) {
      logText(std::to_string(i));
      std::lock_guard lock(mutex);
      ++returned;
      cv.notify_all();
    }
  });
  std::unique_lock lock(mutex);
  // The gate holds every delivery, so the first 1000 calls must return with all 1000 messages
  // still undelivered.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return returned == 1000; }));
  // The 1001st call stays blocked while the first message is undelivered.
  EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return returned > 1000; }));
  lock.unlock();
  // One delivery frees room for exactly one more hand-over, the 1001st.
  gate->release(1);
  lock.lock();
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return returned == 1001; }));
  lock.unlock();
  // The rest are released, so the producer and the flush below can finish.
  gate->release(1000);
  producer.join();
  Log::flushLog();
  EXPECT_EQ(journal->entries().size(), 1001u);
}

TEST_F(LogTest, DeliveredMessagesAreReleasedByTheNextCallOrAFlush) {
  auto journal = std::make_shared<Journal>();
  Log::addLogger(std::make_shared<RecordingLogger>("A", journal));
  auto makeMessage = [](const std::string& text) {
    return std::make_shared<LogMessage>(MakeLogText(text), 0, 4, 0, __FILE__, __func__, __LINE__,
                                        base::Value(), 0);
  };
  // A burst larger than the back-pressure bound: every message must still
  // be freed once it has been delivered, whichever thread frees it.
  std::vector<std::weak_ptr<LogMessage>> sent;
  for (int i = 0; i < 2500; ++i) {
    auto message = makeMessage(std::to_string(i));
    // Only a weak reference is kept, so expiry shows that Log no longer holds the message.
    sent.push_back(message);
    // The shared pointer is moved in, so Log's copy is the only strong one.
    Log::queueLogMessage(std::move(message), true);
  }
  Log::flushLog();
  EXPECT_EQ(journal->entries().size(), 2500u);
  EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const auto& m) { return m.expired(); }));
}

// A logger built on the base class, to see its formatter and queue.
class PlainLogger : public AbstractLogger {
 public:
  void logMessage(const LogMessage& m) override {
    // Records whether delivery ran on this logger's own queue and not on the global logging queue.
    onOwnQueue = isOnInternalLoggerQueue() && !isOnGlobalLoggingQueue();
    LogText text = formatter_ ? formatter_->formatLogMessage(m) : m.logMsg;
    // A null text from the formatter means the message is skipped.
    if (text) lines.push_back(*text);
  }
  std::vector<std::string> lines;
  bool onOwnQueue = false;
};

class CountingFormatter : public LogFormatter {
 public:
  LogText formatLogMessage(const LogMessage& m) override {
    // Flag 8 is dropped; any other message is wrapped in angle brackets.
    return m.logFlag == 8 ? nullptr : MakeLogText("<" + *m.logMsg + ">");
  }
  void didAddToLogger(Logger&) override { ++added; }
  void willRemoveFromLogger(Logger&) override { ++removed; }
  std::atomic<int> added{0}, removed{0};
};

TEST_F(LogTest, AbstractLoggerQueueAndFormatter) {
  auto logger = std::make_shared<PlainLogger>();
  // Without a name of its own, the logger and its queue take the class's full name.
  EXPECT_EQ(logger->loggerName().value(), "(anonymous namespace)::PlainLogger");
  EXPECT_EQ(logger->loggerQueue()->label(), "(anonymous namespace)::PlainLogger");
  EXPECT_FALSE(logger->isOnInternalLoggerQueue());

  auto first = std::make_shared<CountingFormatter>();
  auto second = std::make_shared<CountingFormatter>();
  logger->setLogFormatter(first);
  logger->setLogFormatter(first);  // the same again: no callbacks
  EXPECT_EQ(logger->logFormatter(), first);
  EXPECT_EQ(first->added, 1);
  logger->setLogFormatter(second);
  EXPECT_EQ(logger->logFormatter(), second);
  // Replacing the formatter tells the old one it was removed and the new one it was added.
  EXPECT_EQ(first->removed, 1);
  EXPECT_EQ(second->added, 1);

  Log::addLogger(logger);
  logText("kept", 4);
  logText("dropped", 8);  // the formatter returns none: nothing written
  Log::flushLog();
  EXPECT_EQ(logger->lines, std::vector<std::string>{"<kept>"});
  // Delivery ran on the logger's own queue, as AbstractLogger arranges.
  EXPECT_TRUE(logger->onOwnQueue);
}

TEST_F(LogTest, DynamicLevelsOnlyForClassesWithBothAccessors) {
  int level = 3;
  // The class is given a name, a getter and a setter, both bound to the local level.
  LogClass registered{"RegisteredForLevels", [&] { return level; }, [&](int l) { level = l; }};
  LogClass getterOnly{"GetterOnlyForLevels", [] { return 9; }, nullptr};
  Log::addKnownClass(registered);
  Log::addKnownClass(getterOnly);

  EXPECT_TRUE(Log::isRegisteredClass(registered));
  // A class counts as registered only when it has both a getter and a setter.
  EXPECT_FALSE(Log::isRegisteredClass(getterOnly));
  // -1 marks a class without dynamic levels, as it does an unknown name.
  EXPECT_EQ(Log::logLevelForClass(getterOnly), -1);
  Log::setLogLevelForClass(5, getterOnly);  // does nothing, calls nothing

  Log::setLogLevelForClassWithName(7, "RegisteredForLevels");
  // Setting by name reached the class's setter, which changed the local level.
  EXPECT_EQ(level, 7);
  EXPECT_EQ(Log::logLevelForClassWithName("RegisteredForLevels"), 7);
  EXPECT_EQ(Log::logLevelForClassWithName("NoSuchClass"), -1);
  auto names = Log::registeredClassNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "RegisteredForLevels"), names.end());
  // Only the class with both accessors is listed.
  EXPECT_EQ(std::find(names.begin(), names.end(), "GetterOnlyForLevels"), names.end());
}

}  // namespace
