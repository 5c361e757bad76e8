/*
 * Implements the tracker for one tracking id. Every send follows one path: count the call, refuse
 * it when closed (no dispatcher) or out of throttle credits, and write its fields into the state's
 * model. It then builds the hit and hands it to the dispatcher only when the state says this
 * client is sampled in. Activity notifications drive the session start flag, and close drops the
 * dispatcher, turning later operations into logged refusals. One recursive mutex guards all of
 * this.
 */
#include "sdk/analytics/tracker_impl.h"

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/thread.h"
#include "platform/base/uuid.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "sdk/analytics/ana.h"
#include "sdk/analytics/ana_log.h"
#include "sdk/analytics/hit_util.h"

namespace {

constexpr const char* kTrackerImplUnit = "ANATrackerImpl";

// Seconds since the platform reference date; the code uses differences between these values, and 0
// as a not-yet-stamped marker.
double nowSeconds() { return rl::now().timeIntervalSinceReferenceDate(); }

}  // namespace

std::shared_ptr<ANATrackerImpl> ANATrackerImpl::trackerWithDispatcher(
    std::shared_ptr<ANADispatcher> dispatcher, const std::string& trackingId,
    const std::string& appName, const std::optional<std::string>& appVersion) {
  if (!dispatcher) {
    ANA_ERROR(kTrackerImplUnit, "initialization failed: dispatcher is required.");
    return nullptr;
  }
  // The client id is taken from the dispatcher once and kept in the state, which is why clientId()
  // reads it without the lock.
  auto state = ANATrackerState::trackerStateWithTrackingId(trackingId, dispatcher->clientId(),
                                                           appName, appVersion);
  if (!state) {
    ANA_ERROR(kTrackerImplUnit, "initialization failed: tracker state not initialized.");
    return nullptr;
  }
  // Built with new because the constructor is private. Ownership by a shared_ptr must exist before
  // observeApplication, since it calls weak_from_this.
  std::shared_ptr<ANATrackerImpl> tracker(
      new ANATrackerImpl(std::move(dispatcher), std::move(state)));
  tracker->observeApplication();
  return tracker;
}

ANATrackerImpl::ANATrackerImpl(std::shared_ptr<ANADispatcher> dispatcher,
                               std::shared_ptr<ANATrackerState> state)
    : dispatcher_(std::move(dispatcher)), trackerState_(std::move(state)) {
  // Session control starts as "start", so the first hits of a new tracker carry a session start.
  trackerState_->setSessionControl(std::string("start"));
  adSdkPresent_ = false;  // no ad library is linked here
  // Stamped only when created on the main thread while the application is active. Otherwise
  // lastActiveTime_ stays 0, and the first activation sees the whole time since the reference date
  // as its gap.
  if (base::isMainThread() &&
      ui::Application::sharedApplication()->applicationState() == ui::ApplicationState::Active)
    lastActiveTime_ = nowSeconds();
}

ANATrackerImpl::~ANATrackerImpl() {
  // Drops both activity observers registered for this object.
  base::NotificationCenter::defaultCenter()->removeObserver(this);
}

void ANATrackerImpl::observeApplication() {
  // Handlers capture only a weak reference, so a notification arriving after the tracker is
  // destroyed does nothing.
  std::weak_ptr<ANATrackerImpl> weak = weak_from_this();
  auto center = base::NotificationCenter::defaultCenter();
  center->addObserver(this, ui::kApplicationDidBecomeActiveNotification, nullptr,
                      [weak](const base::Notification&) {
                        if (auto self = weak.lock()) self->appDidBecomeActive();
                      });
  center->addObserver(this, ui::kApplicationWillResignActiveNotification, nullptr,
                      [weak](const base::Notification&) {
                        if (auto self = weak.lock()) self->appWillResignActive();
                      });
}

bool ANATrackerImpl::admit() {
  // Counted before any check, so refused calls raise trackCount_ too.
  ++trackCount_;
  if (!dispatcher_) {
    ANA_ERROR(kTrackerImplUnit, "tracker is closed.");
    return false;
  }
  // Checked after the closed test, so a closed tracker spends no credit.
  if (shouldThrottle()) {
    ANA_DEBUG(kTrackerImplUnit, "Excessive tracking detected and throttled.");
    return false;
  }
  return true;
}

