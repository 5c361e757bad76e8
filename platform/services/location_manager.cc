/*
 * Simulates location services from one process-wide State: the runtime authorisation, the device's
 * latest fix and weak pointers to started managers. Managers register in start(), which may settle
 * an undecided authorisation from the settings' prompt answer, then queues either a denial error
 * or the current fix on the main queue. DeviceLocation drives the same state from outside, and new
 * fixes pass through offer(), which applies each manager's distance filter or the
 * significant-change threshold before calling the delegate. Queued callbacks re-lock the manager,
 * so released managers are skipped.
 */
#include "platform/services/location_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/base/thread.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/services/device_effects.h"

namespace services {

namespace {

struct State {
  std::optional<LocationAuthorizationStatus> status;  // set once the user decided
  std::optional<Location> fix;
  // Weak, so registration never keeps a manager alive; expired entries are pruned by
  // liveManagers().
  std::vector<std::weak_ptr<LocationManager>> managers;
};

State& state() {
  static State s;
  return s;
}

// Prunes expired entries in the same pass that collects strong pointers, so no manager vanishes
// while callers loop over the result.
std::vector<std::shared_ptr<LocationManager>> liveManagers() {
  std::vector<std::shared_ptr<LocationManager>> out;
  auto& list = state().managers;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&out](const auto& weak) {
                              auto m = weak.lock();
                              if (m) out.push_back(m);
                              return !m;
                            }),
             list.end());
  return out;
}

base::Error deniedError() {
  return base::Error::withDescription(kLocationErrorDomain, kLocationErrorDenied,
                                      "The user denied the use of location services.");
}

// Needs both the global switch and the application's status; Authorized with services disabled
// still counts as not authorised.
bool authorized() {
  return LocationManager::locationServicesEnabled() &&
         LocationManager::authorizationStatus() == LocationAuthorizationStatus::Authorized;
}

void tellAuthorization(LocationAuthorizationStatus status) {
  for (const auto& m : liveManagers()) {
    std::weak_ptr<LocationManager> weak = m;
    // Queued rather than called directly, so delegates hear of the change after the current call
    // returns.
    rl::mainQueue()->async([weak, status] {
      auto manager = weak.lock();
      if (!manager) return;
      if (auto d = manager->delegate()) d->didChangeAuthorizationStatus(*manager, status);
    });
  }
}

}  // namespace

double Location::distanceFromLocation(const Location& other) const {
  constexpr double kEarthRadius = 6371000.0;
  constexpr double kRad = std::numbers::pi / 180.0;
  double dLat = (other.latitude - latitude) * kRad;
  double dLon = (other.longitude - longitude) * kRad;
  double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(latitude * kRad) *
                                                           std::cos(other.latitude * kRad) *
                                                           std::sin(dLon / 2) * std::sin(dLon / 2);
  // a is the squared half-chord; min clamps rounding above 1 so asin stays defined. Example:
  // points one degree of latitude apart give about 111195 m.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

std::string Location::description() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "<%+.8f,%+.8f> +/- %.2fm", latitude, longitude,
                horizontalAccuracy);
  return buf;
}

LocationAuthorizationStatus LocationManager::authorizationStatus() {
  // A status set at runtime overrides the settings' value until reset() clears it.
  if (auto s = state().status) return *s;
  return serviceSettings()->locationAuthorization;
}

bool LocationManager::locationServicesEnabled() {
  return serviceSettings()->locationServicesEnabled;
}

LocationManager::LocationManager() = default;
LocationManager::~LocationManager() = default;

void LocationManager::startUpdatingLocation() {
  KVT_CHECK_MAIN_THREAD("services::LocationManager::startUpdatingLocation");
  updating_ = true;
  start();
}

// Only clears the flag; the manager stays registered and offer() stops accepting fixes for this
// mode.
void LocationManager::stopUpdatingLocation() { updating_ = false; }

void LocationManager::startMonitoringSignificantLocationChanges() {
  KVT_CHECK_MAIN_THREAD("services::LocationManager::startMonitoringSignificantLocationChanges");
  significant_ = true;
  start();
}

void LocationManager::stopMonitoringSignificantLocationChanges() { significant_ = false; }

