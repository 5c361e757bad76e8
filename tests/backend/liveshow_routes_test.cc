/*
 * Tests the back end's live show routes over HTTP against a backend started in process with a
 * manual clock. The Fixture shares its clock with the backend, so moving the clock with at() moves
 * the show phases, running orders, results and pushes the backend reports. Show times are kept as
 * whole seconds since 1970 and compared with the backend's "YYYY-MM-DDTHH:MM:SSZ" strings through
 * local and parseLocal. Tests that move the clock in a loop set it back to kStart before the next
 * pass.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "backend/server/sample_backend.h"
#include "tests/backend/backend_fixture.h"
#include "tests/kit/temp_dir.h"
#include "platform/runloop/clock.h"

namespace {

using backend::SampleBackend;
using backend_test::kStart;
using nlohmann::json;

// The first semi-final is three days and two hours after the clock's start, the second two days
// later and the final two days after that.
constexpr double kSemiFinal1 = kStart + 3 * 86400 + 2 * 3600;
constexpr double kSemiFinal2 = kSemiFinal1 + 2 * 86400;
constexpr double kFinal = kSemiFinal1 + 4 * 86400;
const char* const kEvents[] = {"sf1", "sf2", "fin"};

// Creating a Fixture starts the backend; a failed start is reported but later calls then use a
// null backend.
struct Fixture {
  std::shared_ptr<rl::ManualClock> clock =
      std::make_shared<rl::ManualClock>(base::Date::fromTimeIntervalSince1970(kStart));
  std::unique_ptr<SampleBackend> backend;

  explicit Fixture(const std::string& zone = "UTC") {
    SampleBackend::Options o;
    o.timeZone = zone;
    o.clock = clock;
    std::string error;
    // The clock passed in the options is the one at() changes, which is how the tests step through
    // the shows.
    backend = SampleBackend::start(o, &error);
    EXPECT_TRUE(backend) << error;
  }
  void at(double when) { clock->setNow(base::Date::fromTimeIntervalSince1970(when)); }
  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", backend->port());
    return client.Get(path.c_str(), headers);
  }
  json getJSON(const std::string& path) {
    // An empty If-None-Match never matches a stored tag, so the reply is the full body rather than
    // a 304.
    auto res = get(path, {{"If-None-Match", ""}});
    EXPECT_TRUE(res);
    if (!res) return nullptr;
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    // With exceptions off, a body that is not JSON parses to a discarded value instead of
    // throwing.
    return json::parse(res->body, nullptr, false);
  }
  // Reads the configuration straight from the backend, without a request, and throws if it is not
  // JSON.
  json config() { return json::parse(backend->configDocument()); }
};

// Formats seconds as UTC with a literal Z, e.g. 0 becomes "1970-01-01T00:00:00Z"; parseLocal is
// its inverse through timegm.
std::string local(double seconds) {
  auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

double parseLocal(const std::string& text) {
  std::tm tm{};
  EXPECT_TRUE(strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) << text;
  return static_cast<double>(timegm(&tm));
}

// The start time of the running order's slot `content`.
double slotStart(Fixture& f, const std::string& event, const std::string& content) {
  // Looks the slot up in the running order the backend serves at the clock's current time.
  for (const auto& slot : f.getJSON("/api/v1/liveshow/runOrders/" + event))
    if (slot["content"] == content) return parseLocal(slot["startTime"]);
  // A missing slot fails the test and returns 0, which callers then use as a time.
  ADD_FAILURE() << "no slot " << content << " in " << event;
  return 0;
}

TEST(LiveShowRoutes, EveryShowServesArtistsRunningOrderAndVotingTableInTheAppsShapes) {
  Fixture f;
  std::set<std::string> countries;
  for (const char* event : kEvents) {
    SCOPED_TRACE(event);
    auto artists = f.getJSON(std::string("/api/v1/liveshow/artists/") + event);
    ASSERT_TRUE(artists["artists"].is_array());
    std::map<std::string, std::string> ddiOf;
    for (const auto& a : artists["artists"]) {
      for (const char* key : {"countryCode", "ddi", "name", "song", "iosPurchaseMode",
                              "iosPurchaseUrl", "postVoteVideoUrl1", "postVoteVideoUrl5"})
        ASSERT_TRUE(a[key].is_string()) << key;
      const std::string code = a["countryCode"], ddi = a["ddi"];
      // A dialling digit pair: exactly two characters, all digits, and no country listed twice in
      // one show.
      EXPECT_EQ(ddi.size(), 2u) << ddi;
      EXPECT_EQ(ddi.find_first_not_of("0123456789"), std::string::npos) << ddi;
      EXPECT_TRUE(ddiOf.emplace(code, ddi).second) << "twice: " << code;
      // rfind with position 0 is a prefix test: the video link must start with this backend's own
      // watch URL.
      EXPECT_EQ(a["postVoteVideoUrl1"].get<std::string>().rfind(f.backend->baseURL() + "/watch?v=", 0), 0u);
      std::set<std::string> locales;
      for (const auto& info : a["infos"]) {
        locales.insert(info["locale"].get<std::string>());
        for (const char* key : {"bio", "lyrics", "countryName", "countryInfo"})
          EXPECT_FALSE(info[key].get<std::string>().empty()) << code << " " << key;
        EXPECT_FALSE(info.contains("ident"));
      }
      EXPECT_EQ(locales, (std::set<std::string>{"default", "de_DE"})) << code;
      countries.insert(code);
      // Its flags, in both sizes the voting table asks for.
      for (const char* size : {"_24.png", "_48.png"}) {
        auto flag = f.get("/images/" + code + size);
        ASSERT_TRUE(flag);
        EXPECT_EQ(flag->status, 200) << code << size;
        // Bytes 1 to 3 of a PNG file spell "PNG", so this checks that the image is a PNG without
        // decoding it.
        EXPECT_EQ(flag->body.substr(1, 3), "PNG");
      }
    }
    EXPECT_GE(ddiOf.size(), 15u);

    // Acts in order by position, every country slot with an artist.
    auto order = f.getJSON(std::string("/api/v1/liveshow/runOrders/") + event);
    ASSERT_TRUE(order.is_array());
    std::set<std::string> seen;
    double previous = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      ASSERT_TRUE(order[i]["pos"].is_number_integer());
      // Positions count from 1 with no gaps, and start times rise strictly from slot to slot.
      EXPECT_EQ(order[i]["pos"], i + 1);
      const std::string content = order[i]["content"];
      const double at = parseLocal(order[i]["startTime"]);
      EXPECT_GT(at, previous) << content;
      previous = at;
      seen.insert(content);
      // Slots other than these five fixed acts must name a country that has an artist in the same
      // show.
      if (content != "open" && content != "interval1" && content != "interval2" &&
          content != "vote" && content != "results") {
        EXPECT_TRUE(ddiOf.count(content)) << content;
      }
    }
    EXPECT_EQ(order.front()["content"], "open");
    EXPECT_EQ(order.back()["content"], "results");
    for (const char* act : {"vote", "interval1", "interval2"}) EXPECT_TRUE(seen.count(act)) << act;

    // The voting table: every song with the artist's code, name and song.
    auto table = f.getJSON(std::string("/api/v1/liveshow/votingTable/") + event);
    ASSERT_EQ(table.size(), ddiOf.size());
    for (const auto& entry : table)
      EXPECT_EQ(entry["ddi"], ddiOf[entry["countryCode"].get<std::string>()]);
  }
  // The three shows together draw on at least 26 countries, and the final alone has exactly 26
  // songs.
  EXPECT_GE(countries.size(), 26u);
  EXPECT_EQ(f.getJSON("/api/v1/liveshow/artists/fin")["artists"].size(), 26u);
}

TEST(LiveShowRoutes, StartTimesFollowTheShowDatesOfTheConfiguration) {
  // Written as wall time of the back end's zone, like the show dates.
  for (const std::string zone : {"UTC", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    Fixture f(zone);
    auto config = f.config();
    for (const auto& [event, key] :
         {std::pair{"sf1", "semiFinal1"}, std::pair{"sf2", "semiFinal2"}, std::pair{"fin", "final"}}) {
      auto order = f.getJSON(std::string("/api/v1/liveshow/runOrders/") + event);
      EXPECT_EQ(order.front()["startTime"], config[key]) << event;
      // substr(11) drops the date part of the string, leaving the time of day, which must be
      // 21:00:00 in both zones.
      EXPECT_EQ(config[key].get<std::string>().substr(11), "21:00:00Z");
      // Acts minutes apart, the show done within three hours.
      const double span = parseLocal(order.back()["startTime"]) - parseLocal(config[key]);
      EXPECT_GT(span, 30 * 60);
      EXPECT_LT(span, 3 * 3600);
    }
    // The semi-final date string is the same text under both zones, since the zone only says how
    // the wall time is read.
    EXPECT_EQ(config["semiFinal1"], local(kSemiFinal1));
  }
  // A configuration moved by a script moves the running order with it.
  Fixture f;
  std::string error;
  ASSERT_TRUE(f.backend->updateConfig(R"({"semiFinal1": "2014-05-11T08:30:00Z"})", &error)) << error;
  auto order = f.getJSON("/api/v1/liveshow/runOrders/sf1");
  EXPECT_EQ(order[0]["startTime"], "2014-05-11T08:30:00Z");
  // After the move, the second slot follows the opening four minutes later: 08:30 becomes 08:34.
  EXPECT_EQ(order[1]["startTime"], "2014-05-11T08:34:00Z");
}

TEST(LiveShowRoutes, SemiFinalQualifiersAppearOnlyOnceVotingHasClosed) {
  Fixture f;
  for (const char* event : {"sf1", "sf2"}) {
    SCOPED_TRACE(event);
    const std::string path = std::string("/api/v1/liveshow/results/") + event;
    const double closes = slotStart(f, event, "results");
    // Both kStart and the last second before the results slot must give an empty summary table.
    for (double when : {kStart, closes - 1}) {
      f.at(when);
      EXPECT_EQ(f.getJSON(path), json::parse(R"({"summaryTable": []})"));
    }
    f.at(closes);
    auto qualifiers = f.getJSON(path)["summaryTable"];
    // From the results slot on, exactly ten qualifiers are listed, each a country that sang in
    // that show.
    ASSERT_EQ(qualifiers.size(), 10u);
    std::set<std::string> artists;
    const auto reply = f.getJSON(std::string("/api/v1/liveshow/artists/") + event);
    for (const auto& a : reply["artists"]) artists.insert(a["countryCode"].get<std::string>());
    for (const auto& code : qualifiers) EXPECT_TRUE(artists.count(code.get<std::string>())) << code;
    // The final's songs include them.
    std::set<std::string> finalists;
    for (const auto& a : f.getJSON("/api/v1/liveshow/votingTable/fin"))
      finalists.insert(a["countryCode"].get<std::string>());
    for (const auto& code : qualifiers) EXPECT_TRUE(finalists.count(code.get<std::string>())) << code;
    // Puts the clock back so that the next semi-final starts its checks from before any show.
    f.at(kStart);
  }
}

// One scoreboard reply: rows of the summary, points received per country.
struct Scoreboard {
  std::vector<std::pair<std::string, int>> rows;
  std::map<std::string, int> received;  // the sum of each row's "hasVoted"
  std::map<std::string, size_t> voters;
};

Scoreboard scoreboard(const json& reply) {
  Scoreboard s;
  // Each summary row is an object with one key, the country code, whose value is its total.
  for (const auto& row : reply["summary"]) {
    EXPECT_EQ(row.size(), 1u);
    s.rows.emplace_back(row.begin().key(), row.begin().value().get<int>());
  }
  EXPECT_EQ(reply["localizedCountryNames"].size(), s.rows.size());
  for (const auto& names : reply["localizedCountryNames"]) {
    EXPECT_TRUE(names.begin().value()["default"].is_string());
    EXPECT_TRUE(names.begin().value()["de_DE"].is_string());
  }
  for (const auto& row : reply["results"]) {
    const std::string code = row.begin().key();
    // Every vote is a one-key object from the voting country to its points; received adds up the
    // points and voters counts the votes.
    for (const auto& vote : row.begin().value()["hasVoted"]) {
      EXPECT_EQ(vote.size(), 1u);
      // A country's own code must never appear among the votes it received.
      EXPECT_NE(vote.begin().key(), code) << "no jury votes for its own song";
      s.received[code] += vote.begin().value().get<int>();
      ++s.voters[code];
    }
  }
  return s;
}

TEST(LiveShowRoutes, TheFinalScoreboardFillsInAsTheJuriesAreCalled) {
  Fixture f;
  const std::string path = "/api/v1/liveshow/results/fin";
  const double closes = slotStart(f, "fin", "results");

  // Before voting closes: every song in running order, none scored.
  f.at(closes - 1);
  auto before = scoreboard(f.getJSON(path));
  ASSERT_EQ(before.rows.size(), 26u);
  auto table = f.getJSON("/api/v1/liveshow/votingTable/fin");
  for (size_t i = 0; i < before.rows.size(); ++i) {
    EXPECT_EQ(before.rows[i].first, table[i]["countryCode"]);
    // Before voting closes every row shows -1, and the rows follow the final's voting table order.
    EXPECT_EQ(before.rows[i].second, -1);
  }
  EXPECT_TRUE(before.received.empty());

  // The first jury, then more: scored rows first by points, each total the
  // sum of what the row lists, the others still "-1".
  size_t scoredBefore = 0;
  int pointsBefore = 0;
  // The clock is set 0, 150 and 600 seconds after the results slot starts, with checks that the
  // scoreboard only grows.
  for (double after : {0.0, 150.0, 600.0}) {
    SCOPED_TRACE(after);
    f.at(closes + after);
    auto now = scoreboard(f.getJSON(path));
    ASSERT_EQ(now.rows.size(), 26u);
    size_t scored = 0;
    // previous starts above any possible total, so the first scored row always passes the
    // non-increasing check.
    int points = 0, previous = 1000;
    bool unscoredSeen = false;
    for (const auto& [code, total] : now.rows) {
      if (total == -1) {
        unscoredSeen = true;
        EXPECT_EQ(now.received[code], 0) << code;
        continue;
      }
      // Scored rows must all come before the first unscored one, in non-increasing order of total.
      EXPECT_FALSE(unscoredSeen) << code << " scored after an unscored row";
      EXPECT_LE(total, previous) << code;
      // A row's total must equal the points its own "hasVoted" list adds up to.
      EXPECT_EQ(total, now.received[code]) << code;
      previous = total;
      points += total;
      ++scored;
    }
    EXPECT_GT(points, pointsBefore);
    EXPECT_EQ(points % 58, 0) << "whole juries only";
    EXPECT_GE(scored, scoredBefore);
    scoredBefore = scored;
    pointsBefore = points;
  }
  // By 600 s there are 21 juries: the one at 0 s plus one for each of the 20 further 30-second
  // steps, each jury giving 58 points.
  EXPECT_EQ(pointsBefore, 58 * 21) << "one jury every 30 s";

  // Every jury in: every row scored, zero allowed.
  f.at(closes + 6 * 3600);
  auto done = scoreboard(f.getJSON(path));
  int points = 0;
  for (const auto& [code, total] : done.rows) {
    EXPECT_GE(total, 0) << code;
    points += total;
  }
  EXPECT_EQ(points % 58, 0);
  EXPECT_GE(points, 58 * 26);
}

TEST(LiveShowRoutes, TheConfigurationsModeFollowsTheShowDates) {
  Fixture f;
  std::map<std::string, std::string> etags;
  // The mode changes at the exact second of each show's date and keeps "fin" even a month after
  // the final.
  for (const auto& [when, mode] :
       std::vector<std::pair<double, std::string>>{{kStart, "pre-event"},
                                                   {kSemiFinal1 - 1, "pre-event"},
                                                   {kSemiFinal1, "sf1"},
                                                   {kSemiFinal2 - 1, "sf1"},
                                                   {kSemiFinal2, "sf2"},
                                                   {kFinal, "fin"},
                                                   {kFinal + 30 * 86400, "fin"}}) {
    SCOPED_TRACE(mode);
    f.at(when);
    auto res = f.get("/api/v1/config/base", {{"If-None-Match", ""}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    auto doc = json::parse(res->body);
    EXPECT_EQ(doc["secondScreenMode"], mode);
    const std::string etag = res->get_header_value("Etag");
    // The Etag header is the backend's current configuration tag, which is the document's own etag
    // in double quotes.
    EXPECT_EQ(etag, f.backend->configEtag());
    EXPECT_EQ("\"" + doc["etag"].get<std::string>() + "\"", etag);
    // The show dates stay where they were.
    EXPECT_EQ(doc["semiFinal1"], local(kSemiFinal1));
    // emplace never overwrites an existing entry, so a second visit to a phase compares its tag
    // with the one seen first.
    auto [it, fresh] = etags.emplace(mode, etag);
    EXPECT_EQ(it->second, etag) << "one ETag per phase";
    // The application's stored ETag of the phase before gets the new one.
    auto again = f.get("/api/v1/config/base", {{"If-None-Match", etag}});
    ASSERT_TRUE(again);
    // Sending the tag just received must give 304.
    EXPECT_EQ(again->status, 304);
  }
  // The seven clock settings cover four phases, each with its own tag.
  EXPECT_EQ(etags.size(), 4u);

  // A mode set on purpose stays, whatever the clock.
  std::string error;
  // Once the mode is set by updateConfig, moving the clock back to kStart leaves it unchanged.
  ASSERT_TRUE(f.backend->updateConfig(R"({"secondScreenMode": "sf2"})", &error)) << error;
  f.at(kStart);
  EXPECT_EQ(f.config()["secondScreenMode"], "sf2");
}

TEST(LiveShowRoutes, ARepeatedConditionalRequestGets304UntilTheResourceChanges) {
  Fixture f;
  for (const char* resource : {"artists", "runOrders", "votingTable", "results"}) {
    for (const char* event : kEvents) {
      const std::string path = std::string("/api/v1/liveshow/") + resource + "/" + event;
      SCOPED_TRACE(path);
      auto first = f.get(path, {{"If-None-Match", ""}});
      ASSERT_TRUE(first);
      ASSERT_EQ(first->status, 200);
      const std::string etag = first->get_header_value("Etag");
      ASSERT_FALSE(etag.empty());
      // Sending back the tag just received gives 304 with no body, carrying the same tag.
      auto second = f.get(path, {{"If-None-Match", etag}});
      ASSERT_TRUE(second);
      EXPECT_EQ(second->status, 304);
      EXPECT_TRUE(second->body.empty());
      EXPECT_EQ(second->get_header_value("Etag"), etag);
      // A tag that does not match gets the full 200 reply.
      auto other = f.get(path, {{"If-None-Match", "\"other\""}});
      ASSERT_TRUE(other);
      EXPECT_EQ(other->status, 200);
    }
  }
  // Results that changed get a new tag: the stored one no longer matches.
  const std::string path = "/api/v1/liveshow/results/fin";
  // Dereferences the reply without a check; it is taken before voting closes, while the final's
  // results are still unscored.
  const std::string etag = f.get(path)->get_header_value("Etag");
  // Sixty seconds after the results slot starts, juries have reported, so the results and their
  // tag differ.
  f.at(slotStart(f, "fin", "results") + 60);
  auto changed = f.get(path, {{"If-None-Match", etag}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_NE(changed->get_header_value("Etag"), etag);
}

TEST(LiveShowRoutes, VotingConfigurationsPerViewerCountry) {
  Fixture f;
  struct Case {
    std::string query;
    std::string event;
    std::string voteVia, voteType, keyword;  // voteVia "" = not allowed
  };
  // With no country query, each show uses its own default viewer; an empty voteVia marks a viewer
  // that may not vote.
  const std::vector<Case> cases = {
      {"", "sf1", "sms", "sms_keyword", "LUMI"},  // each show has its viewer
      {"", "sf2", "call", "", ""},
      {"", "fin", "sms", "sms_text", ""},
      {"?country=XC", "fin", "sms", "sms_suffix", ""},
      {"?country=XE", "sf1", "call", "", ""},
      {"?country=XF", "sf1", "", "", ""},  // this viewer may not vote
      {"?country=ZZ", "sf1", "", "", ""},  // nor may one of no known country
  };
  for (const auto& c : cases) {
    const std::string path = "/api/v1/liveshow/votingConfig/" + c.event + c.query;
    SCOPED_TRACE(path);
    auto res = f.get(path);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // Voting configurations carry no Etag, so they cannot be answered with 304.
    EXPECT_FALSE(res->has_header("Etag"));
    auto doc = json::parse(res->body);
    ASSERT_TRUE(doc.is_object());
    if (c.voteVia.empty()) {
      // A viewer who may not vote gets an object with a "status" entry instead of the voting
      // fields.
      EXPECT_TRUE(doc.contains("status"));
      continue;
    }
    EXPECT_FALSE(doc.contains("status"));
    EXPECT_EQ(doc["voteVia"], c.voteVia);
    EXPECT_EQ(doc["voteType"], c.voteType);
    EXPECT_EQ(doc["keyword"], c.keyword);
    const std::string text = doc["smsText"];
    // find equal to rfind means at most one "%@"; the next check requires at least one.
    EXPECT_EQ(text.find("%@"), text.rfind("%@")) << "one placeholder";
    EXPECT_NE(text.find("%@"), std::string::npos);
    for (const char* key : {"countryCode", "destination", "tarrif", "currency"})
      EXPECT_TRUE(doc[key].is_string()) << key;
  }
  // The final's viewer has a song in it: the one song it cannot vote for.
  auto viewer = f.getJSON("/api/v1/liveshow/votingConfig/fin")["countryCode"];
  bool found = false;
  for (const auto& entry : f.getJSON("/api/v1/liveshow/votingTable/fin"))
    found = found || entry["countryCode"] == viewer;
  EXPECT_TRUE(found);
}

TEST(LiveShowRoutes, AVotingConfigurationFollowsItsFile) {
  kit::TempDir dir;
  // Works on a copy of the default content so that editing the voting file leaves the shared
  // content untouched.
  std::filesystem::copy(SampleBackend::defaultContentDir(), dir.path(),
                        std::filesystem::copy_options::recursive);
  auto b = backend_test::startBackend("UTC", dir.path().string());
  ASSERT_TRUE(b);
  auto voteVia = [&] {
    auto res = backend_test::get(*b, "/api/v1/liveshow/votingConfig/sf1?country=XE");
    // A failed request gives "no reply" and a missing voteVia gives an empty string, so either
    // fails the comparisons.
    return res ? json::parse(res->body).value("voteVia", "") : std::string("no reply");
  };
  EXPECT_EQ(voteVia(), "call");
  EXPECT_EQ(voteVia(), "call");
  const auto path = dir.path() / "liveshow" / "voting.json";
  json voting = json::parse(std::ifstream(path));
  voting["configurations"]["XE"]["voteVia"] = "sms";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the next request.
  std::ofstream(path) << voting.dump();
  // The reply follows the changed file without restarting the backend.
  EXPECT_EQ(voteVia(), "sms");
}

TEST(LiveShowRoutes, UnknownEventsAndResourcesAre404AndOnlyReadingIsAllowed) {
  Fixture f;
  // Unknown events, a missing event, unknown resources, extra path segments and an upper-case
  // event name all give 404 with a JSON "error" field.
  for (const char* path :
       {"/api/v1/liveshow/artists/sf3", "/api/v1/liveshow/results/pre-event",
        "/api/v1/liveshow/runOrders/", "/api/v1/liveshow/runOrders", "/api/v1/liveshow/lyrics/sf1",
        "/api/v1/liveshow/artists/sf1/more", "/api/v1/liveshow/votingConfig/FIN"}) {
    auto res = f.get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_TRUE(json::parse(res->body).contains("error")) << path;
  }
  httplib::Client client("127.0.0.1", f.backend->port());
  auto post = client.Post("/api/v1/liveshow/artists/sf1", "{}", "application/json");
  ASSERT_TRUE(post);
  // A POST to a read-only live show route gives 405 rather than 404.
  EXPECT_EQ(post->status, 405);
  // Listed for people.
  int listed = 0;
  for (const auto& route : SampleBackend::routes())
    listed += route.rfind("GET /api/v1/liveshow/", 0) == 0;
  EXPECT_EQ(listed, 5);
}

}  // namespace

namespace {

TEST(LiveShowRoutes, PushesAnnounceANewShowPhaseAndNewResults) {
  Fixture f;
  auto kinds = [&f] {
    std::vector<std::string> out;
    // takePushes returns the push payloads raised since the previous call; each is sorted by
    // whether its "aps" object has config_change or results_update.
    for (const auto& text : f.backend->takePushes()) {
      auto aps = json::parse(text)["aps"];
      EXPECT_TRUE(aps["alert"].is_string());
      out.push_back(aps.contains("config_change") ? "config" : aps.contains("results_update") ? "results" : "?");
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(kinds(), V{}) << "the first call notes the state";
  f.at(kSemiFinal1 - 1);
  EXPECT_EQ(kinds(), V{});
  f.at(kSemiFinal1);
  EXPECT_EQ(kinds(), V{"config"});
  EXPECT_EQ(kinds(), V{}) << "once";
  f.at(slotStart(f, "sf1", "results"));
  EXPECT_EQ(kinds(), V{"results"});
  // The next show: its phase, not the other show's results.
  f.at(kSemiFinal2);
  EXPECT_EQ(kinds(), V{"config"});
  // The final's juries, one every 30 s.
  const double closes = slotStart(f, "fin", "results");
  f.at(closes - 1);
  // Jumping past the second semi-final's results into the final gives only the phase push, so
  // results pushes come only for the current show.
  EXPECT_EQ(kinds(), V{"config"});
  f.at(closes);
  EXPECT_EQ(kinds(), V{"results"});
  f.at(closes + 20);
  // Twenty seconds after the results slot starts there is no new jury, so there is no push.
  EXPECT_EQ(kinds(), V{});
  f.at(closes + 30);
  // At thirty seconds the next jury reports and one results push follows.
  EXPECT_EQ(kinds(), V{"results"});
  // A changed configuration is news as well.
  std::string error;
  ASSERT_TRUE(f.backend->updateConfig(R"({"allowMusicShop": false})", &error)) << error;
  EXPECT_EQ(kinds(), V{"config"});
}

}  // namespace
