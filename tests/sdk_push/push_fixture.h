#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/plist.h"
#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "platform/services/remote_notifications.h"
#include "platform/services/settings.h"
#include "platform/ui/application.h"
#include "sdk/push/ph_log.h"
#include "sdk/push/push_hub_manager.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/services/device_services.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/test_ca.h"
#include "tests/kit/test_server.h"
#include "tests/kit/ui/screens.h"

namespace pushtest {

using Form = std::map<std::string, std::string>;

inline constexpr const char* kAPIKey = "TESTKEY0000a5678";
inline constexpr const char* kBundleID = "app.kvt.companion";
inline constexpr const char* kToken = "00ff10abcdef0123";

// A form body read as a standard form decoder reads it.
inline Form form(const std::string& body) {
  Form out;
  auto decode = [](std::string s) {
    for (auto& c : s)
      if (c == '+') c = ' ';
    return base::percentUnescaped(s).value_or("<bad escape>");
  };
  std::size_t start = 0;
  while (start <= body.size() && !body.empty()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(start, end - start);
    std::size_t eq = pair.find('=');
    std::string key = decode(pair.substr(0, eq));
    if (out.count(key)) out[key] += "|duplicate|";
    out[key] += eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

// The application's delegate as the shell wires it: launch set-up, token
// and notification forwarders, and `registerWithPushHub` from
// `readyForRegistration`.
class AppDelegate : public ui::ApplicationDelegate,
                    public PushHubManagerDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  bool didFinishLaunching(ui::Application& app, const base::Dictionary& options) override {
    auto manager = PushHubManager::sharedInstance();
    manager->setDelegate(weak_from_this());
    manager->didFinishLaunchingWithOptions(options);
    manager->setDebugLevel(debugLevel);
    app.registerForRemoteNotificationTypes(7);
    return true;
  }
  void didRegisterForRemoteNotifications(ui::Application&, const base::Data& token) override {
    PushHubManager::sharedInstance()->didRegisterForRemoteNotificationsWithDeviceToken(token);
  }
  void didFailToRegisterForRemoteNotifications(ui::Application&, const std::string& e) override {
    PushHubManager::sharedInstance()->didFailToRegisterForRemoteNotificationsWithError(e);
  }
  void didReceiveRemoteNotification(ui::Application&, const base::Dictionary& info) override {
    PushHubManager::sharedInstance()->didReceiveRemoteNotification(info);
  }

  void readyForRegistration() override {
    ++ready;
    PushHubManager::sharedInstance()->registerWithPushHub();
  }
  void registrationSucceeded() override { ++succeeded; }
  void registrationFailedWithError(const base::Error& error, int statusCode) override {
    failures.push_back(error);
    codes.push_back(statusCode);
  }
  void newNewsstandContentAvailable() override { ++newsstand; }
  void pushProcessed() override { ++processed; }
  void locationDidChange(const services::Location& l) override { locations.push_back(l); }

  int debugLevel = 4;
  int ready = 0, succeeded = 0, newsstand = 0, processed = 0;
  std::vector<base::Error> failures;
  std::vector<int> codes;
  std::vector<services::Location> locations;
};

// A device with its own sandbox and bundle (Info.plist and
// "pushhub_config.json" naming a loopback push service over TLS), the
// device's push service handing out kToken, the manual clock and captured
// log lines. Tears the shared manager down afterwards.
class PushTest : public ::testing::Test {
 protected:
  static const kit::TestCA& ca() {
    static kit::TempDir dir;
    static kit::TestCA authority(dir.path());
    return authority;
  }

  void SetUp() override {
    kit::Sandbox::Options options;
    options.bundle = false;  // one of the test's own, below
    sandbox_.emplace(options);
    bundle_ = sandbox_->makeBundle({{"CFBundleIdentifier", kBundleID},
                                    {"CFBundleName", "KVT"},
                                    {"CFBundleDisplayName", "Song Contest"}});
    writeConfig("pushhub_config", kAPIKey);
    kit::Sandbox::useBundle(bundle_);
    kit::Sandbox::changeDevice(
        [](base::DeviceSettings& d) { d.trustAnchors = {ca().caCert.string()}; });
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
    services::ServiceSettings s;
    s.pushDeviceToken = kToken;
    kit::resetDeviceServices(*sandbox_, s);
    sandbox_->step({}, [] {
      drain();
      PushHubManager::resetSharedInstanceForTesting();
      PushHubManager::setRandomSourceForTesting(nullptr);
      drain();
      phSetLogSinkForTesting(nullptr);
      phSetDebugLevel(0);
    });
    phSetLogSinkForTesting([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
    for (const char* path : {"/r/", "/e/", "/d/"})
      server_.on("*", std::string(path) + kAPIKey,
                 [this](const httplib::Request&, httplib::Response& res) {
                   res.status = status_.load();
                   res.set_content(status_.load() == 200 ? "ok" : "failed", "text/plain");
                 });
    delegate_ = std::make_shared<AppDelegate>();
  }

  void TearDown() override {
    drain();
    sandbox_.reset();
  }

  const std::filesystem::path& bundle() const { return bundle_; }
  void writeFile(const std::string& name, std::string_view bytes) {
    std::ofstream(bundle() / name, std::ios::binary) << bytes;
  }
  // A configuration naming the loopback service; `extra` adds members.
  void writeConfig(const std::string& file, const std::string& key, const std::string& extra = "") {
    writeFile(file + ".json", "{\"pushhub\": {\"bundleId\": \"" + std::string(kBundleID) +
                                  "\", \"apiKey\": \"" + key + "\", \"apiHost\": \"127.0.0.1:" +
                                  std::to_string(server_.port()) + "\"" + extra + "}}");
  }

  // The application launches (from a push when one is given), the device
  // hands it its token, and the manager's timers have not run yet.
  std::shared_ptr<PushHubManager> launch(const base::Dictionary* push = nullptr) {
    auto app = ui::Application::sharedApplication();
    app->setDelegate(delegate_);
    if (push)
      services::RemoteNotifications::launchWithNotification(*push);
    else
      app->launch();
    return PushHubManager::sharedInstance();
  }

  std::vector<kit::TestServer::Seen> requests(const std::string& kind) const {
    std::vector<kit::TestServer::Seen> out;
    for (auto& r : server_.requests())
      if (r.path == "/" + kind + "/" + kAPIKey) out.push_back(r);
    return out;
  }
  std::vector<Form> forms(const std::string& kind) const {
    std::vector<Form> out;
    for (auto& r : requests(kind)) out.push_back(form(r.body));
    return out;
  }
  bool waitFor(const std::string& kind, std::size_t n, double clockLimit = 60) {
    return rl::RunLoop::main().runUntil([&] { return requests(kind).size() >= n; }, clockLimit);
  }
  // Runs the loop for `seconds` of clock.
  static void runFor(double seconds) {
    rl::RunLoop::main().runUntil([] { return false; }, seconds);
  }
  static void drain() { rl::RunLoop::main().runUntilIdle(3600); }
  double elapsed() const { return clock_.now().timeIntervalSinceDate(start_); }

  bool logged(const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  kit::ManualClockScope clock_;
  base::Date start_ = clock_.now();
  kit::TestServer server_{kit::TestServer::Options{true, &ca(), false, false}};
  std::atomic<int> status_{200};
  std::shared_ptr<AppDelegate> delegate_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::optional<kit::Sandbox> sandbox_;
  std::filesystem::path bundle_;
};

}  // namespace pushtest
