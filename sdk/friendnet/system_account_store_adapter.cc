/*
 * Wraps the system account store for the social network's account type. It offers a lazily made
 * shared instance, a force-renew flag persisted in user defaults, and an asynchronous request for
 * access that yields the first account's OAuth token or an error. A request builds store options
 * from the permissions, audience and app id. When force-renew is set and an account exists, it
 * renews credentials first and continues only if renewal returns 0. Every path that reaches a
 * handler does so through the main queue, either directly or from within a callback already
 * running there.
 */
#include "sdk/friendnet/system_account_store_adapter.h"

#include <mutex>

#include "platform/base/user_defaults.h"
#include "platform/runloop/dispatch_queue.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

// made is kept apart from adapter so that setSharedInstance(nullptr) sticks: sharedInstance then
// returns null instead of building a new adapter.
struct AdapterState {
  std::mutex mutex;
  bool made = false;
  std::shared_ptr<FNSystemAccountStoreAdapter> adapter;
};

AdapterState& adapterState() {
  static AdapterState s;
  return s;
}

// Always asynchronous, even on the main thread, so handlers run after the current call has
// returned.
void onMain(std::function<void()> block) { rl::mainQueue()->async(std::move(block)); }

}  // namespace

std::string FNSystemAccountStoreAdapter::forceBlockingRenewKey() {
  return FNSettings::prefixed(":ForceBlockingRenewKey");
}

// The persisted flag survives launches. accountTypeFN_ is computed from accountStore_, which works
// because members are initialized in the class's declaration order.
FNSystemAccountStoreAdapter::FNSystemAccountStoreAdapter()
    : forceBlockingRenew_(
          base::UserDefaults::standardUserDefaults()->boolForKey(forceBlockingRenewKey())),
      accountStore_(std::make_shared<services::AccountStore>()),
      accountTypeFN_(accountStore_->accountTypeWithAccountTypeIdentifier(
          services::kAccountTypeIdentifierFriendnet)) {}

std::shared_ptr<FNSystemAccountStoreAdapter> FNSystemAccountStoreAdapter::sharedInstance() {
  auto& s = adapterState();
  std::lock_guard lock(s.mutex);
  if (!s.made) {
    s.made = true;
    s.adapter = std::make_shared<FNSystemAccountStoreAdapter>();
  }
  return s.adapter;
}

void FNSystemAccountStoreAdapter::setSharedInstance(
    std::shared_ptr<FNSystemAccountStoreAdapter> adapter) {
  auto& s = adapterState();
  std::lock_guard lock(s.mutex);
  s.made = true;
  s.adapter = std::move(adapter);
}

void FNSystemAccountStoreAdapter::resetForTesting() {
  auto& s = adapterState();
  std::lock_guard lock(s.mutex);
  s.made = false;
  s.adapter.reset();
}

void FNSystemAccountStoreAdapter::setForceBlockingRenew(bool on) {
  // An unchanged value skips the defaults write and sync.
  if (forceBlockingRenew_ == on) return;
  forceBlockingRenew_ = on;
  auto defaults = base::UserDefaults::standardUserDefaults();
  defaults->setBool(forceBlockingRenewKey(), on);
  defaults->synchronize();
}

services::AccountPtr FNSystemAccountStoreAdapter::firstAccount() const {
  if (!accountStore_ || !accountTypeFN_) return nullptr;
  auto accounts = accountStore_->accountsWithAccountType(*accountTypeFN_);
  return accounts.empty() ? nullptr : accounts.front();
}

bool FNSystemAccountStoreAdapter::canRequestAccessWithoutUI() const {
  // Needs granted access, at least one account, and a credential with a non-empty OAuth token; any
  // missing piece gives false.
  if (!accountTypeFN_ || !accountTypeFN_->accessGranted()) return false;
  auto account = firstAccount();
  if (!account) return false;
  auto credential = account->credential();
  return credential && !credential->oauthToken.empty();
}

void FNSystemAccountStoreAdapter::requestAccessToFriendnetAccountStore(
    const std::shared_ptr<FNSession>& session, AccessHandler handler) {
  requestAccessToFriendnetAccountStore(session->permissions(),
                                       session->lastRequestedSystemAudience(), false,
                                       session->appID(), session.get(), std::move(handler));
}

