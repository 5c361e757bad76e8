/*
 * Collects app events from any thread, stamps each with its name, log time, optional value to sum
 * and app version, and adds it to the insights state of the session chosen to send it. The static
 * entry points all go through the lazily created singleton. Flushes are always queued onto the
 * main queue. There, app settings are fetched whenever the attribution status is 0, and then the
 * session's accumulated events are moved in flight, JSON-encoded and POSTed to "<app
 * id>/activities". Two repeating timers and three application notifications drive periodic
 * flushes, the daily settings recheck, and saving unsent events to a Documents file and merging
 * them back in.
 */
#include "sdk/friendnet/insights.h"

#include <cmath>
#include <sstream>
#include <thread>

#include "platform/base/file_manager.h"
#include "platform/base/thread.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/timer.h"
#include "platform/ui/application.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/session_insights_state.h"
#include "sdk/friendnet/session_token_caching_strategy.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

// Holds the shared instance together with the mutex that serialises its creation and its reset.
struct InsightsState {
  std::mutex mutex;
  std::shared_ptr<FNInsights> instance;
};

// Never destroyed: stopping at exit would reach timers and the notification
// centre while statics are torn down.
InsightsState& insightsState() {
  static auto* s = new InsightsState();
  return *s;
}

// A null session counts as not open, so callers can pass activeSessionIfOpen() without checking it
// first.
bool isOpenSession(const std::shared_ptr<FNSession>& s) { return s && s->isOpen(); }

}  // namespace

// --- Shared instance ---

FNInsights::FNInsights()
    : eventsNotRequiringToken_{
          kFNInsightsEventNameShareSheetLaunch, kFNInsightsEventNameShareSheetDismiss,
          kFNInsightsEventNamePermissionsUILaunch, kFNInsightsEventNamePermissionsUIDismiss} {}

// Stopping here ends the timers and observers together with the instance; their callbacks hold
// only weak pointers, so they never run on an object that is being destroyed.
FNInsights::~FNInsights() { stop(); }

// Can be called twice: the second call finds null timers and an empty observer list.
void FNInsights::stop() {
  if (flushTimer_) flushTimer_->invalidate();
  if (attributionIDRecheckTimer_) attributionIDRecheckTimer_->invalidate();
  flushTimer_.reset();
  attributionIDRecheckTimer_.reset();
  auto center = base::NotificationCenter::defaultCenter();
  for (const auto& o : observers_) center->removeObserver(o);
  observers_.clear();
}

// The mutex is held through construction and registration, so concurrent first callers share one
// instance. Every timer and observer callback captures only a weak pointer, so none of them keeps
// the instance alive, and after resetForTesting they lock to null and do nothing.
std::shared_ptr<FNInsights> FNInsights::singleton() {
  auto& s = insightsState();
  std::lock_guard lock(s.mutex);
  if (s.instance) return s.instance;
  auto instance = std::make_shared<FNInsights>();
  std::weak_ptr<FNInsights> weak = instance;
  instance->flushTimer_ = rl::Timer::scheduled(kFlushInterval, true, [weak](rl::Timer&) {
    if (auto self = weak.lock()) self->flushTimerFired();
  });
  instance->attributionIDRecheckTimer_ =
      rl::Timer::scheduled(kAttributionRecheckInterval, true, [weak](rl::Timer&) {
        if (auto self = weak.lock()) self->attributionIDRecheckTimerFired();
      });
  auto center = base::NotificationCenter::defaultCenter();
  // Resign-active and will-terminate share this handler; both save unsent events to the file.
  auto moving = [weak](const base::Notification&) {
    if (auto self = weak.lock()) self->applicationMovingFromActiveState();
  };
  instance->observers_.push_back(
      center->addObserver(ui::kApplicationWillResignActiveNotification, nullptr, moving));
  instance->observers_.push_back(
      center->addObserver(ui::kApplicationWillTerminateNotification, nullptr, moving));
  instance->observers_.push_back(center->addObserver(ui::kApplicationDidBecomeActiveNotification,
                                                     nullptr, [weak](const base::Notification&) {
                                                       if (auto self = weak.lock())
                                                         self->applicationDidBecomeActive();
                                                     }));
  s.instance = instance;
  return instance;
}

