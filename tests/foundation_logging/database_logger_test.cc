#include <gtest/gtest.h>

#include <atomic>

#include "foundation/logging/abstract_database_logger.h"
#include "foundation/logging/log.h"
#include "logging_test_support.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/manual_clock.h"

namespace {

// Counts what the base class asks of its storage.
class CountingDatabaseLogger : public AbstractDatabaseLogger {
 public:
  std::atomic<int> logged{0}, saves{0}, deletes{0}, savesAndDeletes{0};
  std::atomic<bool> accept{true};

 protected:
  bool db_log(const LogMessage&) override {
    ++logged;
    return accept;
  }
  void db_save() override { ++saves; }
  void db_delete() override { ++deletes; }
  void db_saveAndDelete() override { ++savesAndDeletes; }
};

class DatabaseLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_ = std::make_shared<CountingDatabaseLogger>();
    Log::addLogger(logger_);
    Log::flushLog();
  }
  void TearDown() override { logtest::resetLog(); }

  void log(int count) {
    for (int i = 0; i < count; ++i)
      Log::log(true, 0, 4, 0, nullptr, nullptr, 0, base::Value(), "entry %d", i);
    // Delivered, without the flush that would save.
    Log::loggingQueue()->sync([] {});
  }
  // Moves the clock on and lets every block that fell due run.
  void step(double seconds) {
    clock_.advance(seconds);
    rl::RunLoop::main().runUntilIdle(0);
  }

  kit::ManualClockScope clock_;
  std::shared_ptr<CountingDatabaseLogger> logger_;
};

TEST_F(DatabaseLoggerTest, SavesAtTheThresholdAndOnTheInterval) {
  EXPECT_EQ(logger_->saveThreshold(), 500u);
  EXPECT_EQ(logger_->saveInterval(), 60);
  log(499);
  EXPECT_EQ(logger_->saves, 0);
  log(1);
  EXPECT_EQ(logger_->saves, 1);
  // The save suspended the timer: nothing more to save later.
  step(120);
  EXPECT_EQ(logger_->saves, 1);

  // A single message is saved 60 s after it arrived.
  log(1);
  step(59.5);
  EXPECT_EQ(logger_->saves, 1);
  step(0.5);
  EXPECT_EQ(logger_->saves, 2);
}

TEST_F(DatabaseLoggerTest, EitherTriggerCanBeTurnedOff) {
  logger_->setSaveThreshold(0);
  log(600);
  EXPECT_EQ(logger_->saves, 0);
  step(60);
  EXPECT_EQ(logger_->saves, 1);

  logger_->setSaveThreshold(10);
  logger_->setSaveInterval(0);
  log(1);
  step(600);
  EXPECT_EQ(logger_->saves, 1);
  log(9);
  EXPECT_EQ(logger_->saves, 2);
}

TEST_F(DatabaseLoggerTest, LoweringTheThresholdBelowTheBacklogSaves) {
  log(20);
  EXPECT_EQ(logger_->saves, 0);
  logger_->setSaveThreshold(20);  // the current value's neighbour: not below
  logger_->setSaveThreshold(15);
  EXPECT_EQ(logger_->saveThreshold(), 15u);
  EXPECT_EQ(logger_->saves, 1);
}

TEST_F(DatabaseLoggerTest, RefusedMessagesAndEmptyFlushesSaveNothing) {
  logger_->accept = false;
  log(3);
  EXPECT_EQ(logger_->logged, 3);
  Log::flushLog();
  step(120);
  EXPECT_EQ(logger_->saves + logger_->savesAndDeletes, 0);

  logger_->accept = true;
  logger_->setDeleteOnEverySave(true);
  log(1);
  Log::flushLog();
  EXPECT_EQ(logger_->savesAndDeletes, 1);
  EXPECT_EQ(logger_->saves, 0);
}

TEST_F(DatabaseLoggerTest, DeletesByAgeOnItsInterval) {
  EXPECT_EQ(logger_->maxAge(), 604800);
  EXPECT_EQ(logger_->deleteInterval(), 300);
  step(299);
  EXPECT_EQ(logger_->deletes, 0);
  step(1);
  EXPECT_EQ(logger_->deletes, 1);
  step(300);
  EXPECT_EQ(logger_->deletes, 2);

  // A shorter maximum age deletes at once.
  logger_->setMaxAge(3600);
  EXPECT_EQ(logger_->maxAge(), 3600);
  EXPECT_EQ(logger_->deletes, 3);
  // A longer one changes nothing.
  logger_->setMaxAge(7200);
  EXPECT_EQ(logger_->maxAge(), 7200);
  EXPECT_EQ(logger_->deletes, 3);

  // 0 stops deleting; a positive value again deletes at once and restarts.
  logger_->setMaxAge(0);
  EXPECT_EQ(logger_->maxAge(), 0);
  step(1000);
  EXPECT_EQ(logger_->deletes, 3);
  logger_->setMaxAge(3600);
  EXPECT_EQ(logger_->maxAge(), 3600);
  EXPECT_EQ(logger_->deletes, 4);
  step(299);
  EXPECT_EQ(logger_->deletes, 4);
  step(1);
  EXPECT_EQ(logger_->deletes, 5);
}

TEST_F(DatabaseLoggerTest, RemovalSavesPendingEntries) {
  log(2);
  EXPECT_EQ(logger_->saves, 0);
  Log::removeLogger(logger_);
  Log::flushLog();
  logger_->loggerQueue()->sync([] {});
  EXPECT_EQ(logger_->saves, 1);
  step(600);
  EXPECT_EQ(logger_->deletes, 0);  // the delete timer is gone too
}

}  // namespace
