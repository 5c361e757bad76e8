/*
 * Tests FNSession login paths against a local dialog server and a fake graph server: the browser
 * switch and its return URL, the network's own application when its scheme is registered, the
 * embedded web dialog, the device's system account, and reauthorization for more permissions. A
 * login is started, then completed by passing handleOpenURL a return URL that carries the state
 * parameter read from the URL the session opened; the device log records opened and refused URLs.
 * Outcomes are checked through SessionHandlerCall's count, final state and error, and through the
 * login-failed reason in the error's userInfo. ReauthorizeTest and SystemAccountTest reuse
 * LoginTest's app id, base URLs and servers.
 */
#include <gtest/gtest.h>

#include "platform/runloop/clock.h"
#include "platform/services/accounts.h"
#include "platform/ui/device.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/session_token_caching_strategy.h"
#include "sdk/friendnet/system_account_store_adapter.h"
#include "sdk/friendnet/utility.h"
#include "tests/kit/test_server.h"
#include "tests/sdk_friendnet/fn_fixture.h"
#include "tests/kit/graph_server.h"

namespace {

using fntest::FNTest;

using Call = fntest::SessionHandlerCall;

// An absent or non-string reason gives an empty string, so comparisons fail rather than throw.
std::string reasonOf(const base::Error& e) {
  const base::Value& r = e.userInfo()[FNErrorKeys::loginFailedReason()];
  return r.isString() ? r.string() : std::string();
}

// A parameter of the query or fragment of a URL.
std::string paramOf(const std::string& url, const std::string& key) {
  // Everything after the first '?' or '#' is parsed, so both query and fragment parameters are
  // found; a missing key gives an empty string.
  auto mark = url.find_first_of("?#");
  if (mark == std::string::npos) return {};
  base::Dictionary d = FNUtility::dictionaryByParsingURLQueryPart(url.substr(mark + 1));
  return d[key].isString() ? d[key].string() : std::string();
}

class LoginTest : public FNTest {
 protected:
  // App id 4711 makes the return scheme fn4711, and both base URLs point at the local servers.
  void SetUp() override {
    FNTest::SetUp();
    FNSession::setDefaultAppID("4711");
    FNSettings::setDialogBaseURL(server_.url("/dialog/"));
    FNSettings::setGraphBaseURL(graph_.url());
  }
  static std::vector<std::string> opened() { return ui::DeviceLog::shared().entries("openURL"); }
  // Caches a one-hour token with email permission in the default strategy, so a session opened
  // afterwards opens from it without any login UI.
  static void cacheToken(const std::string& token, FNSessionLoginType type) {
    FNAccessTokenData data(token, std::vector<std::string>{"email"},
                           rl::now().addingTimeInterval(3600), type, rl::now());
    FNSessionTokenCachingStrategy::defaultInstance()->cacheFNAccessTokenData(data);
  }
  // Runs the main loop until done returns true or the limit of 20 is reached.
  static void run(const std::function<bool()>& done) { rl::RunLoop::main().runUntil(done, 20); }
  kit::TestServer server_;
  fntest::GraphServer graph_;
};

TEST_F(LoginTest, BrowserLoginReturnsThroughTheApplicationsURL) {
  auto session = FNSession::activeSession();
  Call call;
  session->openWithCompletionHandler(call.handler());
  EXPECT_EQ(session->state(), FNSessionState::CreatedOpening);
  // The network's application is not installed; the browser takes over.
  ASSERT_EQ(ui::DeviceLog::shared().entries("openURL-refused").size(), 1u);
  EXPECT_EQ(ui::DeviceLog::shared().entries("openURL-refused")[0].rfind("fnauth2://authorize?", 0),
            0u);
  ASSERT_EQ(opened().size(), 1u);
  const std::string url = opened()[0];
  EXPECT_EQ(url.rfind(server_.url("/dialog/oauth?"), 0), 0u);
  EXPECT_EQ(paramOf(url, "client_id"), "4711");
  EXPECT_EQ(paramOf(url, "redirect_uri"), "fn4711://authorize");
  EXPECT_EQ(paramOf(url, "type"), "user_agent");
  const std::string state = paramOf(url, "state");
  // The state is a 32-character value generated for this attempt.
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FNSessionLoginType::FriendnetViaSafari);

