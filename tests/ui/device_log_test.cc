/*
 * Checks the shared device log: how entries are masked and escaped so each stays one line, the
 * mode of the file it writes, its refusal of symbolic links and of files with other names, and how
 * a full disk is reported. Each test points the log at a file in a fresh temporary directory.
 * Teardown detaches the file and clears the in-memory lines, because the log is one shared object.
 */
#include "platform/ui/device_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/write_failure.h"
#include "tests/kit/files.h"
#include "tests/kit/own_tmpfs.h"
#include "tests/kit/temp_dir.h"

namespace {

class DeviceLogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // An empty path detaches the file, so the next test starts with no file of this one attached.
    ui::DeviceLog::shared().setFile("");
    ui::DeviceLog::shared().clear();
  }
  kit::TempDir dir_;
};

TEST_F(DeviceLogTest, SecretsAreMaskedAndEveryEntryIsOneLine) {
  auto& log = ui::DeviceLog::shared();
  auto file = dir_.path() / "device.log";
  ASSERT_TRUE(log.setFile(file.string()));
  // The values of access_token and of the fragment's code become ***, while client_id stays
  // readable.
  log.append("openURL", "https://fn.example/dialog?client_id=1&access_token=abc#code=xyz");
  log.append("post", std::string("ESC \x1b[0m NUL ") + '\0' + " U+2028 \xe2\x80\xa8 end");
  // The embedded newline is written as \n, so the second "openURL" cannot pass as an entry of its
  // own.
  log.append("openURL", "http://x/\nopenURL tel:1");
  const std::vector<std::string> expected = {
      "openURL https://fn.example/dialog?client_id=1&access_token=***#code=***",
      "post ESC \\x1b[0m NUL \\x00 U+2028 \\u2028 end", "openURL http://x/\\nopenURL tel:1"};
  EXPECT_EQ(log.lines(), expected);
  // The file holds the same lines as lines(), each ended by a newline, with kind and text
  // separated by one space.
  EXPECT_EQ(kit::readFile(file), expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n");
}

class DeviceLogModeTest : public DeviceLogTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(DeviceLogModeTest, NewFileIs0600WhateverTheUmask) {
  // The umask holds for the scope of the test, and neither value may change the file's 0600 mode.
  kit::UmaskScope umask(GetParam());
  auto file = dir_.path() / "device.log";
  ASSERT_TRUE(ui::DeviceLog::shared().setFile(file.string()));
  ui::DeviceLog::shared().append("call", "tel:1");
  EXPECT_EQ(kit::modeOf(file), 0600);
}

INSTANTIATE_TEST_SUITE_P(Umasks, DeviceLogModeTest, ::testing::Values(0000u, 0022u));

TEST_F(DeviceLogTest, PlantedLinkIsRefusedAndAnExistingFileIsAppendedTo) {
  auto victim = dir_.path() / "victim";
  std::ofstream(victim) << "keep\n";
  auto link = dir_.path() / "device.log";
  std::filesystem::create_symlink(victim, link);
  // A symbolic link at the log's path is refused, and nothing appended afterwards reaches the
  // linked file.
  EXPECT_FALSE(ui::DeviceLog::shared().setFile(link.string()));
  ui::DeviceLog::shared().append("call", "tel:1");
  EXPECT_EQ(kit::readFile(victim), "keep\n");

  auto existing = dir_.path() / "old.log";
  std::ofstream(existing) << "earlier\n";
  ASSERT_TRUE(ui::DeviceLog::shared().setFile(existing.string()));
  ui::DeviceLog::shared().append("call", "tel:2");
  EXPECT_EQ(kit::readFile(existing), "earlier\ncall tel:2\n");
  // An existing file is kept and appended to, and its mode becomes 0600 even though std::ofstream
  // created it under the umask.
  EXPECT_EQ(kit::modeOf(existing), 0600);
}

// A log that starts empty is emptied only once it is known to be a file of
// its own: a link or a second name of a file elsewhere keeps that file whole.
TEST_F(DeviceLogTest, ALogThatStartsEmptyEmptiesOnlyAFileOfItsOwn) {
  auto victim = dir_.path() / "victim";
  std::ofstream(victim) << "keep\n";
  auto log = dir_.path() / "device.log";
  std::string why;
  std::filesystem::create_symlink(victim, log);
  // The second argument asks the log to start empty, and the third receives the reason for a
  // refusal.
  EXPECT_FALSE(ui::DeviceLog::shared().setFile(log.string(), true, &why));
  EXPECT_EQ(why, "it is a symbolic link");
  std::filesystem::remove(log);
  std::filesystem::create_hard_link(victim, log);
  EXPECT_FALSE(ui::DeviceLog::shared().setFile(log.string(), true, &why));
  EXPECT_EQ(why, "it is a file of 2 names (hard links)");
  EXPECT_EQ(kit::readFile(victim), "keep\n");

  std::filesystem::remove(log);
  std::ofstream(log) << "last run\n";
  // A plain file with one name is emptied, so only the new entry remains.
  ASSERT_TRUE(ui::DeviceLog::shared().setFile(log.string(), true));
  ui::DeviceLog::shared().append("call", "tel:3");
  EXPECT_EQ(kit::readFile(log), "call tel:3\n");
}

// A line the log's folder has no room for is noted with the system's
// message.
TEST_F(DeviceLogTest, ALineTheFolderHasNoRoomForIsNotedWithTheSystemsMessage) {
  const auto folder = dir_.path() / "full";
  const auto file = folder / "device.log";
  // One page: the first line fits, a longer second one does not.
  auto run = kit::runOnOwnTmpfs(folder, "size=4k", [&] {
    auto& log = ui::DeviceLog::shared();
    // Drops any failure noted earlier so only this run's failures are seen.
    base::takeWriteFailure();
    if (!log.setFile(file.string())) return std::string("the log cannot be opened");
    log.append("call", "tel:1");
    if (auto early = base::takeWriteFailure()) return "noted too early: " + early->message;
    // 5000 bytes cannot fit in what is left of the page after the first line.
    log.append("post", std::string(5000, 'x'));
    auto failed = base::takeWriteFailure();
    if (!failed) return std::string("nothing noted");
    return failed->what + " " + failed->path + ": " + failed->message;
  });
  // When a tmpfs of its own cannot be mounted, the reason is reported and the test is skipped.
  if (!run.refused.empty()) GTEST_SKIP() << run.refused;
  // The note reads "what path: message", where message is the system's text for a full device.
  EXPECT_EQ(run.result, "the device log " + file.string() + ": No space left on device");
}

}  // namespace
