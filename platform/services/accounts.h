#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace services {

// Account type identifiers.
inline constexpr const char* kAccountTypeIdentifierTwitter = "AccountTypeIdentifierTwitter";
inline constexpr const char* kAccountTypeIdentifierFriendnet = "AccountTypeIdentifierFriendnet";

// Errors of the account store.
inline constexpr const char* kAccountErrorDomain = "ACErrorDomain";
inline constexpr std::int64_t kAccountErrorUnknown = 1;
inline constexpr std::int64_t kAccountErrorAuthenticationFailed = 3;
inline constexpr std::int64_t kAccountErrorAccountTypeInvalid = 4;
inline constexpr std::int64_t kAccountErrorAccountNotFound = 6;
inline constexpr std::int64_t kAccountErrorPermissionDenied = 7;
inline constexpr std::int64_t kAccountErrorAccessInfoInvalid = 8;

// Options of an access request for the social network's accounts.
inline constexpr const char* kFriendnetAppIdKey = "ACFriendnetAppIdKey";
inline constexpr const char* kFriendnetPermissionsKey = "ACFriendnetPermissionsKey";
inline constexpr const char* kFriendnetAudienceKey = "ACFriendnetAudienceKey";
inline constexpr const char* kFriendnetAudienceEveryone = "everyone";
inline constexpr const char* kFriendnetAudienceFriends = "friends";
inline constexpr const char* kFriendnetAudienceOnlyMe = "me";

// A kind of account the device knows. Any thread.
class AccountType {
 public:
  explicit AccountType(std::string identifier) : identifier_(std::move(identifier)) {}
  const std::string& identifier() const { return identifier_; }
  std::string accountTypeDescription() const;
  // Whether the user has granted this application access to these accounts.
  bool accessGranted() const;

 private:
  std::string identifier_;
};

// What an application may read of an account's credential: the token
// alone. The token secret stays with the device and only signs requests.
struct AccountCredential {
  std::string oauthToken;
};

// One account configured on the device (settings "accounts"). Its
// credential lives in the keychain, never in the settings. Any thread.
class Account {
 public:
  Account(std::shared_ptr<const AccountType> type, std::string identifier, std::string username,
          std::string fullName);

  const std::shared_ptr<const AccountType>& accountType() const { return type_; }
  const std::string& identifier() const { return identifier_; }
  const std::string& username() const { return username_; }
  const std::string& fullName() const { return fullName_; }
  // "@username" style text the settings show.
  std::string accountDescription() const;
  // The token from the keychain; none when the device holds no credential
  // for the account.
  std::optional<AccountCredential> credential() const;

 private:
  std::shared_ptr<const AccountType> type_;
  std::string identifier_;
  std::string username_;
  std::string fullName_;
};
using AccountPtr = std::shared_ptr<const Account>;

enum class AccountCredentialRenewResult { Renewed = 0, Rejected = 1, Failed = 2 };

// The application's view of the device's accounts. A fresh store may be
// made for each operation; the grants it hands out are the device's.
// Handlers run on a global queue, never on the calling thread. Any thread.
class AccountStore {
 public:
  using AccessHandler = std::function<void(bool granted, std::optional<base::Error> error)>;
  using RenewHandler =
      std::function<void(AccountCredentialRenewResult result, std::optional<base::Error> error)>;

  // Null for a type the device does not know (the social network's type
  // unless the settings make it available).
  std::shared_ptr<const AccountType> accountTypeWithAccountTypeIdentifier(
      const std::string& identifier) const;
  // The type's accounts in the device's order; empty until access is granted.
  std::vector<AccountPtr> accountsWithAccountType(const AccountType& type) const;
  // Every account of a type with access granted.
  std::vector<AccountPtr> accounts() const;
  AccountPtr accountWithIdentifier(const std::string& identifier) const;

  // Asks the user (the settings' answer, remembered afterwards) for access
  // to the type's accounts. Denied: false with kAccountErrorPermissionDenied.
  // The social network's type needs kFriendnetAppIdKey and at least one
  // account (kAccountErrorAccountNotFound otherwise); Twitter access is
  // granted even with no account on the device.
  void requestAccessToAccountsWithType(const AccountType& type, const base::Dictionary& options,
                                       AccessHandler handler);
  void requestAccessToAccountsWithType(const AccountType& type, AccessHandler handler) {
    requestAccessToAccountsWithType(type, {}, std::move(handler));
  }
  // Renewed for an account still on the device with a credential, else
  // rejected with an error.
  void renewCredentialsForAccount(const Account& account, RenewHandler handler);

  // Forgets every remembered answer (tests; a fresh device).
  static void resetAccessGrants();
};

// The device side: configures accounts as the settings application would.
// Any thread.
class DeviceAccounts {
 public:
  // Adds an account to the device settings and its OAuth token and secret
  // to the keychain. An empty identifier gets a new one; returns the
  // identifier, or nothing when the keychain refused the credential.
  static std::optional<std::string> add(const std::string& typeIdentifier,
                                        const std::string& username, const std::string& fullName,
                                        const std::string& oauthToken,
                                        const std::string& oauthTokenSecret,
                                        std::string identifier = {});
  // Removes an account and its credential.
  static void remove(const std::string& identifier);
  // Removes every account.
  static void removeAll();

  // The token and secret a signed request uses; none when absent.
  struct Secrets {
    std::string token;
    std::string secret;
  };
  static std::optional<Secrets> secretsFor(const std::string& identifier);
};

}  // namespace services
