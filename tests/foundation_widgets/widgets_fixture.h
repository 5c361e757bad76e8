#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/widgets/progress_overlay.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/ui/reference.h"
#include "tests/kit/ui/screens.h"

namespace widgetstest {

// A phone in a sandbox with the application's bundle, pinned fonts, the
// manual clock, a fresh application, notification centre, keyboard and
// overlay, and a key window.
class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace();
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
    sandbox_->step([] { ui::Keyboard::shared().reset(); },
                   [] { ui::Keyboard::shared().reset(); });
    sandbox_->step([] { ProgressOverlay::resetSharedView(); },
                   [this] {
                     ProgressOverlay::resetSharedView();
                     rl::RunLoop::main().runUntilIdle();
                     window_.reset();
                   });
    window_ = std::make_shared<ui::Window>();
    window_->makeKeyAndVisible();
  }
  void TearDown() override { sandbox_.reset(); }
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
    kit::expectMatchesReference(view, kit::referencePath("foundation_widgets", name), budget, 0);
  }

  kit::ManualClockScope clock_;
  std::optional<kit::Sandbox> sandbox_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace widgetstest