bool ANATrackerImpl::buildAndQueue(const char* hitType, bool updateAd) {
  auto hit = ANAHitBuilder::hitWithType(hitType, trackerState_->model());
  // A hit that fails to build is the only false result here; a hit skipped by sampling still
  // returns true.
  if (!hit) return false;
  if (shouldTrack()) {
    // Ad parameters are refreshed only for hits that will actually be queued.
    if (updateAd) updateAdParameters();
    queueDispatch(*hit);
  }
  return true;
}

bool ANATrackerImpl::sendView() {
  std::lock_guard lock(mutex_);
  // Same steps as admit() with the screen check between them, so a view without a screen is
  // refused before it spends a credit.
  ++trackCount_;
  if (!dispatcher_) {
    ANA_ERROR(kTrackerImplUnit, "tracker is closed.");
    return false;
  }
  if (!trackerState_->appScreen()) {
    ANA_ERROR(kTrackerImplUnit, "appScreen must not be nil.");
    return false;
  }
  if (shouldThrottle()) {
    ANA_DEBUG(kTrackerImplUnit, "Excessive tracking detected and throttled.");
    return false;
  }
  return buildAndQueue("appview", true);
}

bool ANATrackerImpl::sendView(const OptionalText& screen) {
  if (!screen) {
    ANA_ERROR(kTrackerImplUnit, "screen parameter must not be nil.");
    return false;
  }
  // The recursive mutex lets this lock stay held while setAppScreen and sendView lock again, so no
  // other thread can change the screen in between.
  std::lock_guard lock(mutex_);
  setAppScreen(screen);
  return sendView();
}

bool ANATrackerImpl::sendEventWithCategory(const OptionalText& category, const OptionalText& action,
                                           const OptionalText& label, const base::Value& value) {
  std::lock_guard lock(mutex_);
  if (!admit()) return false;
  trackerState_->setEventParameters(category, action, label, value);
  return buildAndQueue("event", true);
}

bool ANATrackerImpl::sendSocial(const OptionalText& network, const OptionalText& action,
                                const OptionalText& target) {
  // Arguments are checked before locking and before admit(), so invalid calls are neither counted
  // nor charged a credit.
  if (!network && !action) {
    ANA_ERROR(kTrackerImplUnit, "Social network and action are both required.");
    return false;
  }
  if (!network) {
    ANA_ERROR(kTrackerImplUnit, "Social network is required.");
    return false;
  }
  if (!action) {
    ANA_ERROR(kTrackerImplUnit, "Social action is required.");
    return false;
  }
  std::lock_guard lock(mutex_);
  if (!admit()) return false;
  trackerState_->setSocialParameters(network, action, target);
  return buildAndQueue("social", false);
}

bool ANATrackerImpl::sendTimingWithCategory(const OptionalText& category, double seconds,
                                            const OptionalText& name, const OptionalText& label) {
  std::lock_guard lock(mutex_);
  if (!admit()) return false;
  // The state takes name and seconds before category and label, unlike this method's own argument
  // order.
  trackerState_->setTimingParameters(name, seconds, category, label);
  return buildAndQueue("timing", false);
}

bool ANATrackerImpl::sendException(bool isFatal, const std::string& description) {
  std::lock_guard lock(mutex_);
  if (!admit()) return false;
  trackerState_->setExceptionParameters(description, isFatal);
  return buildAndQueue("exception", false);
}

bool ANATrackerImpl::sendException(bool isFatal, const base::Exception& exception) {
  return sendException(isFatal, ANAExceptionParser::exceptionDescription(exception, 150));
}

bool ANATrackerImpl::sendException(bool isFatal, const base::Error& error) {
  // For example domain "io", code 5 and description "Failed" give "io 5: Failed".
  return sendException(isFatal, error.domain() + " " + std::to_string(error.code()) + ": " +
                                    error.localizedDescription());
}