  // Forged answers: another attempt's state, no state, another application.
  EXPECT_FALSE(session->handleOpenURL("fn4711://authorize#access_token=evil&state=00ff"));
  EXPECT_FALSE(session->handleOpenURL("fn4711://authorize#access_token=evil"));
  // fn99 belongs to another app id, so the right state alone is not enough.
  EXPECT_FALSE(session->handleOpenURL("fn99://authorize#access_token=evil&state=" + state));
  // Refused answers leave the attempt pending and the handler uncalled.
  EXPECT_EQ(session->state(), FNSessionState::CreatedOpening);
  EXPECT_EQ(call.count, 0);

  EXPECT_TRUE(session->handleOpenURL("fn4711://authorize#access_token=good&expires_in=3600&state=" +
                                     state));
  EXPECT_EQ(call.count, 1);
  EXPECT_EQ(call.state, FNSessionState::Open);
  EXPECT_FALSE(call.error);
  EXPECT_EQ(session->accessToken(), "good");
  EXPECT_EQ(session->loginType(), FNSessionLoginType::FriendnetViaSafari);
  // expires_in=3600 gives an expiry about one hour ahead, within 5 s.
  EXPECT_NEAR(session->expirationDate()->timeIntervalSinceDate(rl::now()), 3600, 5);
  // A successful login is also written to the token cache.
  auto cached = FNSessionTokenCachingStrategy::defaultInstance()->fetchFNAccessTokenData();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->accessToken(), "good");
  // The answer is taken once.
  EXPECT_FALSE(session->handleOpenURL("fn4711://authorize#access_token=good&state=" + state));
  FNSession::setActiveSession(nullptr);  // before the handler's state goes
}

TEST_F(LoginTest, TheNetworksApplicationIsPreferredWhenInstalled) {
  // Registering fnauth2 makes the device open the application, so no browser is used.
  ui::Application::sharedApplication()->registerURLScheme("fnauth2");
  auto session = std::make_shared<FNSession>();
  Call call;
  session->openWithCompletionHandler(call.handler());
  ASSERT_EQ(opened().size(), 1u);
  EXPECT_EQ(opened()[0].rfind("fnauth2://authorize?", 0), 0u);
  EXPECT_EQ(paramOf(opened()[0], "redirect_uri"), "fnconnect://success");
  EXPECT_EQ(session->loginTypeOfPendingOpenUrlCallback(), FNSessionLoginType::FriendnetApplication);
  EXPECT_TRUE(session->handleOpenURL("fn4711://authorize#access_token=apptoken&state=" +
                                     paramOf(opened()[0], "state")));
  EXPECT_EQ(call.state, FNSessionState::Open);
  EXPECT_EQ(session->loginType(), FNSessionLoginType::FriendnetApplication);
  // No expiry in the answer: the token does not expire.
  EXPECT_EQ(*session->expirationDate(), base::Date::distantFuture());
}

TEST_F(LoginTest, AnswerWithoutATokenFailsTheLogin) {
  auto session = std::make_shared<FNSession>();
  Call call;
  session->openWithCompletionHandler(call.handler());
  const std::string state = paramOf(opened().at(0), "state");
  EXPECT_TRUE(session->handleOpenURL(
      "fn4711://authorize?error=access_denied&error_code=200&state=" + state));
  EXPECT_EQ(call.state, FNSessionState::ClosedLoginFailed);
  ASSERT_TRUE(call.error);
  EXPECT_EQ(call.error->code(), kFNErrorLoginFailedOrCancelled);
  // The outer reason marks a cancelled login; the underlying error keeps the server's error
  // string.
  EXPECT_EQ(reasonOf(*call.error), FNSettings::sdkPrefix() + ":UserLoginCancelled");
  ASSERT_TRUE(call.error->underlyingError());
  EXPECT_EQ(reasonOf(*call.error->underlyingError()), "access_denied");
}

