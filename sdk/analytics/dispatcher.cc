/*
 * Stores analytics hits and sends them one at a time on the main thread. Hits queued from any
 * thread pass through the serial queue `queue_` and then the main queue, where they are stored
 * with a cache-buster value and sent through a connection from `urlConnectionFactory_`. When a
 * send ends, `dispatchComplete` deletes the hit, schedules a paced retry, or enters a wait for
 * connectivity. That wait uses a reachability checker and a one-shot backoff timer without a hit.
 * A repeating timer, an immediate send or an explicit `dispatch` call drives sending, depending on
 * the dispatch interval. All mutable state is shared under the recursive `mutex_`, so these
 * methods can call each other while holding it.
 */
#include "sdk/analytics/dispatcher.h"

#include <algorithm>
#include <cinttypes>

#include "platform/base/format.h"
#include "platform/base/thread.h"
#include "platform/base/url.h"
#include "platform/base/uuid.h"
#include "platform/net/url_error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "sdk/analytics/ana_log.h"
#include "sdk/analytics/hit_model.h"
#include "sdk/analytics/hit_util.h"
#include "sdk/analytics/internal.h"

using ana_internal::describe;

namespace {

constexpr const char* kDispatcherUnit = "ANADispatcher";

// The path of the hit's object identifier URI, which names it in debug lines.
std::string hitName(const ANAHit& hit) {
  std::string uri = hit.objectID().URIRepresentation();
  std::size_t scheme = uri.find("://");
  std::size_t path = scheme == std::string::npos ? std::string::npos : uri.find('/', scheme + 3);
  return path == std::string::npos ? uri : uri.substr(path);
}

std::string cacheBusterParameter() {
  // Uses the URL parameter the hit format table gives the "cacheBuster" key, and falls back to "z"
  // only if the table has no such entry.
  ANAMetaInfoPtr info = ANAHitFormat::metaInfoForKey("cacheBuster");
  return info ? info->urlParameter() : "z";
}

}  // namespace

std::shared_ptr<ANADispatcher> ANADispatcher::dispatcherWithDatastorePath(const std::string& path,
                                                                          double dispatchInterval,
                                                                          base::Error* error) {
  // Writes the error only when the caller passed a non-null pointer, and yields null so each
  // failure path is one return.
  auto fail = [&](base::Error e) -> std::shared_ptr<ANADispatcher> {
    if (error) *error = std::move(e);
    return nullptr;
  };
  if (!base::isMainThread())
    return fail(ANAError::errorWithCode(1, "Dispatcher must be initialized on main thread."));
  base::Error storeError;
  auto store = ANADataStore::dataStoreWithPath(path, &storeError);
  if (!store) return fail(storeError);

  base::Error e;
  // Passing true creates the property when it is missing, so a first launch gets a stored record
  // instead of an error.
  auto clientIdProperty = store->propertyForName("ClientId", true, &e);
  if (!clientIdProperty) {
    ANA_ERROR(kDispatcherUnit, "Failed to fetch or create client id property: " + describe(e));
    return fail(e);
  }
  // A client id is generated only when none is stored, so later launches keep the same id.
  if (!clientIdProperty->string()) clientIdProperty->setString(ANAClientId::generateClientId());
  auto optOutProperty = store->propertyForName("OptOut", true, &e);
  if (!optOutProperty) {
    ANA_ERROR(kDispatcherUnit, "Failed to fetch or create opt-out property: " + describe(e));
    return fail(e);
  }
  if (!optOutProperty->number()) optOutProperty->setNumber(0);
  // Saves only if the property setup above changed something, and fails the whole creation when
  // that save fails.
  if (store->hasChanges() && !store->save(&e)) {
    ANA_ERROR(kDispatcherUnit, "Failed to save properties: " + describe(e));
    return fail(e);
  }
  std::string clientId = *clientIdProperty->string();
  bool optOut = optOutProperty->number().value_or(0) != 0;
  // The stored hit count tells the initializer whether a send should start at once.
  std::int64_t hits = store->hitCount(nullptr);
  return initWithDataStore(std::move(store), clientId, optOut, hits, dispatchInterval);
}