bool ANATrackerImpl::send(const OptionalText& hitType, const base::Dictionary& params) {
  // Checked before admit(), so a missing or empty type is neither counted nor throttled.
  if (!hitType || hitType->empty()) {
    ANA_ERROR(kTrackerImplUnit, "Bad or missing track type.");
    return false;
  }
  std::lock_guard lock(mutex_);
  if (!admit()) return false;
  // The whole dictionary is written into the shared model, then a hit of the given type is built
  // from it.
  trackerState_->model().setFromDictionary(params, true);
  return buildAndQueue(hitType->c_str(), false);
}

bool ANATrackerImpl::sendTransaction(const std::shared_ptr<ANATransaction>& transaction) {
  std::lock_guard lock(mutex_);
  if (!admit()) return false;
  // admit() runs first, so a null transaction still counts and spends a credit.
  if (!transaction) return false;
  std::vector<base::Dictionary> itemHits;
  // Every item hit is built before anything is queued. If any item or the transaction hit fails to
  // build, none of the transaction's hits is sent.
  for (const auto& item : transaction->items()) {
    trackerState_->setItemParameters(*item, *transaction);
    auto hit = ANAHitBuilder::hitWithType("item", trackerState_->model());
    if (!hit) return false;
    itemHits.push_back(std::move(*hit));
  }
  trackerState_->setTransactionParameters(*transaction);
  auto tran = ANAHitBuilder::hitWithType("tran", trackerState_->model());
  if (!tran) return false;
  // When sampled out, nothing is queued but the call still reports success.
  if (!shouldTrack()) return true;
  // Items go to the dispatcher before the transaction hit, and the ad parameters are refreshed
  // once, just before the transaction hit.
  for (const auto& h : itemHits) queueDispatch(h);
  updateAdParameters();
  queueDispatch(*tran);
  return true;
}

bool ANATrackerImpl::shouldThrottle() {
  double now = nowSeconds();
  // Refill happens only after an earlier call (lastTrackTime_ nonzero) and while below the cap.
  // Example: after a burst spends all 60 credits, a call 4 seconds later adds 4 × 0.5 = 2, is
  // allowed, and leaves 1.
  if (lastTrackTime_ != 0 && trackingCredits_ < kMaxTrackingCredits) {
    double elapsed = now - lastTrackTime_;
    // A clock that went backwards adds nothing.
    if (elapsed > 0) {
      trackingCredits_ += elapsed * kCreditsPerSecond;
      if (trackingCredits_ > kMaxTrackingCredits) trackingCredits_ = kMaxTrackingCredits;
    }
  }
  // Stamped even when this call is refused, so the next refill counts only from this call.
  lastTrackTime_ = now;
  // Fewer than one credit refuses the call without spending anything.
  if (trackingCredits_ < 1) return true;
  trackingCredits_ -= 1;
  return false;
}

bool ANATrackerImpl::shouldTrack() { return trackerState_->sampled(); }

void ANATrackerImpl::updateAdParameters() {
  // adSdkPresent_ is false unless set through setAdSdkPresent, so by default this returns at once.
  if (!adSdkPresent_) return;
  // A fresh random ad hit id goes into the state before the facade reads the state's ad
  // parameters.
  trackerState_->setAdHitId(ANAStringUtil::uintString(base::random32()));
  ANA::sharedInstance()->updateAdNetParameters(trackerState_);
}

void ANATrackerImpl::queueDispatch(const base::Dictionary& hit) {
  dispatcher_->queueDispatch(hit, trackerState_->dispatchUrl());
  // Counts only hits actually queued; setAppName and setAppVersion are refused once it is nonzero.
  ++hitCount_;
}

void ANATrackerImpl::appDidBecomeActive() {
  std::lock_guard lock(mutex_);
  double now = nowSeconds();
  // Example with the 30 second default: resigned at 100 and active again at 140 gives a gap of 40,
  // so a session starts; back at 120 it would not. Zero starts one on every activation, and a
  // negative timeout never does.
  if (sessionTimeout_ == 0 || (sessionTimeout_ > 0 && now - lastActiveTime_ >= sessionTimeout_))
    setSessionStart(true);
  // Stamped on every activation as well as on resign, so the next gap is measured from whichever
  // happened last.
  lastActiveTime_ = now;
}

