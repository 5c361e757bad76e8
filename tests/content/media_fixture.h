/*
 * Provides a gtest fixture for content screens. Each test gets fresh screens, overlay and shared
 * image singletons, a cleared device log and the media classes registered, and runs the main run
 * loop to let work settle. `show` puts a controller in a new key window, which `TearDown` detaches
 * and releases before the base fixture's teardown. The helpers store a configuration, import JSON
 * as a typed object and put solid-colour images into the shared cache. `MediaClockTest` adds a
 * member clock scope, so the manual clock is active from before `SetUp` until after `TearDown`.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/kvt_media_module.h"
#include "content/widgets/flip_number_view.h"
#include "foundation/imagecache/web_image_cache.h"
#include "foundation/imagecache/web_image_manager.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/device_input.h"
#include "platform/ui/device_log.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/window.h"
#include "shell/model/kvt_config.h"
#include "tests/content/content_fixture.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/ui/reference.h"
#include "tests/kit/ui/screens.h"

namespace contenttest {

// Screens and widgets on a window, with pinned fonts, a fresh application,
// notification centre, overlay, image cache and device log, the media
// classes registered and, unless a test needs the real clock for loopback
// replies, the manual clock.
class MediaTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    // A failed reset ends `SetUp` here, so the test body does not run against stale screens.
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
    kit::resetOverlay(*sandbox_);
    // The second closure resets the same image singletons as the first, with the manager and cache
    // in the other order; only the first also clears the device log.
    sandbox_->step(
        [] {
          FlipNumberViewImageFactory::resetSharedInstance();
          WebImageCache::resetSharedImageCache();
          WebImageManager::resetSharedManager();
          ui::DeviceLog::shared().clear();
        },
        [] {
          FlipNumberViewImageFactory::resetSharedInstance();
          WebImageManager::resetSharedManager();
          WebImageCache::resetSharedImageCache();
        });
    // Registration follows the resets, so the media classes are registered after the shared state
    // has been replaced.
    KVTMediaModule().registerClasses();
  }
  void TearDown() override {
    // The root controller is detached before the window is released, so the screen lets go of the
    // window before `ContentTest::TearDown` runs.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    ContentTest::TearDown();
  }

  static void setPad(bool pad) { kit::Sandbox::setPad(pad); }
  // Shows `root` full screen in a fresh key window.
  void show(const std::shared_ptr<ui::ViewController>& root) {
    // Each call builds a new window the size of the main screen; any earlier window held in
    // `window_` is released by the assignment.
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    // Half a second of run loop lets the window appear and lay out before the test inspects it.
    run(0.5);
  }
  std::shared_ptr<ui::NavigationController> showInNavigation(
      const std::shared_ptr<ui::ViewController>& screen) {
    auto nav = ui::NavigationController::withRootViewController(screen);
    show(nav);
    return nav;
  }
  // The predicate never reports done, so the main run loop always spins for the full `seconds`.
  static void run(double seconds) {
    rl::RunLoop::main().runUntil([] { return false; }, seconds);
  }
  // Stops as soon as `done` returns true, or after 10 seconds by default, and returns what the run
  // loop's `runUntil` returns.
  static bool runUntil(const std::function<bool()>& done, double seconds = 10) {
    return rl::RunLoop::main().runUntil(done, seconds);
  }

  // A stored configuration with the show dates and phase.
  static std::shared_ptr<KVTConfig> storeConfig(std::optional<base::Date> sf1,
                                                std::optional<base::Date> sf2,
                                                std::optional<base::Date> fin,
                                                const std::string& mode = "pre-event") {
    // The object is inserted into the default context, so later fetches from that context find it.
    auto config = std::dynamic_pointer_cast<KVTConfig>(
        ST_defaultContext()->insertNewObject(KVTConfig::kEntityName));
    // A date that is `std::nullopt` is not set at all, leaving that attribute unset instead of
    // holding an empty value.
    if (sf1) config->setValue("semiFinal1", base::Value(*sf1));
    if (sf2) config->setValue("semiFinal2", base::Value(*sf2));
    if (fin) config->setValue("final", base::Value(*fin));
    config->setValue("secondScreenMode", base::Value(mode));
    // The heartbeat URI is set on every stored configuration, whatever dates and mode are passed.
    config->setValue("heartbeatURI", base::Value(std::string("http://feed.example/heartbeat/")));
    return config;
  }

  template <typename T>
  static std::shared_ptr<T> import(const std::string& text) {
    // The cast yields null when the imported object is not a `T`.
    return std::dynamic_pointer_cast<T>(ST_importFromObject(T::kEntityName, json(text)));
  }

  // A picture of one colour, for the image cache.
  static std::shared_ptr<gfx::Image> solidImage(double w, double h, ui::Color color) {
    // The bitmap is exactly `w` by `h`, and the fill covers all of it, so every pixel has `color`.
    auto ctx = gfx::Context::createBitmap({w, h}, 1, false);
    ctx->setFillColor(color);
    ctx->fillRect({0, 0, w, h});
    return ctx->makeImage();
  }
  // Puts an image in the shared cache's memory under the URL.
  static void cacheImage(const std::string& url, std::shared_ptr<gfx::Image> image) {
    WebImageCache::sharedImageCache()->storeImage(image, url, false);
  }

  // Looks up the reference picture `name` under the "content" reference set.
  static void expectMatchesReference(ui::View& view, const std::string& name) {
    kit::expectMatchesReference(view, kit::referencePath("content", name));
  }

  std::shared_ptr<ui::Window> window_;
};

// MediaTest on the manual clock.
class MediaClockTest : public MediaTest {
 protected:
  kit::ManualClockScope clock_;
};

}  // namespace contenttest
