#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/run_loop.h"
#include "platform/security/keychain.h"
#include "platform/services/accounts.h"
#include "platform/services/location_manager.h"
#include "platform/services/pasteboard.h"
#include "platform/services/remote_notifications.h"
#include "platform/services/settings.h"
#include "platform/ui/application.h"
#include "platform/ui/device_log.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/services/device_services.h"
#include "tests/kit/ui/screens.h"

namespace servicestest {

// A phone with a sandbox and device directory, a fresh application, pinned
// fonts, a keychain in memory, fresh service settings, no accounts, the
// device's push service and the manual clock.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace();
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
    kit::resetDeviceServices(*sandbox_);
  }
  void TearDown() override { sandbox_.reset(); }
  const std::filesystem::path& dir() const { return sandbox_->dir(); }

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

  kit::ManualClockScope clock_;
  std::optional<kit::Sandbox> sandbox_;
};

}  // namespace servicestest
