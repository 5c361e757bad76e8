#include "platform/base/file_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "platform/base/device_settings.h"
#include "tests/kit/temp_dir.h"

namespace base {
namespace {

class FileManagerTest : public ::testing::Test {
 protected:
  std::string at(const std::string& rel) const { return (dir_.path() / rel).string(); }
  void TearDown() override {
    FileManager::setSideFileExtendedAttributesForTesting(false);
    FileManager::setAtomicWriteHookForTesting(nullptr);
  }
  kit::TempDir dir_;
};

TEST_F(FileManagerTest, SandboxFollowsDeviceRoot) {
  DeviceSettings saved = *device();
  DeviceSettings s = saved;
  s.sandboxRoot = at("box");
  setDevice(s);
  ASSERT_TRUE(Sandbox::createDirectories());
  for (const char* rel : {"box/Documents", "box/Library/Caches", "box/Library/Application Support",
                          "box/Library/Preferences", "box/tmp"}) {
    bool isDirectory = false;
    EXPECT_TRUE(FileManager::fileExistsAtPath(at(rel), &isDirectory) && isDirectory) << rel;
  }
  EXPECT_EQ(Sandbox::pathForDirectory(SearchPathDirectory::ApplicationSupport),
            at("box/Library/Application Support"));
  EXPECT_EQ(Sandbox::pathForDirectory(SearchPathDirectory::Documents), at("box/Documents"));
  setDevice(saved);
}

TEST_F(FileManagerTest, CreateMoveRemoveAndEnumerate) {
  Error error;
  EXPECT_FALSE(FileManager::createDirectoryAtPath(at("a/b/c"), false, &error));
  EXPECT_EQ(error.code(), kFileNoSuchFileError);
  ASSERT_TRUE(FileManager::createDirectoryAtPath(at("a/b/c"), true));
  EXPECT_TRUE(FileManager::createDirectoryAtPath(at("a/b/c"), true));  // already there
  ASSERT_TRUE(FileManager::writeData(at("a/b/f.txt"), std::string_view("hello"), false));
  EXPECT_FALSE(FileManager::createDirectoryAtPath(at("a/b/f.txt"), true));

  EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(at("a/b")),
            (std::vector<std::string>{"c", "f.txt"}));
  EXPECT_EQ(FileManager::subpathsOfDirectoryAtPath(at("a")),
            (std::vector<std::string>{"b", "b/c", "b/f.txt"}));

  ASSERT_TRUE(FileManager::writeData(at("a/g.txt"), std::string_view("x"), false));
  EXPECT_FALSE(FileManager::moveItemAtPath(at("a/g.txt"), at("a/b/f.txt"), &error));
  EXPECT_EQ(error.code(), kFileWriteFileExistsError);
  EXPECT_EQ(FileManager::contentsAtPath(at("a/b/f.txt")), (Data{'h', 'e', 'l', 'l', 'o'}));
  ASSERT_TRUE(FileManager::moveItemAtPath(at("a/g.txt"), at("a/b/c/g.txt")));
  EXPECT_FALSE(FileManager::fileExistsAtPath(at("a/g.txt")));

  ASSERT_TRUE(FileManager::removeItemAtPath(at("a")));
  EXPECT_FALSE(FileManager::fileExistsAtPath(at("a")));
  EXPECT_FALSE(FileManager::removeItemAtPath(at("a"), &error));
  EXPECT_EQ(error.code(), kFileNoSuchFileError);
  EXPECT_EQ(error.underlyingError()->code(), ENOENT);
  EXPECT_FALSE(FileManager::contentsOfDirectoryAtPath(at("a"), &error));
  EXPECT_EQ(error.code(), kFileReadNoSuchFileError);
}

TEST_F(FileManagerTest, AttributesAndMappedRead) {
  std::string path = at("f.bin");
  ASSERT_TRUE(FileManager::writeData(path, std::string_view("0123456789"), true));
  auto attributes = FileManager::attributesOfItemAtPath(path);
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->size, 10u);
  EXPECT_EQ(attributes->type, FileAttributes::Type::Regular);
  EXPECT_GT(attributes->modificationDate.timeIntervalSince1970(), 1.5e9);
  EXPECT_LE(attributes->creationDate, attributes->modificationDate);
  EXPECT_EQ(attributes->dictionary()[kFileSize], Value(10));
  EXPECT_EQ(attributes->dictionary()[kFileType], Value(kFileTypeRegular));

  auto mapped = FileManager::mappedContentsOfFile(path);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->view(), "0123456789");
  // The mapping outlives removal of the file.
  ASSERT_TRUE(FileManager::removeItemAtPath(path));
  EXPECT_EQ(mapped->view(), "0123456789");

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
  ASSERT_TRUE(FileManager::writeData(path, std::string_view("two"), true));
  EXPECT_EQ(FileManager::attributesOfItemAtPath(path)->permissions, 0600u);
  EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(dir_.path().string()),
            (std::vector<std::string>{"p.plist"}));
  Error error;
  EXPECT_FALSE(FileManager::writeData(at("no/such/dir/x"), std::string_view("x"), true, &error));
  EXPECT_EQ(error.code(), kFileNoSuchFileError);
}

TEST_F(FileManagerTest, CrashDuringAtomicWriteKeepsOldContents) {
  std::string path = at("p.plist");
  ASSERT_TRUE(FileManager::writeData(path, std::string_view("old contents"), true));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FileManager::setAtomicWriteHookForTesting([] { std::raise(SIGKILL); });
        FileManager::writeData(path, std::string_view("new contents that never land"), true);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(FileManager::contentsAtPath(path),
            (Data{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
}

TEST_F(FileManagerTest, ExtendedAttributesNativeAndSideFile) {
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
    EXPECT_TRUE(FileManager::hasExtendedAttribute(path, name));
    ASSERT_TRUE(FileManager::setExtendedAttribute(path, "other", Data{1, 2, 3}));
    EXPECT_EQ(FileManager::extendedAttribute(path, "other"), (Data{1, 2, 3}));
    // Side files stay out of listings and follow the file.
    EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(dir_.path().string()),
              (std::vector<std::string>{"log.txt"}));
    ASSERT_TRUE(FileManager::moveItemAtPath(path, at("log-1.txt")));
    EXPECT_TRUE(FileManager::hasExtendedAttribute(at("log-1.txt"), name));
    EXPECT_TRUE(FileManager::removeExtendedAttribute(at("log-1.txt"), name));
    EXPECT_FALSE(FileManager::hasExtendedAttribute(at("log-1.txt"), name));
    EXPECT_FALSE(FileManager::removeExtendedAttribute(at("log-1.txt"), name, &error));
    EXPECT_EQ(error.code(), ENODATA);
    ASSERT_TRUE(FileManager::removeItemAtPath(at("log-1.txt")));
    EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(dir_.path().string())->size(), 0u);
    EXPECT_EQ(FileManager::subpathsOfDirectoryAtPath(dir_.path().string())->size(), 0u);
    EXPECT_FALSE(FileManager::setExtendedAttribute(at("gone"), name, Data{}));
  }
}

}  // namespace
}  // namespace base
