/*
 * Tests the manager's diagnostic and network side: the pasteboard records a dashboard reads,
 * PHAsyncURLConnection's form encoding, its completion and error blocks and its reply size limit,
 * and location data attached to engagement reports. Pasteboard cases depend on whether the
 * dashboard URL scheme is registered. Connection cases send requests to the fixture's test server
 * and spin the main run loop until a block has run. Location cases drive services::DeviceLocation
 * by hand and watch the "e" requests and the delegate.
 */
#include "platform/base/device_settings.h"
#include "platform/base/keyed_archive.h"
#include "platform/services/pasteboard.h"
#include "platform/net/url_error.h"
#include "sdk/push/ph_pasteboard_util.h"
#include "tests/sdk_push/push_fixture.h"

namespace pushtest {
namespace {

using services::Pasteboard;

class DiagnosticsTest : public PushTest {};

TEST_F(DiagnosticsTest, NothingIsWrittenWithoutTheDashboard) {
  // An 11-character key is refused, which produces an error note that would be stored if a
  // dashboard were present.
  writeConfig("pushhub_config", "TESTKEY0000");
  launch();
  drain();
  // Neither the application's pasteboard nor the global pasteboard exists after the run.
  EXPECT_FALSE(
      Pasteboard::pasteboardWithName(PHPasteboardUtil::applicationPasteboardName(""), false));
  EXPECT_FALSE(Pasteboard::pasteboardWithName(PHPasteboardUtil::globalPasteboardName(), false));
  EXPECT_TRUE(logged("Blocking pasteboard call, marked as should not store."));
}

TEST_F(DiagnosticsTest, TheDashboardFindsTheRecordAndItsNotes) {
  writeConfig("pushhub_config", "TESTKEY0000");
  // Registering the dashboard's scheme is what allows the pasteboard writes in this test.
  ui::Application::sharedApplication()->registerURLScheme(kPHDashboardURLScheme);
  base::Dictionary payload{{"aps", base::Value(base::Dictionary{{"alert", "Hi"}})}, {"ei", "E1"}};
  auto manager = launch(&payload);
  drain();

  // The lookup uses an empty key because the refused key left the manager without one; the record
  // shows the key as NOT DETECTED.
  auto record = PHPasteboardUtil::pushHubDictionaryForPushHubAPIKey("");
  ASSERT_TRUE(record);
  const base::Dictionary& r = *record;
  EXPECT_EQ(r["apikey"].string(), "NOT DETECTED");
  EXPECT_EQ(r["uuid"].string(), manager->pushHubUUID());
  EXPECT_EQ(r["token"].string(), kToken);
  EXPECT_EQ(r["bundleID"].string(), kBundleID);
  EXPECT_EQ(r["bundleName"].string(), "Song Contest");
  EXPECT_EQ(r["configBundleID"].string(), kBundleID);
  EXPECT_EQ(r["configBundleFileName"].string(), "pushhub_config");
  // No profile is written, so the detected type is the App Store one.
  EXPECT_EQ(r["buildTypeDetected"].string(), "APP_STORE_BUILD_PUSH_CONFIGURED");
  EXPECT_EQ(r["errorNote"].string(), "pushhub_config.json has too short API key TESTKEY0000.");
  // The note's date is start_, the launch time on the fixture's clock.
  EXPECT_EQ(r["errorNoteDate"].date(), start_);
  EXPECT_EQ(r["lastMeta"]["ei"].string(), "E1");
  EXPECT_TRUE(r["lastMetaDate"].isDate());

  // The global record, found by bundle ID, carries the same note but not the last push's metadata.
  auto global = PHPasteboardUtil::pushHubDictionaryForBundleID(kBundleID);
  ASSERT_TRUE(global);
  EXPECT_EQ((*global)["errorNote"], r["errorNote"]);
  EXPECT_FALSE(global->contains("lastMeta"));
  // A key with no record falls back to the bundle ID.
  EXPECT_TRUE(PHPasteboardUtil::pushHubDictionaryForPushHubAPIKeyOrBundleID("nope", kBundleID));

  // A later note is appended; a long one replaces what was there.
  clock_.advance(1);
  // One second later, a short note is appended to the existing one after ", ".
  PHPasteboardUtil::storePasteboardDataWithPushHubManager(*manager, "second");
  EXPECT_EQ((*PHPasteboardUtil::pushHubDictionaryForPushHubAPIKey(""))["errorNote"].string(),
            "pushhub_config.json has too short API key TESTKEY0000., second");
  clock_.advance(1);
  std::string longNote(600, 'x');
  // A 600-character note replaces the old text instead of being appended.
  PHPasteboardUtil::storePasteboardDataWithPushHubManager(*manager, longNote);
  EXPECT_EQ((*PHPasteboardUtil::pushHubDictionaryForPushHubAPIKey(""))["errorNote"].string(),
            longNote);
}

// ---- The one-shot request ----

TEST_F(DiagnosticsTest, FormEncodingEscapesEverythingButTheUnreserved) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A space becomes '+'; reserved punctuation is percent-encoded with uppercase hex; letters,
  // digits and "-._~" pass unchanged; the UTF-8 'é' is encoded byte by byte, as are the quote, '%'
  // and the angle brackets.
  for (const Case& c : std::vector<Case>{{"a b", "a+b"},
                                         {"&=+/?:,", "%26%3D%2B%2F%3F%3A%2C"},
                                         {"-._~AZaz09", "-._~AZaz09"},
                                         {"\xC3\xA9\"%<>", "%C3%A9%22%25%3C%3E"}})
    EXPECT_EQ(PHAsyncURLConnection::formEncode(c.in), c.out) << c.in;
  // formBody joins the pairs with '&' in the given order. The value's '&' and '=' are encoded so
  // "1&m=x" stays one field, and numbers appear as plain text (1.5, 3).
  EXPECT_EQ(PHAsyncURLConnection::formBody({{"ei", "1&m=x"}, {"lat", 1.5}, {"n", 3}}),
            "ei=1%26m%3Dx&lat=1.5&n=3");
  EXPECT_EQ(PHAsyncURLConnection::formBody({}), "");
  EXPECT_EQ(PushHubManager::urlencodeString("a b&"), "a+b%26");
  // The expected value is the lowercase hex MD5 digest of "abc".
  EXPECT_EQ(PushHubManager::stringtoMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(DiagnosticsTest, EachRequestCallsExactlyOneBlock) {
  server_.post("/empty", kit::TestServer::text("", 204));
  server_.post("/missing", kit::TestServer::text("no such device", 404));
  int completes = 0, errors = 0;
  std::optional<base::Error> error;
  // complete is meant only for the 204 reply, so its checks fail if any other request reaches it.
  auto complete = [&](const net::URLResponse& r, const base::Data& body) {
    ++completes;
    EXPECT_EQ(r.statusCode(), 204);
    EXPECT_TRUE(body.empty());
  };
  auto failed = [&](const std::optional<net::URLResponse>&, const base::Error& e) {
    ++errors;
    error = e;
  };
  // An empty form is still sent as a POST, with Content-Length 0.
  auto a = PHAsyncURLConnection::requestUsingPOST(server_.url("/empty"), {}, complete, failed);
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return completes == 1; }, 10));
  EXPECT_EQ(server_.requests().back().header("Content-Length"), "0");

