#include "app/device/device_turn.h"

#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace app {

bool turnDevice(ui::DeviceOrientation to) {
  ui::Device::currentDevice().setOrientation(to);
  const int value = static_cast<int>(to);
  // Face up or down gives the interface no new orientation.
  if (value < 1 || value > 4) return false;
  // The device's and the interface's orientations share their numbers:
  // the device turned left shows the interface turned right.
  const auto interface = static_cast<ui::InterfaceOrientation>(value);
  auto application = ui::Application::sharedApplication();
  ui::Window* window = application->keyWindow();
  auto front = window ? std::dynamic_pointer_cast<ui::ViewController>(window->rootViewController())
                      : nullptr;
  if (!front) return false;
  while (auto presented = front->presentedViewController()) front = presented;
  if (!front->rotateToInterfaceOrientation(interface)) return false;
  application->setStatusBarOrientation(interface);
  return true;
}

ui::DeviceOrientation quarterTurn(ui::DeviceOrientation from, bool clockwise) {
  using O = ui::DeviceOrientation;
  // Clockwise, as seen from the front: the home button goes from the bottom
  // to the left, the top, the right.
  static constexpr O kClockwise[] = {O::Portrait, O::LandscapeRight, O::PortraitUpsideDown,
                                     O::LandscapeLeft};
  int at = 0;
  for (int i = 0; i < 4; ++i)
    if (kClockwise[i] == from) at = i;
  return kClockwise[(at + (clockwise ? 1 : 3)) % 4];
}

std::optional<ui::DeviceOrientation> orientationNamed(const std::string& name) {
  using O = ui::DeviceOrientation;
  if (name == "portrait") return O::Portrait;
  if (name == "upside-down") return O::PortraitUpsideDown;
  if (name == "landscape-left") return O::LandscapeLeft;
  if (name == "landscape-right") return O::LandscapeRight;
  return std::nullopt;
}

std::string orientationName(ui::DeviceOrientation o) {
  using O = ui::DeviceOrientation;
  switch (o) {
    case O::Portrait:
      return "portrait";
    case O::PortraitUpsideDown:
      return "upside-down";
    case O::LandscapeLeft:
      return "landscape-left";
    case O::LandscapeRight:
      return "landscape-right";
    default:
      return "portrait";
  }
}

}  // namespace app