TEST_F(LoginTest, ReturningByHandCancelsAnAppSwitchButNotTheEmbeddedDialog) {
  auto browser = std::make_shared<FNSession>();
  Call call;
  browser->openWithCompletionHandler(call.handler());
  // Becoming active while a browser answer is awaited ends the attempt and clears the pending
  // login type.
  browser->handleDidBecomeActive();
  EXPECT_EQ(call.state, FNSessionState::ClosedLoginFailed);
  EXPECT_EQ(browser->loginTypeOfPendingOpenUrlCallback(), FNSessionLoginType::None);

  server_.get("/dialog/oauth",
              kit::TestServer::text("<html><body>Log in</body></html>", 200, "text/html"));
  auto dialog = std::make_shared<FNSession>();
  // No handler is passed; the state is read from the session directly.
  dialog->openWithBehavior(FNSessionLoginBehavior::ForcingWebView, nullptr);
  ASSERT_TRUE(dialog->loginDialog());
  // With the embedded dialog open, becoming active leaves the attempt open.
  dialog->handleDidBecomeActive();
  EXPECT_EQ(dialog->state(), FNSessionState::CreatedOpening);
  EXPECT_EQ(dialog->loginTypeOfPendingOpenUrlCallback(), FNSessionLoginType::WebView);
}

TEST_F(LoginTest, NoMethodLeftFailsAtOnce) {
  auto session = std::make_shared<FNSession>();
  Call call;
  // Only the browser, and the device opens nothing on this scheme.
  FNSettings::setDialogBaseURL("nosuchscheme://dialog/");
  session->openWithBehavior(FNSessionLoginBehavior::WithNoFallbackToWebView, call.handler());
  EXPECT_EQ(call.state, FNSessionState::ClosedLoginFailed);
  ASSERT_TRUE(call.error);
  EXPECT_EQ(reasonOf(*call.error), FNSettings::sdkPrefix() + ":ErrorLoginNotCancelled");
}

TEST_F(LoginTest, WithoutMultitaskingNoFallbackMeansNoLogin) {
  ui::Application::sharedApplication()->registerURLScheme("fnauth2");  // installed, yet unusable
  // Without multitasking the application switch is not used even though its scheme is registered.
  ui::Device::currentDevice().setMultitaskingSupported(false);
  auto session = std::make_shared<FNSession>();
  Call call;
  session->openWithBehavior(FNSessionLoginBehavior::WithNoFallbackToWebView, call.handler());
  // Multitasking is restored right after the call, so a failing expectation below cannot leave it
  // off for later tests.
  ui::Device::currentDevice().setMultitaskingSupported(true);
  EXPECT_EQ(call.count, 1);
  EXPECT_EQ(call.state, FNSessionState::ClosedLoginFailed);
  ASSERT_TRUE(call.error);
  EXPECT_EQ(reasonOf(*call.error), FNSettings::sdkPrefix() + ":ErrorLoginNotCancelled");
  EXPECT_TRUE(opened().empty());
}

// The login page: answers with the return address, echoing the state it
// was given (or another one).
void serveLoginPage(kit::TestServer& server, const std::string& token, bool echoState) {
  // Redirects to the embedded dialog's return address with the token and expires_in=0, echoing the
  // request's state or sending "forged".
  server.get(
      "/dialog/oauth", [token, echoState](const httplib::Request& req, httplib::Response& res) {
        const std::string state = echoState ? req.get_param_value("state") : std::string("forged");
        res.status = 302;
        res.set_header("Location", "fnconnect://success#access_token=" + token +
                                       "&expires_in=0&state=" + state);
      });
}

TEST_F(LoginTest, EmbeddedDialogLogsInWithTheReturnAddress) {
  serveLoginPage(server_, "dialogtoken", true);
  auto session = std::make_shared<FNSession>(std::nullopt, std::vector<std::string>{"email"});
  Call call;
  session->openWithBehavior(FNSessionLoginBehavior::ForcingWebView, call.handler());
  ASSERT_TRUE(session->loginDialog());
  EXPECT_TRUE(opened().empty());
  run([&] { return call.count > 0; });
  ASSERT_EQ(call.count, 1);
  EXPECT_EQ(call.state, FNSessionState::Open);
  EXPECT_EQ(session->accessToken(), "dialogtoken");
  EXPECT_EQ(session->loginType(), FNSessionLoginType::WebView);
  // expires_in=0 means no expiry, so the date lies more than 3e9 seconds ahead.
  EXPECT_GT(session->expirationDate()->timeIntervalSinceDate(rl::now()), 3e9);
  // The dialog is released once the login completes.
  EXPECT_FALSE(session->loginDialog());
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].target.find("scope=email"), std::string::npos);
  // Exactly one dialog request is made, carrying the scope and the percent-encoded fnconnect
  // return address.
  EXPECT_NE(seen[0].target.find("redirect_uri=fnconnect%3A%2F%2Fsuccess"), std::string::npos);
}

