/*
 * Tests the tracker and its state through the fixture. launch creates a tracker, hits() lists what
 * reached the collector, form() parses a hit body, waitForHits and drain let dispatch finish, and
 * clock_ moves time forward. Covered here are client-id sampling, validation of state values and
 * their log lines, session control, throttle refill, argument checks, and sends from several
 * threads.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/base/uuid.h"
#include "tests/sdk_analytics/analytics_fixture.h"

namespace anatest {
namespace {

class TrackerTest : public AnalyticsTest {};

TEST_F(TrackerTest, SamplingAtFiftyPercentIsDecidedPerClientId) {
  int in = 0;
  // Over 2000 random client ids the decision at rate 50 must stay stable for each id and equal
  // stringHash(cid) % 1000003 < 500000. That is just under half, so about 1000 are expected,
  // within 850 to 1150.
  for (int i = 0; i < 2000; ++i) {
    std::string cid = ANAClientId::generateClientId();
    ANATrackerState state("UA-1", cid, "App", std::nullopt);
    state.setSampleRate(50);
    bool first = state.sampled();
    // Rate 100 always samples a client in.
    state.setSampleRate(100);
    EXPECT_TRUE(state.sampled());
    state.setSampleRate(50);
    ASSERT_EQ(state.sampled(), first) << cid;  // the same client always decides the same way
    EXPECT_EQ(first, ANATrackerState::stringHash(cid) % 1000003u < 500000u);
    in += first;
  }
  EXPECT_GT(in, 850);
  EXPECT_LT(in, 1150);

  // On the wire: a sampled-in client sends sf=50, a sampled-out one sends nothing.
  auto tracker = launch(0);
  ASSERT_TRUE(tracker);
  tracker->setSampleRate(50);
  EXPECT_TRUE(tracker->sendView(std::string("s")));
  drain();
  // The launched tracker's own client id decides which branch runs. A sampled-out send is not
  // counted in hitCount.
  if (tracker->trackerState()->sampled()) {
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(form(hits()[0].body)["sf"], "50");
  } else {
    EXPECT_TRUE(hits().empty());
    EXPECT_EQ(tracker->hitCount(), 0u);
  }
  // At rate 0 sendView still returns true, and draining leaves hitCount where it was.
  tracker->setSampleRate(0);
  EXPECT_TRUE(tracker->sendView(std::string("t")));
  std::uint64_t queued = tracker->hitCount();
  drain();
  EXPECT_EQ(tracker->hitCount(), queued);
}

TEST_F(TrackerTest, StateValuesAndTheirLogLines) {
  ANATrackerState state("UA-1", "cid", "App", std::nullopt);
  // 150 is clamped to 100 with a log line, and -3 ends up as 0, stored as the string "0".
  state.setSampleRate(150);
  EXPECT_TRUE(logged("ERROR: Invalid sample rate 150.00 supplied - truncated to 100.00."));
  EXPECT_TRUE(state.sampled());
  state.setSampleRate(-3);
  EXPECT_FALSE(state.sampled());
  EXPECT_EQ(state.model().get("sampleRate"), "0");

  // Only an HTTPS scheme is accepted, compared without regard to case. A null HTTP URL counts as
  // malformed.
  state.setHttpsDispatchUrl(std::string("http://h/collect"));
  EXPECT_TRUE(logged("ERROR: Non-HTTPS URL http://h/collect rejected."));
  state.setHttpsDispatchUrl(std::string("HTTPS://h/collect"));
  EXPECT_EQ(state.httpsDispatchUrl(), "HTTPS://h/collect");
  state.setHttpDispatchUrl(std::nullopt);
  EXPECT_TRUE(logged("ERROR: Malformed HTTP URL"));
  // A reference without a scheme parses, so it is a non-HTTP URL, not a malformed one.
  clearLog();
  // Saves the current URLs to prove that rejected values leave them unchanged.
  const std::string httpUrl = state.httpDispatchUrl(), httpsUrl = state.httpsDispatchUrl();
  state.setHttpDispatchUrl(std::string("h/collect"));
  state.setHttpsDispatchUrl(std::string("//h/collect"));
  EXPECT_TRUE(logged("ERROR: Non-HTTP URL h/collect rejected."));
  EXPECT_TRUE(logged("ERROR: Non-HTTPS URL //h/collect rejected."));
  EXPECT_FALSE(logged("Malformed"));
  EXPECT_EQ(state.httpDispatchUrl(), httpUrl);
  EXPECT_EQ(state.httpsDispatchUrl(), httpsUrl);
  // The space makes this URL fail to parse, so it is reported as malformed.
  state.setHttpDispatchUrl(std::string("http://h/a b"));
  EXPECT_TRUE(logged("ERROR: Malformed HTTP URL http://h/a b rejected."));
  EXPECT_EQ(state.httpDispatchUrl(), httpUrl);

  // utm_source and utm_medium fill cs and cm; with no campaign name in the URL, cn stays unset.
  state.setCampaignUrl(std::string("http://h/?utm_source=news&utm_medium=email"));
  base::Dictionary p = state.model().paramsWithValues();
  EXPECT_EQ(p["cs"].string(), "news");
  EXPECT_EQ(p["cm"].string(), "email");
  EXPECT_FALSE(p.contains("cn"));

  // Seconds become rounded milliseconds: 1.2345 is 1234.5, giving "1235", and 0.0004 is 0.4,
  // giving "0".
  state.setTimingParameters(std::string("load"), 1.2345, std::nullopt, std::nullopt);
  EXPECT_EQ(state.model().get("timingValue"), "1235");
  state.setTimingParameters(std::string("load"), 0.0004, std::nullopt, std::nullopt);
  EXPECT_EQ(state.model().get("timingValue"), "0");
  // false is sent as "0"; it differs from exFatal's assumed "1", so it is emitted.
  state.setExceptionParameters(std::string("d"), false);
  EXPECT_EQ(state.model().paramsWithValues()["exf"].string(), "0");
  // An empty client id makes the factory return null.
  EXPECT_FALSE(ANATrackerState::trackerStateWithTrackingId("UA-1", "", "App", std::nullopt));
  EXPECT_TRUE(logged("ERROR: Client ID must not be nil or empty."));
}

// The first hit carries sc=start. Being away 29 seconds keeps the session, while 30 seconds starts
// a new one. The became-active notification has the same effect as calling appDidBecomeActive
// directly.
TEST_F(TrackerTest, SessionsStartOnTheFirstHitAndAfterThirtySecondsAway) {
  auto tracker = launch(0);
  ASSERT_TRUE(tracker);
  tracker->sendView(std::string("a"));
  tracker->appWillResignActive();
  clock_.advance(29);
  tracker->appDidBecomeActive();
  tracker->sendView(std::string("b"));
  tracker->appWillResignActive();
  clock_.advance(30);
  base::NotificationCenter::defaultCenter()->post(ui::kApplicationDidBecomeActiveNotification);
  tracker->sendView(std::string("c"));
  tracker->sendView(std::string("d"));
  ASSERT_TRUE(waitForHits(4));
  std::vector<std::string> sc;
  for (const auto& h : hits()) sc.push_back(form(h.body)["sc"]);
  EXPECT_EQ(sc, (std::vector<std::string>{"start", "", "start", ""}));
}

TEST_F(TrackerTest, ThrottleRefillIsCappedAtSixty) {
  // Starting at 59 credits with 10 seconds elapsed, the refill stops at the cap of 60. The call
  // that is not throttled then spends one credit, leaving 59.
  auto tracker = launch(-1);
  ASSERT_TRUE(tracker);
  tracker->setTrackingCredits(59);
  tracker->setLastTrackTime(rl::now().timeIntervalSinceReferenceDate() - 10);
  EXPECT_FALSE(tracker->shouldThrottle());
  EXPECT_DOUBLE_EQ(tracker->trackingCredits(), 59);
}

TEST_F(TrackerTest, ArgumentChecksCustomValuesAndTransactions) {
  auto tracker = launch(0);
  ASSERT_TRUE(tracker);
  // A null screen fails before anything is counted, so trackCount stays 0.
  EXPECT_FALSE(tracker->sendView(std::nullopt));
  EXPECT_TRUE(logged("ERROR: screen parameter must not be nil."));
  EXPECT_EQ(tracker->trackCount(), 0u);
  EXPECT_FALSE(tracker->sendSocial(std::string("Friendnet"), std::nullopt, std::nullopt));
  EXPECT_TRUE(logged("ERROR: Social action is required."));
  // With no argument, sendView falls back to appScreen, which is unset here.
  EXPECT_FALSE(tracker->sendView());
  EXPECT_TRUE(logged("ERROR: appScreen must not be nil."));

  tracker->setAppName(std::string("Renamed"));
  EXPECT_EQ(tracker->appName(), "Renamed");
  // Dimension index 0 is rejected. The metric 3.7 shows up on the hit as "3".
  EXPECT_FALSE(tracker->setCustomDimension(0, base::Value("x")));
  EXPECT_TRUE(logged("ERROR: bad dimension index given: 0. Index must be positive."));
  EXPECT_TRUE(tracker->setCustomMetric(2, base::Value(3.7)));
  EXPECT_TRUE(tracker->setCustomDimension(1, base::Value("gold")));
  EXPECT_TRUE(tracker->sendSocial(std::string("Twitter"), std::string("Retweet"), std::nullopt));
  // The app version cannot change once tracking calls have been made.
  tracker->setAppVersion(std::string("2.0"));
  EXPECT_TRUE(logged("ERROR: Cannot set application version after tracking calls."));

  // Revenue of -1500000 micros is sent as "-1.5", and a price of 990000 as ".99". Item B's zero
  // price and quantity equal their assumed "0", so neither is sent, and unset shipping leaves ts
  // out. The items' hits come before the tran hit.
  auto t = ANATransaction::transactionWithId("T1", "shop");
  t->setRevenueMicros(-1500000);
  t->addItemWithCode("A", "song a", std::nullopt, 990000, 1);
  t->addItemWithCode("B", "song b", std::string("album"), 0, 0);
  EXPECT_TRUE(tracker->sendTransaction(t));
  // The generic send returns true even though trackingId is read-only and its value is not
  // applied. An empty hit type is rejected.
  EXPECT_TRUE(tracker->send(std::string("timing"), {{"timingVar", "x"}, {"trackingId", "no"}}));
  EXPECT_FALSE(tracker->send(std::string(""), {}));
  // Five hits in order: social, item A, item B, tran, timing.
  ASSERT_TRUE(waitForHits(5));
  auto seen = hits();
  Form social = form(seen[0].body);
  EXPECT_EQ(social["t"], "social");
  EXPECT_EQ(social["an"], "Renamed");
  EXPECT_EQ(social["cm2"], "3");
  EXPECT_EQ(social["cd1"], "gold");
  EXPECT_EQ(social.count("st"), 0u);
  Form itemA = form(seen[1].body), itemB = form(seen[2].body), tran = form(seen[3].body);
  EXPECT_EQ(itemA["t"], "item");
  EXPECT_EQ(itemA["ip"], ".99");
  EXPECT_EQ(itemA["iq"], "1");
  EXPECT_EQ(itemB["in"], "song b");
  EXPECT_EQ(itemB.count("ip") + itemB.count("iq"), 0u);
  EXPECT_EQ(tran["t"], "tran");
  EXPECT_EQ(tran["ti"], "T1");
  EXPECT_EQ(tran["tr"], "-1.5");
  EXPECT_EQ(tran.count("ts"), 0u);
  Form raw = form(seen[4].body);
  EXPECT_EQ(raw["t"], "timing");
  EXPECT_EQ(raw["tid"], "UA-1-1");  // read-only rows stay as they were
  EXPECT_EQ(raw.count("cm2"), 0u);  // custom values go with one hit only
}

}  // namespace
}  // namespace anatest

namespace anatest {
namespace {

// Forty events sent from four threads must each arrive exactly once, each with its own
// cache-buster z value.
TEST_F(TrackerTest, SendsFromSeveralThreadsAllArrive) {
  auto tracker = launch(0);
  ASSERT_TRUE(tracker);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([tracker, t] {
      for (int i = 0; i < 10; ++i)
        tracker->sendEventWithCategory(std::string("thread"), std::to_string(t), std::to_string(i),
                                       base::Value(i));
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(waitForHits(40));
  // Draining after the wait makes sure no extra hits arrive before the count is checked.
  drain();
  EXPECT_EQ(hits().size(), 40u);
  std::set<std::string> busters;
  for (const auto& h : hits()) busters.insert(form(h.body)["z"]);
  EXPECT_EQ(busters.size(), 40u);
}

}  // namespace
}  // namespace anatest
