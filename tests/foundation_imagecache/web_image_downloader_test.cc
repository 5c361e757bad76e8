/*
 * Runs WebImageDownloader against a local kit::TestServer, and each test gets a fresh downloader
 * from SetUp. A Calls recorder hands out progress and completion blocks that capture it by
 * pointer, so each recorder lives on the test's stack until the main run loop has been spun past
 * its last callback. Gated, split and chunked replies hold a download at a chosen point so a test
 * can check joining, queueing, cancelling, partial images and run-loop modes while bytes are still
 * pending. Tests that lower the global image size limit save the old value first and set it back
 * at the end.
 */
#include "foundation/imagecache/web_image_downloader.h"

#include <gtest/gtest.h>

#include "tests/foundation_imagecache/image_fixture.h"

namespace {

using imagetest::Gate;

// Records what one caller of the downloader receives. Completions with finished false are counted
// as partials and kept apart from the final image, data and error.
struct Calls {
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  int completions = 0;
  int partials = 0;
  std::shared_ptr<gfx::Image> image;
  std::shared_ptr<gfx::Image> lastPartial;
  std::shared_ptr<const base::Data> data;
  std::optional<base::Error> error;
  bool finished = false;
  bool allOnMain = true;

  WebImageDownloaderProgressBlock onProgress() {
    // Calls are appended in arrival order, so the full sequences of two callers of one request can
    // be compared entry by entry.
    return [this](std::int64_t r, std::int64_t e) {
      // This flag is sticky: a single callback that runs off the main thread leaves it false for
      // good.
      allOnMain = allOnMain && base::isMainThread();
      progress.emplace_back(r, e);
    };
  }
  WebImageDownloaderCompletedBlock onCompleted() {
    return [this](auto i, auto d, auto e, bool f) {
      allOnMain = allOnMain && base::isMainThread();
      // A partial delivery must carry an image and no data, and it touches only the partial
      // fields. Later checks on image, data and error therefore see only the finishing call.
      if (!f) {
        ++partials;
        lastPartial = i;
        EXPECT_TRUE(i);
        EXPECT_FALSE(d);
        return;
      }
      // The finishing call overwrites the result fields, and the counter lets tests assert that
      // there was exactly one.
      ++completions;
      image = i;
      data = d;
      error = e;
      finished = f;
    };
  }
};

class WebImageDownloaderTest : public imagetest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    downloader_ = WebImageDownloader::create();
  }
  void TearDown() override {
    // The downloader is released before the sandbox base is torn down.
    downloader_.reset();
    SandboxTest::TearDown();
  }
  void runUntil(const std::function<bool()>& done) {
    // An ASSERT in a helper returns only from the helper, so a timed-out wait still lets the
    // calling test run on to its next checks.
    ASSERT_TRUE(rl::RunLoop::main().runUntil(done));
  }

  kit::TestServer server_;
  std::shared_ptr<WebImageDownloader> downloader_;
};

