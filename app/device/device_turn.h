#pragma once

#include <optional>
#include <string>

#include "platform/ui/device.h"

namespace app {

// Turns the device as a hand would: the device's orientation changes (its
// observers hear of it) and the application's front screen (the key
// window's root, or what it presents on top) is asked to follow. True when
// the interface turned; false when the screen keeps its orientation, as a
// portrait-only screen does. Main thread.
bool turnDevice(ui::DeviceOrientation to);

// The orientation a quarter turn away, clockwise or not, as seen from the
// front; from a face-up or unknown orientation, as if from portrait.
ui::DeviceOrientation quarterTurn(ui::DeviceOrientation from, bool clockwise);

// The script's names: "portrait", "upside-down", "landscape-left" (the
// home button on the right) and "landscape-right".
std::optional<ui::DeviceOrientation> orientationNamed(const std::string& name);
std::string orientationName(ui::DeviceOrientation o);

}  // namespace app
