/*
 * Owns a location manager created on demand, chooses standard updates or significant-change
 * monitoring from its accuracy, and keeps the last accepted fix. An accepted fix, or a
 * region-monitoring failure, sets triedLocationFetch_ and releases engagement records parked with
 * reason 0 while waiting for a fix. Each engagement post built afterwards carries the fix as "lat"
 * and "lon". Changes in authorization either restart tracking or stop it.
 */
#include "platform/base/format.h"
#include "platform/runloop/clock.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/push_hub_manager.h"

void PushHubManager::createLocationManagerIfNeeded() {
  std::lock_guard lock(mutex_);
  // Created once; the manager registers itself as the delegate, so location callbacks come back
  // here.
  if (phLocationManager_) return;
  phLocationManager_ = std::make_shared<services::LocationManager>();
  phLocationManager_->setDelegate(
      std::static_pointer_cast<services::LocationManagerDelegate>(shared_from_this()));
}

void PushHubManager::setDesiredLocationAccuracy(double metres) {
  std::lock_guard lock(mutex_);
  createLocationManagerIfNeeded();
  // Only creates the manager and sets the accuracy; updates are not started.
  phLocationManager_->setDesiredAccuracy(metres);
}

double PushHubManager::desiredLocationAccuracy() const {
  std::lock_guard lock(mutex_);
  // 0 until a location manager exists.
  return phLocationManager_ ? phLocationManager_->desiredAccuracy() : 0;
}

void PushHubManager::startUpdatingLocationForPush() {
  std::shared_ptr<services::LocationManager> manager;
  {
    std::lock_guard lock(mutex_);
    createLocationManagerIfNeeded();
    isTrackingLocationCurrently_ = true;
    // The pointer is copied so that the start calls below run without holding mutex_.
    manager = phLocationManager_;
  }
  // Without a set accuracy (best accuracy is negative) significant changes do.
  if (manager->desiredAccuracy() > 0)
    manager->startUpdatingLocation();
  else
    manager->startMonitoringSignificantLocationChanges();
}

void PushHubManager::startUpdatingLocationForPushWithReason(const std::string& reason) {
  (void)reason;
  startUpdatingLocationForPush();
}

void PushHubManager::stopUpdatingLocationForPush() {
  std::lock_guard lock(mutex_);
  stopLocationUpdatesLocked();
}

void PushHubManager::stopLocationUpdatesLocked() {
  // Called with mutex_ already held, both from stopUpdatingLocationForPush and during the test
  // reset.
  isTrackingLocationCurrently_ = false;
  if (!phLocationManager_) return;
  if (phLocationManager_->desiredAccuracy() > 0)
    phLocationManager_->stopUpdatingLocation();
  else
    phLocationManager_->stopMonitoringSignificantLocationChanges();
}

std::optional<services::Location> PushHubManager::lastLocationFound() const {
  std::lock_guard lock(mutex_);
  return lastLocation_;
}

bool PushHubManager::isTrackingLocationCurrently() const {
  std::lock_guard lock(mutex_);
  return isTrackingLocationCurrently_;
}

bool PushHubManager::triedLocationFetch() const {
  std::lock_guard lock(mutex_);
  return triedLocationFetch_;
}

std::shared_ptr<services::LocationManager> PushHubManager::phLocationManager() const {
  std::lock_guard lock(mutex_);
  return phLocationManager_;
}

void PushHubManager::assignCurrentLocation(const services::Location& location) {
  {
    std::lock_guard lock(mutex_);
    lastLocation_ = location;
  }
  phLog(2, "Accepting new location " + location.description());
  // The delegate is called between the two locked sections, with mutex_ released.
  withDelegate([&](PushHubManagerDelegate& d) { d.locationDidChange(location); });
  std::lock_guard lock(mutex_);
  triedLocationFetch_ = true;
  // Parked records are released only if a record asked to wait for this fix.
  if (needEngagementCallAfterLocationFound_) doBlockedEngagementCalls();
}

void PushHubManager::addLocationToPostDict(const std::optional<services::Location>& location,
                                           base::Dictionary& postDict) {
  if (!location) return;
  postDict.set("lat", location->latitude);
  postDict.set("lon", location->longitude);
}

void PushHubManager::didUpdateToLocation(services::LocationManager&,
                                         const services::Location& newLocation,
                                         const services::Location* oldLocation) {
  // A fix with no timestamp, or one at most 60 seconds old, is fresh. A fix 90 seconds old is
  // discarded when there is no previous location and accepted when there is one.
  bool fresh =
      !newLocation.timestamp || rl::now().timeIntervalSinceDate(*newLocation.timestamp) <= 60.0;
  if (oldLocation || fresh) {
    assignCurrentLocation(newLocation);
    return;
  }
  phLog(2, "Discarding location as too old: " + newLocation.description());
}

void PushHubManager::didChangeAuthorizationStatus(services::LocationManager&,
                                                  services::LocationAuthorizationStatus status) {
  if (status == services::LocationAuthorizationStatus::NotDetermined ||
      status == services::LocationAuthorizationStatus::Authorized) {
    bool restart;
    {
      std::lock_guard lock(mutex_);
      // Restarts only when a manager exists and a fix was already accepted; otherwise an
      // authorized status does nothing.
      restart = phLocationManager_ && lastLocation_;
    }
    if (restart) startUpdatingLocationForPush();
    return;
  }
  phLog(2, base::printfString("Push status not authorized, status = %d", static_cast<int>(status)));
  stopUpdatingLocationForPush();
}

void PushHubManager::monitoringDidFailForRegion(services::LocationManager&, const std::string&,
                                                const base::Error& error) {
  phLog(1, "Location tracking failed with error: " + error.localizedDescription());
  std::lock_guard lock(mutex_);
  // On failure the parked records are sent without coordinates, rather than waiting for the 15
  // second timeout.
  doBlockedEngagementCalls();
  triedLocationFetch_ = true;
}
