/*
 * Tests the three live-show services (the artist and page loader, the voting-table loader and the
 * results loader) against a local test server, under a manual clock. Each test sets the server's
 * replies with answer() or with its own handler. The voting-table and results fixtures first load
 * the served show through the artist service, so their entries can be joined to stored artists.
 * Each recorder turns every delegate callback into a short line in `seen`, so a test can compare
 * the whole sequence of callbacks at once. Tests then check what stays in the defaults (ETags,
 * stored replies) and in the object store after good, unchanged, malformed, oversized or
 * unreachable replies.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "content/loaders/kvt_stored_import.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "liveshow/services/kvt_live_show_result_service.h"
#include "liveshow/services/kvt_live_show_service.h"
#include "liveshow/services/kvt_live_show_voting_table_service.h"
#include "shell/config/kvt_config_loader.h"
#include "shell/localization/string_localization.h"
#include "tests/liveshow/live_show_fixture.h"

namespace liveshowtest {
namespace {

// Endpoints of the event "sf1"; tests that switch to the event "fin" spell out its results path
// instead.
constexpr const char* kOrderPath = "/api/v1/liveshow/runOrders/sf1";
constexpr const char* kArtistsPath = "/api/v1/liveshow/artists/sf1";

// "yyyy-MM-ddTHH:mm:ssZ" of the manual clock's now plus `seconds`.
std::string at(const kit::ManualClockScope& clock, double seconds) {
  // The cast cuts off any fraction of a second, so the text names the whole second at or before
  // the instant; gmtime makes it UTC to match the trailing "Z".
  time_t t = static_cast<time_t>(clock.now().addingTimeInterval(seconds).timeIntervalSince1970());
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return text;
}

// Builds one artist object. Its `ddi` is "0" plus the code's first letter ("DE" gives "0D", ""
// gives "0"). `extra` is pasted before the closing brace, so it must begin with a comma.
std::string artist(const std::string& code, const std::string& extra = "") {
  return R"({"countryCode": ")" + code + R"(", "ddi": "0)" + code.substr(0, 1) +
         R"(", "name": "Singer )" + code + R"(", "song": "Song )" + code + "\"" + extra + "}";
}

// Describes a page model as "open vote:1 SE:0 ..." (name and whether open).
std::string describe(const KVTPageModel& pages) {
  // Pages are joined by single spaces. Each shows a label from its kind (an act's own type, an
  // artist's country code, or a fixed word), then ":1" when KVTPageEnabled holds and ":0" when it
  // does not.
  std::string out;
  for (const auto& page : pages) {
    if (!out.empty()) out += " ";
    switch (page.kind) {
      case KVTLiveShowPage::Kind::Act: out += page.act->type; break;
      case KVTLiveShowPage::Kind::Artist: out += page.artist->countryCode(); break;
      case KVTLiveShowPage::Kind::Vote: out += "vote"; break;
      case KVTLiveShowPage::Kind::Results: out += "results"; break;
    }
    out += KVTPageEnabled(page) ? ":1" : ":0";
  }
  return out;
}

// Keeps every callback as one line: "fresh" or "cached" plus the described pages, "failed" plus
// the message, or "no live mode". It also keeps the last page model, so tests can reach the
// artists and acts behind the pages.
class ShowRecorder : public KVTLiveShowServiceDelegate {
 public:
  std::vector<std::string> seen;
  KVTPageModel pages;
  void sucessfullyLoadedArtists(const KVTPageModel& p, bool cached) override {
    pages = p;
    seen.push_back(std::string(cached ? "cached " : "fresh ") + describe(p));
  }
  void failedLoadingArtists(const std::string& message) override { seen.push_back("failed " + message); }
  void failedLoadingNoLiveMode() override { seen.push_back("no live mode"); }
};

class LiveShowServiceTest : public LiveShowTest {
 protected:
  // The base fixture is set up first, so the service is created only after it; the fixture holds
  // the recorder for the whole test.
  void SetUp() override {
    LiveShowTest::SetUp();
    service_ = KVTLiveShowService::init();
    recorder_ = std::make_shared<ShowRecorder>();
    service_->setDelegate(recorder_);
  }
  // A show whose slots open 10 s apart from now + 10 s; slot "XX" has no
  // artist and the second "SE" finds none left.
  void serveShow() {
    // Positions run 1, 20, 30 ... 80 and start times +10, +20 ... +80 s. Slot i gets position (i +
    // 1) * 10, except the first, and starts 10 * (i + 1) seconds after now. Of the eight slots
    // only six become pages, since "XX" and the second "SE" have no artist to show.
    std::string slots = "[";
    const char* contents[] = {"Open", "SE", "XX", "Vote", "DE", "interval1", "SE", "results"};
    for (int i = 0; i < 8; ++i) {
      if (i) slots += ",";
      slots += R"({"pos": )" + std::to_string(i == 0 ? 1 : (i + 1) * 10) + R"(, "content": ")" +
               contents[i] + R"(", "startTime": ")" + at(clock_, 10.0 * (i + 1)) + "\"}";
    }
    slots += "]";
    // Each reply is a status, a body and an ETag. The running order gets "o1" and the artists
    // "a1". Only SE carries infos, one for the default locale and one for de_DE.
    answer(kOrderPath, {200, slots, "\"o1\""});
    answer(kArtistsPath, {200,
                          R"({"artists": [)" + artist("DE") + "," +
                              artist("SE", R"(, "infos": [{"locale": "default", "countryName": "Sweden", "bio": "b"}, {"locale": "de_DE", "countryName": "Schweden", "bio": "d"}])") +
                              "]}",
                          "\"a1\""});
  }
  std::shared_ptr<KVTLiveShowService> service_;
  std::shared_ptr<ShowRecorder> recorder_;
};

TEST_F(LiveShowServiceTest, BuildsPagesThatOpenStrictlyAfterTheirStartTimes) {
  serveShow();
  service_->loadArtists();
  drain();
  // The opening act is open before its time; slots 10 apart from +20 s.
  ASSERT_EQ(recorder_->seen, (std::vector<std::string>{
                                 "fresh open:1 SE:0 vote:0 DE:0 interval1:0 results:0"}));
  // Act and artist pages carry their index in the page model as their order, so the opening act is
  // 0 and SE is 1; vote and results pages are not checked.
  for (std::size_t i = 0; i < recorder_->pages.size(); ++i) {
    if (recorder_->pages[i].kind == KVTLiveShowPage::Kind::Act ||
        recorder_->pages[i].kind == KVTLiveShowPage::Kind::Artist) {
      EXPECT_EQ(KVTPageOrder(recorder_->pages[i]), static_cast<int>(i));
    }
  }
  // The ETags are kept once the replies are stored.
  EXPECT_EQ(defaults().stringForKey("lt_running_order_etag_sf1"), "\"o1\"");
  EXPECT_EQ(defaults().stringForKey("lt_artist_etag_sf1"), "\"a1\"");

  // SE starts at +20 s: exactly then it is not open yet, a second later it is.
  clock_.advance(20);
  EXPECT_EQ(describe(*service_->reloadCachedArtist()),
            "open:1 SE:0 vote:0 DE:0 interval1:0 results:0");
  clock_.advance(1);
  EXPECT_EQ(describe(*service_->reloadCachedArtist()),
            "open:1 SE:1 vote:0 DE:0 interval1:0 results:0");
  // After 121 s in all, the last start (+80 s) has passed, so every page is open.
  clock_.advance(100);
  EXPECT_EQ(describe(*service_->reloadCachedArtist()),
            "open:1 SE:1 vote:1 DE:1 interval1:1 results:1");
}

TEST_F(LiveShowServiceTest, FallsBackToTheStoreAndRefusesABadRunningOrder) {
  serveShow();
  service_->loadArtists();
  drain();
  recorder_->seen.clear();

  // Not modified: the stored copy, with the ETags sent back.
  answer(kOrderPath, {304, "", ""});
  answer(kArtistsPath, {304, "", ""});
  service_->loadArtists();
  drain();
  // The artists request, the last of this load, sends back the stored ETag.
  EXPECT_EQ(server_.requests().back().header("If-None-Match"), "\"a1\"");
  // A running order of the wrong shape leaves the stored one and its ETag.
  answer(kOrderPath, {200, R"({"pos": 1})", "\"o2\""});
  service_->loadArtists();
  drain();
  EXPECT_EQ(defaults().stringForKey("lt_running_order_etag_sf1"), "\"o1\"");
  // Offline: no request at all.
  setReachable(false);
  const auto before = server_.requests().size();
  service_->loadArtists();
  drain();
  EXPECT_EQ(server_.requests().size(), before);
  const std::string stored = "cached open:1 SE:0 vote:0 DE:0 interval1:0 results:0";
  // Each of the three loads (unchanged, refused and offline) reports the stored pages as cached.
  EXPECT_EQ(recorder_->seen, (std::vector<std::string>{stored, stored, stored}));
}

TEST_F(LiveShowServiceTest, A304OverAnEmptyStoreLoadsAgainWithoutTheEtag) {
  serveShow();
  // The first load stores an empty artist list under "a0"; the running order stays the served one.
  answer(kArtistsPath, {200, R"({"artists": []})", "\"a0\""});
  service_->loadArtists();
  drain();
  // The back end still has no artists: 304 to its ETag, else the list.
  server_.get(kArtistsPath, [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("If-None-Match") == "\"a0\"") {
      res.status = 304;
      return;
    }
    res.set_header("Etag", "\"a0\"");
    res.set_content(R"({"artists": []})", "application/json");
  });
  answer(kOrderPath, {304, "", ""});
  service_->loadArtists();
  drain();
  // Without artists only the act, vote and results pages remain, and both loads report them as
  // fresh.
  const std::string empty = "fresh open:1 vote:0 interval1:0 results:0";
  EXPECT_EQ(recorder_->seen, (std::vector<std::string>{empty, empty}));
  // Three artist requests: one in the first load, then a 304 to "a0" over the empty store, then a
  // request without the ETag, which gets the empty list and "a0" again.
  EXPECT_EQ(server_.countOf(kArtistsPath), 3);
  EXPECT_EQ(defaults().stringForKey("lt_artist_etag_sf1"), "\"a0\"");

  // The running order emptied under its ETag: loaded again as well.
  KVTReplaceStoredObjects(KVTRunningOrder::kEntityName, {}, "test");
  drain();
  server_.get(kOrderPath, [](const httplib::Request& req, httplib::Response& res) {
    // This handler answers 304 only to the stored "o1", so the load can reach the store only by
    // sending that ETag; without it the request gets 500.
    res.status = req.get_header_value("If-None-Match") == "\"o1\"" ? 304 : 500;
  });
  service_->loadArtists();
  drain();
  EXPECT_EQ(server_.requests().back().path, kOrderPath);
  EXPECT_EQ(server_.requests().back().header("If-None-Match"), "");
  // With nothing stored to fall back on, the 500 ends the load as a failure.
  EXPECT_EQ(recorder_->seen.back().rfind("failed ", 0), 0u);
}

TEST_F(LiveShowServiceTest, RepliesWhoseEntriesWouldLandOnOneStoredObjectAreRefused) {
  serveShow();
  service_->loadArtists();
  drain();
  recorder_->seen.clear();
  const std::string stored = "cached open:1 SE:0 vote:0 DE:0 interval1:0 results:0";
  // Two artists that both lack a key would collapse onto one stored object.
  const std::string nulls = R"({"artists": [{"countryCode": null, "name": null, "song": null},
                                            {"countryCode": null, "name": null, "song": null}]})";
  struct Case {
    const char* name;
    const char* path;
    std::string body;
  } cases[] = {
      {"artists with null keys", kArtistsPath, nulls},
      {"an artist without its key", kArtistsPath,
       R"({"artists": [)" + artist("DE") + R"(, {"name": "Nobody"}]})"},
      {"an artist twice", kArtistsPath, R"({"artists": [)" + artist("DE") + "," + artist("DE") + "]}"},
      {"an artist with an empty key", kArtistsPath, R"({"artists": [)" + artist("") + "]}"},
      {"two slots at one position", kOrderPath,
       R"([{"pos": 1, "content": "Open"}, {"pos": 1, "content": "SE"}])"},
  };
  for (const auto& c : cases) {
    // Only this path gets the bad body, with a new ETag "x" that must not be kept.
    answer(c.path, {200, c.body, "\"x\""});
    service_->loadArtists();
    drain();
    // The pages of the stored show (the artists come fresh after a refused running order).
    EXPECT_EQ(recorder_->seen.back().substr(recorder_->seen.back().find(' ')),
              stored.substr(stored.find(' ')))
        << c.name;
    // Two artists and eight slots, as served by serveShow, show that nothing of the refused reply
    // was stored.
    EXPECT_EQ(ST_findAll(KVTArtist::kEntityName)->size(), 2u) << c.name;
    EXPECT_EQ(ST_findAll(KVTRunningOrder::kEntityName)->size(), 8u) << c.name;
    EXPECT_EQ(defaults().stringForKey("lt_artist_etag_sf1"), "\"a1\"") << c.name;
    EXPECT_EQ(defaults().stringForKey("lt_running_order_etag_sf1"), "\"o1\"") << c.name;
    // Restores the good replies, so the next case differs from the stored show in one path only.
    serveShow();
  }
}

TEST_F(LiveShowServiceTest, AnEndlessOrInflatingReplyFailsAtTheContentLimitAndServesTheStore) {
  serveShow();
  service_->loadArtists();
  drain();
  recorder_->seen.clear();
  // Caps replies at 256 KiB (262,144 bytes). The endless reply offers 64 MiB and the gzip bomb
  // inflates to 256 MiB, both far beyond the cap.
  defaults().setObject(kConfigMaxBytesDefaultsKey, base::Value(std::int64_t{256 * 1024}));
  auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  server_.get(kArtistsPath, kit::TestServer::endless(std::size_t(64) << 20, sent));
  service_->loadArtists();
  drain();
  server_.get(kArtistsPath, kit::TestServer::gzipBomb(std::size_t(256) << 20, "application/json"));
  service_->loadArtists();
  drain();
  const std::string stored = "cached open:1 SE:0 vote:0 DE:0 interval1:0 results:0";
  // Both loads fall back to the stored pages.
  EXPECT_EQ(recorder_->seen, (std::vector<std::string>{stored, stored}));
  // Fewer than 16 MiB leaving the server shows the endless transfer was cut off, not read to the
  // end.
  EXPECT_LT(sent->load(), std::size_t(16) << 20);
  EXPECT_EQ(ST_findAll(KVTArtist::kEntityName)->size(), 2u);
}

TEST_F(LiveShowServiceTest, EventsWithoutAShowAndNothingStored) {
  setEvent("pre-event");
  service_->loadArtists();
  setEvent("");
  service_->loadArtists();
  setEvent("sf1");
  answer(kOrderPath, {500, "oops", ""});
  service_->loadArtists();
  drain();
  // The "pre-event" event has no show and gives "no live mode". An empty event and a failing "sf1"
  // running order with nothing stored both fail with the same message.
  EXPECT_EQ(recorder_->seen[0], "no live mode");
  EXPECT_EQ(recorder_->seen[1].rfind("failed ", 0), 0u);
  EXPECT_EQ(recorder_->seen[2], recorder_->seen[1]);
  // The artists are never asked for once the running order has failed.
  EXPECT_EQ(server_.countOf(kArtistsPath), 0);
}

TEST_F(LiveShowServiceTest, RemindToVoteMarksPerShow) {
  serveShow();
  service_->loadArtists();
  drain();
  // Page 1 is SE, the first artist slot after the opening act.
  auto se = recorder_->pages[1].artist;
  ASSERT_TRUE(se);
  service_->storeRemindToVote(*se);
  service_->storeRemindToVote(*se);
  EXPECT_TRUE(service_->isStoredRemindToVote(*se));
  // Storing the same artist twice leaves two entries under the sf1 key, yet one unstore is enough
  // to clear it.
  EXPECT_EQ(defaults().arrayForKey("remindToVoteSF1").size(), 2u);
  service_->unstoreRemindToVote(*se);
  EXPECT_FALSE(service_->isStoredRemindToVote(*se));
  // Under "pre-event" a stored mark is not reported, because the marks are kept per show.
  setEvent("pre-event");
  service_->storeRemindToVote(*se);
  EXPECT_FALSE(service_->isStoredRemindToVote(*se));
}

TEST_F(LiveShowServiceTest, ArtistTextsFollowTheLocaleAndTheLanguageSetting) {
  serveShow();
  service_->loadArtists();
  drain();
  auto se = recorder_->pages[1].artist;
  ASSERT_TRUE(se);
  // de_DE has its own info; sv_SE has none and falls back to the "default" one.
  EXPECT_EQ(se->artistInfoForLocale("de_DE")->bio(), "d");
  EXPECT_EQ(se->artistInfoForLocale("sv_SE")->bio(), "b");
  // The ident joins the info's country name with its locale.
  EXPECT_EQ(se->artistInfoForLocale("de_DE")->ident(), "Schweden-de_DE");
  // Language setting 1 makes the default info win, even for de_DE.
  defaults().setInteger("languageSettingSelection", 1);
  EXPECT_EQ(se->artistInfoForLocale("de_DE")->bio(), "b");
  // Page 3 is DE, whose artist has no infos at all.
  EXPECT_EQ(recorder_->pages[3].artist->artistInfoForLocale("de_DE"), nullptr);
}

TEST_F(LiveShowServiceTest, SharingSongsOfArtistsAndActsKeepAbsentFieldsAbsent) {
  serveShow();
  // Replaces the artists, under ETag "a2", with a list where only SE carries purchase fields.
  answer(kArtistsPath,
         {200,
          R"({"artists": [)" + artist("DE") + "," +
              artist("SE", R"(, "iosPurchaseMode": "song", "iosPurchaseUrl": "https://s.example/se")") +
              "]}",
          "\"a2\""});
  service_->loadArtists();
  drain();
  ASSERT_EQ(recorder_->pages.size(), 6u);
  const KVTSharingSong se = recorder_->pages[1].artist->createSong();
  EXPECT_EQ(se.title(), "Song SE");
  EXPECT_EQ(se.artist(), "Singer SE");
  EXPECT_EQ(se.countryCode(), "SE");
  EXPECT_EQ(se.iosPurchaseMode(), "song");
  EXPECT_EQ(se.iosPurchaseUrl(), "https://s.example/se");
  // Without a link the song has none (a post then carries no "link").
  const KVTSharingSong de = recorder_->pages[3].artist->createSong();
  EXPECT_EQ(de.title(), "Song DE");
  EXPECT_FALSE(de.iosPurchaseUrl());
  EXPECT_FALSE(de.iosPurchaseMode());

  // The opening act's song points to the album link, with mode "album" and no country.
  const KVTSharingSong open = recorder_->pages[0].act->createSong();
  EXPECT_EQ(open.iosPurchaseUrl(), kKVTActAlbumURL);
  EXPECT_EQ(open.iosPurchaseMode(), "album");
  EXPECT_FALSE(open.countryCode());
  // A bare act with only a name yields a song with that name as its artist and no title, link or
  // country.
  KVTAct bare;
  bare.name = "Act";
  const KVTSharingSong none = bare.createSong();
  EXPECT_EQ(none.artist(), "Act");
  EXPECT_FALSE(none.iosPurchaseUrl());
  EXPECT_FALSE(none.title());
  EXPECT_FALSE(none.countryCode());
}

// --- Voting table ---

class TableRecorder : public KVTLiveShowVotingTableServiceDelegate {
 public:
  std::vector<std::string> seen;
  KVTVotingTable entries;
  // Records each entry's ddi followed by a comma, then the configuration's country code or "-",
  // then the event.
  void successfullyLoadedVotingTable(const KVTVotingTable& e,
                                     std::shared_ptr<KVTVotingConfiguration> config,
                                     const std::string& event) override {
    entries = e;
    std::string codes;
    for (const auto& entry : e) codes += entry->ddi() + ",";
    seen.push_back("table " + codes + " " + (config ? config->countryCode() : "-") + " " + event);
  }
  void failedLoadingVotingTable(const std::string&, const std::optional<std::string>& event) override {
    seen.push_back("failed " + event.value_or("-"));
  }
  void failedLoadingNoLiveMode() override { seen.push_back("no live mode"); }
  void notAllowedToVote(const std::string& message) override { seen.push_back("not allowed " + message); }
};

class VotingTableServiceTest : public LiveShowServiceTest {
 protected:
  // Loads the served show first, so the table entries have stored artists to join to.
  void SetUp() override {
    LiveShowServiceTest::SetUp();
    serveShow();
    service_->loadArtists();
    drain();
    table_ = KVTLiveShowVotingTableService::init();
    tableRecorder_ = std::make_shared<TableRecorder>();
    table_->setDelegate(tableRecorder_);
  }
  std::shared_ptr<KVTLiveShowVotingTableService> table_;
  std::shared_ptr<TableRecorder> tableRecorder_;
};

TEST_F(VotingTableServiceTest, JoinsEntriesToArtistsAndSortsTheStoredTableAsText) {
  answer("/api/v1/liveshow/votingConfig/sf1",
         {200, R"({"countryCode": "DE", "destination": "0900123", "voteVia": "sms"})", ""});
  answer("/api/v1/liveshow/votingTable/sf1",
         {200,
          R"([{"countryCode": "SE", "ddi": "2"}, {"countryCode": "XX", "ddi": "3"}, {"countryCode": "DE", "ddi": "10"}])",
          "\"t1\""});
  // The fresh table keeps the served order; XX has no artist and is dropped.
  table_->loadVotingTable();
  drain();
  setReachable(false);
  // Offline, the stored table comes back sorted by ddi as text, so "10" comes before "2".
  table_->loadVotingTable();
  drain();
  EXPECT_EQ(tableRecorder_->seen,
            (std::vector<std::string>{"table 2,10, DE sf1", "table 10,2, DE sf1"}));
  // The table's ETag key has no underscore before the event.
  EXPECT_EQ(defaults().stringForKey("lt_votes_etagsf1"), "\"t1\"");
  EXPECT_EQ(table_->votingTableEntryByDDI("3"), nullptr);
  EXPECT_EQ(table_->votingTableEntryByDDI("2")->artist->countryCode(), "SE");
}

TEST_F(VotingTableServiceTest, ATableWithARepeatedOrMissingCountryKeepsTheStoredOne) {
  answer("/api/v1/liveshow/votingConfig/sf1",
         {200, R"({"countryCode": "DE", "destination": "0900123", "voteVia": "sms"})", ""});
  answer("/api/v1/liveshow/votingTable/sf1",
         {200, R"([{"countryCode": "SE", "ddi": "2"}, {"countryCode": "DE", "ddi": "10"}])",
          "\"t1\""});
  table_->loadVotingTable();
  drain();
  // One body repeats SE and the other has an entry without a country; each is refused whole.
  for (const char* body : {R"([{"countryCode": "SE", "ddi": "2"}, {"countryCode": "SE", "ddi": "5"}])",
                           R"([{"countryCode": "SE", "ddi": "2"}, {"ddi": "5"}])"}) {
    answer("/api/v1/liveshow/votingTable/sf1", {200, body, "\"t2\""});
    table_->loadVotingTable();
    drain();
    EXPECT_EQ(tableRecorder_->seen.back(), "table 10,2, DE sf1") << body;
    EXPECT_EQ(defaults().stringForKey("lt_votes_etagsf1"), "\"t1\"") << body;
  }
}

TEST_F(VotingTableServiceTest, ARefusalOrABadConfigurationNeverReachesTheStore) {
  // A configuration without a country (here only a status) stops the load with the localized
  // refusal before the table is asked for.
  answer("/api/v1/liveshow/votingConfig/sf1", {200, R"({"status": "nope"})", ""});
  table_->loadVotingTable();
  drain();
  EXPECT_EQ(server_.countOf("/api/v1/liveshow/votingTable/sf1"), 0);
  // A configuration of the wrong shape, an array, fails the load for sf1.
  answer("/api/v1/liveshow/votingConfig/sf1", {200, R"(["DE"])", ""});
  table_->loadVotingTable();
  drain();
  EXPECT_EQ(tableRecorder_->seen,
            (std::vector<std::string>{
                "not allowed " +
                    languageSelectedStringForKey("voting_table_not_allowed_text_sf1").value_or("?"),
                "failed sf1"}));
  // Neither configuration was stored.
  EXPECT_EQ(ST_findFirst(KVTVotingConfiguration::kEntityName), nullptr);
}

TEST_F(VotingTableServiceTest, ThankYouVideosRotateThroughTheFive) {
  std::string videos;
  // Five video links, each a watch URL whose v parameter is v1 to v5, followed by a t parameter.
  for (int i = 1; i <= 5; ++i)
    videos += R"(, "postVoteVideoUrl)" + std::to_string(i) + R"(": "https://video.example/watch?v=v)" +
              std::to_string(i) + "&t=3\"";
  // The artists are replaced by SE alone, so the table's ddi 2 joins to it.
  answer(kArtistsPath, {200, R"({"artists": [)" + artist("SE", videos) + "]}", "\"a2\""});
  service_->loadArtists();
  drain();
  answer("/api/v1/liveshow/votingConfig/sf1", {200, R"({"countryCode": "DE"})", ""});
  answer("/api/v1/liveshow/votingTable/sf1", {200, R"([{"countryCode": "SE", "ddi": "2"}])", ""});
  table_->loadVotingTable();
  drain();
  ASSERT_EQ(tableRecorder_->entries.size(), 1u);
  auto entry = tableRecorder_->entries[0];
  std::vector<std::string> ids;
  // Each call gives the next video's id without the t parameter and wraps after the fifth: six
  // calls give v1 to v5, then v1 again.
  for (int i = 0; i < 6; ++i) ids.push_back(entry->youtubeID().value_or("-"));
  EXPECT_EQ(ids, (std::vector<std::string>{"v1", "v2", "v3", "v4", "v5", "v1"}));
}

// --- Results ---

class ResultRecorder : public KVTLiveShowResultServiceDelegate {
 public:
  std::vector<std::string> seen;
  KVTResults rows;
  // Records the qualifiers' country codes, then each scoreboard row as code=points/number of
  // votes, then the event.
  void successfullyLoadedResults(const KVTResults& r, const std::string& event) override {
    rows = r;
    std::string codes;
    for (const auto& a : r.qualifiers) codes += a->countryCode() + ",";
    for (const auto& f : r.scoreboard)
      codes += f->countryCode + "=" + std::to_string(f->points) + "/" +
               std::to_string(f->votes.size()) + ",";
    seen.push_back("rows " + codes + " " + event);
  }
  void failedLoadingResults(const std::string&, const std::optional<std::string>& event) override {
    seen.push_back("failed " + event.value_or("-"));
  }
  void failedLoadingNoLiveMode() override { seen.push_back("no live mode"); }
};

class ResultServiceTest : public LiveShowServiceTest {
 protected:
  // As for the voting table, the show is loaded first so result rows can be joined to stored
  // artists.
  void SetUp() override {
    LiveShowServiceTest::SetUp();
    serveShow();
    service_->loadArtists();
    drain();
    results_ = KVTLiveShowResultService::init();
    resultRecorder_ = std::make_shared<ResultRecorder>();
    results_->setDelegate(resultRecorder_);
  }
  std::shared_ptr<KVTLiveShowResultService> results_;
  std::shared_ptr<ResultRecorder> resultRecorder_;
};

TEST_F(ResultServiceTest, SemiFinalQualifiersAndAMalformedReplyKeepingTheLastGoodOne) {
  // The XX qualifier has no artist and is left out, which leaves SE and DE.
  answer("/api/v1/liveshow/results/sf1", {200, R"({"summaryTable": ["SE", "XX", "DE"]})", "\"r1\""});
  results_->loadResults();
  drain();
  EXPECT_TRUE(defaults().objectForKey("sf1resultsStorage").isDictionary());
  // A summary table that is a string, not an array, is refused; the stored reply and "r1" stay.
  answer("/api/v1/liveshow/results/sf1", {200, R"({"summaryTable": "SE"})", "\"r2\""});
  results_->loadResults();
  drain();
  EXPECT_EQ(resultRecorder_->seen, (std::vector<std::string>{"rows SE,DE, sf1", "rows SE,DE, sf1"}));
  EXPECT_EQ(defaults().stringForKey("lt_result_etag_sf1"), "\"r1\"");
}

TEST_F(ResultServiceTest, FinalScoreboardWithVotesNamesAndNotYetScored) {
  setEvent("fin");
  // Points may come as text ("12") or as a number; -1 marks a country not yet scored, which has no
  // votes.
  answer("/api/v1/liveshow/results/fin",
         {200, R"({"summary": [{"SE": "12"}, {"DE": -1}],
                   "localizedCountryNames": [{"SE": {"default": "Sweden", "de_DE": "Schweden"}}],
                   "results": [{"SE": {"hasVoted": [{"DE": 12}, {"NO": "8"}]}}]})", ""});
  results_->loadResults();
  drain();
  ASSERT_EQ(resultRecorder_->seen, (std::vector<std::string>{"rows SE=12/2,DE=-1/0, fin"}));
  const auto& board = resultRecorder_->rows.scoreboard;
  EXPECT_EQ(board[0]->localizedName("de_DE"), "Schweden");
  // The second vote, NO's "8", is read as 8 points.
  EXPECT_EQ(board[0]->votes[1]->points, 8);
  // Only SE has localized names, so DE's row has no infos.
  EXPECT_TRUE(board[1]->infos.empty());
  // Setting 1 makes the default name win over de_DE.
  defaults().setInteger("languageSettingSelection", 1);
  EXPECT_EQ(board[0]->localizedName("de_DE"), "Sweden");
}

// A load asked for while one is under way (a pull, then a results push)
// answers once, from the later request: the screen takes the first answer
// and stops listening, so an answer of the earlier request, however it
// ends, would hide the later one. The earlier request gets the board as it
// was (304 or the old body), the later one new standings.
TEST_F(ResultServiceTest, ALoadAskedForAgainAnswersOnceWithTheLaterReply) {
  const std::string path = "/api/v1/liveshow/results/fin";
  setEvent("fin");
  // A first load stores the board with ETag "r1", which the earlier request of the first case
  // answers with 304.
  answer(path, {200, R"({"summary": [{"SE": 12}]})", "\"r1\""});
  results_->loadResults();
  drain();
  ASSERT_EQ(resultRecorder_->seen, (std::vector<std::string>{"rows SE=12/0, fin"}));

  struct Case {
    Reply earlier, later;
    std::string shown;
  };
  // In the first case the earlier reply is a 304 to the stored board. In the second it is a new
  // board, itself older than the later one.
  const Case cases[] = {
      {{304, "", "\"r1\""},
       {200, R"({"summary": [{"DE": 20}, {"SE": 12}]})", "\"r2\""},
       "rows DE=20/0,SE=12/0, fin"},
      {{200, R"({"summary": [{"DE": 20}, {"SE": 12}]})", "\"r2\""},
       {200, R"({"summary": [{"SE": 30}, {"DE": 20}]})", "\"r3\""},
       "rows SE=30/0,DE=20/0, fin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    resultRecorder_->seen.clear();
    // Each request is answered by its turn, once the test lets them go.
    struct Held {
      std::mutex mutex;
      std::condition_variable cv;
      bool go = false;
      int arrived = 0;
    };
    // Held by a shared pointer, so the handler's copy stays valid for as long as the server keeps
    // the handler.
    auto held = std::make_shared<Held>();
    server_.get(path, [held, c](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(held->mutex);
      // The reply is chosen under the lock before waiting, so the first request to arrive gets the
      // earlier reply.
      const Reply& r = held->arrived++ == 0 ? c.earlier : c.later;
      // The wait releases the mutex, so the second request can arrive and count itself while the
      // first is held.
      held->cv.wait(lock, [&] { return held->go; });
      res.status = r.status;
      res.set_header("Etag", r.etag);
      if (!r.body.empty()) res.set_content(r.body, r.type);
    });
    // Counts the requests of earlier loads, so sent() measures only this case's.
    const int before = server_.countOf(path);
    // The held request holds the manual clock: the wait is bounded in real time.
    auto sent = [&](int n) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // Runs the main run loop until n new requests have reached the server, giving up after 30
      // real seconds.
      rl::RunLoop::main().runUntil([&] {
        return server_.countOf(path) == before + n || std::chrono::steady_clock::now() > end;
      });
      return server_.countOf(path) == before + n;
    };
    // The second load is asked for only once the first request is at the server and held there.
    results_->loadResults();
    ASSERT_TRUE(sent(1));
    results_->loadResults();
    EXPECT_TRUE(sent(2)) << "the later load asks again";
    {
      // Set under the mutex, so no handler can check `go` between the test's write and the
      // wake-up.
      std::lock_guard lock(held->mutex);
      held->go = true;
    }
    held->cv.notify_all();
    drain();
    // Only one answer arrives, with the later reply's board, and the later ETag is the one stored.
    EXPECT_EQ(resultRecorder_->seen, (std::vector<std::string>{c.shown}));
    EXPECT_EQ(defaults().stringForKey("lt_result_etag_fin"), c.later.etag);
  }
}

TEST_F(ResultServiceTest, OfflineServesTheStoredReplyASecondLater) {
  setReachable(false);
  results_->loadResults();
  // The offline failure is not reported during the call itself; it comes only after drain().
  EXPECT_TRUE(resultRecorder_->seen.empty());
  drain();
  EXPECT_EQ(resultRecorder_->seen, (std::vector<std::string>{"failed sf1"}));
  // Writes a stored reply straight into the defaults, in the shape kept there: a summary table
  // naming DE.
  defaults().setObject("sf1resultsStorage",
                       base::Value(base::Dictionary{{"summaryTable", base::Array{"DE"}}}));
  results_->loadResults();
  drain();
  EXPECT_EQ(resultRecorder_->seen.back(), "rows DE, sf1");
  // Neither load reached the server.
  EXPECT_EQ(server_.countOf("/api/v1/liveshow/results/sf1"), 0);
}

}  // namespace
}  // namespace liveshowtest
