/*
 * Tests the file logger and its log-file manager against a temporary directory. It covers which
 * names count as log files, pruning of archived files past a limit, rolling by size and by age,
 * resuming the newest file at start-up, folder and file modes, planted links, escaping of written
 * text, and where the archived mark is kept. The fixture forces side files for the mark unless a
 * subclass clears sideFiles_ before SetUp runs. It records every logger it adds so TearDown can
 * wait on their queues after the log is reset. PlainFormatter makes each file's contents equal the
 * logged text plus the newline the logger appends.
 */
#include "foundation/logging/file_logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/logging/log.h"
#include "logging_test_support.h"
#include "platform/base/device_settings.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/files.h"
#include "tests/kit/manual_clock.h"

namespace fs = std::filesystem;

namespace {

// Writes the message text unchanged, so sizes are easy to reason about.
class PlainFormatter : public LogFormatter {
 public:
  // Returns the message's own text object, so a file's byte count is just the text plus the
  // newline the file logger adds.
  LogText formatLogMessage(const LogMessage& m) override { return m.logMsg; }
};

class FileLoggerTest : public ::testing::Test {
 protected:
  // The side-file switch is global and read here from sideFiles_, so a derived fixture has to set
  // the field in its constructor; TearDown turns the switch back off.
  void SetUp() override { LogFileInfo::setForceSideFilesForTesting(sideFiles_); }
  void TearDown() override {
    // The reset comes first because it is what queues the removal work that the syncs below wait
    // for.
    logtest::resetLog();
    // Removal archives on each logger's queue; let it finish before the
    // test, or the process, moves on.
    for (const auto& logger : added_) logger->loggerQueue()->sync([] {});
    LogFileInfo::setForceSideFilesForTesting(false);
  }

  // Only a path: the directory is made by makeFile, or by the manager on its first file.
  std::string dir() const { return (tmp_.path() / "Logs").string(); }

  // A log file made at the clock's time, archived or not.
  std::string makeFile(const std::string& id, bool archived) {
    fs::create_directories(dir());
    // Ids must be six upper-case hex digits for the manager to list the file, as
    // RecognisesLogFileNames shows.
    std::string path = dir() + "/log-" + id + ".txt";
    std::ofstream(path) << id << "\n";
    // Records the creation date from the manual clock, so files sort newest-first in the order
    // makeFile was called.
    LogFileInfo::recordCreationDateIfNeeded(path);
    LogFileInfo(path).setIsArchived(archived);
    return path;
  }

  std::vector<std::string> names(LogFileManagerDefault& manager) {
    auto n = manager.sortedLogFileNames();
    return n;
  }

  void logLine(const std::string& text) {
    // Passing the text through "%s" keeps any percent signs in it from being read as format
    // directives.
    Log::log(true, 0, 4, 0, nullptr, nullptr, 0, base::Value(), "%s", text.c_str());
  }

  std::shared_ptr<FileLogger> addLogger(const std::shared_ptr<LogFileManagerDefault>& manager) {
    auto logger = std::make_shared<FileLogger>(manager);
    logger->setLogFormatter(std::make_shared<PlainFormatter>());
    Log::addLogger(logger);
    // Kept so TearDown can wait on this logger's queue once the log has been reset.
    added_.push_back(logger);
    return logger;
  }

