/*
 * Tests FNRequestConnection end to end against a local GraphServer, which records every request
 * and answers with canned JSON or custom replies. The fixture points both the graph and REST base
 * URLs at that server and builds an open test session holding a web-view user token. Answer
 * captures what each completion handler receives, and waitFor pumps the main run loop until every
 * listed Answer has been called at least once. The tests cover how the token and parameters are
 * encoded and how batches are built and split. They also cover how error answers change session
 * state, how a token extension is added, the enforced call order, cache identities, the legacy
 * delegate path and Open Graph path handling.
 */
#include "sdk/friendnet/request_connection.h"

#include <gtest/gtest.h>

#include "platform/runloop/clock.h"
#include "platform/ui/device_log.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/graph_object.h"
#include "sdk/friendnet/session_token_caching_strategy.h"
#include "sdk/friendnet/system_account_store_adapter.h"
#include "tests/sdk_friendnet/fn_fixture.h"
#include "tests/kit/graph_server.h"

namespace {

using fntest::FNTest;
using fntest::GraphServer;

// What one request's handler got.
struct Answer {
  int calls = 0;
  FNGraphValue result;
  std::optional<base::Error> error;
  // The handler captures this, so the Answer must outlive every call the connection makes. Each
  // call increments calls and overwrites result and error. The error is copied out of the pointer
  // so it can still be read after the handler returns.
  FNRequestHandler handler() {
    return [this](const std::shared_ptr<FNRequestConnection>&, const FNGraphValue& r,
                  const base::Error* e) {
      ++calls;
      result = r;
      error = e ? std::optional(*e) : std::nullopt;
    };
  }
  // Returns an empty string when the result is not a graph object. Otherwise string values come
  // back as they are and any other value as its description, so a number 42 reads as its printed
  // form.
  std::string field(const std::string& key) const {
    if (!result.graphObject()) return {};
    base::Value v = result.graphObject()->objectForKey(key).toValue();
    return v.isString() ? v.string() : v.description();
  }
  // Returns 0 when there is no error; otherwise it reads the HTTP status the error carries in its
  // userInfo.
  int status() const {
    return error ? error->userInfo()[FNErrorKeys::httpStatusCode()].intValue() : 0;
  }
};

// Builds a token with publish_actions that never expires, marked as refreshed refreshedAgo seconds
// before now. With the default of 0 it counts as just refreshed, so no extension is attempted.
std::shared_ptr<FNAccessTokenData> token(const std::string& text, FNSessionLoginType type,
                                         double refreshedAgo = 0) {
  return std::make_shared<FNAccessTokenData>(text, std::vector<std::string>{"publish_actions"},
                                             base::Date::distantFuture(), type,
                                             rl::now().addingTimeInterval(-refreshedAgo));
}

class RequestConnectionTest : public FNTest {
 protected:
  void SetUp() override {
    FNTest::SetUp();
    FNSettings::setGraphBaseURL(graph_.url());
    FNSettings::setRestBaseURL(graph_.url("/rest"));
    session_ = std::make_shared<fntest::TestSession>(
        FNSessionState::Open, token("usertoken", FNSessionLoginType::WebView));
  }
  // Returns as soon as no listed Answer still has zero calls, or when runUntil's limit of 20 runs
  // out. The tests assert on calls afterwards, so a timeout shows up as a failure there.
  static void waitFor(const std::vector<const Answer*>& answers) {
    rl::RunLoop::main().runUntil(
        [&] {
          for (auto* a : answers)
            if (a->calls == 0) return false;
          return true;
        },
        20);
  }
  std::shared_ptr<FNSession> session_;
  GraphServer graph_;
};

// Checks that a POST sends the token only as a multipart body field, never in the query. The query
// still carries format, sdk and migration_bundle. The message appears percent-encoded in the query
// but raw in the body.
TEST_F(RequestConnectionTest, PostToTheFeedCarriesTheTokenInTheBodyOnly) {
  ui::DeviceLog::shared().clear();
  graph_.on("POST", "/me/feed", GraphServer::json(R"({"id":"1_2"})"));
  auto request = std::make_shared<FNRequest>(
      session_, "me/feed",
      FNRequestParameters{{"message", "Douze points"}, {"link", "https://example.org/a?b=c"}},
      std::string("POST"));
  Answer answer;
  auto connection = std::make_shared<FNRequestConnection>();
  connection->addRequest(request, answer.handler());
  connection->start();
  EXPECT_EQ(connection->state(), FNRequestConnectionState::Started);
  connection.reset();  // the transfer keeps it alive
  // The connection was released above, so this only completes if the running transfer still holds
  // it.
  waitFor({&answer});
  ASSERT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.error);
  EXPECT_EQ(answer.field("id"), "1_2");

