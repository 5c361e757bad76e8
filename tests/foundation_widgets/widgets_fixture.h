#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/widgets/progress_overlay.h"
#include "platform/base/device_settings.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/ui/reference.h"

namespace widgetstest {

inline std::string sourceDir() {
  const char* dir = std::getenv("KVT_SOURCE_DIR");
  return dir ? dir : KVT_WIDGETS_SOURCE_DIR;
}

inline std::string referencePath(const std::string& name) {
  return sourceDir() + "/tests/foundation_widgets/reference/" + name;
}

// A phone with the application's bundle, pinned fonts, the manual clock, a
// fresh application, notification centre and overlay, and a key window.
class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gfx::pinDefaultFonts());
    base::DeviceSettings settings;
    settings.idiom = base::Idiom::Phone;
    settings.bundlePath = sourceDir() + "/resources";
    base::setDevice(settings);
    ui::Application::resetSharedApplication();
    base::NotificationCenter::resetDefaultCenter();
    ui::Device::currentDevice().reset();
    ui::Keyboard::shared().reset();
    ui::View::setAnimationsEnabled(true);
    ProgressOverlay::resetSharedView();
    window_ = std::make_shared<ui::Window>();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    ProgressOverlay::resetSharedView();
    idle();
    ui::Keyboard::shared().reset();
    window_.reset();
    ui::Application::resetSharedApplication();
    base::NotificationCenter::resetDefaultCenter();
  }
  // Runs the main loop for `seconds` of manual clock.
  void run(double seconds) {
    rl::RunLoop::main().runUntil([] { return false; }, seconds);
  }
  void idle() { rl::RunLoop::main().runUntilIdle(); }

  // Compares a snapshot of the view with a reference (rewritten when
  // KVT_UPDATE_REFERENCES is set); text anti-aliasing may differ a little.
  void expectMatchesReference(ui::View& view, const std::string& name) {
    kit::Budget budget;
    budget.pixels = 60;
    kit::expectMatchesReference(view, referencePath(name), budget, 0);
  }

  kit::ManualClockScope clock_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace widgetstest
