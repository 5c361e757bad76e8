#pragma once

#include "tests/kit/sandbox.h"

namespace kit {

// Adds to the sandbox a fresh application and device, animations on, and
// the fonts pinned to the bundled ones; false when the fonts cannot be
// pinned (the test should stop).
[[nodiscard]] bool resetScreens(Sandbox& sandbox);

}  // namespace kit