  const auto seen = graph_.requests();
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.param("message"), "Douze%20points");
  EXPECT_EQ(r.param("format"), "json");
  EXPECT_EQ(r.param("sdk"), "ios");
  EXPECT_TRUE(r.hasParam("migration_bundle"));
  EXPECT_FALSE(r.hasParam("access_token"));
  EXPECT_EQ(r.headers.at("user-agent"), "FNiOSSDK.3.2.0.0");
  EXPECT_EQ(r.headers.at("content-type"), FNRequestBody::mimeContentType());
  EXPECT_NE(r.body.find("name=\"access_token\"\r\n\r\nusertoken\r\n"), std::string::npos);
  EXPECT_NE(r.body.find("name=\"message\"\r\n\r\nDouze points\r\n"), std::string::npos);
  EXPECT_NE(r.body.find("name=\"link\"\r\n\r\nhttps://example.org/a?b=c\r\n"), std::string::npos);
  // The post is in the device log, as a tweet is.
  EXPECT_EQ(ui::DeviceLog::shared().entries("socialRequest"),
            (std::vector<std::string>{"POST " + graph_.url("/me/feed")}));
}

// A Data-valued parameter must leave the query entirely and travel as a file part whose field name
// and filename both come from the parameter key.
TEST_F(RequestConnectionTest, PhotoGoesAsABinaryPartOfTheMultipartBody) {
  graph_.on("POST", "/me/photos", GraphServer::json(R"({"id":"9","post_id":"1_9"})"));
  // The length is given explicitly: 8 signature bytes plus 10 letters make 18 bytes.
  const std::string bytes("\x89PNG\r\n\x1a\nimagebytes", 18);
  auto request = std::make_shared<FNRequest>(
      session_, "me/photos",
      FNRequestParameters{{"message", "Stage"},
                          {"source", base::Value(base::Data(bytes.begin(), bytes.end()))}},
      std::string("POST"));
  Answer answer;
  auto connection = request->startWithCompletionHandler(answer.handler());
  waitFor({&answer});
  EXPECT_FALSE(answer.error);
  EXPECT_EQ(answer.field("post_id"), "1_9");
  const auto r = graph_.requests().at(0);
  EXPECT_FALSE(r.hasParam("source"));
  EXPECT_EQ(r.param("message"), "Stage");
  const auto part = r.body.find("name=\"source\"; filename=\"source\"");
  ASSERT_NE(part, std::string::npos);
  EXPECT_NE(r.body.find(bytes, part), std::string::npos);
  // Text fields come before binary parts; the body ends on a boundary line.
  EXPECT_LT(r.body.find("name=\"message\""), part);
  // Builds the closing line: CRLF, two dashes, the boundary, then CRLF.
  const std::string last = std::string("\r\n--") + FNRequestBody::kBoundary + "\r\n";
  EXPECT_EQ(r.body.substr(r.body.size() - last.size()), last);
}

// A GET puts the token in the query and sends no body. It leaves the response on the connection
// and writes nothing to the social-request device log.
TEST_F(RequestConnectionTest, GetCarriesTheTokenInTheQueryAndAnEmptyBody) {
  ui::DeviceLog::shared().clear();
  graph_.on("GET", "/me", GraphServer::json(R"({"id":"42","name":"Mira Solvik"})"));
  Answer answer;
  auto connection =
      std::make_shared<FNRequest>(session_, "me")->startWithCompletionHandler(answer.handler());
  waitFor({&answer});
  EXPECT_EQ(answer.field("name"), "Mira Solvik");
  const auto r = graph_.requests().at(0);
  EXPECT_EQ(r.param("access_token"), "usertoken");
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(connection->urlResponse()->statusCode(), 200);
  EXPECT_TRUE(ui::DeviceLog::shared().entries("socialRequest").empty()) << "a read posts nothing";
}

