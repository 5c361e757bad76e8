/*
 * Runs the dispatcher end to end against the fixture's loopback endpoint. The tests cover the form
 * fields and headers of sent hits, throttling, waiting for connectivity, retry and backoff rules,
 * purging of stale hits, opt-out, dispatch intervals, and setters on the tracker, store,
 * connection and reachability checker. Time is the manual clock, and it advances while runUntil
 * and drain run the loop, so 30 s timers or 30 days pass without wall time. launch's interval
 * picks the dispatch mode: a positive interval waits for the timer, 0 sends at once, and a
 * negative one sends only when dispatch is called. Most tests read results back through hits(),
 * the store's hit count and the captured log.
 */
#include "sdk/analytics/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "platform/base/thread.h"
#include "tests/sdk_analytics/analytics_fixture.h"

namespace anatest {
namespace {

class DispatcherTest : public AnalyticsTest {};

TEST_F(DispatcherTest, ScreenViewAndEventReachTheEndpointWithTheirFormFields) {
  auto tracker = launch(30);
  ASSERT_TRUE(tracker);
  // The clock at the first hit, used below to check ht and the timer delay.
  const base::Date start = clock_.now();
  EXPECT_TRUE(tracker->sendView(std::string("timeline")));
  // One second between the hits, so their queue times differ by exactly 1000 ms.
  clock_.advance(1);
  EXPECT_TRUE(tracker->sendEventWithCategory(std::string("uiAction"), std::string("buttonPress"),
                                             std::string("share & like"), base::Value(-1)));
  ASSERT_TRUE(waitForHits(2));
  EXPECT_GE(rl::now().timeIntervalSinceDate(start), 30.0);  // the timer sent them

  auto seen = hits();
  Form view = form(seen[0].body), event = form(seen[1].body);
  // These fields are expected on both hits, including the screen name: the event carries the last
  // view's "cd" too.
  const Form common = {{"v", "1"},    {"tid", "UA-1-1"}, {"_v", "mi1b4"},  {"an", "KVT"},
                       {"av", "1.0"}, {"aip", "1"},      {"sd", "24-bit"}, {"sr", "320x480"},
                       {"ul", "en"},  {"cd", "timeline"}};
  for (const auto& [k, v] : common) {
    EXPECT_EQ(view[k], v) << k;
    EXPECT_EQ(event[k], v) << k;
  }
  // The client id is a 36-character UUID and is the same on both hits.
  EXPECT_EQ(view["cid"].size(), 36u);
  EXPECT_EQ(view["cid"], event["cid"]);
  EXPECT_EQ(view["t"], "appview");
  // Only the first hit of the session is marked "sc=start". The event has no sc.
  EXPECT_EQ(view["sc"], "start");
  EXPECT_EQ(event["t"], "event");
  EXPECT_EQ(event.count("sc"), 0u);
  EXPECT_EQ(event["ec"], "uiAction");
  EXPECT_EQ(event["ea"], "buttonPress");
  EXPECT_EQ(event["el"], "share & like");
  EXPECT_EQ(event["ev"], "-1");
  for (const char* absent : {"sf", "exf", "a"}) EXPECT_EQ(view.count(absent), 0u) << absent;
  // In the raw body the label's spaces are "+" and its "&" is "%26".
  EXPECT_NE(seen[1].body.find("el=share+%26+like"), std::string::npos);
  // Hit time in milliseconds since 1970; the cache buster last and counting up.
  EXPECT_EQ(view["ht"],
            std::to_string(static_cast<long long>(start.timeIntervalSince1970() * 1000)));
  EXPECT_EQ(names(seen[0].body).back(), "z");
  EXPECT_EQ(std::stoull(event["z"]), std::stoull(view["z"]) + 1);
  // The timer started when the loop first stored a hit (+1 s) and fired 30 s later.
  EXPECT_EQ(view["qt"], "31000");
  EXPECT_EQ(event["qt"], "30000");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(seen[0].header("User-Agent"),
            "Analytics/2.0b4 (iPhone; U; CPU iOS 6.1 like Mac OS X; en-us)");
  // Content-Length matches the body that was actually sent.
  EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(seen[0].body.size()));

