/*
 * Implements trackers, which record a user's interests and values for a publisher, together with
 * the list comparison they share. Each tracker archives into a dictionary that names its class.
 * decode reads that name to build the matching subclass, and the virtual hooks then fill in
 * interests and values. A location tracker stores a latitude and longitude instead of lists and
 * derives its interests, values and ID from them. A publisher object makes custom trackers tagged
 * with its name, and fred and fred2 run those trackers through the shared manager.
 */
#include "sdk/push/push_hub_tracker.h"

#include <algorithm>
#include <functional>

#include "platform/base/format.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/push_hub_manager.h"

namespace {

// Archives already in user defaults are read with these keys, so renaming one leaves those
// archives undecodable.
constexpr const char* kClassKey = "$class";
constexpr const char* kTypeKey = "CODE_KEY_TYPE";
constexpr const char* kIDKey = "CODE_KEY_TRACKER_ID";
constexpr const char* kPublisherKey = "CODE_KEY_CUSTOM_PUB";
constexpr const char* kInterestsKey = "CODE_KEY_INTERESTS";
constexpr const char* kValuesKey = "CODE_KEY_VALUES";
constexpr const char* kLatKey = "CODE_KEY_LAT";
constexpr const char* kLongKey = "CODE_KEY_LONG";

base::Value listValue(const std::vector<std::string>& list) {
  base::Array out;
  for (const auto& s : list) out.emplace_back(s);
  return base::Value(std::move(out));
}

std::vector<std::string> listOf(const base::Value& value) {
  std::vector<std::string> out;
  // Entries that are not strings are skipped, so a damaged archive yields a shorter list instead
  // of failing.
  for (const auto& v : value.array())
    if (v.isString()) out.push_back(v.string());
  return out;
}

std::string joined(const std::vector<std::string>& list) {
  std::string out = "(";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i];
  return out + ")";
}

}  // namespace

// Works on copies, so sorting leaves the callers' lists untouched. Skipping the sort when a has at
// most one entry cannot change the result: {"x","y"} against {"y","x"} sorts to a match, and {"x"}
// against {"x","y"} fails on length.
bool phListsMatch(std::vector<std::string> a, std::vector<std::string> b) {
  if (a.size() > 1) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
  }
  return a == b;
}

// Each new tracker gets a fresh UUID as its ID; locationTrackerWithLocation overwrites it.
PushHubTracker::PushHubTracker() : trackerID_(PushHubManager::buildUUID()) {}

std::size_t PushHubTracker::hash() const { return std::hash<std::string>()(trackerID_); }

bool PushHubTracker::isEqual(const PushHubTracker& other) const {
  if (std::string_view(className()) != other.className()) return false;
  // The same ID means equal whatever the contents. With different IDs the contents decide, so two
  // custom trackers that both hold {"TeamID1"} and {"EXCITE"} are equal, and addTracker keeps only
  // the first.
  if (trackerID_ == other.trackerID_) return true;
  auto mine = interests(), theirs = other.interests();
  auto myValues = values(), theirValues = other.values();
  return mine.size() == theirs.size() && myValues.size() == theirValues.size() &&
         phListsMatch(mine, theirs) && phListsMatch(myValues, theirValues);
}

std::string PushHubTracker::description() const {
  auto in = interests(), va = values();
  // One interest with one value prints in the short form; any other shape, empty lists included,
  // prints both lists in parentheses.
  if (in.size() == 1 && va.size() == 1)
    return "Tracker ID: " + trackerID_ + "\n Publisher : " + customPublisherName_ +
           " \n Interest:\"" + in[0] + "\"  Value:\"" + va[0] + "\"";
  return "Tracker ID: " + trackerID_ + "\n Publisher : " + customPublisherName_ +
         " \n Interests:" + joined(in) + " \n Values: " + joined(va);
}

base::Value PushHubTracker::encode() const {
  base::Dictionary coder;
  coder.set(kClassKey, className());
  coder.set(kTypeKey, trackerType_);
  coder.set(kIDKey, trackerID_);
  coder.set(kPublisherKey, customPublisherName_);
  // Virtual hook: the base writes the two lists, while a location tracker writes its coordinates
  // instead.
  encodeInterestsAndValuesWithCoder(coder);
  return base::Value(std::move(coder));
}

void PushHubTracker::encodeInterestsAndValuesWithCoder(base::Dictionary& coder) const {
  coder.set(kInterestsKey, listValue(trackerInterests_));
  coder.set(kValuesKey, listValue(trackerValues_));
}

void PushHubTracker::decodeInterestsAndValues(const base::Dictionary& coder) {
  trackerInterests_ = listOf(coder[kInterestsKey]);
  trackerValues_ = listOf(coder[kValuesKey]);
}