// Three requests go out as one POST to "/", and the reply array is matched to handlers by
// position. The third entry's code of 403 becomes an HTTPError with status 403, and its
// parsedJSONResponse holds the whole entry, with the nested error body parsed. The body must name
// the batch app ID and the first request's name, and give relative URLs with their query. It must
// also attach the binary as "file0". An error code of 10 here leaves the session open.
TEST_F(RequestConnectionTest, BatchOfThreeWithOneFailing) {
  graph_.on(
      "POST", "/",
      GraphServer::json(
          R"([{"code":200,"headers":[],"body":"{\"id\":\"42\"}"},)"
          R"({"code":200,"headers":[],"body":"{\"data\":[{\"id\":\"7\"}]}"},)"
          R"({"code":403,"headers":[],"body":"{\"error\":{\"message\":\"no\",\"code\":10}}"}])"));
  const std::string png("PNGBYTES");
  Answer me, friends, upload;
  auto connection = std::make_shared<FNRequestConnection>();
  connection->addRequest(std::make_shared<FNRequest>(session_, "me"), me.handler(), "first");
  connection->addRequest(std::make_shared<FNRequest>(session_, "me/friends"), friends.handler());
  connection->addRequest(
      std::make_shared<FNRequest>(
          session_, "me/photos",
          FNRequestParameters{{"source", base::Value(base::Data(png.begin(), png.end()))}},
          std::string("POST")),
      upload.handler());
  connection->start();
  waitFor({&me, &friends, &upload});
  EXPECT_FALSE(me.error);
  EXPECT_EQ(me.field("id"), "42");
  EXPECT_FALSE(friends.error);
  ASSERT_TRUE(friends.result.graphObject());
  ASSERT_TRUE(upload.error);
  EXPECT_EQ(upload.error->code(), kFNErrorHTTPError);
  EXPECT_EQ(upload.status(), 403);
  const base::Value& parsed = upload.error->userInfo()[FNErrorKeys::parsedJSONResponse()];
  EXPECT_EQ(parsed["code"].intValue(), 403);
  EXPECT_EQ(parsed["body"]["error"]["code"].intValue(), 10);

  const auto r = graph_.requests().at(0);
  EXPECT_EQ(r.target, "/");
  EXPECT_NE(r.body.find("name=\"batch_app_id\"\r\n\r\ntest-app\r\n"), std::string::npos);
  EXPECT_NE(r.body.find(R"("name":"first")"), std::string::npos);
  EXPECT_NE(r.body.find(R"("relative_url":"me/friends?)"), std::string::npos);
  EXPECT_NE(r.body.find(R"("attached_files":"file0")"), std::string::npos);
  EXPECT_NE(r.body.find("name=\"file0\"; filename=\"file0\""), std::string::npos);
  EXPECT_EQ(session_->state(), FNSessionState::Open);
}

// Error code 190 with subcode 463 is categorised as AuthenticationReopenSession. The session is
// the active one, so it closes, loses its token and posts the prefixed closed-active-session
// notification. The observer is removed right after the wait, so later notifications cannot change
// the flag.
TEST_F(RequestConnectionTest, ExpiredTokenAnswerClosesTheSession) {
  FNSession::setActiveSession(session_);
  graph_.on(
      "GET", "/me",
      GraphServer::json(R"({"error":{"message":"Session has expired","type":"OAuthException",)"
                        R"("code":190,"error_subcode":463}})",
                        400));
  Answer answer;
  bool closedNotice = false;
  auto observer = base::NotificationCenter::defaultCenter()->addObserver(
      FNSettings::prefixed(kFNSessionDidBecomeClosedActiveSessionSuffix), nullptr,
      [&](const base::Notification&) { closedNotice = true; });
  auto connection =
      std::make_shared<FNRequest>(session_, "me")->startWithCompletionHandler(answer.handler());
  waitFor({&answer});
  base::NotificationCenter::defaultCenter()->removeObserver(observer);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code(), kFNErrorHTTPError);
  EXPECT_EQ(answer.status(), 400);
  EXPECT_EQ(fnerrorCategory(*answer.error), FNErrorCategory::AuthenticationReopenSession);
  EXPECT_EQ(session_->state(), FNSessionState::Closed);
  EXPECT_FALSE(session_->accessToken());
  EXPECT_TRUE(closedNotice);
}

