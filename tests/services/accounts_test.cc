/*
 * Tests the account store against a scripted device. Accounts are seeded through DeviceAccounts,
 * setServices changes the scripted prompt answers, and each access request runs the event loop
 * until its completion handler fires. The tests check that access starts ungranted, that a denial
 * sticks until resetAccessGrants, that the Friendnet type needs configuration plus an app id, and
 * that tokens and secrets live in the keychain rather than in the device settings text.
 */
#include "platform/services/accounts.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/base/thread.h"
#include "tests/services/services_fixture.h"

namespace {

using namespace services;

// Filled by the completion handler, possibly on another thread; done is atomic so runUntil's
// predicate can poll it, and the other fields are written under mutex before done is set.
struct AccessResult {
  std::mutex mutex;
  std::atomic<bool> done{false};
  bool granted = false;
  // Starts true so a test sees false only if the handler really ran off the main thread.
  bool onMain = true;
  std::optional<base::Error> error;
};

class AccountsTest : public servicestest::ServicesTest {
 protected:
  // Each result is owned by results_ through a unique_ptr, so the returned reference and the
  // handler's raw pointer stay valid as later requests grow the vector.
  AccessResult& request(const AccountType& type, const base::Dictionary& options = {}) {
    results_.push_back(std::make_unique<AccessResult>());
    AccessResult* r = results_.back().get();
    AccountStore().requestAccessToAccountsWithType(
        type, options, [r](bool granted, std::optional<base::Error> error) {
          std::lock_guard lock(r->mutex);
          r->granted = granted;
          r->error = error;
          r->onMain = base::isMainThread();
          r->done = true;
        });
    // If the handler never fires, this records a failure but still returns the result with done
    // false.
    EXPECT_TRUE(runUntil([r] { return r->done.load(); }));
    return *r;
  }
  std::vector<std::unique_ptr<AccessResult>> results_;
};

TEST_F(AccountsTest, GrantedAccessListsTheDeviceAccountsWithTokensFromTheKeychain) {
  auto id =
      DeviceAccounts::add(kAccountTypeIdentifierTwitter, "kvt_fan", "KVT Fan", "tok-1", "secret-1");
  ASSERT_TRUE(id);
  ASSERT_TRUE(DeviceAccounts::add(kAccountTypeIdentifierTwitter, "second", "", "tok-2", "s-2"));

  AccountStore store;
  auto type = store.accountTypeWithAccountTypeIdentifier(kAccountTypeIdentifierTwitter);
  ASSERT_TRUE(type);
  // A freshly looked-up type is not granted, and the store lists no accounts for it until access
  // is granted.
  EXPECT_FALSE(type->accessGranted());
  EXPECT_TRUE(store.accountsWithAccountType(*type).empty()) << "nothing before access";

  auto& r = request(*type);
  EXPECT_TRUE(r.granted);
  EXPECT_FALSE(r.error);
  EXPECT_FALSE(r.onMain) << "the handler runs on a framework queue";
  EXPECT_TRUE(type->accessGranted());

  // A new store instance also sees both accounts, so the grant is not tied to the store that
  // asked.
  auto accounts = AccountStore().accountsWithAccountType(*type);
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0]->username(), "kvt_fan");
  EXPECT_EQ(accounts[0]->identifier(), *id);
  EXPECT_EQ(accounts[0]->fullName(), "KVT Fan");
  // For this type the description is the username with an @ prefix, e.g. kvt_fan gives @kvt_fan.
  EXPECT_EQ(accounts[0]->accountDescription(), "@kvt_fan");
  ASSERT_TRUE(accounts[0]->credential());
  EXPECT_EQ(accounts[0]->credential()->oauthToken, "tok-1");
  EXPECT_EQ(accounts[1]->username(), "second");

  // The secrets are in the keychain, not in the device settings.
  std::string settingsText = base::device()->accounts.description();
  // The settings description must contain neither the secret nor the token, while secretsFor below
  // still returns them by account id.
  EXPECT_EQ(settingsText.find("secret-1"), std::string::npos) << settingsText;
  EXPECT_EQ(settingsText.find("tok-1"), std::string::npos) << settingsText;
  auto secrets = DeviceAccounts::secretsFor(*id);
  ASSERT_TRUE(secrets);
  EXPECT_EQ(secrets->secret, "secret-1");
}

