/*
 * Tests the Reachability wrapper against a scripted flag source. The fixture installs a source
 * that returns whatever flags the test last scripted and records the target each query asked
 * about. Tests check how flag combinations map to reachability, status and text, and which targets
 * the factories query. They also check that the notifier runs its blocks off the main thread and
 * posts change notifications on it. TearDown removes the scripted source so later tests see the
 * real one.
 */
#include "foundation/reachability/reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <mutex>

#include "platform/base/notification_center.h"
#include "platform/base/thread.h"
#include "platform/runloop/run_loop.h"

namespace {

// Scripts the flags every handle reads; restores the real source afterwards.
class ReachabilityTest : public ::testing::Test {
 protected:
  // Every test starts with plain Reachable flags unless it scripts others.
  void SetUp() override { script(net::kReachabilityReachable); }
  void TearDown() override { net::setReachabilitySource(nullptr); }

  // flags_ is guarded by the mutex because the source may be called from the notifier's queue.
  // nullopt scripts a failure to read flags.
  void script(std::optional<std::uint32_t> flags) {
    {
      std::lock_guard lock(mutex_);
      flags_ = flags;
    }
    // The lambda captures this, so TearDown must clear it before the fixture is destroyed.
    net::setReachabilitySource([this](const net::ReachabilityTarget& target) {
      std::lock_guard lock(mutex_);
      lastTarget_ = target;
      return flags_;
    });
  }
  net::ReachabilityTarget lastTarget() {
    std::lock_guard lock(mutex_);
    return lastTarget_;
  }

  std::mutex mutex_;
  std::optional<std::uint32_t> flags_;
  // Target of the most recent query, read by the factory test.
  net::ReachabilityTarget lastTarget_;
};

// WWAN flags count as reachable only when reachableOnWWAN is true. ConnectionRequired together
// with TransientConnection counts as unreachable, while ConnectionRequired alone does not. W
// without R is unreachable.
TEST_F(ReachabilityTest, FlagRulesStatusAndText) {
  struct Case {
    std::uint32_t flags;
    bool onWWAN;
    bool reachable;
    NetworkStatus status;
    const char* text;
  };
  const std::uint32_t R = net::kReachabilityReachable, W = net::kReachabilityIsWWAN,
                      C = net::kReachabilityConnectionRequired,
                      T = net::kReachabilityTransientConnection;
  const Case cases[] = {
      {0, true, false, NotReachable, "No Connection"},
      {R, true, true, ReachableViaWiFi, "WiFi"},
      {R | W, true, true, ReachableViaWWAN, "Cellular"},
      {R | W, false, false, NotReachable, "No Connection"},
      {R | C, true, true, ReachableViaWiFi, "WiFi"},
      {R | C | T, true, false, NotReachable, "No Connection"},
      {W, true, false, NotReachable, "No Connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    script(c.flags);
    auto r = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(r);
    r->setReachableOnWWAN(c.onWWAN);
    EXPECT_EQ(r->isReachable(), c.reachable);
    // isReachableWithFlags evaluates the flags it is given and must agree with the result from the
    // scripted source.
    EXPECT_EQ(r->isReachableWithFlags(c.flags), c.reachable);
    EXPECT_EQ(r->currentReachabilityStatus(), c.status);
    EXPECT_EQ(r->currentReachabilityString(), c.text);
    EXPECT_EQ(r->reachabilityFlags(), c.flags);
  }
}

// The finer predicates each read single flags. When the source returns nullopt, every predicate is
// false, the flags read as 0 and the status is NotReachable.
TEST_F(ReachabilityTest, FinerTestsAndUnreadableFlags) {
  script(net::kReachabilityConnectionRequired | net::kReachabilityConnectionOnDemand |
         net::kReachabilityInterventionRequired);
  auto r = Reachability::reachabilityWithHostname("example.test");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->isConnectionRequired());
  EXPECT_TRUE(r->connectionRequired());
  EXPECT_TRUE(r->isConnectionOnDemand());
  EXPECT_TRUE(r->isInterventionRequired());
  EXPECT_FALSE(r->isReachableViaWiFi());

  // The existing handle r sees the new script because the source is consulted on every query.
  script(std::nullopt);
  EXPECT_FALSE(r->isReachable());
  EXPECT_FALSE(r->isReachableViaWiFi());
  EXPECT_FALSE(r->isReachableViaWWAN());
  EXPECT_FALSE(r->isConnectionRequired());
  EXPECT_EQ(r->reachabilityFlags(), 0u);
  EXPECT_EQ(r->currentReachabilityStatus(), NotReachable);
}

TEST_F(ReachabilityTest, FlagText) {
  // One character per flag, a letter when set and '-' when clear, laid out as two characters, a
  // space and seven more.
  EXPECT_EQ(Reachability::flagsText(net::kReachabilityReachable), "-R -------");
  EXPECT_EQ(Reachability::flagsText(0x7003F), "WR ctiCDld");
  EXPECT_EQ(Reachability::flagsText(net::kReachabilityIsWWAN | net::kReachabilityIsDirect),
            "W- ------d");
}

// lastTarget shows what each factory queries: the internet handle asks about the IPv4 zero
// address, the local WiFi handle about a fixed IPv4 address. An empty hostname, a non-IP address
// family and a null ref each yield no object.
TEST_F(ReachabilityTest, FactoriesNameTheirTargets) {
  auto internet = Reachability::reachabilityForInternetConnection();
  ASSERT_TRUE(internet);
  // The result is ignored; the call only makes the source record the target.
  internet->isReachable();
  auto t = lastTarget();
  ASSERT_TRUE(t.address);
  ASSERT_EQ(t.address->ss_family, AF_INET);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(&*t.address)->sin_addr.s_addr, 0u);