// A second caller for a URL already being fetched is joined to that download. It gets no operation
// of its own, yet it receives the same bytes and the same progress sequence, and the URL has no
// callbacks left once both are done.
TEST_F(WebImageDownloaderTest, CallersOfOneURLShareOneRequest) {
  std::string png = imagetest::png(6, 4);
  server_.get("/a.png", kit::TestServer::text(png, 200, "image/png"));
  Calls first, second;
  auto op = downloader_->downloadImageWithURL(server_.url("/a.png"), 0, first.onProgress(),
                                              first.onCompleted());
  auto joined = downloader_->downloadImageWithURL(server_.url("/a.png"), 0, second.onProgress(),
                                                  second.onCompleted());
  EXPECT_TRUE(op);
  // Only the caller that started the request gets an operation back.
  EXPECT_FALSE(joined);
  runUntil([&] { return first.completions && second.completions; });
  EXPECT_EQ(server_.countOf("/a.png"), 1);
  auto seen = server_.requests().at(0);
  EXPECT_EQ(seen.header("Accept"), "image/*");
  // The request asks for images only and carries no cookies.
  EXPECT_FALSE(seen.hasHeader("Cookie"));
  for (Calls* c : {&first, &second}) {
    ASSERT_TRUE(c->image);
    EXPECT_EQ(c->image->pixelWidth(), 6);
    EXPECT_FALSE(c->error);
    ASSERT_TRUE(c->data);
    EXPECT_EQ(std::string(c->data->begin(), c->data->end()), png);
    EXPECT_TRUE(c->allOnMain);
    ASSERT_GE(c->progress.size(), 2u);
    EXPECT_EQ(c->progress.front(), (std::pair<std::int64_t, std::int64_t>(0, -1)));
    EXPECT_EQ(c->progress.back().first, static_cast<std::int64_t>(png.size()));
  }
  EXPECT_EQ(first.progress, second.progress);
  EXPECT_EQ(downloader_->callbacksForURL(server_.url("/a.png")), 0u);
}

// An HTTP 404 fails in base::kURLErrorDomain with the status as the code. A 200 reply whose body
// is not an image fails in kWebImageErrorDomain with code 0.
TEST_F(WebImageDownloaderTest, FailuresEndInOneCompletionWithTheirError) {
  server_.get("/missing", kit::TestServer::text("nope", 404));
  server_.get("/text", kit::TestServer::text("not an image"));
  struct Case {
    std::string path;
    std::string domain;
    std::int64_t code;
  } cases[] = {
      {"/missing", base::kURLErrorDomain, 404},
      {"/text", kWebImageErrorDomain, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Calls calls;
    // No progress block is given: progress is optional.
    downloader_->downloadImageWithURL(server_.url(c.path), 0, nullptr, calls.onCompleted());
    runUntil([&] { return calls.completions > 0; });
    // Running to idle after the first completion lets any stray second completion arrive before
    // the count is checked.
    rl::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls.completions, 1);
    EXPECT_FALSE(calls.image);
    EXPECT_FALSE(calls.data);
    ASSERT_TRUE(calls.error);
    EXPECT_EQ(calls.error->domain(), c.domain);
    EXPECT_EQ(calls.error->code(), c.code);
  }
  int calls = 0;
  // An empty URL returns no operation and calls the completion before returning, with nothing set
  // and finished false.
  EXPECT_FALSE(downloader_->downloadImageWithURL(
      "", 0, nullptr, [&](auto image, auto data, auto error, bool finished) {
        ++calls;
        EXPECT_FALSE(image || data || error || finished);
      }));
  EXPECT_EQ(calls, 1);  // at once
}

TEST_F(WebImageDownloaderTest, AnImageOverTheSizeLimitIsAFailure) {
  std::string big(5000, 'x');
  server_.get("/big", kit::TestServer::text(big, 200, "image/png"));
  // Sent in parts without a length: stopped once the parts pass the limit.
  server_.get("/parts", kit::TestServer::chunked({big.substr(0, 2000), big.substr(2000)}, 0,
                                                 "image/png"));
  // The limit is global to every operation and must be restored for later tests.
  auto before = WebImageDownloaderOperation::maxImageBytes();
  WebImageDownloaderOperation::setMaxImageBytes(3000);
  for (const char* path : {"/big", "/parts"}) {
    SCOPED_TRACE(path);
    Calls calls;
    downloader_->downloadImageWithURL(server_.url(path), 0, nullptr, calls.onCompleted());
    runUntil([&] { return calls.completions > 0; });
    rl::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls.completions, 1);
    EXPECT_FALSE(calls.image);
    ASSERT_TRUE(calls.error);
    EXPECT_EQ(calls.error->domain(), kWebImageErrorDomain);
    // The error text names the limit in force, here 3000.
    EXPECT_NE(calls.error->localizedDescription().find("larger than 3000 bytes"),
              std::string::npos);
  }
  WebImageDownloaderOperation::setMaxImageBytes(before);
}