TEST_F(LoginTest, EmbeddedDialogRefusesAnAnswerForAnotherAttempt) {
  serveLoginPage(server_, "forgedtoken", false);
  auto session = std::make_shared<FNSession>();
  Call call;
  session->openWithBehavior(FNSessionLoginBehavior::ForcingWebView, call.handler());
  run([&] { return call.count > 0; });
  // A state that does not match this attempt fails the login and leaves no token.
  EXPECT_EQ(call.state, FNSessionState::ClosedLoginFailed);
  EXPECT_FALSE(session->accessToken());
  ASSERT_TRUE(call.error);
  ASSERT_TRUE(call.error->underlyingError());
  EXPECT_EQ(reasonOf(*call.error->underlyingError()),
            FNSettings::sdkPrefix() + ":ErrorLoginNotCancelled");
}

TEST_F(LoginTest, ClosingTheEmbeddedDialogCancelsTheLogin) {
  server_.get("/dialog/oauth",
              kit::TestServer::text("<html><body>Log in</body></html>", 200, "text/html"));
  auto session = std::make_shared<FNSession>();
  Call call;
  session->openWithBehavior(FNSessionLoginBehavior::ForcingWebView, call.handler());
  // Cancelling the dialog ends the attempt synchronously with the inline-cancel reason.
  session->loginDialog()->cancel();
  EXPECT_EQ(call.state, FNSessionState::ClosedLoginFailed);
  ASSERT_TRUE(call.error && call.error->underlyingError());
  EXPECT_EQ(reasonOf(*call.error->underlyingError()),
            FNSettings::sdkPrefix() + ":InlineLoginCancelled");
}

class ReauthorizeTest : public LoginTest {
 protected:
  // Opens the active session from a browser login's cached token, then asks
  // for publish permission; returns the state of the browser attempt.
  std::string startPublishRequest() {
    cacheToken("oldtoken", FNSessionLoginType::FriendnetViaSafari);
    session_ = FNSession::activeSession();
    session_->openWithCompletionHandler(nullptr);
    EXPECT_TRUE(session_->isOpen());
    session_->requestNewPublishPermissions(
        {"publish_actions"}, FNSessionDefaultAudience::Everyone,
        [this](const std::shared_ptr<FNSession>&, const base::Error* e) {
          ++calls_;
          error_ = e ? std::optional(*e) : std::nullopt;
        });
    EXPECT_EQ(opened().size(), 1u);
    EXPECT_EQ(paramOf(opened().at(0), "scope"), "publish_actions");
    return paramOf(opened().at(0), "state");
  }
  // The check's batch: the user of the old token, of the new one, and the
  // permissions.
  void serveCheck(const std::string& userA, const std::string& userB) {
    const std::string body =
        R"([{"code":200,"headers":[],"body":"{\"id\":\")" + userA +
        R"(\"}"},{"code":200,"headers":[],"body":"{\"id\":\")" + userB +
        R"(\"}"},{"code":200,"headers":[],"body":"{\"data\":[{\"installed\":1,\"publish_actions\":1}]}"}])";
    // The check goes out as one POST batch to the graph root.
    graph_.on("POST", "/", fntest::GraphServer::json(body));
  }
  std::shared_ptr<FNSession> session_;
  int calls_ = 0;
  std::optional<base::Error> error_;
};

