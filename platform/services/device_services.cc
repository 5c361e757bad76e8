/*
 * Setup only installs the push service; reset clears access grants, then location state, then
 * restarts the pasteboards.
 */
#include "platform/services/device_services.h"

#include "platform/services/accounts.h"
#include "platform/services/location_manager.h"
#include "platform/services/pasteboard.h"
#include "platform/services/remote_notifications.h"

namespace services {

void installDeviceServices() { RemoteNotifications::install(); }

void resetDeviceServices() {
  AccountStore::resetAccessGrants();
  DeviceLocation::reset();
  Pasteboard::restartDevice();
}

}  // namespace services
