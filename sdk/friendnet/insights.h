#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/notification_center.h"
#include "platform/base/value.h"

namespace rl {
class Timer;
}
class FNSession;
class FNSessionInsightsState;
class FNSessionTokenCachingStrategy;

// Event and parameter names.
inline constexpr const char* kFNInsightsEventNamePurchased = "fn_mobile_purchase";
inline constexpr const char* kFNInsightsParameterNameCurrency = "fn_currency";
inline constexpr const char* kFNInsightsEventNameLogConversionPixel = "fn_log_offsite_pixel";
inline constexpr const char* kFNInsightsParameterNameConversionPixelID = "fn_offsite_pixel_id";
inline constexpr const char* kFNInsightsParameterNameConversionPixelValue =
    "fn_offsite_pixel_value";
inline constexpr const char* kFNInsightsEventNameFriendPickerUsage = "fn_friend_picker_usage";
inline constexpr const char* kFNInsightsEventNamePlacePickerUsage = "fn_place_picker_usage";
inline constexpr const char* kFNInsightsEventNameShareSheetLaunch = "fn_share_sheet_launch";
inline constexpr const char* kFNInsightsEventNameShareSheetDismiss = "fn_share_sheet_dismiss";
inline constexpr const char* kFNInsightsEventNamePermissionsUILaunch = "fn_permissions_ui_launch";
inline constexpr const char* kFNInsightsEventNamePermissionsUIDismiss = "fn_permissions_ui_dismiss";
inline constexpr const char* kFNInsightsDialogOutcomeKey = "fn_dialog_outcome";
inline constexpr const char* kFNInsightsDialogOutcomeCompleted = "Completed";
inline constexpr const char* kFNInsightsDialogOutcomeCancelled = "Cancelled";
// Notification posted (after the SDK prefix) for a problem with events.
inline constexpr const char* kFNInsightsLoggingResultNotificationSuffix =
    ":FNInsightsLoggingResultNotification";

enum class FNInsightsFlushBehavior : std::int32_t { Auto = 0, ExplicitOnly = 1 };

enum FNInsightsFlushReason : unsigned {
  kFNInsightsFlushReasonExplicit = 0,
  kFNInsightsFlushReasonTimer = 1,
  kFNInsightsFlushReasonSessionChange = 2,
  kFNInsightsFlushReasonPersistedEvents = 3,
  kFNInsightsFlushReasonEventThreshold = 4,
  kFNInsightsFlushReasonEagerlyFlushingEvent = 5,
};

// App events: named events with an optional value to sum and string or
// number parameters, buffered per session and sent in batches to
// "<app id>/activities" every 300 s, above 500 buffered events, and after
// events kept from an earlier run were merged. Unsent events are kept in a
// file while the application is inactive. Events may be logged from any
// thread; flushing, replies, timers and the file run on the main thread.
class FNInsights : public std::enable_shared_from_this<FNInsights> {
 public:
  static constexpr double kFlushInterval = 300;
  static constexpr double kAttributionRecheckInterval = 86400;
  static constexpr std::size_t kFlushThreshold = 500;

  // Explicit events need a client token (FNSettings), else they raise.
  static void logEvent(const std::string& eventName, double valueToSum = 1.0,
                       const base::Dictionary& parameters = {},
                       std::shared_ptr<FNSession> session = nullptr);
  // The SDK's own events: dropped without a client token or an open
  // session, unless they are of the four token-free kinds.
  static void logImplicitEvent(const std::string& eventName, double valueToSum,
                               const base::Dictionary& parameters,
                               std::shared_ptr<FNSession> session);
  static void logPurchase(double purchaseAmount, const std::string& currency,
                          const base::Dictionary& parameters = {},
                          std::shared_ptr<FNSession> session = nullptr);
  static void startTimedEvent(const std::string& eventName, const base::Dictionary& parameters = {},
                              const std::optional<std::string>& timerID = std::nullopt);
  static void logTimedEvent(const std::string& eventName, const base::Dictionary& parameters = {},
                            const std::optional<std::string>& timerID = std::nullopt,
                            std::shared_ptr<FNSession> session = nullptr);
  static void logConversionPixel(const std::optional<std::string>& pixelID, double value,
                                 std::shared_ptr<FNSession> session = nullptr);

