/*
 * Exercises the social routes of a backend started through startBackendNow. The /twitter routes
 * need an OAuth Authorization header built by twitterSigned over the method, the full URL, any
 * form pairs, a secret and a time offset. The /graph routes take tokens from the query or from a
 * multipart body. Signatures cover baseURL, so each test signs with the running backend's own
 * address. Refusals give their reason in X-Refused-Because, which the assertions print on failure.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "backend/server/sample_backend.h"
#include "tests/backend/backend_fixture.h"
#include "tests/backend/twitter_signing.h"

namespace {

using backend::SampleBackend;

using backend_test::startBackendNow;

TEST(SocialRoutes, TwitterUsersRetweetsAndStatusUpdates) {
  auto b = startBackendNow();
  ASSERT_TRUE(b);
  httplib::Client client("127.0.0.1", b->port());
  const std::string base = b->baseURL();
  // The signed URL is the base plus the whole target, query included, so the signature covers
  // screen_name.
  auto get = [&](const std::string& target) {
    return client.Get(target, twitterSigned("GET", base + target));
  };

  auto user = get("/twitter/1.1/users/show.json?screen_name=kvt_fan");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->status, 200) << user->get_header_value("X-Refused-Because");
  auto json = nlohmann::json::parse(user->body);
  EXPECT_EQ(json["name"], "Kim Fan");
  EXPECT_NE(json["profile_image_url"].get<std::string>().find(b->baseURL()), std::string::npos);
  auto nobody = get("/twitter/1.1/users/show.json?screen_name=nobody");
  EXPECT_EQ(nobody->status, 404) << nobody->get_header_value("X-Refused-Because");

  const std::string retweetPath = "/twitter/1.1/statuses/retweet/4711.json";
  auto retweet = client.Post(retweetPath, twitterSigned("POST", base + retweetPath), "", "text/plain");
  ASSERT_TRUE(retweet);
  EXPECT_EQ(retweet->status, 200);
  EXPECT_EQ(nlohmann::json::parse(retweet->body)["retweeted_status"]["id_str"], "4711");
  const std::string badRetweet = "/twitter/1.1/statuses/retweet/47x.json";
  // A well-signed retweet whose id is not all digits gets 404.
  EXPECT_EQ(client.Post(badRetweet, twitterSigned("POST", base + badRetweet), "", "text/plain")->status,
            404);

  // A multipart body is not signed; a form body is.
  const std::string updatePath = "/twitter/1.1/statuses/update.json";
  httplib::MultipartFormDataItems parts = {{"status", "I just voted for Sweden!", "", ""}};
  // No form pairs are passed to the signer, because multipart fields are not part of the
  // signature.
  auto update = client.Post(updatePath, twitterSigned("POST", base + updatePath), parts);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->status, 200);
  EXPECT_EQ(nlohmann::json::parse(update->body)["text"], "I just voted for Sweden!");
  auto formUpdate = client.Post(updatePath,
                                twitterSigned("POST", base + updatePath, {{"status", "Go Lumi & co!"}}),
                                "status=Go%20Lumi%20%26%20co%21", "application/x-www-form-urlencoded");
  ASSERT_TRUE(formUpdate);
  EXPECT_EQ(formUpdate->status, 200) << formUpdate->body;
  EXPECT_EQ(b->requestsFor(updatePath).size(), 2u);
}

TEST(SocialRoutes, TwitterRefusesWhatIsNotSignedByAKnownAccount) {
  auto b = startBackendNow();
  ASSERT_TRUE(b);
  httplib::Client client("127.0.0.1", b->port());
  const std::string target = "/twitter/1.1/users/show.json?screen_name=kvt_fan";
  const std::string url = b->baseURL() + target;
  struct Case {
    const char* what;
    httplib::Headers headers;
  } cases[] = {
      {"unsigned", {}},
      {"no OAuth header", {{"Authorization", "Bearer abc"}}},
      {"only a consumer key", {{"Authorization", "OAuth oauth_consumer_key=\"kvt-sample-key\""}}},
      {"a wrong consumer secret", twitterSigned("GET", url, {}, "guessed")},
      {"another query signed", twitterSigned("GET", url + "x")},
      {"another method signed", twitterSigned("POST", url)},
      {"a form pair not sent", twitterSigned("GET", url, {{"count", "5"}})},
      {"signed six minutes ago", twitterSigned("GET", url, {}, "kvt-sample-secret", -360)},
      {"signed six minutes ahead", twitterSigned("GET", url, {}, "kvt-sample-secret", 360)},
  };
  for (const auto& c : cases) {
    auto res = client.Get(target, c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 401) << c.what;
    EXPECT_NE(res->body.find("Could not authenticate you."), std::string::npos) << c.what;
  }
}

TEST(SocialRoutes, TwitterTakesASignedRequestOnceAndNearItsTime) {
  auto b = startBackendNow();
  ASSERT_TRUE(b);
  httplib::Client client("127.0.0.1", b->port());
  const std::string target = "/twitter/1.1/users/show.json?screen_name=kvt_fan";
  // Signed four minutes ago, inside the window. Reusing these exact headers sends the same nonce
  // twice.
  const auto headers = twitterSigned("GET", b->baseURL() + target, {}, "kvt-sample-secret", -240);
  auto first = client.Get(target, headers);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->get_header_value("X-Refused-Because");
  // The same signed request again: a replay.
  auto again = client.Get(target, headers);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 401);
  EXPECT_EQ(again->get_header_value("X-Refused-Because"), "the nonce was used before");
  // A fresh signature is taken.
  EXPECT_EQ(client.Get(target, twitterSigned("GET", b->baseURL() + target))->status, 200);
}

TEST(SocialRoutes, GraphPostsTakeTheSdkMultipartBodies) {
  auto b = startBackendNow();
  ASSERT_TRUE(b);
  httplib::Client client("127.0.0.1", b->port());
  // The SDK's body: no closing delimiter after the last part.
  const std::string boundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"access_token\"\r\n\r\n"
                           "token-1\r\n--" +
                           boundary + "\r\n";
  const std::string type = "multipart/form-data; boundary=" + boundary;
  // message and link travel in the query string, the token in the body.
  auto feed = client.Post("/graph/me/feed?message=Hello&link=https%3A%2F%2Fa.example%2F", body,
                          type.c_str());
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(feed->body).contains("id"));
  auto photos = client.Post("/graph/me/photos", body, type.c_str());
  ASSERT_TRUE(photos);
  EXPECT_TRUE(nlohmann::json::parse(photos->body).contains("post_id"));
  // Without a token: an OAuth error.
  auto anonymous = client.Post("/graph/me/feed?message=x", "", type.c_str());
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 400);
  EXPECT_EQ(nlohmann::json::parse(anonymous->body)["error"]["type"], "OAuthException");
  // Recorded with the body as sent.
  auto seen = b->requestsFor("/graph/me/feed");
  // Both feed posts are logged, the anonymous one included, with body and target as sent.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].body.find("name=\"access_token\"\r\n\r\ntoken-1"), std::string::npos)
      << seen[0].body;
  EXPECT_NE(seen[0].target.find("message=Hello"), std::string::npos);

  auto me = client.Get("/graph/me?access_token=token-1");
  ASSERT_TRUE(me);
  EXPECT_EQ(nlohmann::json::parse(me->body)["name"], "Sam Sample");
  auto permissions = client.Get("/graph/me/permissions?access_token=token-1");
  EXPECT_EQ(nlohmann::json::parse(permissions->body)["data"][0]["publish_actions"], 1);
  // This object lookup is answered without any token.
  EXPECT_EQ(client.Get("/graph/4711?fields=supports_attribution")->status, 200);

  const std::string batch =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"batch\"\r\n\r\n"
      "[{\"method\":\"GET\",\"relative_url\":\"me?access_token=t\"},"
      "{\"method\":\"GET\",\"relative_url\":\"me/permissions\"}]\r\n--" +
      boundary + "\r\n";
  auto answers = client.Post("/graph", batch, type.c_str());
  ASSERT_TRUE(answers);
  auto list = nlohmann::json::parse(answers->body);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["code"], 200);
  // The outer reply holds one entry per batch item. The first item's relative_url carries a token
  // and the second's does not, so each has its own code.
  EXPECT_EQ(list[1]["code"], 400) << "no token for the second entry";
}

}  // namespace

namespace {

TEST(SocialRoutes, AGraphBatchOfMalformedEntriesOrOverFiftyIsAPlain400) {
  // Each malformed batch must get a 400 whose JSON has error.code 100. Neither the body nor any
  // header may carry json.exception text, and no header may be named EXCEPTION_WHAT. Exactly fifty
  // entries are accepted and fifty-one refused.
  auto b = startBackendNow();
  ASSERT_TRUE(b);
  httplib::Client client("127.0.0.1", b->port());
  const std::string boundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";
  const std::string type = "multipart/form-data; boundary=" + boundary;
  auto post = [&](const std::string& entries) {
    return client.Post("/graph",
                       "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"batch\"\r\n\r\n" +
                           entries + "\r\n--" + boundary + "\r\n",
                       type.c_str());
  };
  // Builds a JSON array of `times` copies; repeated(me, 2) gives "[me,me]", with only commas
  // between the copies.
  auto repeated = [](const std::string& entry, int times) {
    std::string list = "[";
    for (int i = 0; i < times; ++i) list += (i ? "," : "") + entry;
    return list + "]";
  };
  const std::string me = "{\"method\":\"GET\",\"relative_url\":\"me?access_token=t\"}";
  struct Case {
    std::string entries;
    int status;
    std::size_t answers;  // when answered
  } cases[] = {
      {"[1]", 400, 0},
      {"[" + me + ",\"me\"]", 400, 0},
      {"[null]", 400, 0},
      {"[[]]", 400, 0},
      {"[{\"relative_url\":5}]", 400, 0},
      {"[{\"method\":[],\"relative_url\":\"me\"}]", 400, 0},
      {repeated(me, 51), 400, 0},
      {repeated("1", 45445), 400, 0},
      {repeated(me, 50), 200, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries.substr(0, 80));
    auto res = post(c.entries);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    for (const auto& [name, value] : res->headers) {
      EXPECT_EQ(value.find("json.exception"), std::string::npos) << name << ": " << value;
      EXPECT_NE(name, "EXCEPTION_WHAT");
    }
    // Parsing without exceptions gives a discarded value for a non-JSON body instead of throwing.
    auto json = nlohmann::json::parse(res->body, nullptr, false);
    EXPECT_EQ(res->body.find("json.exception"), std::string::npos) << res->body;
    if (json.is_discarded()) {
      ADD_FAILURE() << "no JSON: " << res->body;
    } else if (c.status == 400) {
      // The pointer reads /error/code and yields 0 when the member is absent; a non-object counts
      // as 0 too.
      EXPECT_EQ(json.is_object() ? json.value("/error/code"_json_pointer, 0) : 0, 100) << res->body.substr(0, 200);
    } else {
      EXPECT_EQ(json.is_array() ? json.size() : 0, c.answers);
    }
  }
}

TEST(SocialRoutes, LoginAndShareDialogsAndTheTokenExtension) {
  auto b = startBackendNow();
  ASSERT_TRUE(b);
  httplib::Client client("127.0.0.1", b->port());
  auto login = client.Get("/graph/dialog/oauth?display=touch&type=user_agent&redirect_uri=fnconnect%3A%2F%2Fsuccess");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  // The login dialog sends back a page whose success link adds the token, which starts with
  // "dialog-", and expires_in in the fragment of the redirect_uri, alongside a cancel link.
  EXPECT_NE(login->body.find("href=\"fnconnect://success#access_token=dialog-"), std::string::npos)
      << login->body;
  EXPECT_NE(login->body.find("expires_in="), std::string::npos);
  EXPECT_NE(login->body.find("href=\"fnconnect://cancel\""), std::string::npos);
  auto feed = client.Get("/graph/dialog/feed?app_id=1&display=touch");
  ASSERT_TRUE(feed);
  EXPECT_NE(feed->body.find("href=\"fnconnect://success?post_id=100001_"), std::string::npos)
      << feed->body;
  EXPECT_EQ(client.Get("/graph/dialog/nothing")->status, 404);

  auto extended = client.Get("/graph/method/auth.extendSSOAccessToken?access_token=t-1&format=json");
  ASSERT_TRUE(extended);
  auto json = nlohmann::json::parse(extended->body);
  // The extension returns the token it was given, with a positive expires_at.
  EXPECT_EQ(json["access_token"], "t-1");
  EXPECT_GT(json["expires_at"].get<long long>(), 0);
}

}  // namespace
