#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/ui/reference.h"
#include "tests/sdk_friendnet/fn_fixture.h"

namespace fntest {

inline std::string sourceDir() {
  const char* dir = std::getenv("KVT_SOURCE_DIR");
  return dir ? dir : KVT_FN_SOURCE_DIR;
}

// FNTest on a phone with the application's bundle (the SDK's resource
// bundles), pinned fonts, the manual clock and a key window.
class FNUITest : public FNTest {
 protected:
  void SetUp() override {
    FNTest::SetUp();
    ASSERT_TRUE(gfx::pinDefaultFonts());
    base::DeviceSettings settings = *base::device();
    settings.idiom = base::Idiom::Phone;
    settings.bundlePath = sourceDir() + "/resources";
    base::setDevice(settings);
    FNUtility::resetForTesting();
    ui::Application::resetSharedApplication();
    base::NotificationCenter::resetDefaultCenter();
    ui::Device::currentDevice().reset();
    ui::View::setAnimationsEnabled(false);
    window_ = std::make_shared<ui::Window>();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    idle();
    window_.reset();
    ui::View::setAnimationsEnabled(true);
    ui::Application::resetSharedApplication();
    base::NotificationCenter::resetDefaultCenter();
    FNTest::TearDown();
  }
  // Runs the main loop for `seconds` of manual clock.
  void run(double seconds) {
    rl::RunLoop::main().runUntil([] { return false; }, seconds);
  }
  void idle() { rl::RunLoop::main().runUntilIdle(); }

  // Compares a snapshot with its reference in tests/sdk_friendnet/reference
  // (rewritten when KVT_UPDATE_REFERENCES is set).
  void expectMatchesReference(ui::View& view, const std::string& name) {
    kit::Budget budget;
    budget.pixels = 60;
    kit::expectMatchesReference(view, sourceDir() + "/tests/sdk_friendnet/reference/" + name, budget);
  }

  kit::ManualClockScope clock_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace fntest