  drain();
  auto dispatcher = ANA::sharedInstance()->dispatcher();
  EXPECT_EQ(dispatcher->dataStore()->hitCount(nullptr), 0);
  EXPECT_FALSE(dispatcher->hasTimer());  // the drained store stops the timer
}

TEST_F(DispatcherTest, ABurstOfOneHundredHitsIsThrottledToSixty) {
  auto tracker = launch(0);
  ASSERT_TRUE(tracker);
  anaSetDebugEnabled(true);
  int accepted = 0;
  // 100 events in a burst with no clock time passing, so only the 60 available credits are
  // accepted.
  for (int i = 0; i < 100; ++i)
    accepted += tracker->sendEventWithCategory(std::string("c"), std::string("a"),
                                               std::to_string(i), base::Value());
  EXPECT_EQ(accepted, 60);
  // trackCount counts every call, throttled ones included.
  EXPECT_EQ(tracker->trackCount(), 100u);
  EXPECT_TRUE(logged("DEBUG: Excessive tracking detected and throttled."));
  ASSERT_TRUE(waitForHits(60));
  drain();
  EXPECT_EQ(hits().size(), 60u);
  // Credits come back at one per two seconds.
  clock_.advance(1);
  // One second regains no credit.
  EXPECT_FALSE(tracker->sendView(std::string("late")));
  clock_.advance(2);
  // Three seconds in, one credit has come back, and that credit is spent by this view, so the next
  // send is refused.
  EXPECT_TRUE(tracker->sendView(std::string("late")));
  EXPECT_FALSE(tracker->sendView(std::string("late")));
  ASSERT_TRUE(waitForHits(61));
}

TEST_F(DispatcherTest, HitsWaitWhileUnreachableAndGoWhenTheNetworkReturns) {
  auto tracker = launch(30);
  ASSERT_TRUE(tracker);
  auto dispatcher = ANA::sharedInstance()->dispatcher();
  setOffline(true);
  // Reachability flags of 0 report the network as unreachable.
  scriptReachability(0);
  tracker->sendView(std::string("news"));
  // The dispatcher first tries to send and fails, then starts waiting for connectivity.
  ASSERT_TRUE(
      rl::RunLoop::main().runUntil([&] { return dispatcher->isWaitingForConnectivity(); }, 60));
  // While the dispatcher waits for connectivity it has no timer.
  EXPECT_FALSE(dispatcher->hasTimer());
  tracker->sendView(std::string("gallery"));
  drain();
  // Both views are stored, and none was sent.
  EXPECT_EQ(dispatcher->dataStore()->hitCount(nullptr), 2);
  EXPECT_TRUE(hits().empty());

  setOffline(false);
  scriptReachability(net::kReachabilityReachable);
  // The clock limit of 5 s is below the 30 s interval, so the reachability change sends the hits,
  // not the timer.
  ASSERT_TRUE(waitForHits(2, 5));
  // Stored hits go out in the order they were tracked.
  EXPECT_EQ(form(hits()[0].body)["cd"], "news");
  EXPECT_EQ(form(hits()[1].body)["cd"], "gallery");
  drain();
  EXPECT_FALSE(dispatcher->isWaitingForConnectivity());
  EXPECT_EQ(dispatcher->dataStore()->hitCount(nullptr), 0);
}

TEST_F(DispatcherTest, ServerErrorsAndTimeOutsAreRetriedByTheRules) {
  // With a negative interval, only the dispatch calls below send.
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  auto ana = ANA::sharedInstance();
  auto store = ana->dispatcher()->dataStore();

  // Each send's time on the clock.
  std::vector<double> sends;
  // The factory records each send time on the clock, then builds the standard connection.
  ana->dispatcher()->setUrlConnectionFactory(
      [&](const net::URLRequest& request, rl::QueuePtr queue,
          ANAURLConnection::CompletionHandler done) {
        sends.push_back(rl::now().timeIntervalSince1970());
        return ANAURLConnection::initWithRequest(request, std::move(queue), std::move(done));
      });

  // 503 is retried five times, 1, 2, 4, 8 and 16 s apart; then the hit is given up.
  status_ = 503;
  tracker->sendView(std::string("a"));
  ana->dispatch();
  drain();
  // Six requests: the first attempt plus five retries, and then the hit is deleted.
  EXPECT_EQ(hits().size(), 6u);
  EXPECT_EQ(store->hitCount(nullptr), 0);
  ASSERT_EQ(sends.size(), 6u);
  for (std::size_t i = 1; i < sends.size(); ++i)
    EXPECT_DOUBLE_EQ(sends[i] - sends[i - 1], double(1 << (i - 1))) << i;

  // 500 is not among the retried statuses: one attempt, then the hit is dropped.
  status_ = 500;
  tracker->sendView(std::string("b"));
  ana->dispatch();
  drain();
  // One request for "b", so the total is 6 + 1 = 7, and the hit is gone after it.
  EXPECT_EQ(hits().size(), 7u);
  EXPECT_EQ(store->hitCount(nullptr), 0);
}

TEST_F(DispatcherTest, ATimedOutSendIsRetried) {
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  // Shared with the server's threads, which may finish after the test body.
  struct Gate {
    // The mutex, condition and flag let the test free the server thread that is holding the first
    // request.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0};
  };
  auto gate = std::make_shared<Gate>();
  server_.post("/slow", [gate](const httplib::Request&, httplib::Response& res) {
    // Only the first request blocks, for up to 10 s of wall time or until released. The retry is
    // answered with 200 at once.
    if (gate->calls++ == 0) {
      std::unique_lock lock(gate->m);
      gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->release; });
    }
    res.status = 200;
  });
  tracker->setUseHttps(false);
  // This tracker's hits go to the slow path over plain HTTP.
  tracker->setHttpDispatchUrl(server_.url("/slow"));
  tracker->sendView(std::string("slow"));
  ANA::sharedInstance()->dispatch();
  auto released = [gate] {
    {
      std::lock_guard lock(gate->m);
      gate->release = true;
    }
    gate->cv.notify_all();
  };
  // Waits until the first request is held in the server.
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return gate->calls.load() == 1; }, 5));
  clock_.advance(61);  // past the request's time-out
  // Waits for the retry that follows the time-out.
  bool retried = rl::RunLoop::main().runUntil([&] { return gate->calls.load() == 2; }, 5);
  // The blocked server thread is released before any assertion can end the test.
  released();
  ASSERT_TRUE(retried);
  drain();
  // The retry succeeded, so the hit is gone from the store.
  EXPECT_EQ(ANA::sharedInstance()->dispatcher()->dataStore()->hitCount(nullptr), 0);
}

