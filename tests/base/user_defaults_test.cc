#include "platform/base/user_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/plist.h"
#include "platform/base/write_failure.h"
#include "tests/kit/own_tmpfs.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"

namespace base {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  void TearDown() override { FileManager::setAtomicWriteHookForTesting(nullptr); }
  std::string path() const { return (dir_.path() / "Preferences" / "test.plist").string(); }
  kit::TempDir dir_;
};

const Dictionary& typedValues() {
  static const Dictionary values{
      {"string", "lt_config_etag \"W/1\""},
      {"integer", std::int64_t{1} << 40},
      {"real", 2.0},
      {"bool", true},
      {"date", Date::fromTimeIntervalSinceReferenceDate(400000000)},
      {"data", Data{0, 255}},
      {"array", Array{"sf1", 3}},
      {"dictionary", Dictionary{{"aps", Dictionary{{"alert", "Hi"}}}}},
  };
  return values;
}

TEST_F(UserDefaultsTest, TypesSurviveReopen) {
  {
    UserDefaults defaults(path());
    for (const auto& [k, v] : typedValues()) ASSERT_TRUE(defaults.setObject(k, v)) << k;
    ASSERT_TRUE(defaults.synchronize());
  }
  UserDefaults reopened(path());
  for (const auto& [k, v] : typedValues()) {
    Value got = reopened.objectForKey(k);
    EXPECT_EQ(got.type(), v.type()) << k;
    EXPECT_EQ(got, v) << k;
  }
  EXPECT_EQ(reopened.integerForKey("integer"), std::int64_t{1} << 40);
  EXPECT_TRUE(reopened.boolForKey("bool"));
  EXPECT_EQ(reopened.stringForKey("real"), "2");
  EXPECT_EQ(reopened.stringArrayForKey("array"), std::nullopt);  // holds a number
}

TEST_F(UserDefaultsTest, RegisteredDefaultsSitUnderStoredValues) {
  UserDefaults defaults(path());
  defaults.registerDefaults({{"firstLaunch", true}, {"languageSettingSelection", 0}});
  EXPECT_TRUE(defaults.boolForKey("firstLaunch"));
  defaults.setBool("firstLaunch", false);
  EXPECT_FALSE(defaults.boolForKey("firstLaunch"));
  defaults.removeObjectForKey("firstLaunch");
  EXPECT_TRUE(defaults.boolForKey("firstLaunch"));
  defaults.setInteger("languageSettingSelection", 1);
  EXPECT_EQ(defaults.dictionaryRepresentation().size(), 2u);
  ASSERT_TRUE(defaults.synchronize());

  UserDefaults reopened(path());
  EXPECT_TRUE(reopened.objectForKey("firstLaunch").isAbsent());  // registered values are not stored
  EXPECT_EQ(reopened.integerForKey("languageSettingSelection"), 1);
}

TEST_F(UserDefaultsTest, RefusesWhatItCannotStoreAndNullRemoves) {
  UserDefaults defaults(path());
  defaults.setObject("k", "v");
  EXPECT_FALSE(defaults.setObject("k", Array{Value::null()}));
  EXPECT_FALSE(defaults.setObject("k", std::string("\xFF")));
  EXPECT_EQ(defaults.stringForKey("k"), "v");
  EXPECT_TRUE(defaults.setObject("k", Value::null()));
  EXPECT_TRUE(defaults.objectForKey("k").isAbsent());
  // Typed getters on missing or mismatched keys.
  defaults.setObject("list", Array{"a"});
  EXPECT_EQ(defaults.integerForKey("missing"), 0);
  EXPECT_EQ(defaults.stringForKey("list"), "");
  EXPECT_EQ(defaults.stringArrayForKey("list"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(defaults.dictionaryForKey("list").empty());
}

TEST_F(UserDefaultsTest, ValuesTheFileCannotCarryAreRefusedAndTheRestSurvives) {
  // A server can send U+FFFF: the JSON reader takes it.
  Value fromServer = JSONSerialization::JSONObjectWithData(std::string_view("[\"a\\uffffb\"]"));
  ASSERT_TRUE(fromServer.isArray());
  {
    UserDefaults defaults(path());
    defaults.setObject("etag", "W/1");
    defaults.setInteger("languageSettingSelection", 1);
    defaults.setObject("when", Date::fromTimeIntervalSince1970(1715000000));
    ASSERT_TRUE(defaults.synchronize());

    const std::pair<std::string, Value> bad[] = {
        {"title", fromServer[0]},
        {"list", fromServer},
        {"surrogate", std::string("\xED\xB0\x80")},
        {"fffe", std::string("\xEF\xBF\xBE")},
        {"infinite", Date::fromTimeIntervalSince1970(std::numeric_limits<double>::infinity())},
        {"nan", Date::fromTimeIntervalSince1970(std::nan(""))},
        {"far", Date::fromTimeIntervalSince1970(1e13)},
        {"deep",
         [] {
           Value v = 1;
           for (int i = 0; i < 300; ++i) v = Array{v};
           return v;
         }()},
        {std::string("key \xEF\xBF\xBF"), "fine value"},
    };
    for (const auto& [key, value] : bad) {
      Error error;
      EXPECT_FALSE(defaults.setObject(key, value, &error)) << key;
      EXPECT_EQ(error.code(), kPropertyListWriteInvalidError) << key;
      EXPECT_TRUE(defaults.objectForKey(key).isAbsent()) << key;
    }
    defaults.setObject("etag", "W/2");
    EXPECT_TRUE(defaults.synchronize());
  }
  UserDefaults relaunched(path());
  EXPECT_FALSE(FileManager::fileExistsAtPath(path() + ".unreadable"));
  EXPECT_EQ(relaunched.stringForKey("etag"), "W/2");
  EXPECT_EQ(relaunched.integerForKey("languageSettingSelection"), 1);
  EXPECT_EQ(relaunched.objectForKey("when"), Value(Date::fromTimeIntervalSince1970(1715000000)));
  EXPECT_EQ(relaunched.dictionaryRepresentation().size(), 3u);
}

TEST_F(UserDefaultsTest, CrashMidWriteKeepsPreviousFile) {
  {
    UserDefaults defaults(path());
    defaults.setObject("etag", "first");
    defaults.setInteger("count", 7);
    ASSERT_TRUE(defaults.synchronize());
  }
  // The killed write is a fork of this process, on this very file: a child
  // that ran the test again would write to a folder of its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        UserDefaults defaults(path());
        defaults.setObject("etag", "second");
        defaults.setObject("big", std::string(100000, 'x'));
        FileManager::setAtomicWriteHookForTesting([] { std::raise(SIGKILL); });
        defaults.synchronize();
      },
      ::testing::KilledBySignal(SIGKILL), "");
  UserDefaults reopened(path());
  EXPECT_EQ(reopened.objectForKey("etag"), Value("first"));
  EXPECT_TRUE(reopened.objectForKey("count").isInteger());
  EXPECT_EQ(reopened.integerForKey("count"), 7);
  EXPECT_TRUE(reopened.objectForKey("big").isAbsent());
}

