#include "shell/localization/string_localization.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/shell/shell_fixture.h"

namespace shelltest {
namespace {

class LocalizationTest : public ShellTest {
 protected:
  // A bundle of string tables: {folder, table, contents}.
  void useBundle(const std::vector<std::vector<std::string>>& tables) {
    auto root = dir_.path() / ("bundle" + std::to_string(bundles_++));
    for (const auto& t : tables) {
      std::filesystem::create_directories(root / (t[0] + ".lproj"));
      std::ofstream(root / (t[0] + ".lproj") / (t[1] + ".strings")) << t[2];
    }
    std::filesystem::create_directories(root);
    changeDevice([&](base::DeviceSettings& d) { d.bundlePath = root.string(); });
  }
  void useLanguage(const std::string& language) {
    changeDevice([&](base::DeviceSettings& d) { d.languages = {language}; });
  }
  int bundles_ = 0;
};

TEST_F(LocalizationTest, ChoosesTheFolderBySettingAndDeviceLanguage) {
  useBundle({{"en", "Localizable", "\"greeting\" = \"Hello\";\n\"only_en\" = \"English only\";"},
             {"en", "RelativeTime", "\"Just now\" = \"Just now\";"},
             {"sv", "Localizable", "\"greeting\" = \"Hej\";"},
             {"sv", "RelativeTime", "\"Just now\" = \"Nyss\";"},
             {"de", "Localizable", "\"greeting\" = \"Hallo\";"},
             {"ru", "RelativeTime", "\"Just now\" = \"Только что\";"}});
  struct Case {
    std::optional<int> selection;  // none: never set
    std::string language;
    std::string key;
    std::string table;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "sv", "greeting", "", "Hej"},
      {std::nullopt, "sv", "greeting", "", "Hej"},
      {0, "de", "greeting", "", "Hallo"},
      {0, "fr", "greeting", "", "Hello"},  // no folder of its own
      {1, "de", "greeting", "", "Hello"},
      {1, "fr", "greeting", "", "Hello"},
      {0, "sv", "Just now", "RelativeTime", "Nyss"},
      {1, "sv", "Just now", "RelativeTime", "Just now"},
      {0, "de", "Just now", "RelativeTime", "Just now"},  // table missing in German
      {0, "sv", "only_en", "", "English only"},           // English for a missing key
      {0, "sv", "unknown", "", "unknown"},
      // A folder lacking the whole table: that table comes from English.
      {0, "ru", "greeting", "", "Hello"},
      {0, "ru", "only_en", "", "English only"},
      {0, "ru", "Just now", "RelativeTime", "Только что"},
      {0, "ru", "unknown", "RelativeTime", "unknown"},
      {1, "ru", "Just now", "RelativeTime", "Just now"},
  };
  for (const Case& c : cases) {
    if (c.selection)
      defaults().setInteger(kLanguageSettingSelectionKey, *c.selection);
    else
      defaults().removeObjectForKey(kLanguageSettingSelectionKey);
    useLanguage(c.language);
    EXPECT_EQ(languageSelectedStringForKey(c.key, c.table), c.expected)
        << "selection " << c.selection.value_or(-1) << ", " << c.language << ", " << c.key;
  }
}

TEST_F(LocalizationTest, NothingWithoutAnEnglishFolder) {
  useBundle({{"sv", "Localizable", "\"greeting\" = \"Hej\";"}});
  useLanguage("sv");
  EXPECT_EQ(languageSelectedStringForKey("greeting"), "Hej");
  useLanguage("de");
  EXPECT_EQ(languageSelectedStringForKey("greeting"), std::nullopt);
  defaults().setInteger(kLanguageSettingSelectionKey, 1);
  useLanguage("sv");
  EXPECT_EQ(languageSelectedStringForKey("greeting"), std::nullopt);
}

TEST_F(LocalizationTest, ApplicationTablesHoldTheShellTexts) {
  for (const std::string language : {"en", "de", "sv", "nl", "ru"}) {
    useLanguage(language);
    auto text = languageSelectedStringForKey("config_loading_error_text");
    ASSERT_TRUE(text) << language;
    EXPECT_NE(*text, "config_loading_error_text") << language;
  }
  // Russian has only its relative times; the rest of the texts are English.
  useLanguage("en");
  auto english = languageSelectedStringForKey("config_loading_error_text");
  useLanguage("ru");
  EXPECT_EQ(languageSelectedStringForKey("config_loading_error_text"), english);
  EXPECT_EQ(languageSelectedStringForKey("Just now", "RelativeTime"), "Только что");
}

}  // namespace
}  // namespace shelltest
