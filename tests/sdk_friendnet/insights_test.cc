/*
 * Drives FNInsights end to end against a local graph server. Events are logged into a session's
 * insights state and flushed as a multipart POST to the app's activities path. Depending on the
 * reply, a flushed batch is kept for a resend or dropped. When the app resigns active, events are
 * written to a file, and they are read back when it becomes active again. The fixture sets the
 * default app ID, points the graph base URL at the server, answers the app settings request and
 * the activities post, and opens a user session whose token never expires. A manual clock scope
 * lets tests move time forward. The FNSessionInsightsState tests at the end check its record limit
 * and counters directly.
 */
#include "sdk/friendnet/insights.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/file_manager.h"
#include "platform/base/notification_center.h"
#include "platform/runloop/clock.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/session_insights_state.h"
#include "tests/kit/manual_clock.h"
#include "tests/sdk_friendnet/fn_fixture.h"
#include "tests/kit/graph_server.h"

namespace {

using fntest::FNTest;
using fntest::GraphServer;

// Counts possibly overlapping hits by restarting the search one character after each match. For
// example, "aaa" holds "aa" twice.
int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class InsightsTest : public FNTest {
 protected:
  void SetUp() override {
    FNTest::SetUp();
    FNSession::setDefaultAppID("4711");
    FNSettings::setGraphBaseURL(graph_.url());
    graph_.on(
        "GET", "/4711",
        GraphServer::json(
            R"({"supports_attribution":true,"supports_implicit_sdk_logging":true,"id":"4711"})"));
    graph_.on(
        "POST", "/4711/activities", [this](const GraphServer::Request&, GraphServer::Reply& r) {
          // The reply is chosen from activitiesStatus_ when each request arrives, so a test can
          // switch between success and an error body between flushes.
          r.status = activitiesStatus_;
          r.body = activitiesStatus_ == 200 ? "true"
                                            : R"({"error":{"message":"bad events","code":100}})";
        });
    // An open user session with a token that never expires. Its post carries this token, and posts
    // from this session never carry device identifiers.
    session_ = std::make_shared<fntest::TestSession>(
        FNSessionState::Open,
        std::make_shared<FNAccessTokenData>("usertoken", std::nullopt, base::Date::distantFuture(),
                                            FNSessionLoginType::WebView, rl::now()));
  }
  // Requests to the activities path only, in the order the server received them.
  std::vector<GraphServer::Request> posts() const {
    std::vector<GraphServer::Request> out;
    for (const auto& r : graph_.requests())
      if (r.path == "/4711/activities") out.push_back(r);
    return out;
  }
  // Waits until n posts have arrived and the session has no request in flight, so the reply has
  // been handled before the test checks state. limit is passed to the run loop as its time limit.
  bool waitForPosts(std::size_t n, double limit = 20) {
    return rl::RunLoop::main().runUntil(
        [&] { return posts().size() >= n && !session_->insightsState()->requestInFlight(); },
        limit);
  }

  kit::ManualClockScope clock_;
  GraphServer graph_;
  int activitiesStatus_ = 200;
  std::shared_ptr<FNSession> session_;
};

// The first 500 events stay buffered. The 501st triggers a flush of all 501. Only the event with
// 2.5 carries _valueToSum, so events logged with 1.0 omit that field.
TEST_F(InsightsTest, FlushedAtTheFiveHundredAndFirstEvent) {
  FNSettings::setClientToken("clienttoken");
  for (int i = 0; i < 500; ++i) FNInsights::logEvent("vote", 1.0, {}, session_);
  // Runs the loop for one unit of time with a predicate that never holds, giving any pending flush
  // its chance to run.
  rl::RunLoop::main().runUntil([] { return false; }, 1);
  EXPECT_TRUE(posts().empty());
  FNInsights::logEvent("vote", 2.5, {{"country", "SE"}}, session_);
  ASSERT_TRUE(waitForPosts(1));
  // The first flush of the process asks for the application's settings first.
  EXPECT_EQ(graph_.countOf("/4711"), 1);
  const auto post = posts().at(0);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(countOf(post.body, "\"_eventName\":\"vote\""), 501);
  EXPECT_EQ(countOf(post.body, "\"_valueToSum\":2.5"), 1);
  EXPECT_EQ(countOf(post.body, "_valueToSum"), 1);
  // The events travel as a file part named custom_events_file, beside plain fields for the event
  // type and the skipped count.
  EXPECT_NE(post.body.find("name=\"custom_events_file\"; filename=\"custom_events_file\""),
            std::string::npos);
  EXPECT_NE(post.body.find("name=\"event\"\r\n\r\nCUSTOM_APP_EVENTS\r\n"), std::string::npos);
  EXPECT_NE(post.body.find("name=\"num_skipped_events\"\r\n\r\n0\r\n"), std::string::npos);
  // A user's session never carries the device's identifiers.
  EXPECT_EQ(post.body.find("advertiser_id"), std::string::npos);
  // After the 200 reply the in-flight batch is cleared.
  EXPECT_TRUE(session_->insightsState()->inFlightEvents().empty());
}

TEST_F(InsightsTest, ExplicitOnlyFlushingWaitsForFlush) {
  FNSettings::setClientToken("clienttoken");
  // With explicit-only flushing, neither the 501-event threshold nor 301 units of run-loop time
  // send anything. Only flush() does.
  FNInsights::setFlushBehavior(FNInsightsFlushBehavior::ExplicitOnly);
  for (int i = 0; i < 501; ++i) FNInsights::logEvent("vote", 1.0, {}, session_);
  rl::RunLoop::main().runUntil([] { return false; }, 301);
  EXPECT_TRUE(posts().empty());
  FNInsights::flush();
  ASSERT_TRUE(waitForPosts(1));
  EXPECT_EQ(countOf(posts().at(0).body, "_eventName"), 501);
}

// Implicit events logged with no session go to an anonymous session that FNInsights creates. Of
// the two logged here, only the share sheet launch is kept. Unlike a user session's post, this
// post carries the advertising identifier and the tracking flag.
TEST_F(InsightsTest, FlushedByTheTimerAfterThreeHundredSeconds) {
  const base::Date start = rl::now();
  // A token-free event of the SDK's own, with no session open: it goes to
  // the anonymous session.
  services::ServiceSettings s;
  s.advertisingIdentifier = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  services::setServiceSettings(s);
  FNInsights::logImplicitEvent("fn_share_sheet_launch", 1.0, {{"render_type", "Native"}}, nullptr);
  FNInsights::logImplicitEvent("fn_friend_picker_usage", 1.0, {}, nullptr);  // dropped
  auto anonymous = FNInsights::singleton()->anonymousSession();
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->insightsState()->getAccumulatedEventCount(), 1u);
  // Nothing is sent within 299 units of time. The next 20 bring the timer's flush, at least 300
  // seconds after start.
  EXPECT_FALSE(rl::RunLoop::main().runUntil([&] { return !posts().empty(); }, 299));
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return !posts().empty(); }, 20));
  EXPECT_GE(rl::now().timeIntervalSinceDate(start), 300);
  const auto post = posts().at(0);
  EXPECT_NE(post.body.find("fn_share_sheet_launch"), std::string::npos);
  EXPECT_EQ(post.body.find("fn_friend_picker_usage"), std::string::npos);
  EXPECT_NE(post.body.find("name=\"advertiser_id\"\r\n\r\nE621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
            std::string::npos);
  EXPECT_NE(post.body.find("name=\"advertiser_tracking_enabled\"\r\n\r\n1\r\n"), std::string::npos);
}

