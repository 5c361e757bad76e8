/*
 * Phrases the distance between a date and the clock's now using thresholds in seconds, then
 * minutes, choosing either a fixed phrase or a counted one. A counted phrase builds a key that
 * carries the plural mark and fills the number into whatever text that key looks up to. Lookups
 * use the installed function when one is set, and otherwise a cached search of the main bundle's
 * language folders.
 */
#include "foundation/util/date_relative_time.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "platform/base/bundle.h"
#include "platform/base/device_settings.h"
#include "platform/base/format.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/clock.h"

namespace {

constexpr const char* kTable = "RelativeTime";

std::mutex& lookupMutex() {
  static std::mutex m;
  return m;
}

LocalizedTextLookup& installedLookup() {
  // Allocated and never destroyed, so an installed lookup is never torn down during process exit.
  static auto* lookup = new LocalizedTextLookup();  // may capture upper-layer state
  return *lookup;
}

std::string languageCode(const std::string& language) {
  // Cuts at the first '-' or '_', so "pt-BR" gives "pt"; a code with neither stays whole.
  return language.substr(0, language.find_first_of("-_"));
}

std::string folderLookup(const std::string& key, const std::string& table, bool deviceLanguage,
                         const std::string& language) {
  auto main = base::Bundle::mainBundle();
  std::string folder;
  if (deviceLanguage) folder = main->pathForResource(languageCode(language), "lproj");
  if (folder.empty()) folder = main->pathForResource("en", "lproj");
  auto bundle = folder.empty() ? nullptr : base::Bundle::bundleWithPath(folder);
  if (!bundle) return key;
  return bundle->localizedStringForKey(key, "", table);
}

// A list of times asks for the same few texts over and over, and a look-up
// reads folders and a table: the answer is kept under everything that
// chooses it (the bundle, the setting, the device's languages, the table and
// the key), the tables not changing while the application runs.
std::string bundleLookup(const std::string& key, const std::string& table) {
  const auto device = base::device();
  const bool deviceLanguage =
      base::UserDefaults::standardUserDefaults()->integerForKey("languageSettingSelection") == 0;
  std::string id = device->bundlePath;
  id += '\0';
  id += deviceLanguage ? 'd' : 'e';
  id += '\0';
  for (const auto& language : device->languages) {
    id += language;
    id += '\0';
  }
  // '\1' ends the language list, because '\0' already follows each language. This keeps a table
  // name from being read as one more language.
  id += '\1';
  id += table;
  id += '\0';
  id += key;
  static std::mutex mutex;
  static auto* texts = new std::unordered_map<std::string, std::string>();
  {
    std::lock_guard lock(mutex);
    if (auto it = texts->find(id); it != texts->end()) return it->second;
  }
  // The look-up runs outside the lock. Two threads that miss the same id both look it up, and
  // emplace keeps the first text stored.
  std::string text = folderLookup(key, table, deviceLanguage, device->language());
  std::lock_guard lock(mutex);
  // The whole cache is dropped once it passes 4096 entries, which bounds its size.
  if (texts->size() > 4096) texts->clear();
  texts->emplace(std::move(id), text);
  return text;
}

std::string lookUp(const std::string& key) {
  LocalizedTextLookup lookup;
  {
    std::lock_guard lock(lookupMutex());
    // The function is copied under the lock and called outside it, so a replacement installed
    // during a call does not destroy the running function.
    lookup = installedLookup();
  }
  return lookup ? lookup(key, kTable) : bundleLookup(key, kTable);
}

// A counted phrase: the mark goes into the key, the count into the text.
std::string counted(const char* phrase, double count) {
  // "%%d %@" plus the phrase becomes "%d " plus the mark plus the phrase. With an empty mark that
  // is "%d seconds ago", and as a missing key it formats 5 into "5 seconds ago".
  std::string key =
      base::format(std::string("%%d %@") + phrase, getLocaleFormatUnderscoresWithValue(count));
  return base::format(lookUp(key), static_cast<long long>(count));
}

}  // namespace

void setRelativeTimeTextLookup(LocalizedTextLookup lookup) {
  std::lock_guard lock(lookupMutex());
  installedLookup() = std::move(lookup);
}

std::string getLocaleFormatUnderscoresWithValue(double count) {
  const auto& languages = base::device()->languages;
  if (languages.empty() || languageCode(languages.front()) != "ru") return "";
  // No count to decline (and nothing for the digit parsing below to read).
  if (!std::isfinite(count)) return "";
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.f", count);
  std::string written = digits;
  // t is the last two written digits of the rounded count, and y is the last digit of its floor.
  // 21 gives t 21 and y 1, so "__"; 3 gives "_"; 12 gives t 12, so "".
  long long t = std::stoll(written.size() > 2 ? written.substr(written.size() - 2) : written);
  long long y = static_cast<long long>(std::fmod(std::floor(count), 10.0));
  // 11 to 14 take the many-form like 5 to 9 do.
  if (y == 0 || y > 4 || (t >= 11 && t <= 14)) return "";
  return y == 1 ? "__" : "_";
}

std::string timeAgo(base::Date date) {
  double d = std::fabs(date.timeIntervalSinceDate(rl::now()));
  double m = d / 60;
  // fabs makes future dates read like past ones. 90000 seconds is 1500 minutes, past 1440 but
  // below 2880, so "Yesterday". 7200 seconds gives m 120, so "2 hours ago" when the key is
  // missing.
  if (d < 5) return lookUp("Just now");
  if (d < 60) return counted("seconds ago", std::trunc(d));
  if (d < 120) return lookUp("A minute ago");
  if (m < 60) return counted("minutes ago", std::trunc(m));
  if (m < 120) return lookUp("An hour ago");
  if (m < 1440) return counted("hours ago", std::floor(m / 60));
  if (m < 2880) return lookUp("Yesterday");
  if (m < 10080) return counted("days ago", std::floor(m / 1440));
  if (m < 20160) return lookUp("Last week");
  if (m < 44640) return counted("weeks ago", std::floor(m / 10080));
  if (m < 87840) return lookUp("Last month");
  if (m < 525960) return counted("months ago", std::floor(m / 43200));
  if (m < 1052640) return lookUp("Last year");
  return counted("years ago", std::floor(m / 525600));
}

std::string timeAgoWithLimit(base::Date date, double limit) {
  return timeAgoWithLimit(date, limit, base::DateFormatter::Style::Full,
                          base::DateFormatter::Style::Full);
}

std::string timeAgoWithLimit(base::Date date, double limit, base::DateFormatter::Style dateStyle,
                             base::DateFormatter::Style timeStyle) {
  // The limit is inclusive: a date exactly limit seconds away still gets the relative phrase.
  if (std::fabs(date.timeIntervalSinceDate(rl::now())) <= limit) return timeAgo(date);
  return base::DateFormatter::localizedStringFromDate(date, dateStyle, timeStyle);
}
