/*
 * Exercises FileManager and Sandbox in a fresh temporary folder for each test: creating, moving,
 * removing and listing items, reading attributes and mappings, atomic writes, extended attributes
 * and the sandbox folder layout. Many checks are about what gets made and read. New files are 0600
 * and folders 0700 under either umask tried, atomic writes keep a regular file's mode and leave no
 * temporary file even when killed, and reads refuse pipes, links and folders. FileManager's test
 * hooks are process-wide, so the fixture's TearDown resets them. SandboxRootTest also saves and
 * restores the environment variables it changes.
 */
#include "platform/base/file_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/device_settings.h"
#include "platform/base/plist.h"
#include "platform/base/user_defaults.h"
#include "tests/kit/bounded_read.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Each test gets its own kit::TempDir, and at() joins a relative path onto it.
class FileManagerTest : public ::testing::Test {
 protected:
  std::string at(const std::string& rel) const { return (dir_.path() / rel).string(); }
  // The side-file switch and the atomic-write hook are process-wide, so they are reset after every
  // test; without this, a test that set them and stopped early would change the tests after it.
  void TearDown() override {
    FileManager::setSideFileExtendedAttributesForTesting(false);
    FileManager::setAtomicWriteHookForTesting(nullptr);
  }
  kit::TempDir dir_;
};

TEST_F(FileManagerTest, SandboxFollowsDeviceRoot) {
  kit::Sandbox sandbox;
  // With sandboxRoot pointing at box, createDirectories builds the standard folders there, and
  // pathForDirectory answers from the same root.
  kit::Sandbox::changeDevice([this](DeviceSettings& d) { d.sandboxRoot = at("box"); });
  ASSERT_TRUE(Sandbox::createDirectories());
  for (const char* rel : {"box/Documents", "box/Library/Caches", "box/Library/Application Support",
                          "box/Library/Preferences", "box/tmp"}) {
    bool isDirectory = false;
    EXPECT_TRUE(FileManager::fileExistsAtPath(at(rel), &isDirectory) && isDirectory) << rel;
  }
  EXPECT_EQ(Sandbox::pathForDirectory(SearchPathDirectory::ApplicationSupport),
            at("box/Library/Application Support"));
  EXPECT_EQ(Sandbox::pathForDirectory(SearchPathDirectory::Documents), at("box/Documents"));
}