// A 500 reply keeps the batch in flight and posts no notice. The next flush resends "first"
// together with "second". A 400 reply to that resend drops both and posts exactly one notice.
TEST_F(InsightsTest, RefusedBatchIsDroppedAndAFailedOneResent) {
  FNSettings::setClientToken("clienttoken");
  std::vector<std::string> notices;
  auto observer = base::NotificationCenter::defaultCenter()->addObserver(
      FNSettings::prefixed(kFNInsightsLoggingResultNotificationSuffix), nullptr,
      [&](const base::Notification& n) {
        // A notification without an error object is recorded as an empty reason.
        auto error = n.objectAs<base::Error>();
        notices.push_back(
            error ? error->userInfo()[FNSettings::prefixed(":InsightsReasonKey")].string() : "");
      });
  activitiesStatus_ = 500;
  FNInsights::logEvent("first", 1.0, {}, session_);
  FNInsights::flush();
  ASSERT_TRUE(waitForPosts(1));
  EXPECT_EQ(session_->insightsState()->inFlightEvents().size(), 1u);
  EXPECT_TRUE(notices.empty());

  activitiesStatus_ = 400;
  FNInsights::logEvent("second", 1.0, {}, session_);
  FNInsights::flush();
  ASSERT_TRUE(waitForPosts(2));
  const auto resent = posts().at(1);
  EXPECT_NE(resent.body.find("\"first\""), std::string::npos);
  EXPECT_NE(resent.body.find("\"second\""), std::string::npos);
  EXPECT_TRUE(session_->insightsState()->inFlightEvents().empty());
  EXPECT_EQ(notices.size(), 1u);
  base::NotificationCenter::defaultCenter()->removeObserver(observer);
}