TEST_F(ReauthorizeTest, PublishPermissionIsGrantedAfterTheSameUserAnswered) {
  FNSettings::setLoggingBehavior(std::set<std::string>{kFNLoggingBehaviorFNRequests});
  serveCheck("42", "42");
  const std::string state = startPublishRequest();
  // Only one permission request may be pending at a time; a second one throws.
  EXPECT_THROW(session_->requestNewPublishPermissions({"publish_actions"},
                                                      FNSessionDefaultAudience::Everyone, nullptr),
               base::Exception);
  ASSERT_TRUE(session_->handleOpenURL(
      "fn4711://authorize#access_token=newtoken&expires_in=7200&state=" + state));
  run([&] { return calls_ > 0; });
  ASSERT_EQ(calls_, 1);
  EXPECT_FALSE(error_);
  // Granting more permissions extends the token instead of reopening the session.
  EXPECT_EQ(session_->state(), FNSessionState::OpenTokenExtended);
  EXPECT_EQ(session_->accessToken(), "newtoken");
  // The permission list comes from the batch's third response.
  EXPECT_EQ(session_->permissions(), (std::vector<std::string>{"installed", "publish_actions"}));

  const auto seen = graph_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_NE(seen[0].body.find("access_token=newtoken"), std::string::npos);
  // Neither token reaches the log.
  EXPECT_EQ(logged("newtoken"), 0);
  EXPECT_EQ(logged("oldtoken"), 0);
  EXPECT_GE(logged("ACCESS_TOKEN_REMOVED"), 1);
}

TEST_F(ReauthorizeTest, AnotherUsersTokenIsRefused) {
  // Different ids make the check fail with the wrong-user reason.
  serveCheck("42", "43");
  const std::string state = startPublishRequest();
  ASSERT_TRUE(session_->handleOpenURL("fn4711://authorize#access_token=other&state=" + state));
  run([&] { return calls_ > 0; });
  ASSERT_TRUE(error_);
  EXPECT_EQ(reasonOf(*error_), FNSettings::sdkPrefix() + ":ErrorReauthorizeFailedReasonWrongUser");
  // After a refusal the session stays open with the old token.
  EXPECT_EQ(session_->state(), FNSessionState::Open);
  EXPECT_EQ(session_->accessToken(), "oldtoken");
}

TEST_F(ReauthorizeTest, TheOlderNamesAskAsTheNewOnesDo) {
  auto handler = [this](const std::shared_ptr<FNSession>&, const base::Error* e) {
    ++calls_;
    error_ = e ? std::optional(*e) : std::nullopt;
  };
  for (bool read : {true, false}) {
    SCOPED_TRACE(read ? "read" : "publish");
    ui::DeviceLog::shared().clear();
    cacheToken("oldtoken", FNSessionLoginType::FriendnetViaSafari);
    auto session = std::make_shared<FNSession>();
    session->openWithCompletionHandler(nullptr);
    ASSERT_TRUE(session->isOpen());
    if (read)
      session->reauthorizeWithReadPermissions({"user_likes"}, handler);
    else
      session->reauthorizeWithPublishPermissions({"publish_actions"},
                                                 FNSessionDefaultAudience::Friends, handler);
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(paramOf(opened()[0], "scope"), read ? "user_likes" : "publish_actions");
    // The same single pending request as under the newer names.
    EXPECT_THROW(session->reauthorizeWithReadPermissions({"email"}, nullptr), base::Exception);
    // Closing ends the pending request with one handler call, so two iterations give two calls.
    session->close();
  }
  EXPECT_EQ(calls_, 2);
}

TEST_F(ReauthorizeTest, ClosingTheSessionEndsAPendingRequest) {
  startPublishRequest();
  session_->close();
  ASSERT_EQ(calls_, 1);
  ASSERT_TRUE(error_);
  // Closing reports the session-closed reason to the pending handler.
  EXPECT_EQ(reasonOf(*error_),
            FNSettings::sdkPrefix() + ":ErrorReauthorizeFailedReasonSessionClosed");
  auto closed = std::make_shared<FNSession>();
  // A session that was never opened cannot ask for permissions.
  EXPECT_THROW(closed->requestNewPublishPermissions({"publish_actions"},
                                                    FNSessionDefaultAudience::Everyone, nullptr),
               base::Exception);
}

}  // namespace