TEST_F(WebImageDownloaderTest, AnEndlessImageOrAGzipBombStopsAtTheLimit) {
  // Shared with the server's handler so the test can read how many bytes actually went out.
  auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  server_.get("/endless", kit::TestServer::endless(std::size_t(256) << 20, sent, "image/png"));
  server_.get("/bomb", kit::TestServer::gzipBomb(std::size_t(1) << 30, "image/png"));
  auto before = WebImageDownloaderOperation::maxImageBytes();
  // 1 << 20 is 1048576, the figure the error text is expected to contain.
  WebImageDownloaderOperation::setMaxImageBytes(1 << 20);
  for (const char* path : {"/endless", "/bomb"}) {
    SCOPED_TRACE(path);
    Calls calls;
    downloader_->downloadImageWithURL(server_.url(path), 0, nullptr, calls.onCompleted());
    runUntil([&] { return calls.completions > 0; });
    rl::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls.completions, 1);
    EXPECT_FALSE(calls.image);
    ASSERT_TRUE(calls.error);
    EXPECT_NE(calls.error->localizedDescription().find("larger than 1048576 bytes"),
              std::string::npos);
  }
  // Stopped near the limit, not at the server's end.
  EXPECT_LT(sent->load(), std::size_t(32) << 20);
  WebImageDownloaderOperation::setMaxImageBytes(before);
}

// Five gated downloads against the default limit of two. Only two reach the server while the gate
// is shut, the other three run once it opens, and no more than two ever run at the same moment.
TEST_F(WebImageDownloaderTest, NeverMoreThanTwoAtOnce) {
  auto gate = std::make_shared<Gate>();
  std::atomic<int> active{0}, peak{0};
  int done = 0;
  for (int i = 0; i < 5; ++i) {
    std::string path = "/img" + std::to_string(i) + ".png";
    server_.get(path, imagetest::gated(gate, imagetest::png(2, 2), &active, &peak));
    downloader_->downloadImageWithURL(server_.url(path), 0, nullptr,
                                      [&](auto, auto, auto, bool f) { done += f; });
  }
  EXPECT_EQ(downloader_->maxConcurrentDownloads(), 2);
  runUntil([&] { return active == 2; });
  // Idle would wait for the two held replies; give the queue turns instead.
  rl::RunLoop::main().runUntil([] { return false; }, 0.2);
  EXPECT_EQ(server_.requests().size(), 2u);
  gate->open();
  runUntil([&] { return done == 5; });
  EXPECT_EQ(peak, 2);
}

// With one slot busy on the gated /slow.png, /b.png waits in the queue. Cancelling it there
// silences its caller completely, and a new request for /b.png starts its own operation instead of
// joining the cancelled one.
TEST_F(WebImageDownloaderTest, CancelledQueuedDownloadIsSilentAndCanBeAskedAgain) {
  auto gate = std::make_shared<Gate>();
  server_.get("/slow.png", imagetest::gated(gate, imagetest::png(2, 2)));
  server_.get("/b.png", kit::TestServer::text(imagetest::png(3, 3), 200, "image/png"));
  downloader_->setMaxConcurrentDownloads(1);
  Calls slow, cancelled, again;
  downloader_->downloadImageWithURL(server_.url("/slow.png"), 0, nullptr, slow.onCompleted());
  auto queued = downloader_->downloadImageWithURL(server_.url("/b.png"), 0, cancelled.onProgress(),
                                                  cancelled.onCompleted());
  ASSERT_TRUE(queued);
  queued->cancel();
  auto fresh =
      downloader_->downloadImageWithURL(server_.url("/b.png"), 0, nullptr, again.onCompleted());
  // A non-null result shows the new caller was not joined to the cancelled entry.
  EXPECT_TRUE(fresh);
  gate->open();
  runUntil([&] { return slow.completions && again.completions; });
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(cancelled.completions + cancelled.partials, 0);
  EXPECT_TRUE(cancelled.progress.empty());
  EXPECT_TRUE(again.image);
}