void ANATrackerImpl::appWillResignActive() {
  std::lock_guard lock(mutex_);
  lastActiveTime_ = nowSeconds();
}

bool ANATrackerImpl::setCustomDimension(int index, const base::Value& value) {
  // Index 3 becomes the model key "&cd3"; indexes below 1 are refused before locking.
  if (index < 1) {
    ANA_ERROR(kTrackerImplUnit,
              base::printfString("bad dimension index given: %d. Index must be positive.", index));
    return false;
  }
  // An absent value passes this check and is handed to the model as it is.
  if (!value.isAbsent() && !value.isString()) {
    ANA_ERROR(kTrackerImplUnit, "bad dimension value given (must be NSString).");
    return false;
  }
  std::lock_guard lock(mutex_);
  if (!dispatcher_) {
    ANA_ERROR(kTrackerImplUnit, "tracker is closed.");
    return false;
  }
  return trackerState_->model().setValue(value, base::printfString("&cd%d", index), true);
}

bool ANATrackerImpl::setCustomMetric(int index, const base::Value& value) {
  if (index < 1) {
    ANA_ERROR(kTrackerImplUnit,
              base::printfString("bad metric index given: %d. Index must be positive.", index));
    return false;
  }
  if (!value.isAbsent() && !value.isNumber()) {
    ANA_ERROR(kTrackerImplUnit, "bad metric value given (must be NSNumber).");
    return false;
  }
  std::lock_guard lock(mutex_);
  if (!dispatcher_) {
    ANA_ERROR(kTrackerImplUnit, "tracker is closed.");
    return false;
  }
  // Numbers are stored as their integer value in decimal text, e.g. 7 becomes "7"; absent stays
  // absent.
  base::Value text =
      value.isAbsent()
          ? base::Value()
          : base::Value(base::printfString("%lld", static_cast<long long>(value.integerValue())));
  return trackerState_->model().setValue(text, base::printfString("&cm%d", index), true);
}

bool ANATrackerImpl::set(const std::string& key, const base::Value& value) {
  std::lock_guard lock(mutex_);
  if (!dispatcher_) {
    ANA_ERROR(kTrackerImplUnit, "tracker is closed.");
    return false;
  }
  // Any key is accepted; the value goes to the model unchanged.
  return trackerState_->model().setValue(value, key);
}

OptionalText ANATrackerImpl::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!dispatcher_) {
    ANA_ERROR(kTrackerImplUnit, "tracker is closed.");
    return std::nullopt;
  }
  return trackerState_->model().get(key);
}

void ANATrackerImpl::close() {
  std::lock_guard lock(mutex_);
  if (!dispatcher_) {
    ANA_DEBUG(kTrackerImplUnit, "tracker is already closed.");
    return;
  }
  // Dropping the dispatcher is what marks the tracker closed; every later send, set or get finds
  // it missing.
  dispatcher_.reset();
  // The facade forgets this tracker and the activity observers go, so sessions no longer change on
  // activation.
  ANA::sharedInstance()->removeTracker(this);
  base::NotificationCenter::defaultCenter()->removeObserver(this);
}

OptionalText ANATrackerImpl::trackingId() {
  std::lock_guard lock(mutex_);
  return trackerState_->trackingId();
}

OptionalText ANATrackerImpl::appName() {
  std::lock_guard lock(mutex_);
  return trackerState_->appName();
}

void ANATrackerImpl::setAppName(const OptionalText& name) {
  std::lock_guard lock(mutex_);
  // Missing or empty names are refused; a valid name is refused too once any hit has been queued.
  if (!name || name->empty()) {
    ANA_ERROR(kTrackerImplUnit, "Invalid application name supplied.");
    return;
  }
  if (hitCount_ != 0) {
    ANA_ERROR(kTrackerImplUnit, "Cannot set application name after tracking calls.");
    return;
  }
  trackerState_->setAppName(name);
}

OptionalText ANATrackerImpl::appId() {
  std::lock_guard lock(mutex_);
  return trackerState_->appId();
}

void ANATrackerImpl::setAppId(const OptionalText& id) {
  std::lock_guard lock(mutex_);
  trackerState_->setAppId(id);
}

