/*
 * Turns push payloads and application lifecycle events into engagement reports posted to the
 * server. The launch and arrival handlers choose a metric from appState_ (0 launch, 1 entering
 * foreground, 2 active) and call trackEngagementOptions. That method remembers the last push's
 * sound, alert, badge and engagement ID, then either posts at once or parks a record in
 * blockedEngagementData_. Reason 0 means the record is waiting for a location fix, behind a 15
 * second timer; reason 1 means it is held for a random delay that spreads load. Timers, location
 * callbacks and backgrounding drain the parked records by reason through
 * doBlockedEngagementCallsWithBlockReason. Each posted connection stays in nonRegCalls_ until its
 * completion block removes it.
 */
#include <cmath>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/uuid.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/push_hub_manager.h"

namespace {

// Guards gRandom, so that a test swapping the source cannot race a timer computing a delay.
std::mutex gRandomMutex;
std::function<std::uint32_t()> gRandom;

std::uint32_t randomNumber() {
  std::lock_guard lock(gRandomMutex);
  // With no test source set, the platform generator is used.
  return gRandom ? gRandom() : base::random32();
}

std::string describe(const base::Dictionary& d) { return base::Value(d).description(); }

const base::Dictionary& dictionaryOf(const base::Value& v) { return v.dictionary(); }

// The push payload of launch options, or the options themselves.
base::Dictionary payloadOf(const base::Dictionary& options) {
  // At launch the push is nested under the remote-notification key. An arrival's userInfo is
  // already the push itself, so it is returned unchanged.
  const base::Value& inner = options[ui::kLaunchOptionsRemoteNotificationKey];
  if (inner.isDictionary()) return inner.dictionary();
  return options;
}

bool contentAvailable(const base::Value& aps) {
  const base::Value& v = aps["content-available"];
  // Only an integer 1 counts; a real 1.0 or a string "1" does not.
  return v.isNumber() && !v.isReal() && v.integerValue() == 1;
}

}  // namespace

void PushHubManager::setRandomSourceForTesting(std::function<std::uint32_t()> source) {
  std::lock_guard lock(gRandomMutex);
  gRandom = std::move(source);
}

// ---- Launch and arrival ----

void PushHubManager::didFinishLaunchingWithOptions(const base::Dictionary& launchOptions) {
  {
    std::lock_guard lock(mutex_);
    // State 0 marks a fresh launch. didReceiveRemoteNotification reports states 0 and 1 alike as a
    // launch from the background.
    appState_ = 0;
  }
  phLog(1, "didFinishLaunchingWithOptions: " + describe(launchOptions));
  const base::Value& payload = launchOptions[ui::kLaunchOptionsRemoteNotificationKey];
  const base::Value& aps = payload["aps"];
  // The "ei" inside "aps" takes precedence over a top-level "ei".
  std::string identifier = PHAsyncURLConnection::textOf(aps["ei"]);
  if (identifier.empty()) identifier = PHAsyncURLConnection::textOf(payload["ei"]);
  if (payload.isDictionary())
    phLog(3, "Processing push dictionary from launch: \n" + payload.description());
  // A launch is tracked only when an engagement ID was found. The full launch options are passed
  // on, and trackEngagementOptions unwraps the payload again through payloadOf.
  if (!identifier.empty()) trackEngagementOptions(launchOptions, kPushHubMetricLaunch);
  if (contentAvailable(aps)) {
    phLog(2, "New newsstand content available");
    withDelegate([](PushHubManagerDelegate& d) { d.newNewsstandContentAvailable(); });
  }
  // pushProcessed fires for any aps dictionary, even one with no engagement ID.
  if (aps.isDictionary()) withDelegate([](PushHubManagerDelegate& d) { d.pushProcessed(); });
  storePasteboard();
}

void PushHubManager::didReceiveRemoteNotification(const base::Dictionary& userInfo) {
  phLog(1, "didReceiveRemoteNotification: " + describe(userInfo));
  int state = appState();
  // States 0 and 1 report a launch and state 2 reports an active-session engagement. Any other
  // state tracks nothing, but the newsstand and pushProcessed delegate calls still run.
  if (state == 0 || state == 1) {
    phLog(1, "Launch from background engagement found");
    trackEngagementOptions(userInfo, kPushHubMetricLaunch);
  } else if (state == 2) {
    phLog(1, "Active session engagement found");
    trackEngagementOptions(userInfo, kPushHubMetricActive);
  }
  const base::Value& aps = userInfo["aps"];
  if (contentAvailable(aps)) {
    phLog(2, "New newsstand content available");
    withDelegate([](PushHubManagerDelegate& d) { d.newNewsstandContentAvailable(); });
  }
  if (aps.isDictionary()) withDelegate([](PushHubManagerDelegate& d) { d.pushProcessed(); });
  storePasteboard();
}