// The instance is taken out under the lock and stopped outside it. Callers still holding the old
// pointer keep a stopped instance that has no timers.
void FNInsights::resetForTesting() {
  std::shared_ptr<FNInsights> old;
  {
    auto& s = insightsState();
    std::lock_guard lock(s.mutex);
    old = std::move(s.instance);
  }
  if (old) old->stop();
}

// --- Class operations ---

void FNInsights::logEvent(const std::string& eventName, double valueToSum,
                          const base::Dictionary& parameters, std::shared_ptr<FNSession> session) {
  singleton()->instanceLogEvent(eventName, valueToSum, parameters, false, std::move(session));
}

void FNInsights::logImplicitEvent(const std::string& eventName, double valueToSum,
                                  const base::Dictionary& parameters,
                                  std::shared_ptr<FNSession> session) {
  auto self = singleton();
  // A given session's open state decides. Without one, the active session is used, and only if it
  // is open.
  const bool open = session ? session->isOpen() : isOpenSession(FNSession::activeSessionIfOpen());
  // With no client token and no open session, the event is dropped unless its name is one of the
  // four share sheet or permissions UI names in eventsNotRequiringToken_.
  if (!FNSettings::clientToken() && !open && !self->eventsNotRequiringToken_.count(eventName))
    return;
  self->instanceLogEvent(eventName, valueToSum, parameters, true, std::move(session));
}

void FNInsights::logPurchase(double purchaseAmount, const std::string& currency,
                             const base::Dictionary& parameters,
                             std::shared_ptr<FNSession> session) {
  // The currency is set on a copy, so the caller's dictionary is never altered.
  base::Dictionary params = parameters;
  params.set(kFNInsightsParameterNameCurrency, currency);
  auto self = singleton();
  self->instanceLogEvent(kFNInsightsEventNamePurchased, purchaseAmount, params, false,
                         std::move(session));
  // Under Auto, a purchase is flushed at once to the last session logged to, which the call just
  // above normally set to the chosen session.
  if (flushBehavior() == FNInsightsFlushBehavior::Auto)
    self->instanceFlush(kFNInsightsFlushReasonEagerlyFlushingEvent);
}

void FNInsights::startTimedEvent(const std::string& eventName, const base::Dictionary& parameters,
                                 const std::optional<std::string>& timerID) {
  singleton()->instanceStartTimedEvent(eventName, parameters, timerID);
}

void FNInsights::logTimedEvent(const std::string& eventName, const base::Dictionary& parameters,
                               const std::optional<std::string>& timerID,
                               std::shared_ptr<FNSession> session) {
  singleton()->instanceLogTimedEvent(eventName, parameters, timerID, std::move(session));
}

void FNInsights::logConversionPixel(const std::optional<std::string>& pixelID, double value,
                                    std::shared_ptr<FNSession> session) {
  auto self = singleton();
  // The singleton already exists at this point, but an absent pixel id only reports the problem
  // and logs nothing.
  if (!pixelID) {
    logAndNotify("Conversion Pixel ID cannot be nil");
    return;
  }
  // The pixel value is sent twice: as the value to sum and as a parameter.
  self->instanceLogEvent(kFNInsightsEventNameLogConversionPixel, value,
                         base::Dictionary{{kFNInsightsParameterNameConversionPixelID, *pixelID},
                                          {kFNInsightsParameterNameConversionPixelValue, value}},
                         false, std::move(session));
  if (flushBehavior() == FNInsightsFlushBehavior::Auto)
    self->instanceFlush(kFNInsightsFlushReasonEagerlyFlushingEvent);
}

