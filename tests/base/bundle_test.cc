#include "platform/base/bundle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "tests/kit/sandbox.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// A small bundle on disk, with the device pinned to it for the test.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleName</key><string>KVT</string>
  <key>CFBundleIdentifier</key><string>org.example.kvt</string>
  <key>CFBundleShortVersionString</key><string>3.1</string>
  <key>CFBundleExecutable</key><string>kvt</string>
  <key>FriendnetAppID</key><string>12345</string>
</dict></plist>)");
    put("logo.png", "root");
    put("config/pushhub_config.json", "{}");
    put("en.lproj/flag.png", "en");
    put("de.lproj/flag.png", "de");
    put("Base.lproj/terms.html", "base");
    put("en.lproj/Localizable.strings",
        "/* greeting */\n\"hello\" = \"Hello\";\n\"only_en\" = \"English only\";\n"
        "// line comment\n\"fmt\" = \"%@ \\\"quoted\\\"\\n\\U00e9\\UD83C\\UDFB5\";\n");
    put("de.lproj/Localizable.strings", "\"hello\" = \"Hallo\";\n");
    put("de.lproj/Broken.strings", "\"a\" = \"b\"\n\"c\" = \"d\";");
    put("Sdk.bundle/en.lproj/Localizable.strings", "\"sdk_key\" = \"From the SDK\";");
    put("secret.txt", "outside");
    pin({"en"});
  }

  void put(const std::string& rel, std::string_view text) {
    fs::path p = root() / rel;
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(FileManager::writeData(p.string(), text, false));
  }
  void pin(std::vector<std::string> languages) {
    kit::Sandbox::changeDevice([&](DeviceSettings& d) {
      d.bundlePath = root().string();
      d.languages = std::move(languages);
    });
  }
  fs::path root() const { return sandbox_.dir() / "KVT.app"; }
  std::string rel(const std::string& path) const {
    return path.empty() ? "" : fs::relative(path, root()).string();
  }

  kit::Sandbox sandbox_;
};

TEST_F(BundleTest, InfoDictionary) {
  auto bundle = Bundle::mainBundle();
  EXPECT_EQ(bundle->bundlePath(), root().string());
  EXPECT_EQ(bundle->bundleIdentifier(), "org.example.kvt");
  EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleShortVersionString"), Value("3.1"));
  EXPECT_EQ(bundle->infoDictionary()["FriendnetAppID"], Value("12345"));
  EXPECT_TRUE(bundle->objectForInfoDictionaryKey("CFBundleDisplayName").isAbsent());
  EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"Base", "de", "en"}));
  EXPECT_EQ(Bundle::bundleWithPath((sandbox_.dir() / "none").string()), nullptr);
}

TEST_F(BundleTest, ResourceLookupWithLanguageFallback) {
  struct Case {
    std::vector<std::string> languages;
    const char* name;
    const char* type;
    const char* expected;
  };
  const Case cases[] = {
      {{"de"}, "flag", "png", "de.lproj/flag.png"},
      {{"de-AT"}, "flag", "png", "de.lproj/flag.png"},
      {{"en"}, "flag", "png", "en.lproj/flag.png"},
      {{"fr", "de"}, "flag", "png", "de.lproj/flag.png"},
      {{"fr"}, "flag", "png", "en.lproj/flag.png"},  // development language
      {{"de"}, "terms", "html", "Base.lproj/terms.html"},
      {{"de"}, "logo", "png", "logo.png"},  // unlocalized first
      {{"de"}, "logo.png", "", "logo.png"},
      {{"de"}, "en", "lproj", "en.lproj"},
      {{"de"}, "missing", "png", ""},
      {{"de"}, "../secret", "txt", ""},
      {{"de"}, "/etc/passwd", "", ""},
  };
  for (const auto& c : cases) {
    pin(c.languages);
    EXPECT_EQ(rel(Bundle::mainBundle()->pathForResource(c.name, c.type)), c.expected)
        << c.name << " " << c.languages.front();
  }
  pin({"en"});
  auto bundle = Bundle::mainBundle();
  EXPECT_EQ(rel(bundle->pathForResource("pushhub_config", "json", "config")),
            "config/pushhub_config.json");
  EXPECT_EQ(rel(bundle->pathForResource("flag", "png", "", "de")), "de.lproj/flag.png");
  EXPECT_EQ(bundle->pathForResource("logo", "png", "", "de"), "");
  EXPECT_EQ(bundle->pathsForResourcesOfType("png").size(), 2u);  // logo and en flag
}

