/*
 * Hands the sandbox a step whose two actions reset the shared application; the first also resets
 * the current device and turns animations on. It then reports whether the default fonts could be
 * pinned.
 */
#include "tests/kit/ui/screens.h"

#include "platform/gfx/font.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/view.h"

namespace kit {

bool resetScreens(Sandbox& sandbox) {
  sandbox.step(
      [] {
        ui::Application::resetSharedApplication();
        ui::Device::currentDevice().reset();
        ui::View::setAnimationsEnabled(true);
      },
      [] { ui::Application::resetSharedApplication(); });
  return gfx::pinDefaultFonts();
}

}  // namespace kit
