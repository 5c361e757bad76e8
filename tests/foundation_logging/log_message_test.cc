/*
 * Tests the path and string helpers and how LogMessage fills its fields. FileNameFromPath takes
 * the last path component without its last extension, either as a view into the caller's bytes or,
 * with kCopyFileName, as an owned copy. CopyCString duplicates text into memory the caller frees
 * with std::free. The LogMessage constructor takes its timestamp from the manual clock, its thread
 * number from the current thread and its queue label from the current dispatch queue.
 */
#include "foundation/logging/log_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/runloop/dispatch_queue.h"
#include "tests/kit/manual_clock.h"

namespace {

TEST(FileNameFromPath, TakesLastComponentWithoutExtension) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/Users/dev/Project/Sources/Foo.m", "Foo"},
      {"Foo.m", "Foo"},
      {"/var/my.dir/Foo", "Foo"},
      {"/a/b/Foo.tar.gz", "Foo.tar"},
      {"/a/b/", ""},
      {"Foo", "Foo"},
  };
  // Only the last extension is dropped ("Foo.tar.gz" gives "Foo.tar"), a dot in a directory name
  // is ignored, and a trailing slash gives an empty name.
  for (const auto& c : cases) {
    auto view = FileNameFromPath(c.path);
    ASSERT_TRUE(view) << c.path;
    EXPECT_EQ(*view, c.expected) << c.path;
    EXPECT_EQ(FileNameFromPath(c.path, kCopyFileName).value(), c.expected) << c.path;
  }
  // A null path gives no value in both modes.
  EXPECT_FALSE(FileNameFromPath(nullptr));
  EXPECT_FALSE(FileNameFromPath(nullptr, kCopyFileName));
}

TEST(FileNameFromPath, ViewRefersToTheGivenBytes) {
  const char* path = "/x/Bar.cc";
  auto view = FileNameFromPath(path);
  // "/x/" is three bytes, so the view starts at "Bar" inside the original string, not in a copy.
  EXPECT_EQ(view->data(), path + 3);
}

TEST(CopyCString, CopiesIncludingTerminatorAndNullGivesNull) {
  EXPECT_EQ(CopyCString(nullptr), nullptr);
  const char* text = "abc";
  char* copy = CopyCString(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, "abc");
  // The copy is released with std::free, the matching call for it.
  std::free(copy);
}

TEST(LogMessage, FillsFieldsFromCallerAndClock) {
  kit::ManualClockScope clock(base::Date::fromTimeIntervalSince1970(1368911049.5));
  std::string file = "/src/dir.x/Widget.cc";
  std::string function = "void Widget::draw()";
  auto text = MakeLogText("hello");
  LogMessage m(text, 7, 4, 3, file.c_str(), function.c_str(), 42, base::Value("tag"),
               LogMessage::kCopyFile);
  EXPECT_EQ(m.logLevel, 7);
  EXPECT_EQ(m.logFlag, 4);
  EXPECT_EQ(m.logContext, 3);
  EXPECT_EQ(m.logMsg, text);
  EXPECT_EQ(m.lineNumber, 42);
  EXPECT_EQ(m.tag, base::Value("tag"));
  EXPECT_EQ(m.timestamp, clock.now());
  // The file is copied (bit 0), the function borrowed.
  EXPECT_NE(m.file, file.c_str());
  EXPECT_STREQ(m.file, file.c_str());
  EXPECT_EQ(m.function, function.c_str());
  // The extension and the "dir.x" folder name are both dropped, leaving "Widget".
  EXPECT_EQ(m.fileName().value(), "Widget");
  EXPECT_EQ(m.methodName().value(), function);
  // Only the low 32 bits of the thread id are kept.
  EXPECT_EQ(static_cast<unsigned long long>(m.machThreadID),
            base::currentThreadID() & 0xFFFFFFFFull);
}

TEST(LogMessage, NullFunctionAndFileGiveNone) {
  LogMessage m(MakeLogText("x"), 0, 1, 0, nullptr, nullptr, 0, {},
               LogMessage::kCopyFile | LogMessage::kCopyFunction);
  EXPECT_FALSE(m.fileName());
  EXPECT_FALSE(m.methodName());
}

TEST(LogMessage, ThreadIDIsLowerCaseHex) {
  LogMessage m(MakeLogText("x"), 0, 1, 0, nullptr, nullptr, 0, {}, 0);
  // 6659 is 0x1a03, written in lower case without a prefix.
  m.machThreadID = 6659;
  EXPECT_EQ(m.threadID(), "1a03");
}

TEST(LogMessage, KeepsTheLabelOfTheCallersQueue) {
  auto queue = rl::DispatchQueue::serial("test.label.queue");
  std::unique_ptr<LogMessage> fromQueue;
  queue->sync([&] {
    fromQueue = std::make_unique<LogMessage>(MakeLogText("x"), 0, 1, 0, nullptr, nullptr, 0,
                                             base::Value(), 0);
  });
  ASSERT_NE(fromQueue->queueLabel, nullptr);
  EXPECT_STREQ(fromQueue->queueLabel, "test.label.queue");

  std::unique_ptr<LogMessage> fromThread;
  // A plain thread is on no dispatch queue, so its message has no label.
  std::thread([&] {
    fromThread = std::make_unique<LogMessage>(MakeLogText("x"), 0, 1, 0, nullptr, nullptr, 0,
                                              base::Value(), 0);
  }).join();
  EXPECT_EQ(fromThread->queueLabel, nullptr);
}

}  // namespace