// Code 190 with subcode 460 on a system-account token closes the session. It also sets the
// force-blocking-renew flag, both in the adapter and in standard user defaults.
TEST_F(RequestConnectionTest, PasswordChangeOfASystemAccountTokenForcesARenewal) {
  auto session = std::make_shared<fntest::TestSession>(
      FNSessionState::Open, token("systoken", FNSessionLoginType::SystemAccount));
  graph_.on(
      "GET", "/me",
      GraphServer::json(R"({"error":{"message":"changed","code":190,"error_subcode":460}})", 400));
  Answer answer;
  auto connection =
      std::make_shared<FNRequest>(session, "me")->startWithCompletionHandler(answer.handler());
  waitFor({&answer});
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(session->state(), FNSessionState::Closed);
  EXPECT_TRUE(FNSystemAccountStoreAdapter::sharedInstance()->forceBlockingRenew());
  EXPECT_TRUE(base::UserDefaults::standardUserDefaults()->boolForKey(
      FNSystemAccountStoreAdapter::forceBlockingRenewKey()));
}

// A text/plain answer still succeeds, with the raw text wrapped under the
// FRIENDNET_NON_JSON_RESULT key, while an image content type is an error. The batch of two gets
// back a one-element array, so each handler gets ProtocolMismatch. Request logging is turned on
// before start so that the count mismatch is logged exactly once.
TEST_F(RequestConnectionTest, AnswersOfOtherShapes) {
  graph_.on("POST", "/text", [](const GraphServer::Request&, GraphServer::Reply& r) {
    r.contentType = "text/plain";
    r.body = "true-ish";
  });
  graph_.on("GET", "/picture", [](const GraphServer::Request&, GraphServer::Reply& r) {
    r.contentType = "image/png";
    r.body = "PNG";
  });
  graph_.on("POST", "/", GraphServer::json(R"([{"code":200,"body":"{}"}])"));
  Answer text, picture, first, second;
  auto c1 = std::make_shared<FNRequest>(nullptr, "text", FNRequestParameters{}, std::string("POST"))
                ->startWithCompletionHandler(text.handler());
  auto c2 = std::make_shared<FNRequest>(nullptr, "picture")
                ->startWithCompletionHandler(picture.handler());
  auto c3 = std::make_shared<FNRequestConnection>();
  FNSession::setDefaultAppID("4711");
  c3->addRequest(std::make_shared<FNRequest>(nullptr, "a"), first.handler());
  c3->addRequest(std::make_shared<FNRequest>(nullptr, "b"), second.handler());
  // Must come before start for the mismatch message to reach the log checked below.
  FNSettings::setLoggingBehavior(std::set<std::string>{kFNLoggingBehaviorFNRequests});
  c3->start();
  waitFor({&text, &picture, &first, &second});
  EXPECT_FALSE(text.error);
  EXPECT_EQ(text.field("FRIENDNET_NON_JSON_RESULT"), "true-ish");
  ASSERT_TRUE(picture.error);
  EXPECT_EQ(picture.error->code(), kFNErrorNonTextMimeTypeReturned);
  for (const Answer* a : {&first, &second}) {
    ASSERT_TRUE(a->error);
    EXPECT_EQ(a->error->code(), kFNErrorProtocolMismatch);
  }
  EXPECT_EQ(logged("Expected 2 results, got 1"), 1);
}

// Nothing listens on port 1 of the loopback address, so the connection attempt itself fails. The
// handler still runs, with the transport error kept as the underlying error.
TEST_F(RequestConnectionTest, TransportFailureReachesEveryHandler) {
  FNSettings::setGraphBaseURL("http://127.0.0.1:1");
  Answer answer;
  auto connection =
      std::make_shared<FNRequest>(nullptr, "me")->startWithCompletionHandler(answer.handler());
  waitFor({&answer});
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code(), kFNErrorHTTPError);
  EXPECT_EQ(answer.status(), 200);
  EXPECT_TRUE(answer.error->underlyingError());
}