TEST_F(DispatcherTest, HitsOlderThanThirtyDaysArePurgedUnsent) {
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  tracker->sendView(std::string("old"));
  // "recent" is stored two days after "old".
  clock_.advance(2 * 86400);
  tracker->sendView(std::string("recent"));
  drain();
  clock_.advance(29 * 86400);  // "old" is 31 days old now, "recent" 29
  ANA::sharedInstance()->dispatch();
  drain();
  ASSERT_EQ(hits().size(), 1u);
  // Only "recent" is sent. "old" is deleted without being sent.
  EXPECT_EQ(form(hits()[0].body)["cd"], "recent");
  EXPECT_EQ(ANA::sharedInstance()->dispatcher()->dataStore()->hitCount(nullptr), 0);
}

TEST_F(DispatcherTest, AHitExactlyThirtyDaysOldIsStale) {
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  anaSetDebugEnabled(true);
  const base::Date sent = clock_.now();
  tracker->sendView(std::string("edge"));
  clock_.advance(1);
  tracker->sendView(std::string("inside"));
  drain();
  constexpr double kThirtyDays = 30 * 86400.0;
  // Moves the clock to exactly 30 days after "edge" was sent, while "inside" is one second
  // younger.
  clock_.advance(kThirtyDays - clock_.now().timeIntervalSinceDate(sent));
  ASSERT_EQ(clock_.now().timeIntervalSinceDate(sent), kThirtyDays);
  ANA::sharedInstance()->dispatch();
  drain();
  ASSERT_EQ(hits().size(), 1u);
  EXPECT_EQ(form(hits()[0].body)["cd"], "inside");  // one second younger
  // A hit exactly 30 days old counts as stale and is deleted.
  EXPECT_TRUE(logged("DEBUG: Deleted 1 stale hit(s)."));
}