// A bundle put together of links to the files of another (as tests make
// one) reads as the files they name, though readers follow no link in a
// file's place.
TEST_F(BundleTest, ABundleOfLinksReadsTheFilesTheyName) {
  const fs::path linked = sandbox_.dir() / "Linked.app";
  fs::create_directories(linked / "en.lproj");
  fs::create_symlink(root() / "Info.plist", linked / "Info.plist");
  fs::create_symlink(root() / "logo.png", linked / "logo.png");
  fs::create_symlink(root() / "en.lproj/Localizable.strings",
                     linked / "en.lproj/Localizable.strings");
  kit::Sandbox::changeDevice([&](DeviceSettings& d) { d.bundlePath = linked.string(); });
  auto bundle = Bundle::mainBundle();
  EXPECT_EQ(bundle->bundleIdentifier(), "org.example.kvt");
  EXPECT_EQ(bundle->localizedStringForKey("hello"), "Hello");
  EXPECT_EQ(FileManager::contentsAtPath(bundle->pathForResource("logo", "png")),
            (Data{'r', 'o', 'o', 't'}));
  const auto found = bundle->pathsForResourcesOfType("png");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(FileManager::contentsAtPath(found[0]), (Data{'r', 'o', 'o', 't'}));
}

TEST_F(BundleTest, LocalizedStrings) {
  pin({"de"});
  auto bundle = Bundle::mainBundle();
  EXPECT_EQ(bundle->localizedStringForKey("hello"), "Hallo");
  EXPECT_EQ(bundle->localizedStringForKey("only_en"), "English only");  // development fallback
  EXPECT_EQ(bundle->localizedStringForKey("missing"), "missing");
  EXPECT_EQ(bundle->localizedStringForKey("missing", "Default"), "Default");
  EXPECT_EQ(bundle->localizedStringForKey("hello", "Default"), "Hallo");
  EXPECT_EQ(bundle->localizedStringForKey("a", "", "Broken"), "a");  // malformed table ignored
  EXPECT_EQ(bundle->localizedStringForKey("hello", "", "NoSuchTable"), "hello");

  pin({"en"});
  bundle = Bundle::mainBundle();
  EXPECT_EQ(bundle->localizedStringForKey("fmt"), "%@ \"quoted\"\n\xC3\xA9\xF0\x9F\x8E\xB5");

  // A bundle opened on a language folder reads its tables directly.
  auto en = Bundle::bundleWithPath(bundle->pathForResource("en", "lproj"));
  ASSERT_TRUE(en);
  EXPECT_EQ(en->localizedStringForKey("hello"), "Hello");

  auto sdk = Bundle::bundleWithPath(bundle->pathForResource("Sdk", "bundle"));
  ASSERT_TRUE(sdk);
  EXPECT_EQ(sdk->localizedStringForKey("sdk_key"), "From the SDK");
  EXPECT_EQ(sdk->localizedStringForKey("hello", "fallback"), "fallback");
}

TEST(StringTableTest, Parses) {
  Error error;
  auto table = parseStringTable(
      "\xEF\xBB\xBF/* c */ \"a\" = \"1\"; b = two; \"self\"; \"e\" = \"\\t\\\\\\\"\\101\";"
      " // end\n\"k\" = \"v /* not a comment */\";",
      &error);
  ASSERT_TRUE(table) << error.localizedDescription();
  EXPECT_EQ((*table)["a"], Value("1"));
  EXPECT_EQ((*table)["b"], Value("two"));
  EXPECT_EQ((*table)["self"], Value("self"));
  EXPECT_EQ((*table)["e"], Value("\t\\\"A"));
  EXPECT_EQ((*table)["k"], Value("v /* not a comment */"));

  // UTF-16 little-endian with byte-order mark.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("\"x\" = \"\xE9\";")) {
    utf16 += c;
    utf16 += '\0';
  }
  table = parseStringTable(utf16, &error);
  ASSERT_TRUE(table) << error.localizedDescription();
  EXPECT_EQ((*table)["x"], Value("\xC3\xA9"));

  const char* bad[] = {"\"a\" = \"b\"",        "\"a\" \"b\";",       "\"a = \"b\";", "/* open",
                       "\"a\" = \"\\UD800\";", "\"a\" = \"\\U12\";", "= \"b\";"};
  for (const char* text : bad) {
    EXPECT_FALSE(parseStringTable(text, &error)) << text;
    EXPECT_NE(error.localizedDescription().find("line 1"), std::string::npos) << text;
  }
  EXPECT_FALSE(parseStringTable("\"a\" = \"b\";\n\n\"c\" = ;", &error));
  EXPECT_NE(error.localizedDescription().find("line 3"), std::string::npos);
}

}  // namespace
}  // namespace base
