#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/user_defaults.h"
#include "platform/base/device_settings.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/sandbox.h"

namespace shelltest {

// A fresh sandbox and user defaults, the application's bundle, a pinned
// zone and locale and a reachable network. With an object store: an
// in-memory stack over the application's model. Nothing here is timed, so
// the real clock stays: loopback replies arrive in wall time.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { sandbox_.emplace(); }
  void TearDown() override { sandbox_.reset(); }

  void useStore() { kit::useAppStore(*sandbox_); }
  template <typename F>
  void changeDevice(F change) {
    kit::Sandbox::changeDevice(change);
  }
  const std::filesystem::path& dir() const { return sandbox_->dir(); }

  static base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  std::optional<kit::Sandbox> sandbox_;
};

}  // namespace shelltest
