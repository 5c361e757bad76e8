/*
 * Tests KVTSongLoader against the scripted shop back end. It checks which delegate outcome each
 * status produces, whether loading is still set when the outcome arrives, the If-None-Match
 * header, refusal of a second start, and ETag storage. Recorder logs each outcome tagged with the
 * loader's state and can start the loader once more from inside a callback. load() starts a load,
 * drains the run loop and returns only the outcomes that load added.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "content/shop/kvt_song_loader.h"
#include "tests/content/shop_fixture.h"

namespace shoptest {
namespace {

// Records each outcome with whether the loader was still loading then.
class Recorder : public KVTMusicShopLoaderDelegate {
 public:
  std::shared_ptr<KVTSongLoader> loader;
  std::vector<std::string> seen;
  bool restartInCallback = false;

  void successfullyLoadedSongs(const base::Data& data) override {
    note("success " + std::string(data.begin(), data.end()));
  }
  void noReloadOfSongsNecessary() override { note("not-modified"); }
  void failedLoadingSongs(const base::Error& error) override {
    note("failure " + std::to_string(error.code()));
  }

 private:
  void note(std::string what) {
    // loader must be set before any callback; the fixture's SetUp does this.
    seen.push_back(what + (loader->loading() ? " (loading)" : " (idle)"));
    if (restartInCallback) {
      // The flag is cleared before loadSongs, so a refused or re-entrant start cannot restart
      // again from its own callback.
      restartInCallback = false;
      loader->loadSongs();
    }
  }
};

class SongLoaderTest : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    // Until a test calls answer, the path replies with the default Reply: status 200 with an empty
    // body and no ETag.
    route(kMusicShopPath);
    loader_ = std::make_shared<KVTSongLoader>();
    recorder_->loader = loader_;
    loader_->setDelegate(recorder_);
  }
  // Loads and waits for every outcome; the outcomes of this load.
  std::vector<std::string> load() {
    const std::size_t before = recorder_->seen.size();
    loader_->loadSongs();
    drain();
    // Slicing from before drops outcomes recorded by earlier loads in the same test.
    return {recorder_->seen.begin() + static_cast<long>(before), recorder_->seen.end()};
  }
  using V = std::vector<std::string>;

  std::shared_ptr<KVTSongLoader> loader_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(SongLoaderTest, EmptyIfNoneMatchIsSentWhenNothingIsStored) {
  // The raw server returns fixed bytes and keeps the request exactly as received, so the header's
  // formatting can be checked. The device's back end is pointed at it.
  kit::RawServer raw("HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n");
  auto d = *base::device();
  d.backendURL = raw.url("");
  base::setDevice(d);
  EXPECT_EQ(load(), V{"not-modified (loading)"});
  const std::string head = raw.request();
  EXPECT_EQ(head.rfind("GET /api/v1/musicshop HTTP/1.1\r\n", 0), 0u) << head;
  // The pattern allows an optional space after the colon and needs an empty value.
  EXPECT_TRUE(std::regex_search(head, std::regex("\r\nIf-None-Match: ?\r\n"))) << head;
}

TEST_F(SongLoaderTest, OutcomesKeepLoadingOnSuccessAndClearItFirstOnFailure) {
  answer({200, "e1", "[]"});
  EXPECT_EQ(load(), V{"success [] (loading)"});
  // The loader leaves the ETag to the service, and sends what is stored.
  EXPECT_FALSE(defaults().objectForKey(kMusicShopEtagKey).isString());
  // The 200's ETag is held in tmpEtag but not written to defaults. The test writes it there itself
  // to stand for the service storing it.
  EXPECT_EQ(loader_->tmpEtag(), "e1");
  defaults().setObject(kMusicShopEtagKey, base::Value("e1"));
  // A 304 with a body is one not-modified outcome.
  answer({304, "", "[1]"});
  // With "e1" stored, the request carries it, and a 304 is reported as not-modified even though it
  // has a body.
  EXPECT_EQ(load(), V{"not-modified (loading)"});
  EXPECT_EQ(lastIfNoneMatch(), "e1");
  for (int status : {500, 404, 201}) {
    answer({status, "e9", "<html>down</html>"});
    // 500, 404 and 201 all give failure -1011, and loading is already cleared when the callback
    // runs.
    EXPECT_EQ(load(), V{"failure -1011 (idle)"}) << status;
  }
  // Only a 200 takes its ETag.
  EXPECT_EQ(loader_->tmpEtag(), "e1");
  // The ETags of the failed replies were not taken.
  EXPECT_FALSE(loader_->loading());
}

TEST_F(SongLoaderTest, SecondStartIsRefusedWhileOneRunsAndDuringASuccessCallback) {
  answer({200, "e1", "[]"});
  // Holding stalls the reply, so the second loadSongs arrives while the first is still outstanding
  // and is refused: one request is sent.
  hold();
  loader_->loadSongs();
  loader_->loadSongs();
  release();
  drain();
  EXPECT_EQ(recorder_->seen, V{"success [] (loading)"});
  EXPECT_EQ(server_.countOf(kMusicShopPath), 1);

  // In the success callback loading is still true, so the restart made there is refused: two
  // requests in total, one for each load call.
  recorder_->restartInCallback = true;
  EXPECT_EQ(load(), V{"success [] (loading)"});
  EXPECT_EQ(server_.countOf(kMusicShopPath), 2);
}

TEST_F(SongLoaderTest, TransportFailureClearsLoadingFirstSoARetryIsAccepted) {
  // With the server stopped the transport fails. Loading is cleared before the failure callback,
  // so the restart made there is accepted and a second outcome is recorded.
  server_.stop();
  recorder_->restartInCallback = true;
  const auto seen = load();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rfind("failure ", 0), 0u);
  EXPECT_NE(seen[0].find("(idle)"), std::string::npos);
  EXPECT_FALSE(loader_->loading());
  EXPECT_TRUE(loader_->loadedData().empty());
}

TEST_F(SongLoaderTest, StoringTheEtagTouchesNoOtherKey) {
  // An unrelated key with a similar ETag name must survive storeEtag.
  defaults().setObject("lt_artist_etag_sf1", base::Value("a1"));
  answer({200, "e2", "[]"});
  load();
  loader_->storeEtag(loader_->tmpEtag());
  EXPECT_EQ(defaults().stringForKey(kMusicShopEtagKey), "e2");
  EXPECT_EQ(defaults().stringForKey("lt_artist_etag_sf1"), "a1");
}

TEST(ContentURLTest, FollowsTheBackendSettingAndKeepsPlainHTTPOnlyOnLoopback) {
  // The device settings are global, so they are saved here and restored at the end.
  const base::DeviceSettings saved = *base::device();
  // Loopback keeps plain http, a base path is kept before the API path, and other hosts, with or
  // without a scheme, get https.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1/musicshop"},
      {"http://127.0.0.1:8080/base/", "http://127.0.0.1:8080/base/api/v1/musicshop"},
      {"http://content.example.org", "https://content.example.org/api/v1/musicshop"},
      {"content.example.org", "https://content.example.org/api/v1/musicshop"},
  };
  for (const auto& [backend, url] : cases) {
    auto d = saved;
    d.backendURL = backend;
    base::setDevice(d);
    EXPECT_EQ(KVTContentURL(kMusicShopPath), url) << backend;
  }
  base::setDevice(saved);
}

}  // namespace
}  // namespace shoptest
