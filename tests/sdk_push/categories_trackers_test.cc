/*
 * Tests the PushHub manager's categories and custom trackers against the push fixture, whose
 * configuration names publishers GAMETIME with id "12" and NEWS with 7. Categories are trimmed and
 * deduplicated, and trackers are deduplicated. Both are kept in user defaults and sent in a
 * registration's "c" and "tr" form fields. Changes mark the state dirty and coalesce into the next
 * registration, which drain() lets go out. Further tests cover a change during an in-flight
 * registration, the sample routines, single-category changes and changes from several threads.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/sdk_push/push_fixture.h"

namespace pushtest {
namespace {

class CategoriesTrackersTest : public PushTest {
 protected:
  void SetUp() override {
    PushTest::SetUp();
    // GAMETIME's id is a string and NEWS's a number; the tests check both as publisher ids.
    writeConfig("pushhub_config", kAPIKey, ", \"trackers\": {\"GAMETIME\": \"12\", \"NEWS\": 7}");
  }
};

TEST_F(CategoriesTrackersTest, CategoriesAndTrackersArePersistedAndSentWithTheNextRegistration) {
  auto manager = launch();
  ASSERT_TRUE(waitFor("r", 1));
  drain();
  // The first registration carries neither categories nor trackers.
  EXPECT_EQ(forms("r")[0].count("c"), 0u);
  EXPECT_EQ(forms("r")[0].count("tr"), 0u) << "no trackers yet";

  // Whitespace is trimmed and empty and duplicate entries are dropped: " news ", "news", "",
  // "sport\n" become news, sport.
  manager->registerCategories(std::vector<std::string>{" news ", "news", "", "sport\n"});
  EXPECT_EQ(manager->allRegisteredCategories(), (std::vector<std::string>{"news", "sport"}));
  EXPECT_TRUE(manager->currentCategoriesDirty());
  auto publisher =
      PushHubCustomTrackerPublisher::customTrackerPublisherWithPublisherName("GAMETIME");
  EXPECT_EQ(publisher->publisherID(), "12");
  auto tracker = publisher->customTrackerWithInterest("TeamID1", "EXCITE");
  manager->addTracker(tracker);
  // Adding the same tracker twice keeps one.
  manager->addTracker(tracker);
  EXPECT_EQ(manager->trackersWithPublisherName("GAMETIME").size(), 1u);
  // Equal interests and values in another order: the same tracker.
  manager->addTracker(publisher->customTrackerWithInterests({"b", "a"}, {"v"}));
  manager->addTracker(publisher->customTrackerWithInterests({"a", "b"}, {"v"}));
  EXPECT_EQ(manager->trackersWithPublisherName("GAMETIME").size(), 2u);
  drain();
  ASSERT_EQ(requests("r").size(), 2u) << "the changes coalesce";
  Form second = forms("r")[1];
  EXPECT_EQ(second["c"], "news,sport");
  // "tr" is a JSON array of [publisherID, interests, values]. The interests keep the order of the
  // first tracker added ("b", "a").
  EXPECT_EQ(second["tr"], "[[\"12\",[\"TeamID1\"],[\"EXCITE\"]],[\"12\",[\"b\",\"a\"],[\"v\"]]]");
  EXPECT_FALSE(manager->currentCategoriesDirty());

  // A publisher the configuration does not name is neither restored nor sent.
  base::UserDefaults::standardUserDefaults()->setObject(
      PushHubManager::storeKeyForPublisherName("OLD"),
      base::UserDefaults::standardUserDefaults()->objectForKey(
          PushHubManager::storeKeyForPublisherName("GAMETIME")));
  // Writing the defaults now lets the restarted manager find the copy stored under "OLD".
  base::UserDefaults::standardUserDefaults()->synchronize();

  // The next run reads both back from disk and registers them again.
  PushHubManager::resetSharedInstanceForTesting();
  base::UserDefaults::resetStandardUserDefaults();
  ui::Application::resetSharedApplication();
  manager = launch();
  ASSERT_TRUE(waitFor("r", 3));
  drain();
  Form third = forms("r")[2];
  EXPECT_EQ(third["c"], "news,sport");
  EXPECT_EQ(third["tr"], second["tr"]);
  EXPECT_TRUE(manager->trackersWithPublisherName("OLD").empty());
  EXPECT_EQ(manager->allTrackers().size(), 2u);
  // The description lists the id, the publisher name, then the quoted interest and value.
  EXPECT_EQ(manager->trackersWithTrackerID(tracker->trackerID())->description(),
            "Tracker ID: " + tracker->trackerID() +
                "\n Publisher : GAMETIME \n Interest:\"TeamID1\"  Value:\"EXCITE\"");

  // Removing by interests and clearing the categories.
  manager->removeTrackersWithInterests({"a", "b"});
  manager->unregisterAllChannelsWithPushHub();
  drain();
  ASSERT_EQ(requests("r").size(), 4u);
  Form fourth = forms("r")[3];
  EXPECT_EQ(fourth.count("c"), 0u);
  EXPECT_EQ(fourth["tr"], "[[\"12\",[\"TeamID1\"],[\"EXCITE\"]]]");
}

TEST_F(CategoriesTrackersTest, AChangeWhileARegistrationIsInFlightKeepsTheDirtyMark) {
  auto manager = launch();
  ASSERT_TRUE(waitFor("r", 1));
  drain();
  // The service holds further registrations until the test lets it answer.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered{0};
  };
  // Shared so that the server handler and openGate keep the gate alive. The handler blocks each
  // registration until the gate opens or 10 s pass.
  auto gate = std::make_shared<Gate>();
  server_.on("*", std::string("/r/") + kAPIKey,
             [gate](const httplib::Request&, httplib::Response& res) {
               ++gate->entered;
               std::unique_lock lock(gate->m);
               gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
               res.status = 200;
               res.set_content("ok", "text/plain");
             });
  auto openGate = [gate] {
    {
      std::lock_guard lock(gate->m);
      gate->open = true;
    }
    gate->cv.notify_all();
  };

  manager->registerCategory("news");
  // Waits until exactly one registration is blocked, and only then registers "sport", so the
  // change lands while "news" is on its way. The gate opens before the assertion, so a failed wait
  // does not leave the server blocked.
  bool inFlight = rl::RunLoop::main().runUntil([&] { return gate->entered.load() == 1; }, 60);
  if (inFlight) manager->registerCategory("sport");  // while "news" alone is on its way
  openGate();
  ASSERT_TRUE(inFlight);
  // The answer arrives while the change's own registration is still due: the
  // transfer holds the clock, however long the machine takes to deliver it.
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return delegate_->succeeded == 2; }, 60));
  EXPECT_EQ(requests("r").size(), 2u) << "the change's own registration has not gone out";
  EXPECT_TRUE(manager->currentCategoriesDirty()) << "the server has not seen sport yet";

  // drain() sends the registration still due: the second request carried "news" alone and the
  // third carries "news,sport".
  drain();
  ASSERT_EQ(requests("r").size(), 3u);
  EXPECT_EQ(forms("r")[1]["c"], "news");
  EXPECT_EQ(forms("r")[2]["c"], "news,sport");
  EXPECT_FALSE(manager->currentCategoriesDirty());
}

TEST_F(CategoriesTrackersTest, TheSampleRoutinesRunOnce) {
  auto manager = launch();
  drain();
  // fred() leaves three GAMETIME trackers, and fred2() changes them to the two listed below.
  PushHubCustomTracker sample;
  sample.fred();
  auto kept = [&] {
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> out;
    for (const auto& t : manager->trackersWithPublisherName("GAMETIME"))
      out.emplace_back(t->trackerInterests(), t->trackerValues());
    return out;
  };
  using Lists = decltype(kept());
  EXPECT_EQ(kept(), (Lists{{{"TeamID1"}, {"EXCITE"}},
                           {{"TeamID2"}, {"EXCITE", "VIDEO_READY"}},
                           {{"PlayerID1", "PlayerID2"}, {"PLAYER_TRIPLE_DOUBLE"}}}));
  sample.fred2();
  EXPECT_EQ(kept(), (Lists{{{"TeamID1"}, {"EXCITE"}},
                           {{"TeamID1", "PlayerID1"}, {"VIDEO_READY", "EXCITE"}}}));
  drain();
  EXPECT_EQ(forms("r").back()["tr"],
            "[[\"12\",[\"TeamID1\"],[\"EXCITE\"]],"
            "[\"12\",[\"TeamID1\",\"PlayerID1\"],[\"VIDEO_READY\",\"EXCITE\"]]]");
}

TEST_F(CategoriesTrackersTest, SingleCategoryChanges) {
  auto manager = launch();
  drain();
  // "  votes " and "votes" become one category. Unregistering a whitespace-only name logs and
  // changes nothing. After the last category is removed, there is no parameter string.
  manager->registerCategory("  votes ");
  manager->registerCategory("votes");
  EXPECT_EQ(manager->allRegisteredCategories(), std::vector<std::string>{"votes"});
  EXPECT_TRUE(manager->isRegisteredForCategory("votes"));
  manager->unregisterCategory(" \n ");
  EXPECT_TRUE(logged("Not removing empty category."));
  manager->unregisterCategory("votes");
  EXPECT_EQ(manager->allRegisteredCategories(), std::vector<std::string>{});
  EXPECT_FALSE(manager->parameterStringFromStoredCategories());
}

TEST_F(CategoriesTrackersTest, ChangesFromSeveralThreadsAreAllKept) {
  auto manager = launch();
  drain();
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  // Four threads each register 10 distinct categories and NEWS trackers, track a metric and
  // request a registration, giving 40 names in all.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      auto publisher =
          PushHubCustomTrackerPublisher::customTrackerPublisherWithPublisherName("NEWS");
      for (int i = 0; i < 10; ++i) {
        std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
        manager->registerCategory(name);
        manager->addTracker(publisher->customTrackerWithInterest(name, "on"));
        manager->trackEngagementCustomMetric("m");
        manager->registerWithPushHub();
      }
      ++done;
    });
  // The main loop keeps turning meanwhile: timers and answers interleave.
  rl::RunLoop::main().runUntil([&] { return done == 4; }, 60);
  for (auto& th : threads) th.join();
  drain();
  EXPECT_EQ(manager->allRegisteredCategories()->size(), 40u);
  EXPECT_EQ(manager->trackersWithPublisherName("NEWS").size(), 40u);
  Form last = forms("r").back();
  // 40 categories joined by commas give 39 commas, and the manager's last posted "c" must match
  // the last form.
  EXPECT_EQ(std::count(last["c"].begin(), last["c"].end(), ','), 39);
  EXPECT_EQ(manager->lastPostDict()["c"].string(), last["c"]);
}

}  // namespace
}  // namespace pushtest
