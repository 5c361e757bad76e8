#pragma once

namespace services {

// The device's side of the services in one place, for the device program
// and test fixtures. Main thread.
//
// Installs the push service that answers the application's registrations.
void installDeviceServices();
// Back to a fresh device: forgets the users' access answers and the
// location state, and restarts the pasteboards (persistent ones stay on
// disk). The push service stays installed.
void resetDeviceServices();

}  // namespace services
