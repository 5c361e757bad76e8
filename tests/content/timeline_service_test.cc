/*
 * Tests KVTTimelineService against two local test servers, one serving the heartbeat feed and one
 * standing in for the Twitter API, while a Recorder delegate keeps every report in order. SetUp
 * points the service settings and a stored KVTConfig at those servers, so each outgoing request
 * can be read back with requests(). A Body lets a test change a reply between refreshes, under a
 * mutex, because the server answers from its own thread. item() and tweet() build reply JSON dated
 * against the manual clock, and refresh() runs reloadContent and drains the delay and replies. The
 * tests check report kinds, item order, stored rows, query strings and that loadingSemaphore
 * returns to zero.
 */
#include "content/timeline/kvt_timeline_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "content/model/kvt_timeline_entities.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "platform/base/date_formatter.h"
#include "platform/services/accounts.h"
#include "platform/services/settings.h"
#include "tests/content/content_fixture.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/test_server.h"

namespace {

using contenttest::json;

// What the service told the screen, in order.
class Recorder : public KVTTimelineServiceDelegate {
 public:
  // Holds the kind plus whichever arguments that callback received. Fields the callback lacks stay
  // empty.
  struct Report {
    std::string kind;  // "cached", "content", "older", "failed"
    KVTTimelineItems all;
    KVTTimelineItems fresh;
    std::string message;
  };
  // A cached report carries only the stored items, read before any request.
  void successfullyLoadedCachedContent(const KVTTimelineItems& items) override {
    reports.push_back({"cached", items, {}, {}});
  }
  void successfullyLoadedContent(const KVTTimelineItems& all,
                                 const KVTTimelineItems& fresh) override {
    reports.push_back({"content", all, fresh, {}});
  }
  void successfullyLoadedOlderContent(const KVTTimelineItems& all,
                                      const KVTTimelineItems& fresh) override {
    reports.push_back({"older", all, fresh, {}});
  }
  void failedLoadingContent(const std::string& message) override {
    reports.push_back({"failed", {}, {}, message});
  }
  std::vector<Report> reports;
};

// A served body that a test changes while the server runs.
struct Body {
  // The body and status are set together under the lock, so the server thread never pairs a new
  // body with an old status code.
  void set(std::string text, int code = 200) {
    std::lock_guard lock(mutex);
    body = std::move(text);
    status = code;
  }
  kit::TestServer::Handler handler() {
    // Each request takes the lock and copies the current body and status. "no-store" keeps one
    // refresh's reply from being reused for the next.
    return [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.status = status;
      res.set_header("Cache-Control", "no-store");
      res.set_content(body, "application/json");
    };
  }
  std::mutex mutex;
  std::string body;
  int status = 200;
};

class TimelineServiceTest : public contenttest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    useStore();
    // The replies default to an empty feed and an empty tweet array, so a refresh that no test
    // sets up still succeeds with nothing.
    feed_.get("/xml/latest", feedBody_.handler());
    twitter_.get("/1.1/statuses/user_timeline.json", tweetBody_.handler());
    feedBody_.set(R"({"content":[]})");
    tweetBody_.set("[]");
    services::ServiceSettings s;
    // The Twitter base URL points at the local server so tweet requests can be inspected.
    s.twitterAPIBaseURL = twitter_.url("");
    s.twitterConsumerKey = "key";
    s.twitterConsumerSecret = "secret";
    services::setServiceSettings(s);
    // The config names "contest" as the default account, which is why tweet requests carry
    // screen_name=contest. It also points heartbeatURI at the feed server. It is imported before
    // the service is created.
    ST_importFromObject(
        "KVTConfig",
        json(R"({"etag":"cfg","defaultTwitterAccount":"contest","heartbeatURI":")" +
             feed_.url("") + "\"}"));
    service_ = KVTTimelineService::create();
    service_->setDelegate(recorder_);
  }

  // Selects a device microblog account, as the Twitter settings would.
  void selectAccount() {
    // The identifier is stored under the key the service reads. Tests that skip this make no tweet
    // requests (see the zero count in the first test).
    ASSERT_TRUE(services::DeviceAccounts::add(services::kAccountTypeIdentifierTwitter, "fan", "Fan",
                                              "t", "s"));
    defaults().setObject("twitterAccountIdentifier", base::Value("fan"));
  }

  // A feed item of a type, dated `minutesAgo` before the clock's now.
  std::string item(const std::string& type, int ident, double minutesAgo) {
    base::DateFormatter f("yyyy-MM-dd'T'HH:mm:ss'Z'");
    const std::string date = f.stringFromDate(clock_.now().addingTimeInterval(-60 * minutesAgo));
    const std::string dateKey = type == "News" ? "date" : "publishDate";
    return R"({"type":")" + type + R"(","ident":")" + std::to_string(ident) +
           R"(","title":"Item )" + std::to_string(ident) + R"(","text":"Quote",")" + dateKey +
           R"(":")" + date + "\"}";
  }
  std::string tweet(const std::string& id, double minutesAgo) {
    base::DateFormatter f("EEE MMM d HH:mm:ss Z yyyy");
    f.setLocale(base::Locale("en_US_POSIX"));
    return R"({"id_str":")" + id + R"(","text":"Tweet )" + id + R"(","created_at":")" +
           f.stringFromDate(clock_.now().addingTimeInterval(-60 * minutesAgo)) +
           R"(","user":{"screen_name":"contest","name":"Contest"}})";
  }
  // Items with no ident show as "?", so a missing key still fails the comparison visibly.
  static std::vector<std::string> idents(const KVTTimelineItems& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(KVTTimelineIdent(i).value_or("?"));
    return out;
  }
  // Runs a refresh through its one-second delay and its replies.
  void refresh() {
    service_->reloadContent();
    drain();
  }
  // Requires at least one report.
  const Recorder::Report& last() { return recorder_->reports.back(); }
  // The second refresh found the timeline stale: the screen and the store
  // were emptied and the feed was asked from ten days back.
  void expectStaleRefresh(const std::string& since) {
    // reports[0] is the first refresh's content. reports[1] must be an empty cached report. The
    // final report is empty content, with an empty store and exactly two feed requests.
    ASSERT_GE(recorder_->reports.size(), 3u);
    EXPECT_EQ("cached", recorder_->reports[1].kind);
    EXPECT_TRUE(recorder_->reports[1].all.empty());
    EXPECT_EQ("content", last().kind);
    EXPECT_TRUE(last().all.empty());
    EXPECT_TRUE(KVTTimelineService::loadFromCoreData().empty());
    ASSERT_EQ(2u, feed_.requests().size());
    EXPECT_NE(std::string::npos, feed_.requests()[1].target.find(since))
        << feed_.requests()[1].target;
  }

  kit::ManualClockScope clock_;
  kit::TestServer feed_;
  kit::TestServer twitter_;
  Body feedBody_;
  Body tweetBody_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<KVTTimelineService> service_;
};