// ---- Reports ----

bool PushHubManager::trackEngagementOptions(const base::Dictionary& options, int metric) {
  // Metrics 0 to 5 map to names. Any other number gives no name, which is logged as "(null)" and
  // posted without an "m" field. For example, metric 1 becomes "active".
  static const char* names[] = {"launch", "active", "iap", "premium", "social", "other"};
  std::optional<std::string> name;
  if (metric >= 0 && metric <= 5) name = names[metric];
  // Only launch and active engagements are held back for load spreading; every other metric is
  // sent at once or parked for location.
  bool delayed = metric == kPushHubMetricLaunch || metric == kPushHubMetricActive;
  return trackEngagementOptions(options, name, delayed);
}

bool PushHubManager::trackEngagementMetric(int metric) {
  // The remembered engagement ID is passed as a flat "ei", so the report is tied to the most
  // recent push.
  base::Dictionary options{{"ei", lastEngagementID()}};
  return trackEngagementOptions(options, metric);
}

bool PushHubManager::trackEngagementCustomMetric(const std::string& metric) {
  // Custom metrics are never delayed. Because the options are empty, the engagement ID comes from
  // lastEngagementID_, and the result is false unless the record was parked.
  return trackEngagementOptions(base::Dictionary{}, metric, false);
}

bool PushHubManager::trackEngagementOptions(const base::Dictionary& options,
                                            const std::optional<std::string>& metric,
                                            bool delayEngagement) {
  std::lock_guard lock(mutex_);
  // Created on first use, so the parking branches below can push into it.
  if (!blockedEngagementData_) blockedEngagementData_.emplace();
  std::string metricText = metric.value_or("(null)");
  phLog(1,
        "Tracking engagement with metric " + metricText + " and option Dict: " + describe(options));
  base::Dictionary payload = payloadOf(options);
  const base::Value& apsValue = payload["aps"];
  // With no "aps" dictionary the payload itself is read, so flat dictionaries such as {"ei": id}
  // from trackEngagementMetric also work.
  base::Dictionary contents = apsValue.isDictionary() ? dictionaryOf(apsValue) : payload;
  if (!contents.empty()) {
    lastSoundFileName_ = contents["sound"];
    lastAlertText_ = contents["alert"];
    lastBadgeUpdate_ = contents["badge"];
  }
  std::string identifier = PHAsyncURLConnection::textOf(payload["ei"]);
  if (identifier.empty()) identifier = PHAsyncURLConnection::textOf(contents["ei"]);
  if (!payload.empty()) lastPushMeta_ = payload;
  phLog(1, "Using Engagement ID: " + identifier + "  Metric: " + metricText);
  // A found ID becomes the new remembered ID. Otherwise the remembered one is reused, so later
  // metrics attach to the latest push until resetLastEngagement or backgrounding clears it.
  if (!identifier.empty())
    lastEngagementID_ = identifier;
  else
    identifier = lastEngagementID_;
  // With no ID at all nothing is sent, and the result only tells whether the payload had content.
  if (identifier.empty()) return !payload.empty();
  std::string alert = PHAsyncURLConnection::textOf(contents["alert"]);

  // Records wait for location only while tracking is on, no fetch has been tried yet and no fix
  // exists. The 15 second timer starts once, and later records join the same wait.
  if (phLocationManager_ && isTrackingLocationCurrently_ && !triedLocationFetch_ &&
      !lastLocation_) {
    if (!delayedEngagementLocationTimer_ || !delayedEngagementLocationTimer_->isValid())
      addTimer(delayedEngagementLocationTimer_, 15.0,
               &PushHubManager::processLocationTimeoutEngagements);
    needEngagementCallAfterLocationFound_ = true;
    phLog(2, "Storing blocked engagement (waiting on location fix) with metric " + metricText +
                 " and option Dict: " + describe(options));
    // Reason 0 keeps the raw options, alert and ID. The post fields are built only when the record
    // is sent, so they can include a fix that arrives in the meantime.
    blockedEngagementData_->push_back({0, options, metric, alert, identifier, {}});
    return true;
  }

  base::Dictionary fields = buildEngagementPostDict(identifier, alert, metric, std::nullopt);
  if (delayEngagement) {
    // All delayed records share one timer. A record that arrives while the timer is pending joins
    // that batch instead of restarting the delay.
    if (!delayedEngagementTimer_ || !delayedEngagementTimer_->isValid()) {
      float range = buildType_ == kDebugBuildPushConfigured ? 5.0f : 20.0f;
      // The delay always falls in [0, range): a random value of 47 gives 7 seconds in a release
      // build (range 20) and 2 seconds in a debug build (range 5).
      float delay = std::fmod(static_cast<float>(randomNumber()), range);
      addTimer(delayedEngagementTimer_, delay, &PushHubManager::processDelayedEngagements);
    }
    // This is the time left on the shared timer, so later records in a batch log shorter waits
    // than the first.
    double seconds = delayedEngagementTimer_->fireDate().timeIntervalSinceDate(rl::now());
    phLog(2,
          base::printfString(
              "Storing blocked engagement for %f seconds (load distribute) with metric ", seconds) +
              metricText + " and option Dict: " + describe(options));
    // Reason 1 keeps fields that are already built, so they carry the location known now, not the
    // one known when the timer fires.
    blockedEngagementData_->push_back({1, options, metric, {}, {}, fields});
    return true;
  }
  phLog(2, "Preparing to send engagement data: " + describe(fields));
  doEngagementCallWithPostDict(fields);
  return !payload.empty();
}

