/*
 * Provides sharing test data and a scoped loopback setup for the twitter service. StandInItem
 * answers the sharing fields from public optionals and matches only the class name it is given;
 * standIn, vote and song build the common cases. TwitterScope swaps the global service settings
 * for the test server's URL and fixed consumer credentials. It clears device accounts and access
 * grants on entry and exit, and restores the saved settings last. runUntil spins the main loop
 * with a 30-second limit.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runloop/run_loop.h"
#include "platform/services/accounts.h"
#include "platform/services/settings.h"
#include "platform/ui/window.h"
#include "shell/social/kvt_sharing_item.h"
#include "shell/social/kvt_sharing_song.h"
#include "tests/kit/test_server.h"
#include "tests/shell/friendnet_fixture.h"

namespace shelltest {

// Stands in for the timeline's and the live show's items: answers what
// the sharing services read, under the class name it is given.
class StandInItem : public KVTSharingItem {
 public:
  explicit StandInItem(std::string kind) : kind_(std::move(kind)) {}
  // Matches the exact name only, with no fallback to a base class.
  bool isKindOfClass(std::string_view name) const override { return name == kind_; }
  std::optional<std::string> link() const override { return link_; }
  std::optional<std::string> imageUrl() const override { return imageUrl_; }
  std::optional<std::string> id_str() const override { return id_; }
  std::optional<std::string> countryCode() const override { return countryCode_; }
  std::optional<std::string> artistCountryName() const override { return countryName_; }

  std::string kind_;
  // Public so that the helpers and tests can set them; any field left unset reads as nullopt.
  std::optional<std::string> link_, imageUrl_, id_, countryCode_, countryName_;
};

inline std::shared_ptr<StandInItem> standIn(std::string kind, std::string link = {}) {
  auto item = std::make_shared<StandInItem>(std::move(kind));
  // An empty link leaves link_ unset, so this helper cannot give an item an empty-string link.
  if (!link.empty()) item->link_ = link;
  return item;
}

inline std::shared_ptr<StandInItem> vote(std::string code, std::string country) {
  auto item = std::make_shared<StandInItem>("KVTVotingTableEntry");
  item->countryCode_ = std::move(code);
  item->countryName_ = std::move(country);
  return item;
}

// Passing nullopt gives a song with no purchase URL. Title and artist are the same for every song.
inline std::shared_ptr<KVTSharingSong> song(std::optional<std::string> url) {
  auto s = std::make_shared<KVTSharingSong>();
  s->setTitle("Northern Lights");
  s->setArtist("Mira Vale");
  s->setIosPurchaseUrl(std::move(url));
  return s;
}

// A loopback Twitter-style API with the application's consumer
// credentials set; device accounts are added per test. Restores the
// service settings and the accounts afterwards.
class TwitterScope {
 public:
  TwitterScope() {
    // api_ is already built at this point, because members are constructed before the body runs,
    // so its URL is usable here.
    saved_ = *services::serviceSettings();
    services::ServiceSettings s = saved_;
    s.twitterAPIBaseURL = api_.url("");
    s.twitterConsumerKey = "consumer-key";
    s.twitterConsumerSecret = "consumer-secret";
    s.twitterAccessAnswer = true;
    services::setServiceSettings(s);
    // Grants and accounts are cleared so that no account or consent from an earlier test carries
    // over.
    services::AccountStore::resetAccessGrants();
    services::DeviceAccounts::removeAll();
  }
  // Clears accounts and grants again, then puts back the settings saved on entry.
  ~TwitterScope() {
    services::DeviceAccounts::removeAll();
    services::AccountStore::resetAccessGrants();
    services::setServiceSettings(saved_);
  }
  // Copying would restore the same saved settings twice; one scope owns the restore.
  TwitterScope(const TwitterScope&) = delete;
  TwitterScope& operator=(const TwitterScope&) = delete;

  // Token and secret are derived from the username: user1 gives token-user1 and secret-user1.
  static void addAccount(const std::string& username) {
    services::DeviceAccounts::add(services::kAccountTypeIdentifierTwitter, username, username,
                                  "token-" + username, "secret-" + username);
  }
  static void denyAccess() {
    services::ServiceSettings s = *services::serviceSettings();
    s.twitterAccessAnswer = false;
    services::setServiceSettings(s);
    // Clears the grants already recorded, so the new refusal is the answer that applies
    // afterwards.
    services::AccountStore::resetAccessGrants();
  }
  kit::TestServer& api() { return api_; }

 private:
  services::ServiceSettings saved_;
  kit::TestServer api_;
};

// Runs the main loop until `done` holds (framework queues included).
inline bool runUntil(const std::function<bool()>& done) {
  // Hands back the run loop's result once done holds or the 30-second limit passes.
  return rl::RunLoop::main().runUntil(done, 30);
}

}  // namespace shelltest
