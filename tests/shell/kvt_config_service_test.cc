/*
 * Exercises KVTConfigService against a scripted HTTP server, with an Outcomes delegate that
 * records each reported result as a string. The fixture sets up a persistent store and points the
 * backend URL at the server before creating the service. reload() starts a reload, spins the main
 * run loop until one new outcome is recorded, then drains pending work so the saved row and the
 * etag in defaults can be checked. Cases cover first load, 304 handling, replacement of old rows,
 * unusable or oversized replies, header spelling, offline mode, connection loss, a throwing
 * delegate, overlapping reloads and the scheme chosen for the config URL.
 */
#include "shell/config/kvt_config_service.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/util/application_network_activity.h"
#include "tests/kit/test_server.h"
#include "tests/shell/shell_fixture.h"

namespace shelltest {
namespace {

// What the scripted back end answers for the configuration resource.
struct Reply {
  int status = 200;
  std::string etagHeader = "Etag";  // empty: no ETag header
  // Value sent under etagHeader, set apart from the etag inside body so a reply can carry either
  // one without the other.
  std::string etag;
  std::string body;
};

// Builds a valid config JSON object whose etag field is the given value; the default mode "sf1" is
// what KVTConfig reports back as eventName "sf1".
std::string document(const std::string& etag, const std::string& mode = "sf1") {
  return R"({"etag": ")" + etag + R"(", "secondScreenMode": ")" + mode +
         R"(", "heartbeatURI": "https://feed.example.org", "allowMusicShop": true,)" +
         R"( "final": "2014-05-10T19:00:00Z"})";
}

// A 200 reply whose header etag and body etag agree, the normal successful answer.
Reply ok(const std::string& etag) { return {200, "Etag", etag, document(etag)}; }

// Records the outcomes, in order, as "new <etag>", "stored <etag>" or "failed <text>".
class Outcomes : public KVTConfigServiceDelegate {
 public:
  // Appended in callback order; reload() watches its size grow to know that an outcome arrived.
  std::vector<std::string> seen;
  // When set, the new-config callback throws after recording, so a test can see what the service
  // reports next.
  bool throwOnNew = false;
  void successfullyReloadedConfig(const std::shared_ptr<KVTConfig>& c) override {
    // A config without an etag records as "-".
    seen.push_back("new " + c->etag().value_or("-"));
    if (throwOnNew) throw base::Exception(base::kGenericException, "delegate failed");
  }
  void notReloadedConfig(const std::shared_ptr<KVTConfig>& c) override {
    seen.push_back("stored " + c->etag().value_or("-"));
  }
  void failedReloadingConfig(const std::string& text) override { seen.push_back("failed " + text); }
};

// Carries the "failed " prefix so it can be compared directly with recorded outcomes.
const std::string kFailedText =
    "failed The configuration could not be loaded. Please check your internet connection and try "
    "again.";

class ConfigServiceTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The store is set up before the service is created, so stored rows and saves are available to
    // it.
    useStore();
    // A default Reply is a 200 with an empty Etag value and an empty body, an unusable answer
    // until a test scripts its own.
    answer({});
    // The scripted server listens on a loopback address, which keeps the http scheme (see
    // ConfigURLTest).
    changeDevice([&](base::DeviceSettings& d) { d.backendURL = server_.url(""); });
    service_ = KVTConfigService::init();
    service_->setDelegate(outcomes_);
  }

  void TearDown() override {
    // Releases any request a test parked with hold(), so none is left waiting when the base
    // fixture tears down.
    release();
    ShellTest::TearDown();
  }

  void answer(const Reply& reply) {
    server_.answer(kConfigPath, {reply.status, reply.body, reply.etag, reply.etagHeader});
  }
  void hold() { server_.hold(); }
  void release() { server_.release(); }

  // Reloads and waits for the outcome and the save behind it; the outcome.
  std::string reload() {
    std::size_t before = outcomes_->seen.size();
    service_->reloadConfig();
    // Spins the main loop only until a new outcome is recorded; the count taken before the reload
    // tells which one is new.
    rl::RunLoop::main().runUntil([&] { return outcomes_->seen.size() > before; });
    // Lets the save behind the outcome finish, so rowEtags() and storedEtag() see its result.
    drain();
    // Each reload must report exactly once; a second callback would show up here.
    EXPECT_EQ(outcomes_->seen.size(), before + 1);
    // Returns "none" when nothing was reported, keeping comparisons from reading past the vector.
    return outcomes_->seen.size() > before ? outcomes_->seen.back() : "none";
  }

  // Header value from the most recent request the scripted server received.
  std::string lastIfNoneMatch() const { return server_.lastHeader("If-None-Match"); }
  // The etag kept in defaults, separate from the etag attribute on the stored row.
  static std::string storedEtag() { return defaults().stringForKey(kConfigEtagDefaultsKey); }
  // Etags of every stored KVTConfig row; empty when the find returns nothing.
  static std::vector<std::string> rowEtags() {
    std::vector<std::string> out;
    if (auto rows = ST_findAllInContext(KVTConfig::kEntityName, ST_defaultContext()))
      for (const auto& row : *rows) out.push_back(row->valueForKey("etag").stringValue());
    return out;
  }

  kit::ScriptedServer server_;
  std::shared_ptr<Outcomes> outcomes_ = std::make_shared<Outcomes>();
  std::shared_ptr<KVTConfigService> service_;
};

