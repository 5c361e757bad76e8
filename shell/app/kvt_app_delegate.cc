/*
 * Drives the application's life. At launch it holds the launch image and installs the loggers, the
 * object model, an auto-migrating store, push, analytics and seeded user defaults, then builds the
 * window around a side-panel container whose panels start empty. Each activation, and each push
 * that needs it, shows a black overlay and asks the config service to reload; configOutcome,
 * shared by both reload outcomes, either fills an empty container with the menu and a centre
 * navigation or refreshes the visible screen. receivedPushInBG_ and pushNotificationAlert_ carry a
 * push's context into configOutcome, which clears both. failedReloadingConfig puts a retry screen
 * in the centre.
 */
#include "shell/app/kvt_app_delegate.h"

#include <chrono>
#include <thread>

#include "foundation/logging/asl_logger.h"
#include "foundation/logging/log.h"
#include "foundation/logging/tty_logger.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "foundation/util/date_relative_time.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/base/format.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "sdk/analytics/ana.h"
#include "shell/config/kvt_config_reload_view_controller.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_menu_service.h"
#include "shell/menu/kvt_menu_view_controller.h"
#include "shell/model/kvt_model.h"
#include "shell/screens/screen_protocols.h"
#include "shell/sidepanel/ipad/side_panel_controller_customization_ipad.h"

namespace {

// One process-wide slot, function-local so it exists before first use; it is empty until
// setFirstLaunchCleanUp fills it.
std::function<void()>& firstLaunchCleanUp() {
  static std::function<void()> cleanUp;
  return cleanUp;
}

// Holds the main thread; on a manual clock the time passes at once.
void holdMainThread(double seconds) {
  auto clock = rl::currentClock();
  if (auto* manual = dynamic_cast<rl::ManualClock*>(clock.get())) {
    manual->advance(seconds);
    return;
  }
  // Fractional seconds are kept: 3.5 sleeps three and a half seconds.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Gives the "aps" entry when it is a dictionary; an absent, nil or non-dictionary entry gives an
// empty dictionary, so callers never test for it.
base::Dictionary apsOf(const base::Dictionary& userInfo) {
  const base::Value* aps = userInfo.find("aps");
  return aps && aps->isDictionary() ? aps->dictionary() : base::Dictionary();
}

// True for any present, non-nil value; a key set to false or 0 still counts as present.
bool has(const base::Dictionary& aps, const char* key) {
  const base::Value* value = aps.find(key);
  return value && !value->isNil();
}

// The alert only when it is a text with at least one character.
std::optional<std::string> usableAlert(const base::Dictionary& aps) {
  const base::Value* alert = aps.find("alert");
  if (!alert || !alert->isString() || alert->string().empty()) return std::nullopt;
  return alert->string();
}

}  // namespace

KVTAppDelegate::KVTAppDelegate() = default;

// Replaces any earlier hook; it is read only by doFirstLaunchAdjustments, so it must be set before
// didFinishLaunching runs.
void KVTAppDelegate::setFirstLaunchCleanUp(std::function<void()> cleanUp) {
  firstLaunchCleanUp() = std::move(cleanUp);
}

// --- Launch ---

bool KVTAppDelegate::didFinishLaunching(ui::Application& app,
                                        const base::Dictionary& launchOptions) {
  // Blocks before any set-up, so the launch image stays up for kLaunchImageSeconds (3.5 s) unless
  // the clock is manual.
  holdMainThread(kLaunchImageSeconds);

  Log::addLogger(ASLLogger::sharedInstance());
  Log::addLogger(TTYLogger::sharedInstance());

  // One rule decides the language of every text, relative times included.
  setRelativeTimeTextLookup([](const std::string& key, const std::string& table) {
    // Falls back to the key itself when the selected language has no text for it.
    return languageSelectedStringForKey(key, table).value_or(key);
  });
  ST_setDefaultManagedObjectModel(KVTManagedObjectModel());
  // A store made by an earlier version (fewer entities or attributes) is
  // migrated, not refused: refused, the application would have no store.
  StoreStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed(kKVTStoreName);
  FNSession::setDefaultAppID(std::string(kKVTFriendnetAppID));

  // Push comes first so the manager sees the launch options; defaults are seeded before
  // doFirstLaunchAdjustments reads firstLaunch, which a fresh install seeds as true.
  setupPush(launchOptions);
  setupAnalytics();
  setupNSUserDefaultsValues();
  doFirstLaunchAdjustments();

  // didBecomeActive, openURL and willTerminate each test this service for null before use.
  friendnetService_ = KVTFriendnetService::create();
  friendnetService_->openSessionOnLaunch();

  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  if (ui::isPad()) {
    viewController_ = std::make_shared<SidePanelControllerCustomizationiPad>();
    viewController_->recognizesPanGesture = false;
  } else {
    viewController_ = std::make_shared<SidePanelControllerCustomization>();
  }
  // Both panels start null, so the first configOutcome sees an empty container and builds them.
  viewController_->setLeftPanel(nullptr);
  viewController_->setRightPanel(nullptr);
  viewController_->bounceOnSidePanelOpen = false;
  viewController_->bounceOnSidePanelClose = false;

  // A launch caused by a push with config_change or results_update is marked as
  // background-received, so the first configOutcome opens the live show rather than the pre-event
  // first-launch screen.
  if (const base::Value* push = launchOptions.find(ui::kLaunchOptionsRemoteNotificationKey);
      push && push->isDictionary()) {
    base::Dictionary aps = apsOf(push->dictionary());
    if (has(aps, "config_change") || has(aps, "results_update")) receivedPushInBG_ = true;
  }

  configService_ = KVTConfigService::init();
  configService_->setDelegate(std::dynamic_pointer_cast<KVTAppDelegate>(shared_from_this()));

  if (ui::isPad()) {
    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait, false);
    app.setStatusBarHidden(false, false);
  }
  window_->setRootViewController(viewController_);
  window_->makeKeyAndVisible();
  return true;
}