  bool sideFiles_ = true;
  std::vector<std::shared_ptr<FileLogger>> added_;
  // Declared last, so it is destroyed before the loggers in added_, after TearDown has drained
  // their queues.
  kit::TempDir tmp_;
};

TEST_F(FileLoggerTest, RecognisesLogFileNames) {
  LogFileManagerDefault manager(dir());
  struct Case {
    const char* name;
    bool isLog;
  } cases[] = {{"log-3F2A9C.txt", true},  {"log-3F2A9C.log", true},
               {"log-3F2A9C", true},      {"log-3f2a9c.txt", false},
               {"log-3F2A9", false},      {"xlog-3F2A9C.txt", false},
               {"log-3F2A9G.txt", false}, {".log-3F2A9C.txt.attributes", false}};
  // The table gives the pattern: "log-", six upper-case hex digits, then ".txt", ".log" or
  // nothing. Lower case, five digits, a non-hex "G", an extra prefix and a hidden ".attributes"
  // side file are all rejected.
  for (const auto& c : cases) EXPECT_EQ(manager.isLogFile(c.name), c.isLog) << c.name;
  auto made = manager.createNewLogFile();
  ASSERT_TRUE(made);
  std::string name = fs::path(*made).filename();
  EXPECT_TRUE(manager.isLogFile(name)) << name;
  EXPECT_EQ(fs::path(name).extension(), ".txt");
  EXPECT_EQ(manager.unsortedLogFileNames(), std::vector<std::string>{name});
}

TEST_F(FileLoggerTest, DeletesArchivedFilesBeyondTheLimit) {
  struct Case {
    std::uint32_t limit;
    int archived;
    bool current;
    std::size_t remaining;
  } cases[] = {
      {5, 7, true, 6},   // the current file plus five archived
      {2, 3, false, 2},  // newest archived: none spared
      {0, 4, true, 5},   // no limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // Each case starts from an empty directory and its own clock, so earlier cases leave no files
    // or dates behind.
    fs::remove_all(dir());
    kit::ManualClockScope clock;
    std::vector<std::string> made;
    for (int i = 0; i < c.archived; ++i) {
      // "00000" plus one digit keeps the id at six characters while i is below 10, which covers
      // every case here.
      made.push_back(makeFile("00000" + std::to_string(i), true));
      // A minute between files gives each one a distinct, increasing creation date.
      clock.advance(60);
    }
    // Made last, so it is the newest file and the only unarchived one.
    if (c.current) made.push_back(makeFile("AAAAAA", false));
    LogFileManagerDefault manager(dir());
    manager.setMaximumNumberOfLogFiles(c.limit);
    Log::flushLog();  // the limit's change prunes on the logging queue
    // Pruning runs again directly, so the check does not depend only on the queued prune.
    manager.deleteOldLogFiles();
    auto left = manager.sortedLogFilePaths();
    ASSERT_EQ(left.size(), c.remaining);
    // The survivors are the newest ones.
    std::vector<std::string> newest(made.rbegin(), made.rbegin() + c.remaining);
    EXPECT_EQ(left, newest);
  }
}

TEST_F(FileLoggerTest, RollsWhenAWriteReachesTheMaximumSize) {
  kit::ManualClockScope clock;
  auto manager = std::make_shared<LogFileManagerDefault>(dir());
  auto logger = addLogger(manager);
  // The limit is in bytes and is checked after a write lands, as the next lines show.
  logger->setMaximumFileSize(9);
  EXPECT_EQ(logger->maximumFileSize(), 9u);
  logLine("1234567");  // 8 bytes with its newline
  Log::flushLog();
  ASSERT_EQ(manager->sortedLogFileInfos().size(), 1u);
  EXPECT_FALSE(manager->sortedLogFileInfos()[0]->isArchived());
  logLine("8");  // exactly 9 bytes now: rolls
  Log::flushLog();
  auto infos = manager->sortedLogFileInfos();
  // Rolling only archives the full file; no new file exists until the next message arrives.
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_TRUE(infos[0]->isArchived());
  // The write that reached the limit still went into the old file before it was archived.
  EXPECT_EQ(kit::readFile(infos[0]->filePath()), "1234567\n8\n");

  // A second later, the new file's creation date sorts it ahead of the archived one.
  clock.advance(1);
  logLine("next\n");  // ends with a newline already
  Log::flushLog();
  infos = manager->sortedLogFileInfos();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_FALSE(infos[0]->isArchived());
  // The logger does not add a second newline to text that already ends in one.
  EXPECT_EQ(kit::readFile(infos[0]->filePath()), "next\n");
}

TEST_F(FileLoggerTest, RollsByAgeOnTheClocksTimer) {
  kit::ManualClockScope clock;
  auto manager = std::make_shared<LogFileManagerDefault>(dir());
  auto logger = addLogger(manager);
  // The frequency is in seconds, counted from the file's creation date.
  logger->setRollingFrequency(3600);
  EXPECT_EQ(logger->rollingFrequency(), 3600);
  logLine("early");
  Log::flushLog();
  auto first = manager->sortedLogFileInfos().at(0);

  // The one-shot timer rolls the file an hour after it was made.
  clock.advance(3599);
  // At 3599 seconds the one-shot timer is not yet due, so running the main loop leaves the file
  // current.
  rl::RunLoop::main().runUntilIdle(0);
  EXPECT_FALSE(first->isArchived());
  clock.advance(1);
  rl::RunLoop::main().runUntilIdle(0);
  EXPECT_TRUE(first->isArchived());
  // Once the file is archived, the next message makes a fresh file rather than reopening it.
  logLine("late");
  Log::flushLog();
  auto infos = manager->sortedLogFileInfos();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(kit::readFile(infos[0]->filePath()), "late\n");
  EXPECT_EQ(kit::readFile(infos[1]->filePath()), "early\n");
}

TEST_F(FileLoggerTest, RemovingTheLoggerArchivesItsFile) {
  auto manager = std::make_shared<LogFileManagerDefault>(dir());
  auto logger = addLogger(manager);
  logLine("x");
  Log::removeLogger(logger);
  Log::flushLog();
  logger->loggerQueue()->sync([] {});  // willRemoveLogger has run
  auto infos = manager->sortedLogFileInfos();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_TRUE(infos[0]->isArchived());
}

TEST_F(FileLoggerTest, ResumesTheNewestFileUnlessOverALimit) {
  kit::ManualClockScope clock;
  // An unarchived file that exists before any logger, so the logger finds it at start-up.
  std::string old = makeFile("111111", false);
  clock.advance(10);
  auto manager = std::make_shared<LogFileManagerDefault>(dir());
  auto logger = addLogger(manager);
  logLine("more");
  Log::flushLog();
  // The logger appended to the existing file instead of making a new one.
  EXPECT_EQ(kit::readFile(old), "111111\nmore\n");
  // Removing the first logger archives old, which leaves big as the newest unarchived file.
  logtest::resetLog();
  logger->loggerQueue()->sync([] {});

  // Over the size limit at start-up: archived, and a new file is made.
  std::string big = makeFile("222222", false);
  clock.advance(10);
  auto second = addLogger(manager);
  // Set before the first message, while big already holds seven bytes, more than this limit of
  // four.
  second->setMaximumFileSize(4);
  logLine("fresh");
  Log::flushLog();
  EXPECT_TRUE(LogFileInfo(big).isArchived());
  EXPECT_EQ(kit::readFile(manager->sortedLogFilePaths().at(0)), "fresh\n");
}

TEST_F(FileLoggerTest, UnusableDirectoryLosesMessagesQuietly) {
  // A plain file where a directory is needed, so no folder can be created beneath it.
  std::ofstream(tmp_.path() / "plain") << "not a directory";
  auto manager = std::make_shared<LogFileManagerDefault>((tmp_.path() / "plain" / "Logs").string());
  logtest::StderrCapture capture;
  // Failure is reported as an empty result rather than an exception.
  EXPECT_FALSE(manager->createNewLogFile());
  addLogger(manager);
  logLine("lost");
  Log::flushLog();
  // Restored before the check, so gtest's own output is not captured.
  capture.restore();
  EXPECT_NE(capture.text().find("Error creating logsDirectory"), std::string::npos);
}

class FileLoggerModeTest : public FileLoggerTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(FileLoggerModeTest, FoldersAre0700AndFilesAre0600WhateverTheUmask) {
  // Sets the process umask for this scope only; the parameter is one of the two masks instantiated
  // below.
  kit::UmaskScope umask(GetParam());
  // Neither "a" nor "Logs" exists yet, so the manager creates both.
  LogFileManagerDefault manager((tmp_.path() / "a" / "Logs").string());
  auto path = manager.createNewLogFile();
  ASSERT_TRUE(path);
  EXPECT_EQ(kit::modeOf(tmp_.path() / "a"), 0700);
  EXPECT_EQ(kit::modeOf(tmp_.path() / "a" / "Logs"), 0700);
  EXPECT_EQ(kit::modeOf(*path), 0600);
}

INSTANTIATE_TEST_SUITE_P(Umasks, FileLoggerModeTest, ::testing::Values(0000u, 0022u));

TEST_F(FileLoggerTest, DefaultDirectoryIsInsideTheSandbox) {
  logtest::LogSandbox sandbox;
  // The default directory is built from the sandbox's directory, not from the test's temporary
  // one.
  EXPECT_EQ(LogFileManagerDefault().logsDirectory(),
            (sandbox.dir() / "sandbox" / "Library" / "Caches" / "Logs").string());
}

TEST_F(FileLoggerTest, PlantedLinkUnderALogFileNameIsNotFollowed) {
  kit::ManualClockScope clock;
  fs::create_directories(dir());
  std::string victim = (tmp_.path() / "victim").string();
  std::ofstream(victim) << "keep\n";
  // The link has a valid log file name and points at a file outside the logs folder.
  fs::create_symlink(victim, dir() + "/log-AAAAAA.txt");
  clock.advance(10);
  auto manager = std::make_shared<LogFileManagerDefault>(dir());
  addLogger(manager);
  logLine("written");
  Log::flushLog();
  // The target is unchanged; the logger neither wrote through the link nor resumed it.
  EXPECT_EQ(kit::readFile(victim), "keep\n");
  auto paths = manager->sortedLogFilePaths();
  ASSERT_EQ(paths.size(), 1u);
  // The link is not listed as a log file; the only file is the one the logger made itself.
  EXPECT_NE(paths[0], dir() + "/log-AAAAAA.txt");
  EXPECT_EQ(kit::readFile(paths[0]), "written\n");
}

TEST_F(FileLoggerTest, SecretsAreMaskedAndEveryMessageIsOneLine) {
  auto manager = std::make_shared<LogFileManagerDefault>(dir());
  // The default formatter: a date, two spaces, the message.
  auto logger = std::make_shared<FileLogger>(manager);
  // Built as a std::string, because a NUL inside a literal would end the text there.
  std::string nul(1, '\0');
  for (std::string text : {std::string("GET https://fn.example/me?access_token=abc&x=1#token=t"),
                           "ESC \x1b[2J NUL " + nul + " end", std::string("sep \xe2\x80\xa8 here"),
                           std::string("ok\n2026/01/01 00:00:00:000  forged line")}) {
    LogMessage message(MakeLogText(text), 0, 4, 0, nullptr, nullptr, 0, base::Value(), 0);
    // Called directly on the logger's own queue, without adding it to Log, so no other logger
    // takes part.
    logger->loggerQueue()->sync([&] { logger->logMessage(message); });
  }
  // As the core ends a run of messages.
  logger->loggerQueue()->sync([&] { logger->endOfBatch(); });
  auto paths = manager->sortedLogFilePaths();
  ASSERT_EQ(paths.size(), 1u);
  std::vector<std::string> lines;
  std::istringstream in(kit::readFile(paths[0]));
  // Drops the date prefix by cutting after the first two spaces, which come between the date and
  // the message.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("  ") + 2));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"GET https://fn.example/me?access_token=***&x=1#token=***",
                                      "ESC \\x1b[2J NUL \\x00 end", "sep \\u2028 here",
                                      "ok\\n2026/01/01 00:00:00:000  forged line"}));
}