  auto b = PHAsyncURLConnection::requestUsingPOST(server_.url("/missing"), {{"k", "v"}}, complete,
                                                  failed);
  // A 404 reaches the error block, not completion: the domain is "PushHub", the code is the
  // status, and the reply body is under "Error".
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return errors == 1; }, 10));
  EXPECT_EQ(error->domain(), "PushHub");
  EXPECT_EQ(error->code(), 404);
  EXPECT_EQ(error->userInfo()["Error"].string(), "no such device");

  // A transport failure with no HTTP status is reported in base::kURLErrorDomain.
  auto c = PHAsyncURLConnection::request("https://127.0.0.1:1/r/x", complete, failed);
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return errors == 2; }, 10));
  EXPECT_EQ(error->domain(), base::kURLErrorDomain);

  auto d = PHAsyncURLConnection::requestUsingPOST(server_.url("/empty"), {}, complete, failed);
  // A cancelled request calls neither block, so the counts stay at 1 and 2 after the loop drains.
  d->cancel();
  drain();
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(errors, 2);
}

TEST_F(DiagnosticsTest, AnEndlessOrInflatingAnswerEndsInTheErrorBlockAtTheLimit) {
  // The device's reply limit is 256 KiB, that is 262,144 bytes.
  kit::Sandbox::changeDevice([](base::DeviceSettings& d) { d.replyByteLimit = 256 * 1024; });
  server_.get("/endless", kit::TestServer::endless(std::size_t(64) << 20));
  // Both bodies go far past the limit: the endless reply's argument is 64 << 20 and the bomb's is
  // 256 << 20, that is 268,435,456.
  server_.get("/bomb", kit::TestServer::gzipBomb(std::size_t(256) << 20));
  for (const char* path : {"/endless", "/bomb"}) {
    int completes = 0, errors = 0;
    std::optional<base::Error> error;
    auto c = PHAsyncURLConnection::request(
        server_.url(path), [&](const net::URLResponse&, const base::Data&) { ++completes; },
        [&](const std::optional<net::URLResponse>&, const base::Error& e) {
          ++errors;
          error = e;
        });
    // Each path gets up to 20 s. The drain that follows shows that no completion comes after the
    // error.
    ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return errors == 1; }, 20)) << path;
    drain();
    EXPECT_EQ(completes, 0) << path;
    EXPECT_EQ(error->domain(), base::kURLErrorDomain) << path;
    EXPECT_EQ(error->code(), net::kURLErrorDataLengthExceedsMaximum) << path;
  }
}

