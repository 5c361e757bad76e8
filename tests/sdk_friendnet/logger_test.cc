/*
 * Tests FNLogger and FNSettings: a logger is active only when its behavior is in the settings'
 * logging set, active loggers take serial numbers counting from 1111, buffered text is written on
 * emitToNSLog with an "FNSDKLog: " prefix, long entries are truncated, registered strings are
 * masked, timed entries need a registered start, and the install ping runs at most once per
 * arming. Output is compared through the fixture's captured log_ lines and its logged() count of
 * lines containing a text.
 */
#include "sdk/friendnet/logger.h"

#include <gtest/gtest.h>

#include "tests/kit/manual_clock.h"
#include "tests/sdk_friendnet/fn_fixture.h"

namespace {

class LoggerTest : public fntest::FNTest {};

TEST_F(LoggerTest, InactiveLoggerCollectsNothing) {
  // The default set holds only developer_errors, so a request logger is inactive: its serial
  // number is 0, appends are dropped and emitting writes nothing.
  FNLogger logger(kFNLoggingBehaviorFNRequests);
  EXPECT_FALSE(logger.isActive());
  EXPECT_EQ(logger.loggerSerialNumber(), 0u);
  logger.appendString("x");
  logger.appendFormat("%d", 1);
  EXPECT_EQ(logger.contents(), "");
  logger.emitToNSLog();
  EXPECT_TRUE(log_.empty());
}

TEST_F(LoggerTest, SerialNumbersStartAt1111AndEntriesEmit) {
  FNSettings::setLoggingBehavior(std::set<std::string>{kFNLoggingBehaviorFNRequests});
  FNLogger logger(kFNLoggingBehaviorFNRequests);
  EXPECT_EQ(logger.loggerSerialNumber(), 1111u);
  // A new serial number continues right after the one given to this logger.
  EXPECT_EQ(FNLogger::newSerialNumber(), 1112u);
  // A key with an empty value is left out; other keys become an indented "key:\tvalue" line
  // followed by a newline.
  logger.appendKey("empty", "");
  logger.appendKey("key", "value");
  logger.appendFormat("n=%d s=%@", 7, std::string("t"));
  logger.emitToNSLog();
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "FNSDKLog:   key:\tvalue\nn=7 s=t");
  // Emitting empties the buffer, while the logger keeps its serial number for later entries.
  EXPECT_EQ(logger.contents(), "");
  logger.appendString("again");
  logger.emitToNSLog();
  EXPECT_EQ(log_.back(), "FNSDKLog: again");
  EXPECT_EQ(logger.loggerSerialNumber(), 1111u);
}

TEST_F(LoggerTest, EntriesAreCutAt10000Characters) {
  FNSettings::setLoggingBehavior(std::set<std::string>{"x"});
  // 10000 characters pass unchanged; one more puts "TRUNCATED: " in front of the text cut back to
  // 10000.
  FNLogger::singleShotLogEntry("x", std::string(10000, 'a'));
  FNLogger::singleShotLogEntry("x", std::string(10001, 'b'));
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0], "FNSDKLog: " + std::string(10000, 'a'));
  EXPECT_EQ(log_[1], "FNSDKLog: TRUNCATED: " + std::string(10000, 'b'));
}

TEST_F(LoggerTest, RegisteredTokensAreMaskedEvenWhenLoggingWasOff) {
  FNSettings::setLoggingBehavior(std::set<std::string>{});
  // Registration happens while the logging set is empty, yet the mask applies once logging is back
  // on.
  FNLogger::registerStringToReplace("TOKEN", std::string(kFNAccessTokenReplacement));
  FNSettings::setLoggingBehavior(std::nullopt);
  FNLogger::singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors, "a TOKEN and TOKEN");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "FNSDKLog: a ACCESS_TOKEN_REMOVED and ACCESS_TOKEN_REMOVED");
  // Registering nullopt for a string removes its mask.
  FNLogger::registerStringToReplace("TOKEN", std::nullopt);
  FNLogger::singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors, "TOKEN");
  EXPECT_EQ(log_.back(), "FNSDKLog: TOKEN");
}