TEST_F(TimelineServiceTest, FirstLoadAsksForTenDaysAndSkipsBadItems) {
  // The feed holds: News 1 (30 min), gallery 2 (10), an unknown Poll type, Media 3 with a numeric
  // title and an unparsable date, LiveUpdate 4 (20), and a bare string.
  feedBody_.set(R"({"content":[)" + item("News", 1, 30) + "," + item("ImageGallery", 2, 10) +
                "," + R"({"type":"Poll","ident":"9"},)" + R"({"type":"Media","ident":"3",)" +
                R"("title":7,"publishDate":"not a date"},)" + item("LiveUpdate", 4, 20) + "," +
                R"("not an item"]})");
  refresh();

  ASSERT_EQ(1u, recorder_->reports.size()) << "the first start serves no stored timeline";
  EXPECT_EQ("content", last().kind);
  // The broken video keeps what it could import; the poll and the string are skipped.
  EXPECT_EQ((std::vector<std::string>{"2", "4", "1", "3"}), idents(last().all));
  // On a first load every item is new, so all and fresh match.
  EXPECT_EQ(last().all, last().fresh);
  EXPECT_EQ(0, service_->loadingSemaphore());
  // The skipped Poll must not be stored as a News row.
  EXPECT_FALSE(ST_findFirstByAttribute(KVTNews::kEntityName, "ident", base::Value("9")));

  auto requests = feed_.requests();
  ASSERT_EQ(1u, requests.size());
  // Ten days before the clock's now, rounded to ten minutes, blank as %20.
  EXPECT_EQ("/xml/latest?since=2014-04-30%2019:00:00&per_page=50&format=json&_=Qm3xTr8Lp2",
            requests[0].target);
  // No account is selected, so the tweet endpoint is never asked.
  EXPECT_EQ(0, twitter_.countOf("/1.1/statuses/user_timeline.json"));
  // A successful refresh stores the time of this reload. It is the same ten-minute-rounded now
  // used to work out the since value above.
  EXPECT_EQ("2014-05-10 19:00:00", defaults().stringForKey("last_timeline_reload"));
}

