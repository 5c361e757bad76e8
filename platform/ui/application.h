#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/observable.h"
#include "platform/base/value.h"
#include "platform/ui/responder.h"
#include "platform/ui/types.h"

namespace ui {

class Application;

// Notification names the application posts on the default centre.
inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
// Launch option keys.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* kLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* kLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
enum class StatusBarStyle { Default = 0, BlackTranslucent = 1, BlackOpaque = 2, LightContent = 3 };
enum class InterfaceOrientation {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 4,
  LandscapeRight = 3
};
// Remote notification type bits.
enum RemoteNotificationType : unsigned {
  kRemoteNotificationTypeNone = 0,
  kRemoteNotificationTypeBadge = 1,
  kRemoteNotificationTypeSound = 2,
  kRemoteNotificationTypeAlert = 4,
  kRemoteNotificationTypeNewsstandContentAvailability = 8
};

using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

// The application's delegate: the life-cycle entry points. Every one is
// optional. Main thread.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunching(Application& app, const base::Dictionary& launchOptions) {
    (void)app;
    (void)launchOptions;
    return true;
  }
  virtual void didBecomeActive(Application& app) { (void)app; }
  virtual void willResignActive(Application& app) { (void)app; }
  virtual void didEnterBackground(Application& app) { (void)app; }
  virtual void willEnterForeground(Application& app) { (void)app; }
  virtual void willTerminate(Application& app) { (void)app; }
  virtual void didReceiveMemoryWarning(Application& app) { (void)app; }
  // A URL handed to the application; true when it handled it.
  virtual bool openURL(Application& app, const std::string& url,
                       const std::string& sourceApplication, const base::Value& annotation) {
    (void)app;
    (void)url;
    (void)sourceApplication;
    (void)annotation;
    return false;
  }
  virtual void didReceiveRemoteNotification(Application& app, const base::Dictionary& userInfo) {
    (void)app;
    (void)userInfo;
  }
  virtual void didRegisterForRemoteNotifications(Application& app, const base::Data& token) {
    (void)app;
    (void)token;
  }
  virtual void didFailToRegisterForRemoteNotifications(Application& app, const std::string& error) {
    (void)app;
    (void)error;
  }
};

// The one application object: its state and delegate, the status bar and
// network activity indicator as observable state (keys
// "applicationIconBadgeNumber", "statusBarHidden", "statusBarStyle",
// "statusBarOrientation", "networkActivityIndicatorVisible",
// "applicationState"), opened URLs recorded in the device log, interaction
// ignoring, background tasks, and the life-cycle drivers the device program
// and tests call. Main thread only.
class Application : public Responder, public base::Observable {
 public:
  static std::shared_ptr<Application> sharedApplication();
  // Drops the shared instance (tests); the next call makes a fresh one.
  static void resetSharedApplication();

  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
  ApplicationState applicationState() const { return state_; }

  // --- Life cycle drivers ---
  // Finishes launching (delegate, notification) and becomes active. Returns
  // the delegate's answer.
  bool launch(const base::Dictionary& launchOptions = {});
  void becomeActive();
  void resignActive();
  // Resigns active (if active), then moves to the background.
  void enterBackground();
  // Back to the foreground, then active.
  void enterForeground();
  void terminate();
  void receiveMemoryWarning();
  // A notification arriving from the push service.
  void receiveRemoteNotification(const base::Dictionary& userInfo);
  // Another application opening a URL of this one.
  bool handleOpenURL(const std::string& url, const std::string& sourceApplication = {},
                     const base::Value& annotation = {});

  // --- Badge, status bar, indicator ---
  long applicationIconBadgeNumber() const { return badge_; }
  // A change is recorded as "badge <n>" in the device log.
  void setApplicationIconBadgeNumber(long n);
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden, bool animated = false);
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(StatusBarStyle style, bool animated = false);
  InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
  void setStatusBarOrientation(InterfaceOrientation o, bool animated = false);
  // (0, 0, screen width, 20) when shown, empty when hidden.
  Rect statusBarFrame() const;
  bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
  void setNetworkActivityIndicatorVisible(bool visible);

  // --- URLs ---
  // Whether the device has a handler for the URL's scheme (web, telephone,
  // text message, mail, music store, maps, and registered schemes).
  bool canOpenURL(const std::string& url) const;
  // Records "openURL <url>" in the device log when it can be opened, and
  // "call <number>" for a telephone URL.
  bool openURL(const std::string& url);
  // Makes a scheme openable (another installed application).
  void registerURLScheme(const std::string& scheme);
  // Takes a scheme's handler away, built-in ones too (a device that cannot
  // place calls has no "tel").
  void unregisterURLScheme(const std::string& scheme);

  // --- Events ---
  void beginIgnoringInteractionEvents();
  void endIgnoringInteractionEvents();
  bool isIgnoringInteractionEvents() const { return ignoreCount_ > 0; }
  // How often ignoring has begun in total (for checks).
  int ignoringInteractionEventsCount() const { return ignoreTotal_; }

  // --- Windows ---
  Window* keyWindow() const { return keyWindow_; }
  std::vector<Window*> windows() const { return windows_; }
  // Internal: windows register themselves.
  void addWindow(Window* w);
  void removeWindow(Window* w);
  void setKeyWindow(Window* w) { keyWindow_ = w; }

  // --- Background tasks ---
  // Runs `expiration` if the task is still going 600 s (on the clock) after
  // the application entered the background.
  BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expiration);
  void endBackgroundTask(BackgroundTaskIdentifier id);
  double backgroundTimeRemaining() const;
  size_t runningBackgroundTasks() const { return tasks_.size(); }

  // --- Remote notifications ---
  // Records "pushRegistration types=<n>" in the device log and hands the
  // registration to the device's push service, when one is installed.
  void registerForRemoteNotificationTypes(unsigned types);
  using RemoteNotificationRegistrar = std::function<void(Application&, unsigned types)>;
  static void setRemoteNotificationRegistrar(RemoteNotificationRegistrar registrar);
  unsigned enabledRemoteNotificationTypes() const { return remoteTypes_; }
  // The push service's answer to a registration.
  void deliverDeviceToken(const base::Data& token);
  void deliverRegistrationError(const std::string& error);

  base::Value valueForKey(std::string_view key) const override;

  Application();
  ~Application() override;

 private:
  void post(const char* name);
  void setState(ApplicationState s);
  void scheduleExpiry();

  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::Inactive;
  long badge_ = 0;
  bool statusBarHidden_ = false;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
  bool networkActivity_ = false;
  int ignoreCount_ = 0;
  int ignoreTotal_ = 0;
  unsigned remoteTypes_ = 0;
  std::vector<std::string> extraSchemes_;
  std::vector<std::string> removedSchemes_;
  Window* keyWindow_ = nullptr;
  std::vector<Window*> windows_;
  std::map<BackgroundTaskIdentifier, std::function<void()>> tasks_;
  BackgroundTaskIdentifier nextTask_ = 1;
  double backgroundSince_ = -1;
  std::uint64_t expiryGeneration_ = 0;
};

}  // namespace ui