void KVTAppDelegate::setupPush(const base::Dictionary& launchOptions) {
  auto manager = PushHubManager::sharedInstance();
  // The manager only observes the delegate; the application owns it.
  manager->setDelegate(std::dynamic_pointer_cast<KVTAppDelegate>(shared_from_this()));
  manager->didFinishLaunchingWithOptions(launchOptions);
  manager->setDebugLevel(0);
  ui::Application::sharedApplication()->registerForRemoteNotificationTypes(
      kKVTRemoteNotificationTypes);
}

void KVTAppDelegate::didRegisterForRemoteNotifications(ui::Application& app,
                                                       const base::Data& token) {
  (void)app;
  PushHubManager::sharedInstance()->didRegisterForRemoteNotificationsWithDeviceToken(token);
}

void KVTAppDelegate::didFailToRegisterForRemoteNotifications(ui::Application& app,
                                                             const std::string& error) {
  (void)app;
  PushHubManager::sharedInstance()->didFailToRegisterForRemoteNotificationsWithError(error);
}

// Called back by the push hub manager; the registration itself is left to the manager.
void KVTAppDelegate::readyForRegistration() {
  PushHubManager::sharedInstance()->registerWithPushHub();
}

void KVTAppDelegate::setupAnalytics() {
  auto analytics = ANA::sharedInstance();
  analytics->setTrackUncaughtExceptions(true);
  analytics->setDispatchInterval(kKVTAnalyticsDispatchInterval);
  analytics->setDebug(false);
  analytics->trackerWithTrackingId(kKVTAnalyticsTrackingId);
  // Anonymizing applies only when a default tracker exists after trackerWithTrackingId.
  if (auto tracker = analytics->defaultTracker()) tracker->setAnonymize(true);
}

void KVTAppDelegate::setupNSUserDefaultsValues() {
  auto defaults = base::UserDefaults::standardUserDefaults();
  // Writes only where the key holds nil, so stored choices survive every launch and only missing
  // keys get defaults.
  auto seed = [&](const std::string& key, const base::Value& value) {
    if (defaults->objectForKey(key).isNil()) defaults->setObject(key, value);
  };
  seed("twitterAccountAutoPosting", base::Value(false));
  seed("twitterAccountFirstAutoPosting", base::Value(true));
  seed("friendnetAccountAutoPosting", base::Value(false));
  seed("friendnetAccountFirstAutoPosting", base::Value(true));
  seed(kLanguageSettingSelectionKey, base::Value(std::int64_t{0}));
  seed("firstLaunch", base::Value(true));
  seed("firstLaunchScreen", base::Value(false));
  // Makes the keys noMoreVoting-sf1, noMoreVoting-sf2 and noMoreVoting-fin, each false.
  for (const char* event : {"sf1", "sf2", "fin"}) {
    seed(base::format("%@-%@", std::string("noMoreVoting"), std::string(event)),
         base::Value(false));
  }
  for (const char* key : {"remindToVoteSF1", "remindToVoteSF2", "remindToVoteFIN"}) {
    // Each reminder list starts as an empty array.
    seed(key, base::Value(base::Array()));
  }
}