TEST_F(ConfigServiceTest, FirstLoadStoresTheRowThenNotModifiedServesIt) {
  answer(ok("v1"));
  EXPECT_EQ(reload(), "new v1");
  EXPECT_EQ(rowEtags(), std::vector<std::string>{"v1"});
  EXPECT_EQ(storedEtag(), "v1");
  auto config = std::dynamic_pointer_cast<KVTConfig>(
      ST_findFirstInContext(KVTConfig::kEntityName, ST_defaultContext()));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->eventName(), "sf1");
  EXPECT_EQ(config->heartbeatURI(), "https://feed.example.org");
  EXPECT_TRUE(config->allowMusicShop());
  // The "final" string in the document is parsed into this Unix time.
  EXPECT_EQ(config->final(), base::Date::fromTimeIntervalSince1970(1399748400));

  // A 304 carries no body and no etag, yet the stored etag must stay "v1".
  answer({304, "", "", ""});
  EXPECT_EQ(reload(), "stored v1");
  EXPECT_EQ(lastIfNoneMatch(), "v1");
  EXPECT_EQ(storedEtag(), "v1");
  // Two requests confirm the 304 case really reached the server rather than being answered
  // locally.
  EXPECT_EQ(server_.countOf(kConfigPath), 2);
}

TEST_F(ConfigServiceTest, NewDocumentReplacesEveryOlderRow) {
  answer(ok("v1"));
  EXPECT_EQ(reload(), "new v1");
  // A stray row of another document, as an older version could leave.
  ST_createInContext(KVTConfig::kEntityName, ST_defaultContext())->setValue("etag", "v0");
  answer(ok("v2"));
  EXPECT_EQ(reload(), "new v2");
  // The request for v2 asked with "v1", the etag in defaults, not with the stray row's value.
  EXPECT_EQ(lastIfNoneMatch(), "v1");
  // After a new document, only its row remains; both "v1" and the stray "v0" are gone.
  EXPECT_EQ(rowEtags(), std::vector<std::string>{"v2"});
  EXPECT_EQ(storedEtag(), "v2");
  // The same document again updates its row rather than adding one.
  EXPECT_EQ(reload(), "new v2");
  EXPECT_EQ(rowEtags(), std::vector<std::string>{"v2"});
}

TEST_F(ConfigServiceTest, UnusableRepliesKeepTheStoredRowAndItsEtag) {
  const std::vector<std::pair<std::string, Reply>> cases = {
      {"server error", {500, "Etag", "v9", document("v9")}},
      {"not found", {404, "Etag", "v9", document("v9")}},
      {"malformed body", {200, "Etag", "v9", "{\"etag\": \"v9\", "}},
      {"empty body", {200, "Etag", "v9", ""}},
      {"not an object", {200, "Etag", "v9", "[1, 2]"}},
  };
  answer(ok("v1"));
  ASSERT_EQ(reload(), "new v1");
  for (const auto& [name, reply] : cases) {
    answer(reply);
    // Every unusable reply is reported as the stored row, not as a failure, because a row exists.
    EXPECT_EQ(reload(), "stored v1") << name;
    EXPECT_EQ(rowEtags(), std::vector<std::string>{"v1"}) << name;
    // The unusable reply's "v9" header must not overwrite the stored etag.
    EXPECT_EQ(storedEtag(), "v1") << name;
    // The next request still asks for what is really stored.
    answer({304, "", "", ""});
    EXPECT_EQ(reload(), "stored v1") << name;
    EXPECT_EQ(lastIfNoneMatch(), "v1") << name;
  }
}

