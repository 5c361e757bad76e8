// deps: foundation_imagecache kvt_testkit
// 1,000 cached images looked up from memory and from disk, and 100 image
// downloads from a loopback server, each reported per lookup or download.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/outcome.h"
#include "foundation/imagecache/web_image_cache.h"
#include "foundation/imagecache/web_image_downloader.h"
#include "platform/base/device_settings.h"
#include "platform/gfx/image.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/test_server.h"

namespace {

constexpr int kImages = 1000;
constexpr int kDownloads = 100;

// A 64 x 64 opaque gradient with red 4·x and blue 4·y, so each channel ranges from 0 to 252.
std::shared_ptr<gfx::Image> sample() {
  auto bitmap = gfx::Bitmap::create(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) bitmap->row(y)[x] = 0xFF000000u | (x * 4) << 16 | (y * 4);
  return gfx::Image::withBitmap(std::move(bitmap));
}

std::string key(int i) { return "http://127.0.0.1/bench/" + std::to_string(i) + ".png"; }

// A cache in a sandbox of its own, filled with the images on disk and in memory.
std::shared_ptr<WebImageCache> filledCache() {
  // Allocated once and kept for the whole process, so the cache's sandbox stays in place for every
  // benchmark.
  static kit::TempDir* dir = new kit::TempDir;
  // The sandbox root is installed before the cache is created, so its files go under the temporary
  // directory.
  static std::shared_ptr<WebImageCache> cache = [] {
    base::DeviceSettings settings = *base::device();
    settings.sandboxRoot = dir->path().string();
    base::setDevice(settings);
    auto c = WebImageCache::initWithNamespace("bench");
    auto image = sample();
    auto png = gfx::encodePNG(*image);
    for (int i = 0; i < kImages; ++i) c->storeImage(image, png, key(i), true);
    // An empty block run synchronously waits for the stores queued ahead of it, so the disk copies
    // are written before any lookup.
    c->ioQueue()->sync([] {});
    return c;
  }();
  return cache;
}

void BM_MemoryLookup(benchmark::State& state) {
  auto cache = filledCache();
  // BM_DiskLookup clears memory, so the in-memory copies are put back before timing.
  for (int i = 0; i < kImages; ++i) cache->storeImage(sample(), key(i), false);
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < kImages; ++i) {
      // No run loop turn follows, so the check below passes only if every memory hit answers
      // before the call returns.
      cache->queryDiskCacheForKey(key(i), [&](auto image, auto) { found += image != nullptr; });
      benchmark::DoNotOptimize(found);
    }
    if (found != kImages) state.SkipWithError("an image was not found in memory");
  }
  // The inverted rate gives seconds per lookup; for example, 5 ms for 1,000 lookups reports 5 µs.
  state.counters["per_lookup"] = benchmark::Counter(
      state.iterations() * kImages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MemoryLookup)->Unit(benchmark::kMillisecond);

void BM_DiskLookup(benchmark::State& state) {
  auto cache = filledCache();
  for (auto _ : state) {
    // Each iteration empties memory, so every lookup has to go to disk.
    cache->clearMemory();
    int answered = 0, found = 0;
    for (int i = 0; i < kImages; ++i)
      cache->queryDiskCacheForKey(key(i), [&](auto image, auto) {
        ++answered;
        found += image != nullptr;
      });
    // Disk answers arrive through the main run loop, which is run until all 1,000 have come in or
    // 60 has passed.
    rl::RunLoop::main().runUntil([&] { return answered == kImages; }, 60);
    if (found != kImages) state.SkipWithError("an image was not found on disk");
  }
  state.counters["per_lookup"] = benchmark::Counter(
      state.iterations() * kImages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DiskLookup)->Unit(benchmark::kMillisecond);

void BM_Downloads(benchmark::State& state) {
  // The server is built once, with routes /img0.png to /img99.png that all serve the same PNG.
  static kit::TestServer* server = [] {
    auto* s = new kit::TestServer;
    auto png = gfx::encodePNG(*sample());
    std::string body(png->begin(), png->end());
    for (int i = 0; i < kDownloads; ++i)
      s->get("/img" + std::to_string(i) + ".png", kit::TestServer::text(body, 200, "image/png"));
    return s;
  }();
  for (auto _ : state) {
    auto downloader = WebImageDownloader::create();
    int done = 0, images = 0;
    for (int i = 0; i < kDownloads; ++i)
      downloader->downloadImageWithURL(server->url("/img" + std::to_string(i) + ".png"), 0, nullptr,
                                       [&](auto image, auto, auto, bool f) {
                                         done += f;
                                         images += f && image != nullptr;
                                       });
    rl::RunLoop::main().runUntil([&] { return done == kDownloads; }, 120);
    if (images != kDownloads) state.SkipWithError("a download failed");
  }
  // Reported as seconds per download, in the same way as per_lookup.
  state.counters["per_download"] = benchmark::Counter(
      state.iterations() * kDownloads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Downloads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runAll(argc, argv); }
