#include "platform/base/own_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/kit/bounded_read.h"
#include "tests/kit/files.h"
#include "tests/kit/temp_dir.h"

namespace base {
namespace {

namespace fs = std::filesystem;

class OwnFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_ = dir_.path() / "outside";
    fs::create_directories(outside_);
    std::ofstream(outside_ / "precious") << "keep\n";
    ::chmod((outside_ / "precious").c_str(), 0644);
  }
  // The file outside the folder, as it was made.
  void expectOutsideUnchanged() {
    EXPECT_EQ(kit::readFile(outside_ / "precious"), "keep\n");
    EXPECT_EQ(kit::modeOf(outside_ / "precious"), 0644);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1);
  }
  kit::TempDir dir_;
  fs::path outside_;
};

// Whatever stands where a file of the program's own goes, other than a
// regular file of its own, is refused before a byte is written, without
// waiting on a pipe and without reaching through a link.
TEST_F(OwnFileTest, OnlyARegularFileOfItsOwnIsOpened) {
  const fs::path at = dir_.path() / "own";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"link", [&] { fs::create_symlink(outside_ / "precious", at); }, "it is a symbolic link"},
      {"dangling link", [&] { fs::create_symlink(outside_ / "new", at); }, "it is a symbolic link"},
      {"hard link", [&] { fs::create_hard_link(outside_ / "precious", at); },
       "it is a file of 2 names (hard links)"},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "it is a pipe"},
      {"folder", [&] { fs::create_directory(at); }, "it is a folder"},
      // The null device's numbers; made only where the process may make one.
      {"device", [&] { ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)); }, "it is a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    if (!fs::exists(fs::symlink_status(at))) continue;
    // An open that waits on the pipe fails here rather than hang the suite.
    EXPECT_TRUE(kit::endsWithin(60, {at}, [&] {
      auto opened = openOwnFile(at.string(), {.truncate = true});
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), c.why);
      auto written = writeOwnFile(at.string(), "written");
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), c.why);
      if (std::string(c.name) != "hard link") {
        auto read = readRegularFile(at.string(), 100);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.why);
      }
    }));
    expectOutsideUnchanged();
    fs::remove_all(at);
  }
}

// A new file is the user's alone whatever the umask; an existing one of the
// program's is set so, and emptied only when asked.
TEST_F(OwnFileTest, FilesAre0600AndEmptiedOnlyWhenAsked) {
  kit::UmaskScope umask(0022);
  const fs::path at = dir_.path() / "note";
  ASSERT_TRUE(writeOwnFile(at.string(), "first\n"));
  EXPECT_EQ(kit::modeOf(at), 0600);
  ASSERT_TRUE(writeOwnFile(at.string(), "2\n"));
  EXPECT_EQ(kit::readFile(at), "2\n");

  ::chmod(at.c_str(), 0644);
  auto appended = openOwnFile(at.string(), {.append = true});
  ASSERT_TRUE(appended) << appended.error();
  ASSERT_EQ(::write(*appended, "3\n", 2), 2);
  ::close(*appended);
  EXPECT_EQ(kit::readFile(at), "2\n3\n");
  EXPECT_EQ(kit::modeOf(at), 0600);
  auto read = readRegularFile(at.string(), 3);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "2\n3");
}

TEST_F(OwnFileTest, AFolderOfItsOwnIsNeverALink) {
  kit::UmaskScope umask(0022);
  const fs::path at = dir_.path() / "folder";
  ASSERT_TRUE(makeOwnFolder(at.string()));
  EXPECT_EQ(kit::modeOf(at), 0700);
  EXPECT_TRUE(makeOwnFolder(at.string()));
  fs::remove(at);
  fs::create_directory_symlink(outside_, at);
  auto made = makeOwnFolder(at.string());
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "it is a symbolic link");
  fs::remove(at);
  std::ofstream(at) << "x";
  made = makeOwnFolder(at.string());
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "it is a file, not a folder");
  expectOutsideUnchanged();
}

}  // namespace
}  // namespace base
