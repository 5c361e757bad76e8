#pragma once

#include "platform/services/settings.h"
#include "tests/kit/sandbox.h"

namespace kit {

// Adds to the sandbox the device's services as a fresh install has them: the
// given service settings, a keychain in memory, and the device services
// (push included) installed anew and taken down after.
void resetDeviceServices(Sandbox& sandbox, const services::ServiceSettings& settings = {});

}  // namespace kit
