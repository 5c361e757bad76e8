#pragma once

#include <memory>
#include <string>

#include "platform/base/device_settings.h"
#include "platform/ui/types.h"

namespace ui {

inline constexpr const char* kDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";

enum class DeviceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4,
  FaceUp = 5,
  FaceDown = 6
};
enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// The device: idiom, model and system from the device settings, and the
// physical orientation (set by the device program or tests). Main thread.
class Device {
 public:
  static Device& currentDevice();

  UserInterfaceIdiom userInterfaceIdiom() const;
  std::string model() const;
  std::string name() const;
  std::string systemName() const { return "iOS"; }
  std::string systemVersion() const;
  bool isMultitaskingSupported() const { return multitasking_; }
  // The oldest models cannot switch to another application (tests).
  void setMultitaskingSupported(bool supported) { multitasking_ = supported; }

  DeviceOrientation orientation() const { return orientation_; }
  // Changes the orientation and posts the did-change notification when
  // notifications are being generated and it changed.
  void setOrientation(DeviceOrientation o);
  void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
  void endGeneratingDeviceOrientationNotifications() {
    if (generating_ > 0) --generating_;
  }
  bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }
  // Back to portrait, multitasking and no notifications (tests).
  void reset();

 private:
  DeviceOrientation orientation_ = DeviceOrientation::Portrait;
  bool multitasking_ = true;
  int generating_ = 0;
};

// True on the tablet idiom.
bool isPad();

// The screen: 320 x 480 points on the phone, 768 x 1024 on the tablet, at
// the device settings' scale (2 on the retina models). Main thread.
class Screen {
 public:
  static Screen& mainScreen();
  Rect bounds() const;
  double scale() const;
  // The bounds less the status bar when it shows.
  Rect applicationFrame() const;
};

}  // namespace ui