TEST_F(TimelineServiceTest, RefreshMergesFeedAndTweetsNewestFirstMarkingNewItems) {
  selectAccount();
  feedBody_.set(R"({"content":[)" + item("News", 1, 30) + "]}");
  tweetBody_.set("[" + tweet("500", 10) + "," + tweet("400", 40) + "]");
  refresh();
  ASSERT_EQ("content", last().kind);
  // The tweets at 10 and 40 minutes and the news item at 30 are merged by date into one list.
  EXPECT_EQ((std::vector<std::string>{"500", "1", "400"}), idents(last().all));
  EXPECT_EQ(3u, last().fresh.size());
  EXPECT_EQ(0, service_->loadingSemaphore());
  auto first = last().all;

  // Twenty minutes on: one new news item, the old one again, one new tweet.
  clock_.advance(20 * 60);
  // News 1 comes back, now dated 50 minutes. News 2 is one minute old and tweet 600 five minutes.
  feedBody_.set(R"({"content":[)" + item("News", 1, 50) + "," + item("News", 2, 1) + "]}");
  tweetBody_.set("[" + tweet("600", 5) + "]");
  refresh();
  // Three reports in all: the first content, a cached report with the stored list, then the new
  // content.
  ASSERT_EQ(2u, recorder_->reports.size() - 1) << "a cached report, then the content";
  EXPECT_EQ("cached", recorder_->reports[1].kind);
  EXPECT_EQ(first, recorder_->reports[1].all);
  ASSERT_EQ("content", last().kind);
  // Ordered by age: 2 (1 min), 600 (5), 500 (10+20=30), 1 (50), 400 (40+20=60). Only 2 and 600 are
  // new.
  EXPECT_EQ((std::vector<std::string>{"2", "600", "500", "1", "400"}), idents(last().all));
  EXPECT_EQ((std::vector<std::string>{"2", "600"}), idents(last().fresh));
  // The same stored row is the same object.
  EXPECT_EQ(first[1], last().all[3]);
  EXPECT_EQ(0, service_->loadingSemaphore());

  auto feed = feed_.requests();
  ASSERT_EQ(2u, feed.size());
  // The second feed request asks from the stored last-reload time rather than ten days back.
  EXPECT_NE(std::string::npos, feed[1].target.find("since=2014-05-10%2019:00:00&"));
  auto tweets = twitter_.requests();
  ASSERT_EQ(2u, tweets.size());
  // The first tweet request has no since_id. The second carries since_id=500, the newest stored
  // tweet, and an Authorization header.
  EXPECT_EQ("/1.1/statuses/user_timeline.json?screen_name=contest&count=50&exclude_replies=true",
            tweets[0].target);
  EXPECT_EQ(
      "/1.1/statuses/user_timeline.json?screen_name=contest&since_id=500&count=50&"
      "exclude_replies=true",
      tweets[1].target);
  EXPECT_TRUE(tweets[1].hasHeader("Authorization"));
}

TEST_F(TimelineServiceTest, PagesBackInTenDayWindows) {
  selectAccount();
  // Stored first: tweet 500 (10 min), tweet 400 (1 day), news 1 (3 days) and LiveUpdate 2 (4 days
  // and 7 minutes).
  feedBody_.set(R"({"content":[)" + item("News", 1, 60 * 24 * 3) + "," +
                item("LiveUpdate", 2, 60 * 24 * 4 + 7) + "]}");
  tweetBody_.set("[" + tweet("500", 10) + "," + tweet("400", 60 * 24) + "]");
  refresh();
  ASSERT_EQ("content", last().kind);

  feedBody_.set(R"({"content":[)" + item("Media", 3, 60 * 24 * 9) + "]}");
  // Tweet 400 comes back and is already stored, so it is not fresh. Tweet 300 (8 days) and media 3
  // (9 days) are fresh.
  tweetBody_.set("[" + tweet("400", 60 * 24) + "," + tweet("300", 60 * 24 * 8) + "]");
  service_->reloadMoreContent();
  drain();
  ASSERT_EQ("older", last().kind);
  EXPECT_EQ((std::vector<std::string>{"300", "3"}), idents(last().fresh));
  // The full list stays sorted by age: 10 min, 1, 3, 4, 8 and 9 days.
  EXPECT_EQ((std::vector<std::string>{"500", "400", "1", "2", "300", "3"}), idents(last().all));
  EXPECT_EQ(0, service_->loadingSemaphore());

  // The oldest news (3 days ago) still reaches back past the oldest quote
  // (4 days ago), so it gives the window: before it and ten days earlier.
  auto feed = feed_.requests();
  ASSERT_EQ(2u, feed.size());
  EXPECT_EQ(
      "/xml/latest?since=2014-04-27%2019:00:00&before=2014-05-07%2019:00:00&per_page=50&"
      "format=json&_=Qm3xTr8Lp2",
      feed[1].target);
  // The tweet page asks for ids up to the oldest stored tweet, 400.
  EXPECT_NE(std::string::npos, twitter_.requests()[1].target.find("&max_id=400&"));
}