TEST_F(DispatcherTest, OptingOutDropsStoredAndLaterHitsAndSurvivesARestart) {
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  auto ana = ANA::sharedInstance();
  tracker->sendView(std::string("before"));
  drain();
  EXPECT_EQ(ana->dispatcher()->dataStore()->hitCount(nullptr), 1);
  ana->setOptOut(true);
  EXPECT_TRUE(tracker->sendView(std::string("after")));  // accepted, then dropped
  ana->dispatch();
  drain();
  EXPECT_TRUE(hits().empty());
  // Opting out also deletes the hit stored before it.
  EXPECT_EQ(ana->dispatcher()->dataStore()->hitCount(nullptr), 0);

  const std::string clientId = *ana->clientId();
  ANA::resetSharedInstanceForTesting();
  auto again = ANA::sharedInstance();
  // Both the opt-out and the client id outlive the facade reset, because the store kept them.
  EXPECT_TRUE(again->optOut());
  EXPECT_EQ(again->clientId(), clientId);
  again->setOptOut(false);
  auto t2 = again->trackerWithTrackingId("UA-1-1");
  t2->sendView(std::string("back"));
  again->dispatch();
  ASSERT_TRUE(waitForHits(1));
  // The new facade reuses the stored client id.
  EXPECT_EQ(form(hits()[0].body)["cid"], clientId);
}

TEST_F(DispatcherTest, IntervalZeroSendsAtOnceAndNegativeOnlyOnRequest) {
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  auto ana = ANA::sharedInstance();
  for (int i = 0; i < 3; ++i) tracker->sendView("s" + std::to_string(i));
  drain();
  // With a negative interval no timer runs, so nothing is sent.
  EXPECT_TRUE(hits().empty());
  EXPECT_FALSE(ana->dispatcher()->hasTimer());
  ana->dispatch();  // one request drains all of them
  drain();
  EXPECT_EQ(hits().size(), 3u);

  ana->setDispatchInterval(0);
  const base::Date before = clock_.now();
  tracker->sendView(std::string("now"));
  ASSERT_TRUE(waitForHits(4));
  // With an interval of 0 the hit was sent without the clock moving.
  EXPECT_EQ(clock_.now(), before);
  EXPECT_FALSE(ana->dispatcher()->hasTimer());
}

TEST_F(DispatcherTest, ADispatcherMadeOffTheMainThreadFails) {
  base::Error error;
  std::shared_ptr<ANADispatcher> d;
  std::thread([&] {
    // Built on a thread that is not the main thread.
    d = ANADispatcher::dispatcherWithDatastorePath((sandbox_->dir() / "x.sql").string(), 30, &error);
  }).join();
  EXPECT_FALSE(d);
  EXPECT_EQ(error.domain(), kANAErrorDomain);
  // The error is code 1 in the analytics domain, with the message shown below.
  EXPECT_EQ(error.code(), 1);
  EXPECT_EQ(error.localizedDescription(), "Dispatcher must be initialized on main thread.");
}