// ---- Location ----

TEST_F(DiagnosticsTest, ReportsWaitForAFixAndCarryIt) {
  // A random value of 0 keeps the timings below free of any spreading delay, so only the location
  // waits show.
  PushHubManager::setRandomSourceForTesting([] { return 0u; });
  auto manager = launch();
  ASSERT_TRUE(waitFor("r", 1));
  drain();
  // Location tracking starts only once the registration traffic is over.
  manager->startUpdatingLocationForPush();
  ASSERT_TRUE(manager->phLocationManager());
  // With no accuracy set, significant-change monitoring is used instead of standard updates.
  EXPECT_TRUE(manager->phLocationManager()->isMonitoringSignificantLocationChanges())
      << "no accuracy set: significant changes";
  EXPECT_FALSE(manager->phLocationManager()->isUpdatingLocation());

  services::RemoteNotifications::deliver(
      {{"aps", base::Value(base::Dictionary{{"alert", "x"}})}, {"ei", "L1"}});
  // Five seconds pass without a position, and the report stays held.
  runFor(5);
  EXPECT_TRUE(requests("e").empty()) << "waiting for a fix";
  services::Location fix;
  fix.latitude = 52.25;
  fix.longitude = 4.5;
  fix.timestamp = clock_.now();
  // A position stamped now is accepted. It releases the held report with lat "52.25" and lon "4.5"
  // and is passed on to the delegate.
  services::DeviceLocation::deliverFix(fix);
  ASSERT_TRUE(waitFor("e", 1, 1));
  Form f = forms("e")[0];
  EXPECT_EQ(f["ei"], "L1");
  EXPECT_EQ(f["lat"], "52.25");
  EXPECT_EQ(f["lon"], "4.5");
  ASSERT_EQ(delegate_->locations.size(), 1u);

  // Denied: updates stop, and a report waiting for a first fix goes out
  // without one when the 15 s timer fires.
  auto app = ui::Application::sharedApplication();
  // Resigning and reactivating after a reset gives a new start with no held position.
  app->resignActive();
  services::DeviceLocation::reset();
  app->becomeActive();
  drain();
  // start_ is moved so that elapsed() counts from the delivery of L2.
  start_ = clock_.now();
  services::RemoteNotifications::deliver(
      {{"aps", base::Value(base::Dictionary{{"alert", "y"}})}, {"ei", "L2"}});
  services::DeviceLocation::setAuthorizationStatus(services::LocationAuthorizationStatus::Denied);
  // One second after denial, tracking has stopped and L2 has not gone out yet.
  runFor(1);
  EXPECT_FALSE(manager->isTrackingLocationCurrently());
  EXPECT_TRUE(requests("e").size() == 1u);
  ASSERT_TRUE(waitFor("e", 2, 20));
  // The report waits for the full 15 s timer and then goes out with no lat field.
  EXPECT_NEAR(elapsed(), 15.0, 1e-6);
  EXPECT_EQ(forms("e")[1].count("lat"), 0u);
}

