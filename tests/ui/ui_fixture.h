#pragma once

#include <gtest/gtest.h>

#include "platform/base/device_settings.h"
#include "platform/gfx/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/device_log.h"
#include "platform/ui/view.h"
#include "tests/kit/manual_clock.h"

namespace uitest {

// A phone device, a fresh application, pinned fonts and the manual clock.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gfx::pinDefaultFonts());
    base::DeviceSettings settings;
    settings.idiom = base::Idiom::Phone;
    base::setDevice(settings);
    ui::Application::resetSharedApplication();
    ui::DeviceLog::shared().clear();
    ui::Device::currentDevice().reset();
    ui::View::setAnimationsEnabled(true);
  }
  void TearDown() override {
    rl::RunLoop::main().runUntilIdle();
    ui::Application::resetSharedApplication();
  }
  // Runs the main loop for `seconds` of manual clock.
  void run(double seconds) {
    rl::RunLoop::main().runUntil([] { return false; }, seconds);
  }
  void idle() { rl::RunLoop::main().runUntilIdle(); }

  kit::ManualClockScope clock_;
};

}  // namespace uitest
