#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/device_settings.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "platform/security/keychain.h"
#include "platform/services/settings.h"
#include "platform/ui/application.h"
#include "platform/ui/device_log.h"
#include "sdk/friendnet/data_disk_cache.h"
#include "sdk/friendnet/insights.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/system_account_store_adapter.h"
#include "sdk/friendnet/utility.h"
#include "tests/kit/sandbox.h"

namespace fntest {

// A sandbox and keychain of its own, default settings and a captured log
// for every test.
class FNTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::Sandbox::Options options;
    options.bundle = false;  // the tests give the SDK's bundle where they want one
    sandbox_.emplace(options);
    services::setServiceSettings({});
    ui::Application::resetSharedApplication();
    ui::DeviceLog::shared().clear();
    sec::setDefaultKeychain(keychain_);
    FNSettings::resetForTesting();
    FNSettings::setShouldAutoPublishInstall(false);
    FNLogger::resetForTesting();
    FNLogger::setSinkForTesting([this](const std::string& line) { log_.push_back(line); });
    FNUtility::resetForTesting();
    FNDataDiskCache::resetSharedCacheForTesting();
    FNSession::setActiveSession(nullptr);
    FNSession::resetClassStateForTesting();
    FNInsights::resetForTesting();
    FNUtility::resetAppSettingsForTesting();
    FNSystemAccountStoreAdapter::resetForTesting();
  }
  void TearDown() override {
    FNInsights::resetForTesting();
    FNDataDiskCache::resetSharedCacheForTesting();
    rl::RunLoop::main().runUntilIdle();
    FNSession::setActiveSession(nullptr);
    FNSession::resetClassStateForTesting();
    FNSystemAccountStoreAdapter::resetForTesting();
    FNLogger::setSinkForTesting(nullptr);
    FNLogger::resetForTesting();
    FNSettings::resetForTesting();
    sec::setDefaultKeychain(nullptr);
    ui::Application::resetSharedApplication();
    services::setServiceSettings({});
    sandbox_.reset();
  }
  const std::filesystem::path& dir() const { return sandbox_->dir(); }

  // Lines logged so far that contain the text.
  int logged(const std::string& text) const {
    int n = 0;
    for (const auto& line : log_) n += line.find(text) != std::string::npos;
    return n;
  }

  std::optional<kit::Sandbox> sandbox_;
  std::shared_ptr<sec::Keychain> keychain_ = sec::Keychain::inMemory();
  std::vector<std::string> log_;
};

// A session in a chosen state with a chosen token, for the layers that read one.
class TestSession : public FNSession {
 public:
  TestSession(FNSessionState state, std::shared_ptr<FNAccessTokenData> token)
      : FNSession(BareTag{}, std::string("test-app")) {
    setState(state);
    setAccessTokenData(std::move(token));
  }
};

// Counts a session state handler's calls and keeps the last state and error.
struct SessionHandlerCall {
  int count = 0;
  FNSessionState state = FNSessionState::Created;
  std::optional<base::Error> error;
  FNSessionStateHandler handler() {
    return [this](const std::shared_ptr<FNSession>&, FNSessionState s, const base::Error* e) {
      ++count;
      state = s;
      error = e ? std::optional(*e) : std::nullopt;
    };
  }
};

}  // namespace fntest