  static std::optional<std::string> appVersion();
  static void setAppVersion(std::optional<std::string> version);
  static FNInsightsFlushBehavior flushBehavior();
  static void setFlushBehavior(FNInsightsFlushBehavior behavior);
  static void flush();

  static std::shared_ptr<FNInsights> singleton();
  static std::string constructTimerKey(const std::string& eventName,
                                       const std::optional<std::string>& timerID);
  // A session for a token obtained elsewhere, usable from any thread.
  static std::shared_ptr<FNSession> unaffinitizedSessionFromToken(
      std::shared_ptr<FNSessionTokenCachingStrategy> tokenCache);
  static long long unixTimeNow();
  // Reports a problem: logged, and posted as an error of code 8.
  static void logAndNotify(const std::string& message);
  static void ensureOnMainThread();

  // The events file in Documents.
  static std::string persistenceFilePath();
  // Moves the state's events into the events file, after those already in
  // it; they leave the state only once the file is written.
  static void persistInsightsData(FNSessionInsightsState& state);
  static std::optional<base::Value> retrievePersistedInsightsData();
  static void clearPersistedInsightsData();

  // Instance side.
  void instanceLogEvent(const std::string& eventName, double valueToSum,
                        const base::Dictionary& parameters, bool isImplicitlyLogged,
                        std::shared_ptr<FNSession> session);
  void instanceFlush(FNInsightsFlushReason reason);
  void flush(FNInsightsFlushReason reason, std::shared_ptr<FNSession> session);
  void flushOnMainQueue(FNInsightsFlushReason reason, std::shared_ptr<FNSession> session);
  std::shared_ptr<FNSession> sessionToFlushTo(std::shared_ptr<FNSession> session);
  void handleActivitiesPostCompletion(const base::Error* error, FNInsightsFlushReason reason,
                                      const std::shared_ptr<FNSession>& session);
  bool updateInsightsStateWithPersistedData(const std::shared_ptr<FNSession>& session);
  void flushTimerFired();
  void attributionIDRecheckTimerFired();
  void applicationDidBecomeActive();
  void applicationMovingFromActiveState();

  std::shared_ptr<FNSession> lastSessionLoggedTo() const;
  bool haveOutstandingPersistedData() const;
  std::int32_t appSupportsAttributionStatus() const { return appSupportsAttributionStatus_; }
  bool appSupportsImplicitLogging() const { return appSupportsImplicitLogging_; }
  bool haveFetchedAppSettings() const { return haveFetchedAppSettings_; }
  const std::shared_ptr<FNSession>& anonymousSession() const { return anonymousSession_; }
  const std::shared_ptr<FNSession>& appAuthSession() const { return appAuthSession_; }

  FNInsights();
  ~FNInsights();
  // Stops the timers and observers and drops the shared instance (tests).
  static void resetForTesting();

 private:
  void optionallyAppendAttributionAndAdvertiserIDs(base::Dictionary& params,
                                                   const std::shared_ptr<FNSession>& session);
  void instanceStartTimedEvent(const std::string& eventName, const base::Dictionary& parameters,
                               const std::optional<std::string>& timerID);
  void instanceLogTimedEvent(const std::string& eventName, const base::Dictionary& parameters,
                             const std::optional<std::string>& timerID,
                             std::shared_ptr<FNSession> session);
  void stop();

  mutable std::recursive_mutex mutex_;
  std::optional<std::string> appVersion_;
  FNInsightsFlushBehavior flushBehavior_ = FNInsightsFlushBehavior::Auto;
  bool haveOutstandingPersistedData_ = false;
  std::shared_ptr<FNSession> lastSessionLoggedTo_;
  std::shared_ptr<FNSession> anonymousSession_;
  std::shared_ptr<FNSession> appAuthSession_;
  std::shared_ptr<rl::Timer> flushTimer_;
  std::shared_ptr<rl::Timer> attributionIDRecheckTimer_;
  std::set<std::string> eventsNotRequiringToken_;
  std::int32_t appSupportsAttributionStatus_ = 0;
  bool appSupportsImplicitLogging_ = false;
  bool haveFetchedAppSettings_ = false;
  std::mutex timedEventsMutex_;
  base::Dictionary incompleteTimedEvents_;
  std::vector<base::NotificationObserver> observers_;
};
