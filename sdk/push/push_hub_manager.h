#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/timer.h"
#include "platform/services/location_manager.h"
#include "platform/ui/application.h"
#include "sdk/push/ph_async_url_connection.h"
#include "sdk/push/push_hub_tracker.h"

// Build types, as the provisioning profile tells them.
enum PushHubBuildType {
  kPushNotConfigured = 0,
  kAppStoreBuildPushConfigured = 1,
  kAdHocBuildPushConfigured = 2,
  kDebugBuildPushConfigured = 3,
  kSimulatorBuildNoPush = 4,
};

// Engagement metrics.
enum PushHubMetric {
  kPushHubMetricLaunch = 0,
  kPushHubMetricActive = 1,
  kPushHubMetricIAP = 2,
  kPushHubMetricPremium = 3,
  kPushHubMetricSocial = 4,
  kPushHubMetricOther = 5,
};

// User-default keys of the library.
inline constexpr const char* kPushHubUUIDKey = "PUSHHUB_UUID";
inline constexpr const char* kPushHubRegisteredCategoriesKey = "PUSHHUB_REGISTERED_CATEGORIES";
inline constexpr const char* kPushHubDirtyCategoriesKey = "PUSHHUB_DIRTY_CATEGORIES";
inline constexpr const char* kPushHubEncodedTrackersKeyPrefix = "encodedTrackers-";

// The host requests go to when the configuration names none.
inline constexpr const char* kPushHubDefaultAPIHost = "api.pushhub.example";
// The value the sample configuration ships as its API key.
inline constexpr const char* kPushHubSampleAPIKey = "PUSHHUBSAMPLEAPIK";

// The JSON readers the configuration may be read with, tried in this order:
// the platform's own, one offered by the data type, one offered by the
// dictionary type. An empty entry is a reader the platform lacks. Any thread.
struct PushHubJSONReaders {
  using Reader = std::function<base::Value(const base::Data&)>;
  Reader JSONObjectWithData;
  Reader JSONValue;
  Reader dictionaryWithJSONData;
  // What this platform offers: its own reader only.
  static PushHubJSONReaders platform();
};

// What the manager tells its delegate; every operation optional. Main thread.
class PushHubManagerDelegate {
 public:
  virtual ~PushHubManagerDelegate() = default;
  // The device token has arrived and a registration has been started.
  virtual void readyForRegistration() {}
  // A registration request returned a 2xx status.
  virtual void registrationSucceeded() {}
  // A registration request failed; `statusCode` is always -1, the status
  // is the error's code.
  virtual void registrationFailedWithError(const base::Error& error, int statusCode) {
    (void)error, (void)statusCode;
  }
  // A push carried "content-available" 1.
  virtual void newNewsstandContentAvailable() {}
  // A push payload with an "aps" dictionary has been handled.
  virtual void pushProcessed() {}
  // A location fix was accepted.
  virtual void locationDidChange(const services::Location& location) { (void)location; }
};

