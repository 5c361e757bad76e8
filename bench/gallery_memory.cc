// deps: content kvt_testkit
// A full-screen gallery of 24 photos (the most a gallery holds) from a
// loopback server, paged from the first photo to the last: prints the
// process's peak resident size, the photos whose images the gallery still
// holds (every thumbnail, one full size), and what the shared image cache
// keeps in memory.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/outcome.h"
#include "content/widgets/photo_gallery_view_controller.h"
#include "foundation/imagecache/web_image_cache.h"
#include "foundation/imagecache/web_image_manager.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/gfx/context.h"
#include "platform/gfx/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/test_server.h"

namespace {

// The gallery's photo count, the URL indices the delegate serves and the number of pages the
// benchmark turns.
constexpr int kPhotos = 24;

// Reports kPhotos photos, each from the network, with a URL that depends only on the index and not
// on the size argument; for example, index 3 gives base_ + "/photo/3.jpg".
class Source : public PhotoGalleryViewControllerDelegate {
 public:
  explicit Source(std::string base) : base_(std::move(base)) {}
  int numberOfPhotosForPhotoGallery(PhotoGalleryViewController&) override { return kPhotos; }
  int photoGallerySourceTypeForPhotoAtIndex(PhotoGalleryViewController&, unsigned) override {
    return kPhotoGallerySourceNetwork;
  }
  std::string photoGalleryUrlForPhotoSize(PhotoGalleryViewController&, int, unsigned i) override {
    return base_ + "/photo/" + std::to_string(i) + ".jpg";
  }

 private:
  std::string base_;
};

// ru_maxrss is a high-water mark in kilobytes on Linux, so it never falls within the process.
long peakKB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_GalleryPagedEndToEnd(benchmark::State& state) {
  kit::TempDir dir;
  // The device copy points the sandbox at the temporary directory and the bundle at the source
  // resources, and it is installed before createDirectories so the directories are made under the
  // new root.
  base::DeviceSettings d = *base::device();
  d.sandboxRoot = (dir.path() / "sandbox").string();
  d.bundlePath = (kit::sourceDir() / "resources").string();
  base::setDevice(d);
  base::Sandbox::createDirectories();

  // One 640 x 480 JPEG served for every photo.
  auto ctx = gfx::Context::createBitmap({640, 480}, 1, true);
  ctx->setFillColor(gfx::Color::rgba(0.2, 0.4, 0.8));
  ctx->fillRect({0, 0, 640, 480});
  auto jpeg = gfx::encodeJPEG(*ctx->makeImage(), 0.8);
  const std::string body(jpeg->begin(), jpeg->end());
  kit::TestServer server;
  // Every GET path gets the same JPEG, so the index in a URL never changes the response.
  server.on("GET", "*", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "image/jpeg");
  });
  std::string base = server.url("/");
  // Drops the trailing slash of url("/"), so Source's "/photo/..." suffix does not produce a
  // double slash.
  base.pop_back();

  // Declared outside the loop so that the last iteration's figures reach the counters.
  long before = 0, after = 0;
  std::size_t held = 0, cached = 0;
  for (auto _ : state) {
    auto source = std::make_shared<Source>(base);
    auto gallery =
        PhotoGalleryViewController::initWithPhotoSource<PhotoGalleryViewController>(source);
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window->setRootViewController(ui::NavigationController::withRootViewController(gallery));
    window->makeKeyAndVisible();
    // The predicate is never true, so the loop runs for the full limit and lets the first photo
    // load before the baseline peak is read.
    rl::RunLoop::main().runUntil([] { return false; }, 1);
    before = peakKB();
    int loaded = 0;
    // Index 0 is already showing, so paging starts at 1 and takes 23 steps, and each step waits up
    // to 30 for the current photo's full size.
    for (int i = 1; i < kPhotos; ++i) {
      gallery->gotoImageByIndex(i, false);
      if (rl::RunLoop::main().runUntil(
              [&] {
                auto p = gallery->currentPhoto();
                return p && p->hasFullsizeLoaded();
              },
              30))
        ++loaded;
    }
    // All 23 paged photos must report a loaded full size.
    if (loaded != kPhotos - 1) state.SkipWithError("a photo's full size did not load");
    after = peakKB();
    held = 0;
    // Counts the photos that still hold either a thumbnail or a full-size image.
    for (int i = 0; i < kPhotos; ++i) {
      auto p = gallery->photoAt(i);
      if (p && (p->thumbnail() || p->fullsize())) ++held;
    }
    cached = WebImageCache::sharedImageCache()->memoryCount();
    // Detaches the gallery from the window before the iteration's locals go out of scope.
    window->setRootViewController(nullptr);
  }
  // The kilobytes are divided by 1024 to give megabytes; for example, 204800 KB prints as 200.0
  // MB.
  std::printf("peak resident memory, %d-photo gallery paged through: %.1f MB (%ld KB)\n", kPhotos,
              double(after) / 1024, after);
  state.counters["peak_KB"] = double(after);
  // Both readings are high-water marks, so this is how far paging raised the peak above the one
  // reached after the first photo.
  state.counters["growth_KB"] = double(after - before);
  state.counters["photos_held"] = double(held);
  state.counters["cache_entries"] = double(cached);
}
// One iteration, because the process-wide peak would carry over into any later one.
BENCHMARK(BM_GalleryPagedEndToEnd)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runAll(argc, argv); }
