#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "shell/model/kvt_model.h"
#include "tests/kit/temp_dir.h"

namespace shelltest {

// A fresh sandbox and user defaults, the application's bundle, a pinned
// zone and locale and a reachable network. With an object store: an
// in-memory stack over the application's model. Nothing here is timed, so
// the real clock stays: loopback replies arrive in wall time.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *base::device();
    base::DeviceSettings d = saved_;
    d.sandboxRoot = (dir_.path() / "sandbox").string();
    d.bundlePath = (kit::sourceDir() / "resources").string();
    d.languages = {"en"};
    d.region = "US";
    d.timeZone = "UTC";
    d.offline = false;
    base::setDevice(d);
    base::Sandbox::createDirectories();
    base::UserDefaults::resetStandardUserDefaults();
    net::setReachabilitySource([](const net::ReachabilityTarget&) {
      return std::optional<std::uint32_t>(net::kReachabilityReachable);
    });
  }

  void TearDown() override {
    drain();
    if (withStore_) {
      StoreStack::cleanUp();
      StoreStack::initialize();
      drain();
    }
    net::setReachabilitySource({});
    base::UserDefaults::resetStandardUserDefaults();
    base::setDevice(saved_);
  }

  void useStore() {
    withStore_ = true;
    StoreStack::cleanUp();
    StoreStack::initialize();
    ST_setDefaultManagedObjectModel(KVTManagedObjectModel());
    StoreStack::setupCoreDataStackWithInMemoryStore();
  }

  template <typename F>
  void changeDevice(F change) {
    base::DeviceSettings d = *base::device();
    change(d);
    base::setDevice(d);
  }

  static base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  kit::TempDir dir_;
  base::DeviceSettings saved_;
  bool withStore_ = false;
};

}  // namespace shelltest
