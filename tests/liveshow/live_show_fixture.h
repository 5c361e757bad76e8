#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "liveshow/kvt_live_show_module.h"
#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"
#include "shell/model/kvt_config.h"
#include "shell/model/kvt_model.h"
#include "shell/model/kvt_modules.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/test_server.h"
#include "tests/kit/ui/reference.h"
#include "tests/kit/ui/screens.h"

namespace liveshowtest {

// A fresh sandbox, user defaults and in-memory store over the application's
// model with the live show added; a stored configuration whose event the
// test sets; a network whose reachability the test sets; the manual clock;
// and a loopback back end answering each path with what the test gave last.
class LiveShowTest : public ::testing::Test {
 protected:
  using Reply = kit::ScriptedServer::Reply;

  void SetUp() override {
    static const bool added = [] {
      KVTAddModule(KVTLiveShowModule());
      return true;
    }();
    (void)added;
    sandbox_.emplace(kit::Sandbox::Options{server_.url("")});
    kit::useAppStore(*sandbox_);
    setEvent("sf1");
  }
  void TearDown() override { sandbox_.reset(); }

  void setEvent(const std::string& mode) {
    if (!config_)
      config_ = ST_createInContext(KVTConfig::kEntityName, ST_defaultContext());
    config_->setValue("etag", "v1");
    config_->setValue("secondScreenMode", mode);
  }

  // Serves `path` with the reply given for it last (404 before).
  void answer(const std::string& path, Reply reply) { server_.answer(path, std::move(reply)); }
  void setReachable(bool reachable) { sandbox_->setReachable(reachable); }
  const std::filesystem::path& dir() const { return sandbox_->dir(); }

  static base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  kit::ManualClockScope clock_;
  kit::ScriptedServer server_;
  std::optional<kit::Sandbox> sandbox_;
  store::ManagedObjectPtr config_;
};

// The live show's views: the fixture above with pinned fonts, a fresh
// application, device and notification centre, and a window the test may
// make (`window_`), taken down after.
class LiveShowViewTest : public LiveShowTest {
 protected:
  void SetUp() override {
    LiveShowTest::SetUp();
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
  }
  void TearDown() override {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    LiveShowTest::TearDown();
  }

  std::shared_ptr<ui::Window> window_;
};

// Compares a view's rendering with its reference picture under
// tests/liveshow/reference.
inline void expectMatchesReference(ui::View& view, const std::string& name) {
  kit::expectMatchesReference(view, kit::referencePath("liveshow", name));
}

}  // namespace liveshowtest
