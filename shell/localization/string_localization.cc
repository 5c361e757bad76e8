#include "shell/localization/string_localization.h"

#include <mutex>
#include <unordered_map>

#include "platform/base/bundle.h"
#include "platform/base/device_settings.h"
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

// What a table answers for a key it lacks: no text of any table.
constexpr std::string_view kMissing = "\x01missing\x01";

std::optional<std::string> lookUpInFolder(std::string_view key, std::string_view table) {
  std::string path = languageFolderPath(table);
  if (path.empty()) return std::nullopt;
  auto bundle = base::Bundle::bundleWithPath(path);
  if (!bundle) return std::nullopt;
  std::string text = bundle->localizedStringForKey(key, kMissing, table);
  if (text != kMissing) return text;
  // A text the chosen language lacks shows in English rather than as its
  // bare key; the key is the last resort.
  std::string english = base::Bundle::mainBundle()->pathForResource(kEnglish, kLanguageFolderType);
  if (!english.empty() && english != path) {
    if (auto fallback = base::Bundle::bundleWithPath(english)) {
      text = fallback->localizedStringForKey(key, kMissing, table);
      if (text != kMissing) return text;
    }
  }
  return std::string(key);
}

}  // namespace

std::optional<std::string> languageSelectedStringForKey(std::string_view key,
                                                        std::string_view table) {
  // Cells ask for the same few texts at every reuse, and a look-up reads
  // folders and a table: the answer is kept under everything that chooses
  // it (the bundle, the setting, the device's languages, the table, the key).
  const auto device = base::device();
  const auto defaults = base::UserDefaults::standardUserDefaults();
  std::string id = device->bundlePath;
  id += '\0';
  id += defaults->objectForKey(kLanguageSettingSelectionKey).isNil()
            ? "-"
            : std::to_string(defaults->integerForKey(kLanguageSettingSelectionKey));
  id += '\0';
  id += device->localeIdentifier();
  for (const auto& language : device->languages) {
    id += '\0';
    id += language;
  }
  id += '\1';
  id += table;
  id += '\0';
  id += key;
  static std::mutex mutex;
  static auto* texts = new std::unordered_map<std::string, std::optional<std::string>>();
  {
    std::lock_guard lock(mutex);
    if (auto it = texts->find(id); it != texts->end()) return it->second;
  }
  auto text = lookUpInFolder(key, table);
  std::lock_guard lock(mutex);
  if (texts->size() > 4096) texts->clear();
  texts->emplace(std::move(id), text);
  return text;
}
