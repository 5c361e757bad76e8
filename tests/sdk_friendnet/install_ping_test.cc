/*
 * Tests the install ping that FNSettings::publishInstall sends, and the app settings fetch in
 * FNUtility. The fixture points the graph base URL at a local server, sets the default app ID and
 * an advertising identifier, and answers the activities post with success. allowAttribution sets
 * the reply to the settings request. A successful ping or a refused attribution stores a date in
 * user defaults under a per-app key. Later calls answer from that date without a request.
 */
#include <gtest/gtest.h>

#include "platform/base/user_defaults.h"
#include "platform/services/pasteboard.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/utility.h"
#include "tests/kit/manual_clock.h"
#include "tests/sdk_friendnet/fn_fixture.h"
#include "tests/kit/graph_server.h"

namespace {

using fntest::FNTest;
using fntest::GraphServer;

struct Ping {
  int calls = 0;
  base::Value result;
  std::optional<base::Error> error;
  // The handler captures this, so the Ping must outlive every call the run loop delivers. The
  // error is copied because only a pointer is passed.
  FNSettings::PublishInstallHandler handler() {
    return [this](const base::Value& r, const base::Error* e) {
      ++calls;
      result = r;
      error = e ? std::optional(*e) : std::nullopt;
    };
  }
};

class InstallPingTest : public FNTest {
 protected:
  void SetUp() override {
    FNTest::SetUp();
    FNSettings::setGraphBaseURL(graph_.url());
    FNSession::setDefaultAppID("4711");
    services::ServiceSettings s;
    s.advertisingIdentifier = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    services::setServiceSettings(s);
    graph_.on("POST", "/4711/activities", GraphServer::json(R"({"success":true})"));
  }
  void allowAttribution(bool allowed) {
    graph_.on("GET", "/4711",
              GraphServer::json(std::string(R"({"supports_attribution":)") +
                                (allowed ? "true" : "false") + "}"));
  }
  // Runs the main loop until done holds or 20 units of time pass, and says whether done held.
  static bool run(const std::function<bool()>& done) {
    return rl::RunLoop::main().runUntil(done, 20);
  }
  static base::Value stored(const std::string& key) {
    return base::UserDefaults::standardUserDefaults()->objectForKey(key);
  }
  kit::ManualClockScope clock_;
  GraphServer graph_;
};

// The first ping sends one settings request and one post. The post holds the install event and the
// advertising identifier, with no attribution field since nothing is on the pasteboard here. It
// then stores the date and turns auto-publish off.
TEST_F(InstallPingTest, SentOncePerApplicationID) {
  allowAttribution(true);
  Ping first;
  FNSettings::publishInstall("4711", first.handler());
  ASSERT_TRUE(run([&] { return first.calls > 0; }));
  EXPECT_FALSE(first.error);
  EXPECT_TRUE(first.result["success"].boolValue());
  EXPECT_EQ(graph_.countOf("/4711"), 1);
  ASSERT_EQ(graph_.countOf("/4711/activities"), 1);
  const auto post = graph_.requests().back();
  EXPECT_NE(post.body.find("name=\"event\"\r\n\r\nMOBILE_APP_INSTALL\r\n"), std::string::npos);
  EXPECT_NE(post.body.find("name=\"advertiser_id\"\r\n\r\nE621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
            std::string::npos);
  EXPECT_EQ(post.body.find("name=\"attribution\""), std::string::npos);
  EXPECT_TRUE(stored(FNSettings::lastAttributionPingKey("4711")).isDate());
  EXPECT_FALSE(FNSettings::shouldAutoPublishInstall());

  // Later launches answer from the stored result without a request.
  Ping again;
  // With no app ID given, the default is used. The stored date makes the handler run at once with
  // a success result, and the request count stays at two.
  FNSettings::publishInstall(std::nullopt, again.handler());
  EXPECT_EQ(again.calls, 1);
  EXPECT_TRUE(again.result["success"].boolValue());
  EXPECT_EQ(graph_.requests().size(), 2u);
}

// With auto-publish on, creating sessions sets off the ping, but nothing is sent at construction.
// Two sessions give one post, carrying the string from the named pasteboard. runUntilIdle after it
// confirms that no second post follows.
TEST_F(InstallPingTest, TheFirstSessionSetsOffThePingAfterATenthOfASecond) {
  allowAttribution(true);
  services::Pasteboard::pasteboardWithName("fn_app_attribution", true)->setString("attr-1");
  FNSettings::setShouldAutoPublishInstall(true);
  auto first = std::make_shared<FNSession>();
  auto second = std::make_shared<FNSession>();
  EXPECT_TRUE(graph_.requests().empty());
  ASSERT_TRUE(run([&] { return graph_.countOf("/4711/activities") == 1; }));
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(graph_.countOf("/4711/activities"), 1);
  EXPECT_NE(graph_.requests().back().body.find("name=\"attribution\"\r\n\r\nattr-1\r\n"),
            std::string::npos);
  // Removed so later tests see no attribution string.
  services::Pasteboard::removePasteboardWithName("fn_app_attribution");
}

// A refusal also stores the date, and no post is made.
TEST_F(InstallPingTest, WithoutAttributionAllowedTheDateIsStoredAndNothingPosted) {
  allowAttribution(false);
  Ping ping;
  FNSettings::publishInstall("4711", ping.handler());
  ASSERT_TRUE(run([&] { return ping.calls > 0; }));
  ASSERT_TRUE(ping.error);
  EXPECT_EQ(ping.error->localizedDescription(),
            "The application has not enabled install insights.  To turn this on, go to "
            "www.friendnet.com and enable install insights for the app.");
  EXPECT_EQ(graph_.countOf("/4711/activities"), 0);
  EXPECT_TRUE(stored(FNSettings::lastAttributionPingKey("4711")).isDate());
}

// Without an advertising identifier, the handler runs before publishInstall returns, with
// kFNErrorPublishInstallResponse. After the session class state is reset, there is no app ID
// either, and the call again fails at once and leaves auto-publish on. Neither case sends a
// request.
TEST_F(InstallPingTest, NothingIsSentWithoutAnIdentifierOrAnID) {
  services::setServiceSettings({});
  Ping noIdentifier;
  FNSettings::publishInstall("4711", noIdentifier.handler());
  ASSERT_EQ(noIdentifier.calls, 1);
  EXPECT_EQ(noIdentifier.error->code(), kFNErrorPublishInstallResponse);
  EXPECT_NE(noIdentifier.error->localizedDescription().find("attribution ID or advertiser ID"),
            std::string::npos);

  FNSession::resetClassStateForTesting();
  FNSettings::setShouldAutoPublishInstall(true);
  Ping noID;
  FNSettings::publishInstall(std::nullopt, noID.handler());
  ASSERT_EQ(noID.calls, 1);
  EXPECT_NE(noID.error->localizedDescription().find("A valid App ID was not supplied"),
            std::string::npos);
  EXPECT_TRUE(FNSettings::shouldAutoPublishInstall());
  EXPECT_TRUE(graph_.requests().empty());
}

// A 500 reply to the post reaches the handler as an error, and no date is stored.
TEST_F(InstallPingTest, AFailedPostStoresNothing) {
  allowAttribution(true);
  graph_.on("POST", "/4711/activities", GraphServer::json(R"({"error":{"code":1}})", 500));
  Ping ping;
  FNSettings::publishInstall("4711", ping.handler());
  ASSERT_TRUE(run([&] { return ping.calls > 0; }));
  ASSERT_TRUE(ping.error);
  EXPECT_TRUE(stored(FNSettings::lastAttributionPingKey("4711")).isNil());
}

// Two fetches made before any answer each send a request. Once an answer arrives, a later fetch is
// answered before it returns, with no request. A field missing from the reply reads as false.
TEST_F(InstallPingTest, AppSettingsAreFetchedOncePerProcess) {
  allowAttribution(true);
  int answers = 0;
  std::shared_ptr<const FNFetchedAppSettings> settings;
  auto callback = [&](const std::shared_ptr<const FNFetchedAppSettings>& s, const base::Error*) {
    ++answers;
    settings = s;
  };
  FNUtility::fetchAppSettings("4711", callback);
  FNUtility::fetchAppSettings("4711", callback);  // before the answer: a request of its own
  ASSERT_TRUE(run([&] { return answers == 2; }));
  EXPECT_TRUE(settings->supportsAttribution);
  EXPECT_FALSE(settings->supportsImplicitSdkLogging);
  EXPECT_EQ(graph_.countOf("/4711"), 2);
  FNUtility::fetchAppSettings("4711", callback);
  EXPECT_EQ(answers, 3);  // at once
  EXPECT_EQ(graph_.countOf("/4711"), 2);
  EXPECT_EQ(graph_.requests().at(0).target,
            "/4711?fields=supports_attribution,supports_implicit_sdk_logging&migration_bundle="
            "fnsdk%3A20130120&format=json&sdk=ios");
}

// A failed fetch is kept as well. The second call gets its error at once, without another request.
TEST_F(InstallPingTest, AFailedSettingsFetchIsFinal) {
  graph_.on("GET", "/4711", GraphServer::json(R"({"error":{"code":2}})", 500));
  int errors = 0;
  auto callback = [&](const std::shared_ptr<const FNFetchedAppSettings>&, const base::Error* e) {
    errors += e != nullptr;
  };
  FNUtility::fetchAppSettings("4711", callback);
  ASSERT_TRUE(run([&] { return errors == 1; }));
  FNUtility::fetchAppSettings("4711", callback);
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(graph_.countOf("/4711"), 1);
}

}  // namespace
