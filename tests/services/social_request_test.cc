/*
 * Checks how SocialRequest signs and sends API calls for a Twitter device account. The fixture
 * points the service settings at a local kit::TestServer, adds an account holding a token and
 * secret, and waits for access to be granted. perform() then runs one request and blocks until its
 * handler has filled a Reply. Each test compares the Authorization header the server saw with one
 * rebuilt through oauth::authorizationHeader from the same credentials and the nonce and timestamp
 * read back out of that header, so only what was signed can differ. Other checks cover the query
 * and body, redirects, logging, and requests refused before any byte is sent.
 */
#include "platform/services/social_request.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/base/thread.h"
#include "platform/net/url_connection.h"
#include "platform/services/device_effects.h"
#include "platform/services/oauth.h"
#include "tests/kit/test_server.h"
#include "tests/services/services_fixture.h"

namespace {

using namespace services;

// Filled by the completion handler on whatever thread it runs on. The mutex guards the plain
// fields, while done is the atomic flag that runUntil polls. onMain starts true, so a test
// expecting an off-main answer fails unless the handler ran and stored false.
struct Reply {
  std::mutex mutex;
  std::atomic<bool> done{false};
  bool onMain = true;
  std::string body;
  int status = 0;
  std::optional<base::Error> error;
};

// The Authorization header's fields, decoded.
std::map<std::string, std::string> oauthFields(const std::string& header) {
  std::map<std::string, std::string> out;
  // Drops the leading "OAuth " scheme, so the header must begin with it.
  std::string rest = header.substr(std::string("OAuth ").size());
  // The pairs are rewritten as name=value joined by '&' and handed to oauth::parseForm. A name
  // seen twice keeps the last value in out.
  for (const auto& [name, value] : oauth::parseForm([&] {
         std::string form;
         size_t pos = 0;
         while (pos < rest.size()) {
           size_t end = rest.find(", ", pos);
           if (end == std::string::npos) end = rest.size();
           std::string pair = rest.substr(pos, end - pos);
           auto eq = pair.find('=');
           if (!form.empty()) form += '&';
           // Keeps the name and strips the quotes around the value. For oauth_token="token-123",
           // eq is 11 and the pair's size is 23, so the value is substr(13, 9), which is
           // token-123.
           form += pair.substr(0, eq) + "=" + pair.substr(eq + 2, pair.size() - eq - 3);
           // Skips the ", " separator. After the last pair, pos passes the end and the loop stops.
           pos = end + 2;
         }
         return form;
       }()))
    out[name] = value;
  return out;
}

// Undoes percent escapes the way the test server does for header values.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' needs at least two characters after it to be decoded, and those two are read in base
    // 16. A '%' nearer the end is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

class SocialRequestTest : public servicestest::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    setServices([this](ServiceSettings& s) {
      // SocialRequest::apiURL builds on this base, so the tests' API calls reach server_.
      s.twitterAPIBaseURL = server_.url("");
      s.twitterConsumerKey = "consumer-key";
      s.twitterConsumerSecret = "consumer-secret";
    });
    // This token and secret are the ones expectedRawHeader signs with. Any difference would break
    // every header comparison.
    auto id = DeviceAccounts::add(kAccountTypeIdentifierTwitter, "kvt_fan", "", "token-123",
                                  "token-secret-456");
    ASSERT_TRUE(id);
    auto type = AccountStore().accountTypeWithAccountTypeIdentifier(kAccountTypeIdentifierTwitter);
    std::atomic<bool> done{false};
    // The account is looked up only once access has been granted, so SetUp waits for the callback.
    // The grant's result and error are ignored.
    AccountStore().requestAccessToAccountsWithType(
        *type, {}, [&](bool, std::optional<base::Error>) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    account_ = AccountStore().accountWithIdentifier(*id);
    ASSERT_TRUE(account_);
  }

  // Each Reply is owned by replies_ through a unique_ptr, so its address stays fixed as the vector
  // grows and the handler can keep the raw pointer. The returned reference lives as long as the
  // fixture. On a timeout the EXPECT fails, but the unfilled Reply is still returned.
  Reply& perform(const SocialRequest& request) {
    replies_.push_back(std::make_unique<Reply>());
    Reply* r = replies_.back().get();
    request.performRequestWithHandler([r](const base::Data& body, const net::URLResponse& response,
                                          std::optional<base::Error> error) {
      std::lock_guard lock(r->mutex);
      // Records the thread the handler ran on; every test here expects it off the main thread.
      r->onMain = base::isMainThread();
      r->body.assign(body.begin(), body.end());
      r->status = response.statusCode();
      r->error = error;
      r->done = true;
    });
    EXPECT_TRUE(runUntil([r] { return r->done.load(); }));
    return *r;
  }