TEST_F(ConfigServiceTest, AReplyOverTheSizeLimitIsAFailureThatServesTheStoredRow) {
  answer(ok("v1"));
  ASSERT_EQ(reload(), "new v1");
  // Limit of 2000 bytes, well below the padded document.
  defaults().setObject(kConfigMaxBytesDefaultsKey, base::Value(std::int64_t{2000}));
  std::string big = document("v9");
  // Inserted before the closing brace, so the padded body stays valid JSON.
  big.insert(big.size() - 1, ", \"padding\": \"" + std::string(4000, 'p') + "\"");
  // With its length announced, and sent in parts without one.
  answer({200, "Etag", "v9", big});
  EXPECT_EQ(reload(), "stored v1");
  // Each chunk is under 2000 bytes but together they exceed it, so the limit has to apply to the
  // accumulated total.
  server_.get(kConfigPath, kit::TestServer::chunked({big.substr(0, 1500), big.substr(1500)}, 0,
                                                    "application/json"));
  EXPECT_EQ(reload(), "stored v1");
  EXPECT_EQ(rowEtags(), std::vector<std::string>{"v1"});
  EXPECT_EQ(storedEtag(), "v1");
  // Within the limit, the same document is taken.
  defaults().setObject(kConfigMaxBytesDefaultsKey, base::Value(std::int64_t{100000}));
  EXPECT_EQ(reload(), "new v9");
}

TEST_F(ConfigServiceTest, UnusableReplyWithNothingStoredFails) {
  answer({500, "Etag", "v9", document("v9")});
  // With no row to fall back on, an unusable reply becomes the failure text.
  EXPECT_EQ(reload(), kFailedText);
  answer({200, "Etag", "v9", ""});
  EXPECT_EQ(reload(), kFailedText);
  EXPECT_TRUE(rowEtags().empty());
  // No etag key is written to defaults when nothing was ever loaded.
  EXPECT_FALSE(defaults().objectForKey(kConfigEtagDefaultsKey).isString());
}

TEST_F(ConfigServiceTest, EtagHeaderIsFoundInAnySpelling) {
  int n = 0;
  // The header name is matched case-insensitively; each round uses a fresh etag so each reload
  // reports a new document.
  for (const std::string header : {"Etag", "ETag", "etag"}) {
    std::string etag = "e" + std::to_string(++n);
    answer({200, header, etag, document(etag)});
    EXPECT_EQ(reload(), "new " + etag) << header;
    EXPECT_EQ(storedEtag(), etag) << header;
  }
  // No ETag at all: the key goes, and the next request sends an empty value.
  answer({200, "", "", document("e4")});
  EXPECT_EQ(reload(), "new e4");
  EXPECT_FALSE(defaults().objectForKey(kConfigEtagDefaultsKey).isString());
  // The scripted server always answers 200, so the second reload is new again, not a 304.
  EXPECT_EQ(reload(), "new e4");
  EXPECT_EQ(lastIfNoneMatch(), "");
}

TEST_F(ConfigServiceTest, OfflineAnswersAtOnceFromTheStore) {
  changeDevice([](base::DeviceSettings& d) { d.offline = true; });
  // Offline, the service answers synchronously without a request: the failure text while nothing
  // is stored.
  service_->reloadConfig();  // reported before reloadConfig returns
  ASSERT_EQ(outcomes_->seen.size(), 1u);
  EXPECT_EQ(outcomes_->seen.back(), kFailedText);
  EXPECT_TRUE(rowEtags().empty());

  changeDevice([](base::DeviceSettings& d) { d.offline = false; });
  answer(ok("v1"));
  EXPECT_EQ(reload(), "new v1");
  changeDevice([](base::DeviceSettings& d) { d.offline = true; });
  service_->reloadConfig();
  ASSERT_EQ(outcomes_->seen.size(), 3u);
  // Once a row exists, the offline answer is that row.
  EXPECT_EQ(outcomes_->seen.back(), "stored v1");
  // Only the online reload reached the server; neither offline call made a request.
  EXPECT_EQ(server_.countOf(kConfigPath), 1);
}