TEST_F(LoggerTest, TimedEntriesNeedAStart) {
  // The manual clock moves only when advanced, so 0.25 s shows as exactly "250 msec".
  kit::ManualClockScope clock;
  FNSettings::setLoggingBehavior(
      std::set<std::string>{kFNLoggingBehaviorPerformanceCharacteristics});
  int tag = 0;
  // Without a registered start time this entry is not logged.
  FNLogger::singleShotLogEntryTimestamp(kFNLoggingBehaviorPerformanceCharacteristics, &tag,
                                        "none ");
  EXPECT_TRUE(log_.empty());
  FNLogger::registerCurrentTime(kFNLoggingBehaviorPerformanceCharacteristics, &tag);
  clock.advance(0.25);
  // %@ is replaced by ": " and the elapsed time is appended after the text.
  FNLogger::singleShotLogEntryTimestamp(kFNLoggingBehaviorPerformanceCharacteristics, &tag,
                                        "login took %@", std::string(": "));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "FNSDKLog: login took : 250 msec");
  // The start time was used up by the entry before, so this one logs nothing.
  FNLogger::singleShotLogEntryTimestamp(kFNLoggingBehaviorPerformanceCharacteristics, &tag,
                                        "again");
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(LoggerTest, ManyOutstandingStartTimesAreReported) {
  // Developer errors are enabled because the warning about too many start times goes out under
  // that behavior.
  FNSettings::setLoggingBehavior(std::set<std::string>{kFNLoggingBehaviorPerformanceCharacteristics,
                                                       kFNLoggingBehaviorDeveloperErrors});
  std::vector<int> tags(1001);
  for (int i = 0; i < 1000; ++i) {
    FNLogger::registerCurrentTime(kFNLoggingBehaviorPerformanceCharacteristics,
                                  &tags[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(logged("Unexpectedly large number"), 0);
  // 1000 outstanding start times pass silently; the 1001st produces one warning.
  FNLogger::registerCurrentTime(kFNLoggingBehaviorPerformanceCharacteristics, &tags[1000]);
  EXPECT_EQ(logged("Unexpectedly large number of outstanding perf logging start times"), 1);
}

TEST_F(LoggerTest, SettingsDefaultsAndInstallPingScheduling) {
  EXPECT_EQ(FNSettings::loggingBehavior(), std::set<std::string>{"developer_errors"});
  FNSettings::setLoggingBehavior(std::set<std::string>{});
  EXPECT_TRUE(FNSettings::loggingBehavior().empty());
  // nullopt restores the default set.
  FNSettings::setLoggingBehavior(std::nullopt);
  EXPECT_EQ(FNSettings::loggingBehavior(), std::set<std::string>{"developer_errors"});

  kit::ManualClockScope clock;
  std::vector<std::optional<std::string>> pings;
  FNSettings::setPublishInstallAction(
      [&](const std::optional<std::string>& id) { pings.push_back(id); });
  FNSettings::setShouldAutoPublishInstall(false);
  // While auto publishing is off the call sends nothing, and the once-only guard stays unspent.
  FNSettings::autoPublishInstall("first");
  // Pings are posted to the main run loop, so it must run before counting them.
  rl::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(pings.empty());
  FNSettings::setShouldAutoPublishInstall(true);
  // Of five calls only the first, with id "app", produces a ping.
  for (int i = 0; i < 5; ++i)
    FNSettings::autoPublishInstall(i == 0 ? std::optional<std::string>("app") : std::nullopt);
  rl::RunLoop::main().runUntilIdle();
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0], "app");  // the guard was not spent while switched off
  // Rearming allows exactly one more ping, here with no id.
  FNSettings::rearmAutoPublishInstall();
  FNSettings::autoPublishInstall(std::nullopt);
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(pings.size(), 2u);
}

}  // namespace