// logEvent throws while no client token is set. Once one is set, an event with an array parameter
// value gets a notice and is not buffered.
TEST_F(InsightsTest, EventsAreCheckedBeforeTheyAreBuffered) {
  EXPECT_THROW(FNInsights::logEvent("vote", 1.0, {}, session_), base::Exception);
  FNSettings::setClientToken("clienttoken");
  int notices = 0;
  auto observer = base::NotificationCenter::defaultCenter()->addObserver(
      FNSettings::prefixed(kFNInsightsLoggingResultNotificationSuffix), nullptr,
      [&](const base::Notification&) { ++notices; });
  FNInsights::logEvent("vote", 1.0, {{"list", base::Value(base::Array{base::Value(1)})}}, session_);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(session_->insightsState()->getAccumulatedEventCount(), 0u);

  // The start is recorded for the name "watch" and token "t" on this thread. Ending it 42 seconds
  // later logs one event marked _isTimedEvent. That event holds the start's parameters and the
  // elapsed seconds as _valueToSum. The second end, made from another thread, only posts a notice.
  FNInsights::startTimedEvent("watch", {{"act", "12"}}, std::string("t"));
  clock_.advance(42);
  FNInsights::logTimedEvent("watch", {}, std::string("t"), session_);
  std::thread other([] { FNInsights::logTimedEvent("watch", {}, std::string("t"), nullptr); });
  other.join();
  EXPECT_EQ(notices, 2);  // ended twice, the second time on another thread
  base::NotificationCenter::defaultCenter()->removeObserver(observer);
  const auto events = session_->insightsState()->accumulatedEvents();
  ASSERT_EQ(events.size(), 1u);
  const base::Value& event = events[0]["event"];
  EXPECT_EQ(event["_isTimedEvent"].string(), "1");
  EXPECT_EQ(event["act"].string(), "12");
  EXPECT_DOUBLE_EQ(event["_valueToSum"].doubleValue(), 42);
}

