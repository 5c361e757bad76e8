#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/clock.h"
#include "platform/security/keychain.h"
#include "platform/ui/device_log.h"
#include "sdk/friendnet/data_disk_cache.h"
#include "sdk/friendnet/insights.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/session_token_caching_strategy.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/system_account_store_adapter.h"
#include "sdk/friendnet/utility.h"
#include "tests/kit/test_server.h"

namespace shelltest {

// The Friendnet SDK in a fresh state for one test: its own keychain, a
// quiet log, no active session, and every Graph, REST and login-page
// address on a loopback Graph server. Restores the SDK afterwards.
class FriendnetScope {
 public:
  FriendnetScope() {
    sec::setDefaultKeychain(keychain_);
    ui::DeviceLog::shared().clear();
    reset();
    FNLogger::setSinkForTesting([](const std::string&) {});
    FNSettings::setGraphBaseURL(graph_.url(""));
    FNSettings::setRestBaseURL(graph_.url("/rest/"));
    FNSettings::setDialogBaseURL(graph_.url("/dialog/"));
  }
  ~FriendnetScope() {
    reset();
    FNLogger::setSinkForTesting(nullptr);
    sec::setDefaultKeychain(nullptr);
  }
  FriendnetScope(const FriendnetScope&) = delete;
  FriendnetScope& operator=(const FriendnetScope&) = delete;

  // A token in the SDK's cache, as a login of an earlier run leaves it.
  static void cacheToken(const std::string& token) {
    FNAccessTokenData data(token, std::vector<std::string>{}, rl::now().addingTimeInterval(3600),
                           FNSessionLoginType::FriendnetViaSafari, rl::now());
    FNSessionTokenCachingStrategy::defaultInstance()->cacheFNAccessTokenData(data);
  }
  static std::optional<std::string> cachedToken() {
    auto data = FNSessionTokenCachingStrategy::defaultInstance()->fetchFNAccessTokenData();
    return data ? std::optional(data->accessToken()) : std::nullopt;
  }
  // The login pages the device opened in the browser.
  static std::vector<std::string> openedLoginPages() {
    return ui::DeviceLog::shared().entries("openURL");
  }
  // A parameter of the query of a URL.
  static std::string paramOf(const std::string& url, const std::string& key) {
    auto mark = url.find_first_of("?#");
    if (mark == std::string::npos) return {};
    base::Dictionary d = FNUtility::dictionaryByParsingURLQueryPart(url.substr(mark + 1));
    return d[key].isString() ? d[key].string() : std::string();
  }
  // The answer the login page sends back for the last opened page.
  static std::string loginAnswer(const std::string& appID, const std::string& token) {
    const std::string state = paramOf(openedLoginPages().back(), "state");
    return "fn" + appID + "://authorize#access_token=" + token + "&expires_in=3600&state=" + state;
  }

  kit::TestServer& graph() { return graph_; }

 private:
  static void reset() {
    FNSession::setActiveSession(nullptr);
    FNSession::resetClassStateForTesting();
    FNSettings::resetForTesting();
    FNLogger::resetForTesting();
    FNUtility::resetForTesting();
    FNUtility::resetAppSettingsForTesting();
    FNInsights::resetForTesting();
    FNDataDiskCache::resetSharedCacheForTesting();
    FNSystemAccountStoreAdapter::resetForTesting();
  }

  std::shared_ptr<sec::Keychain> keychain_ = sec::Keychain::inMemory();
  kit::TestServer graph_;
};

}  // namespace shelltest
