/*
 * Keeps the push category list as a string array in standard user defaults and starts a new
 * registration whenever the list changes. Every call that changes the list ends in
 * registerCategories, which trims and de-duplicates names, marks the categories dirty, stores and
 * flushes the array, then schedules a registration call. The dirty flag lasts across launches, and
 * init schedules registration again when a token exists and the flag is still set. The channel
 * methods only forward to the category calls.
 */
#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/push_hub_manager.h"

namespace {

// Only spaces, tabs, newlines and carriage returns are stripped, and only at the two ends: "  a
// b\t" becomes "a b", and an all-blank string becomes "".
std::string trimmed(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// An absent entry reads as an empty list, so callers can edit the result without checking it
// first.
std::vector<std::string> stored() {
  return base::UserDefaults::standardUserDefaults()
      ->stringArrayForKey(kPushHubRegisteredCategoriesKey)
      .value_or(std::vector<std::string>{});
}

}  // namespace

void PushHubManager::registerCategories(const std::optional<std::vector<std::string>>& categories) {
  {
    std::lock_guard lock(mutex_);
    // The flag is set before the new list is written, so a later launch still sees that a
    // registration is owed even if this one never runs.
    markCurrentCategoriesDirty();
    std::vector<std::string> clean;
    // A nullopt argument counts as an empty list and stores an empty array. The first copy of a
    // name keeps its place: {" news", "news ", "", "sports"} is stored as {"news", "sports"}.
    for (const auto& entry : categories.value_or(std::vector<std::string>{})) {
      std::string name = trimmed(entry);
      if (name.empty() || std::find(clean.begin(), clean.end(), name) != clean.end()) continue;
      clean.push_back(name);
    }
    base::Array list;
    for (auto& name : clean) list.emplace_back(name);
    auto defaults = base::UserDefaults::standardUserDefaults();
    defaults->setObject(kPushHubRegisteredCategoriesKey, base::Value(std::move(list)));
    defaults->synchronize();
    scheduleRegistrationCall();
  }
}

// Reading, changing and storing the list is one step, so that changes made
// from several threads at once are all kept.
void PushHubManager::registerCategory(const std::string& category) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> list = stored();
  std::string name = trimmed(category);
  // A name that is already stored leaves the list unchanged, but the list is still rewritten and a
  // registration is still scheduled.
  if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end())
    list.push_back(name);
  registerCategories(list);
}

void PushHubManager::unregisterCategory(const std::string& category) {
  std::string name = trimmed(category);
  if (name.empty()) {
    phLog(2, "Not removing empty category.");
    return;
  }
  std::lock_guard lock(mutex_);
  std::vector<std::string> list = stored();
  // Every equal entry is erased, after trimming. A name that was never stored still rewrites the
  // list and schedules a registration.
  std::erase(list, name);
  registerCategories(list);
}

void PushHubManager::unregisterAllCategories() {
  {
    std::lock_guard lock(mutex_);
    // The key is removed rather than set to an empty array, and successfulRegistration_ is
    // cleared. registerWithPushHub is then called after the lock is released.
    base::UserDefaults::standardUserDefaults()->removeObjectForKey(kPushHubRegisteredCategoriesKey);
    successfulRegistration_ = false;
  }
  registerWithPushHub();
}

// The match is exact with no trimming, so " news" is not found even when "news" is stored.
bool PushHubManager::isRegisteredForCategory(const std::string& category) const {
  auto list = stored();
  return std::find(list.begin(), list.end(), category) != list.end();
}

std::optional<std::vector<std::string>> PushHubManager::allRegisteredCategories() const {
  return base::UserDefaults::standardUserDefaults()->stringArrayForKey(
      kPushHubRegisteredCategoriesKey);
}

void PushHubManager::markCurrentCategoriesDirty() {
  base::UserDefaults::standardUserDefaults()->setBool(kPushHubDirtyCategoriesKey, true);
}

void PushHubManager::markCurrentCategoriesClean() {
  base::UserDefaults::standardUserDefaults()->setBool(kPushHubDirtyCategoriesKey, false);
}

bool PushHubManager::currentCategoriesDirty() const {
  return base::UserDefaults::standardUserDefaults()->boolForKey(kPushHubDirtyCategoriesKey);
}

std::optional<std::string> PushHubManager::parameterStringFromStoredCategories() const {
  auto list = allRegisteredCategories();
  // An absent list and an empty list both give nullopt, so the caller can leave the parameter out.
  if (!list || list->empty()) return std::nullopt;
  std::string text;
  std::vector<std::string> seen;
  for (const auto& name : *list) {
    // Duplicates are skipped, so {"news", "sports", "news"} gives "news,sports". The log line
    // shows the raw list, duplicates included.
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    text += (text.empty() ? "" : ",") + name;
  }
  phLog(2, "==========-=-=-=PushHub Registering categories: " +
               base::Value(base::Array(list->begin(), list->end())).description());
  return text;
}

void PushHubManager::registerChannelsWithPushHub(const std::vector<std::string>& channels) {
  registerCategories(channels);
}

void PushHubManager::registerChannelsWithPushHub(const std::vector<std::string>& channels,
                                                 const std::string& username) {
  (void)username;
  // The username is ignored, so this behaves exactly like the one-argument overload.
  registerCategories(channels);
}

void PushHubManager::unregisterChannelsWithPushHub(const std::vector<std::string>& channels) {
  (void)channels;
  // The channel list is ignored and the whole device is unregistered.
  unregisterFromPushHub();
}

// This goes through the nullopt path and stores an empty array, unlike unregisterAllCategories,
// which removes the key.
void PushHubManager::unregisterAllChannelsWithPushHub() { registerCategories(std::nullopt); }