TEST_F(ConfigServiceTest, ConnectionFailureFallsBackToTheStore) {
  answer(ok("v1"));
  EXPECT_EQ(reload(), "new v1");
  server_.stop();
  // With the server stopped, the connection error falls back to the stored row.
  EXPECT_EQ(reload(), "stored v1");
  EXPECT_EQ(storedEtag(), "v1");
  // The activity indicator must be hidden again after a failed request.
  EXPECT_FALSE(ui::Application::sharedApplication()->isNetworkActivityIndicatorVisible());
}

TEST_F(ConfigServiceTest, ADelegateThatThrowsIsToldTheStoredRow) {
  outcomes_->throwOnNew = true;
  answer(ok("v1"));
  service_->reloadConfig();
  // Two outcomes are expected here: the throwing new-config callback, then the stored-row report.
  rl::RunLoop::main().runUntil([&] { return outcomes_->seen.size() >= 2; });
  drain();
  EXPECT_EQ(outcomes_->seen, (std::vector<std::string>{"new v1", "stored v1"}));
  // The row written for v1 stays even though the delegate threw.
  EXPECT_EQ(rowEtags(), std::vector<std::string>{"v1"});
}

TEST_F(ConfigServiceTest, ASecondReloadWhileLoadingReportsNothing) {
  auto app = ui::Application::sharedApplication();
  const auto idle = networkActivityCount();
  answer(ok("v1"));
  // Parks incoming requests so the first load stays in progress.
  hold();
  service_->reloadConfig();
  EXPECT_TRUE(service_->configLoader()->loading());
  EXPECT_TRUE(app->isNetworkActivityIndicatorVisible());
  // Both calls arrive while loading; neither may send a request or report an outcome.
  service_->reloadConfig();
  service_->configLoader()->loadConfig();
  release();
  rl::RunLoop::main().runUntil([&] { return !outcomes_->seen.empty(); });
  drain();
  // Exactly one outcome and one request for three load attempts.
  EXPECT_EQ(outcomes_->seen, std::vector<std::string>{"new v1"});
  EXPECT_EQ(server_.countOf(kConfigPath), 1);
  EXPECT_FALSE(service_->configLoader()->loading());
  // The activity count returns to its level from before the test, so each overlapping call left no
  // extra count behind.
  EXPECT_EQ(networkActivityCount(), idle);
  EXPECT_FALSE(app->isNetworkActivityIndicatorVisible());
}

TEST_F(ConfigServiceTest, AnEmptyEtagIsSentAsAnEmptyHeader) {
  // Answers 304 to any request; with nothing stored this must become the failure text.
  kit::RawServer raw("HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n");
  changeDevice([&](base::DeviceSettings& d) { d.backendURL = raw.url(""); });
  EXPECT_EQ(reload(), kFailedText);
  std::string head = raw.request();
  EXPECT_TRUE(std::regex_search(head, std::regex("^GET /api/v1/config/base HTTP/1.1\r\n"))) << head;
  // " *" accepts the header with an empty value; icase lets the header name be spelled in any
  // case.
  EXPECT_TRUE(std::regex_search(head, std::regex("\r\nIf-None-Match: *\r\n", std::regex::icase)))
      << head;
}

TEST(ConfigURLTest, HttpsUnlessTheBackEndIsLoopback) {
  base::DeviceSettings saved = *base::device();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1/config/base"},
      {"http://localhost:9000/", "http://localhost:9000/api/v1/config/base"},
      {"http://[::1]:8080", "http://[::1]:8080/api/v1/config/base"},
      {"http://content.example.org", "https://content.example.org/api/v1/config/base"},
      {"http://127.0.0.1.example.org", "https://127.0.0.1.example.org/api/v1/config/base"},
      {"content.example.org:8443", "https://content.example.org:8443/api/v1/config/base"},
      {"https://cdn.example.org/app/", "https://cdn.example.org/app/api/v1/config/base"},
      {"HTTP://content.example.org", "https://content.example.org/api/v1/config/base"},
      {"Http://content.example.org", "https://content.example.org/api/v1/config/base"},
      {"HTTPS://content.example.org", "https://content.example.org/api/v1/config/base"},
      {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1/config/base"},
  };
  for (const auto& [backend, expected] : cases) {
    base::DeviceSettings d = saved;
    d.backendURL = backend;
    base::setDevice(d);
    EXPECT_EQ(KVTConfigLoader::configURL(), expected) << backend;
  }
  // Restores the device settings so later tests see the original backend.
  base::setDevice(saved);
}

}  // namespace
}  // namespace shelltest
