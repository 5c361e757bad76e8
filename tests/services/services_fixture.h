#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/device_settings.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/security/keychain.h"
#include "platform/services/accounts.h"
#include "platform/services/device_services.h"
#include "platform/services/location_manager.h"
#include "platform/services/pasteboard.h"
#include "platform/services/remote_notifications.h"
#include "platform/services/settings.h"
#include "platform/ui/application.h"
#include "platform/ui/device_log.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/temp_dir.h"

namespace servicestest {

// A phone with a device directory, a keychain in memory, fresh service
// settings, no accounts, the device's push service and the manual clock.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gfx::pinDefaultFonts());
    base::DeviceSettings settings;
    settings.deviceDirectory = (dir_.path() / "device").string();
    settings.sandboxRoot = (dir_.path() / "sandbox").string();
    base::setDevice(settings);
    services::setServiceSettings({});
    sec::setDefaultKeychain(sec::Keychain::inMemory());
    services::resetDeviceServices();
    ui::Application::resetSharedApplication();
    ui::DeviceLog::shared().clear();
    services::installDeviceServices();
  }
  void TearDown() override {
    rl::RunLoop::main().runUntilIdle();
    services::RemoteNotifications::uninstall();
    ui::Application::resetSharedApplication();
    services::resetDeviceServices();
    sec::setDefaultKeychain(nullptr);
    base::setDevice({});
    services::setServiceSettings({});
  }

  void setServices(const std::function<void(services::ServiceSettings&)>& change) {
    services::ServiceSettings s = *services::serviceSettings();
    change(s);
    services::setServiceSettings(s);
  }
  static void idle() { rl::RunLoop::main().runUntilIdle(); }
  // Runs the main loop until the flag is set (dispatch work is waited for).
  static bool runUntil(const std::function<bool()>& done) {
    return rl::RunLoop::main().runUntil(done, 30);
  }
  static std::vector<std::string> log(const std::string& category) {
    return ui::DeviceLog::shared().entries(category);
  }

  kit::TempDir dir_;
  kit::ManualClockScope clock_;
};

}  // namespace servicestest
