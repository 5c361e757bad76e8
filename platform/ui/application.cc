/*
 * Models the single application object of a simulated device. Lifecycle calls move the state
 * between active, inactive and background, each telling the delegate and posting a notification in
 * a fixed order, and status-bar and badge setters publish changes through observable keys. URL
 * handling accepts built-in schemes plus registered ones minus unregistered ones and logs what it
 * opens. Entering the background starts a 600-second timer tagged with a generation number that
 * foregrounding invalidates; when it fires, outstanding background tasks run their expiry handlers
 * and are cleared.
 */
#include "platform/ui/application.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/base/notification_center.h"
#include "platform/base/thread.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/timer.h"
#include "platform/ui/device.h"
#include "platform/ui/device_log.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

// Seconds the app may run in the background before pending tasks expire.
constexpr double kBackgroundTime = 600;

std::shared_ptr<Application>& instance() {
  // Never destroyed: its delegate's windows and controllers would reach the
  // application and the notification centre while statics are torn down.
  static auto* app = new std::shared_ptr<Application>();
  return *app;
}

// Schemes the simulated device has handlers for.
const char* const kDeviceSchemes[] = {"http",   "https", "tel",       "telprompt", "sms",
                                      "mailto", "itms",  "itms-apps", "itmss",     "maps"};

// Takes the text before the first colon and lowercases it, or returns empty when there is no
// colon, the scheme would be empty, or it has a character other than a letter, digit, '+', '-' or
// '.'. "Tel:123" gives "tel"; ":x" and "a b:c" give "".
std::string schemeOf(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

}  // namespace

std::shared_ptr<Application> Application::sharedApplication() {
  auto& app = instance();
  // Created lazily; after resetSharedApplication the next call makes a fresh one.
  if (!app) app = std::make_shared<Application>();
  return app;
}

void Application::resetSharedApplication() { instance().reset(); }

Application::Application() = default;
Application::~Application() = default;

void Application::post(const char* name) { base::NotificationCenter::defaultCenter()->post(name); }

void Application::setState(ApplicationState s) { setObservable("applicationState", state_, s); }

bool Application::launch(const base::Dictionary& launchOptions) {
  // Keeps the application alive while the delegate and observers run.
  auto keep = shared_from_this();
  bool ok = true;
  if (delegate_) ok = delegate_->didFinishLaunching(*this, launchOptions);
  // Posted and followed by activation even when the delegate reports failure; that result is only
  // returned.
  post(kApplicationDidFinishLaunchingNotification);
  becomeActive();
  return ok;
}