std::shared_ptr<ANADispatcher> ANADispatcher::initWithDataStore(
    std::shared_ptr<ANADataStore> dataStore, const std::string& clientId, bool optOut,
    std::int64_t numHits, double dispatchInterval) {
  std::shared_ptr<ANADispatcher> d(
      new ANADispatcher(std::move(dataStore), clientId, optOut, dispatchInterval));
  // Stored hits from an earlier run are sent at once, unless the user opted out or the interval is
  // negative (send on request only); only a positive interval also starts the repeating timer.
  if (numHits > 0 && !optOut && dispatchInterval >= 0) {
    d->dispatch();
    if (dispatchInterval > 0) d->createTimer();
  }
  return d;
}

ANADispatcher::ANADispatcher(std::shared_ptr<ANADataStore> dataStore, const std::string& clientId,
                             bool optOut, double dispatchInterval)
    : clientId_(clientId),
      optOut_(optOut),
      dispatchInterval_(dispatchInterval),
      dataStore_(std::move(dataStore)),
      requestBuilder_(std::make_shared<ANARequestBuilder>()),
      cacheBuster_((static_cast<std::uint64_t>(base::random32()) << 32) | base::random32()),
      urlConnectionFactory_(&ANAURLConnection::initWithRequest),
      queue_(rl::DispatchQueue::serial("org.kvt.analytics.dispatcher")) {}

// Connection and timer callbacks hold weak pointers, so this teardown only has to stop the timers,
// the request in flight and the reachability checker.
ANADispatcher::~ANADispatcher() {
  if (dispatchTimer_) dispatchTimer_->invalidate();
  if (backoffTimer_) backoffTimer_->invalidate();
  if (pendingDispatch_) pendingDispatch_->cancel();
  if (reachability_) reachability_->stop();
}

void ANADispatcher::queueDispatch(const base::Dictionary& hit, const std::string& url) {
  // The timestamp is taken before any hop, so the stored time is when the caller queued the hit,
  // not when the main thread stored it.
  base::Date timestamp = rl::now();
  auto self = shared_from_this();
  queue_->async([self, hit, url, timestamp]() mutable {
    self->queueDispatch(std::move(hit), std::move(url), timestamp);
  });
}

// Opt-out is checked here on the serial queue and again in persistAndDispatch, because it can
// change between the two hops.
void ANADispatcher::queueDispatch(base::Dictionary hit, std::string url, base::Date timestamp) {
  std::lock_guard lock(mutex_);
  if (optOut_) return;
  auto self = shared_from_this();
  rl::mainQueue()->async([self, hit = std::move(hit), url = std::move(url), timestamp]() mutable {
    self->persistAndDispatch(std::move(hit), url, timestamp);
  });
}

void ANADispatcher::dispatch() {
  auto self = shared_from_this();
  // The block goes through the same serial queue as queueDispatch, so its main-queue block lands
  // after the persist blocks of hits queued earlier.
  queue_->async([self] { rl::mainQueue()->async([self] { self->initiateDispatch(nullptr, 0); }); });
}

