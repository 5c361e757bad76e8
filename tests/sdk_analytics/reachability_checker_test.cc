#include "sdk/analytics/reachability_checker.h"

#include <gtest/gtest.h>

#include "sdk/analytics/url_connection.h"
#include "tests/sdk_analytics/analytics_fixture.h"

namespace anatest {
namespace {

class ReachabilityCheckerTest : public AnalyticsTest {};

struct Recorder : ANAReachabilityDelegate {
  std::vector<std::int32_t> statuses;
  void reachabilityStatusChanged(ANAReachabilityChecker&, std::int32_t status) override {
    statuses.push_back(status);
  }
};

TEST_F(ReachabilityCheckerTest, StatusFromFlags) {
  const std::pair<std::uint32_t, std::int32_t> cases[] = {
      {0x0, 1}, {0x2, 2}, {0x40002, 3}, {0x6, 1}, {0xE, 2}, {0x1E, 1}, {0x26, 2}, {0x4000E, 3}};
  for (auto [flags, status] : cases)
    EXPECT_EQ(ANAReachabilityChecker::statusForFlags(flags), status) << flags;
}

TEST_F(ReachabilityCheckerTest, ReportsChangesOnlyAndKeepsItsTableWhileRunning) {
  EXPECT_FALSE(ANAReachabilityChecker::initWithDelegate({}, ""));
  EXPECT_TRUE(logged("ERROR: Invalid host specified."));
  auto recorder = std::make_shared<Recorder>();
  scriptReachability(0);
  auto checker = ANAReachabilityChecker::initWithDelegate(recorder, "127.0.0.1");
  ASSERT_TRUE(checker->start());
  EXPECT_TRUE(checker->isActive());
  drain();
  EXPECT_TRUE(recorder->statuses.empty());  // nothing changed yet
  scriptReachability(net::kReachabilityReachable);
  drain();
  scriptReachability(net::kReachabilityReachable | net::kReachabilityConnectionRequired |
                     net::kReachabilityConnectionOnTraffic);  // still status 2
  drain();
  scriptReachability(0);
  drain();
  EXPECT_EQ(recorder->statuses, (std::vector<std::int32_t>{2, 1}));

  ANAReachabilityApi other = ANAReachabilityApi::defaultApi();
  checker->setReachabilityApi(&other);
  EXPECT_TRUE(
      logged("ERROR: Cannot change reachability API while reachability running; call stop first."));
  EXPECT_EQ(checker->reachabilityApi(), &ANAReachabilityApi::defaultApi());
  checker->stop();
  EXPECT_EQ(checker->reachabilityStatus(), 0);
  checker->setReachabilityApi(&other);
  EXPECT_EQ(checker->reachabilityApi(), &other);
}

TEST_F(ReachabilityCheckerTest, ConnectionFollowsRedirectsAndIsSilentAfterCancel) {
  server_.post("/moved", kit::TestServer::redirect(server_.url("/final"), 307));
  server_.post("/final", kit::TestServer::text("done", 200));
  net::URLRequest request(server_.url("/moved"));
  request.setHTTPMethod("POST");
  std::optional<net::URLResponse> response;
  std::optional<base::Data> data;
  bool called = false;
  auto c = ANAURLConnection::initWithRequest(
      request, rl::mainQueue(),
      [&](const std::optional<net::URLResponse>& r, const std::optional<base::Data>& d,
          const std::optional<base::Error>& e) {
        called = true;
        response = r;
        data = d;
        EXPECT_FALSE(e);
      });
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return called; }, 10));
  EXPECT_EQ(response->statusCode(), 200);
  EXPECT_EQ(std::string(data->begin(), data->end()), "done");

  bool cancelledCalled = false;
  auto cancelled = ANAURLConnection::initWithRequest(
      request, rl::mainQueue(),
      [&](const std::optional<net::URLResponse>&, const std::optional<base::Data>&,
          const std::optional<base::Error>&) { cancelledCalled = true; });
  cancelled->cancel();
  drain();
  EXPECT_FALSE(cancelledCalled);

  bool failed = false;
  auto refused = ANAURLConnection::initWithRequest(
      net::URLRequest("http://127.0.0.1:1/collect"), rl::mainQueue(),
      [&](const std::optional<net::URLResponse>& r, const std::optional<base::Data>& d,
          const std::optional<base::Error>& e) {
        failed = true;
        EXPECT_FALSE(r);
        EXPECT_FALSE(d);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), -1004);
      });
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return failed; }, 10));
}

}  // namespace
}  // namespace anatest
