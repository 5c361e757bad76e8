#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/notification_center.h"
#include "platform/base/plist.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "sdk/analytics/ana.h"
#include "sdk/analytics/ana_log.h"
#include "sdk/analytics/hit_util.h"
#include "sdk/analytics/tracker_impl.h"
#include "sdk/analytics/tracker_state.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/test_server.h"

namespace anatest {

using Form = std::map<std::string, std::string>;

// A hit body as the collection endpoint reads it, and its parameter names in order.
inline Form form(const std::string& body) {
  Form f;
  for (const auto& [k, v] : ANAStringUtil::decodeParametersFromQuery(body)) f[k] = v.string();
  return f;
}
inline std::vector<std::string> names(const std::string& body) {
  std::vector<std::string> out;
  for (const auto& [k, v] : ANAStringUtil::decodeParametersFromQuery(body)) out.push_back(k);
  return out;
}

// A sandbox and bundle of their own, the manual clock, scripted reachability,
// captured SDK log lines and a loopback collection endpoint whose answer a
// test sets. Tears the shared facade down afterwards.
class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::Sandbox::Options options;
    options.bundle = false;  // one of the test's own, below
    sandbox_.emplace(options);
    kit::Sandbox::useBundle(sandbox_->makeBundle({{"CFBundleName", "KVT"},
                                                  {"CFBundleIdentifier", "org.kvt.app"},
                                                  {"CFBundleShortVersionString", "1.0"}}));
    sandbox_->step({}, [] { ui::Application::resetSharedApplication(); });
    anaSetLogSinkForTesting([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
    scriptReachability(net::kReachabilityReachable);
    server_.post("/collect", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_.load();
      res.set_content("", "image/gif");
    });
    ANATrackerState::setDefaultDispatchUrls(server_.url("/collect"), server_.url("/collect"));
  }

  void TearDown() override {
    // Sends in flight finish first, so teardown cancels none.
    rl::RunLoop::main().runUntilIdle(60);
    ANA::resetSharedInstanceForTesting();
    rl::RunLoop::main().runUntilIdle(60);
    anaSetLogSinkForTesting(nullptr);
    anaSetDebugEnabled(false);
    sandbox_.reset();
  }

  static void setOffline(bool offline) {
    kit::Sandbox::changeDevice([offline](base::DeviceSettings& d) { d.offline = offline; });
  }

  void scriptReachability(std::uint32_t flags) {
    sandbox_->setReachabilityFlags(flags);
    net::reachabilityMayHaveChanged();
  }

  // The hits the endpoint has received, in order.
  std::vector<kit::TestServer::Seen> hits() const {
    std::vector<kit::TestServer::Seen> out;
    for (auto& r : server_.requests())
      if (r.path == "/collect") out.push_back(r);
    return out;
  }
  bool waitForHits(std::size_t n, double clockLimit = 120) {
    return rl::RunLoop::main().runUntil([&] { return hits().size() >= n; }, clockLimit);
  }
  void drain() { rl::RunLoop::main().runUntilIdle(3600); }

  bool logged(const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  void clearLog() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

  // The facade with its first tracker, as the application sets it up.
  std::shared_ptr<ANATrackerImpl> launch(double interval = 30) {
    auto ana = ANA::sharedInstance();
    ana->setDispatchInterval(interval);
    auto tracker = std::dynamic_pointer_cast<ANATrackerImpl>(ana->trackerWithTrackingId("UA-1-1"));
    if (tracker) tracker->setAnonymize(true);
    return tracker;
  }

  kit::ManualClockScope clock_;
  kit::TestServer server_;
  std::atomic<int> status_{200};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::optional<kit::Sandbox> sandbox_;
};

}  // namespace anatest
