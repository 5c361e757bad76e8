/*
 * Tests the shell's application delegate against a local server that answers configuration
 * requests with a rising Etag and a settable secondScreenMode. Each test launches a fresh
 * application with a KVTAppDelegate through launch(). It then drives lifecycle events, pushes and
 * URLs, and reads the outcome from the side-panel container's centre stack, the screen log and the
 * server's request counts. terminate() ends the process's life as the platform would, so a
 * following launch() behaves as a later start. AppDelegatePushTest adds a bundle whose push
 * configuration points at a TLS push server trusted through a test CA, and reads back that
 * server's form posts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/logging/log.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "foundation/util/date_relative_time.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/base/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/runloop/clock.h"
#include "platform/services/remote_notifications.h"
#include "platform/services/settings.h"
#include "sdk/analytics/ana.h"
#include "sdk/analytics/tracker_state.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/push_hub_manager.h"
#include "shell/app/kvt_app_delegate.h"
#include "shell/app/kvt_main.h"
#include "shell/config/kvt_config_reload_view_controller.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_menu_view_controller.h"
#include "shell/sidepanel/ipad/side_panel_controller_customization_ipad.h"
#include "tests/kit/test_ca.h"
#include "tests/kit/test_server.h"
#include "tests/shell/friendnet_fixture.h"
#include "tests/shell/shell_ui_fixture.h"

namespace shelltest {
namespace {

// Wraps the given keys in an "aps" dictionary, the shape the tests pass to
// receiveRemoteNotification and to launch options.
base::Dictionary push(std::initializer_list<std::pair<const char*, base::Value>> aps) {
  base::Dictionary inner;
  for (const auto& [key, value] : aps) inner.set(key, value);
  base::Dictionary userInfo;
  userInfo.set("aps", base::Value(inner));
  return userInfo;
}

class AppDelegateTest : public ShellUiTest {
 protected:
  void SetUp() override {
    ShellUiTest::SetUp();
    kit::closeAppStore(*sandbox_);  // the delegate sets up the store
    // Runs on the server's thread, so mutex_ guards version_ and mode_. Each request bumps
    // version_: the first answer carries Etag v1 with body {"etag": "v1", "secondScreenMode":
    // "pre-event"}. An empty mode_ leaves the key out altogether.
    server_.get("/api/v1/config/base", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++version_;
      const std::string etag = "v" + std::to_string(version_);
      res.set_header("Etag", etag);
      std::string body = R"({"etag": ")" + etag + "\"";
      if (!mode_.empty()) body += R"(, "secondScreenMode": ")" + mode_ + "\"";
      res.set_content(body + "}", "application/json");
    });
    server_.post("/collect",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    // Points the device's backend at server_, so the delegate's configuration requests land on the
    // handler above.
    changeDevice([&](base::DeviceSettings& d) { d.backendURL = server_.url(""); });
    // Analytics hits go to the loopback back end too.
    savedHttp_ = ANATrackerState::defaultHttpDispatchUrl();
    savedHttps_ = ANATrackerState::defaultHttpsDispatchUrl();
    ANATrackerState::setDefaultDispatchUrls(server_.url("/collect"), server_.url("/collect"));
    // Reset so that the shared instance is rebuilt with the redirected dispatch URLs.
    ANA::resetSharedInstanceForTesting();
    friendnet_ = std::make_unique<FriendnetScope>();
  }
  // Undoes SetUp and the launches in reverse. The root view controller is dropped before the
  // delegate is released, and idle() drains pending work before the FriendnetScope goes. Static
  // hooks that tests set are cleared so none carry into the next test.
  void TearDown() override {
    ANA::sharedInstance()->setTrackUncaughtExceptions(false);
    ANA::resetSharedInstanceForTesting();
    ANATrackerState::setDefaultDispatchUrls(savedHttp_, savedHttps_);
    if (delegate_ && delegate_->window()) delegate_->window()->setRootViewController(nullptr);
    delegate_.reset();
    PushHubManager::resetSharedInstanceForTesting();
    idle();
    friendnet_.reset();
    KVTAppDelegate::setFirstLaunchCleanUp(nullptr);
    setRelativeTimeTextLookup(nullptr);
    Log::removeAllLoggers();
    ShellUiTest::TearDown();
  }

  // Locks because the config handler reads mode_ on the server thread. The change applies to the
  // next configuration answer.
  void serveMode(std::string mode) {
    std::lock_guard lock(mutex_);
    mode_ = std::move(mode);
  }
  void setReachable(bool reachable) {
    // Every reachability query gets the reachable flag, or no flags at all.
    net::setReachabilitySource([reachable](const net::ReachabilityTarget&) {
      return std::optional<std::uint32_t>(reachable ? net::kReachabilityReachable : 0u);
    });
  }
  // A fresh application launched with the delegate; waits for the first outcome.
  void launch(const base::Dictionary& options = {}) {
    // Replaces the shared application, so the lifecycle state and launch options start over with
    // each launch.
    ui::Application::resetSharedApplication();
    app_ = ui::Application::sharedApplication();
    delegate_ = std::make_shared<KVTAppDelegate>();
    app_->setDelegate(delegate_);
    EXPECT_TRUE(app_->launch(options));
    idle();
  }
  // Ends the process's life as the platform would, and forgets the store.
  void terminate() {
    // The application's terminate runs the delegate's own termination steps. The rest mirrors
    // TearDown, so the next launch() starts without the old delegate, push manager, store, loggers
    // or SDK session.
    app_->terminate();
    if (delegate_->window()) delegate_->window()->setRootViewController(nullptr);
    delegate_.reset();
    PushHubManager::resetSharedInstanceForTesting();
    StoreStack::initialize();
    Log::removeAllLoggers();
    // The SDK's process-wide session and identifier end with the process.
    FNSession::setActiveSession(nullptr);
    FNSession::resetClassStateForTesting();
  }
  // The delegate's root side-panel container.
  std::shared_ptr<SidePanelControllerCustomization> container() const {
    return delegate_->viewController();
  }
  ui::ViewControllerPtr centerTop() const {
    // Null when the centre panel is not a navigation controller.
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container()->centerPanel());
    return nav ? nav->topViewController() : nullptr;
  }
  // Counts configuration requests only; analytics posts to /collect are not included.
  int requests() const { return server_.countOf("/api/v1/config/base"); }

  kit::TestServer server_;
  std::string savedHttp_;
  std::string savedHttps_;
  std::mutex mutex_;
  // Starts as pre-event, so a plain launch ends on the timeline.
  std::string mode_ = "pre-event";
  // Number of configuration answers so far, read and written under mutex_.
  int version_ = 0;
  std::shared_ptr<ui::Application> app_;
  std::shared_ptr<KVTAppDelegate> delegate_;
  std::unique_ptr<FriendnetScope> friendnet_;
};

TEST_F(AppDelegateTest, LaunchOrderAndFirstVersusLaterLaunch) {
  const double start = rl::monotonicNow();
  struct Seen {
    double held = 0;
    bool store = false;
    bool seeded = false;
    bool firstLaunch = false;
    bool window = true;
  };
  std::vector<Seen> cleanUps;
  // The hook records the state at the moment the first-launch clean-up runs.
  KVTAppDelegate::setFirstLaunchCleanUp([&] {
    cleanUps.push_back({rl::monotonicNow() - start, ST_defaultContext() != nullptr,
                        !defaults().objectForKey("remindToVoteFIN").isNil(),
                        defaults().boolForKey("firstLaunch"),
                        ui::Application::sharedApplication()->keyWindow() != nullptr});
  });
  launch();
  ASSERT_EQ(cleanUps.size(), 1u);
  EXPECT_GE(cleanUps[0].held, kLaunchImageSeconds);  // on the clock
  EXPECT_TRUE(cleanUps[0].store);
  EXPECT_TRUE(cleanUps[0].seeded);
  EXPECT_TRUE(cleanUps[0].firstLaunch);
  // The clean-up runs before any key window exists.
  EXPECT_FALSE(cleanUps[0].window);

  // The first-launch flag, still true when the clean-up saw it, is cleared afterwards.
  EXPECT_FALSE(defaults().boolForKey("firstLaunch"));
  EXPECT_TRUE(defaults().boolForKey("twitterAccountFirstAutoPosting"));
  EXPECT_FALSE(defaults().boolForKey("twitterAccountAutoPosting"));
  EXPECT_TRUE(defaults().boolForKey("friendnetAccountFirstAutoPosting"));
  EXPECT_EQ(defaults().integerForKey(kLanguageSettingSelectionKey), 0);
  EXPECT_FALSE(defaults().objectForKey("noMoreVoting-sf2").isNil());
  EXPECT_TRUE(defaults().arrayForKey("remindToVoteSF1").empty());
  EXPECT_TRUE(std::filesystem::exists(base::device()->sandboxRoot));

  auto window = delegate_->window();
  ASSERT_TRUE(window);
  EXPECT_EQ(app_->keyWindow(), window.get());
  EXPECT_EQ(window->rootViewController(), container());
  EXPECT_FALSE(container()->bounceOnSidePanelOpen);
  EXPECT_FALSE(container()->bounceOnSidePanelClose);
  EXPECT_TRUE(container()->recognizesPanGesture);
  EXPECT_EQ(app_->enabledRemoteNotificationTypes(), kKVTRemoteNotificationTypes);
  auto analytics = ANA::sharedInstance();
  EXPECT_TRUE(analytics->trackUncaughtExceptions());
  EXPECT_EQ(analytics->dispatchInterval(), kKVTAnalyticsDispatchInterval);
  EXPECT_FALSE(analytics->debug());
  ASSERT_TRUE(analytics->defaultTracker());
  EXPECT_TRUE(analytics->defaultTracker()->anonymize());
  EXPECT_EQ(analytics->trackers().count(kKVTAnalyticsTrackingId), 1u);
  EXPECT_EQ(requests(), 1);
  EXPECT_EQ(server_.requests().back().header("If-None-Match"), "");
  EXPECT_FALSE(ProgressOverlay::isVisible());

  // A later launch: no clean-up, values the user changed stay.
  defaults().setBool("twitterAccountAutoPosting", true);
  terminate();
  launch();
  // The clean-up hook did not run on the later launch.
  EXPECT_EQ(cleanUps.size(), 1u);
  EXPECT_TRUE(defaults().boolForKey("twitterAccountAutoPosting"));
  // The first answer's Etag was v1, so the later launch sends it back as If-None-Match.
  EXPECT_EQ(server_.requests().back().header("If-None-Match"), "v1");
  EXPECT_TRUE(std::dynamic_pointer_cast<TimelineScreen>(centerTop()));
}

TEST_F(AppDelegateTest, FirstOutcomeBuildsMenuAndTheCentreOfTheShowPhase) {
  struct Case {
    bool pad;
    const char* mode;
    const char* expected;
  };
  // Phone and tablet each map a secondScreenMode to their own centre screen. An empty mode means
  // the key is missing from the answer.
  const Case cases[] = {
      {false, "pre-event", "KVTTimelineViewController"},
      {false, "sf1", "KVTLiveShowViewController"},
      {false, "", "KVTCountdownViewController"},
      {true, "pre-event", "KVTTimelineViewControlleriPad"},
      {true, "", "KVTCountdownViewControlleriPad"},
      {true, "final", "KVTLiveShowViewController"},
  };
  for (const auto& c : cases) {
    setPad(c.pad);
    serveMode(c.mode);
    launch();
    auto top = std::dynamic_pointer_cast<NamedScreen>(centerTop());
    ASSERT_TRUE(top) << c.expected;
    EXPECT_EQ(top->name(), c.expected);
    auto menuNav = std::dynamic_pointer_cast<KVTNavigationController>(container()->leftPanel());
    ASSERT_TRUE(menuNav);
    EXPECT_TRUE(std::dynamic_pointer_cast<KVTMenuViewController>(menuNav->topViewController()));
    // Pan gestures are on only for the phone, and only the tablet gets the iPad container
    // subclass.
    EXPECT_EQ(container()->recognizesPanGesture, !c.pad);
    EXPECT_EQ(!!std::dynamic_pointer_cast<SidePanelControllerCustomizationiPad>(container()),
              c.pad);
    // terminate() lets the next case launch as a fresh start.
    terminate();
  }
}

TEST_F(AppDelegateTest, FailureShowsTheReloadScreenWhoseRetryInstallsTheTimeline) {
  // With nothing reachable, the launch ends on the reload screen with no menu.
  setReachable(false);
  launch();
  EXPECT_FALSE(container()->leftPanel());
  auto reload =
      std::dynamic_pointer_cast<KVTConfigReloadViewController>(container()->centerPanel());
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->sidePanelViewController(), container());
  EXPECT_FALSE(ProgressOverlay::isVisible());
  EXPECT_EQ(reload->messageLabel()->text(), "The content could not be loaded.");
  EXPECT_EQ(reload->retryButton()->currentTitle(), "Try again");
  ASSERT_EQ(reload->view()->subviews().size(), 4u);
  EXPECT_EQ(reload->view()->subviews()[2], reload->retryButton());
  // The screen reports its view; the hit leaves with the next dispatch.
  run(kKVTAnalyticsDispatchInterval + 1);
  idle();
  bool reported = false;
  for (const auto& seen : server_.requests()) {
    // The hit is recognised by the screen name in the posted body.
    if (seen.path == "/collect" && seen.body.find("reloadConfigError") != std::string::npos) {
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
  // Steps 5 and 6 of the routing leave the reload screen alone.
  app_->receiveRemoteNotification(push({{"alert", base::Value("Hello")}}));
  app_->receiveRemoteNotification(push({{"results_update", base::Value(1)}}));

  // Retry without network: the overlay comes and goes, the screen stays.
  reload->retryButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  idle();
  EXPECT_FALSE(ProgressOverlay::isVisible());
  EXPECT_EQ(container()->centerPanel(), reload);
  // Still no configuration request: while unreachable, the retry never reached the server.
  EXPECT_EQ(requests(), 0);

  // Retry with network during a show: menu and timeline all the same.
  setReachable(true);
  serveMode("sf1");
  reload->retryButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  // The overlay shows at once on the tap, before the answer arrives.
  EXPECT_TRUE(ProgressOverlay::isVisible());
  idle();
  EXPECT_FALSE(ProgressOverlay::isVisible());
  EXPECT_TRUE(container()->leftPanel());
  auto top = std::dynamic_pointer_cast<NamedScreen>(centerTop());
  ASSERT_TRUE(top);
  // A launch in sf1 shows the live show, but the retry installs the timeline.
  EXPECT_EQ(top->name(), "KVTTimelineViewController");
}

TEST_F(AppDelegateTest, ColdStartFromAResultsPushShowsTheLiveShowTarget) {
  base::Dictionary options;
  options.set(ui::kLaunchOptionsRemoteNotificationKey,
              base::Value(push({{"results_update", base::Value(1)}})));
  // A results push in the launch options steers the first outcome to the countdown, the live-show
  // target.
  launch(options);
  auto top = std::dynamic_pointer_cast<NamedScreen>(centerTop());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->name(), "KVTCountdownViewController");
  // The cold-start push is not kept as a pending background push.
  EXPECT_FALSE(delegate_->receivedPushInBG());
  // A plain alert at launch does not steer.
  terminate();
  options.set(ui::kLaunchOptionsRemoteNotificationKey,
              base::Value(push({{"alert", base::Value("Hi")}})));
  launch(options);
  top = std::dynamic_pointer_cast<NamedScreen>(centerTop());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->name(), "KVTTimelineViewController");
}

TEST_F(AppDelegateTest, LaterOutcomesRefreshTheVisibleScreens) {
  launch();
  ASSERT_TRUE(std::dynamic_pointer_cast<TimelineScreen>(centerTop()));
  screenLog().clear();
  // A config push with an alert in the foreground: the timeline shows it.
  app_->receiveRemoteNotification(
      push({{"config_change", base::Value(1)}, {"alert", base::Value("Voting opens")}}));
  // The push starts a reload at once with the overlay up, and keeps the alert until the outcome.
  EXPECT_TRUE(ProgressOverlay::isVisible());
  EXPECT_EQ(delegate_->pushNotificationAlert(), "Voting opens");
  idle();
  // Two configuration requests so far: the launch and this push.
  EXPECT_EQ(requests(), 2);
  EXPECT_EQ(screenLog(), std::vector<std::string>{"timeline notify Voting opens"});
  // The alert is cleared once the timeline has shown it.
  EXPECT_FALSE(delegate_->pushNotificationAlert());

  // Without an alert the timeline reloads.
  screenLog().clear();
  app_->resignActive();
  app_->becomeActive();
  idle();
  EXPECT_EQ(screenLog(), std::vector<std::string>{"timeline reload"});

  // The countdown reloads and the alert is dropped.
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container()->centerPanel());
  // The timeline is swapped out, so this push meets a CountdownScreen on top.
  nav->setViewControllers({std::make_shared<CountdownScreen>()});
  screenLog().clear();
  app_->receiveRemoteNotification(
      push({{"config_change", base::Value(1)}, {"alert", base::Value("Dropped")}}));
  idle();
  EXPECT_EQ(screenLog(), std::vector<std::string>{"countdown reload"});
  EXPECT_FALSE(delegate_->pushNotificationAlert());
}

TEST_F(AppDelegateTest, PushRoutingByKindAndApplicationState) {
  struct Case {
    const char* name;
    const char* screen;  // "timeline" or "live"
    const char* kind;    // "config_change", "results_update" or "" (plain)
    ui::ApplicationState state;
    int reloads;  // configuration requests the push causes
    std::vector<std::string> log;
    bool replaced;  // centre stack replaced by the live-show target
  };
  using S = ui::ApplicationState;
  // The reloads column counts the requests the push itself causes; the check below adds the
  // activation's own request where one applies.
  const std::vector<Case> cases = {
      {"results live fg", "live", "results_update", S::Active, 0, {"live results"}, false},
      {"results timeline fg",
       "timeline",
       "results_update",
       S::Active,
       0,
       {"timeline notify News"},
       false},
      {"plain timeline fg", "timeline", "", S::Active, 0, {"timeline notify News"}, false},
      {"plain live fg", "live", "", S::Active, 0, {}, false},
      {"config live fg", "live", "config_change", S::Active, 1, {"live reload"}, false},
      {"plain timeline opened", "timeline", "", S::Inactive, 1, {"timeline reload"}, false},
      {"results timeline opened", "timeline", "results_update", S::Inactive, 1, {}, true},
      {"config timeline opened", "timeline", "config_change", S::Inactive, 1, {}, true},
      {"config live opened", "live", "config_change", S::Inactive, 1, {"live reload"}, false},
      {"config timeline background",
       "timeline",
       "config_change",
       S::Background,
       1,
       {"timeline notify News"},
       false},
      {"results timeline background",
       "timeline",
       "results_update",
       S::Background,
       0,
       {"timeline notify News"},
       false},
  };
  launch();
  for (const auto& c : cases) {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container()->centerPanel());
    ASSERT_TRUE(nav);
    ui::ViewControllerPtr screen;
    if (std::string(c.screen) == "live") {
      screen = std::make_shared<LiveShowScreen>();
    } else {
      screen = std::make_shared<TimelineScreen>();
    }
    nav->setViewControllers({screen});
    idle();
    screenLog().clear();
    const int before = requests();
    base::Dictionary userInfo =
        *c.kind ? push({{c.kind, base::Value(1)}, {"alert", base::Value("News")}})
                : push({{"alert", base::Value("News")}});
    // The app is backgrounded and the push is delivered through RemoteNotifications with true as
    // its second argument, as when the app is opened from a notification.
    if (c.state == S::Inactive) {
      app_->enterBackground();
      ASSERT_TRUE(services::RemoteNotifications::deliver(userInfo, true));
    } else if (c.state == S::Background) {
      app_->enterBackground();
      app_->receiveRemoteNotification(userInfo);
      idle();
      app_->enterForeground();  // the activation reloads as well
    } else {
      app_->receiveRemoteNotification(userInfo);
    }
    idle();
    // Opening from a notification activates while the push's reload runs,
    // so that activation asks nothing more; a later activation does.
    const int expected = c.state == S::Background ? c.reloads + 1
                         : c.state == S::Inactive ? std::max(c.reloads, 1)
                                                  : c.reloads;
    // For example, config timeline background gives 1 from the push plus 1 from enterForeground,
    // which is 2. Plain timeline opened gives max(1, 1), which is 1. Results live foreground stays
    // 0.
    EXPECT_EQ(requests() - before, expected) << c.name;
    // Activation after the background adds a reload of the visible screen.
    std::vector<std::string> log = screenLog();
    if (c.state == S::Background && !log.empty() && log.back() == "timeline reload") log.pop_back();
    EXPECT_EQ(log, c.log) << c.name;
    nav = std::dynamic_pointer_cast<ui::NavigationController>(container()->centerPanel());
    // The centre is read again because a replacing push installs a new stack.
    EXPECT_EQ(nav->topViewController() != screen, c.replaced) << c.name;
    if (c.replaced) {
      auto target = std::dynamic_pointer_cast<NamedScreen>(nav->topViewController());
      ASSERT_TRUE(target);
      EXPECT_EQ(target->name(), "KVTCountdownViewController") << c.name;
    }
    // No case leaves a background push pending or the overlay up.
    EXPECT_FALSE(delegate_->receivedPushInBG()) << c.name;
    EXPECT_FALSE(ProgressOverlay::isVisible()) << c.name;
  }
}

TEST_F(AppDelegateTest, ActivationBadgeModalScreenAndBusyLoader) {
  launch();
  app_->setApplicationIconBadgeNumber(4);
  app_->resignActive();
  app_->becomeActive();
  // Activation clears the badge at once, before idle().
  EXPECT_EQ(app_->applicationIconBadgeNumber(), 0);
  // A second activation while the first load runs asks nothing more.
  app_->resignActive();
  app_->becomeActive();
  idle();
  // Two requests in all: one from the launch and one from the first activation.
  EXPECT_EQ(requests(), 2);
  EXPECT_FALSE(ProgressOverlay::isVisible());

  // Phone with a modal screen: no overlay, no reload.
  container()->presentViewController(std::make_shared<ui::ViewController>(), false);
  app_->resignActive();
  app_->becomeActive();
  EXPECT_FALSE(ProgressOverlay::isVisible());
  idle();
  // Still two, because on the phone the modal screen blocks the activation reload.
  EXPECT_EQ(requests(), 2);

  // The tablet has no such check.
  setPad(true);
  app_->resignActive();
  app_->becomeActive();
  idle();
  // The tablet reloads even though the modal screen is still presented.
  EXPECT_EQ(requests(), 3);
}

TEST_F(AppDelegateTest, OpenURLAndTerminationClosesTheStore) {
  launch();
  EXPECT_FALSE(app_->handleOpenURL("kvt://login"));
  ASSERT_TRUE(ST_defaultContext());
  app_->terminate();
  // Termination closes the default store context.
  EXPECT_FALSE(ST_defaultContext());
}

TEST_F(AppDelegateTest, FriendnetSessionFollowsLaunchAndTermination) {
  struct Seen {
    std::optional<std::string> appID;
    bool session = false;
  };
  std::vector<Seen> atCleanUp;
  KVTAppDelegate::setFirstLaunchCleanUp([&] {
    // Records the default app ID and whether a session already exists when the clean-up runs.
    atCleanUp.push_back({FNSession::defaultAppID(), FNSession::activeSessionIfAny() != nullptr});
  });
  // The session's first use announces the installation to the Graph server.
  services::ServiceSettings settings;
  settings.advertisingIdentifier = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  services::setServiceSettings(settings);
  const std::string appPath = std::string("/") + kKVTFriendnetAppID;
  // The Graph stub answers the app's path, and the launch waits until exactly one request has
  // reached it.
  friendnet_->graph().get(
      appPath, kit::TestServer::text(R"({"supports_attribution":false})", 200, "text/javascript"));
  launch();
  ASSERT_TRUE(
      rl::RunLoop::main().runUntil([&] { return friendnet_->graph().countOf(appPath) == 1; }, 30));
  // The identifier is set before the session is first touched, after the cleanup.
  ASSERT_EQ(atCleanUp.size(), 1u);
  EXPECT_EQ(atCleanUp[0].appID, kKVTFriendnetAppID);
  EXPECT_FALSE(atCleanUp[0].session);
  ASSERT_TRUE(delegate_->friendnetService());
  EXPECT_EQ(FNSession::activeSession()->state(), FNSessionState::Created);
  EXPECT_EQ(FNSession::activeSession()->appID(), kKVTFriendnetAppID);
  // Without a cached token, no login page is opened.
  EXPECT_TRUE(FriendnetScope::openedLoginPages().empty());

  // A token of an earlier run logs the user in at launch.
  terminate();
  FriendnetScope::cacheToken("earlier");
  launch();
  EXPECT_EQ(FNSession::activeSession()->state(), FNSessionState::Open);
  EXPECT_TRUE(delegate_->friendnetService()->isLoggedIn());

  // Termination closes the session and keeps the token for the next run.
  app_->terminate();
  // The application's termination alone closes the session; the fixture's terminate() then resets
  // the SDK's class state.
  EXPECT_EQ(FNSession::activeSession()->state(), FNSessionState::Closed);
  EXPECT_EQ(FriendnetScope::cachedToken(), "earlier");
  terminate();
  launch();
  // The kept token logs in again on the next launch without a login page.
  EXPECT_EQ(FNSession::activeSession()->state(), FNSessionState::Open);
  EXPECT_TRUE(FriendnetScope::openedLoginPages().empty());
  // Clears the settings so the identifier does not reach later tests.
  services::setServiceSettings({});
}

TEST_F(AppDelegateTest, LoginAnswersComeBackThroughOpenURLAndActivation) {
  launch();
  auto service = delegate_->friendnetService();
  service->login();
  ASSERT_EQ(FriendnetScope::openedLoginPages().size(), 1u);
  // The login page redirects to the fn-prefixed app ID scheme, which handleOpenURL must then
  // answer.
  EXPECT_EQ(FriendnetScope::paramOf(FriendnetScope::openedLoginPages()[0], "redirect_uri"),
            std::string("fn") + kKVTFriendnetAppID + "://authorize");
  // Only the awaited answer is taken.
  EXPECT_FALSE(app_->handleOpenURL("kvt://login"));
  EXPECT_FALSE(app_->handleOpenURL(std::string("fn") + kKVTFriendnetAppID +
                                   "://authorize#access_token=forged&state=0011"));
  // loginAnswer builds the answer the pending login awaits, and only that one is taken.
  EXPECT_TRUE(app_->handleOpenURL(FriendnetScope::loginAnswer(kKVTFriendnetAppID, "granted")));
  EXPECT_TRUE(service->isLoggedIn());
  EXPECT_EQ(FriendnetScope::cachedToken(), "granted");

  // Coming back by hand from a login page cancels that login; the
  // configuration reloads all the same.
  service->logout();
  service->login();
  const int before = requests();
  app_->resignActive();
  app_->becomeActive();
  EXPECT_EQ(FNSession::activeSession()->state(), FNSessionState::ClosedLoginFailed);
  idle();
  EXPECT_EQ(requests(), before + 1);
  // The cancelled login leaves no cached token.
  EXPECT_FALSE(FriendnetScope::cachedToken());
}

TEST_F(AppDelegateTest, EntryRegistersTheDelegateClass) {
  KVTRegisterShellClasses();
  auto made = ui::ClassRegistry::make(kKVTAppDelegateClass);
  EXPECT_TRUE(std::dynamic_pointer_cast<KVTAppDelegate>(made));
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::ApplicationDelegate>(made));
  // Unregistered so that the registration does not carry into later tests.
  ui::ClassRegistry::unregisterClass(kKVTAppDelegateClass);
}

// The application's bundle with its push configuration naming a loopback
// push service over TLS; the device's push service hands out kToken.
class AppDelegatePushTest : public AppDelegateTest {
 protected:
  static constexpr const char* kToken = "0a1b2c3d4e5f";
  static constexpr const char* kKey = "KVTPUSH0000a0001";

  // Function-local statics create the CA and its directory once per process and keep them for
  // every test of this fixture, including for pushServer_'s initialiser.
  static const kit::TestCA& ca() {
    static kit::TempDir dir;
    static kit::TestCA authority(dir.path());
    return authority;
  }

  void SetUp() override {
    AppDelegateTest::SetUp();
    const std::filesystem::path bundle = dir() / "bundle";
    std::filesystem::create_directories(bundle);
    // Links every resource into the bundle except the pushhub_config files, which the file written
    // below replaces.
    for (const auto& entry : std::filesystem::directory_iterator(kit::sourceDir() / "resources")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("pushhub_config", 0) == 0) continue;
      std::filesystem::create_symlink(entry.path(), bundle / name);
    }
    // The push configuration names kKey and pushServer_'s loopback port, so the manager's requests
    // reach the handlers set up below.
    std::ofstream(bundle / "pushhub_config.json")
        << R"({"pushhub": {"bundleId": "app.kvt.companion", "apiKey": ")" << kKey
        << R"(", "apiHost": "127.0.0.1:)" << pushServer_.port() << "\"}}";
    changeDevice([&](base::DeviceSettings& d) {
      d.bundlePath = bundle.string();
      // Trusting the test CA lets the TLS connection to pushServer_ succeed.
      d.trustAnchors = {ca().caCert.string()};
    });
    services::ServiceSettings settings;
    settings.pushDeviceToken = kToken;
    services::setServiceSettings(settings);
    services::RemoteNotifications::install();
    // Registrations go to /r/<key> and engagement reports to /e/<key>, whatever the method.
    for (const char* path : {"/r/", "/e/"}) {
      pushServer_.on("*", std::string(path) + kKey,
                     [](const httplib::Request&, httplib::Response& res) {
                       res.set_content("ok", "text/plain");
                     });
    }
    // The engagement report waits 7 s.
    PushHubManager::setRandomSourceForTesting([] { return 27u; });
    // Log lines are collected under mutex_, which pushLogged takes as well.
    phSetLogSinkForTesting([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      pushLog_.push_back(line);
    });
  }
  // Runs the base teardown first, then removes the push hooks and settings that SetUp installed.
  void TearDown() override {
    AppDelegateTest::TearDown();
    phSetLogSinkForTesting(nullptr);
    phSetDebugLevel(0);
    PushHubManager::setRandomSourceForTesting(nullptr);
    services::RemoteNotifications::uninstall();
    services::setServiceSettings({});
  }

  // The form fields of the push service's requests of one kind ("r", "e").
  std::vector<std::map<std::string, std::string>> pushRequests(const std::string& kind) const {
    // Splits each matching body on '&' and '=' without percent decoding. A pair without '=' maps
    // to an empty value, and a repeated name keeps its last value. For example, dt=T&c=votes gives
    // dt mapped to T and c mapped to votes.
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& seen : pushServer_.requests()) {
      if (seen.path != "/" + kind + "/" + kKey) continue;
      std::map<std::string, std::string> fields;
      std::size_t start = 0;
      while (start < seen.body.size()) {
        std::size_t end = seen.body.find('&', start);
        if (end == std::string::npos) end = seen.body.size();
        const std::string pair = seen.body.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        fields[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
        start = end + 1;
      }
      out.push_back(fields);
    }
    return out;
  }
  bool pushLogged(const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const auto& line : pushLog_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Constructed with the fixture, before SetUp runs, so its port is known when the bundle
  // configuration is written.
  kit::TestServer pushServer_{kit::TestServer::Options{true, &ca(), false, false}};
  // Guarded by the base fixture's mutex_.
  std::vector<std::string> pushLog_;
};

TEST_F(AppDelegatePushTest, LaunchSetsUpPushAndRegistersTheToken) {
  struct Seen {
    bool delegateSet = false;
    int debugLevel = -1;
    unsigned types = 0;
  };
  std::optional<Seen> atCleanUp;
  KVTAppDelegate::setFirstLaunchCleanUp([&] {
    auto manager = PushHubManager::sharedInstance();
    atCleanUp = Seen{manager->delegate() != nullptr, manager->debugLevel(),
                     ui::Application::sharedApplication()->enabledRemoteNotificationTypes()};
  });
  launch();
  // Push is set up before the later launch steps.
  ASSERT_TRUE(atCleanUp);
  EXPECT_TRUE(atCleanUp->delegateSet);
  EXPECT_EQ(atCleanUp->debugLevel, 0);
  EXPECT_EQ(atCleanUp->types, kKVTRemoteNotificationTypes);

  auto manager = PushHubManager::sharedInstance();
  EXPECT_EQ(manager->delegate(), std::static_pointer_cast<PushHubManagerDelegate>(delegate_));
  EXPECT_EQ(manager->deviceTokenString(), kToken);
  // The manager's own call and the delegate's become one registration.
  auto registrations = pushRequests("r");
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0]["dt"], kToken);
  EXPECT_EQ(registrations[0]["di"], manager->pushHubUUID());
  EXPECT_TRUE(manager->readyToReceivePushNotifications());
  EXPECT_FALSE(pushLogged("ERROR")) << "the configuration belongs to the application";

  // The delegate's answer to readiness is a registration of what is stored.
  defaults().setObject(kPushHubRegisteredCategoriesKey, base::Value(base::Array{"votes"}));
  // The categories stored in defaults travel as the c field of the second registration.
  delegate_->readyForRegistration();
  idle();
  registrations = pushRequests("r");
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[1]["c"], "votes");
}

TEST_F(AppDelegatePushTest, RegistrationErrorsOnlyReachThePushManager) {
  services::ServiceSettings settings = *services::serviceSettings();
  settings.pushRegistrationError = "no valid aps entitlement";
  services::setServiceSettings(settings);
  launch();
  // A registration error means no token, so nothing reaches the push service, while the launch
  // still ends on the timeline.
  EXPECT_TRUE(pushServer_.requests().empty());
  EXPECT_FALSE(pushLogged("Push token error")) << "debug level 0 logs nothing";
  EXPECT_TRUE(std::dynamic_pointer_cast<TimelineScreen>(centerTop()));
  EXPECT_FALSE(ProgressOverlay::isVisible());

  PushHubManager::sharedInstance()->setDebugLevel(1);
  // With the debug level raised, the same error is logged with its text.
  app_->deliverRegistrationError("no valid aps entitlement");
  EXPECT_TRUE(pushLogged("Push token error: no valid aps entitlement"));
}

TEST_F(AppDelegatePushTest, NotificationsReachThePushManagerBeforeTheRouting) {
  // A cold start from a results push: the launch engagement, then the
  // live-show target.
  base::Dictionary launchPush = push({{"results_update", base::Value(1)}});
  // ei is sent back in the engagement report; m is launch here and active for the foreground push
  // below.
  launchPush.set("ei", base::Value("E-launch"));
  base::Dictionary options;
  options.set(ui::kLaunchOptionsRemoteNotificationKey, base::Value(launchPush));
  launch(options);
  auto top = std::dynamic_pointer_cast<NamedScreen>(centerTop());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->name(), "KVTCountdownViewController");
  auto engagements = pushRequests("e");
  ASSERT_EQ(engagements.size(), 1u);
  EXPECT_EQ(engagements[0]["ei"], "E-launch");
  EXPECT_EQ(engagements[0]["m"], "launch");

  // In the foreground: the manager has the push before the timeline shows
  // the alert, and reports it as active.
  struct WatchingTimeline : TimelineScreen {
    void displayNotification(const std::string& text) override {
      // Captures how many engagements the manager holds at the moment the timeline shows the
      // alert.
      engagementsHeld.push_back(PushHubManager::sharedInstance()->blockedEngagementCount());
      TimelineScreen::displayNotification(text);
    }
    std::vector<std::size_t> engagementsHeld;
  };
  auto timeline = std::make_shared<WatchingTimeline>();
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container()->centerPanel());
  nav->setViewControllers({timeline});
  screenLog().clear();
  base::Dictionary userInfo = push({{"alert", base::Value("Hello")}});
  userInfo.set("ei", base::Value("E-active"));
  app_->receiveRemoteNotification(userInfo);
  EXPECT_EQ(screenLog(), std::vector<std::string>{"timeline notify Hello"});
  // One held engagement means the manager already had the push when the timeline displayed it.
  EXPECT_EQ(timeline->engagementsHeld, std::vector<std::size_t>{1});
  idle();
  // After idle() the held engagement has been reported as the second post.
  engagements = pushRequests("e");
  ASSERT_EQ(engagements.size(), 2u);
  EXPECT_EQ(engagements[1]["ei"], "E-active");
  EXPECT_EQ(engagements[1]["m"], "active");
}

}  // namespace
}  // namespace shelltest