void ANADispatcher::persistAndDispatch(base::Dictionary hit, const std::string& url,
                                       base::Date timestamp) {
  std::lock_guard lock(mutex_);
  if (optOut_) return;
  // Each stored hit takes the current counter and then bumps it, so two hits in a row carry, for
  // example, 41 and 42.
  hit.set(cacheBusterParameter(), ANAStringUtil::uintString(cacheBuster_));
  ++cacheBuster_;
  base::Error error;
  auto stored = dataStore_->addHit(&error);
  if (!stored) {
    ANA_ERROR(kDispatcherUnit, "Failed to create hit: " + describe(error));
    return;
  }
  stored->setTimestamp(timestamp);
  stored->setParameters(hit);
  stored->setDispatchUrl(url);
  if (!dataStore_->save(&error))
    ANA_ERROR(kDispatcherUnit, "Failed to save newly created hit: " + describe(error));
  if (pendingDispatch_ || backoffHit_) return;  // the running drain picks it up
  if (isWaiting()) {
    // With a positive interval the paced try is due within one interval.
    if (dispatchInterval_ == 0) initiateDispatch(nullptr, 0);
    return;
  }
  // Interval 0 sends now, a positive interval makes sure the repeating timer exists, and a
  // negative one leaves the hit stored until dispatch() is called.
  if (dispatchInterval_ == 0)
    initiateDispatch(nullptr, 0);
  else if (dispatchInterval_ > 0)
    createTimer();
}

void ANADispatcher::initiateDispatch(std::shared_ptr<ANAHit> hit, int retryNumber) {
  std::lock_guard lock(mutex_);
  // The early returns keep at most one request in flight and keep a scheduled retry of a specific
  // hit from being overtaken.
  if (optOut_ || pendingDispatch_ || backoffHit_) return;
  // A dispatch asked for while waiting tries the host again: reachability
  // may never report a change when only the collector was down.
  if (isWaiting()) endWait();
  // A retry passes its own hit; every other trigger takes the next stored hit that is not stale.
  if (!hit) hit = nextPendingHit();
  if (!hit) {
    ANA_DEBUG(kDispatcherUnit, "No pending hits.");
    return;
  }
  std::optional<net::URLRequest> request = requestBuilder_->requestForHit(*hit);
  if (!request) {
    // The next trigger goes on with the following hit.
    ANA_ERROR(kDispatcherUnit, "Failed to generate request for hit.");
    // Deleting the hit that cannot be turned into a request keeps it from blocking every later
    // send.
    dataStore_->deleteObject(hit);
    base::Error error;
    if (!dataStore_->save(&error))
      ANA_ERROR(kDispatcherUnit, "Failed to save after deleting hit: " + describe(error));
    return;
  }
  base::Date start = rl::now();
  // The callback holds a weak pointer so a connection that outlives the dispatcher does nothing;
  // pendingDispatch_ being set is what marks a send as in flight.
  std::weak_ptr<ANADispatcher> weak = weak_from_this();
  pendingDispatch_ = urlConnectionFactory_(
      *request, rl::mainQueue(),
      [weak, hit, start, retryNumber](const std::optional<net::URLResponse>& response,
                                      const std::optional<base::Data>& data,
                                      const std::optional<base::Error>& error) {
        if (auto self = weak.lock())
          self->dispatchComplete(hit, start, retryNumber, response, data, error);
      });
}

std::shared_ptr<ANAHit> ANADispatcher::nextPendingHit() {
  std::lock_guard lock(mutex_);
  // Any hit stamped at or before this cutoff is more than kStaleHitAge old and is purged instead
  // of sent.
  const base::Date cutoff = rl::now().addingTimeInterval(-kStaleHitAge);
  std::shared_ptr<ANAHit> next;
  int stale = 0;
  // Fetches one hit per pass: a hit 31 days old is deleted and the loop goes on, while one 2 days
  // old is returned; a fetch error or an empty store ends the loop with null.
  for (;;) {
    base::Error error;
    auto hits = dataStore_->fetchHitsWithLimit(1, &error);
    if (!hits) {
      ANA_ERROR(kDispatcherUnit, "Failed to load pending hits: " + describe(error));
      break;
    }
    if (hits->empty()) break;
    auto hit = hits->front();
    if (hit->timestamp() > cutoff) {
      next = hit;
      break;
    }
    dataStore_->deleteObject(hit);
    ++stale;
  }
  // The deletions are saved in one batch, and only if the loop deleted anything.
  if (dataStore_->hasChanges()) {
    base::Error error;
    if (dataStore_->save(&error))
      ANA_DEBUG(kDispatcherUnit, base::printfString("Deleted %d stale hit(s).", stale));
    else
      ANA_ERROR(kDispatcherUnit, base::printfString("Failed to save after deleting %d hit(s): ", stale) +
                           describe(error));
  }
  return next;
}

