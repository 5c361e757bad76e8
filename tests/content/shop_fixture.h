#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "content/shop/kvt_shop_module.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "shell/model/kvt_modules.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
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
    sandbox_.emplace(kit::Sandbox::Options{server_.url("")});
    kit::useAppStore(*sandbox_);
  }
  void TearDown() override {
    server_.release();
    sandbox_.reset();
  }

  // Answers `path` with the reply given last (held while `hold` is on).
  void route(const std::string& path) {
    path_ = path;
    answer({});
  }
  void answer(const Reply& reply) { server_.answer(path_, {reply.status, reply.body, reply.etag}); }
  void hold() { server_.hold(); }
  void release() { server_.release(); }
  std::string lastIfNoneMatch() const { return server_.lastHeader("If-None-Match", "<none>"); }
  void setReachable(bool reachable) { sandbox_->setReachable(reachable); }

  static base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  kit::ManualClockScope clock_;
  kit::ScriptedServer server_;
  std::optional<kit::Sandbox> sandbox_;
  std::string path_;
};

}  // namespace shoptest