// An end on a thread other than the starter's posts a notice, logs nothing and leaves the start in
// place. So the starting thread's later end logs 5 seconds without a notice.
TEST_F(InsightsTest, ATimedEventBelongsToTheThreadThatStartedIt) {
  FNSettings::setClientToken("clienttoken");
  // Atomic because the observer runs on whichever thread posts the notice, here the second thread
  // too.
  std::atomic<int> notices{0};
  auto observer = base::NotificationCenter::defaultCenter()->addObserver(
      FNSettings::prefixed(kFNInsightsLoggingResultNotificationSuffix), nullptr,
      [&](const base::Notification&) { ++notices; });
  FNInsights::startTimedEvent("watch", {}, std::string("t"));
  // Ended elsewhere first: reported there and not logged; the start stays.
  std::thread other([&] { FNInsights::logTimedEvent("watch", {}, std::string("t"), session_); });
  other.join();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(session_->insightsState()->getAccumulatedEventCount(), 0u);
  clock_.advance(5);
  FNInsights::logTimedEvent("watch", {}, std::string("t"), session_);
  EXPECT_EQ(notices, 1);
  base::NotificationCenter::defaultCenter()->removeObserver(observer);
  const auto events = session_->insightsState()->accumulatedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_DOUBLE_EQ(events[0]["event"]["_valueToSum"].doubleValue(), 5);
}

// Logging to a second session flushes the first session's buffered event even under explicit-only
// flushing. Its post carries the first session's token in the body, not as an access_token
// parameter. Event "b" waits in the second session.
TEST_F(InsightsTest, LoggingToAnotherSessionFlushesTheFirst) {
  FNSettings::setClientToken("clienttoken");
  FNInsights::setFlushBehavior(FNInsightsFlushBehavior::ExplicitOnly);
  FNInsights::logEvent("a", 1.0, {}, session_);
  auto other = std::make_shared<fntest::TestSession>(
      FNSessionState::Open,
      std::make_shared<FNAccessTokenData>("othertoken", std::nullopt, base::Date::distantFuture(),
                                          FNSessionLoginType::WebView, rl::now()));
  FNInsights::logEvent("b", 1.0, {}, other);
  ASSERT_TRUE(waitForPosts(1));
  EXPECT_NE(posts().at(0).body.find("\"a\""), std::string::npos);
  EXPECT_EQ(posts().at(0).param("access_token"), "");
  EXPECT_NE(posts().at(0).body.find("usertoken"), std::string::npos);
  EXPECT_EQ(other->insightsState()->getAccumulatedEventCount(), 1u);
}