void ANADispatcher::dispatchComplete(const std::shared_ptr<ANAHit>& hit, base::Date startTime,
                                     int retryNumber,
                                     const std::optional<net::URLResponse>& response,
                                     const std::optional<base::Data>&,
                                     const std::optional<base::Error>& error) {
  std::lock_guard lock(mutex_);
  std::string host;
  // The host is read from the request in flight before it is released; it names the host that
  // connectivityLost will watch.
  if (pendingDispatch_) {
    if (auto url = base::URL::fromString(pendingDispatch_->request().url()))
      host = url->host().value_or("");
  }
  pendingDispatch_.reset();
  auto elapsed = static_cast<long long>(rl::now().timeIntervalSinceDate(startTime) * 1000);
  // -1 stands for "no HTTP status", for example when only a transport error came back.
  int status = response && response->isHTTP() ? response->statusCode() : -1;
  if (error) {
    ANA_DEBUG(kDispatcherUnit, "Hit " + hitName(*hit) +
                         base::printfString(" dispatch error (%lldms): ", elapsed) +
                         describe(*error));
    // These three errors mean the host could not be reached. The hit stays stored, no retry is
    // used up, and the failure count is not reset.
    if (error->domain() == base::kURLErrorDomain &&
        (error->code() == net::kURLErrorNotConnectedToInternet ||
         error->code() == net::kURLErrorCannotConnectToHost ||
         error->code() == net::kURLErrorCannotFindHost)) {
      connectivityLost(host);
      return;
    }
  }
  // Any other outcome means the host answered or the request failed for another reason, so the run
  // of connectivity failures ends.
  connectivityFailures_ = 0;
  if (!error) {
    ANA_DEBUG(kDispatcherUnit,
              "Hit " + hitName(*hit) +
                  base::printfString(" dispatched (%lldms): HTTP status %d", elapsed, status));
  }
  // Only 2xx counts as success. A 503 on the first try schedules retry 1 after backoffDelay(1) = 1
  // s. A hit that already used retry 5 is given up and deleted.
  bool success = !error && status >= 200 && status <= 299;
  if (!success && retryNumber < kMaxRetries && shouldRetryWithError(error, status)) {
    ANA_DEBUG(kDispatcherUnit, "Will retry hit " + hitName(*hit) + ".");
    scheduleBackoff(backoffDelay(retryNumber + 1, dispatchInterval_), hit, retryNumber + 1);
    return;
  }
  std::string name = hitName(*hit);
  // Successes, non-retryable failures such as 404 or 500, and exhausted retries all remove the hit
  // from the store.
  dataStore_->deleteObject(hit);
  base::Error saveError;
  if (dataStore_->hasChanges() && !dataStore_->save(&saveError))
    ANA_ERROR(kDispatcherUnit, "Unable to save after deleting hit: " + describe(saveError));
  else
    ANA_DEBUG(kDispatcherUnit, std::string(success ? "Successfully dispatched" : "Giving up on") + " hit " +
                         name +
                         base::printfString(" (%u retries).", static_cast<unsigned>(retryNumber)));
  // An empty store stops the repeating timer; otherwise the next hit is sent at once, so one
  // trigger drains the whole queue.
  if (dataStore_->hitCount(nullptr) <= 0) {
    ANA_DEBUG(kDispatcherUnit, "Pending hit queue drained.");
    cancelTimer();
    return;
  }
  initiateDispatch(nullptr, 0);
}

bool ANADispatcher::shouldRetryWithError(const std::optional<base::Error>& error, int httpStatus) {
  // Time-outs and dropped connections are retried, as are HTTP 408, 503 and 504; every other
  // status or error is final.
  if (error && error->domain() == base::kURLErrorDomain &&
      (error->code() == net::kURLErrorTimedOut ||
       error->code() == net::kURLErrorNetworkConnectionLost))
    return true;
  return httpStatus == 408 || httpStatus == 503 || httpStatus == 504;
}

