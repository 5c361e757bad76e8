/*
 * Tests the shared analytics facade: creating and looking up trackers by tracking id, replacing
 * the factory that builds trackers, reset, app names taken from the bundle, the uncaught-exception
 * handler, the exception-description parser and the tracked view controller. Each test runs on the
 * AnalyticsTest fixture, which provides a sandbox bundle, the manual clock, captured log lines and
 * a loopback collection endpoint. FacadeTest adds a teardown that removes any installed exception
 * handler and clears the once-per-process exception flag, so a later test can report its own
 * crash. The crash helper calls the handler while a second thread moves the clock forward, because
 * the handler blocks until its hit is sent or its wait runs out.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/base/uncaught_exception.h"
#include "sdk/analytics/tracked_view_controller.h"
#include "tests/sdk_analytics/analytics_fixture.h"

namespace anatest {
namespace {

class FacadeTest : public AnalyticsTest {
 protected:
  // The handler and the flag are cleared before the base teardown resets the facade, so a handler
  // installed by one test never runs in the next, and the next test's first exception is reported
  // rather than treated as a second one.
  void TearDown() override {
    base::setUncaughtExceptionHandler(nullptr);
    anaResetUncaughtExceptionFlagForTesting();
    AnalyticsTest::TearDown();
  }

  // Calls the crash handler on the main thread while another thread moves
  // the manual clock on once `ready` holds, so the handler's five-second
  // wait ends without wall time passing.
  void crash(const base::Exception& e, const std::function<bool()>& ready) {
    // Tells the mover thread when to stop advancing the clock. It is atomic because the mover
    // reads it while this thread writes it.
    std::atomic<bool> returned{false};
    std::thread mover([&] {
      // Caps the wait for `ready` at 20 s of wall time, so a condition that never holds ends the
      // loop instead of hanging the test, and readyBeforeEnd_ then records false.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Read once more after the loop, so the test can tell whether the condition held or the
      // deadline ended the wait.
      readyBeforeEnd_ = ready();
      while (!returned) {
        // Each millisecond of wall time adds one clock second, so a five-second wait ends after
        // about five turns of this loop.
        clock_.advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    ANAUncaughtExceptionHandler(e);
    returned = true;
    // Joined before returning because the mover's lambda holds references to `returned` and
    // `ready`, which are locals of this call.
    mover.join();
  }

  // Written by the mover thread and read by the test body after the join.
  std::atomic<bool> readyBeforeEnd_{false};
  // Static, because previousHandler is a plain function pointer with no object to count on. Tests
  // reset it before use.
  static inline std::atomic<int> previousCalls{0};
  static void previousHandler(const base::Exception&) { ++previousCalls; }
};

TEST_F(FacadeTest, TrackersByIdWithTheFirstAsDefault) {
  auto ana = ANA::sharedInstance();
  EXPECT_FALSE(ana->defaultTracker());
  // A tracking id of only spaces counts as empty, as the logged error shows.
  EXPECT_FALSE(ana->trackerWithTrackingId("  "));
  EXPECT_TRUE(
      logged("ERROR: Null or empty application tracking id supplied. Cannot create tracker."));
  auto first = ana->trackerWithTrackingId("UA-1-1");
  ASSERT_TRUE(first);
  // Whitespace around the id is trimmed, so this lookup finds the tracker already made.
  EXPECT_EQ(ana->trackerWithTrackingId(" UA-1-1\n"), first);
  EXPECT_EQ(ana->defaultTracker(), first);
  EXPECT_EQ(first->anonymize(), false);  // set before any tracker existed: nothing carried over
  auto second = ana->trackerWithTrackingId("UA-2-2");
  EXPECT_EQ(ana->defaultTracker(), first);
  // The name and version come from the bundle that the fixture installs.
  EXPECT_EQ(first->appName(), "KVT");
  EXPECT_EQ(first->appVersion(), "1.0");
  EXPECT_EQ(first->clientId(), ana->clientId());

  first->close();
  // Closing the default tracker leaves no default. The second tracker is not promoted.
  EXPECT_FALSE(ana->defaultTracker());
  EXPECT_FALSE(first->sendView(std::string("x")));
  EXPECT_TRUE(logged("ERROR: tracker is closed."));
  // The "already closed" message is debug output, so it is logged only after debug is turned on.
  anaSetDebugEnabled(true);
  first->close();
  EXPECT_TRUE(logged("DEBUG: tracker is already closed."));
  ana->setDefaultTracker(second);
  EXPECT_EQ(ana->defaultTracker(), second);
  // A closed tracker leaves the by-id table, so the same id builds a new object.
  EXPECT_NE(ana->trackerWithTrackingId("UA-1-1"), first);  // a fresh one after close
}

TEST_F(FacadeTest, TheTrackerMakerCanBeReplaced) {
  auto ana = ANA::sharedInstance();
  const auto standard = ana->trackerImplClass();
  ASSERT_TRUE(standard);
  std::vector<std::string> made;
  ana->setTrackerImplClass([&](std::shared_ptr<ANADispatcher> dispatcher, const std::string& id,
                               const std::string& name,
                               const std::optional<std::string>& version) -> ANATrackerPtr {
    made.push_back(id + " " + name + " " + version.value_or("-"));
    if (id == "UA-0-0") return nullptr;  // a maker that fails gives no tracker
    return ANATrackerImpl::trackerWithDispatcher(std::move(dispatcher), id, name, version);
  });
  // A maker that returns null yields no tracker and sets no default.
  EXPECT_FALSE(ana->trackerWithTrackingId("UA-0-0"));
  EXPECT_FALSE(ana->defaultTracker());
  auto tracker = ana->trackerWithTrackingId("UA-1-1");
  ASSERT_TRUE(tracker);
  EXPECT_EQ(ana->trackerWithTrackingId("UA-1-1"), tracker);  // kept: not made again
  // The maker ran once per id. The version argument is the bundle's "1.0", and "-" would show an
  // absent version.
  EXPECT_EQ(made, (std::vector<std::string>{"UA-0-0 KVT 1.0", "UA-1-1 KVT 1.0"}));
  EXPECT_EQ(ana->defaultTracker(), tracker);
  ana->setTrackerImplClass(nullptr);  // the standard maker again
  EXPECT_TRUE(ana->trackerWithTrackingId("UA-2-2"));
  // The recording closure stopped being called once the standard maker was restored.
  EXPECT_EQ(made.size(), 2u);
}

TEST_F(FacadeTest, ResetDropsTrackersAndTheDispatcher) {
  // With a 30 s interval the hit waits for the timer, so the dispatcher still has a timer when
  // reset runs.
  auto ana = launch(30);
  ASSERT_TRUE(ana);
  auto facade = ANA::sharedInstance();
  auto dispatcher = facade->dispatcher();
  ana->sendView(std::string("news"));
  drain();  // stored; the timer waits
  ASSERT_TRUE(dispatcher->hasTimer());
  // Reset drops the trackers, the default, the dispatcher with its timer, and the ad network
  // parameters.
  facade->reset();
  EXPECT_TRUE(facade->trackers().empty());
  EXPECT_FALSE(facade->defaultTracker());
  EXPECT_FALSE(facade->dispatcher());
  EXPECT_FALSE(dispatcher->hasTimer());
  EXPECT_FALSE(facade->adNetParameters());
  // The next call that needs a dispatcher makes a new one over the same store,
  // which still holds the unsent hit.
  EXPECT_EQ(facade->dispatchInterval(), 120);
  // The dispatchInterval read above already built a new dispatcher, and it reported 120, not
  // launch's 30, so reset does not keep the interval.
  ASSERT_TRUE(facade->dispatcher());
  EXPECT_NE(facade->dispatcher(), dispatcher);
  // One hit remains because the store file outlives reset.
  EXPECT_EQ(facade->dispatcher()->dataStore()->hitCount(nullptr), 1);
  auto again = facade->trackerWithTrackingId("UA-1-1");
  ASSERT_TRUE(again);
  EXPECT_NE(again, ana);
  EXPECT_EQ(facade->defaultTracker(), again);
}

TEST_F(FacadeTest, ABundleWithoutNameOrIdentifierGivesNoTracker) {
  // Without CFBundleName the identifier becomes the app name, and with no short version string the
  // app version is absent.
  kit::Sandbox::useBundle(sandbox_->makeBundle({{"CFBundleIdentifier", "org.kvt.app"}}));
  auto byIdentifier = ANA::sharedInstance()->trackerWithTrackingId("UA-1-1");
  ASSERT_TRUE(byIdentifier);
  EXPECT_EQ(byIdentifier->appName(), "org.kvt.app");
  EXPECT_FALSE(byIdentifier->appVersion());
  // A bundle with neither a name nor an identifier cannot name the app, so no tracker is made.
  kit::Sandbox::useBundle(sandbox_->makeBundle({}));
  EXPECT_FALSE(ANA::sharedInstance()->trackerWithTrackingId("UA-3-3"));
  EXPECT_TRUE(
      logged("ERROR: Cannot create tracker: could not load application name or identifier."));
}

TEST_F(FacadeTest, HandlerInstallsOnceAndRestoresTheForeignOne) {
  base::setUncaughtExceptionHandler(&previousHandler);
  auto ana = ANA::sharedInstance();
  ana->setTrackUncaughtExceptions(true);
  // Enabling twice must not save the facade's own handler as the previous one, or disabling would
  // not restore previousHandler.
  ana->setTrackUncaughtExceptions(true);
  EXPECT_EQ(base::uncaughtExceptionHandler(), &ANAUncaughtExceptionHandler);
  ana->setTrackUncaughtExceptions(false);
  EXPECT_EQ(base::uncaughtExceptionHandler(), &previousHandler);
  EXPECT_FALSE(ana->trackUncaughtExceptions());
}

TEST_F(FacadeTest, AnUncaughtExceptionIsSentWithinTheHandlersWait) {
  base::setUncaughtExceptionHandler(&previousHandler);
  // Cleared because the counter is static and shared with other tests.
  previousCalls = 0;
  auto tracker = launch(30);
  ASSERT_TRUE(tracker);
  ANA::sharedInstance()->setTrackUncaughtExceptions(true);
  // The hit is queued just before the dispatch request; it still goes out now.
  crash(base::Exception("KVTBoom", "boom"), [&] { return hits().size() >= 1; });
  // The hit arrived before the mover's 20 s deadline.
  EXPECT_TRUE(readyBeforeEnd_);
  // After sending, the handler passes the exception on to the handler that was installed before
  // it.
  EXPECT_EQ(previousCalls, 1);
  ASSERT_EQ(hits().size(), 1u);
  Form f = form(hits()[0].body);
  EXPECT_EQ(f["t"], "exception");
  EXPECT_EQ(f["exd"].rfind("KVTBoom", 0), 0u);
  // The description is cut to at most 150 characters.
  EXPECT_LE(f["exd"].size(), 150u);
  EXPECT_EQ(f.count("exf"), 0u);  // fatal is the assumed value
  EXPECT_TRUE(logged(": Uncaught exception: KVTBoom: boom"));

  // Only the first uncaught exception of a process is reported.
  ANAUncaughtExceptionHandler(base::Exception("Second", "again"));
  EXPECT_TRUE(logged(": Bailing on multiple uncaught exceptions: Second: again"));
  // The second exception is not passed on to the previous handler either.
  EXPECT_EQ(previousCalls, 1);
}

TEST_F(FacadeTest, AnUncaughtExceptionHitUnsentBeforeDeathGoesOnTheNextLaunch) {
  auto tracker = launch(30);
  ASSERT_TRUE(tracker);
  auto ana = ANA::sharedInstance();
  ana->setTrackUncaughtExceptions(true);
  setOffline(true);
  scriptReachability(0);
  auto dispatcher = ana->dispatcher();
  crash(base::Exception("KVTBoom", "offline"),
        [&] { return dispatcher->isWaitingForConnectivity(); });
  EXPECT_TRUE(readyBeforeEnd_);
  // Offline, so the crash leaves the exception hit stored and unsent.
  EXPECT_TRUE(hits().empty());

  // Next launch: the stored hit goes out when the facade is made again.
  ANA::resetSharedInstanceForTesting();
  // The network is back before the relaunch, so the new dispatcher can send at once.
  setOffline(false);
  scriptReachability(net::kReachabilityReachable);
  launch(30);
  // The clock limit of 5 s is shorter than the 30 s interval, so the stored hit goes out at
  // startup and not on the timer.
  ASSERT_TRUE(waitForHits(1, 5));
  EXPECT_EQ(form(hits()[0].body)["t"], "exception");
}

TEST_F(FacadeTest, ExceptionDescriptionsAndStackSymbols) {
  struct Case {
    std::string frame;
    std::optional<std::string> symbol;
  };
  // A symbol is expected only for a frame that ends in "+ offset" and lies outside the exception
  // constructor and the system library. The frame without an offset yields none.
  const Case cases[] = {
      {"3   KVT    0x0000000100001234 main + 52", "main"},
      {"4   KVT    0x0000000100001234 -[KVTTimeline reload] + 12", "-[KVTTimeline reload]"},
      {"5   KVT    0x0000000100001234 base::Exception::Exception(std::string) + 8", std::nullopt},
      {"1   CoreFoundation  0x00007fff +[NSException raise:format:] + 10", std::nullopt},
      {"0   KVT    0x0000000100001234 main", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ANAExceptionParser::symbolFromStackFrame(c.frame), c.symbol) << c.frame;

  // These two leading frames do not appear in the description, which starts directly at frame0.
  std::vector<std::string> stack = {"0 a 0x1 skipped + 1", "1 a 0x1 skipped + 1"};
  for (int i = 0; i < 40; ++i)
    stack.push_back(std::to_string(i + 2) + " KVT 0x1 frame" + std::to_string(i) + " + 4");
  // A limit of 0 leaves the description uncut, so all 40 frames are present, up to frame39.
  std::string all = ANAExceptionParser::exceptionDescription("Boom", stack, 0);
  EXPECT_EQ(all.rfind("Boom\nTrace:\nframe0\nframe1", 0), 0u);
  EXPECT_NE(all.find("frame39"), std::string::npos);
  // With a limit of 150 the text is cut to exactly 150 characters.
  EXPECT_EQ(ANAExceptionParser::exceptionDescription("Boom", stack, 150).size(), 150u);
  // With no frames the description is just the name, with no "Trace:" line.
  EXPECT_EQ(ANAExceptionParser::exceptionDescription("Boom", {}, 150), "Boom");
}

TEST_F(FacadeTest, TrackedViewControllerSendsItsViewOnAppearance) {
  auto controller = std::make_shared<ANATrackedViewController>();
  controller->viewDidAppear(false);  // no name: nothing at all
  // With no view name set, the controller neither sends nor logs a failure.
  EXPECT_FALSE(logged("sendView: failed"));
  controller->setTrackedViewName(std::string("results"));
  controller->viewDidAppear(false);  // no tracker yet
  EXPECT_TRUE(logged("ERROR: Tracked view controller sendView: failed."));
  // An interval of 0 sends the view hit at once.
  auto tracker = launch(0);
  ASSERT_TRUE(tracker);
  controller->viewDidAppear(false);
  ASSERT_TRUE(waitForHits(1));
  // The controller's tracked view name is sent as the screen name "cd".
  EXPECT_EQ(form(hits()[0].body)["cd"], "results");
  EXPECT_FALSE(ANAAdNetInfo::adNetInfo());
}

}  // namespace
}  // namespace anatest
