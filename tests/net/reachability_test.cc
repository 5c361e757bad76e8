/*
 * Tests reachability handles: the factories' checks on names and socket addresses, the flags for
 * loopback and for an offline device, watcher callbacks driven by a scripted source, and a source
 * that cannot read flags. Tests may replace the global reachability source and the device
 * settings. The fixture copies the settings when it is built, and TearDown puts back the default
 * source and that copy.
 */
#include "platform/net/reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "platform/base/device_settings.h"

namespace net {
namespace {

// Builds an IPv4 address from dotted text. The port and other fields stay zero from the
// value-initialisation.
sockaddr_in ipv4(const char* text) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

class ReachabilityTest : public ::testing::Test {
 protected:
  void TearDown() override {
    setReachabilitySource(nullptr);
    base::setDevice(saved_);
  }
  // Copied when the fixture is constructed, before any test body changes the device.
  base::DeviceSettings saved_ = *base::device();
};

TEST_F(ReachabilityTest, FactoriesRefuseBadTargets) {
  EXPECT_EQ(ReachabilityHandle::withName(""), nullptr);
  sockaddr unknown{};
  unknown.sa_family = AF_UNIX;
  EXPECT_EQ(ReachabilityHandle::withAddress(&unknown, sizeof unknown), nullptr);
  sockaddr_in zero = ipv4("0.0.0.0");
  // A length of 4 is shorter than a sockaddr_in, so the factory refuses it. The same all-zero
  // address with its full size is accepted on the next line, so the refusal rests on the length
  // alone.
  EXPECT_EQ(ReachabilityHandle::withAddress(reinterpret_cast<sockaddr*>(&zero), 4), nullptr);
  EXPECT_NE(ReachabilityHandle::withAddress(reinterpret_cast<sockaddr*>(&zero), sizeof zero),
            nullptr);
}

TEST_F(ReachabilityTest, LoopbackIsLocalAndOfflineReachesNothing) {
  sockaddr_in lo = ipv4("127.0.0.1");
  auto byAddress = ReachabilityHandle::withAddress(reinterpret_cast<sockaddr*>(&lo), sizeof lo);
  auto byName = ReachabilityHandle::withName("localhost");
  // The numeric loopback address and the name "localhost" must each report exactly these three
  // bits and no others.
  std::uint32_t local = kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
  EXPECT_EQ(byAddress->flags(), local);
  EXPECT_EQ(byName->flags(), local);

  base::DeviceSettings d = saved_;
  d.offline = true;
  base::setDevice(d);
  // The offline setting is read when flags are queried: the handle built before the change now
  // reports 0.
  EXPECT_EQ(byAddress->flags(), 0u);
}

TEST_F(ReachabilityTest, WatchersGetAFirstReportThenChanges) {
  std::uint32_t scripted = kReachabilityReachable;
  // The lambda reads `scripted` by reference, so each later assignment changes what the next query
  // returns.
  setReachabilitySource([&](const ReachabilityTarget&) { return scripted; });
  auto handle = ReachabilityHandle::withName("example.org");
  std::vector<std::uint32_t> reports;
  handle->setCallback([&](std::uint32_t f) { reports.push_back(f); });
  // The queue runs each callback inline. Setting it delivers the first report, with the current
  // flags, before this line returns.
  handle->setDispatchQueue([](std::function<void()> f) { f(); });
  EXPECT_EQ(reports, (std::vector<std::uint32_t>{kReachabilityReachable}));

  reachabilityMayHaveChanged();  // nothing changed: no report
  scripted = kReachabilityReachable | kReachabilityIsWWAN;
  reachabilityMayHaveChanged();
  scripted = 0;
  reachabilityMayHaveChanged();
  // Three reports: the first one, the change to WWAN and the drop to 0. The unchanged call in
  // between added nothing.
  EXPECT_EQ(reports, (std::vector<std::uint32_t>{kReachabilityReachable,
                                                 kReachabilityReachable | kReachabilityIsWWAN, 0}));

  // Without a queue nothing is delivered, so the change back to reachable below leaves the count
  // at 3.
  handle->setDispatchQueue(nullptr);
  scripted = kReachabilityReachable;
  reachabilityMayHaveChanged();
  EXPECT_EQ(reports.size(), 3u);
}

TEST_F(ReachabilityTest, UnreadableFlags) {
  // A source that returns nullopt makes flags() empty rather than 0.
  setReachabilitySource([](const ReachabilityTarget&) { return std::nullopt; });
  EXPECT_FALSE(ReachabilityHandle::withName("example.org")->flags().has_value());
}

}  // namespace
}  // namespace net