void KVTAppDelegate::doFirstLaunchAdjustments() {
  auto defaults = base::UserDefaults::standardUserDefaults();
  // Runs the hook only when firstLaunch is still true and a hook is set; the flag is then cleared
  // regardless, so later launches skip it.
  if (defaults->boolForKey("firstLaunch") && firstLaunchCleanUp()) firstLaunchCleanUp()();
  defaults->setBool("firstLaunch", false);
}

// --- Activation and reload ---

void KVTAppDelegate::didBecomeActive(ui::Application& app) {
  // Clears the badge at each activation, before the reload starts.
  app.setApplicationIconBadgeNumber(0);
  startConfigReload();
  if (friendnetService_) friendnetService_->continueFlowOnActivation();
}

void KVTAppDelegate::startConfigReload() {
  // Does nothing until launch has built the container and the service.
  if (!viewController_ || !configService_) return;
  // On a phone, a modal screen over the container blocks the reload; on iPad the reload goes ahead
  // regardless.
  if (!ui::isPad() && viewController_->modalViewController()) return;
  // The overlay is dismissed by configOutcome or failedReloadingConfig.
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
  configService_->reloadConfig();
}

bool KVTAppDelegate::openURL(ui::Application& app, const std::string& url,
                             const std::string& sourceApplication, const base::Value& annotation) {
  (void)app;
  (void)sourceApplication;
  (void)annotation;
  // The URL counts as handled only when the service exists and accepts it; otherwise false.
  return friendnetService_ && friendnetService_->continueFlowOnURL(url);
}

void KVTAppDelegate::willTerminate(ui::Application& app) {
  (void)app;
  StoreStack::cleanUp();
  if (friendnetService_) friendnetService_->closeSessionOnTermination();
}

// --- Outcomes ---

void KVTAppDelegate::successfullyReloadedConfig(const std::shared_ptr<KVTConfig>& config) {
  configOutcome(config, true);
}

// Differs from a new config only in isNew false: the menu is not reloaded.
void KVTAppDelegate::notReloadedConfig(const std::shared_ptr<KVTConfig>& config) {
  configOutcome(config, false);
}

ui::ViewControllerPtr KVTAppDelegate::centerTopViewController() const {
  if (!viewController_) return nullptr;
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(viewController_->centerPanel());
  return nav ? nav->topViewController() : nullptr;
}

// Dismisses the overlay, then builds or refreshes. An empty left or centre panel gets a fresh menu
// and a centre navigation chosen by initializeNavController from the event name. Otherwise a new
// config reloads the menu, and the visible centre screen gets one action: show the stored alert,
// reload, reload as a config-push screen, or, after a background push, have the whole centre stack
// replaced by a fresh live-show screen.
void KVTAppDelegate::configOutcome(const std::shared_ptr<KVTConfig>& config, bool isNew) {
  ProgressOverlay::dismiss();
  if (!viewController_) return;
  // After failedReloadingConfig the left panel is null, so the next outcome rebuilds both panels
  // and drops the retry screen.
  if (!viewController_->leftPanel() || !viewController_->centerPanel()) {
    viewController_->setLeftPanel(KVTNavigationController::initWithRootViewController(
        std::make_shared<KVTMenuViewController>()));
    viewController_->setCenterPanel(
        initializeNavController(config ? config->eventName() : std::nullopt));
  } else {
    if (isNew) {
      auto menuNav =
          std::dynamic_pointer_cast<ui::NavigationController>(viewController_->leftPanel());
      auto menu = menuNav ? menuNav->topViewController() : nullptr;
      if (auto reloadable = std::dynamic_pointer_cast<KVTReloadableViewController>(menu)) {
        reloadable->reloadContent();
      }
    }
    auto top = centerTopViewController();
    auto pushEnabled = std::dynamic_pointer_cast<KVTPushNotificationEnabledViewController>(top);
    auto reloadable = std::dynamic_pointer_cast<KVTReloadableViewController>(top);
    auto configPush = std::dynamic_pointer_cast<KVTConfigPushEnabledViewController>(top);
    // A screen may match several protocols, and the first branch wins. Example: a screen that is
    // both push-enabled and reloadable, with an alert stored and no background push, only shows
    // the alert and is not reloaded.
    if (pushEnabled && !receivedPushInBG_ && pushNotificationAlert_) {
      pushEnabled->displayNotification(*pushNotificationAlert_);
    } else if (reloadable && !receivedPushInBG_) {
      reloadable->reloadContent();
    } else if (configPush) {
      configPush->reloadContent();
    } else if (receivedPushInBG_) {
      auto nav =
          std::dynamic_pointer_cast<ui::NavigationController>(viewController_->centerPanel());
      auto target = liveShowViewController();
      // The replacement is animated; it is skipped when no class bears the live-show name and
      // target is null.
      if (nav && target) nav->setViewControllers({target}, true);
    }
  }
  // Both push fields are reset here after the panels are handled, so a push's context serves only
  // the next reload.
  receivedPushInBG_ = false;
  pushNotificationAlert_.reset();
}

