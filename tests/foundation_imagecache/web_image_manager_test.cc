/*
 * Drives the shared WebImageManager through the view and button helpers, through its own
 * downloadWithURL and through WebImagePrefetcher, all against a kit::TestServer. Gated replies
 * keep a download in flight so a test can cancel a caller, reuse a view or start a competing load,
 * then open the gate and run the loop to idle to show the late result is dropped. Each test serves
 * its own paths, so URLs that failed or were cached in one test do not collide with another's.
 * Request counts on the server show which paths reached the network and which were answered by the
 * cache or refused.
 */
#include "foundation/imagecache/web_image_manager.h"

#include <gtest/gtest.h>

#include "foundation/imagecache/button_web_cache.h"
#include "foundation/imagecache/image_view_web_cache.h"
#include "foundation/imagecache/web_image_prefetcher.h"
#include "tests/foundation_imagecache/image_fixture.h"

namespace {

using imagetest::Gate;

class WebImageManagerTest : public imagetest::SandboxTest {
 protected:
  void runUntil(const std::function<bool()>& done) {
    ASSERT_TRUE(rl::RunLoop::main().runUntil(done));
  }
  // Serves a w x h PNG at path with an image content type.
  void serve(const std::string& path, int w, int h) {
    server_.get(path, kit::TestServer::text(imagetest::png(w, h), 200, "image/png"));
  }
  // An empty view counts as width 0, so checks need no null test first.
  static int width(const std::shared_ptr<ui::ImageView>& v) {
    return v->image() ? v->image()->pixelWidth() : 0;
  }

