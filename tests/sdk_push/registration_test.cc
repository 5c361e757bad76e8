#include "platform/base/uuid.h"
#include "tests/sdk_push/push_fixture.h"

namespace pushtest {
namespace {

class RegistrationTest : public PushTest {};

TEST_F(RegistrationTest, TheTokenIsRegisteredOnceAfterTheShortDelay) {
  auto manager = launch();
  // The device answers the application's request for a token on the next turn.
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return delegate_->ready == 1; }, 0.1));
  EXPECT_FALSE(waitFor("r", 1, 0.19)) << "the registration waits 0.2 s";
  ASSERT_TRUE(waitFor("r", 1, 0.02));
  EXPECT_NEAR(elapsed(), 0.2, 1e-6);
  drain();
  ASSERT_EQ(requests("r").size(), 1u) << "the delegate's own call joins the scheduled one";

  auto seen = requests("r")[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.header("Content-Length"), std::to_string(seen.body.size()));
  // The platform names the application and the system; the library sets none.
  EXPECT_EQ(seen.header("User-Agent"), "KVT iOS/" + base::device()->systemVersion);
  Form f = form(seen.body);
  std::string uuid = base::UserDefaults::standardUserDefaults()->stringForKey(kPushHubUUIDKey);
  EXPECT_EQ(f, (Form{{"dt", kToken}, {"di", uuid}})) << seen.body;
  EXPECT_TRUE(base::UUID::fromString(uuid));
  EXPECT_EQ(uuid, base::UUID::fromString(uuid)->string()) << "upper-case identifier";
  EXPECT_EQ(delegate_->succeeded, 1);
  EXPECT_TRUE(manager->readyToReceivePushNotifications());
  EXPECT_FALSE(manager->isRegistrationUploading());

  // Nothing changed: a further registration is not sent.
  manager->registerWithPushHub();
  drain();
  EXPECT_EQ(requests("r").size(), 1u);
  EXPECT_TRUE(logged("Blocked registration (retried attempt)"));
}

TEST_F(RegistrationTest, ANewerTokenIsRegistered) {
  auto manager = launch();
  ASSERT_TRUE(waitFor("r", 1));
  drain();
  manager->didRegisterForRemoteNotificationsWithDeviceToken(base::Data{0xde, 0xad, 0xbe, 0xef});
  ASSERT_TRUE(waitFor("r", 2));
  EXPECT_EQ(forms("r")[1]["dt"], "deadbeef");
  EXPECT_EQ(manager->deviceTokenString(), "deadbeef");
}

TEST_F(RegistrationTest, TriggersWithinTheWindowBecomeOneRequest) {
  auto manager = launch();
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return delegate_->ready == 1; }, 0.1));
  manager->registerCategory("news");
  services::Location home;
  home.latitude = 59.5;
  home.longitude = 18.25;
  manager->setHomeLocation(home);
  manager->registerWithPushHub();
  drain();
  ASSERT_EQ(requests("r").size(), 1u);
  Form f = forms("r")[0];
  EXPECT_EQ(f["c"], "news");
  EXPECT_EQ(f["lat"], "59.5");
  EXPECT_EQ(f["lon"], "18.25");
  EXPECT_FALSE(manager->currentCategoriesDirty()) << "clean once sent";

  // A later trigger, after the first request's timer is gone, waits 0.5 s.
  start_ = clock_.now();
  manager->registerCategory("sport");
  manager->registerCategory("votes");
  ASSERT_TRUE(waitFor("r", 2));
  EXPECT_NEAR(elapsed(), 0.5, 1e-6);
  drain();
  ASSERT_EQ(requests("r").size(), 2u);
  EXPECT_EQ(forms("r")[1]["c"], "news,sport,votes");
}

TEST_F(RegistrationTest, FailuresAreRetriedFourTimesFifteenSecondsApart) {
  status_ = 500;
  launch();
  ASSERT_TRUE(waitFor("r", 1));
  double first = elapsed();
  drain();
  ASSERT_EQ(requests("r").size(), 5u);
  // Each retry is scheduled 15 s after the failure, then waits its 0.5 s.
  EXPECT_NEAR(elapsed() - first, 4 * 15.5, 0.01);
  ASSERT_EQ(delegate_->failures.size(), 5u);
  EXPECT_EQ(delegate_->codes, std::vector<int>(5, -1));
  EXPECT_EQ(delegate_->failures[0].domain(), "PushHub");
  EXPECT_EQ(delegate_->failures[0].code(), 500);
  EXPECT_EQ(delegate_->failures[0].userInfo()["Error"].string(), "failed");
  EXPECT_EQ(delegate_->succeeded, 0);

  // A later success starts the count again.
  status_ = 200;
  PushHubManager::sharedInstance()->registerWithPushHub();
  drain();
  EXPECT_EQ(requests("r").size(), 6u);
  EXPECT_EQ(PushHubManager::sharedInstance()->regRetryCount(), 0);
}

TEST_F(RegistrationTest, UnregistrationNamesTheDevice) {
  auto manager = launch();
  ASSERT_TRUE(waitFor("r", 1));
  drain();
  manager->unregisterFromPushHub();
  ASSERT_TRUE(waitFor("d", 1));
  auto seen = requests("d")[0];
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target,
            std::string("/d/") + kAPIKey + "?di=" + manager->pushHubUUID() + "&dt=" + kToken);
  EXPECT_FALSE(manager->readyToReceivePushNotifications());
}

TEST_F(RegistrationTest, NoTokenNoRequest) {
  services::ServiceSettings s = *services::serviceSettings();
  s.pushRegistrationError = "no valid aps entitlement";
  services::setServiceSettings(s);
  auto manager = launch();
  manager->registerWithPushHub();
  drain();
  EXPECT_TRUE(requests("r").empty());
  EXPECT_TRUE(logged("[PushHubManager] Push token error: no valid aps entitlement"));
  EXPECT_TRUE(logged("device token is not yet set"));
}

}  // namespace
}  // namespace pushtest