base::Dictionary PushHubManager::buildEngagementPostDict(
    const std::string& engagementID, const std::string& pushContents,
    const std::optional<std::string>& metric, const std::optional<std::string>& pushSession) {
  (void)pushContents;
  phLog(1,
        "Assembling engagement, ei=" + engagementID + ", metric is " + metric.value_or("(null)"));
  // "di" is always present. "m" and "s" are added only when given, and "lat"/"lon" are added only
  // when a fix is held.
  base::Dictionary fields{{"ei", engagementID}, {"di", pushHubUUID()}};
  if (metric) fields.set("m", *metric);
  if (pushSession) fields.set("s", *pushSession);
  std::lock_guard lock(mutex_);
  addLocationToPostDict(lastLocation_, fields);
  return fields;
}

void PushHubManager::doEngagementCallWithPostDict(const base::Dictionary& postDict) {
  std::lock_guard lock(mutex_);
  // Called with showReason false, so a blocked call is dropped without any log line.
  if (!shouldContactPushHubServerForCall("engagement", false)) return;
  phLog(2, "Sending engagement tracking.");
  std::string host = engagementHost_.empty() ? pushHubAPIHost() : engagementHost_;
  std::string url = httpMethod() + "://" + host + "/e/" + apiKey_;
  phLog(3, "Engagement call:\n" + url + "\nparams:\n" + describe(postDict));
  // The completion blocks are built before the connection exists, so they read it through this
  // holder, which is filled after the request is made. A weak pointer keeps the blocks from
  // holding their own connection alive.
  auto holder = std::make_shared<std::weak_ptr<PHAsyncURLConnection>>();
  std::weak_ptr<PushHubManager> weak = weak_from_this();
  // Blocks run on the main thread, which is where the list is trimmed.
  auto forget = [weak, holder] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex_);
    // Removes this call's connection. Because self is held weakly, a pending call never keeps the
    // manager alive.
    std::erase(self->nonRegCalls_, holder->lock());
  };
  auto connection = PHAsyncURLConnection::requestUsingPOST(
      url, postDict,
      [forget](const net::URLResponse& response, const base::Data& body) {
        phLog(2, "Engagement call returned: " + std::string(body.begin(), body.end()));
        phLog(2, base::printfString("Response Code : %d", response.statusCode()));
        forget();
      },
      [forget](const std::optional<net::URLResponse>& response, const base::Error& error) {
        phLog(0, "Error in engagement tracking: " + error.localizedDescription());
        phLog(0, base::printfString("Response Code : %d", response ? response->statusCode() : 0));
        forget();
      });
  *holder = connection;
  // The list holds the strong reference that keeps the connection alive until it completes, and it
  // lets resetSharedInstanceForTesting cancel the call.
  nonRegCalls_.push_back(connection);
}