// These four accessors share mutex_ with instanceLogEvent. Because that mutex is recursive, they
// can also be called while it is already held on the same thread.
std::optional<std::string> FNInsights::appVersion() {
  auto self = singleton();
  std::lock_guard lock(self->mutex_);
  return self->appVersion_;
}

void FNInsights::setAppVersion(std::optional<std::string> version) {
  auto self = singleton();
  std::lock_guard lock(self->mutex_);
  self->appVersion_ = std::move(version);
}

FNInsightsFlushBehavior FNInsights::flushBehavior() {
  auto self = singleton();
  std::lock_guard lock(self->mutex_);
  return self->flushBehavior_;
}

void FNInsights::setFlushBehavior(FNInsightsFlushBehavior behavior) {
  auto self = singleton();
  std::lock_guard lock(self->mutex_);
  self->flushBehavior_ = behavior;
}

void FNInsights::flush() { singleton()->instanceFlush(kFNInsightsFlushReasonExplicit); }

// Joins the name, the timer id (or "(null)") and the calling thread's id with '|'. For example,
// "lvl" with id "a" gives "lvl|a|<thread id>". A timed event must therefore end on the thread that
// started it, and a timer id of "(null)" matches a missing one.
std::string FNInsights::constructTimerKey(const std::string& eventName,
                                          const std::optional<std::string>& timerID) {
  std::ostringstream thread;
  thread << std::this_thread::get_id();
  return eventName + "|" + timerID.value_or("(null)") + "|" + thread.str();
}

// Built from the given token cache with no audience, then detached from its creating thread so the
// main queue can use it.
std::shared_ptr<FNSession> FNInsights::unaffinitizedSessionFromToken(
    std::shared_ptr<FNSessionTokenCachingStrategy> tokenCache) {
  auto session =
      std::make_shared<FNSession>(std::nullopt, std::nullopt, FNSessionDefaultAudience::None,
                                  std::nullopt, std::move(tokenCache));
  session->clearAffinitizedThread();
  return session;
}

// Rounds to whole seconds since 1970, so timed event durations are whole seconds.
long long FNInsights::unixTimeNow() { return std::llround(rl::now().timeIntervalSince1970()); }

// The message is logged as a developer error. It is then posted as an Insights error in the SDK
// domain, carrying the message under the prefixed reason key, on the notification named by the SDK
// prefix followed by the suffix.
void FNInsights::logAndNotify(const std::string& message) {
  FNLogger::singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors, message);
  auto error = std::make_shared<base::Error>(
      FNErrorKeys::domain(), kFNErrorInsights,
      base::Dictionary{{FNSettings::prefixed(":InsightsReasonKey"), message}});
  base::NotificationCenter::defaultCenter()->post(
      FNSettings::prefixed(kFNInsightsLoggingResultNotificationSuffix), error);
}

// Only logs; execution continues off the main thread.
void FNInsights::ensureOnMainThread() {
  if (!base::isMainThread()) {
    FNLogger::consoleLog(
        "FNConditionalLog: *** This method expected to be called on the main "
        "thread.");
  }
}

// --- Logging ---