void ANADispatcher::connectivityLost(const std::string& host) {
  ANA_DEBUG(kDispatcherUnit, "Connectivity to " + host + " lost...");
  std::lock_guard lock(mutex_);
  // The repeating timer stops while waiting; tries are then paced by the backoff timer without a
  // hit, which is what isWaiting checks.
  cancelTimer();
  reachability_ = ANAReachabilityChecker::initWithDelegate(
      std::static_pointer_cast<ANAReachabilityDelegate>(shared_from_this()), host);
  if (reachability_) reachability_->start();
  ++connectivityFailures_;
  // With interval 0, the third failure in a row waits backoffDelay(3, 0) = 4 s before trying the
  // host again.
  scheduleBackoff(backoffDelay(connectivityFailures_, dispatchInterval_), nullptr, 0);
}

double ANADispatcher::backoffDelay(int attempt, double dispatchInterval) {
  // With interval 30 and attempt 10 the delay grows 1, 2, 4, 8, 16, 32, stops at the cap and
  // returns 30; with interval 0 and attempt 4 it returns 8; attempt 1 or less gives 1 s unless the
  // cap is smaller.
  const double cap = dispatchInterval > 0 ? dispatchInterval : kMaxBackoff;
  double delay = kFirstBackoff;
  for (int i = 1; i < attempt && delay < cap; ++i) delay *= 2;
  return std::min(delay, cap);
}

void ANADispatcher::scheduleBackoff(double delay, std::shared_ptr<ANAHit> hit, int retryNumber) {
  std::lock_guard lock(mutex_);
  // Any earlier backoff is replaced, so at most one one-shot backoff timer exists at a time.
  cancelBackoff();
  backoffHit_ = std::move(hit);
  backoffRetryNumber_ = retryNumber;
  std::weak_ptr<ANADispatcher> weak = weak_from_this();
  backoffTimer_ = rl::Timer::make(delay, false, [weak](rl::Timer& timer) {
    if (auto self = weak.lock()) self->backoffFired(timer);
  });
  rl::RunLoop::main().addTimer(backoffTimer_, rl::kDefaultMode);
  ANA_DEBUG(kDispatcherUnit, base::printfString("Next try in %.1fs", delay));
}

void ANADispatcher::cancelBackoff() {
  std::lock_guard lock(mutex_);
  if (backoffTimer_) backoffTimer_->invalidate();
  backoffTimer_.reset();
  backoffHit_.reset();
  backoffRetryNumber_ = 0;
}

void ANADispatcher::backoffFired(rl::Timer& timer) {
  std::lock_guard lock(mutex_);
  // A timer that was replaced or cancelled after it was queued is ignored by this identity check.
  if (&timer != backoffTimer_.get()) return;
  auto hit = backoffHit_;
  int retryNumber = backoffRetryNumber_;
  // backoffHit_ is cleared before sending because initiateDispatch refuses to start while it is
  // set.
  backoffTimer_.reset();
  backoffHit_.reset();
  if (hit) {
    initiateDispatch(hit, retryNumber);
    return;
  }
  ANA_DEBUG(kDispatcherUnit, "Trying to reach the collection host again...");
  endWait();  // idle even when nothing can be sent now (opted out)
  initiateDispatch(nullptr, 0);
  // The repeating timer is restored only when the probe actually started a send, that is, when the
  // host looked reachable.
  if (dispatchInterval_ > 0 && pendingDispatch_) createTimer();
}

void ANADispatcher::endWait() {
  std::lock_guard lock(mutex_);
  if (reachability_) reachability_->stop();
  reachability_.reset();
  // A scheduled retry of a specific hit survives the end of the wait; only a backoff without a hit
  // is cancelled.
  if (!backoffHit_) cancelBackoff();
}