void Application::becomeActive() {
  if (state_ == ApplicationState::Active) return;
  setState(ApplicationState::Active);
  if (delegate_) delegate_->didBecomeActive(*this);
  post(kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
  if (state_ != ApplicationState::Active) return;
  // Delegate and observers hear this while the state is still Active.
  if (delegate_) delegate_->willResignActive(*this);
  post(kApplicationWillResignActiveNotification);
  setState(ApplicationState::Inactive);
}

void Application::enterBackground() {
  if (state_ == ApplicationState::Background) return;
  // Passes through Inactive first; if already inactive this is a no-op.
  resignActive();
  setState(ApplicationState::Background);
  backgroundSince_ = rl::monotonicNow();
  if (delegate_) delegate_->didEnterBackground(*this);
  post(kApplicationDidEnterBackgroundNotification);
  // Must follow the generation bump inside scheduleExpiry, so each backgrounding gets a new timer
  // token.
  scheduleExpiry();
}

void Application::enterForeground() {
  if (state_ != ApplicationState::Background) return;
  // Makes any pending expiry timer stale, so tasks are not expired after the app returns.
  ++expiryGeneration_;
  backgroundSince_ = -1;
  if (delegate_) delegate_->willEnterForeground(*this);
  post(kApplicationWillEnterForegroundNotification);
  // Goes to Inactive and then Active, so state observers see two changes.
  setState(ApplicationState::Inactive);
  becomeActive();
}

void Application::terminate() {
  if (delegate_) delegate_->willTerminate(*this);
  // Leaves the state unchanged.
  post(kApplicationWillTerminateNotification);
}

void Application::receiveMemoryWarning() {
  if (delegate_) delegate_->didReceiveMemoryWarning(*this);
  post(kApplicationDidReceiveMemoryWarningNotification);
}

void Application::receiveRemoteNotification(const base::Dictionary& userInfo) {
  if (delegate_) delegate_->didReceiveRemoteNotification(*this, userInfo);
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication,
                                const base::Value& annotation) {
  return delegate_ && delegate_->openURL(*this, url, sourceApplication, annotation);
}

// Repeated values are ignored; each real change is also written to the device log.
void Application::setApplicationIconBadgeNumber(long n) {
  if (n == badge_) return;
  setObservable("applicationIconBadgeNumber", badge_, n);
  DeviceLog::shared().append("badge", std::to_string(n));
}

void Application::setStatusBarHidden(bool hidden, bool animated) {
  (void)animated;
  if (hidden == statusBarHidden_) return;
  setObservable("statusBarHidden", statusBarHidden_, hidden);
}

void Application::setStatusBarStyle(StatusBarStyle style, bool animated) {
  (void)animated;
  if (style == statusBarStyle_) return;
  setObservable("statusBarStyle", statusBarStyle_, style);
}

void Application::setStatusBarOrientation(InterfaceOrientation o, bool animated) {
  (void)animated;
  if (o == statusBarOrientation_) return;
  setObservable("statusBarOrientation", statusBarOrientation_, o);
}

Rect Application::statusBarFrame() const {
  if (statusBarHidden_) return Rect();
  Rect b = Screen::mainScreen().bounds();
  bool landscape = statusBarOrientation_ == InterfaceOrientation::LandscapeLeft ||
                   statusBarOrientation_ == InterfaceOrientation::LandscapeRight;
  // 20 pt tall; in landscape the bar spans the screen's height, so a 320x480 screen gives 480
  // wide. Hidden gives an empty rect.
  return landscape ? Rect(0, 0, b.size.height, 20) : Rect(0, 0, b.size.width, 20);
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
  if (visible == networkActivity_) return;
  setObservable("networkActivityIndicatorVisible", networkActivity_, visible);
}

bool Application::canOpenURL(const std::string& url) const {
  std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  // Unregistered schemes are checked first, so they hide even the built-in ones.
  if (std::find(removedSchemes_.begin(), removedSchemes_.end(), scheme) != removedSchemes_.end())
    return false;
  for (const char* s : kDeviceSchemes)
    if (scheme == s) return true;
  return std::find(extraSchemes_.begin(), extraSchemes_.end(), scheme) != extraSchemes_.end();
}

bool Application::openURL(const std::string& url) {
  KVT_CHECK_MAIN_THREAD("ui::Application::openURL");
  if (!canOpenURL(url)) {
    DeviceLog::shared().append("openURL-refused", url);
    return false;
  }
  DeviceLog::shared().append("openURL", url);
  std::string scheme = schemeOf(url);
  if (scheme == "tel" || scheme == "telprompt") {
    std::string number = url.substr(url.find(':') + 1);
    if (number.rfind("//", 0) == 0) number.erase(0, 2);
    DeviceLog::shared().append("call", number);
  }
  return true;
}

void Application::registerURLScheme(const std::string& scheme) {
  // Normalised with a trailing colon, so "MyApp" becomes "myapp"; an invalid name is not added.
  // Registering also lifts an earlier unregistration.
  std::string s = schemeOf(scheme + ":");
  if (!s.empty() && std::find(extraSchemes_.begin(), extraSchemes_.end(), s) == extraSchemes_.end())
    extraSchemes_.push_back(s);
  std::erase(removedSchemes_, s);
}

void Application::unregisterURLScheme(const std::string& scheme) {
  std::string s = schemeOf(scheme + ":");
  if (s.empty()) return;
  std::erase(extraSchemes_, s);
  // Remembered as removed so canOpenURL refuses it even if it is a built-in scheme.
  if (std::find(removedSchemes_.begin(), removedSchemes_.end(), s) == removedSchemes_.end())
    removedSchemes_.push_back(s);
}

void Application::beginIgnoringInteractionEvents() {
  // Calls nest: each begin needs an end. The total counts every begin ever made and never goes
  // down.
  ++ignoreCount_;
  ++ignoreTotal_;
}

void Application::endIgnoringInteractionEvents() {
  // Extra ends are ignored rather than driving the count below zero.
  if (ignoreCount_ > 0) --ignoreCount_;
}

void Application::addWindow(Window* w) {
  if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
}

void Application::removeWindow(Window* w) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
  // A window leaving the list cannot remain the key window.
  if (keyWindow_ == w) keyWindow_ = nullptr;
}

BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expiration) {
  // Identifiers come from a counter that only increases, so none repeats while this object lives.
  BackgroundTaskIdentifier id = nextTask_++;
  tasks_[id] = std::move(expiration);
  return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier id) { tasks_.erase(id); }

double Application::backgroundTimeRemaining() const {
  if (state_ != ApplicationState::Background || backgroundSince_ < 0)
    return std::numeric_limits<double>::max();
  return std::max(0.0, kBackgroundTime - (rl::monotonicNow() - backgroundSince_));
}

void Application::scheduleExpiry() {
  std::uint64_t generation = ++expiryGeneration_;
  std::weak_ptr<Application> weak = std::static_pointer_cast<Application>(
      std::static_pointer_cast<Responder>(shared_from_this()));
  // Fires once, and only if no later foregrounding or backgrounding changed the generation.
  auto timer = rl::Timer::make(kBackgroundTime, false, [weak, generation](rl::Timer&) {
    auto self = weak.lock();
    if (!self || self->expiryGeneration_ != generation) return;
    // Each unfinished task gets its expiry handler, then ends.
    auto tasks = self->tasks_;
    for (auto& [id, handler] : tasks)
      if (handler && self->tasks_.count(id)) handler();
    // Every task is gone afterwards, whether or not it had a handler.
    self->tasks_.clear();
  });
  rl::RunLoop::main().addTimer(timer, rl::kCommonModes);
}

namespace {
Application::RemoteNotificationRegistrar& registrar() {
  // One registrar slot shared by all Application instances, so it survives resetSharedApplication.
  static Application::RemoteNotificationRegistrar r;
  return r;
}
}  // namespace

void Application::setRemoteNotificationRegistrar(RemoteNotificationRegistrar r) {
  registrar() = std::move(r);
}

void Application::registerForRemoteNotificationTypes(unsigned types) {
  remoteTypes_ = types;
  DeviceLog::shared().append("pushRegistration", "types=" + std::to_string(types));
  // The types are stored and logged even when no registrar is installed.
  if (auto r = registrar()) r(*this, types);
}

void Application::deliverDeviceToken(const base::Data& token) {
  if (delegate_) delegate_->didRegisterForRemoteNotifications(*this, token);
}

void Application::deliverRegistrationError(const std::string& error) {
  if (delegate_) delegate_->didFailToRegisterForRemoteNotifications(*this, error);
}

base::Value Application::valueForKey(std::string_view key) const {
  // Enums and the badge are reported as 64-bit integers; unknown keys go to the base Observable.
  if (key == "applicationIconBadgeNumber") return base::Value(static_cast<std::int64_t>(badge_));
  if (key == "statusBarHidden") return base::Value(statusBarHidden_);
  if (key == "statusBarStyle") return base::Value(static_cast<std::int64_t>(statusBarStyle_));
  if (key == "statusBarOrientation")
    return base::Value(static_cast<std::int64_t>(statusBarOrientation_));
  if (key == "networkActivityIndicatorVisible") return base::Value(networkActivity_);
  if (key == "applicationState") return base::Value(static_cast<std::int64_t>(state_));
  return base::Observable::valueForKey(key);
}

}  // namespace ui