void FNInsights::instanceLogEvent(const std::string& eventName, double valueToSum,
                                  const base::Dictionary& parameters, bool isImplicitlyLogged,
                                  std::shared_ptr<FNSession> session) {
  if (isImplicitlyLogged) {
    // Implicit events are dropped only after settings have been fetched and have turned implicit
    // logging off. Before the first fetch they are buffered, and the encoder later decides whether
    // to keep them.
    if (haveFetchedAppSettings_ && !appSupportsImplicitLogging_) return;
  } else if (!FNSettings::clientToken()) {
    FNRaiseInvalidOperation(
        "FNInsights: Must set a client token with [FNSettings setClientToken] in order to log "
        "FNInsights events.");
  }
  bool valid = true;
  // Every value is checked so that each bad one is reported; one bad value drops the whole event.
  for (const auto& [key, value] : parameters) {
    if (!value.isString() && !value.isNumber()) {
      logAndNotify("The values in the parameters dictionary must be NSStrings or NSNumbers, '" +
                   value.description() + "' is not.");
      valid = false;
    }
  }
  if (!valid) return;

  // The session is chosen before mutex_ is taken; sessionToFlushTo takes the recursive mutex
  // itself.
  auto chosen = sessionToFlushTo(std::move(session));
  base::Dictionary event = parameters;
  event.set("_eventName", eventName);
  event.set("_logTime", static_cast<std::int64_t>(unixTimeNow()));
  // The default of 1.0 is left out of the record, while any other value, including 0, is stored. A
  // timed event that lasted 1 s therefore carries no _valueToSum.
  if (valueToSum != 1.0) event.set("_valueToSum", valueToSum);

  std::lock_guard lock(mutex_);
  if (appVersion_) event.set("_appVersion", *appVersion_);
  // Sessions are compared by pointer. When the chosen session differs from the previous one, a
  // flush for the previous session is queued first, so its buffered events are still sent with it.
  if (!lastSessionLoggedTo_) {
    lastSessionLoggedTo_ = chosen;
  } else if (lastSessionLoggedTo_ != chosen) {
    flush(kFNInsightsFlushReasonSessionChange, lastSessionLoggedTo_);
    lastSessionLoggedTo_ = chosen;
  }
  chosen->insightsState()->addEvent(event, isImplicitlyLogged);
  bool merged = false;
  // Events left in the file while no session existed are merged into the first session that logs.
  // The flag is cleared even when nothing was merged.
  if (haveOutstandingPersistedData_) {
    merged = updateInsightsStateWithPersistedData(chosen);
    haveOutstandingPersistedData_ = false;
  }
  if (flushBehavior_ == FNInsightsFlushBehavior::Auto) {
    // The threshold is strict: the 501st accumulated event triggers the flush.
    if (chosen->insightsState()->getAccumulatedEventCount() > kFlushThreshold) {
      flush(kFNInsightsFlushReasonEventThreshold, chosen);
    } else if (merged) {
      flush(kFNInsightsFlushReasonPersistedEvents, chosen);
    }
  }
}

// A given or active session with an access token is used as it is. Otherwise, a client token gives
// a cached app session with token "<app id>|<client token>" that lasts 315360000 s (3650 days).
// Without a client token, a cached anonymous session with the null token cache is used. Each
// cached session is built only once.
std::shared_ptr<FNSession> FNInsights::sessionToFlushTo(std::shared_ptr<FNSession> session) {
  if (!session) session = FNSession::activeSession();
  if (session->accessToken()) return session;
  std::lock_guard lock(mutex_);
  if (auto clientToken = FNSettings::clientToken()) {
    if (!appAuthSession_) {
      auto cache = std::make_shared<FNSessionManualTokenCachingStrategy>();
      cache->setAccessToken(FNSession::defaultAppID().value_or("") + "|" + *clientToken);
      cache->setExpirationDate(rl::now().addingTimeInterval(315360000));
      appAuthSession_ = unaffinitizedSessionFromToken(cache);
    }
    return appAuthSession_;
  }
  if (!anonymousSession_)
    anonymousSession_ =
        unaffinitizedSessionFromToken(FNSessionTokenCachingStrategy::nullCacheInstance());
  return anonymousSession_;
}

void FNInsights::instanceStartTimedEvent(const std::string& eventName,
                                         const base::Dictionary& parameters,
                                         const std::optional<std::string>& timerID) {
  const std::string key = constructTimerKey(eventName, timerID);
  std::lock_guard lock(timedEventsMutex_);
  // A repeated start with the same key on the same thread is reported, and the original start time
  // is kept.
  if (incompleteTimedEvents_.contains(key)) {
    logAndNotify("Timed event for '" + eventName + "' has already been started with timerID '" +
                 timerID.value_or("(null)") + "' on this thread");
    return;
  }
  // Only the start time is stored, plus the start parameters when there are any.
  base::Dictionary entry{{"startTime", static_cast<std::int64_t>(unixTimeNow())}};
  if (!parameters.empty()) entry.set("parameters", parameters);
  incompleteTimedEvents_.set(key, entry);
}

