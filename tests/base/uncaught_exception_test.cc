#include "platform/base/uncaught_exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace base {
namespace {

std::string gReported;
std::vector<std::string> gStack;

void recordingHandler(const Exception& e) {
  gReported = e.name() + ": " + e.reason();
  gStack = e.callStackSymbols();
}

void printingHandler(const Exception& e) {
  std::fprintf(stderr, "hook saw %s: %s with %zu frames\n", e.name().c_str(), e.reason().c_str(),
               e.callStackSymbols().size());
}

}  // namespace

// Not static, so that the call stack can name it.
[[gnu::noinline]] void raiseFromTestHelper() {
  throw Exception(kInternalInconsistencyException, "broken");
}

namespace {

TEST(UncaughtExceptionTest, HandlerGetsTheExceptionWithItsCallStack) {
  const UncaughtExceptionHandler before = uncaughtExceptionHandler();
  setUncaughtExceptionHandler(recordingHandler);
  EXPECT_EQ(uncaughtExceptionHandler(), recordingHandler);
  try {
    raiseFromTestHelper();
  } catch (const Exception& e) {
    reportUncaughtException(e);
  }
  EXPECT_EQ(gReported, "NSInternalInconsistencyException: broken");
  ASSERT_GT(gStack.size(), 2u);
  bool named = false;
  for (const std::string& line : gStack) {
    // "index image address symbol + offset"
    EXPECT_NE(line.find(" 0x"), std::string::npos) << line;
    EXPECT_NE(line.find(" + "), std::string::npos) << line;
    if (line.find("raiseFromTestHelper") != std::string::npos) named = true;
  }
  EXPECT_TRUE(named);
  EXPECT_EQ(gStack[0].substr(0, 4), "0   ");
  setUncaughtExceptionHandler(before);
  gReported.clear();
  try {
    raiseFromTestHelper();
  } catch (const Exception& e) {
    reportUncaughtException(e);  // no handler: nothing happens
  }
  EXPECT_EQ(gReported, "");
}

TEST(UncaughtExceptionDeathTest, EscapingExceptionReachesTheHandlerBeforeTermination) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setUncaughtExceptionHandler(printingHandler);
        std::thread([] { raiseFromTestHelper(); }).join();
      },
      "hook saw NSInternalInconsistencyException: broken with [1-9][0-9]* frames");
}

}  // namespace
}  // namespace base
