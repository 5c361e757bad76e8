#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/imagecache/web_image_cache.h"
#include "foundation/imagecache/web_image_downloader.h"
#include "foundation/imagecache/web_image_manager.h"
#include "platform/base/device_settings.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/image.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/sandbox.h"

namespace imagetest {

// A w x h image of one colour.
inline std::shared_ptr<gfx::Image> solid(int w, int h, std::uint32_t argb = 0xFF3366CC) {
  auto bitmap = gfx::Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bitmap->row(y)[x] = argb;
  return gfx::Image::withBitmap(std::move(bitmap));
}

inline std::string png(int w, int h) {
  auto data = gfx::encodePNG(*solid(w, h));
  return std::string(data->begin(), data->end());
}

inline std::string progressiveJPEG(int w, int h) {
  auto bitmap = gfx::Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bitmap->row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>((x * 7) & 255) << 16 |
                          static_cast<std::uint32_t>((y * 5) & 255) << 8;
  auto data = gfx::encodeJPEG(*gfx::Image::withBitmap(std::move(bitmap)), 0.9, true);
  return std::string(data->begin(), data->end());
}

// A sandbox of its own and fresh shared instances for every test.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace();
    sandbox_->step(
        [] {
          WebImageManager::resetSharedManager();
          WebImageCache::resetSharedImageCache();
        },
        [] {
          WebImageManager::resetSharedManager();
          WebImageCache::resetSharedImageCache();
          rl::RunLoop::main().runUntilIdle();
        });
  }
  void TearDown() override { sandbox_.reset(); }

  // Runs the main loop until the cache's queue has done what was queued.
  static void drain(const std::shared_ptr<WebImageCache>& cache) {
    bool done = false;
    cache->ioQueue()->async([&] { rl::mainQueue()->async([&] { done = true; }); });
    rl::RunLoop::main().runUntil([&] { return done; });
  }

  std::optional<kit::Sandbox> sandbox_;
};

}  // namespace imagetest

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/kit/test_server.h"

namespace imagetest {

// Holds server handlers until the test opens it (or it is destroyed).
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // A safety limit keeps a forgotten gate from hanging the server's shutdown.
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Serves `body` with its length after the gate opens.
inline kit::TestServer::Handler gated(std::shared_ptr<Gate> gate, std::string body,
                                      std::atomic<int>* active = nullptr,
                                      std::atomic<int>* peak = nullptr) {
  return [=](const httplib::Request&, httplib::Response& res) {
    if (active) {
      int now = ++*active;
      int seen = peak->load();
      while (now > seen && !peak->compare_exchange_weak(seen, now)) {
      }
    }
    gate->wait();
    if (active) --*active;
    res.set_content(body, "image/png");
  };
}

// Sends the first `head` bytes of `body` (with the whole length declared),
// then the rest once the gate opens.
inline kit::TestServer::Handler split(std::shared_ptr<Gate> gate, std::string body,
                                      std::size_t head) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "image/jpeg",
                             [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write(body.data(), head);
                               gate->wait();
                               return sink.write(body.data() + offset, body.size() - offset);
                             });
  };
}

}  // namespace imagetest
