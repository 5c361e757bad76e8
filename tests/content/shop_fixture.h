#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "content/shop/kvt_shop_module.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "shell/model/kvt_model.h"
#include "shell/model/kvt_modules.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/test_server.h"

namespace shoptest {

// A fresh sandbox and user defaults, the application's bundle with the shop
// module added, a pinned zone and locale, a network whose reachability the
// test sets, an in-memory store over the application's model, the manual
// clock, and a loopback back end whose replies the test scripts.
class ShopTest : public ::testing::Test {
 protected:
  // What the scripted back end answers on a path.
  struct Reply {
    int status = 200;
    std::string etag;  // empty: no "Etag" header
    std::string body;
  };

  void SetUp() override {
    static const bool added = [] {
      KVTAddModule(KVTShopModule());
      return true;
    }();
    (void)added;
    saved_ = *base::device();
    base::DeviceSettings d = saved_;
    d.sandboxRoot = (dir_.path() / "sandbox").string();
    d.bundlePath = (kit::sourceDir() / "resources").string();
    d.languages = {"en"};
    d.region = "US";
    d.timeZone = "UTC";
    d.offline = false;
    d.backendURL = server_.url("");
    base::setDevice(d);
    base::Sandbox::createDirectories();
    base::UserDefaults::resetStandardUserDefaults();
    net::setReachabilitySource([this](const net::ReachabilityTarget&) {
      return std::optional<std::uint32_t>(reachable_ ? net::kReachabilityReachable : 0u);
    });
    StoreStack::cleanUp();
    StoreStack::initialize();
    ST_setDefaultManagedObjectModel(KVTManagedObjectModel());
    StoreStack::setupCoreDataStackWithInMemoryStore();
  }

  void TearDown() override {
    release();
    drain();
    StoreStack::cleanUp();
    StoreStack::initialize();
    drain();
    net::setReachabilitySource({});
    base::UserDefaults::resetStandardUserDefaults();
    base::setDevice(saved_);
  }

  // Answers `path` with the reply given last (held while `hold` is on).
  void route(const std::string& path) {
    server_.get(path, [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      held_.wait(lock, [&] { return !hold_; });
      res.status = reply_.status;
      if (!reply_.etag.empty()) res.set_header("Etag", reply_.etag);
      if (!reply_.body.empty()) res.set_content(reply_.body, "application/json");
    });
  }
  void answer(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    held_.notify_all();
  }
  std::string lastIfNoneMatch() const {
    auto seen = server_.requests();
    if (seen.empty()) return "<no request>";
    return seen.back().hasHeader("If-None-Match") ? seen.back().header("If-None-Match")
                                                  : "<none>";
  }

  static base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  kit::TempDir dir_;
  kit::ManualClockScope clock_;
  kit::TestServer server_;
  base::DeviceSettings saved_;
  std::atomic<bool> reachable_ = true;
  std::mutex mutex_;
  std::condition_variable held_;
  bool hold_ = false;
  Reply reply_;
};

}  // namespace shoptest
