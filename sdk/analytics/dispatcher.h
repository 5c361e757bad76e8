#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/timer.h"
#include "sdk/analytics/data_store.h"
#include "sdk/analytics/reachability_checker.h"
#include "sdk/analytics/request_builder.h"
#include "sdk/analytics/url_connection.h"

// Stores finished hits and sends them to the collection endpoint one at a
// time, oldest first: by a repeating timer (interval above 0), at once
// (interval 0) or only on request (below 0). Retries time-outs, dropped
// connections and 408/503/504 up to 5 times, spaced by a doubling delay, waits
// while the host is unreachable (trying again on a paced timer, a new hit or a
// dispatch, as reachability may never report a change), purges hits older
// than 30 days, and keeps the client id and
// the opt-out flag. Created on the main thread; queueDispatch, dispatch and
// the settings from any thread; all storing and sending on the main thread.
class ANADispatcher : public ANAReachabilityDelegate,
                      public std::enable_shared_from_this<ANADispatcher> {
 public:
  static constexpr double kStaleHitAge = 2592000;  // 30 days
  static constexpr int kMaxRetries = 5;
  // Retries and tries after a lost connection wait 1 s, then 2, 4, ... up to
  // the dispatch interval (or kMaxBackoff when there is no positive one), so
  // that many devices do not hammer an overloaded collector in bursts.
  static constexpr double kFirstBackoff = 1;
  static constexpr double kMaxBackoff = 120;
  // The delay before the try numbered `attempt` (1 for the first retry).
  static double backoffDelay(int attempt, double dispatchInterval);

  // Null with the error set (off the main thread: the SDK's code 1).
  static std::shared_ptr<ANADispatcher> dispatcherWithDatastorePath(const std::string& path,
                                                                    double dispatchInterval,
                                                                    base::Error* error);
  static std::shared_ptr<ANADispatcher> initWithDataStore(std::shared_ptr<ANADataStore> dataStore,
                                                          const std::string& clientId, bool optOut,
                                                          std::int64_t numHits,
                                                          double dispatchInterval);
  ~ANADispatcher() override;

  // Queues a finished hit (URL parameter -> text) for the URL; returns at once.
  void queueDispatch(const base::Dictionary& hit, const std::string& url);
  // Asks for a send to start; returns at once. Follows hits queued before it.
  void dispatch();
  double dispatchInterval();
  void setDispatchInterval(double seconds);
  bool optOut();
  void setOptOut(bool optOut);
  std::string clientId();
  // Stops the timer and any send in flight.
  void wait_and_release();

  // Replaces the connection made for each send.
  void setUrlConnectionFactory(ANAURLConnectionFactory factory);
  std::shared_ptr<ANARequestBuilder> requestBuilder();
  // Null puts a builder of this SDK's own back.
  void setRequestBuilder(std::shared_ptr<ANARequestBuilder> builder);
  const std::shared_ptr<ANADataStore>& dataStore() const { return dataStore_; }
  std::uint64_t cacheBuster();
  void setCacheBuster(std::uint64_t value);
  bool hasTimer();
  bool isSending();
  bool isWaitingForConnectivity();
  // Whether a retry or a try after a lost connection is scheduled.
  bool hasBackoffTimer();

  void reachabilityStatusChanged(ANAReachabilityChecker& checker, std::int32_t status) override;
  static bool shouldRetryWithError(const std::optional<base::Error>& error, int httpStatus);

 private:
  ANADispatcher(std::shared_ptr<ANADataStore> dataStore, const std::string& clientId, bool optOut,
                double dispatchInterval);

  void queueDispatch(base::Dictionary hit, std::string url, base::Date timestamp);
  void persistAndDispatch(base::Dictionary hit, const std::string& url, base::Date timestamp);
  void initiateDispatch(std::shared_ptr<ANAHit> hit, int retryNumber);
  std::shared_ptr<ANAHit> nextPendingHit();
  void dispatchComplete(const std::shared_ptr<ANAHit>& hit, base::Date startTime, int retryNumber,
                        const std::optional<net::URLResponse>& response,
                        const std::optional<base::Data>& data,
                        const std::optional<base::Error>& error);
  void connectivityLost(const std::string& host);
  void connectivityEstablished();
  void createTimer();
  void internalCreateTimer();
  void cancelTimer();
  void cancelDispatch();
  void timerFired(rl::Timer& timer);
  void saveUpdatedOptOut();
  void scheduleBackoff(double delay, std::shared_ptr<ANAHit> hit, int retryNumber);
  void cancelBackoff();
  void backoffFired(rl::Timer& timer);
  // Leaves the wait for connectivity without sending anything.
  void endWait();
  bool isWaiting() const { return reachability_ || (backoffTimer_ && !backoffHit_); }
  bool isIdle() const { return !pendingDispatch_ && !reachability_ && !backoffTimer_; }

  std::recursive_mutex mutex_;
  std::string clientId_;
  bool optOut_ = false;
  double dispatchInterval_ = 0;
  std::shared_ptr<ANADataStore> dataStore_;
  std::shared_ptr<ANARequestBuilder> requestBuilder_;
  std::shared_ptr<ANAURLConnection> pendingDispatch_;
  std::shared_ptr<ANAReachabilityChecker> reachability_;
  std::uint64_t cacheBuster_ = 0;
  std::shared_ptr<rl::Timer> dispatchTimer_;
  // One-shot: a paced retry of backoffHit_, or (without a hit) the next try
  // while waiting for connectivity.
  std::shared_ptr<rl::Timer> backoffTimer_;
  std::shared_ptr<ANAHit> backoffHit_;
  int backoffRetryNumber_ = 0;
  // Connectivity failures in a row; paces the tries while waiting.
  int connectivityFailures_ = 0;
  ANAURLConnectionFactory urlConnectionFactory_;
  // Hands queued hits and dispatch requests to the main queue in the order
  // they came, so a dispatch asked for after a hit finds it stored.
  rl::QueuePtr queue_;
};
