#include "shell/localization/string_localization.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/bundle.h"
#include "tests/kit/temp_dir.h"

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

// The keys the application's code asks the tables for: the literal keys of
// its look-up calls (the look-up function, the platform's, and every
// helper that passes its argument on to one), the key constants those calls
// take, every literal shaped like a text key, and the keys it builds from a
// show's name.
std::set<std::string> keysTheCodeAsksFor() {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const char* dir : {"shell", "content", "liveshow", "foundation", "app"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kit::sourceDir() / dir)) {
      auto ext = entry.path().extension();
      if (ext != ".cc" && ext != ".h") continue;
      std::ifstream in(entry.path());
      std::ostringstream text;
      text << in.rdbuf();
      files.push_back(text.str());
    }
  }
  auto each = [&](const std::regex& pattern, const auto& onMatch) {
    for (const auto& file : files)
      for (std::sregex_iterator it(file.begin(), file.end(), pattern), end; it != end; ++it)
        onMatch(*it);
  };
  auto unescape = [](const std::string& literal) {
    return std::regex_replace(literal, std::regex(R"(\\(.))"), "$1");
  };
  std::set<std::string> lookups = {"languageSelectedStringForKey", "localizedStringForKey"};
  // Helpers: a function whose short body hands its parameter to a look-up.
  const std::regex helper(R"((\w+)\([^(){};]{0,80}\b(\w+)\)\s*\{[^{}]{0,160}?\b(\w+)\(\s*\2\b)");
  for (bool grew = true; grew;) {
    grew = false;
    each(helper, [&](const std::smatch& m) {
      if (lookups.count(m[3]) && lookups.insert(m[1]).second) grew = true;
    });
  }
  std::map<std::string, std::string> constants;
  each(std::regex(R"re(\b(k\w+)\s*=\s*"([^"\\\n]*)")re"),
       [&](const std::smatch& m) { constants[m[1]] = m[2]; });

  std::set<std::string> keys;
  each(std::regex(R"re(\b(\w+)\(\s*(?:"((?:[^"\\\n]|\\.)*)"|(k\w+)\s*\)))re"),
       [&](const std::smatch& m) {
         if (!lookups.count(m[1])) return;
         if (m[2].matched)
           keys.insert(unescape(m[2]));
         else if (constants.count(m[3]))
           keys.insert(constants[m[3]]);
       });
  // Keys handed around before their look-up (menu entries, banners, local
  // variables): every literal shaped like a text key, but a compared value.
  each(std::regex(R"re((==\s*)?"([a-z][a-z0-9]*(?:_[A-Za-z0-9]+)*_(?:title|text|empty))")re"),
       [&](const std::smatch& m) {
         if (!m[1].matched) keys.insert(m[2]);
       });
  for (const std::string event : {"sf1", "sf2", "fin"}) {
    keys.insert("voting_table_not_allowed_text_" + event);
    for (const std::string part : {"_title", "_text"}) {
      keys.insert("opening_act_" + event + part);
      keys.insert("interval_act1_" + event + part);
      keys.insert("interval_act2_" + event + part);
    }
  }
  return keys;
}

// What a table holds, read as the application reads it.
bool tableHasKey(const std::filesystem::path& folder, const std::string& key,
                 const std::string& table = {}) {
  const std::string missing = "\x01missing\x01";
  return base::Bundle::bundleWithPath(folder.string())->localizedStringForKey(key, missing, table) !=
         missing;
}

TEST_F(LocalizationTest, EveryLanguageHoldsEveryTextTheCodeAsksFor) {
  const auto resources = kit::sourceDir() / "resources";
  const auto keys = keysTheCodeAsksFor();
  // The scan finds the look-ups in all their forms.
  for (const char* sample : {"config_reloading_button_title", "Cancel", "of", "%1$i of %2$i",
                             "artist_loading_error_text", "menu_timline_title",
                             "live_results_points_text", "opening_act_sf1_title"})
    EXPECT_TRUE(keys.count(sample)) << sample;
  for (const std::string language : {"en", "de", "sv", "nl"}) {
    for (const auto& key : keys)
      EXPECT_TRUE(tableHasKey(resources / (language + ".lproj"), key))
          << language << " lacks \"" << key << "\"";
  }
  // Every text of the English tables is in every language's, relative
  // times in Russian too.
  const std::regex entry(R"re(^\s*"((?:[^"\\]|\\.)*)"\s*=)re");
  for (const std::string table : {"Localizable", "RelativeTime"}) {
    std::vector<std::string> languages = {"de", "sv", "nl"};
    if (table == "RelativeTime") languages.push_back("ru");
    std::ifstream in(resources / "en.lproj" / (table + ".strings"));
    int count = 0;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_search(line, m, entry)) continue;
      const std::string key = std::regex_replace(m[1].str(), std::regex(R"(\\(.))"), "$1");
      ++count;
      for (const auto& language : languages)
        EXPECT_TRUE(tableHasKey(resources / (language + ".lproj"), key, table))
            << language << " " << table << " lacks \"" << key << "\"";
    }
    EXPECT_GT(count, 20) << table;
  }
}

}  // namespace
}  // namespace shelltest
