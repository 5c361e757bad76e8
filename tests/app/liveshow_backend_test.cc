/*
 * Drives the sample back end's live show through the application's own services under a manual
 * clock, checking what each show night delivers. Each fixture test starts a fresh back end, points
 * a sandbox at its address, and collects service callbacks in a shared recorder. A test moves the
 * clock with at(), which also stores the show's event in the config object the services read. It
 * then loads through a service and runs the main run loop with drain() before checking the
 * recorder. The last test runs a fixture application on the device runner and checks the pushes it
 * delivers while a script advances the clock.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/device/device_runner.h"
#include "backend/server/sample_backend.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "liveshow/kvt_live_show_module.h"
#include "liveshow/services/kvt_live_show_result_service.h"
#include "liveshow/services/kvt_live_show_service.h"
#include "liveshow/services/kvt_live_show_voting_table_service.h"
#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "shell/model/kvt_config.h"
#include "shell/model/kvt_model.h"
#include "shell/model/kvt_modules.h"
#include "platform/gfx/font.h"
#include "platform/ui/device_log.h"
#include "tests/app/app_modules.h"
#include "tests/app/fixture_app.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/ui/screens.h"

// The sample back end's live show, read by the application's own loaders,
// parsers, object model and services: what the screen gets on a show night.
namespace {

// 2014-05-10 19:00:00 UTC, days before the first semi-final.
constexpr double kStart = 1399748400.0;

// Each test gets its own back end and sandbox, so request counts such as requestsFor() start from
// zero in every test.
class LiveShowBackendTest : public ::testing::Test {
 protected:
  // Stands in for the delegate of all three services: every callback appends a tag to seen and
  // keeps its latest payload. Tests clear seen before a load, or read seen.back(), to tell which
  // callback the load produced.
  struct Recorder : KVTLiveShowServiceDelegate,
                    KVTLiveShowVotingTableServiceDelegate,
                    KVTLiveShowResultServiceDelegate {
    std::vector<std::string> seen;
    KVTPageModel pages;
    // True when the last artists load came from the stored pages; the tests see it after the back
    // end answers 304.
    bool cached = false;
    KVTVotingTable table;
    // Stays null until a voting table load succeeds; the vote test asserts it is set before
    // reading the viewer's country.
    std::shared_ptr<KVTVotingConfiguration> config;
    KVTResults results;
    void sucessfullyLoadedArtists(const KVTPageModel& p, bool c) override {
      pages = p;
      cached = c;
      seen.push_back("pages");
    }
    // Failures are logged with their message, so a failed load shows its reason in the printed
    // seen vector.
    void failedLoadingArtists(const std::string& m) override { seen.push_back("failed " + m); }
    void failedLoadingNoLiveMode() override { seen.push_back("no live mode"); }
    void successfullyLoadedVotingTable(const KVTVotingTable& e,
                                       std::shared_ptr<KVTVotingConfiguration> c,
                                       const std::string& event) override {
      table = e;
      config = std::move(c);
      seen.push_back("table " + event);
    }
    void failedLoadingVotingTable(const std::string& m, const std::optional<std::string>&) override {
      seen.push_back("failed " + m);
    }
    void notAllowedToVote(const std::string&) override { seen.push_back("not allowed"); }
    void successfullyLoadedResults(const KVTResults& r, const std::string& event) override {
      results = r;
      seen.push_back("results " + event);
    }
    void failedLoadingResults(const std::string& m, const std::optional<std::string>&) override {
      seen.push_back("failed " + m);
    }
  };

  // The back end must start before the sandbox is built, because the sandbox is given the back
  // end's base URL.
  void SetUp() override {
    // The application's modules, added once for every test of the program.
    apptest::addApplicationModules();
    startBackend();
    sandbox_.emplace(kit::Sandbox::Options{backend_->baseURL()});
    kit::useAppStore(*sandbox_);
    recorder_ = std::make_shared<Recorder>();
  }

  // Tears down in reverse order of SetUp: the sandbox that refers to the back end goes first.
  void TearDown() override {
    sandbox_.reset();
    backend_.reset();
  }

  void startBackend() {
    backend::SampleBackend::Options o;
    o.timeZone = "UTC";  // the back end reads the device's (manual) clock
    std::string error;
    backend_ = backend::SampleBackend::start(o, &error);
    ASSERT_TRUE(backend_) << error;
  }

  // Moves the clock to `seconds` after a show date of the configuration and
  // stores the configuration's event, as its loader would.
  void at(const std::string& dateKey, double seconds) {
    // Reads the show date under dateKey from the back end's config, parses it as UTC with strptime
    // and timegm, and adds seconds. For example, at("semiFinal1", 3 * 3600) puts the clock three
    // hours past that show's start.
    auto config = nlohmann::json::parse(backend_->configDocument());
    std::tm tm{};
    ASSERT_TRUE(strptime(config[dateKey].get<std::string>().c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm));
    clock_.clock().setNow(base::Date::fromTimeIntervalSince1970(static_cast<double>(timegm(&tm)) + seconds));
    // The config object is created once, in the default context, and later calls only overwrite
    // its etag and secondScreenMode.
    if (!config_) config_ = ST_createInContext(KVTConfig::kEntityName, ST_defaultContext());
    config = nlohmann::json::parse(backend_->configDocument());
    config_->setValue("etag", config["etag"].get<std::string>());
    config_->setValue("secondScreenMode", config["secondScreenMode"].get<std::string>());
  }

  // Runs queued main-loop work until idle; every check of the recorder after a load comes after a
  // drain().
  static void drain() { rl::RunLoop::main().runUntilIdle(); }

  // Each enabled page adds one through bool-to-int conversion.
  static int openPages(const KVTPageModel& pages) {
    int open = 0;
    for (const auto& page : pages) open += KVTPageEnabled(page);
    return open;
  }

  // Declared first, so the clock is set to kStart before SetUp starts the back end, and it is
  // destroyed after everything else.
  kit::ManualClockScope clock_{base::Date::fromTimeIntervalSince1970(kStart)};
  std::unique_ptr<backend::SampleBackend> backend_;
  std::optional<kit::Sandbox> sandbox_;
  store::ManagedObjectPtr config_;
  std::shared_ptr<Recorder> recorder_;
};

// Runs once per show, with its event, config date key and number of songs.
TEST_F(LiveShowBackendTest, EachShowsPagesOpenOneByOneAsTheClockPassesTheirStartTimes) {
  for (const auto& [event, dateKey, songs] :
       {std::tuple{"sf1", "semiFinal1", 16}, std::tuple{"sf2", "semiFinal2", 15},
        std::tuple{"fin", "final", 26}}) {
    SCOPED_TRACE(event);
    // One second after the start, the stored secondScreenMode must already name this event.
    at(dateKey, 1);
    ASSERT_EQ(config_->valueForKey("secondScreenMode").stringValue(), event);
    auto service = KVTLiveShowService::init();
    service->setDelegate(recorder_);
    recorder_->seen.clear();
    service->loadArtists();
    drain();
    ASSERT_EQ(recorder_->seen, std::vector<std::string>{"pages"});
    EXPECT_FALSE(recorder_->cached);
    const KVTPageModel pages = recorder_->pages;
    // Counts page kinds by adding each comparison as 0 or 1.
    int artists = 0, acts = 0, votes = 0, results = 0;
    for (const auto& page : pages) {
      artists += page.kind == KVTLiveShowPage::Kind::Artist;
      acts += page.kind == KVTLiveShowPage::Kind::Act;
      votes += page.kind == KVTLiveShowPage::Kind::Vote;
      results += page.kind == KVTLiveShowPage::Kind::Results;
    }
    EXPECT_EQ(artists, songs);
    EXPECT_EQ(votes, 1);
    EXPECT_EQ(results, 1);
    EXPECT_GE(acts, 3) << "the opening act and two interval acts";
    // Only the opening act at the start; one more each few minutes.
    EXPECT_EQ(openPages(pages), 1);
    // Ten minutes in, some pages beyond the first are open but not all; three more hours open
    // every page.
    clock_.advance(10 * 60);
    const int early = openPages(*service->reloadCachedArtist());
    EXPECT_GT(early, 1);
    EXPECT_LT(early, static_cast<int>(pages.size()));
    clock_.advance(3 * 3600);
    EXPECT_EQ(openPages(*service->reloadCachedArtist()), static_cast<int>(pages.size()));

    // Every artist has its texts in English and German.
    for (const auto& page : pages) {
      if (page.kind != KVTLiveShowPage::Kind::Artist) continue;
      auto en = page.artist->artistInfoForLocale("en_US");
      auto de = page.artist->artistInfoForLocale("de_DE");
      ASSERT_TRUE(en && de) << page.artist->countryCode();
      EXPECT_NE(en->bio(), de->bio());
      EXPECT_FALSE(de->lyrics().empty());
      EXPECT_FALSE(de->countryInfo().empty());
    }

    // Asked again: not modified, the stored pages.
    recorder_->seen.clear();
    // The second load of the same event is answered 304 by the back end, and the service reports
    // the stored pages as cached.
    service->loadArtists();
    drain();
    EXPECT_EQ(recorder_->seen, std::vector<std::string>{"pages"});
    EXPECT_TRUE(recorder_->cached);
    const auto sent = backend_->requestsFor(std::string("/api/v1/liveshow/artists/") + event);
    // The path includes the event, so each pass of the loop counts only its own two requests.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].status, 304);
  }
}

TEST_F(LiveShowBackendTest, TheVotePageGetsEverySongAndTheViewersConfiguration) {
  for (const auto& [event, dateKey, viewer] :
       {std::tuple{"sf1", "semiFinal1", "XA"}, std::tuple{"fin", "final", "XD"}}) {
    SCOPED_TRACE(event);
    // One hour into the show. Artists are loaded first, and their pages give the count the table
    // is checked against.
    at(dateKey, 60 * 60);
    auto show = KVTLiveShowService::init();
    show->setDelegate(recorder_);
    show->loadArtists();
    drain();
    auto service = KVTLiveShowVotingTableService::init();
    service->setDelegate(recorder_);
    recorder_->seen.clear();
    service->loadVotingTable();
    drain();
    ASSERT_EQ(recorder_->seen, std::vector<std::string>{std::string("table ") + event});
    ASSERT_TRUE(recorder_->config);
    EXPECT_EQ(recorder_->config->countryCode(), viewer);
    int artistPages = 0;
    for (const auto& page : recorder_->pages) artistPages += page.kind == KVTLiveShowPage::Kind::Artist;
    // The table has one entry per artist page.
    ASSERT_EQ(static_cast<int>(recorder_->table.size()), artistPages);
    for (const auto& entry : recorder_->table) {
      ASSERT_TRUE(entry->artist);
      // Looking an entry up again by its ddi must find the same country.
      auto again = service->votingTableEntryByDDI(entry->ddi());
      ASSERT_TRUE(again) << entry->ddi();
      EXPECT_EQ(again->countryCode(), entry->countryCode());
    }
    // After a vote the thank-you video comes from the back end's watch pages.
    EXPECT_EQ(recorder_->table[0]->youtubeID().value_or(""),
              base::lowercase(recorder_->table[0]->countryCode()) + "-thanks-1");
  }
}

// seen is never cleared here, so each check reads the last callback after the earlier "pages".
TEST_F(LiveShowBackendTest, ResultsComeOnceVotingClosesAndTheScoreboardFillsIn) {
  at("semiFinal1", 1);
  auto show = KVTLiveShowService::init();
  show->setDelegate(recorder_);
  show->loadArtists();
  drain();
  auto service = KVTLiveShowResultService::init();
  service->setDelegate(recorder_);
  service->loadResults();
  drain();
  ASSERT_EQ(recorder_->seen.back(), "results sf1");
  // One second in, voting has not closed and the results are empty. Three hours in, ten qualifiers
  // are listed.
  EXPECT_TRUE(recorder_->results.empty()) << "nothing before voting closes";
  at("semiFinal1", 3 * 3600);
  service->loadResults();
  drain();
  ASSERT_EQ(recorder_->seen.back(), "results sf1");
  EXPECT_EQ(recorder_->results.qualifiers.size(), 10u);

  // The artists are reloaded after the clock moves to the final, before its results are asked for.
  at("final", 1);
  show->loadArtists();
  drain();
  service->loadResults();
  drain();
  ASSERT_EQ(recorder_->seen.back(), "results fin");
  ASSERT_EQ(recorder_->results.scoreboard.size(), 26u);
  // Before the juries report, every one of the 26 rows carries -1 points.
  for (const auto& row : recorder_->results.scoreboard) EXPECT_EQ(row->points, -1);

  // Three hours on every jury is in: leaders first, their votes listed.
  at("final", 3 * 3600);
  service->loadResults();
  drain();
  ASSERT_EQ(recorder_->seen.back(), "results fin");
  const auto& board = recorder_->results.scoreboard;
  ASSERT_EQ(board.size(), 26u);
  // Starts at 1000 as a bound above any row's points; each row must not exceed the one before it,
  // and must equal the sum of its votes.
  int previous = 1000;
  for (const auto& row : board) {
    EXPECT_GE(row->points, 0) << row->countryCode;
    EXPECT_LE(row->points, previous);
    previous = row->points;
    int sum = 0;
    for (const auto& vote : row->votes) sum += vote->points;
    EXPECT_EQ(sum, row->points) << row->countryCode;
    EXPECT_TRUE(row->localizedName("de_DE").has_value());
  }
  EXPECT_FALSE(board.front()->votes.empty());
}

// On the device, the back end's news comes as pushes while a script runs:
// the show's start and each new set of results.
TEST(LiveShowDeviceRun, TheBackEndPushesTheShowsStartAndNewResults) {
  kit::Sandbox sandbox;
  ASSERT_TRUE(kit::resetScreens(sandbox));
  kit::TempDir dir;
  app::DeviceOptions o;
  o.manualClock = true;
  o.sandboxDir = (dir.path() / "sandbox").string();
  o.screenshotsDir = (dir.path() / "out").string();
  o.scriptPath = (dir.path() / "script.txt").string();
  // The first semi-final starts 10 s after the script does; voting closes
  // 72 minutes on.
  std::ofstream(o.scriptPath) << "wait 5\nwait 10\nwait 60\nwait 4300\nwait 5\n";
  std::shared_ptr<apptest::FixtureApp> fixture;
  // The entry point builds the fixture application and keeps it in the captured pointer.
  app::DeviceRunner runner(o, [&fixture](int, char**) {
    fixture = std::make_shared<apptest::FixtureApp>();
    return apptest::runFixtureApplication(fixture);
  });
  // The embedded back end is read only after prepare() has succeeded.
  auto prepared = runner.prepare();
  ASSERT_TRUE(prepared) << prepared.error().message;
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  std::optional<app::RunResult> scripted;
  auto started = runner.runApplication([&] {
    // Sets the first semi-final ten seconds after the current manual time, before the script runs.
    // Its waits of 5 and 10 seconds pass that start (15 > 10). After the 4300-second wait, 4375
    // seconds have run, past the close at 10 + 72 × 60 = 4330.
    auto t = static_cast<std::time_t>(rl::now().timeIntervalSince1970() + 10);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string error;
    EXPECT_TRUE(backend->updateConfig(std::string(R"({"semiFinal1": ")") + date + "\"}", &error))
        << error;
    scripted = runner.runScript();
  });
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(scripted);
  ASSERT_TRUE(*scripted) << scripted->error().message;
  ui::DeviceLog::shared().setFile("");
  std::vector<std::string> delivered;
  for (const auto& line : ui::DeviceLog::shared().lines())
    if (line.find("notification delivered") != std::string::npos) delivered.push_back(line);
  // Exactly two pushes arrive, in order: the show's start, then the new results.
  EXPECT_EQ(delivered, (std::vector<std::string>{
                           "notification delivered state=active alert=News from the contest",
                           "notification delivered state=active alert=New results are in!"}));
  // The update switched the back end's config to the first semi-final.
  EXPECT_EQ(nlohmann::json::parse(backend->configDocument())["secondScreenMode"], "sf1");
}

}  // namespace