void PushHubManager::sendBlockedRecord(const BlockedEngagement& record) {
  // Location-blocked records are rebuilt now so they pick up any fix found while they waited;
  // delayed records send their stored fields.
  if (record.reason == 0) {
    doEngagementCallWithPostDict(
        buildEngagementPostDict(record.engagementID, record.alert, record.metric, std::nullopt));
  } else {
    doEngagementCallWithPostDict(record.fields);
  }
}

void PushHubManager::doBlockedEngagementCallsWithBlockReason(int reason) {
  std::lock_guard lock(mutex_);
  phLog(2,
        base::printfString("Processing blocked enaggement calls with blocking reason: %d", reason));
  if (!blockedEngagementData_) return;
  // The whole list is taken, and records with other reasons are pushed back, so unrelated records
  // keep their order.
  std::vector<BlockedEngagement> records = std::move(*blockedEngagementData_);
  blockedEngagementData_->clear();
  for (const auto& record : records) {
    if (record.reason != reason) {
      blockedEngagementData_->push_back(record);
      continue;
    }
    phLog(2, "Performing blocked/delayed engagement call with params: " +
                 describe(record.reason == 0 ? record.options : record.fields));
    sendBlockedRecord(record);
  }
}

void PushHubManager::processDelayedEngagements() {
  {
    std::lock_guard lock(mutex_);
    // The slot is cleared before draining, so a delayed record that arrives afterwards starts a
    // new timer instead of checking one that has already fired.
    stopTimer(delayedEngagementTimer_);
    delayedEngagementTimer_.reset();
  }
  doBlockedEngagementCallsWithBlockReason(1);
}

void PushHubManager::processLocationTimeoutEngagements() {
  {
    std::lock_guard lock(mutex_);
    stopTimer(delayedEngagementLocationTimer_);
    delayedEngagementLocationTimer_.reset();
  }
  doBlockedEngagementCallsWithBlockReason(0);
}

void PushHubManager::doBlockedEngagementCalls() {
  std::lock_guard lock(mutex_);
  doBlockedEngagementCallsWithBlockReason(0);
  // Cleared after the drain, so assignCurrentLocation does not drain again until a new record
  // waits for location.
  needEngagementCallAfterLocationFound_ = false;
}

void PushHubManager::resetLastEngagement() {
  std::lock_guard lock(mutex_);
  lastEngagementID_.clear();
}

void PushHubManager::clearAllPushMeta() {
  std::lock_guard lock(mutex_);
  lastPushMeta_.clear();
  lastEngagementID_.clear();
  lastAlertText_ = {};
  lastBadgeUpdate_ = {};
  lastSoundFileName_ = {};
}

int PushHubManager::appState() const {
  std::lock_guard lock(mutex_);
  return appState_;
}
std::string PushHubManager::lastEngagementID() const {
  std::lock_guard lock(mutex_);
  return lastEngagementID_;
}
base::Dictionary PushHubManager::lastPushMeta() const {
  std::lock_guard lock(mutex_);
  return lastPushMeta_;
}
std::size_t PushHubManager::blockedEngagementCount() const {
  std::lock_guard lock(mutex_);
  // Zero before the first engagement creates the list.
  return blockedEngagementData_ ? blockedEngagementData_->size() : 0;
}
std::size_t PushHubManager::nonRegCallCount() const {
  std::lock_guard lock(mutex_);
  return nonRegCalls_.size();
}
ui::BackgroundTaskIdentifier PushHubManager::bgTask() const {
  std::lock_guard lock(mutex_);
  return bgTask_;
}

// ---- Application state ----

void PushHubManager::listenForAppStateChanges() {
  auto center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<PushHubManager> weak = weak_from_this();
  // Each observer captures the manager weakly and calls a member handler. Both terminate and
  // resign-active lead to the background handler.
  auto on = [&](const char* name, void (PushHubManager::*handler)()) {
    center->addObserver(this, name, nullptr, [weak, handler](const base::Notification&) {
      if (auto self = weak.lock()) ((*self).*handler)();
    });
  };
  on(ui::kApplicationWillTerminateNotification, &PushHubManager::applicationDidEnterBackground);
  on(ui::kApplicationWillResignActiveNotification, &PushHubManager::applicationDidEnterBackground);
  on(ui::kApplicationWillEnterForegroundNotification,
     &PushHubManager::applicationWillEnterForeground);
  on(ui::kApplicationDidBecomeActiveNotification, &PushHubManager::applicationDidBecomeActive);
}

