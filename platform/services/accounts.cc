/*
 * Keeps third-party account entries in the device settings and their OAuth secrets as one
 * generic-password keychain item per account, keyed by the account identifier. The store only
 * lists the accounts of types the user has granted. Each grant is asked once through askUser,
 * which takes the answer from the service settings and keeps it in a mutex-guarded, process-wide
 * map until resetAccessGrants clears it. DeviceAccounts writes the keychain item before the
 * settings entry, so an account is never listed without its secrets having been stored first.
 */
#include "platform/services/accounts.h"

#include <map>
#include <mutex>

#include "platform/base/device_settings.h"
#include "platform/base/json.h"
#include "platform/base/uuid.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/security/keychain.h"
#include "platform/services/settings.h"

namespace services {

namespace {

// Where account credentials rest in the keychain (one item per account).
constexpr const char* kCredentialService = "DeviceAccountCredentials";

// Maps each account type identifier to its remembered answer; the mutex guards the map because
// access requests and account listings may run on different threads.
struct Grants {
  std::mutex mutex;
  std::map<std::string, bool> answers;
};

// A function-local static, built on first use and shared by every AccountStore.
Grants& grants() {
  static Grants g;
  return g;
}

// Twitter is always known; Friendnet is known only while the service settings make it available.
bool knownType(const std::string& identifier) {
  if (identifier == kAccountTypeIdentifierTwitter) return true;
  if (identifier == kAccountTypeIdentifierFriendnet)
    return serviceSettings()->friendnetAccountTypeAvailable;
  return false;
}

// Only reads an answer already given and never asks, so listings before any request see no access.
std::optional<bool> rememberedAnswer(const std::string& type) {
  auto& g = grants();
  std::lock_guard lock(g.mutex);
  auto it = g.answers.find(type);
  if (it == g.answers.end()) return std::nullopt;
  return it->second;
}

// The lock is held from lookup to insert, so two concurrent first requests for a type record one
// answer. Any type other than Friendnet takes the Twitter answer.
bool askUser(const std::string& type) {
  auto& g = grants();
  std::lock_guard lock(g.mutex);
  auto it = g.answers.find(type);
  if (it != g.answers.end()) return it->second;
  auto settings = serviceSettings();
  bool answer = type == kAccountTypeIdentifierFriendnet ? settings->friendnetAccessAnswer
                                                        : settings->twitterAccessAnswer;
  g.answers[type] = answer;
  return answer;
}

// Every configured account of the type, whatever the grants.
std::vector<AccountPtr> configuredAccounts(const std::string& typeIdentifier) {
  // Every entry shares the one AccountType made below. Entries with an empty identifier are
  // skipped, since the identifier keys the keychain item.
  std::vector<AccountPtr> out;
  if (!knownType(typeIdentifier)) return out;
  auto type = std::make_shared<const AccountType>(typeIdentifier);
  for (const auto& entry : base::device()->accounts.array()) {
    if (entry["type"].string() != typeIdentifier) continue;
    const std::string& identifier = entry["identifier"].string();
    if (identifier.empty()) continue;
    out.push_back(std::make_shared<const Account>(type, identifier, entry["username"].string(),
                                                  entry["fullName"].string()));
  }
  return out;
}

// The same query both finds and stores an account's item, so reading, replacing and removing
// always address one item per identifier.
sec::Query credentialQuery(const std::string& identifier) {
  sec::Query q;
  q.itemClass = sec::ItemClass::GenericPassword;
  q.service = kCredentialService;
  q.account = identifier;
  return q;
}

base::Error accountError(std::int64_t code, const std::string& description) {
  return base::Error::withDescription(kAccountErrorDomain, code, description);
}

}  // namespace

std::string AccountType::accountTypeDescription() const {
  if (identifier_ == kAccountTypeIdentifierTwitter) return "Twitter";
  if (identifier_ == kAccountTypeIdentifierFriendnet) return "Friendnet";
  return identifier_;
}

// False until a request has recorded a yes; an earlier no also reads as false.
bool AccountType::accessGranted() const { return rememberedAnswer(identifier_).value_or(false); }

Account::Account(std::shared_ptr<const AccountType> type, std::string identifier,
                 std::string username, std::string fullName)
    : type_(std::move(type)),
      identifier_(std::move(identifier)),
      username_(std::move(username)),
      fullName_(std::move(fullName)) {}

std::string Account::accountDescription() const {
  // Only Twitter names get the at sign, so a username "ann" reads "@ann".
  if (type_ && type_->identifier() == kAccountTypeIdentifierTwitter) return "@" + username_;
  return username_;
}

// Only the OAuth token is exposed; the token secret stays in the keychain.
std::optional<AccountCredential> Account::credential() const {
  auto secrets = DeviceAccounts::secretsFor(identifier_);
  if (!secrets) return std::nullopt;
  return AccountCredential{secrets->token};
}

std::shared_ptr<const AccountType> AccountStore::accountTypeWithAccountTypeIdentifier(
    const std::string& identifier) const {
  if (!knownType(identifier)) return nullptr;
  return std::make_shared<const AccountType>(identifier);
}

std::vector<AccountPtr> AccountStore::accountsWithAccountType(const AccountType& type) const {
  if (!type.accessGranted()) return {};
  return configuredAccounts(type.identifier());
}

// Types are visited in a fixed order, Twitter before Friendnet, so the list is grouped by type.
std::vector<AccountPtr> AccountStore::accounts() const {
  std::vector<AccountPtr> out;
  for (const char* id : {kAccountTypeIdentifierTwitter, kAccountTypeIdentifierFriendnet}) {
    if (!rememberedAnswer(id).value_or(false)) continue;
    auto list = configuredAccounts(id);
    out.insert(out.end(), list.begin(), list.end());
  }
  return out;
}

// Searches only the granted accounts, so an ungranted or unknown identifier gives null.
AccountPtr AccountStore::accountWithIdentifier(const std::string& identifier) const {
  for (const auto& account : accounts())
    if (account->identifier() == identifier) return account;
  return nullptr;
}

void AccountStore::requestAccessToAccountsWithType(const AccountType& type,
                                                   const base::Dictionary& options,
                                                   AccessHandler handler) {
  std::string id = type.identifier();
  bool granted = false;
  std::optional<base::Error> error;
  // The checks run in order, and the first failure wins. The user is asked only after the type,
  // the app identifier and, for Friendnet, a configured account all pass.
  if (!knownType(id)) {
    error = accountError(kAccountErrorAccountTypeInvalid, "The account type is invalid.");
  } else if (id == kAccountTypeIdentifierFriendnet &&
             options[kFriendnetAppIdKey].string().empty()) {
    error = accountError(kAccountErrorAccessInfoInvalid,
                         "The application identifier is missing from the access options.");
  } else if (id == kAccountTypeIdentifierFriendnet && configuredAccounts(id).empty()) {
    error = accountError(kAccountErrorAccountNotFound,
                         "The Friendnet account has not been configured on the device.");
  } else if (askUser(id)) {
    granted = true;
  } else if (!serviceSettings()->accessDeniedWithoutError) {
    error = accountError(kAccountErrorPermissionDenied, "Access to the accounts was denied.");
  }
  // Even without a handler the answer has already been remembered by askUser. With one, the result
  // is delivered asynchronously on the global queue, never within this call.
  if (!handler) return;
  rl::globalQueue()->async(
      [handler = std::move(handler), granted, error]() { handler(granted, error); });
}

void AccountStore::renewCredentialsForAccount(const Account& account, RenewHandler handler) {
  AccountCredentialRenewResult result = AccountCredentialRenewResult::Renewed;
  std::optional<base::Error> error;
  bool present = false;
  // Without a type, present stays false, so the access check below only runs when accountType() is
  // set.
  if (account.accountType()) {
    for (const auto& a : configuredAccounts(account.accountType()->identifier()))
      if (a->identifier() == account.identifier()) present = true;
  }
  // A missing account is reported before a denied grant; the credentials are never actually
  // renewed, only vetted.
  if (!present || !DeviceAccounts::secretsFor(account.identifier())) {
    result = AccountCredentialRenewResult::Rejected;
    error = accountError(kAccountErrorAccountNotFound, "The account is not on the device.");
  } else if (!account.accountType()->accessGranted()) {
    result = AccountCredentialRenewResult::Rejected;
    error = accountError(kAccountErrorPermissionDenied, "Access to the accounts was denied.");
  }
  if (!handler) return;
  rl::globalQueue()->async(
      [handler = std::move(handler), result, error]() { handler(result, error); });
}

// The next request asks again, reading the current service settings.
void AccountStore::resetAccessGrants() {
  auto& g = grants();
  std::lock_guard lock(g.mutex);
  g.answers.clear();
}

std::optional<std::string> DeviceAccounts::add(
    const std::string& typeIdentifier, const std::string& username, const std::string& fullName,
    const std::string& oauthToken, const std::string& oauthTokenSecret, std::string identifier) {
  // An empty identifier means a new account, named by a fresh UUID.
  if (identifier.empty()) identifier = base::UUID().string();
  base::Dictionary secrets{{"oauth_token", oauthToken}, {"oauth_token_secret", oauthTokenSecret}};
  auto json = base::JSONSerialization::dataWithJSONObject(base::Value(secrets));
  if (!json) return std::nullopt;
  sec::Query item = credentialQuery(identifier);
  item.data = base::Data(json->begin(), json->end());
  item.accessible = sec::Accessibility::AfterFirstUnlockThisDeviceOnly;
  auto keychain = sec::defaultKeychain();
  // Replacing by the same query overwrites an earlier item for this identifier. If the keychain is
  // missing or fails, the settings are left untouched.
  if (!keychain || keychain->replace(credentialQuery(identifier), item) != sec::kSuccess)
    return std::nullopt;

  // Works on a copy of the settings and publishes it whole. An older entry with the same
  // identifier is dropped and the new one appended at the end.
  base::DeviceSettings settings = *base::device();
  base::Array list;
  for (const auto& entry : settings.accounts.array())
    if (entry["identifier"].string() != identifier) list.push_back(entry);
  list.push_back(base::Value(base::Dictionary{{"type", typeIdentifier},
                                              {"identifier", identifier},
                                              {"username", username},
                                              {"fullName", fullName}}));
  settings.accounts = base::Value(std::move(list));
  base::setDevice(std::move(settings));
  return identifier;
}

void DeviceAccounts::remove(const std::string& identifier) {
  // The keychain removal is best effort; the settings entry goes whether or not the keychain is
  // available.
  if (auto keychain = sec::defaultKeychain()) keychain->remove(credentialQuery(identifier));
  base::DeviceSettings settings = *base::device();
  base::Array list;
  for (const auto& entry : settings.accounts.array())
    if (entry["identifier"].string() != identifier) list.push_back(entry);
  settings.accounts = base::Value(std::move(list));
  base::setDevice(std::move(settings));
}

void DeviceAccounts::removeAll() {
  // Only entries with an identifier have a keychain item to remove; then the whole list is emptied
  // in one settings write.
  for (const auto& entry : base::device()->accounts.array()) {
    const std::string& identifier = entry["identifier"].string();
    if (!identifier.empty())
      if (auto keychain = sec::defaultKeychain()) keychain->remove(credentialQuery(identifier));
  }
  base::DeviceSettings settings = *base::device();
  settings.accounts = base::Value(base::Array{});
  base::setDevice(std::move(settings));
}

std::optional<DeviceAccounts::Secrets> DeviceAccounts::secretsFor(const std::string& identifier) {
  if (identifier.empty()) return std::nullopt;
  auto keychain = sec::defaultKeychain();
  if (!keychain) return std::nullopt;
  sec::Query q = credentialQuery(identifier);
  q.returnData = true;
  std::vector<sec::Match> matches;
  // Only the first match is read; a missing item or a keychain error both give no secrets.
  if (keychain->copyMatching(q, &matches) != sec::kSuccess || matches.empty()) return std::nullopt;
  base::Value v = base::JSONSerialization::JSONObjectWithData(matches.front().data);
  // Data that does not parse to a JSON object is treated as no secrets.
  if (!v.isDictionary()) return std::nullopt;
  return Secrets{v["oauth_token"].string(), v["oauth_token_secret"].string()};
}

}  // namespace services