  // The header the device would make for what the server saw, with the
  // nonce and timestamp it used (the test server hands header values over
  // percent-decoded).
  static std::string expectedHeader(const std::string& method, const std::string& url,
                                    const oauth::Parameters& body, const std::string& header) {
    auto fields = oauthFields(header);
    return percentDecoded(expectedRawHeader(method, url, body, fields));
  }
  // Builds the header as the device sends it on the wire. fields is taken by value because
  // operator[] inserts, so a missing nonce or timestamp reads as an empty string.
  static std::string expectedRawHeader(const std::string& method, const std::string& url,
                                       const oauth::Parameters& body,
                                       std::map<std::string, std::string> fields) {
    return oauth::authorizationHeader(
        method, url, body,
        oauth::Credentials{"consumer-key", "consumer-secret", "token-123", "token-secret-456"},
        fields["oauth_nonce"], fields["oauth_timestamp"]);
  }

  kit::TestServer server_;
  AccountPtr account_;
  // Owns every Reply handed out by perform for the whole test.
  std::vector<std::unique_ptr<Reply>> replies_;
};

TEST_F(SocialRequestTest, MultipartStatusUpdateArrivesSignedAndAnswersOffTheMainThread) {
  std::mutex partMutex;
  std::string partName, partType, partContent;
  // The handler runs on the server's thread, so the captured part is written under partMutex and
  // read under it further down.
  server_.post("/1.1/statuses/update.json",
               [&](const httplib::Request& req, httplib::Response& res) {
                 if (req.has_file("status")) {
                   auto part = req.get_file_value("status");
                   std::lock_guard lock(partMutex);
                   partName = part.name;
                   partType = part.content_type;
                   partContent = part.content;
                 }
                 res.set_content("{\"id_str\":\"1\"}", "application/json");
               });
  SocialRequest request(SocialRequest::apiURL("/1.1/statuses/update.json"), {},
                        SocialRequestMethod::POST);
  request.setAccount(account_);
  // Bytes beyond ASCII check that the part's content arrives byte for byte.
  std::string status = "I voted for 07 \xE2\x9C\x93";
  request.addMultipartData(base::Data(status.begin(), status.end()), "status",
                           "multipart/form-data");

  auto& reply = perform(request);
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"id_str\":\"1\"}");
  EXPECT_FALSE(reply.onMain);

  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  std::string header = seen[0].header("Authorization");
  auto fields = oauthFields(header);
  EXPECT_EQ(fields["oauth_consumer_key"], "consumer-key");
  EXPECT_EQ(fields["oauth_token"], "token-123");
  EXPECT_EQ(fields["oauth_signature_method"], "HMAC-SHA1");
  EXPECT_EQ(fields["oauth_timestamp"], "1399748400") << "signed on the device's clock";
  EXPECT_EQ(fields["oauth_nonce"].size(), 32u);
  // The multipart payload is not passed as parameters: only the URL and the OAuth fields enter
  // this expected signature.
  EXPECT_EQ(header, expectedHeader("POST", server_.url("/1.1/statuses/update.json"), {}, header));
  EXPECT_NE(seen[0].header("Content-Type").find("multipart/form-data; boundary="),
            std::string::npos);
  {
    std::lock_guard lock(partMutex);
    EXPECT_EQ(partName, "status");
    EXPECT_EQ(partType, "multipart/form-data");
    EXPECT_EQ(partContent, status);
  }

  // One log line for the effect, and no secret anywhere in the log.
  auto lines = log(kLogSocialRequest);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "POST " + server_.url("/1.1/statuses/update.json"));
  for (const auto& line : ui::DeviceLog::shared().lines()) {
    EXPECT_EQ(line.find("token-secret-456"), std::string::npos) << line;
    EXPECT_EQ(line.find("consumer-secret"), std::string::npos) << line;
  }
}

TEST_F(SocialRequestTest, GetParametersAreSignedInTheQuery) {
  server_.get("/1.1/users/show.json", kit::TestServer::text("{\"name\":\"Fan\"}"));
  SocialRequest request(SocialRequest::apiURL("/1.1/users/show.json"),
                        {{"screen_name", "kvt fan+1"}}, SocialRequestMethod::GET);
  request.setAccount(account_);
  auto& reply = perform(request);
  EXPECT_EQ(reply.status, 200);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/1.1/users/show.json?screen_name=kvt%20fan%2B1");
  std::string header = seen[0].header("Authorization");
  // The signed URL is the one that carries the query, and the parameters argument stays empty
  // because the parameters are already in it.
  EXPECT_EQ(header, expectedHeader("GET", server_.url(seen[0].target), {}, header));
  // Signed requests set no User-Agent of their own: the platform's default goes.
  EXPECT_FALSE(seen[0].header("User-Agent").empty());
  EXPECT_EQ(seen[0].header("User-Agent"), net::defaultUserAgent());
}

