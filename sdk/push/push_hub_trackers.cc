/*
 * Keeps the manager's trackers in trackersByType_, with one list per key: "location" for location
 * trackers and the publisher name for all others. Each add, removal or replacement edits a list
 * under mutex_. trackersUpdatedForPublisherName then schedules a registration and writes that
 * key's list to user defaults. restoreTrackersFromStorage rebuilds the map from those archives.
 * addStoredTrackersToPostDict turns the trackers of configured publishers into the tr field of the
 * registration post.
 */
#include "platform/base/keyed_archive.h"
#include "platform/base/user_defaults.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/push_hub_manager.h"

namespace {

constexpr const char* kLocationKey = "location";

std::string keyFor(const PushHubTracker& tracker) {
  // All location trackers share one key whatever their publisher name; every other tracker is
  // filed by its publisher name.
  if (tracker.trackerType() == kPushHubTrackerTypeLocation) return kLocationKey;
  return tracker.customPublisherName();
}

}  // namespace

std::vector<PushHubTrackerPtr>& PushHubManager::trackerListLocked(const std::string& key) {
  // operator[] creates an empty list for an unknown key, so even a lookup adds the key; callers
  // must hold mutex_.
  return trackersByType_[key];
}

std::vector<PushHubTrackerPtr> PushHubManager::trackersWithPublisherName(const std::string& name) {
  std::lock_guard lock(mutex_);
  return trackerListLocked(name);
}

std::vector<PushHubTrackerPtr> PushHubManager::trackersWithType(int type) {
  std::lock_guard lock(mutex_);
  // Custom trackers can sit under many publisher keys, so they are gathered from all lists by
  // their type.
  if (type == kPushHubTrackerTypeCustom) {
    std::vector<PushHubTrackerPtr> out;
    for (const auto& t : allTrackers())
      if (t->trackerType() == kPushHubTrackerTypeCustom) out.push_back(t);
    return out;
  }
  auto name = nameForTrackerType(type);
  if (!name) return {};
  return trackerListLocked(*name);
}

std::optional<std::string> PushHubManager::nameForTrackerType(int type) {
  // Only the location type has a fixed key, so setTrackersForType and removeAllTrackersWithType do
  // nothing for custom trackers.
  if (type == kPushHubTrackerTypeLocation) return std::string(kLocationKey);
  return std::nullopt;
}

int PushHubManager::typeForTrackerName(const std::string& name) {
  return name == kLocationKey ? kPushHubTrackerTypeLocation : kPushHubTrackerTypeCustom;
}

std::string PushHubManager::publisherIDForPublisherName(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return trackerPublisherIDs_[name].stringValue();
}

std::vector<std::shared_ptr<PushHubCustomTrackerPublisher>> PushHubManager::allPublishers() const {
  std::vector<std::shared_ptr<PushHubCustomTrackerPublisher>> out;
  for (const auto& [name, id] : trackerPublisherIDs()) {
    auto p = std::make_shared<PushHubCustomTrackerPublisher>();
    p->setPublisherName(name);
    p->setPublisherID(id.stringValue());
    out.push_back(p);
  }
  return out;
}

std::vector<PushHubTrackerPtr> PushHubManager::allTrackers() const {
  std::lock_guard lock(mutex_);
  std::vector<PushHubTrackerPtr> out;
  for (const auto& [key, list] : trackersByType_) out.insert(out.end(), list.begin(), list.end());
  return out;
}

PushHubTrackerPtr PushHubManager::trackersWithTrackerID(const std::string& trackerID) const {
  for (const auto& t : allTrackers())
    if (t->trackerID() == trackerID) return t;
  return nullptr;
}

std::vector<PushHubTrackerPtr> PushHubManager::trackersHavingInterests(
    const std::vector<std::string>& interests) const {
  std::vector<PushHubTrackerPtr> out;
  for (const auto& t : allTrackers())
    if (phListsMatch(interests, t->interests())) out.push_back(t);
  return out;
}

void PushHubManager::addTracker(const PushHubTrackerPtr& tracker) {
  if (!tracker) return;
  std::string key = keyFor(*tracker);
  {
    std::lock_guard lock(mutex_);
    auto& list = trackerListLocked(key);
    for (const auto& t : list)
      if (t->isEqual(*tracker)) return;
    list.push_back(tracker);
  }
  trackersUpdatedForPublisherName(key);
}

void PushHubManager::addTrackers(const std::vector<PushHubTrackerPtr>& trackers) {
  for (const auto& t : trackers) addTracker(t);
}

void PushHubManager::removeTrackerWithTrackerID(const std::string& trackerID) {
  auto found = trackersWithTrackerID(trackerID);
  if (!found) return;
  std::string key = keyFor(*found);
  {
    std::lock_guard lock(mutex_);
    std::erase_if(trackerListLocked(key),
                  [&](const PushHubTrackerPtr& t) { return t == found || t->isEqual(*found); });
  }
  trackersUpdatedForPublisherName(key);
}

void PushHubManager::removeTrackers(const std::vector<PushHubTrackerPtr>& trackers) {
  for (const auto& t : trackers)
    if (t) removeTrackerWithTrackerID(t->trackerID());
}

void PushHubManager::removeTrackersWithInterests(const std::vector<std::string>& interests) {
  removeTrackers(trackersHavingInterests(interests));
}

void PushHubManager::removeTrackersWithInterests(const std::vector<std::string>& interests,
                                                 const std::vector<std::string>& values) {
  std::vector<PushHubTrackerPtr> matching;
  // Interests and values must both match as sorted lists.
  for (const auto& t : trackersHavingInterests(interests))
    if (phListsMatch(values, t->values())) matching.push_back(t);
  removeTrackers(matching);
}

