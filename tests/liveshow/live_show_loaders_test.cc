/*
 * Checks the live-show loaders against a local test server. Each loader sends the event's stored
 * etag as If-None-Match and reports to its delegate a success with the body, a not-modified, or a
 * failure with an error code. Etags are kept under a per-resource, per-event key in user defaults.
 * A Recorder delegate turns every callback into one line of text, so a test can compare the whole
 * sequence at once. The fixture serves three paths, two of them with the status in status_, and
 * the last test checks which bodies each parser turns into an array, a dictionary or nil.
 */
#include "liveshow/loaders/kvt_live_show_loaders.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveshow/loaders/kvt_live_show_parsers.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/test_server.h"

namespace {

// Bytes of a string, in the form the parsers take.
base::Data bytes(const std::string& s) { return base::Data(s.begin(), s.end()); }

// Records every outcome of every loader as "<what> <detail>".
class Recorder : public KVTArtistLoaderDelegate,
                 public KVTRunningOrderLoaderDelegate,
                 public KVTResultsLoaderDelegate,
                 public KVTVotingTableLoaderDelegate,
                 public KVTVotingConfigurationLoaderDelegate {
 public:
  // One line per callback, in order of arrival: "<what> <body>", "<what> not-modified" or "<what>
  // failed <code>".
  std::vector<std::string> seen;
  void successfullyLoadedArtists(const base::Data& d) override { note("artists", d); }
  void noReloadOfArtistsNecessary() override { seen.push_back("artists not-modified"); }
  void failedLoadingArtists(const base::Error& e) override { fail("artists", e); }
  void successfullyLoadedRunningOrder(const base::Data& d) override { note("order", d); }
  void noReloadOfRunningOrderNecessary() override { seen.push_back("order not-modified"); }
  void failedLoadingRunningOrder(const base::Error& e) override { fail("order", e); }
  void successfullyLoadedResults(const base::Data& d) override { note("results", d); }
  void noReloadOfResultsNecessary() override { seen.push_back("results not-modified"); }
  void failedLoadingResults(const base::Error& e) override { fail("results", e); }
  void successfullyLoadedVotes(const base::Data& d) override { note("votes", d); }
  void noReloadOfVotesNecessary() override { seen.push_back("votes not-modified"); }
  void failedLoadingVotes(const base::Error& e) override { fail("votes", e); }
  void successfullyLoadedVotingConfiguration(const base::Data& d) override { note("config", d); }
  void failedLoadingVotingConfiguration(const base::Error& e) override { fail("config", e); }

 private:
  void note(const char* what, const base::Data& d) {
    seen.push_back(std::string(what) + " " + std::string(d.begin(), d.end()));
  }
  void fail(const char* what, const base::Error& e) {
    seen.push_back(std::string(what) + " failed " + std::to_string(e.code()));
  }
};

class LiveShowLoadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace(kit::Sandbox::Options{server_.url("")});
    // The sf2 artists reply carries etag a2 whatever its status. The 503 test shows that no tmp
    // etag is kept when the status is an error.
    server_.on("GET", "/api/v1/liveshow/artists/sf2", [this](const httplib::Request&,
                                                            httplib::Response& res) {
      res.status = status_;
      res.set_header("Etag", "a2");
      res.set_content(R"({"artists": []})", "application/json");
    });
    server_.get("/api/v1/liveshow/votingTable/fin",
                kit::TestServer::text("[]", 200, "application/json"));
    // The voting configuration answers with status_ and sends no etag.
    server_.get("/api/v1/liveshow/votingConfig/sf1", [this](const httplib::Request&,
                                                           httplib::Response& res) {
      res.status = status_;
      res.set_content(R"({"countryCode": "XA"})", "application/json");
    });
  }
  void TearDown() override { sandbox_.reset(); }
  static base::UserDefaults& defaults() { return *base::UserDefaults::standardUserDefaults(); }
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  kit::ManualClockScope clock_;
  kit::TestServer server_;
  std::optional<kit::Sandbox> sandbox_;
  // Status of the two switchable replies. It is 200 unless a test changes it before loading.
  int status_ = 200;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// Stale values sit under the artist keys of sf1 and fin and under a results key of sf1. The sf2
// key holds a1, which the request must send.
TEST_F(LiveShowLoadersTest, StoringAnEventsEtagRemovesTheOtherEventsKeys) {
  for (const char* key : {"lt_artist_etag_sf1", "lt_artist_etag_fin", "lt_result_etag_sf1"})
    defaults().setObject(key, base::Value("old"));
  defaults().setObject("lt_artist_etag_sf2", base::Value("a1"));
  auto loader = std::make_shared<KVTArtistLoader>();
  loader->setDelegate(recorder_);
  loader->loadArtistsByEvent("sf2");
  drain();
  EXPECT_EQ(recorder_->seen, std::vector<std::string>{R"(artists {"artists": []})"});
  EXPECT_EQ(server_.requests().back().header("If-None-Match"), "a1");
  // Nothing changes until the service has stored the reply.
  EXPECT_EQ(defaults().stringForKey("lt_artist_etag_sf2"), "a1");
  EXPECT_EQ(defaults().stringForKey("lt_artist_etag_sf1"), "old");
  // storeEtag writes the tmp etag a2 under the sf2 key and removes the artist keys of other
  // events. A key of another resource, the sf1 results, is left alone.
  loader->storeEtag(loader->tmpEtag());
  EXPECT_EQ(defaults().stringForKey("lt_artist_etag_sf2"), "a2");
  EXPECT_FALSE(defaults().objectForKey("lt_artist_etag_sf1").isString());
  EXPECT_FALSE(defaults().objectForKey("lt_artist_etag_fin").isString());
  EXPECT_EQ(defaults().stringForKey("lt_result_etag_sf1"), "old");
}