TEST_F(AccountsTest, DeniedAccessIsRememberedAndReportsCodeSeven) {
  ASSERT_TRUE(DeviceAccounts::add(kAccountTypeIdentifierTwitter, "kvt_fan", "", "t", "s"));
  // Scripts the user's reply to the access prompt as a refusal.
  setServices([](ServiceSettings& s) { s.twitterAccessAnswer = false; });
  auto type = AccountStore().accountTypeWithAccountTypeIdentifier(kAccountTypeIdentifierTwitter);
  ASSERT_TRUE(type);

  auto& first = request(*type);
  EXPECT_FALSE(first.granted);
  ASSERT_TRUE(first.error);
  EXPECT_EQ(first.error->domain(), kAccountErrorDomain);
  EXPECT_EQ(first.error->code(), kAccountErrorPermissionDenied);
  EXPECT_TRUE(AccountStore().accountsWithAccountType(*type).empty());

  // The user is asked once: a later answer in the settings changes nothing.
  setServices([](ServiceSettings& s) { s.twitterAccessAnswer = true; });
  EXPECT_FALSE(request(*type).granted);
  // Clearing the remembered grants makes the next request prompt again and pick up the scripted
  // yes.
  AccountStore::resetAccessGrants();
  EXPECT_TRUE(request(*type).granted);
}

TEST_F(AccountsTest, TwitterAccessWithoutAccountsIsGrantedAndEmpty) {
  // With no accounts on the device, Twitter access still succeeds without error and lists nothing.
  auto type = AccountStore().accountTypeWithAccountTypeIdentifier(kAccountTypeIdentifierTwitter);
  auto& r = request(*type);
  EXPECT_TRUE(r.granted);
  EXPECT_FALSE(r.error);
  EXPECT_TRUE(AccountStore().accountsWithAccountType(*type).empty());
}

TEST_F(AccountsTest, TheSocialNetworksAccountTypeIsAbsentUnlessConfigured) {
  // The Friendnet type is absent until friendnetAccountTypeAvailable is set, and an unknown
  // identifier is absent as well.
  EXPECT_FALSE(
      AccountStore().accountTypeWithAccountTypeIdentifier(kAccountTypeIdentifierFriendnet));
  EXPECT_FALSE(AccountStore().accountTypeWithAccountTypeIdentifier("SomethingElse"));

  setServices([](ServiceSettings& s) { s.friendnetAccountTypeAvailable = true; });
  auto type = AccountStore().accountTypeWithAccountTypeIdentifier(kAccountTypeIdentifierFriendnet);
  ASSERT_TRUE(type);
  base::Dictionary options{{kFriendnetAppIdKey, "123"},
                           {kFriendnetPermissionsKey, base::Array{"email"}},
                           {kFriendnetAudienceKey, kFriendnetAudienceFriends}};

  // Full options but no Friendnet account on the device gives AccountNotFound.
  auto& none = request(*type, options);
  EXPECT_FALSE(none.granted);
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->code(), kAccountErrorAccountNotFound);

  ASSERT_TRUE(DeviceAccounts::add(kAccountTypeIdentifierFriendnet, "fan@example.org", "Fan",
                                  "fn-token", ""));
  // An account now exists, but with no options there is no app id, giving AccessInfoInvalid.
  auto& noAppId = request(*type);
  EXPECT_FALSE(noAppId.granted);
  ASSERT_TRUE(noAppId.error);
  EXPECT_EQ(noAppId.error->code(), kAccountErrorAccessInfoInvalid);

  auto& ok = request(*type, options);
  EXPECT_TRUE(ok.granted);
  auto accounts = AccountStore().accountsWithAccountType(*type);
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]->credential()->oauthToken, "fn-token");
}

TEST_F(AccountsTest, RenewalNeedsTheAccountOnTheDevice) {
  setServices([](ServiceSettings& s) { s.friendnetAccountTypeAvailable = true; });
  auto id = DeviceAccounts::add(kAccountTypeIdentifierFriendnet, "fan", "", "fn-token", "");
  ASSERT_TRUE(id);
  auto type = AccountStore().accountTypeWithAccountTypeIdentifier(kAccountTypeIdentifierFriendnet);
  // The app id alone is enough for the grant; permissions and audience are not required.
  ASSERT_TRUE(request(*type, {{kFriendnetAppIdKey, "123"}}).granted);
  auto account = AccountStore().accountWithIdentifier(*id);
  ASSERT_TRUE(account);

  // done and out live in this lambda's own frame and are captured by reference, so it must wait
  // for the handler before returning them.
  auto renew = [this, &account] {
    std::atomic<bool> done{false};
    std::pair<AccountCredentialRenewResult, std::optional<base::Error>> out;
    AccountStore().renewCredentialsForAccount(
        *account, [&](AccountCredentialRenewResult result, std::optional<base::Error> error) {
          out = {result, error};
          done = true;
        });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    return out;
  };
  EXPECT_EQ(renew().first, AccountCredentialRenewResult::Renewed);

  // Removing the device account makes the next renewal Rejected with AccountNotFound and takes its
  // keychain secrets with it.
  DeviceAccounts::remove(*id);
  auto [result, error] = renew();
  EXPECT_EQ(result, AccountCredentialRenewResult::Rejected);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kAccountErrorAccountNotFound);
  EXPECT_FALSE(DeviceAccounts::secretsFor(*id)) << "the credential goes with the account";
}

}  // namespace