void FNInsights::instanceLogTimedEvent(const std::string& eventName,
                                       const base::Dictionary& parameters,
                                       const std::optional<std::string>& timerID,
                                       std::shared_ptr<FNSession> session) {
  const std::string key = constructTimerKey(eventName, timerID);
  base::Value entry;
  {
    std::lock_guard lock(timedEventsMutex_);
    const base::Value* found = incompleteTimedEvents_.find(key);
    if (!found) {
      logAndNotify("Timed event for '" + eventName + "' and timerID '" +
                   timerID.value_or("(null)") + "' has not yet been started on this thread");
      return;
    }
    // The entry is copied and removed under the lock, so a second end for the same key reports
    // that the event was not started.
    entry = *found;
    incompleteTimedEvents_.remove(key);
  }
  base::Dictionary params;
  // Start parameters come first and end parameters override them. For example, a start with {a:1}
  // and an end with {a:2,b:3} give {a:2,b:3,_isTimedEvent:"1"}.
  if (entry["parameters"].isDictionary()) params = entry["parameters"].dictionary();
  for (const auto& [k, v] : parameters) params.set(k, v);
  params.set("_isTimedEvent", "1");
  // Elapsed whole seconds: a start at 100 and an end at 107 give 7, which is logged as the value
  // to sum.
  const double elapsed = static_cast<double>(unixTimeNow() - entry["startTime"].integerValue());
  instanceLogEvent(eventName, elapsed, params, false, std::move(session));
}

// --- Flushing ---

void FNInsights::instanceFlush(FNInsightsFlushReason reason) {
  // Nothing is queued when no event has been logged yet.
  std::shared_ptr<FNSession> session = lastSessionLoggedTo();
  if (session) flush(reason, session);
}

// The flush is always async, even on the main thread. The weak pointer drops the flush if the
// instance is gone, and the session is held until the block runs.
void FNInsights::flush(FNInsightsFlushReason reason, std::shared_ptr<FNSession> session) {
  std::weak_ptr<FNInsights> weak = weak_from_this();
  rl::mainQueue()->async([weak, reason, session] {
    if (auto self = weak.lock()) self->flushOnMainQueue(reason, session);
  });
}

std::shared_ptr<FNSession> FNInsights::lastSessionLoggedTo() const {
  std::lock_guard lock(mutex_);
  return lastSessionLoggedTo_;
}

bool FNInsights::haveOutstandingPersistedData() const {
  std::lock_guard lock(mutex_);
  return haveOutstandingPersistedData_;
}