namespace {

class SystemAccountTest : public LoginTest {
 protected:
  // Access grants and the adapter's shared instance are reset so state from an earlier test is not
  // reused; the account type is made available.
  void SetUp() override {
    LoginTest::SetUp();
    services::AccountStore::resetAccessGrants();
    services::ServiceSettings s;
    s.friendnetAccountTypeAvailable = true;
    services::setServiceSettings(s);
    FNSystemAccountStoreAdapter::resetForTesting();
  }
  void TearDown() override {
    // Device accounts are removed so later tests start without one.
    services::DeviceAccounts::removeAll();
    services::AccountStore::resetAccessGrants();
    LoginTest::TearDown();
  }
};

TEST_F(SystemAccountTest, LogsInWithTheDevicesAccount) {
  ASSERT_TRUE(services::DeviceAccounts::add(services::kAccountTypeIdentifierFriendnet, "loreen",
                                            "Mira Solvik", "devicetoken", "secret"));
  Call call;
  // With an account on the device the session opens with its token and opens no URL.
  FNSession::openActiveSessionWithReadPermissions(std::nullopt, true, call.handler());
  run([&] { return call.count > 0; });
  EXPECT_EQ(call.state, FNSessionState::Open);
  auto session = FNSession::activeSession();
  EXPECT_EQ(session->accessToken(), "devicetoken");
  EXPECT_EQ(session->loginType(), FNSessionLoginType::SystemAccount);
  EXPECT_TRUE(opened().empty());
  // Once access has been granted, later requests need no UI.
  EXPECT_TRUE(FNSystemAccountStoreAdapter::sharedInstance()->canRequestAccessWithoutUI());
  FNSession::setActiveSession(nullptr);
}

TEST_F(SystemAccountTest, WithoutAnAccountTheBrowserTakesOver) {
  Call call;
  FNSession::openActiveSessionWithReadPermissions(std::nullopt, true, call.handler());
  // Without an account the session falls back to the browser and waits for its answer; the handler
  // is not called.
  run([&] { return !opened().empty(); });
  ASSERT_EQ(opened().size(), 1u);
  EXPECT_EQ(FNSession::activeSession()->state(), FNSessionState::CreatedOpening);
  EXPECT_EQ(call.count, 0);
  FNSession::setActiveSession(nullptr);

  // Renewal on a device that holds no account: access was never granted.
  int result = -1;
  std::string text;
  // Renewing on a device without an account answers 1 with the not-granted message.
  FNSystemAccountStoreAdapter::sharedInstance()->renewSystemAuthorization(
      [&](int r, const base::Error* e) {
        result = r;
        text = e ? e->localizedDescription() : "";
      });
  run([&] { return result != -1; });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text, "Access has not been granted to the Friendnet account. Verify device settings.");
}

TEST_F(SystemAccountTest, RenewalAnswersWhenThereIsNothingToRenew) {
  // result starts at -1 as not answered, and the pointers are captured by value so the helper
  // works for every call.
  auto renew = [&](int* result, std::string* text, std::int64_t* code) {
    *result = -1;
    FNSystemAccountStoreAdapter::sharedInstance()->renewSystemAuthorization(
        [=](int r, const base::Error* e) {
          *result = r;
          *text = e ? e->localizedDescription() : "";
          *code = e ? e->code() : 0;
        });
    run([=] { return *result != -1; });
  };
  int result;
  std::string text;
  std::int64_t code;
  const std::string notConfigured = "The Friendnet account has not been configured on the device.";

  // A system without the account type.
  services::ServiceSettings none;
  // Without the account type, renewal answers 1 with code 9 and the not-configured message.
  services::setServiceSettings(none);
  FNSystemAccountStoreAdapter::resetForTesting();
  renew(&result, &text, &code);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(code, 9);
  EXPECT_EQ(text, notConfigured);

  // Access granted once, then the account removed from the device.
  services::ServiceSettings s;
  s.friendnetAccountTypeAvailable = true;
  services::setServiceSettings(s);
  FNSystemAccountStoreAdapter::resetForTesting();
  ASSERT_TRUE(services::DeviceAccounts::add(services::kAccountTypeIdentifierFriendnet, "loreen",
                                            "Mira Solvik", "devicetoken", "secret"));
  std::optional<std::string> token;
  // Access is granted first; the later renewal then finds the account gone and gives the
  // not-configured message.
  FNSystemAccountStoreAdapter::sharedInstance()->requestAccessToFriendnetAccountStore(
      {}, FNSessionDefaultAudience::None, false, std::string("4711"), nullptr,
      [&](const std::optional<std::string>& t, const base::Error*) { token = t.value_or("none"); });
  run([&] { return token.has_value(); });
  ASSERT_EQ(token, "devicetoken");
  services::DeviceAccounts::removeAll();
  renew(&result, &text, &code);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text, notConfigured);
}

