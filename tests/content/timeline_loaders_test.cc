/*
 * Tests the heartbeat feed loader, its JSON model parser, the timeline date helper and the tweet
 * loader. The heartbeat tests import a KVTConfig whose heartbeatURI points at a local test server,
 * then check request targets, busy refusal and argument checks through FeedRecorder's log. The
 * helper tests pin the manual clock and check ten-minute and day rounding, the stored last-reload
 * date and the choice of a paging date. The tweet tests point the service settings at the test
 * server and use a loader subclass that fixes the locale and counts the request pieces it builds.
 * They wait on a mutex-guarded recorder because its callbacks arrive on other queues.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "content/model/kvt_timeline_entities.h"
#include "content/timeline/kvt_heartbeat_loader.h"
#include "content/timeline/kvt_timeline_errors.h"
#include "content/timeline/kvt_timeline_helper.h"
#include "content/timeline/kvt_tweet_loader.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "platform/services/accounts.h"
#include "platform/services/settings.h"
#include "tests/content/content_fixture.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/test_server.h"

namespace {

using contenttest::json;

struct FeedRecorder : KVTHeartbeatLoaderDelegate {
  void successfullyLoaded(const base::Data& data) override {
    calls.push_back("loaded " + std::string(data.begin(), data.end()));
  }
  // Requests with a since date report here, with the since they were made for; plain loads report
  // through successfullyLoaded.
  void successfullyLoadedSince(const base::Data& data, const std::string& since) override {
    calls.push_back("since " + since + " " + std::string(data.begin(), data.end()));
  }
  void failedLoading(const base::Error& error) override {
    calls.push_back("failed " + error.domain() + " " + std::to_string(error.code()));
  }
  std::vector<std::string> calls;
};

class HeartbeatLoaderTest : public contenttest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    useStore();
    // The heartbeat address is the test server's base, so the loader's requests land on
    // /xml/latest there.
    ST_importFromObject("KVTConfig", json(R"({"etag":"c","heartbeatURI":")" + server_.url("") +
                                          R"("})"));
    loader_->setDelegate(recorder_);
  }
  kit::ManualClockScope clock_;
  kit::TestServer server_;
  std::shared_ptr<KVTHeartbeatLoader> loader_ = std::make_shared<KVTHeartbeatLoader>();
  std::shared_ptr<FeedRecorder> recorder_ = std::make_shared<FeedRecorder>();
};

TEST_F(HeartbeatLoaderTest, AddressesAndBusyRequests) {
  // A 404 still reaches the delegate as a successful load of its body, as the next checks show.
  server_.get("/xml/latest", kit::TestServer::text("not found", 404));
  EXPECT_TRUE(loader_->loadContentSince("2013-04-21 10:20:00", "2013-05-01 10:20:00"));
  // Refused while busy: the paging request keeps its since date.
  EXPECT_FALSE(loader_->loadContentSince("2013-05-01 10:20:00"));
  // While the first request was busy, the one-argument call returned false without replacing the
  // since date, so only one callback arrives.
  drain();
  ASSERT_EQ(1u, recorder_->calls.size());
  EXPECT_EQ("since 2013-04-21 10:20:00 not found", recorder_->calls[0]);
  EXPECT_FALSE(loader_->loading());

  EXPECT_TRUE(loader_->loadContentSince("2013-05-01 10:20:00"));
  drain();
  EXPECT_EQ("loaded not found", recorder_->calls[1]);
  // The paging form sends page=2 and no since date.
  EXPECT_TRUE(loader_->loadContentPerPage(2));
  drain();
  auto seen = server_.requests();
  ASSERT_EQ(3u, seen.size());
  // Spaces are escaped as %20 while colons stay. per_page=50 and format=json are fixed, and the
  // trailing _ parameter is the same value in all three requests.
  EXPECT_EQ(
      "/xml/latest?since=2013-04-21%2010:20:00&before=2013-05-01%2010:20:00&per_page=50&"
      "format=json&_=Qm3xTr8Lp2",
      seen[0].target);
  EXPECT_EQ("/xml/latest?since=2013-05-01%2010:20:00&per_page=50&format=json&_=Qm3xTr8Lp2",
            seen[1].target);
  EXPECT_EQ("/xml/latest?per_page=50&page=2&format=json&_=Qm3xTr8Lp2", seen[2].target);
}

TEST_F(HeartbeatLoaderTest, RefusedArgumentsStartNothing) {
  // An empty before, an empty since and a negative page are each refused. Each refusal still
  // reports failure 500 in KVTErrorDomain, and none of them sends a request.
  EXPECT_FALSE(loader_->loadContentSince("2013-04-21 10:20:00", ""));
  EXPECT_FALSE(loader_->loadContentSince(""));
  EXPECT_FALSE(loader_->loadContentPerPage(-1));
  // Text that would change the address is escaped.
  server_.get("/xml/latest", kit::TestServer::text("{}"));
  // &, = and # are escaped, so the text stays inside the since value instead of adding parameters.
  EXPECT_TRUE(loader_->loadContentSince("x&before=1#"));
  drain();
  EXPECT_EQ((std::vector<std::string>{"failed KVTErrorDomain 500", "failed KVTErrorDomain 500",
                                      "failed KVTErrorDomain 500", "loaded {}"}),
            recorder_->calls);
  ASSERT_EQ(1u, server_.requests().size());
  EXPECT_EQ("/xml/latest?since=x%26before%3D1%23&per_page=50&format=json&_=Qm3xTr8Lp2",
            server_.requests()[0].target);
}

TEST(HeartbeatModelParserTest, Bodies) {
  KVTHeartbeatModelParser parser;
  auto data = [](std::string_view s) { return base::Data(s.begin(), s.end()); };
  // Empty data, an empty object, a top-level array and non-JSON text all give no model; only a
  // content array gives one, even when that array is empty.
  EXPECT_FALSE(parser.createModelFromJSON({}));
  EXPECT_FALSE(parser.createModelFromJSON(data("{}")));
  EXPECT_FALSE(parser.createModelFromJSON(data("[]")));
  EXPECT_FALSE(parser.createModelFromJSON(data("<html>")));
  auto empty = parser.createModelFromJSON(data(R"({"content":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

class TimelineHelperTest : public contenttest::ContentTest {
 protected:
  // 2014-05-10 14:37:59 UTC.
  kit::ManualClockScope clock_{base::Date::fromTimeIntervalSince1970(1399732679)};
  KVTTimelineHelper helper_;
};

TEST_F(TimelineHelperTest, RoundingAndFreshness) {
  // The current time is rounded down to ten minutes: 14:37:59 becomes 14:30:00.
  EXPECT_EQ("2014-05-10 14:30:00", helper_.createKVTDateforNow());
  // Seeded ten days back on first read, and kept.
  EXPECT_EQ("2014-04-30 14:30:00", helper_.lastReloadDate());
  // The seeded value is written to defaults, not just returned.
  EXPECT_EQ("2014-04-30 14:30:00", defaults().stringForKey(kLastTimelineReloadKey));
  // The seeded date ten days back is not fresh.
  EXPECT_FALSE(helper_.isLastReloadDateValid());
  // Five days back at 14:30 is fresh, but ten minutes earlier is not, so the window opens five
  // days before the rounded current time.
  helper_.setLastReloadDate("2014-05-05 14:30:00");
  EXPECT_TRUE(helper_.isLastReloadDateValid());
  helper_.setLastReloadDate("2014-05-05 14:20:00");
  EXPECT_FALSE(helper_.isLastReloadDateValid());
  // Up to now, and no further: a date ahead of the clock is stale too.
  helper_.setLastReloadDate("2014-05-10 14:30:00");
  EXPECT_TRUE(helper_.isLastReloadDateValid());
  // 14:40 lies ahead of the 14:37:59 clock and is rejected.
  helper_.setLastReloadDate("2014-05-10 14:40:00");
  EXPECT_FALSE(helper_.isLastReloadDateValid());
  helper_.setLastReloadDate("2014-05-13 14:30:00");
  EXPECT_FALSE(helper_.isLastReloadDateValid());
  helper_.setLastReloadDate("2014-05-05 14:20:00");
  // An empty string is ignored and the previous date stays.
  helper_.setLastReloadDate("");
  EXPECT_EQ("2014-05-05 14:20:00", helper_.lastReloadDate());
  // Unparseable text is stored but is never fresh.
  helper_.setLastReloadDate("garbage");
  EXPECT_FALSE(helper_.isLastReloadDateValid());
  EXPECT_EQ(std::nullopt, helper_.createKVTDate(std::nullopt));
  // The since date is ten days before the given time, rounded down to ten minutes.
  EXPECT_EQ("2014-04-30 14:30:00", helper_.createKVTSinceDate(clock_.now()));
}

TEST_F(TimelineHelperTest, RoundingPastTheThirtyTwoBitRange) {
  // 2070-01-01 00:07:00 UTC lies past 2^31 s after the reference date.
  const auto late = base::Date::fromTimeIntervalSince1970(3155760420);
  // 3155760420 is 420 s past a multiple of 600, so ten-minute rounding drops those 420 s. That
  // multiple is also a day boundary, so day rounding gives the same value.
  EXPECT_EQ(3155760000, KVTTimelineHelper::roundToTenMinutes(late).timeIntervalSince1970());
  EXPECT_EQ(3155760000, KVTTimelineHelper::roundToDay(late).timeIntervalSince1970());
  // Before the reference date the count is cut toward zero, as it always was.
  const auto early = base::Date::fromTimeIntervalSinceReferenceDate(-700);
  // -700 is cut toward zero to -600, not floored to -1200.
  EXPECT_EQ(-600, KVTTimelineHelper::roundToTenMinutes(early).timeIntervalSinceReferenceDate());
}

TEST_F(TimelineHelperTest, PagingDate) {
  useStore();
  auto news = [](const char* ident, const char* date) {
    return ST_importFromObject(KVTNews::kEntityName,
                               json(std::string(R"({"ident":")") + ident + R"(","date":")" + date +
                                    R"("})"));
  };
  // Newest first: 20, 3 and 1 May; the 3 May item qualifies.
  auto may20 = news("20", "2013-05-20T08:00:00Z");
  auto may3 = news("3", "2013-05-03T09:15:00Z");
  auto may1 = news("1", "2013-05-01T23:00:00Z");
  // The items are passed newest first; the qualifying item's own date is returned.
  auto date = helper_.appropriateReloadDateForCachedItem({may20, may3, may1});
  ASSERT_TRUE(date);
  EXPECT_EQ(*std::dynamic_pointer_cast<KVTNews>(may3)->date(), *date);
  // Two on the same day qualify against each other: the first wins.
  auto sameDay = news("3b", "2013-05-03T07:00:00Z");
  // With two items on the same day, the first one's date is returned.
  EXPECT_EQ(*std::dynamic_pointer_cast<KVTNews>(may3)->date(),
            *helper_.appropriateReloadDateForCachedItem({may3, sameDay}));
  // An empty list gives no date.
  EXPECT_FALSE(helper_.appropriateReloadDateForCachedItem({}));
}

// Called on the account and request queues.
struct TweetRecorder : KVTTweetLoaderDelegate {
  void successfullyLoadedTweets(const base::Data&) override { add("newer"); }
  void successfullyLoadedOlderTweets(const base::Data&) override { add("older"); }
  void failedLoadingTweets(const std::optional<base::Error>& error) override {
    add(error ? "failed " + std::to_string(error->code()) : "failed nil");
  }
  // Callbacks come from other queues, so every access to calls takes the mutex.
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Also locked, since waitFor polls it from the main loop while callbacks may still be adding.
  std::size_t size() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

class LocaleTweetLoader : public KVTTweetLoader {
 public:
  std::string locale = "en_US";
  // Tests set locale to steer which configured account twitterAccount picks.
  base::Locale getLocale() const override { return base::Locale(locale); }
  // Counts what the request pieces were made for.
  services::SocialRequest createTWRequest(const std::string& url) const override {
    // The counters are mutable atomics because these overrides are const and may run on other
    // queues.
    ++requests;
    return KVTTweetLoader::createTWRequest(url);
  }
  services::AccountStore::AccessHandler createCompletionHandler(
      services::AccountStore::AccessHandler handler) const override {
    ++accessHandlers;
    // The handler is passed on unchanged; only the count shows that the loader built it through
    // this method.
    return handler;
  }
  services::SocialRequest::Handler createTWRequestHandler(
      services::SocialRequest::Handler handler) const override {
    ++requestHandlers;
    return handler;
  }
  mutable std::atomic<int> requests{0}, accessHandlers{0}, requestHandlers{0};
};

class TweetLoaderTest : public contenttest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    useStore();
    services::ServiceSettings s;
    // The API base points at the test server; the consumer key and secret are placeholders.
    s.twitterAPIBaseURL = server_.url("");
    s.twitterConsumerKey = "key";
    s.twitterConsumerSecret = "secret";
    services::setServiceSettings(s);
    loader_->setDelegate(recorder_);
  }
  void config(const std::string& sv) {
    // The Swedish account comes from the argument, so a test can also pass an empty one.
    ST_importFromObject("KVTConfig", json(R"({"etag":"c","defaultTwitterAccount":"contest",)"
                                          R"("de_DE_TwitterAccount":"contest_de",)"
                                          R"("sv_SE_TwitterAccount":")" +
                                          sv + R"("})"));
  }
  void waitFor(std::size_t calls) {
    // Runs the main loop until enough callbacks have arrived, or the limit of 30 is reached.
    rl::RunLoop::main().runUntil([&] { return recorder_->size() >= calls; }, 30);
  }
  kit::ManualClockScope clock_;
  kit::TestServer server_;
  std::shared_ptr<LocaleTweetLoader> loader_ = std::make_shared<LocaleTweetLoader>();
  std::shared_ptr<TweetRecorder> recorder_ = std::make_shared<TweetRecorder>();
};

TEST_F(TweetLoaderTest, ScreenNameByLanguageAndLocale) {
  config("contest_se");
  struct Case {
    int setting;
    const char* locale;
    const char* expected;
  } cases[] = {{1, "sv_SE", "contest"},   {0, "sv_SE", "contest_se"}, {0, "de_DE", "contest_de"},
               {0, "de_CH", "contest"},  {0, "en_GB", "contest"}};
  for (const auto& c : cases) {
    defaults().setInteger("languageSettingSelection", c.setting);
    loader_->locale = c.locale;
    EXPECT_EQ(c.expected, loader_->twitterAccount()) << c.locale;
  }
  config("");
  defaults().setInteger("languageSettingSelection", 0);
  loader_->locale = "sv_SE";
  // An empty Swedish account falls back to the default.
  EXPECT_EQ("contest", loader_->twitterAccount());
}

TEST_F(TweetLoaderTest, RepliesAndRefusals) {
  config("contest_se");
  // The loads below name this device account.
  ASSERT_TRUE(services::DeviceAccounts::add(services::kAccountTypeIdentifierTwitter, "fan", "Fan",
                                            "t", "s"));
  server_.get("/1.1/statuses/user_timeline.json", [](const httplib::Request& req,
                                                     httplib::Response& res) {
    // A max_id parameter marks an older-tweets request, and its empty body is reported as failed
    // nil. Newer requests get "[]" and succeed.
    if (req.has_param("max_id")) res.set_content("", "application/json");
    else res.set_content("[]", "application/json");
  });
  loader_->loadTweetsSince("12", "fan");
  waitFor(1);
  loader_->loadTweetsBefore("12", "fan");
  waitFor(2);
  // Identifiers are digits only; nothing is sent for others.
  loader_->loadTweetsSince("12&count=1", "fan");
  loader_->loadTweetsBefore("", "fan");
  waitFor(4);
  EXPECT_EQ((std::vector<std::string>{"newer", "failed nil", "failed 500", "failed 500"}),
            recorder_->calls);
  EXPECT_EQ(2, server_.countOf("/1.1/statuses/user_timeline.json"));
  // Both sent requests were made through the loader's own pieces.
  EXPECT_EQ(2, loader_->requests);
  EXPECT_EQ(2, loader_->accessHandlers);
  EXPECT_EQ(2, loader_->requestHandlers);

  // An account no longer on the device is forgotten.
  defaults().setObject("twitterAccountIdentifier", base::Value("gone"));
  defaults().setBool("twitterAccountAutoPosting", true);
  // The identifier stored in defaults names no device account. Loading fails with 500, removes the
  // identifier and turns auto posting off.
  loader_->loadTweetsFrom("gone");
  waitFor(5);
  EXPECT_EQ("failed 500", recorder_->calls.back());
  EXPECT_TRUE(defaults().objectForKey("twitterAccountIdentifier").isAbsent());
  EXPECT_FALSE(defaults().boolForKey("twitterAccountAutoPosting"));
}

}  // namespace
