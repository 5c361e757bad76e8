/*
 * Hands process start over to the application: makes the named delegate, installs it on the shared
 * application, stops the main run loop once termination is posted, launches, and runs the loop
 * until that stop.
 */
#include "platform/ui/application_main.h"

#include "platform/base/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/class_registry.h"

namespace ui {

int applicationMain(int argc, char** argv, const std::string& principalClassName,
                    const std::string& delegateClassName, const base::Dictionary& launchOptions) {
  (void)argc;
  (void)argv;
  (void)principalClassName;
  auto delegate =
      std::dynamic_pointer_cast<ApplicationDelegate>(ClassRegistry::make(delegateClassName));
  if (!delegate) return 1;
  auto app = Application::sharedApplication();
  app->setDelegate(delegate);
  // Only its address matters; it gives the observer an identity so the same registration can be
  // removed after the loop returns.
  static int token;
  base::NotificationCenter::defaultCenter()->addObserver(
      &token, kApplicationWillTerminateNotification, nullptr,
      [](const base::Notification&) { rl::RunLoop::main().stop(); });
  app->launch(launchOptions);
  rl::RunLoop::main().run();
  base::NotificationCenter::defaultCenter()->removeObserver(&token);
  return 0;
}

}  // namespace ui