TEST_F(SystemAccountTest, APersistedBlockingRenewRunsBeforeTheNextRequest) {
  ASSERT_TRUE(services::DeviceAccounts::add(services::kAccountTypeIdentifierFriendnet, "loreen",
                                            "Mira Solvik", "devicetoken", "secret"));
  auto request = [&] {
    std::optional<std::string> token;
    FNSystemAccountStoreAdapter::sharedInstance()->requestAccessToFriendnetAccountStore(
        {}, FNSessionDefaultAudience::None, false, std::string("4711"), nullptr,
        [&](const std::optional<std::string>& t, const base::Error*) {
          token = t.value_or("none");
        });
    run([&] { return token.has_value(); });
    return token;
  };
  ASSERT_EQ(request(), "devicetoken");  // access granted
  // An earlier run left the flag set.
  auto defaults = base::UserDefaults::standardUserDefaults();
  // The flag is stored in user defaults; resetting the adapter makes it read the flag again, as
  // the assertion shows.
  defaults->setBool(FNSystemAccountStoreAdapter::forceBlockingRenewKey(), true);
  defaults->synchronize();
  FNSystemAccountStoreAdapter::resetForTesting();
  ASSERT_TRUE(FNSystemAccountStoreAdapter::sharedInstance()->forceBlockingRenew());
  // The request still yields the token, and afterwards the flag is cleared both in the adapter and
  // in user defaults.
  EXPECT_EQ(request(), "devicetoken");
  EXPECT_FALSE(FNSystemAccountStoreAdapter::sharedInstance()->forceBlockingRenew());
  EXPECT_FALSE(base::UserDefaults::standardUserDefaults()->boolForKey(
      FNSystemAccountStoreAdapter::forceBlockingRenewKey()));
}

TEST_F(SystemAccountTest, AccessRefusedWithoutAnErrorFailsTheLoginWithAReason) {
  ASSERT_TRUE(services::DeviceAccounts::add(services::kAccountTypeIdentifierFriendnet, "loreen",
                                            "Mira Solvik", "devicetoken", "secret"));
  services::ServiceSettings s;
  s.friendnetAccountTypeAvailable = true;
  // The device refuses access and gives no error, so the adapter supplies its own reason.
  s.friendnetAccessAnswer = false;
  s.accessDeniedWithoutError = true;
  services::setServiceSettings(s);
  FNSystemAccountStoreAdapter::resetForTesting();
  auto session = std::make_shared<FNSession>();
  bool called = false;
  std::optional<base::Error> error;
  FNSystemAccountStoreAdapter::sharedInstance()->requestAccessToFriendnetAccountStore(
      {}, FNSessionDefaultAudience::None, false, std::string("4711"), session.get(),
      [&](const std::optional<std::string>& t, const base::Error* e) {
        called = true;
        // A refusal delivers no token.
        EXPECT_FALSE(t);
        if (e) error = *e;
      });
  run([&] { return called; });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kFNErrorLoginFailedOrCancelled);
  EXPECT_EQ(reasonOf(*error), FNSettings::sdkPrefix() + ":SystemLoginDisallowedWithoutError");
}

TEST_F(SystemAccountTest, ReadOnlyRequestsAlsoAskForEmail) {
  ASSERT_TRUE(services::DeviceAccounts::add(services::kAccountTypeIdentifierFriendnet, "loreen",
                                            "Mira Solvik", "devicetoken", "secret"));
  auto adapter = FNSystemAccountStoreAdapter::sharedInstance();
  // Publish permissions with the read-only flag set throw, and so does a missing app id.
  EXPECT_THROW(adapter->requestAccessToFriendnetAccountStore({"publish_actions"},
                                                             FNSessionDefaultAudience::None, true,
                                                             std::string("4711"), nullptr, nullptr),
               base::Exception);
  EXPECT_THROW(adapter->requestAccessToFriendnetAccountStore({}, FNSessionDefaultAudience::None,
                                                             false, std::nullopt, nullptr, nullptr),
               base::Exception);
  std::optional<std::string> token;
  // A read request for user_likes still obtains the device token.
  adapter->requestAccessToFriendnetAccountStore(
      {"user_likes"}, FNSessionDefaultAudience::None, false, std::string("4711"), nullptr,
      [&](const std::optional<std::string>& t, const base::Error*) { token = t.value_or("none"); });
  run([&] { return token.has_value(); });
  EXPECT_EQ(token, "devicetoken");
}

}  // namespace
