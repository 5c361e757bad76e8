/*
 * Tests the video stream extractor, from reading a watch page's embedded configuration to the
 * screens that play what it finds. The page helper builds a page whose script holds a
 * backslash-escaped JSON configuration after a marker. The pure tests feed such pages to
 * streamURLFromPage and check the stream picked for each quality, the handling of escapes, error
 * domains and codes, and survival of random edits. A fixture serves pages over loopback and points
 * the extractor's process-wide watch-page base at that server. This lets the asynchronous
 * extraction, the delegate path and both view controllers run against real requests, and teardown
 * resets the base.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include "content/video/kvt_video_view_controllers.h"
#include "content/video/video_stream_extractor.h"
#include "tests/content/media_fixture.h"
#include "tests/kit/test_server.h"

namespace contenttest {
namespace {

// A watch page whose configuration lists the given streams (JSON array text).
std::string page(const std::string& streams, bool blank = true) {
  std::string config = "{\"content\":{\"video\":{\"title\":\"A \\\"quoted\\\" song \\u0026 more\","
                       "\"fmt_stream_map\":" + streams + "}}}";
  // Escaped the way the page's script holds it.
  std::string escaped;
  // Each quote and backslash gets one more backslash in front: {"a":1} becomes {\"a\":1}. The
  // extractor has to undo exactly this layer before the JSON reader sees the text.
  for (char c : config) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // The configuration follows the marker and a )]}' prefix inside a double-quoted literal; blank
  // decides whether a space follows the comma.
  return std::string("<html><script>ls.setItem('PIGGYBACK_DATA',") + (blank ? " " : "") +
         "\")]}'" + escaped + "\");</script></html>";
}

// The streams run from the highest quality to the lowest, which the quality tests rely on.
const std::string kThreeStreams =
    R"([{"url":"http://v.example/hd.mp4"},{"url":"http://v.example/sd.mp4"},{"url":"http://v.example/lo.mp4"}])";

// A failure leaves the optional empty and describes the cause in error; the tests read its domain,
// code and description.
std::optional<std::string> extract(const std::string& text, int quality, base::Error* error) {
  return VideoStreamExtractor::streamURLFromPage(text, quality, error);
}

TEST(VideoStreamExtractorPage, PicksTheStreamByQuality) {
  base::Error error;
  // Quality 2 takes the first stream, 1 the second and 0 the third.
  EXPECT_EQ("http://v.example/hd.mp4", extract(page(kThreeStreams), 2, &error).value_or(""));
  EXPECT_EQ("http://v.example/sd.mp4", extract(page(kThreeStreams), 1, &error).value_or(""));
  EXPECT_EQ("http://v.example/lo.mp4", extract(page(kThreeStreams), 0, &error).value_or(""));
  const std::string one = page(R"([{"url":"http://v.example/only.mp4"}])");
  // With a single stream every quality falls back to it, so quality is not used as a plain index
  // into the list.
  for (int q : {0, 1, 2}) EXPECT_EQ("http://v.example/only.mp4", extract(one, q, &error).value_or(""));
  // The marker without the blank after the comma is understood too.
  EXPECT_EQ("http://v.example/hd.mp4", extract(page(kThreeStreams, false), 2, &error).value_or(""));
}

TEST(VideoStreamExtractorPage, EscapesSurviveTheUnescaping) {
  // An escaped quote and a \u escape inside the configuration reach the
  // JSON reader intact, so the page still parses.
  base::Error error;
  auto url = extract(page(R"([{"url":"http://v.example/a.mp4?x=1\u0026y=\"2\""}])"), 2, &error);
  ASSERT_TRUE(url) << error.localizedDescription();
  EXPECT_EQ("http://v.example/a.mp4?x=1&y=\"2\"", *url);
  // The literal's \", \n and four-digit \U escapes are decoded, and \U00e9 comes back as the two
  // UTF-8 bytes shown.
  EXPECT_EQ(std::optional<std::string>("A\"b\n\xC3\xA9"),
            VideoStreamExtractor::propertyListStringLiteral(R"("A\"b\n\U00e9")"));
}

TEST(VideoStreamExtractorPage, BadPagesEndInTheExtractorsErrors) {
  // Each case pairs a bad page with the error domain and code it must end in.
  struct Case {
    std::string page;
    std::string domain;
    std::int64_t code;
  } cases[] = {
      {page("[]"), kVideoStreamExtractorErrorDomain, 2},
      {page("{}"), kVideoStreamExtractorErrorDomain, 2},
      {page(R"([{"uri":"x"}])"), kVideoStreamExtractorErrorDomain, 2},
      {page(R"([{"url":7}])"), kVideoStreamExtractorErrorDomain, 2},
      {page(R"(["http://v.example/a.mp4"])"), kVideoStreamExtractorErrorDomain, 2},
      {"<html>no player here</html>", kVideoStreamExtractorErrorDomain, 3},
      // The property-list step yields no string: a lone quote-less
      // backslash at the end, or a stray escape.
      {"ls.setItem('PIGGYBACK_DATA', \")]}'\\", kVideoStreamExtractorErrorDomain, 3},
  };
  // The five configurations without a string url in a list entry end in code 2. A page without the
  // marker, and one whose literal breaks off after a trailing backslash, end in code 3.
  for (const auto& c : cases) {
    base::Error error;
    EXPECT_FALSE(extract(c.page, 2, &error)) << c.page;
    EXPECT_EQ(c.domain, error.domain()) << c.page;
    EXPECT_EQ(c.code, error.code()) << c.page;
  }
  base::Error error;
  // The streams list lacks its closing bracket, so the JSON reader fails and its own error domain
  // comes through instead of the extractor's.
  EXPECT_FALSE(extract(page(R"([{"url":"http://v.example/a.mp4"})"), 2, &error));  // not JSON
  EXPECT_NE(kVideoStreamExtractorErrorDomain, error.domain());
  base::Error missing;
  extract(page("[]"), 2, &missing);
  // The message that goes with code 2, the empty-list case.
  EXPECT_EQ("Couldn't find the stream URL.", missing.localizedDescription());
}

// Mutates a good page 3000 times and asks only that every failure carries an error with a
// non-empty domain.
TEST(VideoStreamExtractorPage, PagesOfAnyShapeNeverCrashIt) {
  std::string seed = page(kThreeStreams);
  unsigned state = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    // Each round makes 1 to 6 edits, counted from the state left by the previous round.
    const int edits = 1 + int(state % 6);
    for (int e = 0; e < edits; ++e) {
      // A fixed seed and a fixed step give the same pages on every run, so a failing page repeats.
      state = state * 1103515245u + 12345u;
      // at can equal the size, so an insert may go at the very end; erase and overwrite check for
      // that case.
      const size_t at = state % (text.size() + 1);
      // The edited byte comes from the upper bits of the state, and the kind of edit from bits 8
      // and up.
      const char c = char(state >> 16);
      switch ((state >> 8) % 3) {
        case 0: text.insert(text.begin() + long(at), c); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = c;
      }
    }
    base::Error error;
    auto url = extract(text, int(state % 3), &error);
    if (!url) {
      EXPECT_FALSE(error.domain().empty());
    }
  }
}

TEST(VideoStreamExtractorPage, WatchPagesAreHttpsWithTheIdEncoded) {
  // An empty base restores the default host, and the URL must be https.
  VideoStreamExtractor::setWatchPageBaseURL("");
  EXPECT_EQ("https://m.videoshare.example/watch?v=abc-_123",
            VideoStreamExtractor::watchPageURL("abc-_123"));
  // &, =, the space and / are percent-encoded, while letters, digits, -, _ and . pass through
  // unchanged.
  EXPECT_EQ("https://m.videoshare.example/watch?v=a%26list%3Dx%20y%2F..",
            VideoStreamExtractor::watchPageURL("a&list=x y/.."));
}

// Against a page server on loopback (real clock: replies arrive in wall time).
class VideoServerTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // Records the User-Agent and v of every request. Only the id "ok" gets the three streams; any
    // other id gets an empty list, so extraction fails with code 2.
    server_.get("/watch", [this](const httplib::Request& req, httplib::Response& res) {
      agents_.push_back(req.get_header_value("User-Agent"));
      ids_.push_back(req.get_param_value("v"));
      res.set_content(req.get_param_value("v") == "ok" ? page(kThreeStreams) : page("[]"),
                      "text/html");
    });
    // Serves an empty body, to test extraction from a page with nothing in it.
    server_.get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "text/html");
    });
    // server_.url("/") ends with a slash, which pop_back removes, so the extractor's /watch path
    // joins with a single slash.
    std::string base = server_.url("/");
    base.pop_back();
    VideoStreamExtractor::setWatchPageBaseURL(base);
  }
  // The base is process-wide, so it is reset before later tests build watch URLs.
  void TearDown() override {
    VideoStreamExtractor::setWatchPageBaseURL("");
    MediaTest::TearDown();
  }
  kit::TestServer server_;
  std::vector<std::string> agents_, ids_;
};

TEST_F(VideoServerTest, ExtractsFromTheWatchPageAsAPhoneBrowser) {
  // Quality 1 picks the second stream, sd.
  auto extractor = VideoStreamExtractor::initWithID("ok", 1);
  std::optional<std::string> found;
  bool done = false;
  extractor->extractVideoURLWithCompletionBlock(
      [&](std::optional<std::string> url, std::optional<base::Error>) {
        found = url;
        done = true;
      });
  // The completion is delivered through the run loop, so the loop has to run until it fires.
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ("http://v.example/sd.mp4", found.value_or(""));
  // After completion the extractor keeps the URL it found and no longer reports downloading.
  EXPECT_EQ(found, extractor->extractedURL());
  EXPECT_FALSE(extractor->isDownloading());
  ASSERT_EQ(1u, agents_.size());
  EXPECT_EQ(kVideoStreamUserAgent, agents_[0]);

  // initWithURL fetches the given address directly. An empty page fails with code 1, unlike the
  // code 3 of a page without the marker in the pure tests.
  auto empty = VideoStreamExtractor::initWithURL(server_.url("/empty"), 2);
  std::optional<base::Error> error;
  done = false;
  empty->extractVideoURLWithCompletionBlock([&](std::optional<std::string>, std::optional<base::Error> e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(1, error->code());

  // Made first and started after: the same request and result.
  struct Found : VideoStreamExtractorDelegate {
    std::optional<std::string> url;
    void youTubeExtractorDidSuccessfullyExtractYouTubeURL(VideoStreamExtractor&,
                                                          const std::string& u) override {
      url = u;
    }
    void youTubeExtractorFailedExtractingYouTubeURLWithError(VideoStreamExtractor&,
                                                             const base::Error&) override {
      url = "";
    }
  };
  auto delegate = std::make_shared<Found>();
  auto twoSteps = VideoStreamExtractor::initWithID("ok", 0);
  twoSteps->setDelegate(delegate);
  // isDownloading is already true right after start, before the loop has run.
  twoSteps->startExtractingInTwoSteps();
  EXPECT_TRUE(twoSteps->isDownloading());
  ASSERT_TRUE(runUntil([&] { return delegate->url.has_value(); }));
  EXPECT_EQ("http://v.example/lo.mp4", delegate->url.value_or(""));
  EXPECT_EQ(delegate->url, twoSteps->extractedURL());
  // The second extraction sent its own watch request, with the same agent.
  ASSERT_EQ(2u, agents_.size());
  EXPECT_EQ(kVideoStreamUserAgent, agents_[1]);
}

// The screen extracts for "ok" and plays the hd stream, the first in the list, full screen. The
// device log records that play.
TEST_F(VideoServerTest, TheVideoScreenPlaysAFoundStreamFullScreen) {
  auto presenter = std::make_shared<ui::ViewController>();
  show(presenter);
  auto screen = std::make_shared<KVTYoutTubeViewController>();
  screen->setYoutubeID("ok");
  presenter->presentViewController(screen, false);
  ASSERT_TRUE(runUntil([&] {
    auto p = screen->youTubePlayerController();
    return p && p->isFullscreen();
  }));
  auto log = ui::DeviceLog::shared().lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "video play http://v.example/hd.mp4"), log.end());
  EXPECT_EQ(ui::kInterfaceOrientationMaskAll, screen->supportedInterfaceOrientations());
  // Leaving full screen stops the video and closes the screen.
  screen->youTubePlayerController()->userDidTapDone();
  run(1);
  EXPECT_EQ(nullptr, screen->youTubePlayerController());
  EXPECT_EQ(nullptr, presenter->presentedViewController());
}

// For an id without streams the screen dismisses itself and opens the watch page in the browser
// exactly once. The server saw one request, with the id decoded back.
TEST_F(VideoServerTest, WithoutAStreamTheWatchPageOpensInTheBrowserOnce) {
  auto presenter = std::make_shared<ui::ViewController>();
  show(presenter);
  auto screen = std::make_shared<KVTYoutTubeViewController>();
  screen->setYoutubeID("no stream");
  presenter->presentViewController(screen, false);
  ASSERT_TRUE(runUntil([&] { return presenter->presentedViewController() == nullptr; }));
  auto opened = ui::DeviceLog::shared().entries("openURL");
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(VideoStreamExtractor::watchPageURL("no stream"), opened[0]);
  // The space in the id is sent as %20.
  EXPECT_NE(std::string::npos, opened[0].find("v=no%20stream"));
  ASSERT_EQ(1u, ids_.size());
  EXPECT_EQ("no stream", ids_[0]);
}

// Uses MediaTest without a server: the teaser plays a film from the bundle, not an extracted
// stream.
TEST_F(MediaTest, TheTeaserPlaysTheBundleFilmAndReportsItsView) {
  auto presenter = std::make_shared<ui::ViewController>();
  show(presenter);
  auto screen = std::make_shared<KVTTeaserVideoViewController>();
  presenter->presentViewController(screen, false);
  run(0.5);
  ASSERT_NE(nullptr, screen->moviePlayerController());
  EXPECT_TRUE(screen->moviePlayerController()->isFullscreen());
  EXPECT_NE(std::string::npos, screen->moviePlayerController()->contentURL().find("teaser.mp4"));
  auto plays = ui::DeviceLog::shared().entries("video");
  ASSERT_FALSE(plays.empty());
  EXPECT_NE(std::string::npos, plays[0].find("teaser.mp4"));
  screen->moviePlayerController()->userDidTapDone();
  run(1);
  EXPECT_EQ(nullptr, presenter->presentedViewController());
}

}  // namespace
}  // namespace contenttest
