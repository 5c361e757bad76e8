/*
 * Process-wide device and screen singletons: Device reads idiom, model, name and system version
 * from base::device() on every call, and keeps the orientation, a nesting count of notification
 * requests and the multitasking flag itself; Screen derives its bounds from the idiom and its
 * application frame from the application's status bar.
 */
#include "platform/ui/device.h"

#include "platform/base/notification_center.h"
#include "platform/ui/application.h"

namespace ui {

Device& Device::currentDevice() {
  // Allocated once and never deleted, so the reference stays usable even during static
  // destruction.
  static auto* device = new Device();
  return *device;
}

UserInterfaceIdiom Device::userInterfaceIdiom() const {
  return base::device()->idiom == base::Idiom::Tablet ? UserInterfaceIdiom::Pad
                                                      : UserInterfaceIdiom::Phone;
}

std::string Device::model() const { return base::device()->model; }
std::string Device::name() const { return base::device()->name; }
std::string Device::systemVersion() const { return base::device()->systemVersion; }

void Device::setOrientation(DeviceOrientation o) {
  if (o == orientation_) return;
  orientation_ = o;
  // Posts only while some begin call is still unmatched; an unchanged orientation has already
  // returned above and posts nothing.
  if (generating_ > 0)
    base::NotificationCenter::defaultCenter()->post(kDeviceOrientationDidChangeNotification);
}

void Device::reset() {
  orientation_ = DeviceOrientation::Portrait;
  generating_ = 0;
  multitasking_ = true;
}

bool isPad() { return Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

Screen& Screen::mainScreen() {
  static auto* screen = new Screen();
  return *screen;
}

Rect Screen::bounds() const { return isPad() ? Rect(0, 0, 768, 1024) : Rect(0, 0, 320, 480); }

double Screen::scale() const {
  double s = base::device()->screenScale;
  return s >= 1 ? s : 1.0;
}

Rect Screen::applicationFrame() const {
  Rect b = bounds();
  if (Application::sharedApplication()->isStatusBarHidden()) return b;
  // The status bar takes the top 20 points, so on the phone the frame is (0, 20, 320, 460).
  return Rect(0, 20, b.size.width, b.size.height - 20);
}

}  // namespace ui
