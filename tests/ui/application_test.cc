/*
 * Exercises the shared application object and the device parts around it. The tests cover the
 * class registry, lifecycle delegate calls and their notifications, URL opening recorded in the
 * device log, observable keys, status bar geometry, device idiom and orientation, background task
 * expiry and window placement. Device settings are changed through kit::Sandbox::changeDevice, and
 * time-based behaviour is driven by the fixture's run.
 */
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include "platform/base/notification_center.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/device_log.h"
#include "platform/ui/window.h"
#include "tests/ui/ui_fixture.h"

namespace {

class ApplicationTest : public uitest::UiTest {};

struct Screen1 : ui::ViewControllerBase {
  // The view is created on the first call and reused after that, so repeated calls return the same
  // object.
  ui::ViewPtr view() override {
    if (!view_) view_ = std::make_shared<ui::View>();
    return view_;
  }
  ui::ViewPtr view_;
};
struct Screen2 : Screen1 {};

TEST_F(ApplicationTest, ClassRegistryMakesObjectsByName) {
  ui::ClassRegistry::registerClass<Screen1>("KVTFirstScreen");
  ui::ClassRegistry::registerClass<Screen2>("KVTSecondScreen");
  auto a = ui::ClassRegistry::make("KVTFirstScreen");
  auto b = ui::ClassRegistry::make("KVTFirstScreen");
  ASSERT_NE(nullptr, a);
  // make builds a fresh object on each call.
  EXPECT_NE(a, b);  // a new object each time
  EXPECT_NE(nullptr, std::dynamic_pointer_cast<Screen1>(a));
  EXPECT_NE(nullptr, ui::ClassRegistry::makeAs<Screen2>("KVTSecondScreen"));
  // makeAs returns null when the object made under that name is not of the requested type. A
  // Screen1 is not a Screen2.
  EXPECT_EQ(nullptr, ui::ClassRegistry::makeAs<Screen2>("KVTFirstScreen"));
  EXPECT_EQ(nullptr, ui::ClassRegistry::make("KVTNoSuchScreen"));
  EXPECT_EQ(nullptr, ui::ClassRegistry::make(""));
  // Registering under an empty name is refused.
  EXPECT_FALSE(ui::ClassRegistry::registerClass("", [] { return nullptr; }));
  ui::ClassRegistry::unregisterClass("KVTSecondScreen");
  EXPECT_FALSE(ui::ClassRegistry::isRegistered("KVTSecondScreen"));
}

struct Recorder : ui::ApplicationDelegate {
  bool didFinishLaunching(ui::Application&, const base::Dictionary& options) override {
    // Logs the number of launch options, so one URL option gives "launch 1".
    log.push_back("launch " + std::to_string(options.size()));
    return true;
  }
  void didBecomeActive(ui::Application&) override { log.push_back("active"); }
  void willResignActive(ui::Application&) override { log.push_back("resign"); }
  void didEnterBackground(ui::Application&) override { log.push_back("background"); }
  void willEnterForeground(ui::Application&) override { log.push_back("foreground"); }
  void willTerminate(ui::Application&) override { log.push_back("terminate"); }
  void didReceiveRemoteNotification(ui::Application&, const base::Dictionary&) override {
    log.push_back("push");
  }
  std::vector<std::string> log;
};

TEST_F(ApplicationTest, LifeCycleCallsTheDelegateThenPostsNotifications) {
  auto app = ui::Application::sharedApplication();
  auto delegate = std::make_shared<Recorder>();
  app->setDelegate(delegate);
  std::vector<std::string> posted;
  auto center = base::NotificationCenter::defaultCenter();
  // An empty name observes every notification, and the prefix check keeps only the application
  // ones.
  auto token = center->addObserver("", nullptr, [&](const base::Notification& n) {
    if (n.name.rfind("UIApplication", 0) == 0) posted.push_back(n.name);
  });
  base::Dictionary options;
  options.set(ui::kLaunchOptionsURLKey, base::Value("kvt://x"));
  EXPECT_TRUE(app->launch(options));
  EXPECT_EQ(ui::ApplicationState::Active, app->applicationState());
  app->enterBackground();
  EXPECT_EQ(ui::ApplicationState::Background, app->applicationState());
  app->enterForeground();
  // Returning to the foreground logs foreground and then active again. The remote notification
  // reaches the delegate but adds no entry to the expected notification list.
  app->receiveRemoteNotification({});
  app->terminate();
  center->removeObserver(token);
  EXPECT_EQ((std::vector<std::string>{"launch 1", "active", "resign", "background", "foreground",
                                      "active", "push", "terminate"}),
            delegate->log);
  EXPECT_EQ(
      (std::vector<std::string>{
          ui::kApplicationDidFinishLaunchingNotification,
          ui::kApplicationDidBecomeActiveNotification, ui::kApplicationWillResignActiveNotification,
          ui::kApplicationDidEnterBackgroundNotification,
          ui::kApplicationWillEnterForegroundNotification,
          ui::kApplicationDidBecomeActiveNotification, ui::kApplicationWillTerminateNotification}),
      posted);
}

TEST_F(ApplicationTest, OpenURLGoesToTheDeviceLogOnly) {
  auto app = ui::Application::sharedApplication();
  // An upper-case scheme is still accepted, while text with no scheme is not.
  EXPECT_TRUE(app->canOpenURL("tel:0900123401"));
  EXPECT_TRUE(app->canOpenURL("HTTPS://example.org/a"));
  EXPECT_FALSE(app->canOpenURL("fnauth://authorize"));
  EXPECT_FALSE(app->canOpenURL("no scheme here"));
  EXPECT_TRUE(app->openURL("tel:0900123401"));
  EXPECT_FALSE(app->openURL("fnauth://authorize"));
  // Once a scheme is registered, URLs with it can be opened.
  app->registerURLScheme("fnauth");
  EXPECT_TRUE(app->openURL("fnauth://authorize"));
  // A line break cannot forge a second entry.
  EXPECT_TRUE(app->openURL("http://x/\nopenURL tel:1"));
  // The log stores the newline as a backslash followed by n, so the URL stays a single entry.
  EXPECT_EQ((std::vector<std::string>{"tel:0900123401", "fnauth://authorize",
                                      "http://x/\\nopenURL tel:1"}),
            ui::DeviceLog::shared().entries("openURL"));

  // A device without telephone: built-in schemes can be taken away too.
  app->unregisterURLScheme("tel");
  EXPECT_FALSE(app->canOpenURL("tel:0900123401"));
  EXPECT_FALSE(app->openURL("tel:0900123401"));
  // Only the first tel open produced a call entry. Once tel is unregistered, no new entry is
  // added.
  EXPECT_EQ(ui::DeviceLog::shared().entries("call").size(), 1u) << "no call without telephone";
  app->registerURLScheme("tel");
  EXPECT_TRUE(app->canOpenURL("tel:0900123401"));
}

TEST_F(ApplicationTest, ObservableStateAndStatusBar) {
  auto app = ui::Application::sharedApplication();
  std::vector<std::string> changed;
  // An empty key observes every key. The second observer watches just one key, and
  // removeObserver(this) drops both.
  app->addObserver(this, "", 0, [&](const std::string& key, const base::Dictionary&) {
    changed.push_back(key);
  });
  app->addObserver(
      this, "networkActivityIndicatorVisible", 0,
      [&](const std::string& key, const base::Dictionary&) { changed.push_back(key); });
  app->setApplicationIconBadgeNumber(3);
  app->setApplicationIconBadgeNumber(3);
  app->setNetworkActivityIndicatorVisible(true);
  app->removeObserver(this);
  EXPECT_EQ(3, app->valueForKey("applicationIconBadgeNumber").integerValue());
  EXPECT_TRUE(std::find(changed.begin(), changed.end(), "networkActivityIndicatorVisible") !=
              changed.end());

  // A 320×480 screen with a 20-point status bar leaves an application frame of 0,20,320,460.
  // Hiding the bar gives the full screen back.
  EXPECT_EQ(ui::Rect(0, 0, 320, 20), app->statusBarFrame());
  EXPECT_EQ(ui::Rect(0, 20, 320, 460), ui::Screen::mainScreen().applicationFrame());
  app->setStatusBarHidden(true);
  EXPECT_TRUE(app->statusBarFrame().isEmpty());
  EXPECT_EQ(ui::Rect(0, 0, 320, 480), ui::Screen::mainScreen().applicationFrame());
}

TEST_F(ApplicationTest, DeviceAndScreenFollowTheIdiom) {
  EXPECT_EQ(ui::Rect(0, 0, 320, 480), ui::Screen::mainScreen().bounds());
  EXPECT_EQ(2.0, ui::Screen::mainScreen().scale());
  EXPECT_FALSE(ui::isPad());
  kit::Sandbox::changeDevice([](base::DeviceSettings& d) {
    d.idiom = base::Idiom::Tablet;
    d.systemVersion = "6.1";
  });
  EXPECT_TRUE(ui::isPad());
  EXPECT_EQ(ui::Rect(0, 0, 768, 1024), ui::Screen::mainScreen().bounds());
  EXPECT_EQ(2.0, ui::Screen::mainScreen().scale());  // the retina tablet
  // Changing only the scale keeps the tablet idiom and the system version set above.
  kit::Sandbox::changeDevice([](base::DeviceSettings& d) { d.screenScale = 1; });
  EXPECT_EQ(1.0, ui::Screen::mainScreen().scale());
  EXPECT_EQ("6.1", ui::Device::currentDevice().systemVersion());

  int notes = 0;
  auto token = base::NotificationCenter::defaultCenter()->addObserver(
      ui::kDeviceOrientationDidChangeNotification, nullptr,
      [&](const base::Notification&) { ++notes; });
  auto& device = ui::Device::currentDevice();
  // Changes made before generation begins post nothing. The second Portrait repeats the current
  // value, so only one notification arrives.
  device.setOrientation(ui::DeviceOrientation::LandscapeLeft);  // not generating yet
  device.beginGeneratingDeviceOrientationNotifications();
  device.setOrientation(ui::DeviceOrientation::Portrait);
  device.setOrientation(ui::DeviceOrientation::Portrait);
  base::NotificationCenter::defaultCenter()->removeObserver(token);
  EXPECT_EQ(1, notes);
}

TEST_F(ApplicationTest, BackgroundTasksExpireOnTheClock) {
  auto app = ui::Application::sharedApplication();
  app->launch();
  int expired = 0;
  // The kept task is never ended, so only its expiry handler can fire. The ended task's handler
  // never runs.
  auto kept = app->beginBackgroundTask([&] { ++expired; });
  auto ended = app->beginBackgroundTask([&] { expired += 100; });
  app->endBackgroundTask(ended);
  app->enterBackground();
  // After 300 s in the background, 300 s remain, which means a 600 s allowance. Another 301 s
  // passes it and fires the one live handler.
  run(300);
  EXPECT_NEAR(300, app->backgroundTimeRemaining(), 1e-6);
  EXPECT_EQ(0, expired);
  run(301);
  EXPECT_EQ(1, expired);
  // Expiry also ends the task, so none are left running.
  EXPECT_EQ(0u, app->runningBackgroundTasks());
  (void)kept;
}

TEST_F(ApplicationTest, WindowPlacesItsRootControllersViewAndBecomesKey) {
  auto window = std::make_shared<ui::Window>();
  // A new window fills the 320×480 screen.
  EXPECT_EQ(ui::Rect(0, 0, 320, 480), window->frame());
  auto root = std::make_shared<Screen1>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(window.get(), root->view()->superview());
  // Below the status bar, as on the device.
  EXPECT_EQ(ui::Rect(0, 20, 320, 460), root->view()->frame());
  EXPECT_EQ(window.get(), root->view()->window());
  EXPECT_EQ(window.get(), ui::Application::sharedApplication()->keyWindow());
  // Clearing the root controller takes its view out of the window.
  window->setRootViewController(nullptr);
  EXPECT_EQ(nullptr, root->view()->superview());
}

}  // namespace
