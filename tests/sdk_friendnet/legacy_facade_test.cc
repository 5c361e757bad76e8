/*
 * Tests the legacy Friendnet facade against a fake graph server: a browser login that stores the
 * token and loads the recipient list used for frictionless requests, graph requests reported to a
 * request delegate, token extension once a day has passed, invalidation on an OAuthException, the
 * parameters filled into dialogs, and the validity rule for token and expiry. The fixture
 * registers two graph answers and creates the facade with app id "123" and a delegate that turns
 * each session callback into a string, so tests compare the ordered event list. Most tests call
 * login() first, which completes the authorize round trip through the device log of opened URLs.
 */
#include "sdk/friendnet/legacy_facade.h"

#include <gtest/gtest.h>

#include "platform/ui/device_log.h"
#include "tests/sdk_friendnet/fn_graph_fixture.h"

namespace {

using fntest::FNGraphTest;

// Each callback appends one string in call order, so a test checks both which callbacks fired and
// how often; the extension event also carries the new token, and its expiry date is kept
// separately.
class SessionEvents : public FNSessionDelegate {
 public:
  void fnDidLogin() override { events.push_back("login"); }
  void fnDidNotLogin(bool cancelled) override {
    events.push_back(cancelled ? "not-login:cancelled" : "not-login");
  }
  void fnDidExtendToken(const std::string& token, base::Date expiresAt) override {
    events.push_back("extend:" + token);
    extendedTo = expiresAt;
  }
  void fnDidLogout() override { events.push_back("logout"); }
  void fnSessionInvalidated() override { events.push_back("invalidated"); }
  std::vector<std::string> events;
  base::Date extendedTo;
};

// Each successful result is stored as a plain value and each error is copied, so the counts show
// how many requests finished each way.
class RequestEvents : public FNRequestDelegate {
 public:
  void requestDidLoad(FNRequest&, const FNGraphValue& result) override {
    loaded.push_back(result.toValue());
  }
  void requestDidFailWithError(FNRequest&, const base::Error& e) override { errors.push_back(e); }
  std::vector<base::Value> loaded;
  std::vector<base::Error> errors;
};

class LegacyFacadeTest : public FNGraphTest {
 protected:
  void SetUp() override {
    FNGraphTest::SetUp();
    // login() reads the last "openURL" entry, so an entry left by an earlier test would supply the
    // wrong state.
    ui::DeviceLog::shared().clear();
    // These answers are registered before the facade exists because login loads the recipient list
    // (ids 11 and 12) at once.
    graph_.get("/me/apprequestformerrecipients",
               json("{\"data\":[{\"recipient_id\":\"11\"},{\"recipient_id\":\"12\"}]}"));
    graph_.get("/me", json("{\"id\":\"4\",\"name\":\"Ada\"}"));
    facade_ = Friendnet::create("123", std::nullopt, events_);
  }
  // Logs in through the browser with a token valid for two days.
  void login() {
    facade_->authorize({"email"});
    auto opened = ui::DeviceLog::shared().entries("openURL");
    ASSERT_FALSE(opened.empty());
    // The state is read from the query of the authorize URL opened last and echoed in the return
    // fragment, so the answer matches this attempt.
    auto params = FNUtility::dictionaryByParsingURLQueryPart(
        opened.back().substr(opened.back().find('?') + 1));
    ASSERT_TRUE(facade_->handleOpenURL(
        "fn123://authorize#access_token=legacy-token&expires_in=172800&state=" +
        params["state"].stringValue()));
    // Lets the queued login callbacks and the recipient load finish before the test looks at them.
    idle();
  }
  std::shared_ptr<SessionEvents> events_ = std::make_shared<SessionEvents>();
  std::shared_ptr<Friendnet> facade_;
};

TEST_F(LegacyFacadeTest, AuthorizeStoresTheTokenTellsObserversOnceAndLoadsRecipients) {
  int will = 0;
  int did = 0;
  // With the prior option the observer fires once before a change, with the is-prior key set, and
  // once after; counting both shows each announced change was completed.
  facade_->addObserver(this, "accessToken", base::kObservingOptionPrior,
                       [&](const std::string&, const base::Dictionary& change) {
                         (change.contains(base::kChangeNotificationIsPriorKey) ? will : did)++;
                       });
  login();
  EXPECT_EQ(events_->events, std::vector<std::string>{"login"});
  EXPECT_EQ(facade_->accessToken(), "legacy-token");
  EXPECT_TRUE(facade_->isSessionValid());
  EXPECT_EQ(will, did);
  EXPECT_GE(did, 1);
  // The recipient cache is loaded after every login.
  EXPECT_EQ(graph_.countOf("/me/apprequestformerrecipients"), 1);
  // Ids are trimmed before lookup, so " 11\t" matches the cached 11.
  EXPECT_TRUE(facade_->isFrictionlessEnabledForRecipient(" 11\t"));
  // Numbers and strings compare alike: base::Value(12) matches the cached "12"; one unknown id
  // (13) makes the whole list fail.
  EXPECT_TRUE(facade_->isFrictionlessEnabledForRecipients({base::Value("11"), base::Value(12)}));
  EXPECT_FALSE(facade_->isFrictionlessEnabledForRecipients({base::Value("11"), base::Value("13")}));
  // An empty list counts as all known; an id that is not a scalar, such as an array, throws.
  EXPECT_TRUE(facade_->isFrictionlessEnabledForRecipients({}));
  EXPECT_THROW(facade_->isFrictionlessEnabledForRecipients({base::Value(base::Array{})}),
               base::Exception);
  facade_->removeObserver(this);

  facade_->logout(events_);  // the session delegate itself: told once
  EXPECT_EQ(events_->events, (std::vector<std::string>{"login", "logout"}));
  EXPECT_FALSE(facade_->isSessionValid());
  // Logout also empties the recipient cache.
  EXPECT_FALSE(facade_->isFrictionlessEnabledForRecipient("11"));
}

TEST_F(LegacyFacadeTest, RequestsGoToTheDelegateAndTheTokenIsExtendedAfterADay) {
  // The extension answer carries expires_at 0, which the facade turns into distantFuture, as
  // checked further down.
  graph_.get("/method/auth.extendSSOAccessToken",
             json("{\"access_token\":\"extended-token\",\"expires_at\":0}"));
  login();
  auto delegate = std::make_shared<RequestEvents>();
  auto request = facade_->requestWithGraphPath("me", delegate);
  ASSERT_TRUE(request);
  idle();
  ASSERT_EQ(delegate->loaded.size(), 1u);
  EXPECT_EQ(delegate->loaded[0]["name"].stringValue(), "Ada");
  EXPECT_EQ(facade_->requestsInFlight(), 0u);
  // The token travels as an access_token query parameter of the graph request.
  EXPECT_NE(graph_.requests().back().target.find("access_token=legacy-token"), std::string::npos);

  // 23 h 59 min after login is under one day, so the request does not extend the token.
  clock_.advance(23 * 3600 + 59 * 60);
  facade_->requestWithGraphPath("me", delegate);
  idle();
  EXPECT_EQ(graph_.countOf("/method/auth.extendSSOAccessToken"), 0);

  // Another 60 s makes exactly 24 h, and the next request triggers one extension call.
  clock_.advance(60);
  facade_->requestWithGraphPath("me", delegate);
  idle();
  EXPECT_EQ(graph_.countOf("/method/auth.extendSSOAccessToken"), 1);
  EXPECT_EQ(events_->events.back(), "extend:extended-token");
  EXPECT_EQ(events_->extendedTo, base::Date::distantFuture());
  EXPECT_EQ(facade_->accessToken(), "extended-token");
  // The next request runs on a session rebuilt around the new token.
  facade_->requestWithGraphPath("me", delegate);
  idle();
  EXPECT_NE(graph_.requests().back().target.find("access_token=extended-token"), std::string::npos);
  EXPECT_EQ(graph_.countOf("/method/auth.extendSSOAccessToken"), 1);  // once a day
}

TEST_F(LegacyFacadeTest, AnExpiredSessionIsInvalidated) {
  // An OAuthException with code 190 and HTTP 400 is the answer that invalidates the session.
  graph_.get("/me/feed", json("{\"error\":{\"type\":\"OAuthException\",\"message\":\"Error "
                              "validating access token\",\"code\":190}}",
                              400));
  login();
  auto delegate = std::make_shared<RequestEvents>();
  facade_->requestWithGraphPath("me/feed", delegate);
  idle();
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(events_->events.back(), "invalidated");
  // Invalidation clears the token and the recipient cache, and the failed request no longer counts
  // as in flight.
  EXPECT_FALSE(facade_->accessToken());
  EXPECT_FALSE(facade_->isFrictionlessEnabledForRecipient("11"));
  EXPECT_EQ(facade_->requestsInFlight(), 0u);
}

TEST_F(LegacyFacadeTest, RequestWithoutAMethodIsRefused) {
  FNRequestParameters params{{"format", "json"}};
  // Parameters without a method yield no request at all.
  EXPECT_EQ(facade_->requestWithParams(params, std::weak_ptr<FNRequestDelegate>()), nullptr);
}

TEST_F(LegacyFacadeTest, RequestDialogIsInvisibleOnlyForKnownRecipients) {
  graph_.get("/dialog/apprequests", kit::TestServer::text("<html></html>", 200, "text/html"));
  login();
  facade_->enableFrictionlessRequests();
  idle();
  struct Case {
    const char* to;
    bool invisible;
  } cases[] = {{"11,12", true}, {"11,13", false}, {" 11", true}, {"[]", true}, {"[11,12]", true}};
  for (const auto& c : cases) {
    FNRequestParameters params{{"message", "hi"}, {"to", c.to}};
    facade_->dialog("apprequests", params, std::weak_ptr<FNDialogDelegate>());
    auto dialog = std::dynamic_pointer_cast<FNFrictionlessDialog>(facade_->fnDialog());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->isViewInvisible(), c.invisible) << c.to;
    // The dialog writes frictionless, app_id and access_token into the caller's own parameter set.
    EXPECT_EQ(params.find("frictionless")->value.stringValue(), "1");
    EXPECT_EQ(params.find("app_id")->value.stringValue(), "123");
    EXPECT_EQ(params.find("access_token")->value.stringValue(), "legacy-token");
    // Each dialog is dismissed before the next case opens its own.
    dialog->dismiss(false);
  }
  FNRequestParameters login;
  // An oauth dialog gets type user_agent instead of the app id.
  facade_->dialog("oauth", login, std::weak_ptr<FNDialogDelegate>());
  EXPECT_EQ(login.find("type")->value.stringValue(), "user_agent");
  EXPECT_FALSE(login.contains("app_id"));
  facade_->fnDialog()->dismiss(false);
}

TEST_F(LegacyFacadeTest, ValidityNeedsATokenAndALaterExpiry) {
  EXPECT_FALSE(facade_->isSessionValid());
  facade_->setAccessToken("t");
  EXPECT_FALSE(facade_->isSessionValid());
  // An expiry equal to now is not valid; it must lie strictly later, as one second later shows.
  facade_->setExpirationDate(rl::now());
  EXPECT_FALSE(facade_->isSessionValid());
  facade_->setExpirationDate(rl::now().addingTimeInterval(1));
  EXPECT_TRUE(facade_->isSessionValid());
  EXPECT_TRUE(facade_->hasUpdatedAccessToken());
  EXPECT_EQ(facade_->getOwnBaseUrl(), "fn123://authorize");
  // Values are percent-decoded and a key without '=' maps to an empty string.
  auto parsed = Friendnet::parseURLParams("a=1&b=x%20y&c");
  EXPECT_EQ(parsed["b"].stringValue(), "x y");
  EXPECT_EQ(parsed["c"].stringValue(), "");
}

}  // namespace