OptionalText ANATrackerImpl::appVersion() {
  std::lock_guard lock(mutex_);
  return trackerState_->appVersion();
}

void ANATrackerImpl::setAppVersion(const OptionalText& version) {
  std::lock_guard lock(mutex_);
  // Only the queued-hit check applies here, so a missing version may still be set.
  if (hitCount_ != 0) {
    ANA_ERROR(kTrackerImplUnit, "Cannot set application version after tracking calls.");
    return;
  }
  trackerState_->setAppVersion(version);
}

bool ANATrackerImpl::anonymize() {
  std::lock_guard lock(mutex_);
  return trackerState_->anonymize();
}

void ANATrackerImpl::setAnonymize(bool on) {
  std::lock_guard lock(mutex_);
  trackerState_->setAnonymize(on);
}

bool ANATrackerImpl::useHttps() {
  std::lock_guard lock(mutex_);
  return trackerState_->useHttps();
}

void ANATrackerImpl::setUseHttps(bool on) {
  std::lock_guard lock(mutex_);
  trackerState_->setUseHttps(on);
}

double ANATrackerImpl::sampleRate() {
  std::lock_guard lock(mutex_);
  return trackerState_->sampleRate();
}

void ANATrackerImpl::setSampleRate(double rate) {
  std::lock_guard lock(mutex_);
  trackerState_->setSampleRate(rate);
}

// Written once at creation, so it needs no lock.
OptionalText ANATrackerImpl::clientId() { return trackerState_->clientId(); }

OptionalText ANATrackerImpl::appScreen() {
  std::lock_guard lock(mutex_);
  return trackerState_->appScreen();
}

void ANATrackerImpl::setAppScreen(const OptionalText& screen) {
  std::lock_guard lock(mutex_);
  // A missing screen leaves the previous screen in place.
  if (!screen) {
    ANA_ERROR(kTrackerImplUnit, "cannot set appScreen to nil.");
    return;
  }
  trackerState_->setAppScreen(screen);
}

OptionalText ANATrackerImpl::referrerUrl() {
  std::lock_guard lock(mutex_);
  return trackerState_->referrerUrl();
}

void ANATrackerImpl::setReferrerUrl(const OptionalText& url) {
  std::lock_guard lock(mutex_);
  trackerState_->setReferrerUrl(url);
}

OptionalText ANATrackerImpl::campaignUrl() {
  std::lock_guard lock(mutex_);
  return trackerState_->campaignUrl();
}

void ANATrackerImpl::setCampaignUrl(const OptionalText& url) {
  std::lock_guard lock(mutex_);
  trackerState_->setCampaignUrl(url);
}

bool ANATrackerImpl::sessionStart() {
  std::lock_guard lock(mutex_);
  // True only while the state's session control is exactly "start".
  return trackerState_->sessionControl() == std::optional<std::string>("start");
}

void ANATrackerImpl::setSessionStart(bool on) {
  std::lock_guard lock(mutex_);
  // False clears the session control rather than storing another value.
  trackerState_->setSessionControl(on ? std::optional<std::string>("start") : std::nullopt);
}

double ANATrackerImpl::sessionTimeout() {
  std::lock_guard lock(mutex_);
  return sessionTimeout_;
}

void ANATrackerImpl::setSessionTimeout(double seconds) {
  std::lock_guard lock(mutex_);
  // Takes effect at the next activation.
  sessionTimeout_ = seconds;
}

// The state holds both dispatch URLs; queueDispatch sends each hit to the state's dispatchUrl().
std::string ANATrackerImpl::httpDispatchUrl() {
  std::lock_guard lock(mutex_);
  return trackerState_->httpDispatchUrl();
}

void ANATrackerImpl::setHttpDispatchUrl(const OptionalText& url) {
  std::lock_guard lock(mutex_);
  trackerState_->setHttpDispatchUrl(url);
}

std::string ANATrackerImpl::httpsDispatchUrl() {
  std::lock_guard lock(mutex_);
  return trackerState_->httpsDispatchUrl();
}

void ANATrackerImpl::setHttpsDispatchUrl(const OptionalText& url) {
  std::lock_guard lock(mutex_);
  trackerState_->setHttpsDispatchUrl(url);
}