// The first half of the progressive JPEG arrives and the rest is held by the gate. The partial
// image already has the full 256 x 192 size, and the last progress report gives received equal to
// expected.
TEST_F(WebImageDownloaderTest, ProgressiveJPEGArrivesInPartsThenWhole) {
  auto gate = std::make_shared<Gate>();
  std::string jpeg = imagetest::progressiveJPEG(256, 192);
  server_.get("/p.jpg", imagetest::split(gate, jpeg, jpeg.size() / 2));
  server_.get("/nolength.jpg", kit::TestServer::chunked({jpeg.substr(0, jpeg.size() / 2),
                                                         jpeg.substr(jpeg.size() / 2)}));
  Calls calls;
  downloader_->downloadImageWithURL(server_.url("/p.jpg"), WebImageDownloaderProgressiveDownload,
                                    calls.onProgress(), calls.onCompleted());
  runUntil([&] { return calls.partials > 0; });
  ASSERT_TRUE(calls.lastPartial);
  EXPECT_EQ(calls.lastPartial->pixelWidth(), 256);
  EXPECT_EQ(calls.lastPartial->pixelHeight(), 192);
  gate->open();
  runUntil([&] { return calls.completions > 0; });
  ASSERT_TRUE(calls.image);
  EXPECT_EQ(calls.image->pixelWidth(), 256);
  EXPECT_EQ(calls.image->pixelHeight(), 192);
  EXPECT_EQ(calls.progress.back(), (std::pair<std::int64_t, std::int64_t>(
                                       jpeg.size(), static_cast<std::int64_t>(jpeg.size()))));

  // Without a length there is nothing to measure partial images against.
  Calls unsized;
  downloader_->downloadImageWithURL(server_.url("/nolength.jpg"),
                                    WebImageDownloaderProgressiveDownload, unsized.onProgress(),
                                    unsized.onCompleted());
  runUntil([&] { return unsized.completions > 0; });
  // Without a declared length no partial image is produced, and reports after the first bytes give
  // 0 as the expected size.
  EXPECT_EQ(unsized.partials, 0);
  EXPECT_TRUE(unsized.image);
  for (auto& p : unsized.progress)
    if (p.first > 0) {
      EXPECT_EQ(p.second, 0);
    }
}

// While the main loop is in tracking mode, a normal-priority download finishes but a low-priority
// one does not. The low one completes once the mode is popped.
TEST_F(WebImageDownloaderTest, LowPriorityWaitsWhileTheUserDrags) {
  std::string png = imagetest::png(2, 2);
  server_.get("/low.png", kit::TestServer::text(png, 200, "image/png"));
  server_.get("/normal.png", kit::TestServer::text(png, 200, "image/png"));
  Calls low, normal;
  auto& loop = rl::RunLoop::main();
  loop.pushMode(rl::kTrackingMode);  // what a drag does to the main loop
  downloader_->downloadImageWithURL(server_.url("/low.png"), WebImageDownloaderLowPriority, nullptr,
                                    low.onCompleted());
  downloader_->downloadImageWithURL(server_.url("/normal.png"), 0, nullptr, normal.onCompleted());
  // The result is stored rather than asserted so that popMode below always runs, even when the
  // wait fails.
  bool normalDone = loop.runUntil([&] { return normal.completions > 0; });
  // Running to idle gives the low-priority download every chance to finish while the drag mode is
  // still pushed.
  loop.runUntilIdle();
  bool lowDuringDrag = low.completions > 0;
  loop.popMode();
  EXPECT_TRUE(normalDone);
  EXPECT_FALSE(lowDuringDrag);
  runUntil([&] { return low.completions > 0; });
  EXPECT_TRUE(low.image);
}

}  // namespace
