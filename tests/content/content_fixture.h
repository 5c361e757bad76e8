#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "content/kvt_timeline_module.h"
#include "platform/base/json.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/sandbox.h"

namespace contenttest {

// Adds the timeline module to the application's object model once per
// process, as the device program does at start-up.
inline void addTimelineModuleOnce() {
  static const bool added = [] {
    KVTAddModule(KVTTimelineModule());
    return true;
  }();
  (void)added;
}

// A fresh sandbox and user defaults, the application's bundle, a pinned zone
// and locale, a reachable network (switchable) and, with useStore, an
// in-memory store over the application's model with the timeline module.
class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    addTimelineModuleOnce();
    sandbox_.emplace();
    kit::resetServices(*sandbox_);
  }
  void TearDown() override { sandbox_.reset(); }
  void useStore() { kit::useAppStore(*sandbox_); }
  void setReachable(bool reachable) { sandbox_->setReachable(reachable); }
  static base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  std::optional<kit::Sandbox> sandbox_;
};

// Parses JSON text written in a test; fails the test on bad text.
inline base::Value json(const std::string& text) {
  base::Value value = base::JSONSerialization::JSONObjectWithData(text);
  EXPECT_FALSE(value.isAbsent()) << text;
  return value;
}

}  // namespace contenttest