// A Safari-login token refreshed two days (2 × 86400 s) ago is stale, so start adds an
// auth.extendSSOAccessToken request as a second batch entry. The second reply carries a new token
// and an expiry 5184000 s (60 days) ahead. The session then moves to OpenTokenExtended with that
// token and date.
TEST_F(RequestConnectionTest, AStaleTokenRidesAlongAsAnExtensionRequest) {
  auto session = std::make_shared<fntest::TestSession>(
      FNSessionState::Open, token("staletoken", FNSessionLoginType::FriendnetViaSafari, 2 * 86400));
  const long long expiresAt = static_cast<long long>(rl::now().timeIntervalSince1970()) + 5184000;
  graph_.on(
      "POST", "/",
      GraphServer::json(R"([{"code":200,"body":"{\"id\":\"42\"}"},)"
                        R"({"code":200,"body":"{\"access_token\":\"freshtoken\",\"expires_at\":)" +
                        std::to_string(expiresAt) + R"(}"}])"));
  Answer answer;
  auto connection =
      std::make_shared<FNRequest>(session, "me")->startWithCompletionHandler(answer.handler());
  EXPECT_EQ(connection->requests().size(), 2u);
  waitFor({&answer});
  // The token update is waited on separately: the check does not assume it is applied by the time
  // the handler has run.
  rl::RunLoop::main().runUntil([&] { return session->accessToken() == "freshtoken"; }, 10);
  EXPECT_EQ(answer.field("id"), "42");
  EXPECT_EQ(session->state(), FNSessionState::OpenTokenExtended);
  EXPECT_EQ(session->accessToken(), "freshtoken");
  EXPECT_NEAR(session->expirationDate()->timeIntervalSince1970(), static_cast<double>(expiresAt),
              1);
  const auto r = graph_.requests().at(0);
  EXPECT_NE(r.body.find(R"("relative_url":"method/auth.extendSSOAccessToken?)"), std::string::npos);
  // Not again within the hour.
  EXPECT_FALSE(session->shouldExtendAccessToken());

  // A REST request in the connection keeps the extension out.
  auto stale = std::make_shared<fntest::TestSession>(
      FNSessionState::Open, token("t2", FNSessionLoginType::FriendnetViaSafari, 2 * 86400));
  // urlRequest builds the request without starting it. A REST-method request in the connection
  // must stop the extension request from being added.
  FNRequestConnection rest;
  rest.addRequest(FNRequest::initWithSessionRestMethod(stale, "users.getInfo", {}, std::nullopt),
                  nullptr);
  rest.urlRequest();
  EXPECT_EQ(rest.requests().size(), 1u);
}

// Each pass uses a fresh stale session so that the first pass's extension does not suppress the
// second.
TEST_F(RequestConnectionTest, AnExtensionRequestNeverMakesABatchPassFifty) {
  // 49 requests take the extension as the fiftieth; 50 get none.
  for (std::size_t held : {49u, 50u}) {
    auto stale = std::make_shared<fntest::TestSession>(
        FNSessionState::Open, token("stale", FNSessionLoginType::FriendnetViaSafari, 2 * 86400));
    auto connection = std::make_shared<FNRequestConnection>();
    for (std::size_t i = 0; i < held; ++i)
      connection->addRequest(std::make_shared<FNRequest>(stale, "me/friends"), nullptr);
    connection->start();
    EXPECT_EQ(connection->requests().size(), 50u) << held;
    // Only the extension request has a REST method, so the last entry has one only when 49
    // requests were held. The connection is cancelled afterwards so nothing reaches the network.
    EXPECT_EQ(connection->requests().back().request()->restMethod().has_value(), held == 49)
        << held;
    connection->cancel();
  }
}

// start on a connection with no requests throws. After start, a second start, addRequest and
// setUrlRequest all throw. cancel then calls the pending handler exactly once with
// OperationCancelled and leaves the connection in the Cancelled state.
TEST_F(RequestConnectionTest, OrderOfUseIsEnforced) {
  graph_.on("GET", "/me", GraphServer::json("{}"));
  auto empty = std::make_shared<FNRequestConnection>();
  EXPECT_THROW(empty->start(), base::Exception);

  Answer answer;
  auto connection = std::make_shared<FNRequestConnection>();
  connection->addRequest(std::make_shared<FNRequest>(session_, "me"), answer.handler());
  connection->start();
  try {
    connection->start();
    FAIL();
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.reason(), "Cannot call start again after calling start or cancel.");
  }
  EXPECT_THROW(connection->addRequest(std::make_shared<FNRequest>(session_, "me"), nullptr),
               base::Exception);
  EXPECT_THROW(connection->setUrlRequest(net::URLRequest("http://x/")), base::Exception);
  connection->cancel();
  EXPECT_EQ(answer.calls, 1);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code(), kFNErrorOperationCancelled);
  EXPECT_EQ(connection->state(), FNRequestConnectionState::Cancelled);
}

