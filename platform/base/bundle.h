#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace base {

// A folder of resources with an optional Info.plist, per-language
// "<language>.lproj" folders and nested bundles. The main bundle is the folder
// base::device()->bundlePath. Any thread; string tables are read once and kept.
class Bundle {
 public:
  // The main bundle; a new object once the device's bundle path changes.
  // Never null: with no bundle path set it is an empty bundle.
  static std::shared_ptr<Bundle> mainBundle();
  // The bundle at a folder, or null when the path is no folder.
  static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);

  explicit Bundle(std::string path);

  const std::string& bundlePath() const { return path_; }
  const std::string& resourcePath() const { return path_; }

  // Info.plist's dictionary; empty when missing or unreadable.
  const Dictionary& infoDictionary() const { return info_; }
  const Value& objectForInfoDictionaryKey(std::string_view key) const { return info_[key]; }
  // "CFBundleIdentifier", or empty.
  std::string bundleIdentifier() const;
  // "CFBundleDevelopmentRegion", else "en".
  std::string developmentLocalization() const;

  // Names of the bundle's "*.lproj" folders, sorted.
  std::vector<std::string> localizations() const;
  // The bundle's localizations that match the device's preferred languages
  // ("de-AT" matches "de"), in the device's order; the development
  // localization when none matches.
  std::vector<std::string> preferredLocalizations() const;

  // The path of resource "name.type" (type may be empty, or already part of
  // the name), or empty when there is none. Looks in the bundle's folder (or
  // its `subdirectory`), then in the localization folders: the preferred
  // localizations, "Base", then the development localization. With a
  // `localization` given, only that language's folder is searched. Names that
  // would leave the bundle ("..") find nothing.
  std::string pathForResource(std::string_view name, std::string_view type,
                              std::string_view subdirectory = {},
                              std::string_view localization = {}) const;
  // Every resource of the type in the folder (or subdirectory) and in the
  // preferred localization's folder, sorted.
  std::vector<std::string> pathsForResourcesOfType(std::string_view type,
                                                   std::string_view subdirectory = {}) const;

  // The text for `key` in the string table `table` ("Localizable" when
  // empty), searched through the localization folders as above and then the
  // bundle's own folder. When the key is missing: `value` when it is not
  // empty, else the key itself.
  std::string localizedStringForKey(std::string_view key, std::string_view value = {},
                                    std::string_view table = {}) const;

 private:
  std::vector<std::string> searchLocalizations() const;
  const Dictionary* stringTable(const std::string& path) const;

  std::string path_;
  Dictionary info_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::optional<Dictionary>> tables_;
};

// Parses a string table: lines of "key" = "value"; with /* */ and //
// comments, C escapes (\n \t \" \\ ...), \Uxxxx UTF-16 escapes and octal
// escapes; "key"; alone maps the key to itself. UTF-8, or UTF-16 with a
// byte-order mark. Nothing with `error` set (line and reason) when malformed.
std::optional<Dictionary> parseStringTable(std::string_view text, Error* error = nullptr);

}  // namespace base
