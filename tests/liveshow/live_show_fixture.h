#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "liveshow/kvt_live_show_module.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "shell/model/kvt_config.h"
#include "shell/model/kvt_model.h"
#include "shell/model/kvt_modules.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/test_server.h"

namespace liveshowtest {

// A fresh sandbox, user defaults and in-memory store over the application's
// model with the live show added; a stored configuration whose event the
// test sets; a network whose reachability the test sets; the manual clock;
// and a loopback back end answering each path with what the test gave last.
class LiveShowTest : public ::testing::Test {
 protected:
  struct Reply {
    int status = 200;
    std::string body;
    std::string etag;
  };

  void SetUp() override {
    static const bool added = [] {
      KVTAddModule(KVTLiveShowModule());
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
    setEvent("sf1");
  }

  void TearDown() override {
    drain();
    StoreStack::cleanUp();
    StoreStack::initialize();
    drain();
    net::setReachabilitySource({});
    base::UserDefaults::resetStandardUserDefaults();
    base::setDevice(saved_);
  }

  void setEvent(const std::string& mode) {
    if (!config_)
      config_ = ST_createInContext(KVTConfig::kEntityName, ST_defaultContext());
    config_->setValue("etag", "v1");
    config_->setValue("secondScreenMode", mode);
  }

  // Serves `path` with the reply given for it last (404 before).
  void answer(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    if (!replies_.count(path)) {
      server_.get(path, [this, path](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        const Reply& r = replies_[path];
        res.status = r.status;
        if (!r.etag.empty()) res.set_header("Etag", r.etag);
        if (!r.body.empty()) res.set_content(r.body, "application/json");
      });
    }
    replies_[path] = std::move(reply);
  }

  static base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  kit::TempDir dir_;
  kit::ManualClockScope clock_;
  kit::TestServer server_;
  base::DeviceSettings saved_;
  bool reachable_ = true;
  store::ManagedObjectPtr config_;
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
};

// The live show's views: the fixture above with pinned fonts, a fresh
// application, device and notification centre, and a window the test may
// make (`window_`), taken down after.
class LiveShowViewTest : public LiveShowTest {
 protected:
  void SetUp() override {
    LiveShowTest::SetUp();
    ASSERT_TRUE(gfx::pinDefaultFonts());
    ui::Application::resetSharedApplication();
    base::NotificationCenter::resetDefaultCenter();
    ui::Device::currentDevice().reset();
  }
  void TearDown() override {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    drain();
    LiveShowTest::TearDown();
    ui::Application::resetSharedApplication();
    base::NotificationCenter::resetDefaultCenter();
  }

  std::shared_ptr<ui::Window> window_;
};

// Compares a view's rendering with its reference picture under
// tests/liveshow/reference (rewritten when KVT_UPDATE_REFERENCES is set);
// up to half a percent of the pixels may differ.
inline void expectMatchesReference(ui::View& view, const std::string& name) {
  const std::string path = (kit::sourceDir() / "tests" / "liveshow" / "reference" / name).string();
  if (std::getenv("KVT_UPDATE_REFERENCES")) {
    ASSERT_TRUE(ui::writeSnapshot(view, path, 1));
  }
  auto image = ui::snapshotView(view, 1);
  ASSERT_TRUE(image);
  auto reference = gfx::Image::withContentsOfFile(path);
  ASSERT_TRUE(reference) << "missing " << path;
  const size_t diff = ui::countDifferentPixels(*image, *reference, 24);
  EXPECT_LT(diff, static_cast<size_t>(image->pixelWidth() * image->pixelHeight() / 200))
      << "pixels differ: " << diff;
}

}  // namespace liveshowtest