void LocationManager::start() {
  auto& s = state();
  auto self = shared_from_this();
  // Registers once even when both modes are started.
  if (std::none_of(s.managers.begin(), s.managers.end(),
                   [&](const auto& w) { return w.lock() == self; }))
    s.managers.push_back(self);

  // Only an undecided status with services enabled prompts; the answer is stored and told to every
  // live manager, this one included.
  if (locationServicesEnabled() &&
      authorizationStatus() == LocationAuthorizationStatus::NotDetermined) {
    // The device asks the user once.
    auto status = serviceSettings()->locationPromptAnswer ? LocationAuthorizationStatus::Authorized
                                                          : LocationAuthorizationStatus::Denied;
    s.status = status;
    logEffect(kLogLocation, "authorization " + std::to_string(static_cast<int>(status)));
    tellAuthorization(status);
  }

  std::weak_ptr<LocationManager> weak = self;
  // The failure is rechecked when it runs: if both modes were stopped meanwhile, nothing is
  // reported; otherwise both are switched off before the delegate hears kLocationErrorDenied.
  if (!authorized()) {
    rl::mainQueue()->async([weak] {
      auto manager = weak.lock();
      if (!manager || (!manager->updating_ && !manager->significant_)) return;
      manager->updating_ = manager->significant_ = false;
      if (auto d = manager->delegate()) d->didFailWithError(*manager, deniedError());
    });
    return;
  }
  // Without a device fix nothing is reported until deliverFix() supplies one.
  if (!s.fix) return;
  Location fix = *s.fix;
  // The fix is copied into the task, so a later deliverFix() does not change what this start
  // reports.
  rl::mainQueue()->async([weak, fix] {
    if (auto manager = weak.lock()) manager->offer(fix);
  });
}

void LocationManager::offer(const Location& fix) {
  // Rechecked at delivery because authorisation may have changed since the task was queued.
  if (!authorized()) return;
  bool wanted = false;
  if (updating_) {
    // A non-positive filter, such as kDistanceFilterNone, passes every fix; with a filter of 100,
    // a fix 80 m from the last report is rejected.
    wanted = !last_ || distanceFilter_ <= 0 || last_->distanceFromLocation(fix) >= distanceFilter_;
  }
  if (!wanted && significant_) {
    // Consulted only when continuous updates did not take the fix: 600 m from the last report
    // passes, 400 m does not.
    wanted = !last_ || last_->distanceFromLocation(fix) >= kSignificantChangeDistance;
  }
  if (!wanted) return;
  std::optional<Location> old = last_;
  last_ = fix;
  // Keeps the manager alive through the delegate call in case the delegate drops its reference.
  auto keep = shared_from_this();
  if (auto d = delegate()) d->didUpdateToLocation(*this, fix, old ? &*old : nullptr);
}

void DeviceLocation::deliverFix(const Location& fix) {
  // Stored before offering, so managers started later receive this fix from start().
  state().fix = fix;
  char buf[64];
  std::snprintf(buf, sizeof buf, "fix %.6f,%.6f", fix.latitude, fix.longitude);
  logEffect(kLogLocation, buf);
  // Offered synchronously here, unlike the queued fix in start().
  for (const auto& m : liveManagers()) m->offer(fix);
}

void DeviceLocation::setAuthorizationStatus(LocationAuthorizationStatus status) {
  // Setting the current status again logs and notifies nothing.
  if (LocationManager::authorizationStatus() == status) return;
  state().status = status;
  logEffect(kLogLocation, "authorization " + std::to_string(static_cast<int>(status)));
  tellAuthorization(status);
}

void DeviceLocation::failMonitoring(const base::Error& error) {
  for (const auto& m : liveManagers()) {
    // Only managers with a mode running are told, with an empty region name.
    if (!m->isMonitoringSignificantLocationChanges() && !m->isUpdatingLocation()) continue;
    if (auto d = m->delegate()) d->monitoringDidFailForRegion(*m, {}, error);
  }
}

std::optional<Location> DeviceLocation::currentFix() { return state().fix; }

// Replaces the whole State, so authorizationStatus() falls back to the settings and all registered
// managers are forgotten.
void DeviceLocation::reset() { state() = State{}; }

}  // namespace services