void PushHubManager::applicationWillEnterForeground() {
  std::lock_guard lock(mutex_);
  appState_ = 1;
  phLog(2, "Application entering foreground.");
}

void PushHubManager::applicationDidBecomeActive() {
  std::lock_guard lock(mutex_);
  appState_ = 2;
  phLog(2, "Application did become active.");
  // Runs only when a location manager already exists. The stop and start choose between standard
  // updates and significant-change monitoring from the current accuracy.
  if (phLocationManager_) {
    stopUpdatingLocationForPush();
    startUpdatingLocationForPush();
  }
}

void PushHubManager::applicationDidEnterBackground() {
  bool registrationDue = false;
  ui::BackgroundTaskIdentifier task;
  std::shared_ptr<rl::Semaphore> uploaded = std::make_shared<rl::Semaphore>(0);
  auto app = ui::Application::sharedApplication();
  {
    std::lock_guard lock(mutex_);
    // Push metadata and the fix are dropped, so engagements after the next activation need a new
    // push and a new fix.
    clearAllPushMeta();
    lastLocation_.reset();
    triedLocationFetch_ = false;
    phLog(2, "Application entered background, engagement reset.");
    stopTimer(delayedEngagementTimer_);
    delayedEngagementTimer_.reset();
    stopTimer(delayedEngagementLocationTimer_);
    delayedEngagementLocationTimer_.reset();
    // A pending registration timer is cancelled, and the registration runs at once in
    // backgroundWork.
    if (isRegistrationUpdateScheduled_) {
      phLog(2, "Immediate registration cased by backgrounding.");
      stopTimer(pushRegTimer_);
      pushRegTimer_.reset();
      registrationDue = true;
    }
    std::weak_ptr<PushHubManager> weak = weak_from_this();
    std::weak_ptr<ui::Application> weakApp = app;
    // The expiry block is created before the task ID is known, so it reads the ID from this
    // holder, which is filled just below.
    auto expired = std::make_shared<ui::BackgroundTaskIdentifier>(ui::kInvalidBackgroundTask);
    task = app->beginBackgroundTask([weak, weakApp, expired] {
      if (auto a = weakApp.lock()) a->endBackgroundTask(*expired);
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex_);
      // bgTask_ is cleared only if it still names this task, so a newer task is left alone.
      if (self->bgTask_ == *expired) self->bgTask_ = ui::kInvalidBackgroundTask;
    });
    *expired = task;
    bgTask_ = task;
    doneUpload_ = false;
    // backgroundWork waits on this semaphore for the upload when the application is really in the
    // background.
    uploadSignal_ = uploaded;
  }
  // The state settles once the application's own transition is over: a
  // background application waits for its upload, one that only resigned
  // active does not. Either way the answers arrive on the main loop.
  std::weak_ptr<PushHubManager> weak = weak_from_this();
  std::weak_ptr<ui::Application> weakApp = app;
  // The application state is read on the main queue, the work runs on a global queue, and the task
  // is ended back on the main queue.
  rl::mainQueue()->async([weak, weakApp, registrationDue, uploaded, task] {
    auto a = weakApp.lock();
    bool inBackground = a && a->applicationState() == ui::ApplicationState::Background;
    rl::globalQueue()->async([weak, registrationDue, inBackground, uploaded, task] {
      auto self = weak.lock();
      if (!self) return;
      self->backgroundWork(registrationDue, inBackground, uploaded);
      std::weak_ptr<PushHubManager> weakSelf = self;
      rl::mainQueue()->async([weakSelf, task] {
        auto me = weakSelf.lock();
        if (!me) return;
        std::lock_guard lock(me->mutex_);
        ui::Application::sharedApplication()->endBackgroundTask(task);
        // The captured task is ended. bgTask_ is cleared only while it still names that task, so a
        // task from a later transition survives.
        if (me->bgTask_ == task) me->bgTask_ = ui::kInvalidBackgroundTask;
      });
    });
  });
}

void PushHubManager::backgroundWork(bool registrationDue, bool inBackground,
                                    std::shared_ptr<rl::Semaphore> uploaded) {
  // Delayed records go before location-blocked ones, and both are sent without waiting for their
  // timers.
  doBlockedEngagementCallsWithBlockReason(1);
  doBlockedEngagementCallsWithBlockReason(0);
  if (registrationDue) doRegistrationCall();
  // Waits at most 30 seconds, and only when the application really went to the background.
  if (inBackground) uploaded->wait(30.0);
}
