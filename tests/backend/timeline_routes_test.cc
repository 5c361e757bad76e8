#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <ctime>
#include <set>

#include "backend/server/sample_backend.h"
#include "tests/backend/backend_fixture.h"
#include "tests/backend/twitter_signing.h"
#include "platform/runloop/clock.h"

namespace {

using backend::SampleBackend;
using backend_test::get;
using backend_test::kStart;
using backend_test::startBackend;

constexpr const char* kToken = "&format=json&_=Qm3xTr8Lp2";

TEST(TimelineRoutes, TheFeedServesTenDayWindowsNewestFirst) {
  auto b = startBackend();
  auto res = get(*b, std::string("/feed/xml/latest?since=2014-04-30%2019:00:00&per_page=50") + kToken);
  ASSERT_TRUE(res);
  ASSERT_EQ(200, res->status);
  auto doc = nlohmann::json::parse(res->body);
  const auto& content = doc["content"];
  ASSERT_GT(content.size(), 10u);
  std::set<std::string> types;
  std::string previous = "9999";
  for (const auto& item : content) {
    types.insert(item["type"].get<std::string>());
    const std::string date = item.value("date", item.value("publishDate", std::string()));
    EXPECT_GE(date, "2014-04-30T19:00:00Z");
    EXPECT_LE(date, previous);
    previous = date;
    EXPECT_FALSE(item.contains("minutesAgo"));
    if (item.contains("imageUrl")) {
      EXPECT_EQ(0u, item["imageUrl"].get<std::string>().find(b->baseURL()));
    }
  }
  EXPECT_EQ((std::set<std::string>{"News", "ImageGallery", "Media", "LiveUpdate"}), types);

  // The page before: only older items.
  auto older = get(*b, std::string("/feed/xml/latest?since=2014-04-20%2019:00:00&before=2014-04-30%2019:00:00&per_page=50") + kToken);
  ASSERT_TRUE(older);
  const auto olderPage = nlohmann::json::parse(older->body);
  for (const auto& item : olderPage["content"]) {
    const std::string date = item.value("date", item.value("publishDate", std::string()));
    EXPECT_LT(date, "2014-04-30T19:00:00Z");
    EXPECT_GE(date, "2014-04-20T19:00:00Z");
  }
  // Refusals.
  EXPECT_EQ(403, get(*b, "/feed/xml/latest?since=2014-04-30%2019:00:00&format=json")->status);
  EXPECT_EQ(400, get(*b, std::string("/feed/xml/latest?since=yesterday") + kToken)->status);
  EXPECT_EQ(1u + 1u + 2u, b->requestsFor("/feed/xml/latest").size());
}

TEST(TimelineRoutes, FeedDatesFollowTheClockToTheSecond) {
  backend::SampleBackend::Options o;
  auto clock = std::make_shared<rl::ManualClock>(base::Date::fromTimeIntervalSince1970(kStart));
  o.clock = clock;
  std::string error;
  auto b = SampleBackend::start(o, &error);
  ASSERT_TRUE(b) << error;
  const std::string path = std::string("/feed/xml/latest?per_page=5") + kToken;
  auto feedAt = [&](double when) {
    clock->setNow(base::Date::fromTimeIntervalSince1970(when));
    auto res = get(*b, path);
    EXPECT_TRUE(res && res->status == 200);
    return res ? res->body : std::string();
  };
  auto newestDate = [](const std::string& body) {
    const auto item = nlohmann::json::parse(body)["content"].at(0);
    return item.value("date", item.value("publishDate", std::string()));
  };
  const std::string first = feedAt(kStart);
  // Within the same second the feed is the same; the next second moves
  // every date, and an hour later the dates are an hour on.
  EXPECT_EQ(first, feedAt(kStart + 0.75));
  const std::string next = feedAt(kStart + 1);
  EXPECT_NE(first, next);
  auto plusOne = [](const std::string& date) {
    std::tm tm{};
    strptime(date.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    const std::time_t t = timegm(&tm) + 1;
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buf);
  };
  EXPECT_EQ(plusOne(newestDate(first)), newestDate(next));
  EXPECT_EQ(next, feedAt(kStart + 1.5));
  EXPECT_NE(newestDate(first).substr(0, 14), newestDate(feedAt(kStart + 3600)).substr(0, 14));
  // Back in time: the first feed again.
  EXPECT_EQ(first, feedAt(kStart));
}

TEST(TimelineRoutes, TweetsPageByIdAndNeedASignature) {
  auto b = startBackend();
  auto signedGet = [&](const std::string& target) {
    // Signed at the back end's time.
    return get(*b, target,
               twitterSignedAt(static_cast<long long>(kStart), "GET", b->baseURL() + target));
  };
  EXPECT_EQ(401, get(*b, "/twitter/1.1/statuses/user_timeline.json?screen_name=luminasong")->status);
  auto all = signedGet("/twitter/1.1/statuses/user_timeline.json?screen_name=luminasong&count=50");
  ASSERT_TRUE(all);
  auto tweets = nlohmann::json::parse(all->body);
  ASSERT_GT(tweets.size(), 5u);
  const std::string newest = tweets[0]["id_str"];
  const std::string third = tweets[2]["id_str"];
  EXPECT_EQ("luminasong", tweets[0]["user"]["screen_name"]);
  EXPECT_EQ("Sat May 10 18:40:00 +0000 2014", tweets[0]["created_at"]);
  auto since = signedGet("/twitter/1.1/statuses/user_timeline.json?screen_name=luminasong&since_id=" + third);
  EXPECT_EQ(2u, nlohmann::json::parse(since->body).size());
  auto before = signedGet("/twitter/1.1/statuses/user_timeline.json?screen_name=luminasong&max_id=" + third);
  auto older = nlohmann::json::parse(before->body);
  ASSERT_FALSE(older.empty());
  EXPECT_EQ(third, older[0]["id_str"]);
  EXPECT_EQ(400, signedGet("/twitter/1.1/statuses/user_timeline.json?screen_name=x&max_id=1%20OR%201")
                     ->status);
  EXPECT_NE(newest, third);
}

}  // namespace