void FNInsights::flushOnMainQueue(FNInsightsFlushReason reason,
                                  std::shared_ptr<FNSession> session) {
  ensureOnMainThread();
  auto state = session->insightsState();
  // Only one POST per session at a time: a flush while a request is in flight is dropped, and
  // events keep accumulating.
  if (state->requestInFlight()) return;
  // Attribution status as used here: 0 means settings are not fetched or the daily recheck reset
  // them, 1 means a fetch is pending, 2 means attribution is supported, and 3 means unsupported or
  // failed. While a fetch is pending, flushes are dropped; its callback retries the flush that
  // started it.
  if (appSupportsAttributionStatus_ == 1) return;
  const std::string appID = FNSession::defaultAppID().value_or("");
  if (appSupportsAttributionStatus_ == 0) {
    appSupportsAttributionStatus_ = 1;
    std::weak_ptr<FNInsights> weak = weak_from_this();
    FNUtility::fetchAppSettings(
        appID, [weak, reason, session](const std::shared_ptr<const FNFetchedAppSettings>& settings,
                                       const base::Error* error) {
          auto self = weak.lock();
          if (!self) return;
          // An error or missing settings give status 3 and turn implicit logging off.
          self->appSupportsAttributionStatus_ =
              !error && settings && settings->supportsAttribution ? 2 : 3;
          self->appSupportsImplicitLogging_ =
              !error && settings && settings->supportsImplicitSdkLogging;
          self->haveFetchedAppSettings_ = true;
          self->flushOnMainQueue(reason, session);
        });
    return;
  }

  std::optional<std::string> json;
  std::size_t count = 0;
  std::int32_t skipped = 0;
  std::int32_t abandoned = 0;
  {
    // Under the state's lock, newly accumulated events join any still in flight from a failed
    // post. The batch is then counted and encoded together.
    std::lock_guard lock(state->lock());
    state->moveAccumulatedToInFlightLocked();
    count = state->inFlightEventsLocked().size();
    // An empty batch returns without a POST and without marking a request in flight.
    if (count == 0) return;
    json = state->jsonEncodeInFlightEventsLocked(appSupportsImplicitLogging_);
    skipped = state->numSkippedEventsDueToFullBuffer();
    abandoned = state->numAbandonedDueToSessionChange();
  }
  if (!json) {
    FNLogger::singleShotLogEntry(
        kFNLoggingBehaviorInsights,
        "FNInsights: Flushing skipped - no events after removing implicitly logged ones.\n");
    return;
  }
  base::Dictionary params{
      {"event", "CUSTOM_APP_EVENTS"},
      {"num_skipped_events", std::to_string(skipped)},
      {"num_abandoned_events", std::to_string(abandoned)},
  };
  optionallyAppendAttributionAndAdvertiserIDs(params, session);
  FNRequestParameters requestParams;
  requestParams.set("event", "CUSTOM_APP_EVENTS");
  // The JSON is attached as raw bytes. The loop below skips "event" because it is already set
  // here.
  requestParams.set("custom_events_file",
                    FNParameterValue(base::Value(base::Data(json->begin(), json->end()))));
  for (const auto& [k, v] : params) {
    if (k != "event") requestParams.set(k, FNParameterValue(v));
  }
  FNLogger::singleShotLogEntryFormat(kFNLoggingBehaviorInsights,
                                     "FNInsights: Flushing @ %ld, %d events due to %u - %@\n%@",
                                     static_cast<long long>(unixTimeNow()), static_cast<int>(count),
                                     static_cast<unsigned>(reason), base::Value(params), *json);
  auto request = std::make_shared<FNRequest>(session, appID + "/activities", requestParams,
                                             std::string("POST"));
  // Set before starting, so flushes that run before the reply find the session busy and are
  // dropped.
  state->setRequestInFlight(true);
  std::weak_ptr<FNInsights> weak = weak_from_this();
  request->startWithCompletionHandler(
      [weak, reason, session](const std::shared_ptr<FNRequestConnection>&, const FNGraphValue&,
                              const base::Error* error) {
        if (auto self = weak.lock()) {
          self->handleActivitiesPostCompletion(error, reason, session);
        } else {
          // If the instance is gone, the flag is still cleared so later flushes are not blocked.
          session->insightsState()->setRequestInFlight(false);
        }
      });
}

void FNInsights::optionallyAppendAttributionAndAdvertiserIDs(
    base::Dictionary& params, const std::shared_ptr<FNSession>& session) {
  // Attribution and advertiser fields go only with the app or anonymous session, compared by
  // pointer, and never with a user session.
  if (session != appAuthSession_ && session != anonymousSession_) return;
  if (appSupportsAttributionStatus_ == 2) {
    if (auto attribution = FNUtility::attributionID()) params.set("attribution", *attribution);
  }
  if (auto advertiser = FNUtility::advertiserID()) params.set("advertiser_id", *advertiser);
  switch (FNUtility::advertisingTrackingStatus()) {
    case FNAdvertisingTrackingStatus::Allowed:
      params.set("advertiser_tracking_enabled", "1");
      break;
    case FNAdvertisingTrackingStatus::Disallowed:
      params.set("advertiser_tracking_enabled", "0");
      break;
    // An unspecified status sends no tracking field.
    case FNAdvertisingTrackingStatus::Unspecified:
      break;
  }
}