void KVTAppDelegate::failedReloadingConfig(const std::string& errorText) {
  (void)errorText;
  ProgressOverlay::dismiss();
  if (!viewController_) return;
  // The retry screen gets the container so that, on success, it can put the menu and centre back
  // itself.
  auto reload = std::make_shared<KVTConfigReloadViewController>();
  reload->setSidePanelViewController(viewController_);
  // With the left panel cleared, the delegate's next outcome rebuilds both panels from scratch.
  viewController_->setLeftPanel(nullptr);
  viewController_->setCenterPanel(reload);
  receivedPushInBG_ = false;
}

std::shared_ptr<KVTNavigationController> KVTAppDelegate::initializeNavController(
    const std::optional<std::string>& eventName) {
  // Only a pre-event config without a background push takes the first-launch path; a missing event
  // name, any other event, or a background push opens the live show. Example: "pre-event" with
  // receivedPushInBG_ true gives the live show.
  if (!receivedPushInBG_ && eventName && *eventName == "pre-event") {
    return KVTNavigationController::initWithFirstLaunchAsRootIfNecessary();
  }
  return KVTNavigationController::initWithRootViewController(liveShowViewController());
}

ui::ViewControllerPtr KVTAppDelegate::liveShowViewController() {
  // Makes the screen by class name through the registry, a new instance on each call.
  KVTMenuService service;
  return ui::ClassRegistry::makeAs<ui::ViewController>(service.liveShowTargetClass());
}

// --- Push routing ---

void KVTAppDelegate::didReceiveRemoteNotification(ui::Application& app,
                                                  const base::Dictionary& userInfo) {
  // The manager sees every push before it is routed.
  PushHubManager::sharedInstance()->didReceiveRemoteNotification(userInfo);
  // Only an Inactive state sets the flag; an Active one leaves any earlier value, such as one set
  // at launch.
  if (app.applicationState() == ui::ApplicationState::Inactive) receivedPushInBG_ = true;
  const base::Dictionary aps = apsOf(userInfo);
  const std::optional<std::string> alert = usableAlert(aps);

  // A config change always reloads, and a results update reloads only when it came from the
  // background. The alert is kept for configOutcome, and an alert stored earlier stays when this
  // push has none.
  if (has(aps, "config_change") || (receivedPushInBG_ && has(aps, "results_update"))) {
    if (alert) pushNotificationAlert_ = alert;
    startConfigReload();
    return;
  }
  auto top = centerTopViewController();
  auto pushEnabled = std::dynamic_pointer_cast<KVTPushNotificationEnabledViewController>(top);
  // In the foreground a results update shows its alert and, where the screen supports it, reloads
  // only the results, with no config reload.
  if (!receivedPushInBG_ && has(aps, "results_update")) {
    if (pushEnabled && alert) pushEnabled->displayNotification(*alert);
    auto configPush = std::dynamic_pointer_cast<KVTConfigPushEnabledViewController>(top);
    if (configPush && configPush->respondsToReloadResultsOnly()) configPush->reloadResultsOnly();
    return;
  }
  // Any other push from the background is dropped and the flag cleared.
  if (receivedPushInBG_) {
    receivedPushInBG_ = false;
    return;
  }
  // A foreground push of any other kind only shows its alert on a push-enabled screen.
  if (pushEnabled && alert) pushEnabled->displayNotification(*alert);
}
