#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/services/settings.h"

namespace services {

inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyHundredMeters = 100;
inline constexpr double kDistanceFilterNone = -1;
inline constexpr const char* kLocationErrorDomain = "kCLErrorDomain";
inline constexpr std::int64_t kLocationErrorLocationUnknown = 0;
inline constexpr std::int64_t kLocationErrorDenied = 1;
// How far the device must move before significant-change monitoring reports.
inline constexpr double kSignificantChangeDistance = 500;

// A position fix.
struct Location {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double horizontalAccuracy = 0;  // negative: the position is invalid
  double verticalAccuracy = -1;
  std::optional<base::Date> timestamp;

  // Great-circle distance in metres.
  double distanceFromLocation(const Location& other) const;
  std::string description() const;
};

class LocationManager;

// Every operation optional. Main thread.
class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  // `oldLocation` is the fix reported before to this manager, if any.
  virtual void didUpdateToLocation(LocationManager& manager, const Location& newLocation,
                                   const Location* oldLocation) {
    (void)manager, (void)newLocation, (void)oldLocation;
  }
  virtual void didFailWithError(LocationManager& manager, const base::Error& error) {
    (void)manager, (void)error;
  }
  virtual void didChangeAuthorizationStatus(LocationManager& manager,
                                            LocationAuthorizationStatus status) {
    (void)manager, (void)status;
  }
  virtual void monitoringDidFailForRegion(LocationManager& manager, const std::string& region,
                                          const base::Error& error) {
    (void)manager, (void)region, (void)error;
  }
};

// Location updates for the application: continuous updates (with a
// distance filter) or significant-change monitoring. Starting while the
// user has not decided asks them (the settings' answer); a refusal reports
// kLocationErrorDenied. Fixes come from the device (DeviceLocation).
// Callbacks arrive on the main loop. Held in a std::shared_ptr. Main thread.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
 public:
  static LocationAuthorizationStatus authorizationStatus();
  static bool locationServicesEnabled();
  static bool significantLocationChangeMonitoringAvailable() { return true; }

  LocationManager();
  ~LocationManager();

  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }
  double desiredAccuracy() const { return desiredAccuracy_; }
  void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
  double distanceFilter() const { return distanceFilter_; }
  void setDistanceFilter(double metres) { distanceFilter_ = metres; }

  void startUpdatingLocation();
  void stopUpdatingLocation();
  void startMonitoringSignificantLocationChanges();
  void stopMonitoringSignificantLocationChanges();
  bool isUpdatingLocation() const { return updating_; }
  bool isMonitoringSignificantLocationChanges() const { return significant_; }

  // The last fix reported to this manager.
  const std::optional<Location>& location() const { return last_; }

 private:
  friend class DeviceLocation;
  void start();
  void offer(const Location& fix);

  std::weak_ptr<LocationManagerDelegate> delegate_;
  double desiredAccuracy_ = kLocationAccuracyBest;
  double distanceFilter_ = kDistanceFilterNone;
  bool updating_ = false;
  bool significant_ = false;
  std::optional<Location> last_;
};

// The device side of location: its position, the user's authorisation and
// failures, as the device program and tests script them. Main thread.
class DeviceLocation {
 public:
  // The device moves: every running manager that should hear of it gets
  // the fix (significant-change monitoring only after 500 m).
  static void deliverFix(const Location& fix);
  // The user changes the application's authorisation in the settings.
  static void setAuthorizationStatus(LocationAuthorizationStatus status);
  // Every running manager's region monitoring fails.
  static void failMonitoring(const base::Error& error);
  static std::optional<Location> currentFix();
  // Forgets position, authorisation changes and managers (tests).
  static void reset();
};

}  // namespace services
