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
    auto root = dir() / ("bundle" + std::to_string(bundles_++));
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
  struct File {
    std::string path;  // from the source folder
    std::string text;
  };
  std::vector<File> files;
  for (const char* dir : {"shell", "content", "liveshow", "app"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kit::sourceDir() / dir)) {
      auto ext = entry.path().extension();
      if (ext != ".cc" && ext != ".h") continue;
      std::ifstream in(entry.path());
      std::ostringstream text;
      text << in.rdbuf();
      files.push_back({fs::relative(entry.path(), kit::sourceDir()).string(), text.str()});
    }
  }
  auto matches = [](const std::string& text, const std::regex& pattern) {
    return std::vector<std::smatch>(std::sregex_iterator(text.begin(), text.end(), pattern),
                                    std::sregex_iterator());
  };
  auto unescape = [](const std::string& literal) {
    return std::regex_replace(literal, std::regex(R"(\\(.))"), "$1");
  };
  // Helpers: a function whose short body hands its parameter to a
  // look-up. It counts where it is defined and, when its own header
  // declares it, in the files that include that header: the same short
  // name means other things elsewhere.
  const std::regex helper(R"((\w+)\([^(){};]{0,80}\b(\w+)\)\s*\{[^{}]{0,160}?\b(\w+)\(\s*\2\b)");
  std::vector<std::set<std::string>> lookups(
      files.size(), std::set<std::string>{"languageSelectedStringForKey", "localizedStringForKey"});
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t f = 0; f < files.size(); ++f) {
      for (const auto& m : matches(files[f].text, helper)) {
        if (!lookups[f].count(m[3])) continue;
        const std::string name = m[1];
        for (size_t h = 0; h < files.size(); ++h) {
          // The defining file, or its own header.
          const bool declares =
              h == f || (files[h].path.ends_with(".h") &&
                         fs::path(files[h].path).replace_extension() ==
                             fs::path(files[f].path).replace_extension() &&
                         files[h].text.find(name + "(") != std::string::npos);
          if (!declares) continue;
          for (size_t g = 0; g < files.size(); ++g) {
            const bool sees = g == h || files[g].text.find("#include \"" + files[h].path + "\"") !=
                                            std::string::npos;
            if (sees && lookups[g].insert(name).second) grew = true;
          }
        }
      }
    }
  }
  std::map<std::string, std::string> constants;
  for (const auto& file : files)
    for (const auto& m : matches(file.text, std::regex(R"re(\b(k\w+)\s*=\s*"([^"\\\n]*)")re")))
      constants[m[1]] = m[2];

  std::set<std::string> keys;
  // A look-up of a whole literal, or of a key constant.
  const std::regex call(R"re(\b(\w+)\(\s*(?:"((?:[^"\\\n]|\\.)*)"\s*[,)]|(k\w+)\s*\)))re");
  for (size_t f = 0; f < files.size(); ++f) {
    for (const auto& m : matches(files[f].text, call)) {
      if (!lookups[f].count(m[1])) continue;
      if (m[2].matched)
        keys.insert(unescape(m[2]));
      else if (constants.count(m[3]))
        keys.insert(constants[m[3]]);
    }
    // Keys handed around before their look-up (menu entries, banners,
    // local variables): every literal shaped like a text key, but a
    // compared value.
    const std::regex shaped(
        R"re((==\s*)?"([a-z][a-z0-9]*(?:_[A-Za-z0-9]+)*_(?:title|text|empty))")re");
    for (const auto& m : matches(files[f].text, shaped))
      if (!m[1].matched) keys.insert(m[2]);
  }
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