TEST_F(SocialRequestTest, TheHeaderGoesOutExactlyAsSigned) {
  // RawServer hands back the request's raw bytes, so the header is compared before any decoding by
  // a server.
  kit::RawServer raw;
  // Only the base URL changes; the account and keys from SetUp stay.
  setServices([&raw](ServiceSettings& s) { s.twitterAPIBaseURL = raw.url(""); });
  SocialRequest request(SocialRequest::apiURL("/1.1/users/show.json"), {{"screen_name", "a+b"}});
  request.setAccount(account_);
  EXPECT_EQ(perform(request).status, 200);
  std::string head = raw.request();
  auto start = head.find("Authorization: ");
  ASSERT_NE(start, std::string::npos) << head;
  start += std::string("Authorization: ").size();
  // Takes the header value up to the CRLF that ends its line.
  std::string header = head.substr(start, head.find("\r\n", start) - start);
  // The raw bytes keep the escapes; decode them only to learn nonce and timestamp.
  auto fields = oauthFields(percentDecoded(header));
  // The expected URL carries the plus already escaped as %2B, as it was sent and signed.
  EXPECT_EQ(header, expectedRawHeader("GET", raw.url("/1.1/users/show.json?screen_name=a%2Bb"), {},
                                      fields));
}

TEST_F(SocialRequestTest, TheSignatureDoesNotFollowARedirectToAnotherHost) {
  kit::TestServer other;
  other.get("/landing", kit::TestServer::text("moved"));
  // The same server under another name is another origin.
  std::string elsewhere = other.url("/landing");
  // Swaps the 9-character loopback address for localhost, so the redirect names a host other than
  // the API's while still reaching other.
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
  server_.get("/1.1/here.json", kit::TestServer::redirect(elsewhere));
  // A redirect within the same server gives the contrasting case.
  server_.get("/1.1/same.json", kit::TestServer::redirect(server_.url("/1.1/there.json")));
  server_.get("/1.1/there.json", kit::TestServer::text("ok"));

  SocialRequest away(SocialRequest::apiURL("/1.1/here.json"), {});
  away.setAccount(account_);
  auto& reply = perform(away);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "moved");
  // The redirect was followed, since other got exactly one request, and that request carried no
  // Authorization.
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));

  SocialRequest same(SocialRequest::apiURL("/1.1/same.json"), {});
  same.setAccount(account_);
  EXPECT_EQ(perform(same).body, "ok");
  auto seen = server_.requests();
  // server_ saw here.json, same.json and there.json in that order, so index 2 is the followed
  // same-origin redirect.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[2].hasHeader("Authorization")) << "kept within the API's origin";
}

TEST_F(SocialRequestTest, FormPostSignsItsBody) {
  server_.post("/1.1/statuses/retweet/42.json", kit::TestServer::text("{}"));
  SocialRequest request(SocialRequest::apiURL("/1.1/statuses/retweet/42.json"),
                        {{"trim_user", "true"}}, SocialRequestMethod::POST);
  request.setAccount(account_);
  EXPECT_EQ(perform(request).status, 200);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  // Form parameters of a POST go in the body and, unlike multipart data, they are passed into the
  // expected signature.
  EXPECT_EQ(seen[0].body, "trim_user=true");
  std::string header = seen[0].header("Authorization");
  EXPECT_EQ(header, expectedHeader("POST", server_.url("/1.1/statuses/retweet/42.json"),
                                   {{"trim_user", "true"}}, header));
}

TEST_F(SocialRequestTest, RefusesToSignWhatItCannotSignSafely) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string url;
    std::int64_t code;
  } cases[] = {
      {"another host", [] {}, "http://127.0.0.2:9/1.1/users/show.json",
       kAccountErrorAuthenticationFailed},
      {"no consumer key",
       [this] { setServices([](ServiceSettings& s) { s.twitterConsumerSecret.clear(); }); },
       server_.url("/x"), kAccountErrorAuthenticationFailed},
      {"no credential in the keychain",
       [this] { sec::setDefaultKeychain(sec::Keychain::inMemory()); }, server_.url("/x"),
       kAccountErrorAuthenticationFailed},
  };
  for (const auto& c : cases) {
    // Nothing undoes a case's setup, so each later case also runs with the earlier changes in
    // place.
    c.setup();
    // The URL is used as given, not through apiURL, which lets the first case name a host other
    // than the API's.
    SocialRequest request(c.url, {}, SocialRequestMethod::GET);
    request.setAccount(account_);
    auto& reply = perform(request);
    ASSERT_TRUE(reply.error) << c.name;
    EXPECT_EQ(reply.error->domain(), kAccountErrorDomain) << c.name;
    EXPECT_EQ(reply.error->code(), c.code) << c.name;
    // A refusal is still answered off the main thread.
    EXPECT_FALSE(reply.onMain) << c.name;
  }
  // No case sent anything to server_ or wrote a social-request log line.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(log(kLogSocialRequest).empty());
}

}  // namespace