void FNInsights::handleActivitiesPostCompletion(const base::Error* error, FNInsightsFlushReason,
                                                const std::shared_ptr<FNSession>& session) {
  auto state = session->insightsState();
  // An HTTP 400 counts as a refusal: the batch is cleared as on success so it is not resent, and
  // the refusal is reported. Any other error keeps the in-flight events and counts for the next
  // flush.
  const bool refused = error && error->userInfo()[FNErrorKeys::httpStatusCode()].intValue() == 400;
  if (!error || refused) state->clearInFlightAndStats();
  state->setRequestInFlight(false);
  if (refused) logAndNotify(error->localizedDescription());
}

// Under Auto, flushes only when there are accumulated or in-flight events, so a batch whose post
// failed is retried every 300 s. Holding mutex_ here is harmless because flush only queues.
void FNInsights::flushTimerFired() {
  std::lock_guard lock(mutex_);
  if (flushBehavior_ != FNInsightsFlushBehavior::Auto || !lastSessionLoggedTo_) return;
  auto state = lastSessionLoggedTo_->insightsState();
  if (state->getAccumulatedEventCount() > 0 || !state->inFlightEvents().empty())
    flush(kFNInsightsFlushReasonTimer, lastSessionLoggedTo_);
}

// Resetting to 0 makes the next flush fetch app settings again.
void FNInsights::attributionIDRecheckTimerFired() { appSupportsAttributionStatus_ = 0; }

void FNInsights::applicationMovingFromActiveState() {
  auto session = lastSessionLoggedTo();
  if (!session) return;
  auto state = session->insightsState();
  // Skipped while a request is in flight, so the batch being posted is not also written to the
  // file.
  if (!state->requestInFlight()) persistInsightsData(*state);
}

void FNInsights::applicationDidBecomeActive() {
  auto session = lastSessionLoggedTo();
  // Without a session, merging waits for the first logged event.
  if (!session) {
    std::lock_guard lock(mutex_);
    haveOutstandingPersistedData_ = true;
    return;
  }
  const bool merged = updateInsightsStateWithPersistedData(session);
  if (merged && flushBehavior() == FNInsightsFlushBehavior::Auto)
    flush(kFNInsightsFlushReasonPersistedEvents, session);
}

// --- The events file ---

std::string FNInsights::persistenceFilePath() {
  // Dots become dashes: a prefix of "a.b" gives "<Documents>/a-b-InsightsPersistedEvents.json".
  std::string prefix = FNSettings::sdkPrefix();
  for (char& c : prefix)
    if (c == '.') c = '-';
  return base::Sandbox::documentsDirectory() + "/" + prefix + "-InsightsPersistedEvents.json";
}

