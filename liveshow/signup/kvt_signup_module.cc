/*
 * Builds the sign-up module. Its registration step makes both sign-up screens available by name
 * and installs a first-launch clean-up that erases the sign-up keychain items and certificate
 * files through a fresh service.
 */
#include "liveshow/signup/kvt_signup_module.h"

#include "liveshow/signup/kvt_first_launch_signup_view_controller.h"
#include "liveshow/signup/kvt_signup_service.h"
#include "liveshow/signup/kvt_signup_view_controller.h"
#include "platform/ui/class_registry.h"
#include "shell/app/kvt_app_delegate.h"

KVTModule KVTSignupModule() {
  KVTModule module;
  module.registerClasses = [] {
    ui::ClassRegistry::registerClass<KVTSignupViewController>("KVTSignupViewController");
    ui::ClassRegistry::registerClass<KVTFirstLaunchSignupViewController>(
        KVTFirstLaunchSignupViewController::kClassName);
    KVTAppDelegate::setFirstLaunchCleanUp([] { KVTSignupService::init()->cleanUpKeychain(); });
  };
  return module;
}
