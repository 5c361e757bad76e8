/*
 * Declares ANATrackerImpl, joining the tracker interface to a dispatcher that queues hits and a
 * tracker state that holds the hit model, identity and session values. Instances come only from
 * the factory, which registers activity observers once a shared_ptr owns the object. Public sends
 * and properties take the recursive lock. The plain accessors near the end read and write fields
 * without it, and the throttle and dispatch helpers take no lock themselves.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sdk/analytics/dispatcher.h"
#include "sdk/analytics/tracker.h"
#include "sdk/analytics/tracker_state.h"

// The tracker of one tracking id: validates each send, throttles it (a
// burst of 60, then 0.5 per second), writes its parameters into the state's
// model, builds the hit and, when this client is sampled in, queues it on
// the dispatcher. Starts a session on its first hit and after the
// application was inactive for the session timeout. Every operation takes
// the tracker's lock; any thread (the activity handlers run on the main thread).
class ANATrackerImpl : public ANATracker, public std::enable_shared_from_this<ANATrackerImpl> {
 public:
  // Cap on stored credits; each allowed send spends one.
  static constexpr double kMaxTrackingCredits = 60.0;
  // After the bucket is drained, one send is allowed every 2 seconds.
  static constexpr double kCreditsPerSecond = 0.5;

  // Null (with an error line) without a dispatcher or identity values.
  static std::shared_ptr<ANATrackerImpl> trackerWithDispatcher(
      std::shared_ptr<ANADispatcher> dispatcher, const std::string& trackingId,
      const std::string& appName, const std::optional<std::string>& appVersion);
  // Removes the activity observers for this object.
  ~ANATrackerImpl() override;

  bool sendView() override;
  // Each track method forwards to its send counterpart, so both share the same checks and
  // counters.
  bool trackView() override { return sendView(); }
  bool sendView(const OptionalText& screen) override;
  bool trackView(const OptionalText& screen) override { return sendView(screen); }
  bool sendEventWithCategory(const OptionalText& category, const OptionalText& action,
                             const OptionalText& label, const base::Value& value) override;
  bool trackEventWithCategory(const OptionalText& category, const OptionalText& action,
                              const OptionalText& label, const base::Value& value) override {
    return sendEventWithCategory(category, action, label, value);
  }
  bool sendTransaction(const std::shared_ptr<ANATransaction>& transaction) override;
  bool trackTransaction(const std::shared_ptr<ANATransaction>& transaction) override {
    return sendTransaction(transaction);
  }
  bool sendException(bool isFatal, const std::string& description) override;
  bool trackException(bool isFatal, const std::string& description) override {
    return sendException(isFatal, description);
  }
  bool sendException(bool isFatal, const base::Exception& exception) override;
  bool trackException(bool isFatal, const base::Exception& exception) override {
    return sendException(isFatal, exception);
  }
  bool sendException(bool isFatal, const base::Error& error) override;
  bool trackException(bool isFatal, const base::Error& error) override {
    return sendException(isFatal, error);
  }
  bool sendTimingWithCategory(const OptionalText& category, double seconds,
                              const OptionalText& name, const OptionalText& label) override;
  bool trackTimingWithCategory(const OptionalText& category, double seconds,
                               const OptionalText& name, const OptionalText& label) override {
    return sendTimingWithCategory(category, seconds, name, label);
  }
  bool sendSocial(const OptionalText& network, const OptionalText& action,
                  const OptionalText& target) override;
  bool trackSocial(const OptionalText& network, const OptionalText& action,
                   const OptionalText& target) override {
    return sendSocial(network, action, target);
  }

  bool set(const std::string& key, const base::Value& value) override;
  OptionalText get(const std::string& key) override;
  bool send(const OptionalText& hitType, const base::Dictionary& params) override;
  bool setCustomDimension(int index, const base::Value& value) override;
  bool setCustomMetric(int index, const base::Value& value) override;
  void close() override;

  OptionalText trackingId() override;
  OptionalText appName() override;
  void setAppName(const OptionalText& name) override;
  OptionalText appId() override;
  void setAppId(const OptionalText& id) override;
  OptionalText appVersion() override;
  void setAppVersion(const OptionalText& version) override;
  bool anonymize() override;
  void setAnonymize(bool on) override;
  bool useHttps() override;
  void setUseHttps(bool on) override;
  double sampleRate() override;
  void setSampleRate(double rate) override;
  OptionalText clientId() override;
  OptionalText appScreen() override;
  void setAppScreen(const OptionalText& screen) override;
  OptionalText referrerUrl() override;
  void setReferrerUrl(const OptionalText& url) override;
  OptionalText campaignUrl() override;
  void setCampaignUrl(const OptionalText& url) override;
  bool sessionStart() override;
  void setSessionStart(bool on) override;
  double sessionTimeout() override;
  void setSessionTimeout(double seconds) override;

  // Dispatch URL pair forwarded to the state under the lock; not part of the interface.
  std::string httpDispatchUrl();
  void setHttpDispatchUrl(const OptionalText& url);
  std::string httpsDispatchUrl();
  void setHttpsDispatchUrl(const OptionalText& url);

  // These four helpers take no lock of their own; the send methods call them with the lock held.
  bool shouldThrottle();
  bool shouldTrack();
  void updateAdParameters();
  void queueDispatch(const base::Dictionary& hit);
  // Run by the observers registered in observeApplication; unlike the helpers above, they take the
  // lock.
  void appDidBecomeActive();
  void appWillResignActive();

  // Plain accessors, without the lock. No dispatcher means closed.
  const std::shared_ptr<ANADispatcher>& dispatcher() const { return dispatcher_; }
  // Setting null makes every send refuse as closed, without close()'s facade and observer cleanup.
  void setDispatcher(std::shared_ptr<ANADispatcher> d) { dispatcher_ = std::move(d); }
  const std::shared_ptr<ANATrackerState>& trackerState() const { return trackerState_; }
  void setTrackerState(std::shared_ptr<ANATrackerState> s) { trackerState_ = std::move(s); }
  bool adSdkPresent() const { return adSdkPresent_; }
  // Must be true for updateAdParameters to do anything.
  void setAdSdkPresent(bool present) { adSdkPresent_ = present; }
  std::uint64_t trackCount() const { return trackCount_; }
  void setTrackCount(std::uint64_t n) { trackCount_ = n; }
  std::uint64_t hitCount() const { return hitCount_; }
  void setHitCount(std::uint64_t n) { hitCount_ = n; }
  double lastActiveTime() const { return lastActiveTime_; }
  void setLastActiveTime(double t) { lastActiveTime_ = t; }
  double trackingCredits() const { return trackingCredits_; }
  // A value above kMaxTrackingCredits is kept as is; refills start only once the credits fall
  // below the cap.
  void setTrackingCredits(double c) { trackingCredits_ = c; }
  double lastTrackTime() const { return lastTrackTime_; }
  // Zero means no call yet, which skips the refill on the next throttle check.
  void setLastTrackTime(double t) { lastTrackTime_ = t; }

 private:
  // Private so the factory is the only way to build one, keeping observer registration after
  // shared ownership exists.
  ANATrackerImpl(std::shared_ptr<ANADispatcher> dispatcher, std::shared_ptr<ANATrackerState> state);
  // Must run after a shared_ptr owns this object, because it calls weak_from_this.
  void observeApplication();
  // Steps 1 to 3 of every send: count, refuse when closed or throttled.
  bool admit();
  // Builds the hit of the type and queues it when sampled in.
  bool buildAndQueue(const char* hitType, bool updateAd);

  // Recursive so a locked method can call another locking method, as sendView(screen) and
  // appDidBecomeActive do.
  std::recursive_mutex mutex_;
  std::shared_ptr<ANADispatcher> dispatcher_;
  std::shared_ptr<ANATrackerState> trackerState_;
  // Also set to false in the constructor; only setAdSdkPresent turns it on.
  bool adSdkPresent_ = false;
  // Every send call, including refused ones.
  std::uint64_t trackCount_ = 0;
  // Hits handed to the dispatcher; sampled-out and refused hits are not counted.
  std::uint64_t hitCount_ = 0;
  // Seconds of inactivity after which an activation starts a new session.
  double sessionTimeout_ = 30.0;
  // Reference-date seconds of the last activation or resign; 0 until first stamped.
  double lastActiveTime_ = 0;
  // Starts full, so the first 60 sends pass the throttle unless setTrackingCredits changes it.
  double trackingCredits_ = kMaxTrackingCredits;
  double lastTrackTime_ = 0;
};
