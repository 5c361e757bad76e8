/*
 * Tests the reachability checker: the mapping from flag words to status codes, delegate calls that
 * happen only when the status changes, and the rule that the reachability API can be swapped only
 * while the checker is stopped. The tests feed flags through scriptReachability and let pending
 * callbacks run with drain before checking what the delegate recorded.
 */
#include "sdk/analytics/reachability_checker.h"

#include <gtest/gtest.h>

#include "tests/sdk_analytics/analytics_fixture.h"

namespace anatest {
namespace {

class ReachabilityCheckerTest : public AnalyticsTest {};

// Records every status the delegate receives, in the order it arrives.
struct Recorder : ANAReachabilityDelegate {
  std::vector<std::int32_t> statuses;
  void reachabilityStatusChanged(ANAReachabilityChecker&, std::int32_t status) override {
    statuses.push_back(status);
  }
};

TEST_F(ReachabilityCheckerTest, StatusFromFlags) {
  // Pairs of a flag word and its expected status. Different words can give the same status: 0x0,
  // 0x6 and 0x1E all give 1.
  const std::pair<std::uint32_t, std::int32_t> cases[] = {
      {0x0, 1}, {0x2, 2}, {0x40002, 3}, {0x6, 1}, {0xE, 2}, {0x1E, 1}, {0x26, 2}, {0x4000E, 3}};
  for (auto [flags, status] : cases)
    EXPECT_EQ(ANAReachabilityChecker::statusForFlags(flags), status) << flags;
}

TEST_F(ReachabilityCheckerTest, ReportsChangesOnlyAndKeepsItsTableWhileRunning) {
  // An empty host makes initWithDelegate return null and log an error.
  EXPECT_FALSE(ANAReachabilityChecker::initWithDelegate({}, ""));
  EXPECT_TRUE(logged("ERROR: Invalid host specified."));
  auto recorder = std::make_shared<Recorder>();
  scriptReachability(0);
  auto checker = ANAReachabilityChecker::initWithDelegate(recorder, "127.0.0.1");
  ASSERT_TRUE(checker->start());
  EXPECT_TRUE(checker->isActive());
  drain();
  // Starting with flags 0 triggers no callback, so the initial status is not reported.
  EXPECT_TRUE(recorder->statuses.empty());  // nothing changed yet
  scriptReachability(net::kReachabilityReachable);
  drain();
  // These extra flags still map to status 2, so there is no second callback, and only the changes
  // to 2 and back to 1 are recorded.
  scriptReachability(net::kReachabilityReachable | net::kReachabilityConnectionRequired |
                     net::kReachabilityConnectionOnTraffic);  // still status 2
  drain();
  scriptReachability(0);
  drain();
  EXPECT_EQ(recorder->statuses, (std::vector<std::int32_t>{2, 1}));

  ANAReachabilityApi other = ANAReachabilityApi::defaultApi();
  // While the checker is running the swap is refused and logged, and the default API stays in
  // place. After stop, the status reads 0 and the same swap succeeds.
  checker->setReachabilityApi(&other);
  EXPECT_TRUE(
      logged("ERROR: Cannot change reachability API while reachability running; call stop first."));
  EXPECT_EQ(checker->reachabilityApi(), &ANAReachabilityApi::defaultApi());
  checker->stop();
  EXPECT_EQ(checker->reachabilityStatus(), 0);
  checker->setReachabilityApi(&other);
  EXPECT_EQ(checker->reachabilityApi(), &other);
}

}  // namespace
}  // namespace anatest