void ANADispatcher::reachabilityStatusChanged(ANAReachabilityChecker&, std::int32_t status) {
  // Other statuses are ignored, and the wait goes on with its paced tries.
  if (status == kANAReachabilityReachable || status == kANAReachabilityReachableViaCellular)
    connectivityEstablished();
}

void ANADispatcher::connectivityEstablished() {
  std::lock_guard lock(mutex_);
  // A report that arrives after the wait has ended, for example a duplicate one, finds no checker
  // and does nothing.
  if (!reachability_) return;
  ANA_DEBUG(kDispatcherUnit, "Connectivity to " + reachability_->host() + " reestablished...");
  endWait();
  dispatch();
  if (dispatchInterval_ > 0) createTimer();
}

void ANADispatcher::createTimer() {
  std::lock_guard lock(mutex_);
  if (dispatchTimer_ || dispatchInterval_ <= 0) return;
  // The timer is added to the main run loop, so calls from other threads hop to the main queue,
  // and internalCreateTimer checks again in case a timer was made in between.
  if (base::isMainThread()) {
    internalCreateTimer();
    return;
  }
  auto self = shared_from_this();
  rl::mainQueue()->async([self] { self->internalCreateTimer(); });
}

void ANADispatcher::internalCreateTimer() {
  std::lock_guard lock(mutex_);
  if (dispatchTimer_ || dispatchInterval_ <= 0) return;
  std::weak_ptr<ANADispatcher> weak = weak_from_this();
  dispatchTimer_ = rl::Timer::make(dispatchInterval_, true, [weak](rl::Timer& timer) {
    if (auto self = weak.lock()) self->timerFired(timer);
  });
  rl::RunLoop::main().addTimer(dispatchTimer_, rl::kDefaultMode);
  ANA_DEBUG(kDispatcherUnit, base::printfString("Created timer to fire every %.1fs", dispatchInterval_));
}

void ANADispatcher::timerFired(rl::Timer& timer) {
  std::lock_guard lock(mutex_);
  // Only the current repeating timer may start a send; a replaced timer that still fires is only
  // logged.
  if (&timer == dispatchTimer_.get())
    dispatch();
  else
    ANA_DEBUG(kDispatcherUnit, "Timer fired when it shouldn't.");
}

void ANADispatcher::cancelTimer() {
  std::lock_guard lock(mutex_);
  if (!dispatchTimer_) return;
  // Off the main thread the invalidation is posted to the main queue, but the field is cleared at
  // once, so hasTimer turns false and createTimer can make a new timer right away.
  if (base::isMainThread()) {
    dispatchTimer_->invalidate();
    ANA_DEBUG(kDispatcherUnit, base::printfString("Canceled timer with interval %.1fs",
                                        dispatchTimer_->timeInterval()));
  } else {
    auto timer = dispatchTimer_;
    rl::mainQueue()->async([timer] { timer->invalidate(); });
    ANA_DEBUG(kDispatcherUnit, base::printfString("Indirectly canceling timer with interval %.1fs.",
                                        dispatchTimer_->timeInterval()));
  }
  dispatchTimer_.reset();
}

void ANADispatcher::cancelDispatch() {
  std::lock_guard lock(mutex_);
  if (backoffHit_) cancelBackoff();  // the hit stays stored
  if (!pendingDispatch_) return;
  pendingDispatch_->cancel();
  pendingDispatch_.reset();
  ANA_DEBUG(kDispatcherUnit, "Pending dispatch canceled.");
}

void ANADispatcher::wait_and_release() {
  cancelTimer();
  cancelBackoff();
  cancelDispatch();
  // With only this call and the caller holding the dispatcher, use_count is 2, so no warning is
  // logged.
  long others = shared_from_this().use_count() - 2;  // less this call's and the caller's
  if (others > 0)
    ANA_DEBUG(kDispatcherUnit,
              base::printfString("Warning: retainCount=%ld after timer and dispatch cancelled.",
                                 others + 1));
}

