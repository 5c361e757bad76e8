/*
 * Checks the count behind the network activity indicator. Each show adds one and turns the
 * indicator on, each hide removes one and turns it off at zero, and a hide at zero stays at zero.
 * Calls made while the status bar is hidden leave both the count and the indicator alone. SetUp
 * resets the shared application and hides until the count is zero, so each test starts balanced.
 */
#include "foundation/util/application_network_activity.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/runloop/run_loop.h"

namespace {

class NetworkActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Application::resetSharedApplication();
    app_ = ui::Application::sharedApplication();
    while (networkActivityCount() > 0) hideNetworkActivityIndicator(*app_);
    hideNetworkActivityIndicator(*app_);
  }
  void TearDown() override { ui::Application::resetSharedApplication(); }

  bool visible() const { return app_->isNetworkActivityIndicatorVisible(); }

  std::shared_ptr<ui::Application> app_;
};

TEST_F(NetworkActivityTest, CountsShowsAndHealsUnbalancedHides) {
  showNetworkActivityIndicator(*app_);
  showNetworkActivityIndicator(*app_);
  hideNetworkActivityIndicator(*app_);
  EXPECT_TRUE(visible());
  EXPECT_EQ(networkActivityCount(), 1);
  hideNetworkActivityIndicator(*app_);
  EXPECT_FALSE(visible());
  EXPECT_EQ(networkActivityCount(), 0);

  // A hide at 0 stays at 0, and the next show shows again.
  app_->setNetworkActivityIndicatorVisible(true);
  hideNetworkActivityIndicator(*app_);
  EXPECT_FALSE(visible());
  EXPECT_EQ(networkActivityCount(), 0);
  showNetworkActivityIndicator(*app_);
  EXPECT_TRUE(visible());
  hideNetworkActivityIndicator(*app_);
}

TEST_F(NetworkActivityTest, HiddenStatusBarLeavesCountAndIndicatorAlone) {
  app_->setStatusBarHidden(true);
  showNetworkActivityIndicator(*app_);
  EXPECT_EQ(networkActivityCount(), 0);
  EXPECT_FALSE(visible());

  // A load started while hidden that ends after the bar is back.
  app_->setStatusBarHidden(false);
  showNetworkActivityIndicator(*app_);
  hideNetworkActivityIndicator(*app_);
  // The second hide matches the show made while the bar was hidden, which was never counted; the
  // count stays at 0 instead of going negative.
  hideNetworkActivityIndicator(*app_);
  EXPECT_EQ(networkActivityCount(), 0);
  EXPECT_FALSE(visible());

  showNetworkActivityIndicator(*app_);
  app_->setStatusBarHidden(true);
  hideNetworkActivityIndicator(*app_);
  EXPECT_EQ(networkActivityCount(), 1);
  EXPECT_TRUE(visible());
  app_->setStatusBarHidden(false);
  hideNetworkActivityIndicator(*app_);
}

// No update may be lost across threads. 8 × 200 shows give 1600, and the same number of hides
// gives 0. The mixed run hides on every other iteration, 100 per thread, which leaves 800.
TEST_F(NetworkActivityTest, EightThreadsKeepTheCountExact) {
  constexpr int kThreads = 8, kLoads = 200;
  auto hammer = [&](bool alsoHide) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLoads; ++i) {
          showNetworkActivityIndicator(*app_);
          if (alsoHide && (i + t) % 2 == 0) hideNetworkActivityIndicator(*app_);
        }
      });
    for (auto& th : threads) th.join();
    // The main run loop is drained before visible() is read, so work queued from the worker
    // threads has run.
    rl::RunLoop::main().runUntilIdle();
  };
  hammer(false);
  EXPECT_EQ(networkActivityCount(), kThreads * kLoads);
  EXPECT_TRUE(visible());

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kLoads; ++i) hideNetworkActivityIndicator(*app_);
    });
  for (auto& th : threads) th.join();
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(networkActivityCount(), 0);
  EXPECT_FALSE(visible());

  hammer(true);
  EXPECT_EQ(networkActivityCount(), kThreads * kLoads / 2);
  while (networkActivityCount() > 0) hideNetworkActivityIndicator(*app_);
  EXPECT_FALSE(visible());
}

}  // namespace