// A collector that refuses connections while reachability never changes:
// the waiting dispatcher tries again on its own and sends everything once the
// collector is back.
TEST_F(DispatcherTest, HitsGoOutWhenARefusingCollectorComesBack) {
  // Starting a server and destroying it at once yields a port where nothing listens, so every
  // connection is refused.
  int port;
  {
    kit::TestServer gone;
    port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/collect";
  // Set before launch, so the new tracker sends to the refused port.
  ANATrackerState::setDefaultDispatchUrls(url, url);
  auto tracker = launch(30);
  ASSERT_TRUE(tracker);
  auto dispatcher = ANA::sharedInstance()->dispatcher();
  tracker->sendView(std::string("news"));
  tracker->sendView(std::string("gallery"));
  auto& loop = rl::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return dispatcher->isWaitingForConnectivity(); }, 60));
  const base::Date refused = clock_.now();
  loop.runUntil([] { return false; }, 20);  // tries go on meanwhile, refused
  // Twenty clock seconds of refused tries leave both hits in the store.
  EXPECT_GE(clock_.now().timeIntervalSinceDate(refused), 19.9);
  EXPECT_EQ(dispatcher->dataStore()->hitCount(nullptr), 2);

  std::mutex mutex;
  std::vector<std::string> received;
  httplib::Server collector;
  collector.set_keep_alive_max_count(1);  // an open connection would hold stop()
  collector.Post("/collect", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    received.push_back(req.body);
    res.status = 200;
  });
  // The collector takes the same port, so the stored URL now reaches it.
  ASSERT_TRUE(collector.bind_to_port("127.0.0.1", port));
  std::thread serving([&] { collector.listen_after_bind(); });
  while (!collector.is_running()) std::this_thread::yield();
  auto count = [&] {
    std::lock_guard lock(mutex);
    return received.size();
  };
  bool arrived = loop.runUntil([&] { return count() == 2; }, 30);  // one dispatch interval
  // Lets the last send finish before the collector stops, so stop does not cut off a response.
  loop.runUntil([&] { return !dispatcher->isSending(); }, 5);
  collector.stop();
  serving.join();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(form(received[0])["cd"], "news");
  EXPECT_EQ(form(received[1])["cd"], "gallery");
  EXPECT_FALSE(dispatcher->isWaitingForConnectivity());
  EXPECT_EQ(dispatcher->dataStore()->hitCount(nullptr), 0);
}

TEST_F(DispatcherTest, AnExplicitDispatchTriesAWaitingHostAtOnce) {
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  auto ana = ANA::sharedInstance();
  auto dispatcher = ana->dispatcher();
  // Only the device goes offline. The reachability flags stay reachable, so no change is ever
  // reported.
  setOffline(true);
  tracker->sendView(std::string("news"));
  ana->dispatch();
  auto& loop = rl::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return dispatcher->isWaitingForConnectivity(); }, 60));
  setOffline(false);  // reachability is left as it was: no report comes
  ana->dispatch();
  ASSERT_TRUE(waitForHits(1, 0.5));  // before the paced try, due 1 s after the failure
}

TEST_F(DispatcherTest, OptingOutWhileWaitingLeavesNoWaitBehind) {
  auto tracker = launch(30);
  ASSERT_TRUE(tracker);
  auto ana = ANA::sharedInstance();
  auto dispatcher = ana->dispatcher();
  setOffline(true);
  tracker->sendView(std::string("news"));
  auto& loop = rl::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return dispatcher->isWaitingForConnectivity(); }, 60));
  // Opting out ends the wait for connectivity.
  ana->setOptOut(true);
  ASSERT_TRUE(loop.runUntil([&] { return !dispatcher->isWaitingForConnectivity(); }, 60));
  setOffline(false);
  ana->setOptOut(false);
  tracker->sendView(std::string("gallery"));
  // 31 clock seconds are one 30 s interval plus one, enough for the timer to send the new hit.
  ASSERT_TRUE(waitForHits(1, 31));
  EXPECT_EQ(form(hits()[0].body)["cd"], "gallery");
}

TEST_F(DispatcherTest, BackoffDoublesUpToTheInterval) {
  struct Case {
    int attempt;
    double interval;
    double delay;
  };
  // The delay is 2^(attempt - 1) s, capped at the interval, or at 120 when the interval is 0 or
  // less. Examples: attempt 6 gives 32, capped at 30; attempt 3 with 2.5 gives 4, capped at 2.5;
  // attempt 9 with 0 gives 256, capped at 120.
  for (const Case& c : std::vector<Case>{{1, 30, 1},
                                         {2, 30, 2},
                                         {5, 30, 16},
                                         {6, 30, 30},
                                         {40, 30, 30},
                                         {3, 2.5, 2.5},
                                         {9, 0, 120},
                                         {9, -1, 120}})
    EXPECT_EQ(ANADispatcher::backoffDelay(c.attempt, c.interval), c.delay)
        << c.attempt << " " << c.interval;
}