TEST_F(TimelineServiceTest, OfflineServesTheStoreAndReportsTheMessage) {
  feedBody_.set(R"({"content":[)" + item("News", 1, 30) + "]}");
  refresh();
  // A fresh service shares the store, so its first refresh serves the stored news item as cached
  // before the offline failure.
  service_ = KVTTimelineService::create();  // a new screen's service
  service_->setDelegate(recorder_);
  setReachable(false);
  refresh();
  ASSERT_EQ(3u, recorder_->reports.size());
  EXPECT_EQ("cached", recorder_->reports[1].kind);
  EXPECT_EQ((std::vector<std::string>{"1"}), idents(recorder_->reports[1].all));
  EXPECT_EQ("failed", last().kind);
  EXPECT_EQ("The timeline could not be loaded. Please check your internet connection.",
            last().message);
  // Paging while offline fails at once, with no drain, and sends no feed request.
  service_->reloadMoreContent();
  EXPECT_EQ("failed", last().kind);
  EXPECT_EQ(0, service_->loadingSemaphore());
  EXPECT_EQ(1u, feed_.requests().size());
}

TEST_F(TimelineServiceTest, BadFeedBodiesKeepTheStoredTimeline) {
  feedBody_.set(R"({"content":[)" + item("News", 1, 30) + "]}");
  refresh();
  const std::string previous = defaults().stringForKey("last_timeline_reload");
  for (const char* body : {"<html>502</html>", "{}", R"({"content":{"a":1}})", "[1,2]", ""}) {
    // Each bad body, sent with status 502, comes ten minutes after the previous one. The in-memory
    // list, the stored row and the last-reload time must all survive every one.
    clock_.advance(600);
    feedBody_.set(body, 502);
    refresh();
    EXPECT_EQ("failed", last().kind) << body;
    EXPECT_EQ(0, service_->loadingSemaphore()) << body;
    EXPECT_EQ(1u, service_->tmpCache().size()) << body;
  }
  EXPECT_EQ(previous, defaults().stringForKey("last_timeline_reload"));
  EXPECT_EQ(1u, KVTTimelineService::loadFromCoreData().size());
}

TEST_F(TimelineServiceTest, ItemsWithoutTheirKeyAreLeftOutAndRepeatedKeysMerge) {
  selectAccount();
  feedBody_.set(R"({"content":[)" + item("News", 1, 30) + "," + item("News", 2, 20) + "]}");
  tweetBody_.set("[" + tweet("7", 10) + "]");
  refresh();
  // News 1 and 2 plus tweet 7 are stored.
  ASSERT_EQ(3u, KVTTimelineService::loadFromCoreData().size());

  // Each reply has entries without their key (absent, null, empty) and one
  // key twice, whose later entry wins; the rest of the page loads.
  clock_.advance(600);
  std::string again = item("News", 3, 5);
  // Six characters replace "Item 3" with "Item 3 again" in the later duplicate of ident 3, dated 5
  // minutes.
  again.replace(again.find("Item 3"), 6, "Item 3 again");
  feedBody_.set(R"({"content":[)" + item("News", 3, 6) + R"(,{"type":"News","title":"No ident"},)" +
                R"({"type":"LiveUpdate","ident":null,"text":"Null"},)" +
                R"({"type":"Media","ident":"","title":"Empty"},)" + again + "," +
                item("Media", 4, 3) + "]}");
  tweetBody_.set("[" + tweet("8", 9) + R"(,{"text":"no id"},)" + tweet("8", 8) + "]");
  refresh();
  ASSERT_EQ("content", last().kind);
  // Fresh items are 4 (3 min), 3 (5 min, from the later entry) and 8 (the later copy at 8 min).
  // The keyless entries add nothing.
  EXPECT_EQ((std::vector<std::string>{"4", "3", "8"}), idents(last().fresh));
  EXPECT_EQ((std::vector<std::string>{"4", "3", "8", "7", "2", "1"}),
            idents(KVTTimelineService::loadFromCoreData()));
  auto news3 = std::dynamic_pointer_cast<KVTNews>(
      ST_findFirstByAttribute(KVTNews::kEntityName, "ident", base::Value("3")));
  ASSERT_TRUE(news3);
  EXPECT_EQ("Item 3 again", news3->title().value_or(""));
  EXPECT_EQ(0, service_->loadingSemaphore());

  // A page of nothing but keyless items adds nothing and is no failure.
  clock_.advance(600);
  // Only keyless entries come back, so the report is content with no fresh items, and the store
  // stays at six rows.
  feedBody_.set(R"({"content":[{"type":"News","title":"No ident"}]})");
  tweetBody_.set(R"([{"text":"no id"}])");
  refresh();
  EXPECT_EQ("content", last().kind);
  EXPECT_TRUE(last().fresh.empty());
  EXPECT_EQ(6u, KVTTimelineService::loadFromCoreData().size());

  // The same ident under two types names two items.
  feedBody_.set(R"({"content":[)" + item("News", 5, 2) + "," + item("LiveUpdate", 5, 1) + "]}");
  clock_.advance(600);
  refresh();
  // News 5 and LiveUpdate 5 are stored as two rows, taking six to eight.
  EXPECT_EQ(8u, KVTTimelineService::loadFromCoreData().size());
}

