#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "content/kvt_timeline_module.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "platform/security/keychain.h"
#include "platform/services/accounts.h"
#include "platform/services/settings.h"
#include "platform/ui/navigation_bar.h"
#include "shell/model/kvt_model.h"
#include "tests/kit/temp_dir.h"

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
    saved_ = *base::device();
    base::DeviceSettings d = saved_;
    d.sandboxRoot = (dir_.path() / "sandbox").string();
    d.bundlePath = (kit::sourceDir() / "resources").string();
    d.languages = {"en"};
    d.region = "US";
    d.timeZone = "UTC";
    d.offline = false;
    d.deviceDirectory = (dir_.path() / "device").string();
    base::setDevice(d);
    services::setServiceSettings({});
    sec::setDefaultKeychain(sec::Keychain::inMemory());
    services::AccountStore::resetAccessGrants();
    base::Sandbox::createDirectories();
    base::UserDefaults::resetStandardUserDefaults();
    // A styled navigation controller sets the bars' appearance for the
    // whole process: each test starts from the plain one.
    ui::NavigationBar::appearance() = {};
    net::setReachabilitySource([this](const net::ReachabilityTarget&) {
      return std::optional<std::uint32_t>(reachable_ ? net::kReachabilityReachable : 0u);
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
    services::AccountStore::resetAccessGrants();
    sec::setDefaultKeychain(nullptr);
    services::setServiceSettings({});
    base::setDevice(saved_);
  }
  void useStore() {
    withStore_ = true;
    StoreStack::cleanUp();
    StoreStack::initialize();
    ST_setDefaultManagedObjectModel(KVTManagedObjectModel());
    StoreStack::setupCoreDataStackWithInMemoryStore();
  }
  static base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  kit::TempDir dir_;
  base::DeviceSettings saved_;
  bool withStore_ = false;
  bool reachable_ = true;
};

// Parses JSON text written in a test; fails the test on bad text.
inline base::Value json(const std::string& text) {
  base::Value value = base::JSONSerialization::JSONObjectWithData(text);
  EXPECT_FALSE(value.isAbsent()) << text;
  return value;
}

}  // namespace contenttest