TEST_F(LiveShowLoadersTest, KeysAndPathsOfEachResource) {
  EXPECT_EQ(KVTArtistLoader().etagKeyForEvent("sf2"), "lt_artist_etag_sf2");
  EXPECT_EQ(KVTRunningOrderLoader().etagKeyForEvent("sf1"), "lt_running_order_etag_sf1");
  EXPECT_EQ(KVTResultsLoader().etagKeyForEvent("fin"), "lt_result_etag_fin");
  // The voting-table key has no underscore before the event, unlike the other three, so "fin"
  // yields lt_votes_etagfin.
  EXPECT_EQ(KVTVotingTableLoader().etagKeyForEvent("fin"), "lt_votes_etagfin");

  defaults().setObject("lt_votes_etagfin", base::Value("v1"));
  auto votes = std::make_shared<KVTVotingTableLoader>();
  votes->setDelegate(recorder_);
  votes->loadVotesByEvent("fin");
  drain();
  EXPECT_EQ(server_.requests().back().path, "/api/v1/liveshow/votingTable/fin");
  EXPECT_EQ(server_.requests().back().header("If-None-Match"), "v1");
  EXPECT_EQ(recorder_->seen, std::vector<std::string>{"votes []"});
}

// An empty event reports failure code 500 at once, before any drain, and leaves loading false. The
// drain then shows that no request ever reached the server.
TEST_F(LiveShowLoadersTest, AnEmptyEventFailsAtOnceWithoutARequest) {
  auto order = std::make_shared<KVTRunningOrderLoader>();
  order->setDelegate(recorder_);
  order->loadRunningOrderByEvent("");
  EXPECT_EQ(recorder_->seen, std::vector<std::string>{"order failed 500"});
  EXPECT_FALSE(order->loading());
  auto config = std::make_shared<KVTVotingConfigurationLoader>();
  config->setDelegate(recorder_);
  config->loadVotingConfigurationByEvent("");
  EXPECT_EQ(recorder_->seen.back(), "config failed 500");
  drain();
  EXPECT_TRUE(server_.requests().empty());
}

// The first load carries no conditional header. The second, with the server answering 500, is
// reported as -1011 rather than the HTTP status.
TEST_F(LiveShowLoadersTest, VotingConfigurationIsAPlainGetAndOnlyA200IsASuccess) {
  auto config = std::make_shared<KVTVotingConfigurationLoader>();
  config->setDelegate(recorder_);
  config->loadVotingConfigurationByEvent("sf1");
  drain();
  EXPECT_FALSE(server_.requests().back().hasHeader("If-None-Match"));
  status_ = 500;
  config->loadVotingConfigurationByEvent("sf1");
  drain();
  EXPECT_EQ(recorder_->seen,
            (std::vector<std::string>{R"(config {"countryCode": "XA"})", "config failed -1011"}));
}

// A 503 fails with the same -1011 as the configuration's 500. It leaves no tmp etag to store and
// changes no key, not even another event's.
TEST_F(LiveShowLoadersTest, AnErrorStatusIsAFailureAndKeepsEveryKey) {
  defaults().setObject("lt_artist_etag_sf1", base::Value("keep"));
  status_ = 503;
  auto loader = std::make_shared<KVTArtistLoader>();
  loader->setDelegate(recorder_);
  loader->loadArtistsByEvent("sf2");
  drain();
  EXPECT_EQ(recorder_->seen, std::vector<std::string>{"artists failed -1011"});
  EXPECT_FALSE(loader->tmpEtag());
  EXPECT_EQ(defaults().stringForKey("lt_artist_etag_sf1"), "keep");
}

// The artist parser returns the array under "artists" and nil for a bare array. The running-order
// and voting-table parsers take a top-level array. The configuration and both result parsers take
// a dictionary.
TEST(LiveShowParsersTest, BodiesBecomeJSONOrNothing) {
  EXPECT_TRUE(KVTArtistModelParser().createModelFromJSON(bytes(R"({"artists": [1]})")).isArray());
  EXPECT_TRUE(KVTArtistModelParser().createModelFromJSON(bytes("[1]")).isNil());
  EXPECT_TRUE(KVTRunningOrderModelParser().createModelFromJSON(bytes("[1]")).isArray());
  EXPECT_TRUE(KVTVotingTableModelParser().createModelFromJSON(bytes("[]")).isArray());
  EXPECT_TRUE(
      KVTVotingConfigurationModelParser().createModelFromJSON(bytes("{}")).isDictionary());
  EXPECT_TRUE(KVTResultModelParser().createSemiFinalResultFromJSON(bytes("{}")).isDictionary());
  EXPECT_TRUE(KVTResultModelParser().createFinalResultFromJSON(bytes("{}")).isDictionary());
  // An empty body, HTML, truncated JSON and a bare number all give nil.
  for (const std::string body : {"", "<html>404</html>", "{\"a\": ", "7"}) {
    EXPECT_TRUE(KVTRunningOrderModelParser().createModelFromJSON(bytes(body)).isNil()) << body;
    EXPECT_TRUE(KVTArtistModelParser().createModelFromJSON(bytes(body)).isNil()) << body;
  }
}

}  // namespace