TEST_F(DispatcherTest, RetryRule) {
  auto urlError = [](int code) {
    return std::optional<base::Error>(base::Error(base::kURLErrorDomain, code));
  };
  // Error codes -1001 and -1005 in the URL domain are retried, and -1002 is not.
  EXPECT_TRUE(ANADispatcher::shouldRetryWithError(urlError(-1001), -1));
  EXPECT_TRUE(ANADispatcher::shouldRetryWithError(urlError(-1005), -1));
  EXPECT_FALSE(ANADispatcher::shouldRetryWithError(urlError(-1002), -1));
  // With no error, only statuses 408, 503 and 504 are retried. A status of -1 is not.
  for (int s : {408, 503, 504}) EXPECT_TRUE(ANADispatcher::shouldRetryWithError(std::nullopt, s));
  for (int s : {-1, 200, 404, 500, 502})
    EXPECT_FALSE(ANADispatcher::shouldRetryWithError(std::nullopt, s));
}

// Makes no request for hits of the screen "broken".
struct RefusingBuilder : ANARequestBuilder {
  // Returning no request makes the dispatcher log, delete the hit and save.
  std::optional<net::URLRequest> requestForHit(const ANAHit& hit) const override {
    auto params = hit.parameters();
    if (params && (*params)["cd"].stringValue() == "broken") return std::nullopt;
    return ANARequestBuilder::requestForHit(hit);
  }
};

TEST_F(DispatcherTest, AHitWithoutARequestIsDeletedAndTheNextTriggerGoesOn) {
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  auto dispatcher = ANA::sharedInstance()->dispatcher();
  // Set on the dispatcher the tracker sends through, so stored hits are built by this builder.
  dispatcher->setRequestBuilder(std::make_shared<RefusingBuilder>());
  tracker->sendView(std::string("broken"));
  // One second older, "broken" is the first hit fetched.
  clock_.advance(1);
  tracker->sendView(std::string("fine"));
  drain();
  auto store = dispatcher->dataStore();
  ASSERT_EQ(store->hitCount(nullptr), 2);

  // This dispatch only deletes "broken". It sends nothing and leaves "fine" for the next trigger.
  dispatcher->dispatch();
  drain();
  EXPECT_TRUE(logged("ERROR: Failed to generate request for hit."));
  EXPECT_TRUE(hits().empty());
  EXPECT_EQ(store->hitCount(nullptr), 1);
  EXPECT_FALSE(store->hasChanges()) << "the deletion is saved";
  EXPECT_FALSE(dispatcher->isSending());

  dispatcher->dispatch();
  ASSERT_TRUE(waitForHits(1));
  EXPECT_EQ(form(hits()[0].body)["cd"], "fine");
  drain();
  EXPECT_EQ(store->hitCount(nullptr), 0);
}

struct StatusLog : ANAReachabilityDelegate {
  // Each status the checker reports, in order.
  std::vector<std::int32_t> statuses;
  void reachabilityStatusChanged(ANAReachabilityChecker&, std::int32_t status) override {
    statuses.push_back(status);
  }
};

