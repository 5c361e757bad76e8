/*
 * Tests the location manager and the advertising identifier against scripted device services.
 * DeviceLocation::deliverFix and setAuthorizationStatus drive the simulated device, and a Recorder
 * delegate collects each callback in order for comparison. Starting updates or monitoring triggers
 * the authorization prompt, whose answer comes from ServiceSettings, and idle() lets queued
 * callbacks run before a check.
 */
#include "platform/services/location_manager.h"

#include "platform/services/advertising_identifier.h"
#include "tests/services/services_fixture.h"

namespace {

using namespace services;

// Appends each delegate callback in arrival order; hadOld records, per fix, whether a previous
// location came with it.
class Recorder : public LocationManagerDelegate {
 public:
  void didUpdateToLocation(LocationManager&, const Location& now, const Location* old) override {
    fixes.push_back(now);
    hadOld.push_back(old != nullptr);
  }
  void didFailWithError(LocationManager&, const base::Error& error) override {
    errors.push_back(error);
  }
  void didChangeAuthorizationStatus(LocationManager&, LocationAuthorizationStatus s) override {
    statuses.push_back(s);
  }
  std::vector<Location> fixes;
  std::vector<bool> hadOld;
  std::vector<base::Error> errors;
  std::vector<LocationAuthorizationStatus> statuses;
};

class LocationTest : public servicestest::ServicesTest {
 protected:
  std::shared_ptr<LocationManager> manager_ = std::make_shared<LocationManager>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  // The delegate is attached only after the base fixture's setup has run.
  void SetUp() override {
    ServicesTest::SetUp();
    manager_->setDelegate(recorder_);
  }
};

// Builds a fix with horizontal accuracy 10; all other fields keep their defaults.
Location at(double lat, double lon) {
  Location l;
  l.latitude = lat;
  l.longitude = lon;
  l.horizontalAccuracy = 10;
  return l;
}

TEST_F(LocationTest, StartingAsksOnceThenScriptedFixesArrive) {
  EXPECT_EQ(LocationManager::authorizationStatus(), LocationAuthorizationStatus::NotDetermined);
  manager_->startUpdatingLocation();
  // The status changes as soon as start returns, but the delegate hears about it only after
  // idle().
  EXPECT_EQ(LocationManager::authorizationStatus(), LocationAuthorizationStatus::Authorized);
  idle();
  EXPECT_EQ(recorder_->statuses,
            std::vector<LocationAuthorizationStatus>{LocationAuthorizationStatus::Authorized});
  EXPECT_TRUE(recorder_->fixes.empty()) << "no position yet";

  DeviceLocation::deliverFix(at(55.6050, 13.0038));
  DeviceLocation::deliverFix(at(55.6051, 13.0038));
  ASSERT_EQ(recorder_->fixes.size(), 2u);
  // The first fix comes with no previous location; the second comes with the first as its previous
  // one.
  EXPECT_EQ(recorder_->hadOld, (std::vector<bool>{false, true}));
  EXPECT_EQ(manager_->location()->latitude, 55.6051);
  EXPECT_EQ(log("location"), (std::vector<std::string>{"authorization 3", "fix 55.605000,13.003800",
                                                       "fix 55.605100,13.003800"}));

  manager_->stopUpdatingLocation();
  // After stopping, delivered fixes no longer reach the delegate.
  DeviceLocation::deliverFix(at(56, 13));
  EXPECT_EQ(recorder_->fixes.size(), 2u);
}

TEST_F(LocationTest, SignificantChangesNeedHalfAKilometre) {
  DeviceLocation::deliverFix(at(55.6050, 13.0038));  // known before monitoring starts
  manager_->startMonitoringSignificantLocationChanges();
  idle();
  ASSERT_EQ(recorder_->fixes.size(), 1u) << "the current position on start";
  // 0.003 degrees of latitude is about 333 m, under the 500 m threshold, so no callback.
  DeviceLocation::deliverFix(at(55.6080, 13.0038));  // about 330 m north
  EXPECT_EQ(recorder_->fixes.size(), 1u);
  // This fix is only about 333 m from the previous delivered fix, so it passes only because
  // distance is measured from the last reported fix.
  DeviceLocation::deliverFix(at(55.6110, 13.0038));  // about 670 m from the first
  ASSERT_EQ(recorder_->fixes.size(), 2u);
  // 0.006 degrees × about 111 km per degree gives the 667 m, checked within 5.
  EXPECT_NEAR(recorder_->fixes[0].distanceFromLocation(recorder_->fixes[1]), 667, 5);
}

TEST_F(LocationTest, ARefusalStopsUpdatesWithDenied) {
  setServices([](ServiceSettings& s) { s.locationPromptAnswer = false; });
  manager_->startMonitoringSignificantLocationChanges();
  idle();
  EXPECT_EQ(recorder_->statuses,
            std::vector<LocationAuthorizationStatus>{LocationAuthorizationStatus::Denied});
  ASSERT_EQ(recorder_->errors.size(), 1u);
  EXPECT_EQ(recorder_->errors[0].domain(), kLocationErrorDomain);
  EXPECT_EQ(recorder_->errors[0].code(), kLocationErrorDenied);
  // The refusal also switches monitoring off, so the fix below is ignored.
  EXPECT_FALSE(manager_->isMonitoringSignificantLocationChanges());
  DeviceLocation::deliverFix(at(1, 1));
  EXPECT_TRUE(recorder_->fixes.empty());

  // The user allows it later in the settings.
  DeviceLocation::setAuthorizationStatus(LocationAuthorizationStatus::Authorized);
  idle();
  EXPECT_EQ(recorder_->statuses.back(), LocationAuthorizationStatus::Authorized);
  manager_->startUpdatingLocation();
  idle();
  // Starting after authorization reports the last delivered fix (1,1), which was dropped while
  // denied, without a new delivery.
  EXPECT_EQ(recorder_->fixes.size(), 1u);
}

TEST(AdvertisingIdentifierTest, AbsentUnlessTheSettingsGiveOne) {
  // Sets settings directly instead of through the fixture, and resets them to defaults at both
  // ends so other tests are unaffected.
  services::setServiceSettings({});
  EXPECT_FALSE(AdvertisingIdentifierManager::sharedManager());
  ServiceSettings s;
  s.advertisingIdentifier = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
  s.advertisingTrackingEnabled = false;
  services::setServiceSettings(s);
  auto manager = AdvertisingIdentifierManager::sharedManager();
  ASSERT_TRUE(manager);
  // The identifier comes back in upper case whatever case the settings used.
  EXPECT_EQ(manager->advertisingIdentifier().string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_FALSE(manager->isAdvertisingTrackingEnabled());
  services::setServiceSettings({});
}

}  // namespace
