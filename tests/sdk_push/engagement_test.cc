/*
 * Tests engagement reporting. A push's "ei" identifier is reported to the server's "e" path with
 * the device's UUID and a metric "m", held back by a load-spreading delay; metrics sent at once
 * and the behaviour on resigning active or entering the background are covered too. SetUp fixes
 * the random source so that the delay is exactly 7 s. launched() returns a manager whose
 * registration traffic is already over, so request counts and elapsed() cover only each case's own
 * activity.
 */
#include "tests/sdk_push/push_fixture.h"

namespace pushtest {
namespace {

class EngagementTest : public PushTest {
 protected:
  void SetUp() override {
    PushTest::SetUp();
    // 27 gives a delay of 7 s (20 s range), 2 s in a development build.
    PushHubManager::setRandomSourceForTesting([] { return 27u; });
  }
  static base::Dictionary push(const std::string& alert, const base::Value& ei,
                               bool insideAps = false) {
    // The identifier goes into aps or the top level. An absent Value leaves it out entirely, which
    // NoIdentifierNoReport relies on.
    base::Dictionary aps{{"alert", alert}, {"sound", "default"}};
    base::Dictionary payload;
    if (!ei.isAbsent()) (insideAps ? aps : payload).set("ei", ei);
    payload.set("aps", base::Value(aps));
    return payload;
  }
  // Launched, registered, and the registration's traffic over.
  std::shared_ptr<PushHubManager> launched() {
    auto manager = launch();
    EXPECT_TRUE(waitFor("r", 1));
    drain();
    // start_ is moved past the registration, so that elapsed() counts from here.
    start_ = clock_.now();
    return manager;
  }
};

TEST_F(EngagementTest, ALaunchFromAPushIsReportedAfterItsDelay) {
  base::Dictionary payload = push("Final tonight", "E123");
  auto manager = launch(&payload);
  EXPECT_EQ(delegate_->processed, 1);
  // The report is not sent by 6.99 s but arrives within another 0.02 s, which puts it at 7.0 s.
  EXPECT_FALSE(waitFor("e", 1, 6.99)) << "held back by the load-spreading delay";
  ASSERT_TRUE(waitFor("e", 1, 0.02));
  EXPECT_NEAR(elapsed(), 7.0, 1e-6);
  drain();
  ASSERT_EQ(requests("e").size(), 1u);
  // A launch report carries ei, di set to the UUID, and m "launch". Engagement reports do not add
  // to nonRegCallCount.
  EXPECT_EQ(forms("e")[0], (Form{{"ei", "E123"}, {"di", manager->pushHubUUID()}, {"m", "launch"}}));
  EXPECT_EQ(manager->nonRegCallCount(), 0u);
}

TEST_F(EngagementTest, AForegroundPushIsReportedAsActiveAndItsValuesStayOneField) {
  auto manager = launched();
  // The value holds '&', '=', '+', a space and '%'. The form must carry it as a single ei field,
  // and the raw "&ei=x" must not appear in the body.
  std::string hostile = "abc&ei=x&m=iap+1 %";
  services::RemoteNotifications::deliver(push("Vote now", hostile, true));
  EXPECT_EQ(delegate_->processed, 1);
  ASSERT_TRUE(waitFor("e", 1, 7.01));
  EXPECT_NEAR(elapsed(), 7.0, 1e-6);
  auto seen = requests("e")[0];
  EXPECT_EQ(form(seen.body),
            (Form{{"ei", hostile}, {"di", manager->pushHubUUID()}, {"m", "active"}}))
      << seen.body;
  EXPECT_EQ(seen.body.find("&ei=x"), std::string::npos);
}

TEST_F(EngagementTest, PushesWithinTheDelayGoOutTogether) {
  auto manager = launched();
  services::RemoteNotifications::deliver(push("One", "E1"));
  runFor(3);
  // Sent 3 s after the first push, this one joins the first push's timer. Its numeric ei 42 is
  // sent as "42".
  services::RemoteNotifications::deliver(push("Two", base::Value(42)));
  EXPECT_EQ(manager->blockedEngagementCount(), 2u);
  ASSERT_TRUE(waitFor("e", 2, 5));
  EXPECT_NEAR(elapsed(), 7.0, 1e-6) << "one timer, started by the first";
  auto f = forms("e");
  // Sorted by ei because the order in which the two requests arrive is not fixed.
  std::sort(f.begin(), f.end(),
            [](const Form& a, const Form& b) { return a.at("ei") < b.at("ei"); });
  EXPECT_EQ(f[0]["ei"], "42");
  EXPECT_EQ(f[1]["ei"], "E1");
  EXPECT_EQ(f[1]["m"], "active");
  EXPECT_EQ(manager->blockedEngagementCount(), 0u);
}

TEST_F(EngagementTest, NoIdentifierNoReport) {
  auto manager = launched();
  base::Dictionary payload = push("Plain", base::Value());
  base::Dictionary aps = payload["aps"].dictionary();
  // A content-available push with no ei is counted as processed and as newsstand, but no report is
  // sent.
  aps.set("content-available", 1);
  payload.set("aps", base::Value(aps));
  services::RemoteNotifications::deliver(payload);
  drain();
  EXPECT_TRUE(requests("e").empty());
  EXPECT_EQ(delegate_->processed, 1);
  EXPECT_EQ(delegate_->newsstand, 1);
}

TEST_F(EngagementTest, NumberedMetricsUseTheLastIdentifierAtOnce) {
  auto manager = launched();
  services::RemoteNotifications::deliver(push("Buy", "E7"));
  // The metric goes out at once with the last ei, E7, and m "iap"; the push's own active report
  // follows after its 7 s delay, making three in total.
  manager->trackEngagementMetric(kPushHubMetricIAP);
  ASSERT_TRUE(waitFor("e", 1, 0.5)) << "not delayed";
  EXPECT_EQ(forms("e")[0]["ei"], "E7");
  EXPECT_EQ(forms("e")[0]["m"], "iap");
  manager->trackEngagementCustomMetric("shared");
  ASSERT_TRUE(waitFor("e", 2, 0.5));
  EXPECT_EQ(forms("e")[1]["m"], "shared");
  drain();
  EXPECT_EQ(requests("e").size(), 3u) << "the active report after its delay";
}

TEST_F(EngagementTest, FailedReportsAreDroppedAndLogged) {
  auto manager = launched();
  // Every server answer from here on is a 404.
  status_ = 404;
  services::RemoteNotifications::deliver(push("x", "E9"));
  drain();
  // The failed report is not retried, so only one request is made.
  EXPECT_EQ(requests("e").size(), 1u);
  EXPECT_TRUE(logged("[PushHubManager] Error in engagement tracking:"));
  EXPECT_TRUE(logged("[PushHubManager] Response Code : 404"));
  EXPECT_EQ(manager->nonRegCallCount(), 0u);
}

// ---- Leaving the foreground ----

TEST_F(EngagementTest, ResigningActiveSendsWaitingReportsAndTheDueRegistration) {
  auto manager = launched();
  auto app = ui::Application::sharedApplication();
  services::RemoteNotifications::deliver(push("Vote", "E5"));
  manager->registerCategory("news");
  EXPECT_TRUE(manager->isRegistrationUpdateScheduled());
  // Resigning active flushes the held report and the scheduled category registration without
  // waiting for their timers.
  app->resignActive();
  ASSERT_TRUE(waitFor("e", 1, 1)) << "sent at once, not after the delay";
  ASSERT_TRUE(waitFor("r", 2, 1)) << "the scheduled registration goes out too";
  drain();
  EXPECT_EQ(requests("e").size(), 1u) << "the delay timer is gone";
  EXPECT_EQ(forms("r")[1]["c"], "news");
  // Only inactive: the answers are still handled and nothing is left waiting.
  EXPECT_FALSE(manager->isRegistrationUploading());
  EXPECT_EQ(manager->lastPostDict()["c"].string(), "news");
  EXPECT_FALSE(manager->currentCategoriesDirty());
  // Nothing is left behind: no background task is running, and bgTask is invalid.
  EXPECT_EQ(app->runningBackgroundTasks(), 0u);
  EXPECT_EQ(manager->bgTask(), ui::kInvalidBackgroundTask);
  EXPECT_TRUE(manager->lastEngagementID().empty()) << "engagement reset";
}

TEST_F(EngagementTest, InTheBackgroundTheTaskLastsUntilTheUploadIsDone) {
  auto manager = launched();
  auto app = ui::Application::sharedApplication();
  manager->registerCategory("news");
  app->enterBackground();
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return app->runningBackgroundTasks() == 0; }, 60));
  // The background task ends as soon as the category registration finishes, well within 1 s.
  EXPECT_LT(elapsed(), 1.0) << "ended by the finished registration";
  EXPECT_EQ(requests("r").size(), 2u);
  EXPECT_TRUE(logged("Background registration complete."));
}

TEST_F(EngagementTest, InTheBackgroundTheWaitEndsWithinItsLimit) {
  auto manager = launched();
  auto app = ui::Application::sharedApplication();
  app->enterBackground();
  // At 29 s the task is still held.
  runFor(29);
  EXPECT_EQ(app->runningBackgroundTasks(), 1u) << "held while the background thread waits";
  // Nothing to upload: the thread gives up after 30 s, long before the system's expiry.
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return app->runningBackgroundTasks() == 0; }, 60));
  // The wait gives up at 30 s and releases the task.
  EXPECT_NEAR(elapsed(), 30.0, 0.01);
  EXPECT_EQ(manager->bgTask(), ui::kInvalidBackgroundTask);
}

}  // namespace
}  // namespace pushtest