void FNSystemAccountStoreAdapter::requestAccessToFriendnetAccountStore(
    std::vector<std::string> permissions, FNSessionDefaultAudience defaultAudience,
    bool isReauthorize, const std::optional<std::string>& appID, const FNSession* session,
    AccessHandler handler) {
  // A missing app id throws before any store call or handler.
  if (!appID) throw base::Exception(base::kInvalidArgumentException, "appID cannot be nil");
  if (FNUtility::areAllPermissionsReadPermissions(permissions))
    permissions = FNUtility::addBasicInfoPermission(permissions);

  const char* audience = nullptr;
  switch (defaultAudience) {
    case FNSessionDefaultAudience::Everyone:
      audience = services::kFriendnetAudienceEveryone;
      break;
    case FNSessionDefaultAudience::Friends:
      audience = services::kFriendnetAudienceFriends;
      break;
    case FNSessionDefaultAudience::OnlyMe:
      audience = services::kFriendnetAudienceOnlyMe;
      break;
    // Any other audience leaves audience null, so no audience option is sent.
    default:
      break;
  }
  if (!audience && isReauthorize) {
    for (const auto& p : permissions) {
      // rfind at position 0 is a prefix test: "publish_actions" matches, "user_publish" does not.
      if (p.rfind("publish", 0) == 0) {
        FNRaiseInvalidOperation(
            "FNSession: One or more publish permission was requested without specifying an "
            "audience; use FNSessionDefaultAudienceJustMe, FNSessionDefaultAudienceFriends, or "
            "FNSessionDefaultAudienceEveryone");
      }
    }
  }
  base::Array permissionValues;
  for (const auto& p : permissions) permissionValues.emplace_back(p);
  base::Dictionary options{{services::kFriendnetAppIdKey, *appID},
                           {services::kFriendnetPermissionsKey, base::Value(permissionValues)}};
  if (audience) options.set(services::kFriendnetAudienceKey, audience);

  // What a failure without an error says; built now, while the session is here.
  base::Error disallowed(FNErrorKeys::domain(), kFNErrorLoginFailedOrCancelled,
                         {{FNErrorKeys::loginFailedReason(),
                           FNSettings::prefixed(":SystemLoginDisallowedWithoutError")}});
  // The session pointer is used only here; the lambdas receive copies of the error, never the
  // session.
  if (session) FNErrorAttach(disallowed, session, nullptr);

  // Captures this, so the adapter must stay alive until the store's callback has run.
  auto request = [this, options, handler, disallowed] {
    if (!accountTypeFN_) {
      onMain([handler, disallowed] {
        base::Error e(services::kAccountErrorDomain, services::kAccountErrorAccountTypeInvalid);
        if (handler) handler(std::nullopt, &e);
      });
      return;
    }
    // Copies of the store and type keep them alive inside the callback independently of the
    // adapter.
    auto store = accountStore_;
    auto type = accountTypeFN_;
    store->requestAccessToAccountsWithType(
        *type, options,
        [store, type, handler, disallowed](bool granted, std::optional<base::Error> error) {
          // Logs only a permission-denied error whose description mentions an app id mismatch; the
          // handler still gets the error unchanged.
          if (!granted && error && error->code() == services::kAccountErrorPermissionDenied &&
              error->localizedDescription().find("remote_app_id does not match stored id") !=
                  std::string::npos) {
            FNLogger::singleShotLogEntryFormat(
                kFNLoggingBehaviorDeveloperErrors,
                "System authorization failed:'%@'. This may be caused by a mismatch between the "
                "bundle identifier and your app configuration on the server at "
                "https://developers.friendnet.com/apps",
                error->localizedDescription());
          }
          onMain([store, type, handler, disallowed, granted, error] {
            std::optional<std::string> token;
            if (granted) {
              auto accounts = store->accountsWithAccountType(*type);
              if (!accounts.empty()) {
                if (auto credential = accounts.front()->credential())
                  token = credential->oauthToken;
              }
            }
            // The store's error wins. With no error and no token (for example granted, but with
            // zero accounts), the prebuilt disallowed error is sent, so the handler gets either a
            // token or an error.
            std::optional<base::Error> result = error;
            if (!result && !token) result = disallowed;
            if (handler) handler(token, result ? &*result : nullptr);
          });
        });
  };

  // Without an account there is nothing to renew, so the flag is ignored and access is requested
  // directly.
  if (forceBlockingRenew_ && firstAccount()) {
    renewSystemAuthorization([this, request, handler](int result, const base::Error* error) {
      // A renewal result of 0 clears the persisted flag before requesting access. Any other result
      // is converted to a password-change error, and no access request is made.
      if (result == 0) {
        setForceBlockingRenew(false);
        request();
        return;
      }
      base::Error changed = FNErrorUtility::fnerrorForSystemPasswordChange(error);
      if (handler) handler(std::nullopt, &changed);
    });
    return;
  }
  request();
}

void FNSystemAccountStoreAdapter::renewSystemAuthorization(RenewHandler handler) {
  auto account = firstAccount();
  // Renewal needs the store, the type, granted access and an account; otherwise the handler gets
  // result 1 with a system API error.
  if (accountStore_ && accountTypeFN_ && accountTypeFN_->accessGranted() && account) {
    accountStore_->renewCredentialsForAccount(
        *account,
        [handler](services::AccountCredentialRenewResult result, std::optional<base::Error> error) {
          if (error) {
            FNLogger::singleShotLogEntryFormat(
                kFNLoggingBehaviorAccessTokens, "renewCredentialsForAccount result:%d, error: %@",
                static_cast<int>(result), error->localizedDescription());
          }
          // The log above runs even with no handler, and renewal still happens when the handler is
          // null.
          if (!handler) return;
          onMain([handler, result, error] {
            handler(static_cast<int>(result), error ? &*error : nullptr);
          });
        });
    return;
  }
  if (!handler) return;
  const bool notConfigured = !accountTypeFN_ || accountTypeFN_->accessGranted();
  base::Error error = base::Error::withDescription(
      FNErrorKeys::domain(), kFNErrorSystemAPI,
      notConfigured
          ? "The Friendnet account has not been configured on the device."
          : "Access has not been granted to the Friendnet account. Verify device settings.");
  onMain([handler, error] { handler(1, &error); });
}