TEST_F(TimelineServiceTest, RefreshesKeepOnePhotoRowPerPhoto) {
  // Two photos share one image address; each has a link of its own.
  auto gallery = [&](const std::string& firstTitle) {
    // pop_back drops the item's closing brace so a photos array can be appended.
    std::string g = item("ImageGallery", 9, 30);
    g.pop_back();
    return g + R"(,"photos":[{"link":"http://h/p/1","imageUrl":"http://h/a.jpg","title":")" +
           firstTitle +
           R"("},{"link":"http://h/p/2","imageUrl":"http://h/a.jpg","title":"Two"},)"
           R"({"link":"http://h/p/3","imageUrl":"http://h/b.jpg","title":"Three"}]})";
  };
  // Photos without their link (absent, null, empty) are left out; the
  // linked one stays.
  std::string unlinked = item("ImageGallery", 10, 20);
  unlinked.pop_back();
  unlinked +=
      R"(,"photos":[{"imageUrl":"http://h/c.jpg","title":"No link"},)"
      R"({"link":"http://h/p/4","imageUrl":"http://h/d.jpg","title":"Four"},)"
      R"({"link":null,"imageUrl":"http://h/e.jpg"},{"link":"","imageUrl":"http://h/f.jpg"}]})";
  // Five refreshes of the same galleries. Only the last renames the first photo, which shows the
  // existing row is updated in place.
  for (int i = 0; i < 5; ++i) {
    clock_.advance(600);
    feedBody_.set(R"({"content":[)" + gallery(i < 4 ? "One" : "One, renamed") + "," + unlinked +
                  "]}");
    refresh();
    ASSERT_EQ("content", last().kind);
  }
  auto stored = std::dynamic_pointer_cast<KVTGallery>(
      ST_findFirstByAttribute(KVTGallery::kEntityName, "ident", base::Value("9")));
  ASSERT_TRUE(stored);
  auto photos = stored->photos();
  // Photos are kept one per link. The two that share a.jpg stay distinct, in feed order.
  ASSERT_EQ(3u, photos.size());
  EXPECT_EQ("One, renamed", photos[0]->title().value_or(""));
  EXPECT_EQ("Two", photos[1]->title().value_or(""));
  EXPECT_EQ("http://h/p/3", photos[2]->link().value_or(""));
  auto other = std::dynamic_pointer_cast<KVTGallery>(
      ST_findFirstByAttribute(KVTGallery::kEntityName, "ident", base::Value("10")));
  ASSERT_TRUE(other);
  ASSERT_EQ(1u, other->photos().size());
  EXPECT_EQ("Four", other->photos()[0]->title().value_or(""));
  // One gallery holds three photos and the other one, so four image rows in all after five
  // refreshes.
  EXPECT_EQ(4u, ST_findAll(KVTGalleryImage::kEntityName)->size());
}