std::shared_ptr<PushHubTracker> PushHubTracker::decode(const base::Value& archive) {
  if (!archive.isDictionary()) return nullptr;
  const base::Dictionary& coder = archive.dictionary();
  const std::string& cls = coder[kClassKey].string();
  std::shared_ptr<PushHubTracker> t;
  // The class name picks the subclass, and an unknown name gives null, which
  // restoreTrackersFromStorage skips.
  if (cls == "PushHubLocationTracker")
    t = std::make_shared<PushHubLocationTracker>();
  else if (cls == "PushHubCustomTracker")
    t = std::make_shared<PushHubCustomTracker>();
  else if (cls == "PushHubTracker")
    t = std::make_shared<PushHubTracker>();
  else
    return nullptr;
  t->trackerType_ = coder[kTypeKey].intValue();
  // The stored ID is kept as it is; a location tracker's ID is not recalculated from its position
  // here.
  t->trackerID_ = coder[kIDKey].string();
  t->customPublisherName_ = coder[kPublisherKey].string();
  // Called on the built subclass, so the virtual call reaches the location tracker's override.
  t->decodeInterestsAndValues(coder);
  return t;
}

PushHubLocationTracker::PushHubLocationTracker() { trackerType_ = kPushHubTrackerTypeLocation; }

std::shared_ptr<PushHubLocationTracker> PushHubLocationTracker::locationTrackerWithLocation(
    const services::Location& location) {
  auto t = std::make_shared<PushHubLocationTracker>();
  t->location_ = location;
  t->calculateTrackerID();
  return t;
}

void PushHubLocationTracker::calculateTrackerID() {
  if (!location_) return;
  // %f prints six decimals, so latitude 40.5 and longitude -73.25 give "40.500000/-73.250000", and
  // equal positions get equal IDs.
  trackerID_ = base::printfString("%f/%f", location_->latitude, location_->longitude);
}

std::vector<std::string> PushHubLocationTracker::interests() const {
  // Without a position both lists are empty, so jsonForPublisherID leaves such a tracker out of
  // the registration.
  if (!location_) return {};
  return {"lat", "lon"};
}

std::vector<std::string> PushHubLocationTracker::values() const {
  if (!location_) return {};
  return {base::printfString("%f", location_->latitude),
          base::printfString("%f", location_->longitude)};
}

void PushHubLocationTracker::encodeInterestsAndValuesWithCoder(base::Dictionary& coder) const {
  if (!location_) return;
  coder.set(kLatKey, location_->latitude);
  coder.set(kLongKey, location_->longitude);
}

void PushHubLocationTracker::decodeInterestsAndValues(const base::Dictionary& coder) {
  // Both coordinates are required; if either is missing, the position stays unset.
  if (!coder.contains(kLatKey) || !coder.contains(kLongKey)) return;
  services::Location l;
  l.latitude = coder[kLatKey].doubleValue();
  l.longitude = coder[kLongKey].doubleValue();
  location_ = l;
}

PushHubCustomTracker::PushHubCustomTracker() { trackerType_ = kPushHubTrackerTypeCustom; }

void PushHubCustomTracker::fred() {
  auto manager = PushHubManager::sharedInstance();
  auto gametime =
      PushHubCustomTrackerPublisher::customTrackerPublisherWithPublisherName("GAMETIME");
  manager->addTracker(gametime->customTrackerWithInterest("TeamID1", "EXCITE"));
  manager->addTracker(
      gametime->customTrackerWithInterestValues("TeamID2", {"EXCITE", "VIDEO_READY"}));
  manager->addTracker(gametime->customTrackerWithInterestsValue({"PlayerID1", "PlayerID2"},
                                                                "PLAYER_TRIPLE_DOUBLE"));
}

void PushHubCustomTracker::fred2() {
  auto manager = PushHubManager::sharedInstance();
  auto gametime =
      PushHubCustomTrackerPublisher::customTrackerPublisherWithPublisherName("GAMETIME");
  // The first equals a tracker of fred, so only the second is new.
  manager->addTrackers(
      {gametime->customTrackerWithInterest("TeamID1", "EXCITE"),
       gametime->customTrackerWithInterests({"TeamID1", "PlayerID1"}, {"VIDEO_READY", "EXCITE"})});
  // Matches only trackers whose interests are exactly {"TeamID2"}, which removes the second
  // tracker that fred added.
  for (const auto& tracker : manager->trackersHavingInterests({"TeamID2"}))
    manager->removeTrackerWithTrackerID(tracker->trackerID());
  // Lists compare after sorting, so this finds the third tracker from fred even though its
  // interests are given here in the other order.
  manager->removeTrackersWithInterests({"PlayerID2", "PlayerID1"}, {"PLAYER_TRIPLE_DOUBLE"});
}

std::shared_ptr<PushHubCustomTrackerPublisher>
PushHubCustomTrackerPublisher::customTrackerPublisherWithPublisherName(const std::string& name) {
  auto p = std::make_shared<PushHubCustomTrackerPublisher>();
  p->publisherName_ = name;
  p->publisherID_ = PushHubManager::sharedInstance()->publisherIDForPublisherName(name);
  return p;
}

std::shared_ptr<PushHubCustomTracker> PushHubCustomTrackerPublisher::customTrackerWithInterests(
    std::vector<std::string> interests, std::vector<std::string> values) const {
  auto t = std::make_shared<PushHubCustomTracker>();
  t->setTrackerInterests(std::move(interests));
  t->setTrackerValues(std::move(values));
  // The manager files the tracker under the publisher name, not the publisher ID.
  t->setCustomPublisherName(publisherName_);
  return t;
}