TEST_F(DispatcherTest, PlainSettersChangeWhatTheOperationsSee) {
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  auto dispatcher = ANA::sharedInstance()->dispatcher();

  // Tracker: the hit count guards the identity, the ad library adds an ad
  // hit id, and no dispatcher means closed.
  tracker->setHitCount(1);
  // With a hit count of 1 the version change is refused as coming after tracking calls.
  tracker->setAppVersion(std::string("2.0"));
  EXPECT_TRUE(logged("ERROR: Cannot set application version after tracking calls."));
  tracker->setHitCount(0);
  EXPECT_FALSE(tracker->trackerState()->adHitId());
  // With the ad library reported present, a send gives the tracker state an ad hit id.
  tracker->setAdSdkPresent(true);
  EXPECT_TRUE(tracker->sendView(std::string("news")));
  EXPECT_TRUE(tracker->trackerState()->adHitId());
  // A tracker with no dispatcher acts as closed until one is set again.
  tracker->setDispatcher(nullptr);
  EXPECT_FALSE(tracker->sendView(std::string("news")));
  EXPECT_TRUE(logged("ERROR: tracker is closed."));
  tracker->setDispatcher(dispatcher);
  EXPECT_TRUE(tracker->sendView(std::string("news")));

  // Store: without a coordinator every operation fails as on one that did
  // not open; a thread missing from the context table gets a new context.
  auto store = ANADataStore::inMemoryDataStoreWithError(nullptr);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->hitEntity()->name(), "ANAHit");
  EXPECT_EQ(store->propertyEntity()->name(), "ANAProperty");
  auto context = store->contextForThread(nullptr);
  // The context is stored under the calling thread's id.
  EXPECT_EQ(store->contexts().at(std::this_thread::get_id()), context);
  store->setContexts({});
  // Once the table is cleared, the same thread gets a new context.
  EXPECT_NE(store->contextForThread(nullptr), context);
  auto coordinator = store->coordinator();
  // Without a coordinator, hitCount returns -1 with the error code pinned below, and it works
  // again once the coordinator is restored.
  store->setCoordinator(nullptr);
  base::Error error;
  EXPECT_EQ(store->hitCount(&error), -1);
  EXPECT_EQ(error.code(), 134070);
  store->setCoordinator(coordinator);
  EXPECT_EQ(store->hitCount(nullptr), 0);

  // Connection: the handler and queue in place when the load ends are used.
  std::atomic<int> calls{0}, replaced{0};
  net::URLRequest request(server_.url("/collect"));
  request.setHTTPMethod("POST");
  auto connection = ANAURLConnection::initWithRequest(
      request, rl::mainQueue(),
      [&](const std::optional<net::URLResponse>&, const std::optional<base::Data>&,
          const std::optional<base::Error>&) { ++calls; });
  connection->setCompletionQueue(rl::DispatchQueue::serial("org.kvt.test.completion"));
  // The queue and handler set after creation are the ones used when the load ends: the replacement
  // runs off the main thread, and the first handler never runs.
  connection->setCompletionHandler([&](const std::optional<net::URLResponse>& response,
                                       const std::optional<base::Data>&,
                                       const std::optional<base::Error>&) {
    if (!base::isMainThread() && response && response->statusCode() == 200) ++replaced;
  });
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return replaced.load() == 1; }, 10));
  EXPECT_EQ(calls.load(), 0);

  // Checker: a stored status is not reported again; a reference means running.
  auto log = std::make_shared<StatusLog>();
  auto checker = ANAReachabilityChecker::initWithDelegate(log, "127.0.0.1");
  EXPECT_EQ(checker->delegate(), log);
  checker->setReachabilityStatus(kANAReachabilityReachable);
  // The status already stored is not reported again, and only the change to not reachable reaches
  // the delegate.
  checker->reachabilityFlagsChanged(net::kReachabilityReachable);
  checker->reachabilityFlagsChanged(0);
  EXPECT_EQ(log->statuses, (std::vector<std::int32_t>{kANAReachabilityNotReachable}));
  checker->setHost("localhost");
  EXPECT_EQ(checker->host(), "localhost");
  checker->setReachability(net::ReachabilityHandle::withName("localhost"));
  // Holding a reachability handle makes the checker active, and stop releases it and resets the
  // status to unknown.
  EXPECT_TRUE(checker->isActive());
  checker->stop();
  EXPECT_FALSE(checker->isActive());
  EXPECT_EQ(checker->reachabilityStatus(), kANAReachabilityUnknown);
}

}  // namespace
}  // namespace anatest
