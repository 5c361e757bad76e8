#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/ui/application.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"
#include "shell/config/kvt_config_service.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/sidepanel/side_panel_controller_customization.h"

// The application's delegate: sets up logging, the object model and store
// and the user defaults, builds the window with the side-panel container,
// reloads the configuration at every activation and fills or refreshes the
// container's panels from its outcomes, and routes push notifications to
// the visible screen through the screen protocols. Main thread only.
class KVTAppDelegate : public ui::Responder,
                       public ui::ApplicationDelegate,
                       public KVTConfigServiceDelegate {
 public:
  KVTAppDelegate();

  // Work that subsystems above the shell hand to the launch: the sign-up's
  // keychain clean-up of the first launch. Unset, that step does nothing.
  static void setFirstLaunchCleanUp(std::function<void()> cleanUp);

  // --- Properties ---
  const std::shared_ptr<SidePanelControllerCustomization>& viewController() const {
    return viewController_;
  }
  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::optional<std::string>& pushNotificationAlert() const { return pushNotificationAlert_; }
  void setPushNotificationAlert(std::optional<std::string> a) {
    pushNotificationAlert_ = std::move(a);
  }
  bool receivedPushInBG() const { return receivedPushInBG_; }
  void setReceivedPushInBG(bool received) { receivedPushInBG_ = received; }
  const std::shared_ptr<KVTConfigService>& configService() const { return configService_; }

  // --- Application delegate ---
  bool didFinishLaunching(ui::Application& app, const base::Dictionary& launchOptions) override;
  void didBecomeActive(ui::Application& app) override;
  bool openURL(ui::Application& app, const std::string& url, const std::string& sourceApplication,
               const base::Value& annotation) override;
  void willTerminate(ui::Application& app) override;
  void didReceiveRemoteNotification(ui::Application& app,
                                    const base::Dictionary& userInfo) override;

  // --- Configuration outcomes ---
  void successfullyReloadedConfig(const std::shared_ptr<KVTConfig>& config) override;
  void notReloadedConfig(const std::shared_ptr<KVTConfig>& config) override;
  void failedReloadingConfig(const std::string& errorText) override;

  // --- Own operations ---
  void setupPush(const base::Dictionary& launchOptions);
  void setupAnalytics();
  void setupNSUserDefaultsValues();
  void doFirstLaunchAdjustments();
  void startConfigReload();
  std::shared_ptr<KVTNavigationController> initializeNavController(
      const std::optional<std::string>& eventName);
  // A new screen of the live-show target class; null while no class bears
  // that name.
  ui::ViewControllerPtr liveShowViewController();

 private:
  void configOutcome(const std::shared_ptr<KVTConfig>& config, bool isNew);
  // The centre navigation's top screen; null unless the centre is a
  // navigation controller.
  ui::ViewControllerPtr centerTopViewController() const;

  std::shared_ptr<SidePanelControllerCustomization> viewController_;
  std::shared_ptr<ui::Window> window_;
  std::optional<std::string> pushNotificationAlert_;
  bool receivedPushInBG_ = false;
  std::shared_ptr<KVTConfigService> configService_;
};

// The store's file name.
inline constexpr const char* kKVTStoreName = "KVT.sqlite";
// Seconds the launch image is held.
inline constexpr double kLaunchImageSeconds = 3.5;
// The application's analytics tracking identifier.
inline constexpr const char* kKVTAnalyticsTrackingId = "UA-KVT-2014-1";
// Seconds between analytics dispatches.
inline constexpr double kKVTAnalyticsDispatchInterval = 30.0;
// Remote notification types the application registers for (badge, sound, alert).
inline constexpr unsigned kKVTRemoteNotificationTypes = 7;
