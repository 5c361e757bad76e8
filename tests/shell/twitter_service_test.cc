/*
 * Tests how KVTTwitterService lists accounts, keeps selection settings, retweets, posts, and
 * presents a share sheet, using stubbed HTTP routes and device accounts, and checks what it
 * reports to its delegate. TwitterServiceTest builds the account and API scopes in SetUp, installs
 * TwitterRecorder as the delegate, and stubs user lookups and status updates; single tests replace
 * routes when they need other replies. The recorder can be called from any thread, so it appends
 * reports under a mutex and mirrors their count in an atomic that waitFor polls. Tests clear it
 * between rounds and compare the exact list of reports after letting pending work run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/thread.h"
#include "platform/base/user_defaults.h"
#include "platform/services/compose_view_controller.h"
#include "shell/social/kvt_twitter_service.h"
#include "tests/shell/shell_ui_fixture.h"
#include "tests/shell/social_fixture.h"

namespace shelltest {
namespace {

// Records what the service reports, from whichever queue it reports on.
class TwitterRecorder : public KVTTwitterServiceDelegate {
 public:
  // Sorts the usernames before joining them, so the report does not depend on the order the
  // replies arrived: a list of bob then alice is reported as "accounts [alice,bob]". The full
  // account records are kept in accounts for the detail checks.
  void finishedLoadingTwitterAccounts(const std::vector<KVTTwitterAccount>& list) override {
    // In the order the replies arrived: sorted for comparison.
    std::vector<std::string> sorted;
    for (const auto& a : list) sorted.push_back(a.username);
    std::sort(sorted.begin(), sorted.end());
    std::string names;
    for (const auto& n : sorted) names += (names.empty() ? "" : ",") + n;
    add("accounts [" + names + "]");
    std::lock_guard lock(mutex_);
    accounts = list;
  }
  void failedLoadingTwitterAccounts() override { add("accounts failed"); }
  void failedPostingNoAccount() override { add("no account"); }
  void successfullyRetweetedTweet(const KVTSharingItemPtr& t) override {
    add("retweeted " + t->id_str().value_or(""));
  }
  void failedPostingRetweet(const std::string& text) override { add("retweet failed: " + text); }
  void successfullyTweetedNews(const KVTSharingItemPtr&) override { add("tweeted news"); }
  void successfullyTweetedImage(const KVTSharingItemPtr&, const KVTSharingItemPtr&) override {
    add("tweeted image");
  }
  void failedPostingTweet(const std::string& text) override { add("tweet failed: " + text); }
  void successfullySharedSong(const KVTSharingSongPtr&) override { add("shared song"); }
  void successfullySharedVote(const KVTSharingItemPtr&) override { add("shared vote"); }
  void failedSharingSongOrVote(const std::string& text) override { add("share failed: " + text); }

  // Every report goes through here. count_ is updated under the same lock, but waitFor reads it
  // without the lock, so the atomic lets polling avoid the mutex.
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    count_ = static_cast<int>(calls_.size());
  }
  // Returns a copy, so callers can inspect it while the service keeps reporting.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // True once at least n reports have arrived, as decided by the fixture's runUntil. It does not
  // check that no more reports follow.
  bool waitFor(int n) {
    return runUntil([this, n] { return count_.load() >= n; });
  }
  // Resets both the list and the count, so a later waitFor(1) waits for a new report instead of
  // succeeding on an old one.
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    count_ = 0;
  }
  std::vector<KVTTwitterAccount> accounts;

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::atomic<int> count_{0};
};

class TwitterServiceTest : public ShellUiTest {
 protected:
  // The two scopes are created after the base SetUp and are reset in reverse order in TearDown
  // before the base TearDown runs.
  void SetUp() override {
    ShellUiTest::SetUp();
    friendnet_ = std::make_unique<FriendnetScope>();
    twitter_ = std::make_unique<TwitterScope>();
    service_->setDelegate(recorder_);
    // User lookups: "broken" gets status 500, "plain" gets a body that is not JSON, and any other
    // name gets a JSON record whose full name is "Full <name>" and whose image URL ends in
    // <name>.png. The listing tests rely on these three shapes.
    twitter_->api().get("/1.1/users/show.json", [](const httplib::Request& req,
                                                   httplib::Response& res) {
      const std::string name = req.get_param_value("screen_name");
      if (name == "broken") {
        res.status = 500;
      } else if (name == "plain") {
        res.set_content("not json", "text/plain");
      } else {
        res.set_content("{\"name\": \"Full " + name +
                            "\", \"profile_image_url\": \"http://img.example/" + name + ".png\"}",
                        "application/json");
      }
    });
    // Status updates record the multipart "status" field, or "(none)" when it is missing, so tests
    // can compare the exact posted texts. Every post is answered with a JSON id.
    twitter_->api().post("/1.1/statuses/update.json",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           std::lock_guard lock(statusMutex_);
                           statuses_.push_back(req.has_file("status")
                                                   ? req.get_file_value("status").content
                                                   : std::string("(none)"));
                           res.set_content("{\"id_str\": \"900\"}", "application/json");
                         });
  }
  void TearDown() override {
    twitter_.reset();
    friendnet_.reset();
    ShellUiTest::TearDown();
  }
  // These are the failure texts the service hands to the delegate; tests compare them word for
  // word after the report prefix.
  static std::string retweetError() { return "The tweet could not be retweeted. Please try again."; }
  static std::string accessError() {
    return "The application has no access to your Twitter account. Please check the device's "
           "settings.";
  }
  static std::string postError() { return "The tweet could not be sent. Please try again."; }
  // Only the username is filled in. The account is a local that ends with this call, yet later
  // checks still find the selection by that name.
  void select(const std::string& name) {
    KVTTwitterAccount a;
    a.username = name;
    service_->setSelectedAccount(&a);
  }

  std::vector<std::string> statuses() {
    std::lock_guard lock(statusMutex_);
    return statuses_;
  }

  std::mutex statusMutex_;
  std::vector<std::string> statuses_;
  std::unique_ptr<FriendnetScope> friendnet_;
  std::unique_ptr<TwitterScope> twitter_;
  std::shared_ptr<KVTTwitterService> service_ = KVTTwitterService::create();
  std::shared_ptr<TwitterRecorder> recorder_ = std::make_shared<TwitterRecorder>();
};

TEST_F(TwitterServiceTest, ListsTheDeviceAccounts) {
  struct Case {
    std::vector<std::string> device;
    bool denied;
    std::string report;
    bool selectionKept;
  };
  const std::vector<Case> cases = {
      {{}, false, "accounts []", false},
      {{"alice"}, false, "accounts [alice]", true},
      {{"alice", "bob"}, false, "accounts [alice,bob]", true},
      {{"alice", "broken"}, false, "accounts [alice]", true},
      {{"alice"}, true, "accounts failed", false},
  };
  // Each round starts with no device accounts and no access grants, then selects alice and turns
  // automatic posting on. The round then shows whether the listing keeps or drops both.
  for (const auto& c : cases) {
    services::DeviceAccounts::removeAll();
    services::AccountStore::resetAccessGrants();
    if (c.denied) TwitterScope::denyAccess();
    for (const auto& name : c.device) TwitterScope::addAccount(name);
    select("alice");
    defaults().setBool(kTwitterAutoPostingKey, true);
    recorder_->clear();
    service_->updateTwitterAccounts();
    // Waits for the first report, then gives pending work a turn, so a duplicate report would show
    // up in the exact comparison below.
    ASSERT_TRUE(recorder_->waitFor(1)) << c.report;
    run(1);
    EXPECT_EQ(recorder_->calls(), std::vector<std::string>{c.report});
    EXPECT_FALSE(service_->loading());
    EXPECT_EQ(service_->selectedAccountUsername().has_value(), c.selectionKept) << c.report;
    EXPECT_EQ(service_->automaticPosting(), c.selectionKept) << c.report;
    // Only a denied listing leaves accounts() without a value; a device with no accounts yields an
    // empty list.
    EXPECT_EQ(service_->accounts().has_value(), !c.denied);
    // Runs for both cases reported as [alice], including the one where the "broken" lookup failed.
    // The full name and image URL come from the stubbed lookup, and selected is set because alice
    // was chosen before the listing.
    if (c.report == "accounts [alice]" && !c.denied) {
      ASSERT_EQ(recorder_->accounts.size(), 1u);
      EXPECT_EQ(recorder_->accounts[0].fullName, "Full alice");
      EXPECT_EQ(recorder_->accounts[0].profileImageURL, "http://img.example/alice.png");
      EXPECT_TRUE(recorder_->accounts[0].selected);
    }
  }
}

TEST_F(TwitterServiceTest, ASecondListingWhileOneRunsIsRefused) {
  std::atomic<bool> release{false};
  // The lookup blocks in 10 ms steps, for at most about five seconds, until release is set. This
  // keeps the first listing in flight while the second one is asked for.
  twitter_->api().get("/1.1/users/show.json",
                      [&release](const httplib::Request&, httplib::Response& res) {
                        for (int i = 0; i < 500 && !release; ++i) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        }
                        res.set_content("{}", "application/json");
                      });
  TwitterScope::addAccount("alice");
  service_->updateTwitterAccounts();
  // Waiting for the request to reach the server makes sure loading() is already true when the
  // second call arrives.
  ASSERT_TRUE(runUntil([&] { return twitter_->api().requests().size() == 1; }));
  EXPECT_TRUE(service_->loading());
  service_->updateTwitterAccounts();
  release = true;
  ASSERT_TRUE(recorder_->waitFor(1));
  run(1);
  EXPECT_EQ(recorder_->calls(), std::vector<std::string>{"accounts [alice]"});
  // There is one lookup request in all: the refused call started no work of its own.
  EXPECT_EQ(twitter_->api().requests().size(), 1u);
  EXPECT_FALSE(service_->loading());
}

// A screen that asks again as the list arrives (its accounts changed
// meanwhile) gets a new listing, not the end of the old one.
TEST_F(TwitterServiceTest, AListingAskedForAsTheLastOneIsReportedRunsAgain) {
  // Asks again only from inside the first report. first is read before the base call, because that
  // call adds to calls().
  class AskAgain : public TwitterRecorder {
   public:
    void finishedLoadingTwitterAccounts(const std::vector<KVTTwitterAccount>& list) override {
      const bool first = calls().empty();
      TwitterRecorder::finishedLoadingTwitterAccounts(list);
      if (first) askAgain();
    }
    void failedLoadingTwitterAccounts() override {
      const bool first = calls().empty();
      TwitterRecorder::failedLoadingTwitterAccounts();
      if (first) askAgain();
    }
    // Adds alice, so the second listing differs from the first when access is granted.
    void askAgain() {
      TwitterScope::addAccount("alice");
      if (auto s = service.lock()) s->updateTwitterAccounts();
    }
    // A weak reference, so the delegate does not own the service it is attached to.
    std::weak_ptr<KVTTwitterService> service;
  };
  // With access denied, both listings fail, but the second one still runs and reports instead of
  // being refused as a duplicate.
  for (bool denied : {false, true}) {
    services::DeviceAccounts::removeAll();
    services::AccountStore::resetAccessGrants();
    if (denied) TwitterScope::denyAccess();
    auto asker = std::make_shared<AskAgain>();
    asker->service = service_;
    service_->setDelegate(asker);
    service_->updateTwitterAccounts();
    ASSERT_TRUE(asker->waitFor(2)) << denied;
    run(1);
    EXPECT_EQ(asker->calls(), (denied ? std::vector<std::string>{"accounts failed", "accounts failed"}
                                      : std::vector<std::string>{"accounts []", "accounts [alice]"}));
    EXPECT_FALSE(service_->loading());
  }
}

TEST_F(TwitterServiceTest, AReplyThatIsNoJsonKeepsTheAccountWithoutDetails) {
  TwitterScope::addAccount("plain");
  service_->updateTwitterAccounts();
  ASSERT_TRUE(recorder_->waitFor(1));
  ASSERT_EQ(recorder_->accounts.size(), 1u);
  EXPECT_EQ(recorder_->accounts[0].username, "plain");
  // Neither detail is filled from a body that is not JSON. Nothing is selected in this test, so
  // selected stays false.
  EXPECT_FALSE(recorder_->accounts[0].fullName);
  EXPECT_FALSE(recorder_->accounts[0].selected);
  // The screen name reached the API as one percent-encoded value.
  const auto seen = twitter_->api().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/1.1/users/show.json?screen_name=plain");
  EXPECT_TRUE(seen[0].hasHeader("Authorization"));
}

TEST_F(TwitterServiceTest, SettingsAndSelection) {
  EXPECT_FALSE(service_->selectedAccountUsername());
  // An empty string stored under the identifier key counts as no selection.
  defaults().setObject(kTwitterAccountIdentifierKey, base::Value(std::string()));
  EXPECT_FALSE(service_->selectedAccountUsername()) << "an empty name selects nothing";
  // Without an account, automatic posting is turned on only when the second argument forces it.
  service_->setAutomaticPosting(true, false);
  EXPECT_FALSE(service_->automaticPosting());
  service_->setAutomaticPosting(true, true);
  EXPECT_TRUE(service_->automaticPosting()) << "forced before an account is chosen";
  // Selecting an account with no username, then nullptr, both leave nothing selected.
  KVTTwitterAccount nameless;
  service_->setSelectedAccount(&nameless);
  service_->setSelectedAccount(nullptr);
  EXPECT_FALSE(service_->selectedAccountUsername());
  select("alice");
  EXPECT_EQ(service_->selectedAccountUsername(), "alice");
  // Another instance sees the same settings.
  EXPECT_EQ(KVTTwitterService::create()->selectedAccountUsername(), "alice");
  // Unselecting also turns automatic posting off, even though it was forced earlier.
  service_->unSelectAccount();
  EXPECT_FALSE(service_->selectedAccountUsername());
  EXPECT_FALSE(service_->automaticPosting());
}

TEST_F(TwitterServiceTest, Retweets) {
  // Only these two retweet routes are stubbed: 4711 answers with a JSON id and 4713 with an empty
  // body.
  twitter_->api().post("/1.1/statuses/retweet/4711.json",
                       kit::TestServer::text("{\"id_str\": \"4712\"}", 200, "application/json"));
  twitter_->api().post("/1.1/statuses/retweet/4713.json", kit::TestServer::text("", 200));
  TwitterScope::addAccount("alice");
  auto tweet = std::make_shared<StandInItem>("KVTTweet");
  tweet->id_ = "4711";

  // No account is selected yet, so the service reports "no account" and sends nothing.
  service_->retweetStatus(tweet);
  ASSERT_TRUE(recorder_->waitFor(1));
  EXPECT_EQ(recorder_->calls().back(), "no account");

  select("alice");
  recorder_->clear();
  service_->retweetStatus(tweet);
  ASSERT_TRUE(recorder_->waitFor(1));
  EXPECT_EQ(recorder_->calls().back(), "retweeted 4711");
  EXPECT_EQ(twitter_->api().countOf("/1.1/statuses/retweet/4711.json"), 1);

  // An empty answer, an id that is no number and an account gone from the
  // device all fail.
  struct Case {
    std::string id;
    std::string user;
    std::string report;
  };
  for (const Case& c : {Case{"4713", "alice", "retweet failed: " + retweetError()},
                        Case{"1/../../account", "alice", "retweet failed: " + retweetError()},
                        Case{"4711", "zoe", "retweet failed: " + accessError()}}) {
    // zoe was never added to the device, which is why the third case gets the access text instead
    // of the retweet text.
    tweet->id_ = c.id;
    select(c.user);
    recorder_->clear();
    service_->retweetStatus(tweet);
    ASSERT_TRUE(recorder_->waitFor(1)) << c.id;
    EXPECT_EQ(recorder_->calls().back(), c.report) << c.id;
  }
  // The two requests are the 4711 success and the 4713 empty answer; the forged id and zoe's
  // attempt reach no route.
  EXPECT_EQ(twitter_->api().requests().size(), 2u) << "nothing sent for a forged id";
  // A null tweet reports the retweet failure at once, so no waitFor is needed.
  service_->retweetStatus(nullptr);
  EXPECT_EQ(recorder_->calls().back(), "retweet failed: " + retweetError());
}

TEST_F(TwitterServiceTest, PostsVotesAndPurchases) {
  TwitterScope::addAccount("alice");
  select("alice");
  // A purchase posts one status built from the song's title, artist and link, and the stub records
  // it word for word.
  service_->shareSong(song("https://shop.example/track/1"));
  ASSERT_TRUE(recorder_->waitFor(1));
  EXPECT_EQ(recorder_->calls().back(), "shared song");
  EXPECT_EQ(statuses(), std::vector<std::string>{"I just bought \"Northern Lights\" by Mira Vale: "
                                                 "https://shop.example/track/1"});

  recorder_->clear();
  service_->shareVote(vote("SE", "Sweden"));
  ASSERT_TRUE(recorder_->waitFor(1));
  EXPECT_EQ(recorder_->calls().back(), "shared vote");
  EXPECT_EQ(statuses().back(), "I just voted for Sweden!");

  // An error status, a missing item, an account gone from the device.
  twitter_->api().post("/1.1/statuses/update.json", kit::TestServer::text("{}", 403));
  recorder_->clear();
  // Both calls are made before waiting. The vote fails on the stubbed 403 and the null song fails
  // without a request, and each gets the same post-failure text.
  service_->shareVote(vote("SE", "Sweden"));
  service_->shareSong(nullptr);
  ASSERT_TRUE(recorder_->waitFor(2));
  EXPECT_EQ(recorder_->calls(),
            (std::vector<std::string>{"share failed: " + postError(), "share failed: " + postError()}));
  // An account missing from the device gives the post-failure text here, not the access text that
  // retweets report.
  select("zoe");
  recorder_->clear();
  service_->shareSong(song(std::nullopt));
  ASSERT_TRUE(recorder_->waitFor(1));
  EXPECT_EQ(recorder_->calls().back(), "share failed: " + postError());
}

// A vote whose texts come from stored objects: read on the main thread only.
class MainThreadVote : public StandInItem {
 public:
  MainThreadVote() : StandInItem("KVTVotingTableEntry") {
    countryCode_ = "SE";
    countryName_ = "Sweden";
  }
  std::optional<std::string> countryCode() const override {
    note();
    return countryCode_;
  }
  std::optional<std::string> artistCountryName() const override {
    note();
    return countryName_;
  }
  // Every read of the country getters is counted, and so is every read made off the main thread.
  // The test below requires some reads and none off the main thread.
  void note() const {
    ++reads;
    if (!base::isMainThread()) ++offMain;
  }
  mutable std::atomic<int> reads{0};
  mutable std::atomic<int> offMain{0};
};

TEST_F(TwitterServiceTest, AVoteIsReadOnTheMainThreadBeforeAccessIsAsked) {
  TwitterScope::addAccount("alice");
  select("alice");
  auto vote = std::make_shared<MainThreadVote>();
  service_->shareVote(vote);
  ASSERT_TRUE(recorder_->waitFor(1));
  EXPECT_EQ(recorder_->calls().back(), "shared vote");
  EXPECT_EQ(statuses().back(), "I just voted for Sweden!");
  EXPECT_GT(vote->reads.load(), 0);
  EXPECT_EQ(vote->offMain.load(), 0);
}

TEST_F(TwitterServiceTest, ADroppedConnectionEndsInTheFailureText) {
  TwitterScope::addAccount("alice");
  select("alice");
  // The connection drops partway through the reply, and the service reports the same text as for
  // an error status.
  twitter_->api().post("/1.1/statuses/update.json", kit::TestServer::reset("{\"id", 200));
  service_->shareSong(song("https://shop.example/track/1"));
  ASSERT_TRUE(recorder_->waitFor(1));
  EXPECT_EQ(recorder_->calls().back(), "share failed: " + postError());
}

TEST_F(TwitterServiceTest, TweetSheetForTimelineItems) {
  // A visible window with a root screen gives shareNews something to present the compose sheet on.
  auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  auto presenter = std::make_shared<NamedScreen>("presenter");
  window->setRootViewController(presenter);
  window->makeKeyAndVisible();
  auto news = standIn("KVTNews", "https://news.example/1");

  // Both early outcomes, first no account and then a null item, are reported synchronously, so
  // they are checked without waiting.
  service_->shareNews(news, presenter);
  EXPECT_EQ(recorder_->calls().back(), "no account");
  TwitterScope::addAccount("alice");
  select("alice");
  service_->shareNews(nullptr, presenter);
  EXPECT_EQ(recorder_->calls().back(), "tweet failed: " + postError());

  recorder_->clear();
  service_->shareNews(news, presenter);
  // idle() lets the presentation finish before the visible sheet is looked up.
  idle();
  auto sheet = services::ComposeViewController::visibleSheet();
  ASSERT_TRUE(sheet);
  // The sheet carries the news link and no prefilled text. Sending it reports "tweeted news" and
  // dismisses it.
  EXPECT_EQ(sheet->urls(), std::vector<std::string>{"https://news.example/1"});
  EXPECT_TRUE(sheet->text().empty());
  sheet->send();
  run(1);
  EXPECT_EQ(recorder_->calls(), std::vector<std::string>{"tweeted news"});
  EXPECT_FALSE(presenter->presentedViewController()) << "the sheet was dismissed";

  // A photo not in the image cache: the gallery's link only.
  auto photo = std::make_shared<StandInItem>("KVTGalleryImage");
  photo->imageUrl_ = "http://img.example/not-cached.jpg";
  auto gallery = standIn("KVTGallery", "https://gallery.example/9");
  recorder_->clear();
  service_->shareGalleryImage(photo, gallery, presenter);
  run(1);
  sheet = services::ComposeViewController::visibleSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->images().empty());
  EXPECT_EQ(sheet->urls(), std::vector<std::string>{"https://gallery.example/9"});
  // Cancelling dismisses the sheet without any report to the delegate.
  sheet->cancel();
  run(1);
  EXPECT_TRUE(recorder_->calls().empty());
  EXPECT_FALSE(presenter->presentedViewController());
}

}  // namespace
}  // namespace shelltest
