#include "shell/localization/string_localization.h"

#include "platform/base/bundle.h"
#include "platform/base/locale.h"
#include "platform/base/user_defaults.h"

namespace {

constexpr const char* kLanguageFolderType = "lproj";
constexpr const char* kEnglish = "en";

constexpr const char* kDefaultTable = "Localizable";
constexpr const char* kTableType = "strings";

// Whether the language folder holds the table at all.
bool folderHasTable(const std::string& folder, std::string_view table) {
  auto bundle = base::Bundle::bundleWithPath(folder);
  return bundle &&
         !bundle->pathForResource(table.empty() ? kDefaultTable : table, kTableType).empty();
}

std::string languageFolderPath(std::string_view table) {
  auto main = base::Bundle::mainBundle();
  auto defaults = base::UserDefaults::standardUserDefaults();
  if (defaults->integerForKey(kLanguageSettingSelectionKey) == 0) {
    std::string language = base::Locale::current().languageCode();
    if (!language.empty()) {
      std::string path = main->pathForResource(language, kLanguageFolderType);
      // A folder with only some of the tables (Russian has only the relative
      // times) gives the missing ones in English, not as bare keys.
      if (!path.empty() && folderHasTable(path, table)) return path;
    }
  }
  // Every class of the application lives in the main bundle, so there is no
  // other bundle to ask for the English folder.
  return main->pathForResource(kEnglish, kLanguageFolderType);
}

}  // namespace

std::optional<std::string> languageSelectedStringForKey(std::string_view key,
                                                        std::string_view table) {
  std::string path = languageFolderPath(table);
  if (path.empty()) return std::nullopt;
  auto bundle = base::Bundle::bundleWithPath(path);
  if (!bundle) return std::nullopt;
  return bundle->localizedStringForKey(key, "", table);
}