void PushHubManager::removeAllTrackers() {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, list] : trackersByType_) {
      // Lists are emptied but their keys are kept, so each store below writes an empty archive
      // over the saved one.
      list.clear();
      keys.push_back(key);
    }
  }
  for (const auto& key : keys) trackersUpdatedForPublisherName(key);
}

std::shared_ptr<PushHubLocationTracker> PushHubManager::addLocationTrackerWithLocation(
    const services::Location& location) {
  auto t = PushHubLocationTracker::locationTrackerWithLocation(location);
  addTracker(t);
  return t;
}

void PushHubManager::addLocationTrackers(const std::vector<PushHubTrackerPtr>& trackers) {
  // Replaces the whole location list instead of appending to it; null entries are skipped.
  setTrackersForType(trackers, kPushHubTrackerTypeLocation);
}

std::vector<PushHubTrackerPtr> PushHubManager::allLocationTrackers() {
  return trackersWithType(kPushHubTrackerTypeLocation);
}

void PushHubManager::removeAllTrackersWithType(int type) { setTrackersForType(std::nullopt, type); }

void PushHubManager::setTrackersForType(
    const std::optional<std::vector<PushHubTrackerPtr>>& trackers, int type) {
  auto key = nameForTrackerType(type);
  if (!key) return;
  {
    std::lock_guard lock(mutex_);
    auto& list = trackerListLocked(*key);
    list.clear();
    for (const auto& t : trackers.value_or(std::vector<PushHubTrackerPtr>{}))
      if (t) list.push_back(t);
  }
  trackersUpdatedForPublisherName(*key);
}

void PushHubManager::trackersUpdatedForPublisherName(const std::string& name) {
  scheduleRegistrationCall();
  storeTrackersWithPublisherName(name);
}

std::string PushHubManager::storeKeyForPublisherName(const std::string& name) {
  return std::string(kPushHubEncodedTrackersKeyPrefix) + name;
}

void PushHubManager::storeTrackersWithPublisherName(const std::string& name) {
  base::Array archive;
  {
    std::lock_guard lock(mutex_);
    // Encoded under the lock; the user defaults are written after it is released.
    for (const auto& t : trackerListLocked(name)) archive.push_back(t->encode());
  }
  auto defaults = base::UserDefaults::standardUserDefaults();
  defaults->setObject(storeKeyForPublisherName(name),
                      base::Value(base::KeyedArchiver::archivedDataWithRootObject(
                          base::Value(std::move(archive)))));
  defaults->synchronize();
}

void PushHubManager::storeAllTrackers() {
  // Writes only keys that are configured publisher names; other lists are written as they change,
  // through trackersUpdatedForPublisherName.
  for (const auto& [name, id] : trackerPublisherIDs()) storeTrackersWithPublisherName(name);
}

void PushHubManager::restoreTrackersFromStorage() {
  std::map<std::string, std::vector<PushHubTrackerPtr>> table;
  auto defaults = base::UserDefaults::standardUserDefaults();
  // Only configured publisher names are read back, so a list under any other key is not restored
  // here; undecodable entries and lists left empty are dropped.
  for (const auto& [name, id] : trackerPublisherIDs()) {
    base::Data data = defaults->dataForKey(storeKeyForPublisherName(name));
    if (data.empty()) continue;
    base::Value archive = base::KeyedUnarchiver::unarchiveObjectWithData(data);
    std::vector<PushHubTrackerPtr> list;
    for (const auto& entry : archive.array())
      if (auto t = PushHubTracker::decode(entry)) list.push_back(t);
    if (!list.empty()) table[name] = std::move(list);
  }
  std::lock_guard lock(mutex_);
  // The whole map is replaced in one step, discarding trackers added before the restore.
  trackersByType_ = std::move(table);
}

std::string PushHubManager::formattedStringFromArray(const std::vector<std::string>& list) {
  std::string out = "[";
  // {"a","b"} becomes ["a","b"].
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ",\"" : "\"") + list[i] + "\"";
  return out + "]";
}

// An item whose publisher has no ID, or whose interest or value list is
// empty, says nothing and is left out.
std::string PushHubManager::jsonForPublisherID(const std::string& publisherID,
                                               const PushHubTracker& tracker) {
  auto interests = tracker.interests();
  auto values = tracker.values();
  if (publisherID.empty() || interests.empty() || values.empty()) return {};
  // With publisher ID "7", interests {"TeamID1"} and values {"EXCITE"}, the item is
  // ["7",["TeamID1"],["EXCITE"]].
  return "[\"" + publisherID + "\"," + formattedStringFromArray(interests) + "," +
         formattedStringFromArray(values) + "]";
}

void PushHubManager::addStoredTrackersToPostDict(base::Dictionary& postDict) {
  base::Dictionary publishers = trackerPublisherIDs();
  if (publishers.empty()) return;
  auto names = publishers.keys();
  phLog(2, "==========-=-=-=PushHub Registering trackers for publishers: " +
               base::Value(base::Array(names.begin(), names.end())).description());
  std::vector<std::string> items;
  // Only trackers under configured publisher names are sent, each tagged with its publisher's ID.
  for (const auto& [name, id] : publishers) {
    for (const auto& t : trackersWithPublisherName(name)) {
      std::string item = jsonForPublisherID(id.stringValue(), *t);
      phLog(2, "Put together tracker transmission string " + item);
      if (!item.empty()) items.push_back(item);
    }
  }
  if (items.empty()) return;
  std::string text = "[";
  // The items are joined into one array, such as [item1,item2], and sent as the string field tr.
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
  text += "]";
  if (debugLevel() == 3) phLogAlways("Assembled tracker string for regstration is: \n " + text);
  postDict.set("tr", text);
}