// The sandbox's folders are laid out inside it: one that is a link to a
// folder elsewhere is named, and nothing is made there.
TEST_F(FileManagerTest, TheSandboxLayoutFollowsNoLink) {
  kit::Sandbox sandbox;
  const fs::path box = dir_.path() / "box";
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  kit::Sandbox::changeDevice([&](DeviceSettings& d) { d.sandboxRoot = box.string(); });
  for (const char* own : {"Library", "Library/Caches", "Documents"}) {
    SCOPED_TRACE(own);
    // Each round starts from an empty box, so only the one link planted this round is in the way.
    fs::remove_all(box);
    // For Library/Caches, Library must first exist as a real folder before the link can be placed
    // inside it.
    fs::create_directories((box / own).parent_path());
    fs::create_directory_symlink(outside, box / own);
    Error error;
    EXPECT_FALSE(Sandbox::createDirectories(&error));
    EXPECT_EQ(error.localizedDescription(),
              "The sandbox folder " + (box / own).string() + " is a symbolic link");
    // The link's target stays empty, so the refusal comes before anything is made through the
    // link.
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

TEST_F(FileManagerTest, CreateMoveRemoveAndEnumerate) {
  Error error;
  // Without intermediate folders a missing parent fails; with them the whole chain is made, and
  // asking again for a folder that exists still succeeds.
  EXPECT_FALSE(FileManager::createDirectoryAtPath(at("a/b/c"), false, &error));
  EXPECT_EQ(error.code(), kFileNoSuchFileError);
  ASSERT_TRUE(FileManager::createDirectoryAtPath(at("a/b/c"), true));
  EXPECT_TRUE(FileManager::createDirectoryAtPath(at("a/b/c"), true));  // already there
  ASSERT_TRUE(FileManager::writeData(at("a/b/f.txt"), std::string_view("hello"), false));
  // A file already at the path is not a folder, so this fails even with intermediates allowed.
  EXPECT_FALSE(FileManager::createDirectoryAtPath(at("a/b/f.txt"), true));

  // Listings name entries relative to the folder given, and subpaths walk the whole tree; the
  // expected vectors also fix the order.
  EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(at("a/b")),
            (std::vector<std::string>{"c", "f.txt"}));
  EXPECT_EQ(FileManager::subpathsOfDirectoryAtPath(at("a")),
            (std::vector<std::string>{"b", "b/c", "b/f.txt"}));

  ASSERT_TRUE(FileManager::writeData(at("a/g.txt"), std::string_view("x"), false));
  // Moving onto an existing file is refused with a write-specific code, and the read that follows
  // shows the target's bytes untouched.
  EXPECT_FALSE(FileManager::moveItemAtPath(at("a/g.txt"), at("a/b/f.txt"), &error));
  EXPECT_EQ(error.code(), kFileWriteFileExistsError);
  EXPECT_EQ(FileManager::contentsAtPath(at("a/b/f.txt")), (Data{'h', 'e', 'l', 'l', 'o'}));
  ASSERT_TRUE(FileManager::moveItemAtPath(at("a/g.txt"), at("a/b/c/g.txt")));
  EXPECT_FALSE(FileManager::fileExistsAtPath(at("a/g.txt")));

  ASSERT_TRUE(FileManager::removeItemAtPath(at("a")));
  EXPECT_FALSE(FileManager::fileExistsAtPath(at("a")));
  // A second removal reports the file code with the system's ENOENT beneath it, while listing the
  // missing folder reports the read-specific code.
  EXPECT_FALSE(FileManager::removeItemAtPath(at("a"), &error));
  EXPECT_EQ(error.code(), kFileNoSuchFileError);
  EXPECT_EQ(error.underlyingError()->code(), ENOENT);
  EXPECT_FALSE(FileManager::contentsOfDirectoryAtPath(at("a"), &error));
  EXPECT_EQ(error.code(), kFileReadNoSuchFileError);
}

TEST_F(FileManagerTest, AttributesAndMappedRead) {
  std::string path = at("f.bin");
  // Written atomically and read back through attributes: the size of 10 matches the ten digit
  // bytes.
  ASSERT_TRUE(FileManager::writeData(path, std::string_view("0123456789"), true));
  auto attributes = FileManager::attributesOfItemAtPath(path);
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->size, 10u);
  EXPECT_EQ(attributes->type, FileAttributes::Type::Regular);
  // A loose lower bound in seconds since 1970 that any real modification time passes.
  EXPECT_GT(attributes->modificationDate.timeIntervalSince1970(), 1.5e9);
  EXPECT_LE(attributes->creationDate, attributes->modificationDate);
  // The dictionary form carries the same values under the kFile keys.
  EXPECT_EQ(attributes->dictionary()[kFileSize], Value(10));
  EXPECT_EQ(attributes->dictionary()[kFileType], Value(kFileTypeRegular));

  auto mapped = FileManager::mappedContentsOfFile(path);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->view(), "0123456789");
  // The mapping outlives removal of the file.
  ASSERT_TRUE(FileManager::removeItemAtPath(path));
  EXPECT_EQ(mapped->view(), "0123456789");

  // An empty file maps to an object of size zero rather than failing.
  ASSERT_TRUE(FileManager::writeData(at("empty"), std::string_view(), false));
  auto empty = FileManager::mappedContentsOfFile(at("empty"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  Error error;
  EXPECT_FALSE(FileManager::mappedContentsOfFile(at("missing"), &error));
  EXPECT_EQ(error.code(), kFileReadNoSuchFileError);
  EXPECT_FALSE(FileManager::attributesOfItemAtPath(at("missing")));
}

TEST_F(FileManagerTest, AtomicWriteKeepsModeAndLeavesNoTemporaryFile) {
  std::string path = at("p.plist");
  ASSERT_TRUE(FileManager::writeData(path, std::string_view("one"), true));
  ::chmod(path.c_str(), 0600);
  // This atomic write replaces a file whose mode was set to 0600 by hand. The mode carries over,
  // and the folder holds only p.plist, so no temporary file is left.
  ASSERT_TRUE(FileManager::writeData(path, std::string_view("two"), true));
  EXPECT_EQ(FileManager::attributesOfItemAtPath(path)->permissions, 0600u);
  EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(dir_.path().string()),
            (std::vector<std::string>{"p.plist"}));
  Error error;
  // An atomic write does not make missing parent folders, so it fails with the no-such-file code.
  EXPECT_FALSE(FileManager::writeData(at("no/such/dir/x"), std::string_view("x"), true, &error));
  EXPECT_EQ(error.code(), kFileNoSuchFileError);
}