// The push library's one object: reads its configuration from the bundle,
// registers the device token with the push service (coalesced by short
// timers, skipped when unchanged, retried after failures), reports
// engagements with pushes, and keeps categories, trackers, an optional
// location and the pasteboard diagnostics. Create it on the main thread;
// every operation may then be called from any thread (its state is
// locked), timers and answers are handled on the main run loop.
class PushHubManager : public services::LocationManagerDelegate,
                       public std::enable_shared_from_this<PushHubManager> {
 public:
  // Made once (reading its configuration), then returned.
  static std::shared_ptr<PushHubManager> sharedInstance();
  // Stops the shared instance's timers and requests and drops it, with the
  // process-wide host cache (tests; the next call makes a new one).
  static void resetSharedInstanceForTesting();
  // Sets the shared instance's delegate.
  static void setSharedDelegate(std::weak_ptr<PushHubManagerDelegate> delegate);

  PushHubManager();
  ~PushHubManager() override;

  // --- Delegate and levels ---
  void setDelegate(std::weak_ptr<PushHubManagerDelegate> delegate);
  std::shared_ptr<PushHubManagerDelegate> delegate() const;
  int debugLevel() const;
  // Console logging: 0 nothing, above 0 errors, above 1 progress, above 2
  // detail, above 3 wire detail.
  void setDebugLevel(int level);

  // --- Configuration and build type ---
  static std::string buildTypeDesc(int buildType);
  void determinePushBuildType();
  void readConfigVersion(bool debug);
  // The readers the configuration is read with (nullopt: the platform's).
  static void setJSONReadersForTesting(std::optional<PushHubJSONReaders> readers);
  bool debugMode() const;
  void setDebugMode(bool debug);
  std::string configFileNameForDebugVersion(bool debug) const;
  bool shouldContactPushHubServerForCall(const std::string& call, bool showReason);
  std::string pushHubAPIHost();
  std::string httpMethod() const;
  std::string pushHubAPIKey() const;
  void setOverridePushHubAPIKey(const std::string& key);
  std::string overridePushHubAPIKey() const { return {}; }
  void resetCachedValues();
  bool checkNetwork() const { return true; }
  int buildType() const;
  bool usingDebugConfig() const;
  std::string apiKey() const;
  std::string alternatePushHubHost() const;
  std::string engagementHost() const;
  std::string configbundleID() const;
  bool useHTTP() const;
  void setUseHTTP(bool useHTTP);
  // Sends every manager's requests to `host` (over plain HTTP when
  // `useHTTP`), whatever the configuration names, as the simulated device
  // points every service at its back end; an empty host ends it.
  static void setAPIHostOverride(const std::string& host, bool useHTTP);

  // --- Registration ---
  void didRegisterForRemoteNotificationsWithDeviceToken(const base::Data& token);
  void didFailToRegisterForRemoteNotificationsWithError(const base::Error& error);
  void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);
  void registerWithPushHub();
  void scheduleRegistrationCall();
  void doRegistrationCall();
  void unregisterFromPushHub();
  bool readyToReceivePushNotifications() const;
  // The current token as lower-case hexadecimal; empty without one.
  std::string deviceTokenString() const;
  std::string pushHubUUID() const;
  static std::string buildUUID();
  void setHomeLocation(const std::optional<services::Location>& location);
  std::optional<services::Location> homeLocation() const;
  static std::string stringtoMD5(const std::string& text);
  static std::string urlencodeString(const std::string& text);
  std::optional<base::Data> pushToken() const;
  bool isRegistrationUpdateScheduled() const;
  bool isRegistrationUploading() const;
  int regRetryCount() const;
  base::Dictionary lastPostDict() const;
  bool successfulRegistration() const;

  // --- Notifications and engagements ---
  void didFinishLaunchingWithOptions(const base::Dictionary& launchOptions);
  void didReceiveRemoteNotification(const base::Dictionary& userInfo);
  bool trackEngagementOptions(const base::Dictionary& options, int metric);
  bool trackEngagementOptions(const base::Dictionary& options) {
    return trackEngagementOptions(options, kPushHubMetricLaunch);
  }
  bool trackEngagement(const base::Dictionary& options) {
    return trackEngagementOptions(options, kPushHubMetricLaunch);
  }
  bool trackEngagementMetric(int metric);
  bool trackEngagementCustomMetric(const std::string& metric);
  bool trackEngagementOptions(const base::Dictionary& options,
                              const std::optional<std::string>& metric, bool delayEngagement);
  base::Dictionary buildEngagementPostDict(const std::string& engagementID,
                                           const std::string& pushContents,
                                           const std::optional<std::string>& metric,
                                           const std::optional<std::string>& pushSession);
  void doEngagementCallWithPostDict(const base::Dictionary& postDict);
  void doBlockedEngagementCallsWithBlockReason(int reason);
  void processDelayedEngagements();
  void processLocationTimeoutEngagements();
  void doBlockedEngagementCalls();
  void resetLastEngagement();
  void clearAllPushMeta();
  void listenForAppStateChanges();
  void applicationWillEnterForeground();
  void applicationDidBecomeActive();
  void applicationDidEnterBackground();
  int appState() const;
  std::string lastEngagementID() const;
  base::Dictionary lastPushMeta() const;
  std::size_t blockedEngagementCount() const;
  std::size_t nonRegCallCount() const;
  ui::BackgroundTaskIdentifier bgTask() const;
  // Where the engagement delay's random number comes from (tests).
  static void setRandomSourceForTesting(std::function<std::uint32_t()> source);

  // --- Categories ---
  void registerCategories(const std::optional<std::vector<std::string>>& categories);
  void registerCategory(const std::string& category);
  void unregisterCategory(const std::string& category);
  void unregisterAllCategories();
  bool isRegisteredForCategory(const std::string& category) const;
  std::optional<std::vector<std::string>> allRegisteredCategories() const;
  void markCurrentCategoriesDirty();
  void markCurrentCategoriesClean();
  bool currentCategoriesDirty() const;
  std::optional<std::string> parameterStringFromStoredCategories() const;
  // The older channel operations.
  void registerChannelsWithPushHub(const std::vector<std::string>& channels);
  void registerChannelsWithPushHub(const std::vector<std::string>& channels,
                                   const std::string& username);
  void unregisterChannelsWithPushHub(const std::vector<std::string>& channels);
  void unregisterAllChannelsWithPushHub();
  void requestAvailableNotificationTypes() {}
  void requestNotificationTypesForThisDevice() {}
  std::optional<base::Error> error() const { return std::nullopt; }
  std::optional<base::Dictionary> lastParameters() const { return std::nullopt; }

  // --- Location (main thread) ---
  void setDesiredLocationAccuracy(double metres);
  double desiredLocationAccuracy() const;
  void startUpdatingLocationForPush();
  void startUpdatingLocationForPushWithReason(const std::string& reason);
  void stopUpdatingLocationForPush();
  void createLocationManagerIfNeeded();
  std::optional<services::Location> lastLocationFound() const;
  void assignCurrentLocation(const services::Location& location);
  static void addLocationToPostDict(const std::optional<services::Location>& location,
                                    base::Dictionary& postDict);
  bool isTrackingLocationCurrently() const;
  bool triedLocationFetch() const;
  std::shared_ptr<services::LocationManager> phLocationManager() const;
  // Location manager delegate.
  void didUpdateToLocation(services::LocationManager& manager,
                           const services::Location& newLocation,
                           const services::Location* oldLocation) override;
  void didChangeAuthorizationStatus(services::LocationManager& manager,
                                    services::LocationAuthorizationStatus status) override;
  void monitoringDidFailForRegion(services::LocationManager& manager, const std::string& region,
                                  const base::Error& error) override;

  // --- Trackers ---
  std::vector<PushHubTrackerPtr> trackersWithPublisherName(const std::string& name);
  std::vector<PushHubTrackerPtr> trackersForPublisherName(const std::string& name) {
    return trackersWithPublisherName(name);
  }
  std::vector<PushHubTrackerPtr> trackersWithType(int type);
  std::vector<PushHubTrackerPtr> trackersForTrackerType(int type) { return trackersWithType(type); }
  static std::optional<std::string> nameForTrackerType(int type);
  static int typeForTrackerName(const std::string& name);
  std::string publisherIDForPublisherName(const std::string& name) const;
  std::vector<std::shared_ptr<PushHubCustomTrackerPublisher>> allPublishers() const;
  std::vector<PushHubTrackerPtr> allTrackers() const;
  PushHubTrackerPtr trackersWithTrackerID(const std::string& trackerID) const;
  std::vector<PushHubTrackerPtr> trackersHavingInterests(
      const std::vector<std::string>& interests) const;
  void addTracker(const PushHubTrackerPtr& tracker);
  void addTrackers(const std::vector<PushHubTrackerPtr>& trackers);
  void removeTrackerWithTrackerID(const std::string& trackerID);
  void removeTrackers(const std::vector<PushHubTrackerPtr>& trackers);
  void removeTrackersWithInterests(const std::vector<std::string>& interests);
  void removeTrackersWithInterests(const std::vector<std::string>& interests,
                                   const std::vector<std::string>& values);
  void removeAllTrackers();
  std::shared_ptr<PushHubLocationTracker> addLocationTrackerWithLocation(
      const services::Location& location);
  void addLocationTrackers(const std::vector<PushHubTrackerPtr>& trackers);
  std::vector<PushHubTrackerPtr> allLocationTrackers();
  void removeAllTrackersWithType(int type);
  // Replaces the list of a type's key (none clears it) and stores it.
  void setTrackersForType(const std::optional<std::vector<PushHubTrackerPtr>>& trackers, int type);
  void trackersUpdatedForPublisherName(const std::string& name);
  void storeTrackersWithPublisherName(const std::string& name);
  void storeAllTrackers();
  static std::string storeKeyForPublisherName(const std::string& name);
  void restoreTrackersFromStorage();
  void addStoredTrackersToPostDict(base::Dictionary& postDict);
  static std::string jsonForPublisherID(const std::string& publisherID,
                                        const PushHubTracker& tracker);
  static std::string formattedStringFromArray(const std::vector<std::string>& list);
  // Publisher name to ID, in the configuration's order.
  base::Dictionary trackerPublisherIDs() const;

 private:
  struct BlockedEngagement {
    int reason = 0;
    base::Dictionary options;
    std::optional<std::string> metric;
    std::string alert;
    std::string engagementID;
    base::Dictionary fields;
  };

  void init();
  void storePasteboard(const std::string& note = {});
  void withDelegate(const std::function<void(PushHubManagerDelegate&)>& call);
  void addTimer(std::shared_ptr<rl::Timer>& slot, double seconds, void (PushHubManager::*action)());
  static void stopTimer(std::shared_ptr<rl::Timer>& slot);
  void registrationFinished(const std::shared_ptr<PHAsyncURLConnection>& connection, bool success,
                            const base::Dictionary& fields,
                            const std::optional<std::vector<std::string>>& categories,
                            const std::optional<net::URLResponse>& response, const base::Data& body,
                            const std::optional<base::Error>& error);
  void endBackgroundUpload();
  void backgroundWork(bool registrationDue, bool inBackground,
                      std::shared_ptr<rl::Semaphore> uploaded);
  void sendBlockedRecord(const BlockedEngagement& record);
  std::vector<PushHubTrackerPtr>& trackerListLocked(const std::string& key);
  void stopLocationUpdatesLocked();

  mutable std::recursive_mutex mutex_;
  std::weak_ptr<PushHubManagerDelegate> delegate_;

  // Configuration.
  bool debugMode_ = false;
  bool usingDebugConfig_ = false;
  int buildType_ = kAppStoreBuildPushConfigured;
  std::string apiKey_;
  std::string alternatePushHubHost_;
  std::string engagementHost_;
  std::string configbundleID_;
  base::Dictionary trackerPublisherIDs_;
  bool useHTTP_ = false;
  bool controlledReset_ = false;

  // Registration.
  ui::BackgroundTaskIdentifier bgTask_ = ui::kInvalidBackgroundTask;
  bool doneUpload_ = false;
  std::shared_ptr<rl::Semaphore> uploadSignal_;
  std::optional<base::Data> pushToken_;
  std::shared_ptr<rl::Timer> pushRegTimer_;
  bool isRegistrationUpdateScheduled_ = false;
  bool isRegistrationUploading_ = false;
  std::shared_ptr<PHAsyncURLConnection> regConnect_;
  int regRetryCount_ = 0;
  base::Dictionary lastPostDict_;
  bool successfulRegistration_ = false;
  bool tokensTransmitted_ = false;
  std::optional<services::Location> homeLocation_;
  std::vector<std::shared_ptr<PHAsyncURLConnection>> nonRegCalls_;

  // Engagements.
  int appState_ = 0;
  std::string lastEngagementID_;
  base::Dictionary lastPushMeta_;
  base::Value lastAlertText_;
  base::Value lastSoundFileName_;
  base::Value lastBadgeUpdate_;
  std::optional<std::vector<BlockedEngagement>> blockedEngagementData_;
  std::shared_ptr<rl::Timer> delayedEngagementTimer_;
  std::shared_ptr<rl::Timer> delayedEngagementLocationTimer_;
  bool needEngagementCallAfterLocationFound_ = false;

  // Location.
  std::shared_ptr<services::LocationManager> phLocationManager_;
  std::optional<services::Location> lastLocation_;
  bool isTrackingLocationCurrently_ = false;
  bool triedLocationFetch_ = false;

  // Trackers.
  std::map<std::string, std::vector<PushHubTrackerPtr>> trackersByType_;

  bool listening_ = false;
};
