#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/services/location_manager.h"

enum PushHubTrackerType { kPushHubTrackerTypeCustom = 1, kPushHubTrackerTypeLocation = 2 };

// What a user is interested in, for a publisher of the push service:
// interests with their values. Archived into the user defaults. A plain
// object: one thread at a time.
class PushHubTracker {
 public:
  // A fresh identifier.
  PushHubTracker();
  virtual ~PushHubTracker() = default;

  int trackerType() const { return trackerType_; }
  void setTrackerType(int type) { trackerType_ = type; }
  const std::string& trackerID() const { return trackerID_; }
  void setTrackerID(std::string id) { trackerID_ = std::move(id); }
  const std::string& customPublisherName() const { return customPublisherName_; }
  void setCustomPublisherName(std::string name) { customPublisherName_ = std::move(name); }
  const std::vector<std::string>& trackerInterests() const { return trackerInterests_; }
  void setTrackerInterests(std::vector<std::string> v) { trackerInterests_ = std::move(v); }
  const std::vector<std::string>& trackerValues() const { return trackerValues_; }
  void setTrackerValues(std::vector<std::string> v) { trackerValues_ = std::move(v); }

  // What the tracker text and comparisons read; a location tracker gives its position.
  virtual std::vector<std::string> interests() const { return trackerInterests_; }
  virtual std::vector<std::string> values() const { return trackerValues_; }

  std::size_t hash() const;
  // Same class, and the same identifier or interests and values equal
  // after sorting.
  virtual bool isEqual(const PushHubTracker& other) const;
  std::string description() const;

  // The archive of the tracker (its class name included).
  base::Value encode() const;
  // The tracker an archive holds, or null.
  static std::shared_ptr<PushHubTracker> decode(const base::Value& archive);

 protected:
  virtual const char* className() const { return "PushHubTracker"; }
  virtual void encodeInterestsAndValuesWithCoder(base::Dictionary& coder) const;
  virtual void decodeInterestsAndValues(const base::Dictionary& coder);

  int trackerType_ = 0;
  std::string trackerID_;
  std::string customPublisherName_;
  std::vector<std::string> trackerInterests_;
  std::vector<std::string> trackerValues_;
};

using PushHubTrackerPtr = std::shared_ptr<PushHubTracker>;

// A tracker of a position; its identifier is "lat/lon".
class PushHubLocationTracker : public PushHubTracker {
 public:
  PushHubLocationTracker();
  static std::shared_ptr<PushHubLocationTracker> locationTrackerWithLocation(
      const services::Location& location);

  const std::optional<services::Location>& location() const { return location_; }
  void setLocation(std::optional<services::Location> location) { location_ = std::move(location); }
  // Sets the identifier from the position; nothing without one.
  void calculateTrackerID();

  std::vector<std::string> interests() const override;
  std::vector<std::string> values() const override;

 protected:
  const char* className() const override { return "PushHubLocationTracker"; }
  void encodeInterestsAndValuesWithCoder(base::Dictionary& coder) const override;
  void decodeInterestsAndValues(const base::Dictionary& coder) override;

 private:
  std::optional<services::Location> location_;
};

// A tracker of interests and values for a named publisher.
class PushHubCustomTracker : public PushHubTracker {
 public:
  PushHubCustomTracker();

  // Samples of the tracker operations on the shared manager, with sports
  // data for the publisher "GAMETIME": the first adds a team's and a
  // player's trackers, the second adds more, looks them up and removes one.
  void fred();
  void fred2();

 protected:
  const char* className() const override { return "PushHubCustomTracker"; }
};

// A publisher named in the push configuration, and the trackers it makes.
class PushHubCustomTrackerPublisher {
 public:
  // The ID is the one the shared manager's configuration gives the name
  // (empty when it names no such publisher).
  static std::shared_ptr<PushHubCustomTrackerPublisher> customTrackerPublisherWithPublisherName(
      const std::string& name);

  const std::string& publisherName() const { return publisherName_; }
  void setPublisherName(std::string name) { publisherName_ = std::move(name); }
  const std::string& publisherID() const { return publisherID_; }
  void setPublisherID(std::string id) { publisherID_ = std::move(id); }

  std::shared_ptr<PushHubCustomTracker> customTrackerWithInterests(
      std::vector<std::string> interests, std::vector<std::string> values) const;
  std::shared_ptr<PushHubCustomTracker> customTrackerWithInterestsValue(
      std::vector<std::string> interests, const std::string& value) const {
    return customTrackerWithInterests(std::move(interests), std::vector<std::string>{value});
  }
  std::shared_ptr<PushHubCustomTracker> customTrackerWithInterestValues(
      const std::string& interest, std::vector<std::string> values) const {
    return customTrackerWithInterests(std::vector<std::string>{interest}, std::move(values));
  }
  std::shared_ptr<PushHubCustomTracker> customTrackerWithInterest(const std::string& interest,
                                                                  const std::string& value) const {
    return customTrackerWithInterests(std::vector<std::string>{interest},
                                      std::vector<std::string>{value});
  }

 private:
  std::string publisherName_;
  std::string publisherID_;
};

// Interest or value lists compared as trackers compare them: sorted first
// when the first list has more than one entry.
bool phListsMatch(std::vector<std::string> a, std::vector<std::string> b);