  auto wifi = Reachability::reachabilityForLocalWiFi();
  ASSERT_TRUE(wifi);
  wifi->isReachable();
  t = lastTarget();
  ASSERT_TRUE(t.address);
  EXPECT_EQ(ntohl(reinterpret_cast<const sockaddr_in*>(&*t.address)->sin_addr.s_addr), 0xA9FE0000u);

  EXPECT_FALSE(Reachability::reachabilityWithHostname(""));
  sockaddr bad{};
  bad.sa_family = AF_UNIX;
  EXPECT_FALSE(Reachability::reachabilityWithAddress(&bad, sizeof bad));
  EXPECT_FALSE(Reachability::initWithReachabilityRef(nullptr));
}

// The notifier posts once when it starts and once for each change signalled through
// reachabilityMayHaveChanged. Its blocks run off the main thread, while notifications arrive on
// the main thread. While it runs it keeps the object alive; stopNotifier releases it, and no block
// runs after that.
TEST_F(ReachabilityTest, NotifierRunsBlocksOnItsQueueAndPostsOnMain) {
  std::weak_ptr<Reachability> weak;
  std::atomic<int> reachable{0}, unreachable{0};
  std::atomic<bool> blocksOffMain{true};
  int posted = 0;
  bool postedOnMain = true;
  auto center = base::NotificationCenter::defaultCenter();
  auto token = center->addObserver(kReachabilityChangedNotification, nullptr,
                                   [&](const base::Notification& n) {
                                     EXPECT_TRUE(n.objectAs<Reachability>());
                                     postedOnMain = postedOnMain && base::isMainThread();
                                     ++posted;
                                   });
  {
    auto r = Reachability::reachabilityForInternetConnection();
    weak = r;
    r->setReachableBlock([&](Reachability&) {
      blocksOffMain = blocksOffMain && !base::isMainThread();
      ++reachable;
    });
    r->setUnreachableBlock([&](Reachability&) { ++unreachable; });
    ASSERT_TRUE(r->startNotifier());
    EXPECT_TRUE(r->reachabilitySerialQueue());
  }
  // The running notifier keeps the object alive.
  ASSERT_FALSE(weak.expired());
  // Pumps the main run loop until the notification for the starting state arrives.
  rl::RunLoop::main().runUntil([&] { return posted == 1; });
  EXPECT_EQ(reachable, 1);

  script(0);
  // Scripting new flags changes nothing until the change is signalled here.
  net::reachabilityMayHaveChanged();
  rl::RunLoop::main().runUntil([&] { return posted == 2; });
  EXPECT_EQ(unreachable, 1);
  EXPECT_TRUE(blocksOffMain);
  EXPECT_TRUE(postedOnMain);

  weak.lock()->stopNotifier();
  // Draining the run loop after stopNotifier lets the last reference go, so weak expires.
  rl::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(weak.expired());
  script(net::kReachabilityReachable);
  net::reachabilityMayHaveChanged();
  rl::RunLoop::main().runUntilIdle();
  // reachable stays 1 because the stopped notifier ignored the later change.
  EXPECT_EQ(reachable, 1);
  center->removeObserver(token);
}

}  // namespace