// Only a regular file hands its mode on: what an atomic write puts in the
// place of a pipe or a link (a cache entry fetched again) is the user's
// alone, and the link's target stays as it was.
TEST_F(FileManagerTest, AnAtomicWriteOverAPipeOrALinkMakesAFileOfTheUsersOwn) {
  const fs::path outside = dir_.path() / "outside";
  ASSERT_TRUE(FileManager::writeData(outside.string(), std::string_view("keep"), false));
  ::chmod(outside.c_str(), 0644);
  // The pipe and the link's target are both 0644, so a result of 0600 shows the new file took its
  // mode from neither.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0644), 0);
  fs::create_symlink(outside, at("link"));
  for (const char* name : {"pipe", "link"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FileManager::writeData(at(name), std::string_view("new"), true));
    // symlink_status looks at the name itself, which shows that the link was replaced by a regular
    // file rather than written through.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at(name))));
    EXPECT_EQ(kit::modeOf(at(name)), 0600);
    EXPECT_EQ(FileManager::contentsAtPath(at(name)), (Data{'n', 'e', 'w'}));
  }
  // The link's former target keeps both its bytes and its 0644 mode.
  EXPECT_EQ(FileManager::contentsAtPath(outside.string()), (Data{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(kit::modeOf(outside), 0644);
}

TEST_F(FileManagerTest, CrashDuringAtomicWriteKeepsOldContents) {
  std::string path = at("p.plist");
  ASSERT_TRUE(FileManager::writeData(path, std::string_view("old contents"), true));
  // The killed write is a fork of this process, on this very file: a child
  // that ran the test again would write to a folder of its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  // In the child process the hook raises SIGKILL partway through the atomic write, so the process
  // dies before the new contents replace the file.
  EXPECT_EXIT(
      {
        FileManager::setAtomicWriteHookForTesting([] { std::raise(SIGKILL); });
        FileManager::writeData(path, std::string_view("new contents that never land"), true);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // The parent still reads back the twelve bytes written before the killed write.
  EXPECT_EQ(FileManager::contentsAtPath(path),
            (Data{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
}

// Every read of a file (its bytes, a mapping, a property list) opens as the
// program's own files do: nothing but a regular file is read, a pipe is not
// waited on and a link not followed, and the error says what is in the way.
// A missing file still reads as no such file; a link among the folders
// above is no matter.
TEST_F(FileManagerTest, ReadsWaitOnNoPipeAndFollowNoLink) {
  const fs::path real = dir_.path() / "real";
  fs::create_directories(real);
  // A real property list file, so the link and linked-folder cases pass or fail on how the file is
  // reached, not on its bytes.
  ASSERT_TRUE(FileManager::writeData(
      (real / "f.plist").string(),
      *PropertyListSerialization::dataWithPropertyList(Value(Dictionary{{"k", "v"}})), false));
  // linked is a link to the folder above the file, which still reads; link points at the file
  // itself and is refused.
  fs::create_directory_symlink(real, dir_.path() / "linked");
  fs::create_symlink(real / "f.plist", dir_.path() / "link");
  fs::create_directory(dir_.path() / "folder");
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);

  // Three ways to read a path, each reduced to success or failure, with the Error filled in on
  // failure.
  struct Read {
    const char* name;
    std::function<bool(const std::string&, Error*)> read;
  } reads[] = {
      {"bytes",
       [](auto& path, Error* e) { return FileManager::contentsAtPath(path, e).has_value(); }},
      {"mapping",
       [](auto& path, Error* e) { return FileManager::mappedContentsOfFile(path, e) != nullptr; }},
      {"property list",
       [](auto& path, Error* e) {
         return PropertyListSerialization::propertyListWithContentsOfFile(path, e).isDictionary();
       }},
  };
  // Every read is tried on every path, so each way of reading must refuse the pipe, the link and
  // the folder with a message that names it.
  struct Case {
    const char* path;
    std::string says;  // in the error or its underlying error; empty: read
  } cases[] = {
      {"pipe", "it is a pipe"},     {"link", "it is a symbolic link"},
      {"folder", "it is a folder"}, {"missing", "No such file or directory"},
      {"linked/f.plist", ""},
  };
  struct Outcome {
    bool read = false;
    Error error;
  };
  std::vector<Outcome> outcomes;
  // The reads run inside kit::endsWithin, which is given the pipe's path; outcomes are stored here
  // and checked afterwards, in the same reads-by-cases order.
  ASSERT_TRUE(kit::endsWithin(60, {at("pipe")}, [&] {
    for (const auto& r : reads)
      for (const auto& c : cases) {
        Outcome o;
        o.read = r.read(at(c.path), &o.error);
        outcomes.push_back(std::move(o));
      }
  }));
  std::size_t i = 0;
  for (const auto& r : reads)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(r.name) + " of " + c.path);
      // i walks the outcomes in the order the loops above filled them.
      const Outcome& o = outcomes[i++];
      EXPECT_EQ(o.read, c.says.empty());
      if (c.says.empty()) continue;
      std::string text = o.error.localizedDescription();
      // The wording may be in the error or in its underlying error, so both texts are searched.
      if (const Error* under = o.error.underlyingError())
        text += " / " + under->localizedDescription();
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      if (c.path == std::string("missing")) {
        EXPECT_EQ(o.error.code(), kFileReadNoSuchFileError);
      }
    }
  // The pipe is still a pipe afterwards, so no read replaced or removed it.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(at("pipe"))));
}

TEST_F(FileManagerTest, ExtendedAttributesNativeAndSideFile) {
  // Runs once with native attributes and once with side files, reusing the same names, so each
  // round must leave the folder empty for the next.
  for (bool sideFiles : {false, true}) {
    SCOPED_TRACE(sideFiles ? "side file" : "native");
    FileManager::setSideFileExtendedAttributesForTesting(sideFiles);
    std::string path = at("log.txt");
    ASSERT_TRUE(FileManager::writeData(path, std::string_view("x"), false));
    const std::string name = "logging.log.archived";
    EXPECT_FALSE(FileManager::hasExtendedAttribute(path, name));
    Error error;
    if (!FileManager::setExtendedAttribute(path, name, Data{}, &error)) {
      // A file system without user attributes still works through side files.
      ASSERT_TRUE(sideFiles) << error.localizedDescription();
    }
    // An attribute set with empty data still counts as present.
    EXPECT_TRUE(FileManager::hasExtendedAttribute(path, name));
    ASSERT_TRUE(FileManager::setExtendedAttribute(path, "other", Data{1, 2, 3}));
    EXPECT_EQ(FileManager::extendedAttribute(path, "other"), (Data{1, 2, 3}));
    // Side files stay out of listings and follow the file.
    EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(dir_.path().string()),
              (std::vector<std::string>{"log.txt"}));
    // After the move the attribute is found under the new name, in both modes.
    ASSERT_TRUE(FileManager::moveItemAtPath(path, at("log-1.txt")));
    EXPECT_TRUE(FileManager::hasExtendedAttribute(at("log-1.txt"), name));
    EXPECT_TRUE(FileManager::removeExtendedAttribute(at("log-1.txt"), name));
    EXPECT_FALSE(FileManager::hasExtendedAttribute(at("log-1.txt"), name));
    // Removing an attribute that is already gone fails with ENODATA.
    EXPECT_FALSE(FileManager::removeExtendedAttribute(at("log-1.txt"), name, &error));
    EXPECT_EQ(error.code(), ENODATA);
    ASSERT_TRUE(FileManager::removeItemAtPath(at("log-1.txt")));
    // Once the file is removed, both listings are empty, so no side file is left behind.
    EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(dir_.path().string())->size(), 0u);
    EXPECT_EQ(FileManager::subpathsOfDirectoryAtPath(dir_.path().string())->size(), 0u);
    EXPECT_FALSE(FileManager::setExtendedAttribute(at("gone"), name, Data{}));
  }
}

// Parameterised by the umask in force while the files and folders are made.
class FileModeTest : public FileManagerTest, public ::testing::WithParamInterface<unsigned> {};

// Whatever the umask, what is made is the user's alone; a replaced file keeps
// the mode it had.
TEST_P(FileModeTest, FilesAre0600AndFoldersAre0700) {
  kit::UmaskScope umask(GetParam());
  ASSERT_TRUE(FileManager::createDirectoryAtPath(at("a/b/c"), true));
  // Every folder in the chain is 0700, not just the last.
  for (const char* rel : {"a", "a/b", "a/b/c"}) EXPECT_EQ(kit::modeOf(at(rel)), 0700) << rel;
  ASSERT_TRUE(FileManager::createDirectoryAtPath(at("single"), false));
  EXPECT_EQ(kit::modeOf(at("single")), 0700);

  ASSERT_TRUE(FileManager::writeData(at("a/plain"), std::string_view("x"), false));
  ASSERT_TRUE(FileManager::writeData(at("a/atomic"), std::string_view("x"), true));
  EXPECT_EQ(kit::modeOf(at("a/plain")), 0600);
  EXPECT_EQ(kit::modeOf(at("a/atomic")), 0600);

  ::chmod(at("a/atomic").c_str(), 0640);
  // A file changed to 0640 and then rewritten atomically keeps 0640 instead of going back to 0600.
  ASSERT_TRUE(FileManager::writeData(at("a/atomic"), std::string_view("y"), true));
  EXPECT_EQ(kit::modeOf(at("a/atomic")), 0640);

  // The standard user defaults go through the same calls.
  {
    // synchronize writes the plist and makes the prefs and Preferences folders on the way; the
    // block ends before the modes are checked.
    UserDefaults defaults(at("prefs/Preferences/app.plist"));
    defaults.setObject("k", Value(1));
    ASSERT_TRUE(defaults.synchronize());
  }
  EXPECT_EQ(kit::modeOf(at("prefs")), 0700);
  EXPECT_EQ(kit::modeOf(at("prefs/Preferences")), 0700);
  EXPECT_EQ(kit::modeOf(at("prefs/Preferences/app.plist")), 0600);
}

// Umask 0000 removes nothing from a requested mode, and 0022 removes group and other write; both
// must still give 0700 and 0600.
INSTANTIATE_TEST_SUITE_P(Umasks, FileModeTest, ::testing::Values(0000u, 0022u));

class SandboxRootTest : public FileManagerTest {
 protected:
  // sandboxRoot is cleared so that Sandbox::root falls back to the environment. The two variables
  // these tests change are saved first, with absent ones stored as nullopt.
  void SetUp() override {
    sandbox_.emplace();
    kit::Sandbox::changeDevice([](DeviceSettings& d) { d.sandboxRoot.clear(); });
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      env_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  // Restores each saved variable, unsetting those that were absent, then runs the base TearDown
  // for the global hooks.
  void TearDown() override {
    sandbox_.reset();
    for (const auto& [name, value] : env_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    FileManagerTest::TearDown();
  }
  // Held in an optional so SetUp can create it and TearDown can end it before the environment is
  // put back.
  std::optional<kit::Sandbox> sandbox_;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_;
};

TEST_F(SandboxRootTest, DefaultLivesInTheUsersDataFolder) {
  ::setenv("XDG_DATA_HOME", at("data").c_str(), 1);
  // The root is the kvt-sandbox folder inside an absolute XDG_DATA_HOME.
  EXPECT_EQ(Sandbox::root(), at("data/kvt-sandbox"));
  // A relative data home is not one; the home folder's default serves.
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  ::setenv("HOME", at("home").c_str(), 1);
  EXPECT_EQ(Sandbox::root(), at("home/.local/share/kvt-sandbox"));
  ::unsetenv("XDG_DATA_HOME");
  // Caches sits under Library in the root, which is resolved here from HOME because XDG_DATA_HOME
  // is unset.
  EXPECT_EQ(Sandbox::cachesDirectory(), at("home/.local/share/kvt-sandbox/Library/Caches"));
  // With umask 0, the modes checked below come only from what the code asks for; every folder it
  // makes, from home/.local down, is 0700.
  kit::UmaskScope umask(0);
  ASSERT_TRUE(Sandbox::createDirectories());
  for (const char* rel : {"home/.local", "home/.local/share", "home/.local/share/kvt-sandbox",
                          "home/.local/share/kvt-sandbox/Library/Caches"})
    EXPECT_EQ(kit::modeOf(at(rel)), 0700) << rel;
}

TEST_F(SandboxRootTest, FolderOfAnotherUserIsRefused) {
  // Only root can hand a folder to another user, so other runs skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
  ::setenv("XDG_DATA_HOME", at("data").c_str(), 1);
  ASSERT_TRUE(FileManager::createDirectoryAtPath(at("data/kvt-sandbox"), true));
  // Once the existing root folder belongs to another user id, createDirectories must refuse and
  // make nothing inside it.
  ASSERT_EQ(::chown(at("data/kvt-sandbox").c_str(), 65534, 65534), 0);
  Error error;
  EXPECT_FALSE(Sandbox::createDirectories(&error));
  EXPECT_NE(error.localizedDescription().find("another user"), std::string::npos);
  EXPECT_FALSE(FileManager::fileExistsAtPath(at("data/kvt-sandbox/Documents")));
}

}  // namespace
}  // namespace base