TEST_F(DiagnosticsTest, OldFirstFixesFailuresAndAuthorisationFollowTheRules) {
  PushHubManager::setRandomSourceForTesting([] { return 0u; });
  auto manager = launch();
  ASSERT_TRUE(waitFor("r", 1));
  drain();
  manager->startUpdatingLocationForPush();
  services::RemoteNotifications::deliver(
      {{"aps", base::Value(base::Dictionary{{"alert", "x"}})}, {"ei", "M1"}});
  runFor(1);
  ASSERT_TRUE(requests("e").empty()) << "waiting for a fix";

  // A first fix two minutes old (a cached one) is discarded; the report waits on.
  services::Location cached;
  cached.latitude = 59.3;
  cached.longitude = 18.0;
  // Stamped 120 s before now.
  cached.timestamp = clock_.now().addingTimeInterval(-120);
  services::DeviceLocation::deliverFix(cached);
  // As a first position that old, it is not stored, the delegate is not told, and the fetch does
  // not count as tried.
  EXPECT_FALSE(manager->lastLocationFound());
  EXPECT_TRUE(delegate_->locations.empty());
  EXPECT_FALSE(manager->triedLocationFetch());

  // Monitoring fails: the waiting report goes out at once, without a position.
  services::DeviceLocation::failMonitoring(base::Error("kCLErrorDomain", 5));
  ASSERT_TRUE(waitFor("e", 1, 1));
  EXPECT_EQ(forms("e")[0].count("lat"), 0u);
  EXPECT_TRUE(manager->triedLocationFetch());

  // An old fix that follows another one is accepted.
  services::Location fresh;
  fresh.latitude = 52.25;
  fresh.longitude = 4.5;
  fresh.timestamp = clock_.now();
  services::DeviceLocation::deliverFix(fresh);
  // After a current position, the old one is accepted too: the last location becomes its latitude,
  // 59.3, and the delegate has seen both.
  services::DeviceLocation::deliverFix(cached);
  ASSERT_TRUE(manager->lastLocationFound());
  EXPECT_EQ(manager->lastLocationFound()->latitude, 59.3);
  EXPECT_EQ(delegate_->locations.size(), 2u);

  // Authorised again while a fix is held: updates start again. The
  // manager hears of a change on the next turn of the loop.
  auto authorise = [](services::LocationAuthorizationStatus status) {
    services::DeviceLocation::setAuthorizationStatus(status);
    runFor(0.01);
  };
  authorise(services::LocationAuthorizationStatus::Denied);
  EXPECT_FALSE(manager->isTrackingLocationCurrently());
  authorise(services::LocationAuthorizationStatus::Authorized);
  EXPECT_TRUE(manager->isTrackingLocationCurrently());
  // Without a fix (cleared when the application resigned active) they do not.
  auto app = ui::Application::sharedApplication();
  app->resignActive();
  // Resigning clears the held position; stopping updates then means re-authorising does not
  // restart them.
  manager->stopUpdatingLocationForPush();
  authorise(services::LocationAuthorizationStatus::Denied);
  authorise(services::LocationAuthorizationStatus::Authorized);
  EXPECT_FALSE(manager->isTrackingLocationCurrently());
  app->becomeActive();
  // Resetting the device location leaves clean location state for later tests.
  services::DeviceLocation::reset();
}

}  // namespace
}  // namespace pushtest