TEST_F(TimelineServiceTest, TweetAnswersOfTheWrongShapeAreIgnored) {
  selectAccount();
  tweetBody_.set("[" + tweet("500", 10) + "]");
  refresh();
  ASSERT_EQ(1u, service_->tmpCache().size());
  // No feed item to page back from, so the tweets alone answer each page.
  for (const char* reply : {R"({"errors":[{"code":88}]})", "not json", "42"}) {
    // An error object, text that is not JSON, and a bare number must each fail without losing the
    // one stored tweet.
    tweetBody_.set(reply);
    service_->reloadMoreContent();
    drain();
    EXPECT_EQ("failed", last().kind) << reply;
    EXPECT_EQ(0, service_->loadingSemaphore()) << reply;
    EXPECT_EQ(1u, service_->tmpCache().size()) << reply;
  }
  // Elements that are no tweets are skipped, the rest imported.
  tweetBody_.set(R"([1, "two", null, )" + tweet("400", 60) + "]");
  service_->reloadMoreContent();
  drain();
  EXPECT_EQ("older", last().kind);
  EXPECT_EQ((std::vector<std::string>{"400"}), idents(last().fresh));
  EXPECT_EQ(0, service_->loadingSemaphore());
}

TEST_F(TimelineServiceTest, FeedFailsTweetsSucceed) {
  selectAccount();
  feedBody_.set("oops", 500);
  tweetBody_.set("[" + tweet("500", 10) + "]");
  refresh();
  // Whichever comes last decides; the tweets are the only new items either way.
  const auto& report = last();
  if (report.kind == "content") {
    EXPECT_EQ((std::vector<std::string>{"500"}), idents(report.fresh));
  } else {
    EXPECT_EQ("failed", report.kind);
  }
  // Whichever reply came last, the loading counter returns to zero.
  EXPECT_EQ(0, service_->loadingSemaphore());
}

TEST_F(TimelineServiceTest, ASecondReloadWithinTheDelayStartsNoSecondLoad) {
  selectAccount();
  feedBody_.set(R"({"content":[)" + item("News", 1, 30) + "]}");
  service_->reloadContent();
  clock_.advance(0.5);
  // The second call comes half a second into the first call's one-second delay.
  service_->reloadContent();
  drain();
  // Only one feed request goes out, and the counter is back at zero.
  EXPECT_EQ(1u, feed_.requests().size());
  EXPECT_EQ(0, service_->loadingSemaphore());
  EXPECT_EQ("content", last().kind);
  // And the next refresh still works.
  clock_.advance(600);
  refresh();
  EXPECT_EQ(2u, feed_.requests().size());
  EXPECT_EQ(0, service_->loadingSemaphore());
}

TEST_F(TimelineServiceTest, PagingWithoutStoredFeedItemsIsRefusedAndCounted) {
  selectAccount();
  feedBody_.set(R"({"content":[]})");
  tweetBody_.set("[" + tweet("500", 10) + "]");
  // Only a tweet is stored; the feed returned nothing.
  refresh();
  ASSERT_EQ(1u, service_->tmpCache().size());
  service_->reloadMoreContent();
  drain();
  // No feed item to page back from: the feed is refused, the tweets answer.
  EXPECT_EQ(1u, feed_.requests().size());
  EXPECT_EQ("older", last().kind);
  EXPECT_EQ(0, service_->loadingSemaphore());
}

TEST_F(TimelineServiceTest, AStaleTimelineIsEmptiedAndTakenOffTheScreen) {
  feedBody_.set(R"({"content":[)" + item("News", 1, 30) + "]}");
  refresh();
  ASSERT_EQ(1u, service_->tmpCache().size());
  // Six days pass between refreshes.
  clock_.advance(6 * 86400);
  feedBody_.set(R"({"content":[]})");
  refresh();
  expectStaleRefresh("since=2014-05-06%2019:00:00");
}

// A clock set back leaves the last refresh ahead of it: asking only for
// items since then would never bring those published in between.
TEST_F(TimelineServiceTest, ALastRefreshAheadOfTheClockIsStale) {
  feedBody_.set(R"({"content":[)" + item("News", 1, 30) + "]}");
  refresh();
  ASSERT_EQ(1u, service_->tmpCache().size());
  // The last refresh is put two days after the clock's now, before the second refresh.
  defaults().setObject("last_timeline_reload", base::Value("2014-05-12 19:00:00"));
  feedBody_.set(R"({"content":[]})");
  refresh();
  expectStaleRefresh("since=2014-04-30%2019:00:00");
}

}  // namespace