TEST_F(UserDefaultsTest, FailedWriteKeepsChangesPending) {
  std::string blocked = (dir_.path() / "file").string();
  ASSERT_TRUE(FileManager::writeData(blocked, std::string_view("x"), false));
  UserDefaults defaults(blocked + "/sub/prefs.plist");  // parent is a file
  defaults.setObject("k", "v");
  takeWriteFailure();
  Error error;
  EXPECT_FALSE(defaults.synchronize(&error));
  EXPECT_EQ(defaults.stringForKey("k"), "v");
  // Neither room nor write access: the caller's alone to hear of.
  EXPECT_FALSE(takeWriteFailure());
}

// Settings a folder without room or inodes to spare cannot take are noted
// for the process with the system's message; the file stays as it was.
TEST_F(UserDefaultsTest, SettingsThatFindNoRoomAreNotedAndTheFileKept) {
  const auto folder = dir_.path() / "Preferences";
  // The first file takes the only page, or the last inode: the new one
  // written beside it before the swap finds none.
  for (const std::string options : {"size=4k", "nr_inodes=2"}) {
    SCOPED_TRACE(options);
    auto run = kit::runOnOwnTmpfs(folder, options, [&] {
      UserDefaults defaults(path());
      defaults.setObject("etag", "first");
      if (!defaults.synchronize()) return std::string("the first write failed");
      takeWriteFailure();
      defaults.setObject("etag", "second");
      if (defaults.synchronize()) return std::string("the second write went through");
      auto failed = takeWriteFailure();
      if (!failed) return std::string("nothing noted");
      return failed->what + " " + failed->path + ": " + failed->message + " | " +
             UserDefaults(path()).stringForKey("etag");
    });
    if (!run.refused.empty()) GTEST_SKIP() << run.refused;
    EXPECT_EQ(run.result, "the settings " + path() + ": No space left on device | first");
  }
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideNotOverwritten) {
  FileManager::createDirectoryAtPath((dir_.path() / "Preferences").string(), true);
  ASSERT_TRUE(FileManager::writeData(path(), std::string_view("<plist><dict>"), false));
  {
    UserDefaults defaults(path());
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    defaults.setObject("k", 1);
  }
  EXPECT_TRUE(FileManager::fileExistsAtPath(path() + ".unreadable"));
  EXPECT_EQ(UserDefaults(path()).integerForKey("k"), 1);
}

TEST_F(UserDefaultsTest, SafeFromManyThreads) {
  UserDefaults defaults(path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i % 10);
        defaults.setInteger(key, i);
        defaults.integerForKey(key);
        if (i % 50 == 0) defaults.synchronize();
      }
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(defaults.synchronize());
  EXPECT_EQ(UserDefaults(path()).dictionaryRepresentation().size(), 40u);
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInTheSandboxAndReset) {
  kit::Sandbox sandbox;
  kit::Sandbox::useBundle(sandbox.makeBundle({{"CFBundleIdentifier", "org.example.kvt"}}));
  UserDefaults::resetStandardUserDefaults();
  auto standard = UserDefaults::standardUserDefaults();
  EXPECT_EQ(standard, UserDefaults::standardUserDefaults());
  EXPECT_EQ(standard->path(),
            (sandbox.dir() / "sandbox" / "Library" / "Preferences" / "org.example.kvt.plist").string());
  standard->setBool("firstLaunch", false);
  UserDefaults::resetStandardUserDefaults();  // writes pending changes
  EXPECT_TRUE(FileManager::fileExistsAtPath(standard->path()));
  EXPECT_NE(UserDefaults::standardUserDefaults(), standard);
  EXPECT_FALSE(UserDefaults::standardUserDefaults()->objectForKey("firstLaunch").isAbsent());
}

}  // namespace
}  // namespace base