// The first start under the identity "friends" goes to the network and fills the cache. A second
// connection with the same identity gets its handler called before startWithCacheIdentity returns,
// and the server count stays at 1.
TEST_F(RequestConnectionTest, CacheIdentityServesALaterStartWithoutTheNetwork) {
  graph_.on("GET", "/me/friends", GraphServer::json(R"({"data":[{"id":"1"}]})"));
  Answer first;
  auto c1 = std::make_shared<FNRequestConnection>();
  c1->addRequest(std::make_shared<FNRequest>(session_, "me/friends"), first.handler());
  c1->startWithCacheIdentity("friends", true);
  waitFor({&first});
  EXPECT_FALSE(c1->isResultFromCache());

  Answer second;
  auto c2 = std::make_shared<FNRequestConnection>();
  c2->addRequest(std::make_shared<FNRequest>(session_, "me/friends"), second.handler());
  c2->startWithCacheIdentity("friends", true);
  EXPECT_EQ(second.calls, 1);  // before start returned
  EXPECT_TRUE(c2->isResultFromCache());
  EXPECT_FALSE(second.error);
  EXPECT_EQ(graph_.countOf("/me/friends"), 1);
}

// Records each delegate callback as a string, so the test can compare the order of events exactly.
class LegacyDelegate : public FNRequestDelegate {
 public:
  void requestLoading(FNRequest&) override { events.push_back("loading"); }
  void requestDidReceiveResponse(FNRequest&, const net::URLResponse& r) override {
    events.push_back("response " + std::to_string(r.statusCode()));
  }
  void requestDidLoadRawResponse(FNRequest&, const base::Data&) override {
    events.push_back("raw");
  }
  void requestDidLoad(FNRequest&, const FNGraphValue&) override { events.push_back("load"); }
  void requestDidFailWithError(FNRequest&, const base::Error& e) override {
    events.push_back("fail " + std::to_string(e.code()));
  }
  std::vector<std::string> events;
};

// A 200 answer whose JSON holds error_msg reaches the delegate as a failure with code 3, after the
// response and raw-data callbacks. The completion handler is not called on this path. The request
// ends Complete, with a RequestConnectionApi error.
TEST_F(RequestConnectionTest, LegacyDelegateSeesAnErrorInsideA200Answer) {
  graph_.on("GET", "/me", GraphServer::json(R"({"error_msg":"nope","error_code":1})"));
  auto delegate = std::make_shared<LegacyDelegate>();
  auto request = std::make_shared<FNRequest>(session_, "me");
  request->setDelegate(delegate);
  Answer answer;
  auto connection = request->startWithCompletionHandler(answer.handler());
  EXPECT_EQ(request->state(), FNRequestState::Loading);
  rl::RunLoop::main().runUntil([&] { return request->state() == FNRequestState::Complete; }, 20);
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"loading", "response 200", "raw", "fail 3"}));
  EXPECT_EQ(answer.calls, 0);  // the handlers are not called on this road
  ASSERT_TRUE(request->error());
  EXPECT_EQ(request->error()->code(), kFNErrorRequestConnectionApi);
}

TEST_F(RequestConnectionTest, OpenGraphActionPaths) {
  struct Case {
    const char* path;
    bool action;
  };
  // A path counts as an action only when its first segment is "me" and a later segment contains a
  // colon. A leading slash and a query are tolerated. A colon in the first segment, one only in
  // the query, or a different first segment does not count.
  for (auto c :
       {Case{"me/contest:vote", true}, Case{"/me/contest:vote?x=1", true}, Case{"me:x", false},
        Case{"me/feed?a=b:c", false}, Case{"you/contest:vote", false}}) {
    EXPECT_EQ(FNRequestConnection::isOpenGraphActionPath(c.path), c.action) << c.path;
  }
  auto object = FNGraphObject::graphObject();
  auto image = FNGraphObject::graphObject();
  image->setObject(base::Value("http://img"), "url");
  image->setObject(base::Value(true), "user_generated");
  object->setObject(FNGraphValue(image), "image");
  object->setObject(base::Value("Song"), "title");
  std::vector<std::string> pairs;
  // Nested graph objects flatten to key[subkey] pairs, and a true boolean comes out with the
  // description 1. The callback sees image's two pairs first and title last.
  FNRequestConnection::processGraphObject(
      *object, "me/contest:vote", [&](const std::string& k, const base::Value& v) {
        pairs.push_back(k + "=" + (v.isString() ? v.string() : v.description()));
      });
  EXPECT_EQ(pairs, (std::vector<std::string>{"image[url]=http://img", "image[user_generated]=1",
                                             "title=Song"}));
}

}  // namespace
