#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/services/accounts.h"

class FNSession;
enum class FNSessionDefaultAudience : std::int32_t;

// The SDK's one contact with the device's account store: asks for access to
// the device's Friendnet account with the application id, permissions and
// audience, hands back the account's token, and renews stale credentials.
// On a device without the Friendnet account type every request fails and
// the session moves on to its other login methods. Handlers run on the main
// thread. Main thread.
class FNSystemAccountStoreAdapter {
 public:
  // (token or nullopt, error or null)
  using AccessHandler =
      std::function<void(const std::optional<std::string>& token, const base::Error* error)>;
  // (renewal result: 0 renewed, 1 rejected, 2 failed; error or null)
  using RenewHandler = std::function<void(int result, const base::Error* error)>;

  FNSystemAccountStoreAdapter();

  // Made on first use; a shared instance set to null stays null.
  static std::shared_ptr<FNSystemAccountStoreAdapter> sharedInstance();
  static void setSharedInstance(std::shared_ptr<FNSystemAccountStoreAdapter> adapter);

  // Renew before the next access request; kept in the user defaults.
  bool forceBlockingRenew() const { return forceBlockingRenew_; }
  void setForceBlockingRenew(bool on);
  const std::shared_ptr<services::AccountStore>& accountStore() const { return accountStore_; }
  // Null when the device has no Friendnet account type.
  const std::shared_ptr<const services::AccountType>& accountTypeFN() const {
    return accountTypeFN_;
  }

  // Access granted, an account stored and its token non-empty.
  bool canRequestAccessWithoutUI() const;

  // Raises for a missing application id, and for publish permissions
  // without an audience in a re-authorisation.
  void requestAccessToFriendnetAccountStore(std::vector<std::string> permissions,
                                            FNSessionDefaultAudience defaultAudience,
                                            bool isReauthorize,
                                            const std::optional<std::string>& appID,
                                            const FNSession* session, AccessHandler handler);
  // With the session's permissions, last audience and application id.
  void requestAccessToFriendnetAccountStore(const std::shared_ptr<FNSession>& session,
                                            AccessHandler handler);
  void renewSystemAuthorization(RenewHandler handler);

  // The user-defaults key of forceBlockingRenew.
  static std::string forceBlockingRenewKey();
  // Drops the shared adapter so the next use makes a fresh one (tests).
  static void resetForTesting();

 private:
  services::AccountPtr firstAccount() const;

  bool forceBlockingRenew_ = false;
  std::shared_ptr<services::AccountStore> accountStore_;
  std::shared_ptr<const services::AccountType> accountTypeFN_;
};
