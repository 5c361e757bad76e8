#pragma once

#include "platform/base/value.h"

namespace services {

// The device's push service. Once installed, each registration of the
// application for remote notifications is answered on the main queue with
// the device token (the settings' token, else one the device keeps in its
// directory) or with the settings' registration error. Notifications are
// delivered as the device would in each application state. Main thread.
class RemoteNotifications {
 public:
  static void install();
  static void uninstall();

  // The token this device hands out.
  static base::Data deviceToken();

  // Delivers a payload ("aps" with "alert", "badge", ...):
  // - active application: straight to the delegate;
  // - inactive or in the background: the device shows it and applies the
  //   badge; when the user opens it, the application comes to the
  //   foreground and gets the notification while still inactive, then
  //   becomes active.
  // Returns whether the application received it.
  static bool deliver(const base::Dictionary& payload, bool userOpensIt = true);
  // A cold start from a notification: the application launches with the
  // payload under the remote-notification launch option.
  static bool launchWithNotification(const base::Dictionary& payload);
};

}  // namespace services