class FileInfoOnDiskTest : public FileLoggerTest {
 protected:
  // Set before SetUp reads it, so the mark goes to a user attribute where the file system allows.
  FileInfoOnDiskTest() { sideFiles_ = false; }
};

TEST_F(FileInfoOnDiskTest, KeepsTheMarkInAUserAttributeOrASideFile) {
  std::string path = makeFile("ABCDEF", false);
  LogFileInfo info(path);
  EXPECT_FALSE(info.isArchived());
  // Clearing a mark that is not there is no failure, on either store.
  for (bool side : {false, true}) {
    LogFileInfo::setForceSideFilesForTesting(side);
    logtest::StderrCapture capture;
    info.setIsArchived(false);
    capture.restore();
    // Nothing is printed to stderr, whichever store is forced.
    EXPECT_EQ(capture.text(), "") << side;
  }
  LogFileInfo::setForceSideFilesForTesting(false);
  info.setIsArchived(true);
  EXPECT_TRUE(info.isArchived());
  // On this file system the mark is a user attribute.
  EXPECT_GE(getxattr(path.c_str(), "user.logging.log.archived", nullptr, 0), 0);
  // A creation date is available for a file made while side files were off.
  EXPECT_TRUE(info.creationDate().has_value());

  LogFileInfo::setForceSideFilesForTesting(true);
  std::string other = makeFile("FEDCBA", false);
  LogFileInfo sideInfo(other);
  sideInfo.setIsArchived(true);
  EXPECT_TRUE(sideInfo.isArchived());
  // With side files forced, no user attribute is set on the file.
  EXPECT_LT(getxattr(other.c_str(), "user.logging.log.archived", nullptr, 0), 0);
  // The side file is hidden: not listed as a log file.
  EXPECT_EQ(LogFileManagerDefault(dir()).unsortedLogFileNames().size(), 2u);
  // Where there is no birth time, the creation date comes from the side file.
  kit::ManualClockScope clock;
  std::string dated = makeFile("123456", false);
  // The date equals the manual clock's time when makeFile ran.
  EXPECT_EQ(LogFileInfo(dated).creationDate(), clock.now());
  // After the rename the mark is still found, so the side file moves with its log file.
  sideInfo.renameFile("log-FEDCB0.txt");
  EXPECT_TRUE(sideInfo.isArchived());
  EXPECT_EQ(sideInfo.fileName(), "log-FEDCB0.txt");
  sideInfo.setIsArchived(false);
  EXPECT_FALSE(sideInfo.isArchived());
}

}  // namespace