class InsightsFileTest : public InsightsTest {
 protected:
  // The persistence file as text, or an empty string when it can't be read.
  static std::string fileText() {
    auto bytes = base::FileManager::contentsAtPath(FNInsights::persistenceFilePath());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
};

// Resigning active moves buffered events to the file and empties both of the session's lists.
// Becoming active deletes the file, loads its events back and flushes them. Afterwards there is
// nothing persisted left to load, so the update reports false.
TEST_F(InsightsFileTest, EventsWaitInTheFileWhileInactiveAndReturnAfterwards) {
  FNSettings::setClientToken("clienttoken");
  EXPECT_EQ(
      FNInsights::persistenceFilePath(),
      base::Sandbox::documentsDirectory() + "/com-friendnet-sdk-InsightsPersistedEvents.json");
  FNInsights::logEvent("vote", 1.0, {{"song", "Northern Glow – Mira Solvik"}}, session_);
  auto center = base::NotificationCenter::defaultCenter();
  center->post(ui::kApplicationWillResignActiveNotification);
  EXPECT_EQ(session_->insightsState()->getAccumulatedEventCount(), 0u);
  EXPECT_TRUE(session_->insightsState()->inFlightEvents().empty());
  auto stored = FNInsights::retrievePersistedInsightsData();
  ASSERT_TRUE(stored);
  ASSERT_EQ((*stored)["events"].size(), 1u);
  EXPECT_EQ((*stored)["events"][0]["event"]["song"].string(), "Northern Glow – Mira Solvik");

  center->post(ui::kApplicationDidBecomeActiveNotification);
  EXPECT_FALSE(base::FileManager::fileExistsAtPath(FNInsights::persistenceFilePath()));
  ASSERT_TRUE(waitForPosts(1));
  EXPECT_NE(posts().at(0).body.find("Northern Glow"), std::string::npos);
  EXPECT_FALSE(FNInsights::singleton()->updateInsightsStateWithPersistedData(session_));
}

// Writing again appends to the file's contents. Events keep their write order, skipped counts add
// up (2 + 3 = 5), and the written state's skipped count resets to 0. An empty state leaves the
// file unchanged.
TEST_F(InsightsFileTest, WritingAgainKeepsTheEventsAlreadyInTheFile) {
  FNSessionInsightsState first;
  first.addEvent({{"_eventName", "earlier"}}, false);
  first.setNumSkippedEventsDueToFullBuffer(2);
  FNInsights::persistInsightsData(first);
  FNSessionInsightsState second;
  second.addEvent({{"_eventName", "later"}}, true);
  second.setNumSkippedEventsDueToFullBuffer(3);
  FNInsights::persistInsightsData(second);
  auto stored = FNInsights::retrievePersistedInsightsData();
  ASSERT_TRUE(stored);
  ASSERT_EQ((*stored)["events"].size(), 2u);
  EXPECT_EQ((*stored)["events"][0]["event"]["_eventName"].string(), "earlier");
  EXPECT_EQ((*stored)["events"][1]["event"]["_eventName"].string(), "later");
  EXPECT_TRUE((*stored)["events"][1]["isImplicit"].boolValue());
  EXPECT_EQ((*stored)["numSkipped"].intValue(), 5);
  EXPECT_EQ(second.numSkippedEventsDueToFullBuffer(), 0);

  // With nothing to write the file stays as it is.
  FNSessionInsightsState empty;
  FNInsights::persistInsightsData(empty);
  EXPECT_EQ((*FNInsights::retrievePersistedInsightsData())["events"].size(), 2u);
}

// A directory at the file's path makes the write fail. The state then keeps its event, moved to
// in-flight, and its abandoned count.
TEST_F(InsightsFileTest, AFailedWriteKeepsTheEvents) {
  ASSERT_TRUE(base::FileManager::createDirectoryAtPath(FNInsights::persistenceFilePath(), true));
  FNSessionInsightsState state;
  state.addEvent({{"_eventName", "kept"}}, false);
  state.setNumAbandonedDueToSessionChange(4);
  FNInsights::persistInsightsData(state);
  ASSERT_EQ(state.inFlightEvents().size(), 1u);
  EXPECT_EQ(state.numAbandonedDueToSessionChange(), 4);
}

// The state holds 1000 records. The 1001st is refused and counted as skipped.
TEST(FNSessionInsightsStateTest, HoldsAtMostAThousandRecords) {
  FNSessionInsightsState state;
  for (int i = 0; i < 999; ++i) state.addEvent({{"_eventName", "e"}}, false);
  state.addEvent({{"_eventName", "e"}}, false);
  EXPECT_EQ(state.getAccumulatedEventCount(), 1000u);
  state.addEvent({{"_eventName", "e"}}, false);
  EXPECT_EQ(state.getAccumulatedEventCount(), 1000u);
  EXPECT_EQ(state.numSkippedEventsDueToFullBuffer(), 1);

  // With false, the 600 implicit in-flight records encode to nothing; with true, they encode. The
  // Locked calls need the state's lock held. In-flight records count toward the 1000 limit, so
  // only 400 more fit and the 401st is skipped. Abandoning counts all 1000 held records.
  FNSessionInsightsState split;
  for (int i = 0; i < 600; ++i) split.addEvent({{"_eventName", "e"}}, true);
  {
    std::lock_guard lock(split.lock());
    split.moveAccumulatedToInFlightLocked();
    EXPECT_FALSE(split.jsonEncodeInFlightEventsLocked(false));
    EXPECT_TRUE(split.jsonEncodeInFlightEventsLocked(true));
  }
  for (int i = 0; i < 401; ++i) split.addEvent({{"_eventName", "e"}}, false);
  EXPECT_EQ(split.getAccumulatedEventCount(), 400u);
  EXPECT_EQ(split.numSkippedEventsDueToFullBuffer(), 1);
  split.abandonEvents();
  EXPECT_EQ(split.numAbandonedDueToSessionChange(), 1000);
}

}  // namespace