  kit::TestServer server_;
};

// Two image views asking for one URL share a single request and both end up with the 7 x 7 image.
// The placeholder is shown before the call returns, and afterwards the manager has no operation
// left running.
TEST_F(WebImageManagerTest, TwoViewsOneRequestBothServed) {
  serve("/a.png", 7, 7);
  auto v1 = std::make_shared<ui::ImageView>(), v2 = std::make_shared<ui::ImageView>();
  int done = 0;
  auto placeholder = imagetest::solid(1, 1);
  setImageWithURL(v1, server_.url("/a.png"), placeholder, 3, [&](auto, auto, auto) { ++done; });
  setImageWithURL(v2, server_.url("/a.png"), placeholder, 3, [&](auto, auto, auto) { ++done; });
  EXPECT_EQ(v1->image(), placeholder);
  runUntil([&] { return done == 2; });
  EXPECT_EQ(server_.countOf("/a.png"), 1);
  EXPECT_EQ(width(v1), 7);
  EXPECT_EQ(width(v2), 7);
  EXPECT_FALSE(WebImageManager::sharedManager()->isRunning());
}

// One of two callers on a shared download is cancelled while the download is in flight. The other
// still gets the image over the single request, and the cancelled view gets neither an image nor a
// completion.
TEST_F(WebImageManagerTest, CancellingOneCallerLeavesTheOtherServed) {
  auto gate = std::make_shared<Gate>();
  server_.get("/shared.png", imagetest::gated(gate, imagetest::png(5, 5)));
  auto first = std::make_shared<ui::ImageView>(), second = std::make_shared<ui::ImageView>();
  int firstDone = 0, secondDone = 0;
  setImageWithURL(first, server_.url("/shared.png"), nullptr, 0,
                  [&](auto, auto, auto) { ++firstDone; });
  setImageWithURL(second, server_.url("/shared.png"), nullptr, 0,
                  [&](auto, auto, auto) { ++secondDone; });
  // Waiting until the server has seen the request makes sure the cancel below hits a download
  // already in flight.
  runUntil([&] { return server_.countOf("/shared.png") == 1; });
  // The caller whose load started the download goes away (a reused cell).
  cancelCurrentImageLoad(first);
  gate->open();
  runUntil([&] { return secondDone == 1; });
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(width(second), 5);
  EXPECT_FALSE(first->image());
  EXPECT_EQ(firstDone, 0);
  EXPECT_EQ(server_.countOf("/shared.png"), 1);
}

// Cancelling the only caller at once removes its callbacks from the downloader. When the held
// reply is later released, nothing is delivered and nothing lands in the memory cache.
TEST_F(WebImageManagerTest, LastCallerCancelledStopsTheDownload) {
  auto gate = std::make_shared<Gate>();
  server_.get("/gone.png", imagetest::gated(gate, imagetest::png(5, 5)));
  auto manager = WebImageManager::sharedManager();
  int calls = 0;
  auto op = manager->downloadWithURL(server_.url("/gone.png"), 0, nullptr,
                                     [&](auto, auto, auto, bool) { ++calls; });
  runUntil([&] { return server_.countOf("/gone.png") == 1; });
  op->cancel();
  EXPECT_EQ(manager->imageDownloader()->callbacksForURL(server_.url("/gone.png")), 0u);
  gate->open();
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(calls, 0);
  // The URL string itself is the cache key.
  EXPECT_FALSE(manager->imageCache()->imageFromMemoryCacheForKey(server_.url("/gone.png")));
  // A cancelled operation stays listed until cancelAll.
  EXPECT_TRUE(manager->isRunning());
  manager->cancelAll();
  EXPECT_FALSE(manager->isRunning());
}

// A view reused for a new URL while the old one is still downloading keeps the new image. The old
// 9-wide image, released afterwards, never replaces the 4-wide one.
TEST_F(WebImageManagerTest, ReusedViewNeverShowsThePreviousURLsImage) {
  auto gate = std::make_shared<Gate>();
  server_.get("/old.png", imagetest::gated(gate, imagetest::png(9, 9)));
  serve("/new.png", 4, 4);
  auto view = std::make_shared<ui::ImageView>();
  setImageWithURL(view, server_.url("/old.png"), nullptr, 3);
  runUntil([&] { return server_.countOf("/old.png") == 1; });
  int done = 0;
  setImageWithURL(view, server_.url("/new.png"), nullptr, 3, [&](auto, auto, auto) { ++done; });
  runUntil([&] { return done == 1; });
  gate->open();
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(width(view), 4);
}

// After a 404, the same URL is refused before any request unless WebImageRetryFailed is passed. A
// not-connected failure does not mark a URL as failed, so it loads normally once the device is
// back online.
TEST_F(WebImageManagerTest, FailedURLsAreRefusedUnlessRetriedButNotConnectedIsNot) {
  server_.get("/bad.png", kit::TestServer::text("missing", 404));
  serve("/later.png", 3, 3);
  auto manager = WebImageManager::sharedManager();
  struct Result {
    int calls = 0;
    std::shared_ptr<gfx::Image> image;
    std::optional<base::Error> error;
    int type = -1;
    bool finished = false;
  };
  // The completion captures the Result by reference, so each Result has to stay alive until its
  // load has called back.
  auto load = [&](const std::string& path, int options, Result& r) {
    return manager->downloadWithURL(server_.url(path), options, nullptr,
                                    [&r](auto i, auto e, WebImageCacheType t, bool f) {
                                      ++r.calls;
                                      r.image = i;
                                      r.error = e;
                                      r.type = t;
                                      r.finished = f;
                                    });
  };
  Result first;
  load("/bad.png", 0, first);
  runUntil([&] { return first.calls > 0; });
  ASSERT_TRUE(first.error);
  EXPECT_EQ(first.error->code(), 404);
  EXPECT_TRUE(first.finished);

  Result refused;
  load("/bad.png", 0, refused);
  // The refusal happens inside downloadWithURL and reports an empty, unfinished result with cache
  // type None.
  EXPECT_EQ(refused.calls, 1);  // at once
  EXPECT_FALSE(refused.image || refused.error || refused.finished);
  EXPECT_EQ(refused.type, WebImageCacheTypeNone);
  EXPECT_EQ(server_.countOf("/bad.png"), 1);

  Result retried;
  load("/bad.png", WebImageRetryFailed, retried);
  runUntil([&] { return retried.calls > 0; });
  EXPECT_EQ(server_.countOf("/bad.png"), 2);

  // Offline: the "not connected" failure does not mark the URL failed.
  auto settings = *base::device();
  settings.offline = true;
  base::setDevice(settings);
  Result offline;
  load("/later.png", 0, offline);
  runUntil([&] { return offline.calls > 0; });
  ASSERT_TRUE(offline.error);
  EXPECT_EQ(offline.error->code(), -1009);
  settings.offline = false;
  base::setDevice(settings);
  Result online;
  load("/later.png", 0, online);
  runUntil([&] { return online.calls > 0; });
  EXPECT_TRUE(online.image);
  // A count of one shows the offline attempt never reached the server.
  EXPECT_EQ(server_.countOf("/later.png"), 1);

  // An empty or unparsable URL is answered before the call returns, even with WebImageRetryFailed.
  for (const char* bad : {"", "not a url"}) {
    int calls = 0;
    manager->downloadWithURL(bad, WebImageRetryFailed, nullptr, [&](auto i, auto e, auto, bool f) {
      ++calls;
      EXPECT_FALSE(i || e || f);
    });
    EXPECT_EQ(calls, 1) << bad;
  }
}

// A freshly downloaded image reports cache type None. A memory hit later completes inside
// setImageWithURL with the image already shown. After the memory cache is cleared, the disk hit
// completes later on the main loop, with no second request.
TEST_F(WebImageManagerTest, MemoryHitBeforeReturnDiskHitLaterOnMain) {
  serve("/c.png", 6, 6);
  auto manager = WebImageManager::sharedManager();
  int type = -1;
  manager->downloadWithURL(server_.url("/c.png"), 0, nullptr,
                           [&](auto, auto, WebImageCacheType t, bool) { type = t; });
  runUntil([&] { return type != -1; });
  EXPECT_EQ(type, WebImageCacheTypeNone);  // downloaded
  drain(manager->imageCache());

  auto view = std::make_shared<ui::ImageView>();
  int viewType = -1;
  setImageWithURL(view, server_.url("/c.png"), nullptr, 3,
                  [&](auto, auto, WebImageCacheType t) { viewType = t; });
  EXPECT_EQ(viewType, WebImageCacheTypeMemory);
  EXPECT_EQ(width(view), 6);

  manager->imageCache()->clearMemory();
  viewType = -1;
  setImageWithURL(view, server_.url("/c.png"), nullptr, 3,
                  [&](auto, auto, WebImageCacheType t) { viewType = t; });
  // With memory cleared, nothing is delivered synchronously and the view is left empty until the
  // disk lookup returns.
  EXPECT_EQ(viewType, -1);
  EXPECT_FALSE(view->image());
  runUntil([&] { return viewType != -1; });
  EXPECT_EQ(viewType, WebImageCacheTypeDisk);
  EXPECT_EQ(width(view), 6);
  EXPECT_EQ(server_.countOf("/c.png"), 1);
}

// A progressive load on a view shows a partial image before any completion. The completion block
// runs once, for the final image, which replaces the partial one.
TEST_F(WebImageManagerTest, ProgressiveViewGetsPartialsButOneCompletion) {
  auto gate = std::make_shared<Gate>();
  std::string jpeg = imagetest::progressiveJPEG(256, 192);
  server_.get("/p.jpg", imagetest::split(gate, jpeg, jpeg.size() / 2));
  auto view = std::make_shared<ui::ImageView>();
  int completions = 0;
  setImageWithURL(view, server_.url("/p.jpg"), nullptr, WebImageProgressiveDownload,
                  [&](auto image, auto, auto) {
                    ++completions;
                    EXPECT_TRUE(image);
                  });
  runUntil([&] { return view->image() != nullptr; });
  auto partial = view->image();
  EXPECT_EQ(completions, 0);
  gate->open();
  runUntil([&] { return completions > 0; });
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(completions, 1);
  // Pointer comparison: the final image is a different object from the partial one.
  EXPECT_NE(view->image(), partial);
}

// On one button, starting a background-image load while an image load is still in flight means the
// held image for the normal state is never applied. Only the 2-wide background for the highlighted
// state is set.
TEST_F(WebImageManagerTest, ButtonImageAndBackgroundShareOneLoad) {
  auto gate = std::make_shared<Gate>();
  server_.get("/icon.png", imagetest::gated(gate, imagetest::png(8, 8)));
  serve("/bg.png", 2, 2);
  auto button = std::make_shared<ui::Button>();
  setImageWithURL(button, server_.url("/icon.png"), ui::kControlStateNormal);
  runUntil([&] { return server_.countOf("/icon.png") == 1; });
  int done = 0;
  setBackgroundImageWithURL(button, server_.url("/bg.png"), ui::kControlStateHighlighted,
                            [&](auto, auto, auto) { ++done; });
  runUntil([&] { return done == 1; });
  gate->open();
  rl::RunLoop::main().runUntilIdle();
  EXPECT_FALSE(button->imageForState(ui::kControlStateNormal));
  ASSERT_TRUE(button->backgroundImageForState(ui::kControlStateHighlighted));
  EXPECT_EQ(button->backgroundImageForState(ui::kControlStateHighlighted)->pixelWidth(), 2);
}

// The prefetcher runs three downloads at a time by default. It counts a failed URL as finished and
// as skipped, and the successful images end up in the shared cache's memory.
TEST_F(WebImageManagerTest, PrefetcherSkipsFailedURLsWithoutCounting) {
  serve("/p1.png", 2, 2);
  serve("/p2.png", 2, 2);
  server_.get("/p3.png", kit::TestServer::text("missing", 404));
  auto prefetcher = WebImagePrefetcher::create();
  EXPECT_EQ(prefetcher->maxConcurrentDownloads(), 3u);
  std::vector<std::string> urls = {server_.url("/p1.png"), server_.url("/p2.png"),
                                   server_.url("/p3.png")};
  prefetcher->prefetchURLs(urls);
  runUntil([&] { return prefetcher->finishedCount() == 3; });
  EXPECT_EQ(prefetcher->skippedCount(), 1u);
  EXPECT_TRUE(WebImageCache::sharedImageCache()->imageFromMemoryCacheForKey(urls[0]));

  // Now on the failed list of its manager: refused, neither counted nor followed.
  prefetcher->prefetchURLs({urls[2]});
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(prefetcher->requestedCount(), 1u);
  EXPECT_EQ(prefetcher->finishedCount(), 0u);
  EXPECT_EQ(server_.countOf("/p3.png"), 1);
}

}  // namespace