double ANADispatcher::dispatchInterval() {
  std::lock_guard lock(mutex_);
  return dispatchInterval_;
}

void ANADispatcher::setDispatchInterval(double seconds) {
  std::lock_guard lock(mutex_);
  if (seconds == dispatchInterval_) return;
  dispatchInterval_ = seconds;
  // The old timer is always dropped. Going from 60 to 0 with stored hits sends at once, while a
  // negative value leaves the hits until dispatch() is called.
  cancelTimer();
  if (dataStore_->hitCount(nullptr) <= 0) return;
  if (seconds > 0)
    createTimer();
  else if (seconds == 0)
    dispatch();
}

bool ANADispatcher::optOut() {
  std::lock_guard lock(mutex_);
  return optOut_;
}

void ANADispatcher::setOptOut(bool optOut) {
  std::lock_guard lock(mutex_);
  if (optOut == optOut_) return;
  // The flag changes at once under the lock, so hits queued after this point are dropped by the
  // opt-out checks; storing the flag and purging hits happen later on the main queue.
  optOut_ = optOut;
  auto self = shared_from_this();
  rl::mainQueue()->async([self] { self->saveUpdatedOptOut(); });
}

void ANADispatcher::saveUpdatedOptOut() {
  // optOut_ is read when this block runs, so several quick toggles end with the last value stored.
  // Passing false fetches the property without creating it.
  std::lock_guard lock(mutex_);
  base::Error error;
  if (auto property = dataStore_->propertyForName("OptOut", false, &error))
    property->setNumber(optOut_ ? 1 : 0);
  else
    ANA_ERROR(kDispatcherUnit, "Failed to fetch opt-out property: " + describe(error));
  if (optOut_ && backoffHit_) cancelBackoff();
  if (optOut_ && !dataStore_->deleteAllHits(&error))
    ANA_ERROR(kDispatcherUnit, "Failed to delete all hits for opt-out: " + describe(error));
  if (dataStore_->hasChanges() && !dataStore_->save(&error))
    ANA_ERROR(kDispatcherUnit, std::string("Failed to save after updating opt-out property") +
                         (optOut_ ? "and deleting pending hits" : "") + ": " + describe(error));
}

std::string ANADispatcher::clientId() {
  std::lock_guard lock(mutex_);
  return clientId_;
}

void ANADispatcher::setUrlConnectionFactory(ANAURLConnectionFactory factory) {
  std::lock_guard lock(mutex_);
  // A null factory restores the default connection maker.
  urlConnectionFactory_ = factory ? std::move(factory) : &ANAURLConnection::initWithRequest;
}

std::shared_ptr<ANARequestBuilder> ANADispatcher::requestBuilder() {
  std::lock_guard lock(mutex_);
  return requestBuilder_;
}

void ANADispatcher::setRequestBuilder(std::shared_ptr<ANARequestBuilder> builder) {
  std::lock_guard lock(mutex_);
  // A null builder is replaced with a fresh default builder, so requestBuilder_ is never null.
  requestBuilder_ = builder ? std::move(builder) : std::make_shared<ANARequestBuilder>();
}

std::uint64_t ANADispatcher::cacheBuster() {
  std::lock_guard lock(mutex_);
  return cacheBuster_;
}

void ANADispatcher::setCacheBuster(std::uint64_t value) {
  std::lock_guard lock(mutex_);
  cacheBuster_ = value;
}

bool ANADispatcher::hasTimer() {
  std::lock_guard lock(mutex_);
  return dispatchTimer_ != nullptr;
}

bool ANADispatcher::isSending() {
  std::lock_guard lock(mutex_);
  return pendingDispatch_ != nullptr;
}

bool ANADispatcher::isWaitingForConnectivity() {
  std::lock_guard lock(mutex_);
  return isWaiting();
}

bool ANADispatcher::hasBackoffTimer() {
  std::lock_guard lock(mutex_);
  return backoffTimer_ != nullptr;
}
