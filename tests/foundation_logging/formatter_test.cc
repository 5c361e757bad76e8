/*
 * Tests the context filter formatters, the shared context set, the dispatch-queue formatter's
 * choice and width of labels and its date text, and the file formatter's use of the device time
 * zone. Every message comes from messageWithContext, which builds a LogMessage on the calling
 * thread, so the message carries the label of the queue it was made on. The queue formatter tests
 * run inside a LogSandbox and pin the manual clock, so each formatted date is a fixed string.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/logging/context_filter_log_formatter.h"
#include "foundation/logging/dispatch_queue_log_formatter.h"
#include "foundation/logging/file_logger.h"
#include "platform/base/device_settings.h"
#include "platform/runloop/dispatch_queue.h"
#include "logging_test_support.h"
#include "tests/kit/manual_clock.h"

namespace {

// Text "text" with flag 4, no file or function, and no copy options; only the context varies.
std::unique_ptr<LogMessage> messageWithContext(int context) {
  return std::make_unique<LogMessage>(MakeLogText("text"), 0, 4, context, nullptr, nullptr, 0,
                                      base::Value(), 0);
}

TEST(ContextFilters, PassOrDropByContext) {
  ContextWhitelistFilterLogFormatter white;
  ContextBlacklistFilterLogFormatter black;
  auto m = messageWithContext(7);
  // Empty lists: the whitelist drops everything, the blacklist passes the
  // message's own text object.
  EXPECT_EQ(white.formatLogMessage(*m), nullptr);
  // Compared by pointer: a passing filter returns the message's own text object, not a copy.
  EXPECT_EQ(black.formatLogMessage(*m), m->logMsg);

  white.addToWhitelist(7);
  white.addToWhitelist(3);
  black.addToBlacklist(7);
  EXPECT_EQ(white.formatLogMessage(*m), m->logMsg);
  EXPECT_EQ(black.formatLogMessage(*m), nullptr);
  // Context 0 is not on the whitelist, so the message is dropped.
  EXPECT_EQ(white.formatLogMessage(*messageWithContext(0)), nullptr);
  EXPECT_TRUE(white.isOnWhitelist(3));
  auto list = white.whitelist();
  // Sorted first, so the check does not depend on the order whitelist() returns.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<int>{3, 7}));

  white.removeFromWhitelist(7);
  black.removeFromBlacklist(7);
  EXPECT_EQ(white.formatLogMessage(*m), nullptr);
  EXPECT_EQ(black.formatLogMessage(*m), m->logMsg);
  EXPECT_TRUE(black.blacklist().empty());
}

TEST(LoggingContextSet, IsSafeFromSeveralThreads) {
  LoggingContextSet set;
  std::vector<std::thread> threads;
  // Four threads add disjoint ranges, 0 to 3999 in all, so every add must survive for the size to
  // be 4000.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&set, t] {
      for (int i = 0; i < 1000; ++i) set.addToSet(t * 1000 + i);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(set.currentSet().size(), 4000u);
  EXPECT_TRUE(set.isInSet(3999));
}

// The sandbox's device is on UTC.
class DispatchQueueLogFormatterTest : public ::testing::Test {
 protected:
  // The sandbox is a member, so it lasts for the whole test and sets the device to UTC.
  logtest::LogSandbox sandbox_;
};

TEST_F(DispatchQueueLogFormatterTest, LabelsMainQueueQueuesAndThreads) {
  DispatchQueueLogFormatter formatter;
  // Made on the main thread, outside any other queue: the main queue.
  auto onMain = messageWithContext(0);
  ASSERT_NE(onMain->queueLabel, nullptr);
  EXPECT_STREQ(onMain->queueLabel, rl::kMainQueueLabel);
  // The main queue's label is shown as "main".
  EXPECT_EQ(formatter.queueThreadLabelForLogMessage(*onMain), "main");

  std::unique_ptr<LogMessage> onQueue;
  // Built inside a sync on a serial queue, so the message carries "app.worker" as its label.
  rl::DispatchQueue::serial("app.worker")->sync([&] { onQueue = messageWithContext(0); });
  EXPECT_EQ(formatter.queueThreadLabelForLogMessage(*onQueue), "app.worker");
  // The replacement comes first, then the label it replaces.
  formatter.setReplacementString("wk", "app.worker");
  EXPECT_EQ(formatter.replacementStringForQueueLabel("app.worker").value(), "wk");
  EXPECT_EQ(formatter.queueThreadLabelForLogMessage(*onQueue), "wk");
  // An empty replacement clears it, and the raw label shows again.
  formatter.setReplacementString(std::nullopt, "app.worker");
  EXPECT_EQ(formatter.queueThreadLabelForLogMessage(*onQueue), "app.worker");

  // A global queue on an unnamed thread shows the thread number, never
  // replaced; on a named thread the thread's name.
  auto onGlobal = messageWithContext(0);
  onGlobal->queueLabel = rl::kGlobalQueueLabelDefault;
  onGlobal->threadName.clear();
  // 6659 is 0x1a03, so the thread number appears as "1a03".
  onGlobal->machThreadID = 6659;
  formatter.setReplacementString("never", "1a03");
  EXPECT_EQ(formatter.queueThreadLabelForLogMessage(*onGlobal), "1a03");
  onGlobal->threadName = "decoder";
  // A thread's name, unlike a thread number, is replaced.
  formatter.setReplacementString("dec", "decoder");
  EXPECT_EQ(formatter.queueThreadLabelForLogMessage(*onGlobal), "dec");
}

TEST_F(DispatchQueueLogFormatterTest, LabelWidth) {
  struct Case {
    std::uint32_t min, max;
    const char* label;
  } cases[] = {{6, 0, "main  "}, {0, 3, "mai"}, {0, 0, "main"}, {2, 10, "main"}, {3, 3, "mai"}};
  auto m = messageWithContext(0);
  // The cases show the rules: a minimum pads with spaces ("main" to "main  "), a maximum truncates
  // ("mai"), and 0 leaves that side unbounded.
  for (const auto& c : cases) {
    DispatchQueueLogFormatter formatter;
    formatter.setMinQueueLength(c.min);
    formatter.setMaxQueueLength(c.max);
    EXPECT_EQ(formatter.queueThreadLabelForLogMessage(*m), c.label) << c.min << "/" << c.max;
  }
}

TEST_F(DispatchQueueLogFormatterTest, FormatsDateLabelAndText) {
  kit::ManualClockScope clock(base::Date::fromTimeIntervalSince1970(1368911049.25));
  auto m = messageWithContext(0);
  DispatchQueueLogFormatter formatter;
  // 1368911049.25 seconds gives the UTC text shown, with the quarter second written as 250
  // milliseconds.
  EXPECT_EQ(*formatter.formatLogMessage(*m), "2013-05-18 21:04:09:250 [main] text");
  // Serving two loggers switches to per-thread date formatters, same text.
  class Dummy : public Logger {
    void logMessage(const LogMessage&) override {}
    std::shared_ptr<LogFormatter> logFormatter() override { return nullptr; }
    void setLogFormatter(std::shared_ptr<LogFormatter>) override {}
  } a, b;
  // Serving a second logger is what switches the formatter to per-thread date formatters.
  formatter.didAddToLogger(a);
  formatter.didAddToLogger(b);
  std::string fromThread;
  // Formatted on a new thread, which needs its own date formatter in that mode.
  std::thread([&] { fromThread = formatter.stringFromDate(m->timestamp); }).join();
  EXPECT_EQ(fromThread, "2013-05-18 21:04:09:250");
  // Both removals undo the two adds made above.
  formatter.willRemoveFromLogger(a);
  formatter.willRemoveFromLogger(b);
}

TEST_F(DispatchQueueLogFormatterTest, FileFormatterUsesTheDeviceTimeZone) {
  kit::ManualClockScope clock(base::Date::fromTimeIntervalSince1970(1368911049.5));
  kit::Sandbox::changeDevice([](base::DeviceSettings& d) { d.timeZone = "Europe/Berlin"; });
  auto m = messageWithContext(0);
  LogFileFormatterDefault formatter;
  // The same instant reads two hours ahead of UTC, with slashes and two spaces before the text.
  EXPECT_EQ(*formatter.formatLogMessage(*m), "2013/05/18 23:04:09:500  text");
  // A custom date function replaces only the date; the two-space separator stays.
  LogFileFormatterDefault custom([](base::Date) { return std::string("D"); });
  EXPECT_EQ(*custom.formatLogMessage(*m), "D  text");
}

}  // namespace
