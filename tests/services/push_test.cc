/*
 * Tests push registration and delivery through the shared application and a delegate that records
 * each call with the application's state at that moment. Registration answers on a later run-loop
 * turn with a 32-byte device token, which is kept in a file in the device directory, so a
 * registration after an application reset gets the same bytes; settings can force a token or an
 * error instead. The write-failure tests check that a token which cannot be stored is still
 * issued. They also check that any non-file at the token's path is read as no token, left alone
 * and reported through base::takeWriteFailure without blocking. The delivery tests cover the
 * foreground, background, inactive and cold-start cases and check the order of delegate calls, the
 * badge and the device log.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/write_failure.h"
#include "platform/services/device_effects.h"
#include "platform/services/remote_notifications.h"
#include "tests/kit/bounded_read.h"
#include "tests/kit/files.h"
#include "tests/kit/temp_dir.h"
#include "tests/services/services_fixture.h"

namespace {

using namespace services;
using ui::Application;
using ui::ApplicationState;

// Maps the three states to the words used in the event strings; '?' covers any value outside the
// enum.
const char* stateName(ApplicationState s) {
  switch (s) {
    case ApplicationState::Active:
      return "active";
    case ApplicationState::Inactive:
      return "inactive";
    case ApplicationState::Background:
      return "background";
  }
  return "?";
}

// Records each delegate call with the application's state at that moment.
class Delegate : public ui::ApplicationDelegate {
 public:
  bool didFinishLaunching(Application& app, const base::Dictionary& options) override {
    // The state is recorded at launch, so a cold start by notification shows up as
    // launch:inactive.
    events.push_back(std::string("launch:") + stateName(app.applicationState()));
    launchOptions = options;
    return true;
  }
  void didBecomeActive(Application&) override { events.push_back("active"); }
  void willEnterForeground(Application&) override { events.push_back("foreground"); }
  // The alert text is read from inside aps, so every payload delivered in these tests carries
  // aps.alert as a string.
  void didReceiveRemoteNotification(Application& app, const base::Dictionary& info) override {
    events.push_back(std::string("push:") + stateName(app.applicationState()) + ":" +
                     info["aps"]["alert"].string());
  }
  void didRegisterForRemoteNotifications(Application&, const base::Data& t) override {
    tokens.push_back(t);
  }
  void didFailToRegisterForRemoteNotifications(Application&, const std::string& e) override {
    errors.push_back(e);
  }
  std::vector<std::string> events;
  base::Dictionary launchOptions;
  std::vector<base::Data> tokens;
  std::vector<std::string> errors;
};

class PushTest : public servicestest::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    delegate_ = std::make_shared<Delegate>();
    Application::sharedApplication()->setDelegate(delegate_);
  }
  // The badge is added only when it is 0 or more, so the default -1 leaves it out:
  // payload("Hello") holds aps with only the alert, plus the top-level results_update number.
  static base::Dictionary payload(const std::string& alert, int badge = -1) {
    base::Dictionary aps{{"alert", alert}};
    if (badge >= 0) aps.set("badge", badge);
    return {{"aps", base::Value(aps)}, {"results_update", 1}};
  }
  std::shared_ptr<Delegate> delegate_;
};

TEST_F(PushTest, RegistrationIssuesTheDevicesTokenLater) {
  auto app = Application::sharedApplication();
  // The types value passed in is echoed back unchanged by enabledRemoteNotificationTypes.
  app->registerForRemoteNotificationTypes(7);
  EXPECT_EQ(app->enabledRemoteNotificationTypes(), 7u);
  EXPECT_TRUE(delegate_->tokens.empty()) << "the answer comes on a later turn";
  idle();
  ASSERT_EQ(delegate_->tokens.size(), 1u);
  EXPECT_EQ(delegate_->tokens[0].size(), 32u);
  EXPECT_EQ(log("pushRegistration"), std::vector<std::string>{"types=7"});
  EXPECT_EQ(log(kLogPushToken), std::vector<std::string>{"issued"});

  // The device keeps its token: the same after a restart.
  EXPECT_TRUE(std::filesystem::exists(dir() / "device" / "push-token"));
  // The token file is readable and writable by its owner only.
  EXPECT_EQ(kit::modeOf(dir() / "device" / "push-token"), 0600);
  // The shared application is rebuilt as at a relaunch, so only the file in the device directory
  // can carry the token across.
  Application::resetSharedApplication();
  Application::sharedApplication()->setDelegate(delegate_);
  Application::sharedApplication()->registerForRemoteNotificationTypes(7);
  idle();
  ASSERT_EQ(delegate_->tokens.size(), 2u);
  EXPECT_EQ(delegate_->tokens[1], delegate_->tokens[0]);
}

// A token the device's folder cannot keep is still issued, and the process
// hears that it could not be written: the next launch would give another.
TEST_F(PushTest, ATokenThatCannotBeKeptIsNotedAsAWriteFailure) {
  const auto device = dir() / "device";
  std::filesystem::create_directories(device);
  // Mode 0500 leaves the directory readable and searchable but not writable, so creating the token
  // file fails with EACCES.
  ASSERT_EQ(::chmod(device.c_str(), 0500), 0);
  // Clears any failure noted earlier, so the one taken below belongs to this registration.
  base::takeWriteFailure();
  {
    kit::PermissionsHold hold;
    Application::sharedApplication()->registerForRemoteNotificationTypes(7);
    idle();
  }
  // Write permission comes back before the expectations, so a failing one still leaves a directory
  // the sandbox can remove.
  ASSERT_EQ(::chmod(device.c_str(), 0700), 0);
  EXPECT_EQ(delegate_->tokens.size(), 1u);
  auto failed = base::takeWriteFailure();
  ASSERT_TRUE(failed);
  // The whole failure record is compared: its label, the full path and the system message for
  // EACCES.
  EXPECT_EQ(failed->what + " " + failed->path + ": " + failed->message,
            "the push token " + (device / "push-token").string() + ": " + std::strerror(EACCES));
  EXPECT_FALSE(std::filesystem::exists(device / "push-token"));
}

// Anything but a file where the token is kept (a pipe, a link, a folder)
// is read at once as no token, left as it is and named as a token that
// cannot be kept: the run ends rather than wait on a pipe or read through
// a link.
TEST_F(PushTest, ATokenInThePlaceOfNoFileIsNotedAndNotWaitedOn) {
  const auto device = dir() / "device";
  const auto file = device / "push-token";
  const auto outside = dir() / "outside-token";
  // The link case points at this file; its contents are checked at the end to show that nothing
  // wrote through the link.
  std::ofstream(outside) << std::string(64, 'a') << "\n";
  // Each case plants one kind of non-file at the token path, checks afterwards that it is still
  // there, and names the reason the failure record must carry.
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::function<bool()> stillThere;
    std::string why;
  } cases[] = {
      {"pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       [&] { return std::filesystem::is_fifo(std::filesystem::symlink_status(file)); },
       "it is a pipe"},
      {"link", [&] { std::filesystem::create_symlink(outside, file); },
       [&] { return std::filesystem::is_symlink(file); }, "it is a symbolic link"},
      {"folder", [&] { std::filesystem::create_directory(file); },
       [&] { return std::filesystem::is_directory(std::filesystem::symlink_status(file)); },
       "it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh device directory, so the object planted by the previous case
    // is gone.
    std::filesystem::remove_all(device);
    std::filesystem::create_directories(device);
    c.plant();
    base::takeWriteFailure();
    base::Data token;
    // The read runs under kit::endsWithin with the token path passed in, so a read that blocked on
    // the pipe would fail this check instead of hanging the run.
    EXPECT_TRUE(kit::endsWithin(60, {file}, [&] { token = RemoteNotifications::deviceToken(); }));
    EXPECT_EQ(token.size(), 32u);
    EXPECT_NE(token, base::Data(32, 0xaa));
    auto failed = base::takeWriteFailure();
    // When nothing was noted, the comparison still prints a readable mismatch instead of
    // dereferencing null.
    EXPECT_EQ(failed ? failed->what + " " + failed->path + ": " + failed->message : "nothing noted",
              "the push token " + file.string() + ": " + c.why);
    EXPECT_TRUE(c.stillThere());
  }
  EXPECT_EQ(kit::readFile(outside), std::string(64, 'a') + "\n");
}

TEST_F(PushTest, TheSettingsChooseTheTokenOrAnError) {
  // The configured hex string 00ff10 is issued as the three bytes 0x00, 0xff and 0x10.
  setServices([](ServiceSettings& s) { s.pushDeviceToken = "00ff10"; });
  Application::sharedApplication()->registerForRemoteNotificationTypes(7);
  idle();
  ASSERT_EQ(delegate_->tokens.size(), 1u);
  EXPECT_EQ(delegate_->tokens[0], (base::Data{0x00, 0xff, 0x10}));

  // setServices starts from the current settings, so the forced token is still set; the error wins
  // anyway, and no second token is issued.
  setServices([](ServiceSettings& s) { s.pushRegistrationError = "no valid aps entitlement"; });
  Application::sharedApplication()->registerForRemoteNotificationTypes(7);
  idle();
  EXPECT_EQ(delegate_->errors, std::vector<std::string>{"no valid aps entitlement"});
  EXPECT_EQ(delegate_->tokens.size(), 1u);
}

TEST_F(PushTest, InTheForegroundTheDelegateGetsItAtOnce) {
  auto app = Application::sharedApplication();
  app->launch();
  delegate_->events.clear();
  // deliver returns true when the application was told; in the foreground the delegate runs at
  // once and the badge of 3 is not applied.
  EXPECT_TRUE(RemoteNotifications::deliver(payload("Results are in", 3)));
  EXPECT_EQ(delegate_->events, std::vector<std::string>{"push:active:Results are in"});
  EXPECT_EQ(app->applicationIconBadgeNumber(), 0) << "no badge while in the foreground";
}

TEST_F(PushTest, FromTheBackgroundItArrivesBetweenForegroundAndActive) {
  auto app = Application::sharedApplication();
  app->launch();
  app->enterBackground();
  delegate_->events.clear();

  // With false the notification is shown and its badge set, but the application stays in the
  // background and deliver returns false.
  EXPECT_FALSE(RemoteNotifications::deliver(payload("Ignored", 2), false));
  EXPECT_TRUE(delegate_->events.empty()) << "not opened: the application hears nothing";
  EXPECT_EQ(app->applicationIconBadgeNumber(), 2);
  EXPECT_EQ(app->applicationState(), ApplicationState::Background);

  // When opened from the background, the application enters the foreground, gets the push while
  // inactive, and only then becomes active.
  EXPECT_TRUE(RemoteNotifications::deliver(payload("Vote now", 5)));
  EXPECT_EQ(delegate_->events,
            (std::vector<std::string>{"foreground", "push:inactive:Vote now", "active"}));
  EXPECT_EQ(app->applicationIconBadgeNumber(), 5);
  // The badge log keeps each badge set in order, 2 and then 5.
  EXPECT_EQ(log("badge"), (std::vector<std::string>{"2", "5"}));
  EXPECT_EQ(log(kLogNotification),
            (std::vector<std::string>{"shown alert=Ignored", "shown alert=Vote now",
                                      "delivered state=inactive alert=Vote now"}));
}

TEST_F(PushTest, AColdStartCarriesItInTheLaunchOptions) {
  // A cold start places the payload in the launch options instead of calling
  // didReceiveRemoteNotification.
  EXPECT_TRUE(RemoteNotifications::launchWithNotification(payload("Final tonight", 1)));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"launch:inactive", "active"}))
      << "no separate delivery on a cold start";
  const base::Value& launched = delegate_->launchOptions[ui::kLaunchOptionsRemoteNotificationKey];
  EXPECT_EQ(launched["aps"]["alert"].string(), "Final tonight");
  EXPECT_TRUE(launched["results_update"].isNumber());
  EXPECT_EQ(Application::sharedApplication()->applicationIconBadgeNumber(), 1);
}

TEST_F(PushTest, AnInactiveApplicationGetsItAndBecomesActive) {
  auto app = Application::sharedApplication();
  app->launch();
  // Resigning active leaves the application inactive, so it gets the push without a foreground
  // step and then becomes active.
  app->resignActive();
  delegate_->events.clear();
  EXPECT_TRUE(RemoteNotifications::deliver(payload("Hello")));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"push:inactive:Hello", "active"}));
}

}  // namespace
