#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "platform/base/device_settings.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/device_log.h"
#include "platform/ui/view.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/ui/screens.h"

namespace uitest {

// A phone in a sandbox, a fresh application, pinned fonts and the manual clock.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace();
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
  }
  void TearDown() override { sandbox_.reset(); }
  // Runs the main loop for `seconds` of manual clock.
  void run(double seconds) {
    rl::RunLoop::main().runUntil([] { return false; }, seconds);
  }
  void idle() { rl::RunLoop::main().runUntilIdle(); }

  kit::ManualClockScope clock_;
  std::optional<kit::Sandbox> sandbox_;
};

}  // namespace uitest
