/*
 * Registers one sandbox step that installs fresh device services over the given settings and an
 * in-memory keychain, and undoes them in the opposite order.
 */
#include "tests/kit/services/device_services.h"

#include "platform/security/keychain.h"
#include "platform/services/device_services.h"
#include "platform/services/remote_notifications.h"

namespace kit {

void resetDeviceServices(Sandbox& sandbox, const services::ServiceSettings& settings) {
  sandbox.step(
      [&settings] {
        services::setServiceSettings(settings);
        sec::setDefaultKeychain(sec::Keychain::inMemory());
        services::resetDeviceServices();
        services::installDeviceServices();
      },
      [] {
        services::RemoteNotifications::uninstall();
        services::resetDeviceServices();
        sec::setDefaultKeychain(nullptr);
        services::setServiceSettings({});
      });
}

}  // namespace kit