void FNInsights::persistInsightsData(FNSessionInsightsState& state) {
  ensureOnMainThread();
  base::Array records;
  std::int32_t skipped = 0;
  std::int32_t abandoned = 0;
  {
    // Events are moved and copied under the lock; the file itself is read and written outside it.
    std::lock_guard lock(state.lock());
    state.moveAccumulatedToInFlightLocked();
    records = state.inFlightEventsLocked();
    skipped = state.numSkippedEventsDueToFullBuffer();
    abandoned = state.numAbandonedDueToSessionChange();
  }
  FNLogger::singleShotLogEntryFormat(kFNLoggingBehaviorInsights,
                                     "FNInsights Persist: Writing %d events",
                                     static_cast<int>(records.size()));
  // With no events the file is left untouched.
  if (records.empty()) return;

  // Events kept by an earlier run that no session has taken in yet stay
  // in front of these.
  base::Array events;
  std::int64_t totalSkipped = skipped;
  std::int64_t totalAbandoned = abandoned;
  // Counts from the file are added: 2 skipped there plus 3 now gives 5 written.
  if (auto earlier = retrievePersistedInsightsData(); earlier && earlier->isDictionary()) {
    if ((*earlier)["events"].isArray()) events = (*earlier)["events"].array();
    totalSkipped += (*earlier)["numSkipped"].integerValue();
    totalAbandoned += (*earlier)["numAbandoned"].integerValue();
  }
  for (const auto& r : records) events.push_back(r);
  base::Value content(base::Dictionary{{"numAbandoned", totalAbandoned},
                                       {"numSkipped", totalSkipped},
                                       {"events", base::Value(events)}});
  auto text = FNUtility::simpleJSONEncode(content);
  if (!text) return;
  base::FileManager::createDirectoryAtPath(base::Sandbox::documentsDirectory(), true);
  // On failure nothing leaves the state, so the same events are tried again later.
  if (!base::FileManager::writeData(persistenceFilePath(), *text, true)) {
    FNLogger::singleShotLogEntry(kFNLoggingBehaviorInsights,
                                 "FNInsights Persist: Writing failed; events stay buffered");
    return;
  }
  // Only now do the written events leave the buffer.
  std::lock_guard lock(state.lock());
  base::Array& inFlight = state.inFlightEventsLocked();
  // Only as many leading events as were written are removed. The counters drop by the amounts
  // written, which keeps any added meanwhile.
  const std::size_t written = std::min(records.size(), inFlight.size());
  inFlight.erase(inFlight.begin(), inFlight.begin() + static_cast<std::ptrdiff_t>(written));
  state.setNumSkippedEventsDueToFullBuffer(state.numSkippedEventsDueToFullBuffer() - skipped);
  state.setNumAbandonedDueToSessionChange(state.numAbandonedDueToSessionChange() - abandoned);
}

std::optional<base::Value> FNInsights::retrievePersistedInsightsData() {
  auto bytes = base::FileManager::contentsAtPath(persistenceFilePath());
  std::optional<base::Value> content;
  // A missing file leaves the content empty; the count logged is 0 when there is no events array.
  if (bytes) content = FNUtility::simpleJSONDecode(std::string(bytes->begin(), bytes->end()));
  const int count =
      content && (*content)["events"].isArray() ? static_cast<int>((*content)["events"].size()) : 0;
  FNLogger::singleShotLogEntryFormat(kFNLoggingBehaviorInsights,
                                     "FNInsights Persist: Read %d events", count);
  return content;
}

void FNInsights::clearPersistedInsightsData() {
  FNLogger::singleShotLogEntry(kFNLoggingBehaviorInsights, "FNInsights Persist: Clearing");
  base::FileManager::removeItemAtPath(persistenceFilePath());
}

bool FNInsights::updateInsightsStateWithPersistedData(const std::shared_ptr<FNSession>& session) {
  auto content = retrievePersistedInsightsData();
  if (!content || !content->isDictionary()) return false;
  // The file is removed as soon as it parses as a dictionary, before merging, so its events are
  // never merged twice.
  clearPersistedInsightsData();
  auto state = session->insightsState();
  std::lock_guard lock(state->lock());
  state->setNumAbandonedDueToSessionChange(state->numAbandonedDueToSessionChange() +
                                           (*content)["numAbandoned"].intValue());
  state->setNumSkippedEventsDueToFullBuffer(state->numSkippedEventsDueToFullBuffer() +
                                            (*content)["numSkipped"].intValue());
  const base::Value& events = (*content)["events"];
  // A file holding only counts adds them and still returns false.
  if (!events.isArray() || events.size() == 0) return false;
  // Merged events go behind any already in flight, so the next flush sends them with that batch.
  for (const auto& record : events.array()) state->inFlightEventsLocked().push_back(record);
  return true;
}
