// The login half of FNSession: the login methods in order, their answers,
// re-authorisation and token upkeep.

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/base/text.h"
#include "platform/base/uuid.h"
#include "platform/net/cookie_storage.h"
#include "platform/runloop/clock.h"
#include "platform/security/crypto.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/insights.h"
#include "sdk/friendnet/internal.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/system_account_store_adapter.h"
#include "sdk/friendnet/utility.h"

using fn_internal::isClosedState;

namespace {

// Puts the separator only between items: {"a","b"} with "," gives "a,b", and an empty vector gives
// an empty string.
std::string join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

// A value that is present but not a string, such as a number, yields nullopt just as a missing key
// does.
std::optional<std::string> stringParam(const base::Dictionary& params, std::string_view key) {
  const base::Value& v = params[key];
  if (v.isString()) return v.string();
  return std::nullopt;
}

// When the utility yields no date, for instance because "expires_in" is missing, the expiry falls
// back to the distant future.
base::Date expiryFrom(const base::Dictionary& params) {
  auto date = FNUtility::expirationDateFromExpirationTimeString(stringParam(params, "expires_in"));
  return date.value_or(base::Date::distantFuture());
}

// A fresh value per login attempt, echoed by the login page.
std::string newLoginState() {
  // Sixteen random bytes are hex-encoded. If the random source returns nothing, a lowercase UUID
  // string is used instead, so the state value is not left empty.
  base::Data bytes = sec::randomBytes(16);
  if (bytes.empty()) return base::UUID().lowercaseString();
  return base::hexEncode(bytes);
}

}  // namespace

// "oauth" is appended directly to the dialog base URL, with no separator added here.
std::string FNSession::loginDialogURL() { return FNSettings::dialogBaseURL() + "oauth"; }

// Removes every cookie the shared store holds for the dialog base URL. authorizeWithPermissions
// calls this before it picks any login route.
void FNSession::deleteFriendnetCookies() {
  auto& storage = net::CookieStorage::shared();
  for (const auto& cookie : storage.cookiesForURL(FNSettings::dialogBaseURL()))
    storage.deleteCookie(cookie);
}

// Both optional keys are set only when given. The inner error, if any, is attached together with
// this session through FNErrorAttach.
base::Error FNSession::errorLoginFailedWithReason(const std::optional<std::string>& reason,
                                                  const std::optional<std::string>& errorCode,
                                                  const base::Error* innerError) const {
  base::Dictionary info;
  if (reason) info.set(FNErrorKeys::loginFailedReason(), *reason);
  if (errorCode) info.set(FNSettings::prefixed(":ErrorLoginFailedOriginalErrorCode"), *errorCode);
  base::Error error(FNErrorKeys::domain(), kFNErrorLoginFailedOrCancelled, std::move(info));
  FNErrorAttach(error, this, innerError);
  return error;
}

// Maps the behaviour to route flags. Only UseSystemAccountIfPresent tries the system account.
// Every behaviour except ForcingWebView tries the app and then the browser. WithFallbackToWebView
// and ForcingWebView allow the web dialog. For example, ForcingWebView gives false, false, false,
// true, so only the dialog can be shown.
void FNSession::authorizeWithPermissions(const std::vector<std::string>& permissions,
                                         FNSessionLoginBehavior behavior,
                                         FNSessionDefaultAudience defaultAudience,
                                         bool isReauthorize) {
  const bool system = behavior == FNSessionLoginBehavior::UseSystemAccountIfPresent;
  const bool appAndBrowser = behavior != FNSessionLoginBehavior::ForcingWebView;
  const bool fallback = behavior == FNSessionLoginBehavior::WithFallbackToWebView ||
                        behavior == FNSessionLoginBehavior::ForcingWebView;
  authorizeWithPermissions(permissions, defaultAudience, system, appAndBrowser, appAndBrowser,
                           fallback, isReauthorize);
}

void FNSession::authorizeWithPermissions(const std::vector<std::string>& permissions,
                                         FNSessionDefaultAudience defaultAudience,
                                         bool integratedAuth, bool FNAppAuth, bool safariAuth,
                                         bool fallback, bool isReauthorize) {
  // A new state value replaces the previous one on every attempt, so an answer carrying an older
  // attempt's state fails the comparison in handleOpenURL.
  pendingLoginState_ = newLoginState();
  FNRequestParameters params{{"client_id", appID_.value_or("")},
                             {"type", "user_agent"},
                             {"redirect_uri", "fnconnect://success"},
                             {"display", "touch"},
                             {"sdk", "ios"}};
  // The scope parameter is left out entirely when no permissions are asked for.
  if (!permissions.empty()) params.set("scope", join(permissions, ","));
  params.set("local_client_id", urlSchemeSuffix_);
  params.set("state", pendingLoginState_);
  const std::string loginDialogURL = FNSession::loginDialogURL();

  deleteFriendnetCookies();

  // A first login tries the system account whenever asked. A reauthorization uses it only if the
  // session was already logged in through the system account. Either way, the shared adapter must
  // exist and report the account type.
  if (integratedAuth && (!isReauthorize || loginType() == FNSessionLoginType::SystemAccount)) {
    auto adapter = FNSystemAccountStoreAdapter::sharedInstance();
    if (adapter && adapter->accountTypeFN()) {
      authorizeUsingSystemAccountStore(permissions, defaultAudience, isReauthorize);
      return;
    }
  }

  // Switching to the app or the browser is tried only on devices that support multitasking. Other
  // devices go straight to the fallback check.
  if (ui::Device::currentDevice().isMultitaskingSupported()) {
    auto app = ui::Application::sharedApplication();
    bool opened = false;
    // The app is tried first. pendingLoginType_ is set before openURL, so an answer that arrives
    // is accepted by handleOpenURL.
    if (FNAppAuth) {
      const std::string url =
          FNRequest::serializeURL(std::string("fnauth2") + "://" + "authorize", params);
      pendingLoginType_ = FNSessionLoginType::FriendnetApplication;
      opened = app->openURL(url);
    }
    if (safariAuth && !opened) {
      // For the browser, redirect_uri is replaced with the app's base URL, so the answer comes
      // back through handleOpenURL's prefix check.
      params.set("redirect_uri", appBaseUrl());
      const std::string url = FNRequest::serializeURL(loginDialogURL, params);
      pendingLoginType_ = FNSessionLoginType::FriendnetViaSafari;
      opened = app->openURL(url);
    }
    if (opened) return;
    // When neither URL opened, the pending type is reset so that handleOpenURL refuses any later
    // answer.
    pendingLoginType_ = FNSessionLoginType::None;
  }

  if (fallback) {
    loginDialog_ = FNLoginDialog::initWithURL(loginDialogURL, params, weak_from_this());
    pendingLoginType_ = FNSessionLoginType::WebView;
    // The local copy keeps the dialog alive while it shows, even if fnDialogLogin or
    // fnDialogNotLogin resets loginDialog_ during the call.
    auto dialog = loginDialog_;
    dialog->show();
    return;
  }

  // No route could start. The state value is cleared and the session is closed as failed with
  // ":ErrorLoginNotCancelled".
  pendingLoginState_.clear();
  base::Error error = errorLoginFailedWithReason(FNSettings::prefixed(":ErrorLoginNotCancelled"),
                                                 std::nullopt, nullptr);
  transitionAndCallHandlerWithState(FNSessionState::ClosedLoginFailed, &error, std::nullopt,
                                    std::nullopt, false, FNSessionLoginType::None);
}

void FNSession::authorizeUsingSystemAccountStore(const std::vector<std::string>& permissions,
                                                 FNSessionDefaultAudience defaultAudience,
                                                 bool isReauthorize) {
  // The audience is recorded before the asynchronous request starts.
  lastRequestedSystemAudience_ = defaultAudience;
  const unsigned long started = FNUtility::currentTimeInMilliseconds();
  std::weak_ptr<FNSession> weak = weak_from_this();
  auto adapter = FNSystemAccountStoreAdapter::sharedInstance();
  adapter->requestAccessToFriendnetAccountStore(
      permissions, defaultAudience, isReauthorize, appID_, this,
      [weak, started, permissions, isReauthorize, defaultAudience](
          const std::optional<std::string>& token, const base::Error* error) {
        // If the session is gone by the time the answer arrives, the answer is dropped.
        auto self = weak.lock();
        if (!self) return;
        // More than 350 ms since the request counts as a dialog having been shown. Insights are
        // logged only then, except for the cancellation branch of a first login.
        const bool shown = FNUtility::currentTimeInMilliseconds() - started > 350;
        // No account is assumed only when the account-not-found error comes without a token.
        const bool noAccount = error && error->domain() == services::kAccountErrorDomain &&
                               error->code() == services::kAccountErrorAccountNotFound && !token;
        // Errors already in the FN domain pass through unchanged. A permission-denied account
        // error gets the given cancel reason, and anything else gets ":SystemLoginError", with the
        // original error attached as inner.
        auto wrap = [&](const char* cancelledReason) {
          if (error && error->domain() == FNErrorKeys::domain()) return *error;
          const bool denied = error && error->domain() == services::kAccountErrorDomain &&
                              error->code() == services::kAccountErrorPermissionDenied;
          const char* reason = denied ? cancelledReason : ":SystemLoginError";
          return self->errorLoginFailedWithReason(FNSettings::prefixed(reason), std::nullopt,
                                                  error);
        };
        if (isReauthorize) {
          if (token) {
            if (shown) self->logIntegratedAuthInsights("Reauthorization succeeded", permissions);
            // The current permissions keep their order and new ones are appended only if missing:
            // current {email} with requested {email, photos} gives {email, photos}.
            std::vector<std::string> merged = self->permissions();
            for (const auto& p : permissions)
              if (std::find(merged.begin(), merged.end(), p) == merged.end()) merged.push_back(p);
            // A token from the system account is given a distant-future expiry.
            self->completeReauthorizeWithAccessToken(*token, base::Date::distantFuture(), merged);
          } else {
            if (shown) self->logIntegratedAuthInsights("Reauthorization cancelled", permissions);
            // Denied without a description means the user said no.
            const bool bareDenial = error && error->domain() == services::kAccountErrorDomain &&
                                    error->code() == services::kAccountErrorPermissionDenied &&
                                    !error->userInfo().contains(base::kLocalizedDescriptionKey);
            base::Error failure =
                (error && error->domain() == FNErrorKeys::domain())
                    ? *error
                    : self->errorLoginFailedWithReason(
                          FNSettings::prefixed(
                              bareDenial ? ":ErrorReauthorizeFailedReasonUserCancelledSystem"
                                         : ":SystemLoginError"),
                          std::nullopt, error);
            self->callReauthorizeHandlerAndClearState(&failure);
            // A reauthorization that fails for lack of an account also closes the session and
            // clears its token, after the handler has been called.
            if (noAccount) self->closeAndClearTokenInformation();
          }
          return;
        }
        if (token) {
          if (shown) self->logIntegratedAuthInsights("Authorization succeeded", permissions);
          self->transitionAndCallHandlerWithState(FNSessionState::Open, nullptr, token,
                                                  base::Date::distantFuture(), true,
                                                  FNSessionLoginType::SystemAccount);
        } else if (noAccount) {
          // With no system account on a first login, the login is retried with the system account
          // off and the app, browser and web fallback all on.
          self->authorizeWithPermissions(permissions, defaultAudience, false, true, true, true,
                                         false);
        } else {
          // In this branch the cancellation is logged whether or not a dialog was shown.
          self->logIntegratedAuthInsights("Authorization cancelled", permissions);
          base::Error failure = wrap(":SystemLoginCancelled");
          self->transitionAndCallHandlerWithState(FNSessionState::ClosedLoginFailed, &failure,
                                                  std::nullopt, std::nullopt, false,
                                                  FNSessionLoginType::None);
        }
      });
}

void FNSession::logIntegratedAuthInsights(const std::string& dialogOutcome,
                                          const std::vector<std::string>& permissions) {
  std::string text = "<NoPermissionsSpecified>";
  if (!permissions.empty()) {
    std::vector<std::string> sorted = permissions;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](char x, char y) {
                                            return std::tolower(static_cast<unsigned char>(x)) <
                                                   std::tolower(static_cast<unsigned char>(y));
                                          });
    });
    text = join(sorted, ",");
  }
  auto self = shared_from_this();
  FNInsights::logImplicitEvent(
      "fn_permissions_ui_launch", 1.0,
      base::Dictionary{{"ui_dialog_type", "iOS integrated auth"}, {"permissions_requested", text}},
      self);
  FNInsights::logImplicitEvent("fn_permissions_ui_dismiss", 1.0,
                               base::Dictionary{{"ui_dialog_type", "iOS integrated auth"},
                                                {"fn_dialog_outcome", dialogOutcome},
                                                {"permissions_requested", text}},
                               self);
}

bool FNSession::handleOpenURL(const std::string& url) {
  checkThreadAffinity();
  const std::string base = appBaseUrl();
  // URLs that do not start with the app's base URL are left for other handlers by returning false.
  if (url.compare(0, base.size(), base) != 0) return false;
  // Only an answer to a login this session handed to another application
  // is taken, and only with the state value that login carried.
  if (pendingLoginType_ != FNSessionLoginType::FriendnetApplication &&
      pendingLoginType_ != FNSessionLoginType::FriendnetViaSafari) {
    FNLogger::singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors,
                                 "FNSession: a login answer arrived while none was awaited");
    return false;
  }
  // The fragment is preferred to the query: for "...?a=1#access_token=x&state=s", part is
  // "access_token=x&state=s". With neither mark present, part stays empty.
  const std::size_t hash = url.find('#');
  const std::size_t question = url.find('?');
  std::string part;
  if (hash != std::string::npos) {
    part = url.substr(hash + 1);
  } else if (question != std::string::npos) {
    part = url.substr(question + 1);
  }
  base::Dictionary params = FNUtility::dictionaryByParsingURLQueryPart(part);
  // A missing state gives nullopt, which never equals the stored string, so the answer is refused.
  if (stringParam(params, "state") != pendingLoginState_) {
    FNLogger::singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors,
                                 "FNSession: a login answer for another attempt was refused");
    return false;
  }
  // The pending type and state are cleared before dispatch, so a replay of the same URL is
  // refused.
  const FNSessionLoginType loginType = pendingLoginType_;
  pendingLoginType_ = FNSessionLoginType::None;
  pendingLoginState_.clear();
  return handleAuthorizationCallbacks(stringParam(params, "access_token"), params, loginType);
}

bool FNSession::handleAuthorizationCallbacks(const std::optional<std::string>& accessToken,
                                             const base::Dictionary& params,
                                             FNSessionLoginType loginType) {
  // Answers are taken only while opening, where they complete the login, or while open, where they
  // complete a reauthorization. In the open states a login type of None is rejected.
  switch (state()) {
    case FNSessionState::CreatedOpening:
      return handleAuthorizationOpen(params, accessToken, loginType);
    case FNSessionState::Open:
    case FNSessionState::OpenTokenExtended:
      if (loginType == FNSessionLoginType::None) return false;
      return handleReauthorize(params, accessToken);
    default:
      return false;
  }
}

bool FNSession::handleAuthorizationOpen(const base::Dictionary& params,
                                        const std::optional<std::string>& accessToken,
                                        FNSessionLoginType loginType) {
  // An empty token is handled like a missing one.
  if (accessToken && !accessToken->empty()) {
    transitionAndCallHandlerWithState(FNSessionState::Open, nullptr, accessToken,
                                      expiryFrom(params), true, loginType);
    return true;
  }
  const auto errorReason = stringParam(params, "error");
  // "service_disabled_use_browser" retries with only the browser. "service_disabled" retries with
  // every route off, so authorizeWithPermissions opens nothing and closes the session with
  // ":ErrorLoginNotCancelled".
  if (errorReason == "service_disabled_use_browser") {
    authorizeWithPermissions(initializedPermissions_, defaultDefaultAudience_, false, false, true,
                             false, false);
  } else if (errorReason == "service_disabled") {
    authorizeWithPermissions(initializedPermissions_, defaultDefaultAudience_, false, false, false,
                             false, false);
  } else {
    // Any other error text becomes the inner error. The outer error carries ":UserLoginCancelled"
    // and the answer's error_code. The answer counts as consumed, so the method returns true.
    base::Error inner = errorLoginFailedWithReason(errorReason, std::nullopt, nullptr);
    base::Error outer = errorLoginFailedWithReason(FNSettings::prefixed(":UserLoginCancelled"),
                                                   stringParam(params, "error_code"), &inner);
    transitionAndCallHandlerWithState(FNSessionState::ClosedLoginFailed, &outer, std::nullopt,
                                      std::nullopt, false, FNSessionLoginType::None);
  }
  return true;
}

void FNSession::fnDialogLogin(const std::string& accessToken,
                              std::optional<base::Date> expirationDate) {
  // Holds a strong reference to the session until this call returns.
  auto keep = shared_from_this();
  loginDialog_.reset();
  pendingLoginType_ = FNSessionLoginType::None;
  pendingLoginState_.clear();
  base::Dictionary params;
  if (expirationDate) {
    // The date is turned back into whole seconds from now, truncated: 3600.7 s ahead becomes
    // "3600". handleAuthorizationOpen then parses this back through expiryFrom.
    const double seconds = expirationDate->timeIntervalSinceDate(rl::now());
    params.set("expires_in", std::to_string(static_cast<long long>(seconds)));
  }
  handleAuthorizationCallbacks(accessToken, params, FNSessionLoginType::WebView);
}

void FNSession::fnDialogNotLogin(bool cancelled) {
  auto keep = shared_from_this();
  loginDialog_.reset();
  pendingLoginType_ = FNSessionLoginType::None;
  pendingLoginState_.clear();
  // While opening, this error text goes through the generic failure branch. In an open state, the
  // missing token makes handleReauthorize report a user cancellation.
  base::Dictionary params{{"error", FNSettings::prefixed(cancelled ? ":InlineLoginCancelled"
                                                                   : ":ErrorLoginNotCancelled")}};
  handleAuthorizationCallbacks(std::nullopt, params, FNSessionLoginType::WebView);
}

void FNSession::handleDidBecomeActive() {
  const FNSessionState s = state();
  // Only an app or browser login that has not yet produced an answer is acted on. Sessions that
  // are unopened or closed, and web-view or absent logins, are ignored.
  if (s == FNSessionState::Created || isClosedState(s)) return;
  if (pendingLoginType_ == FNSessionLoginType::None ||
      pendingLoginType_ == FNSessionLoginType::WebView)
    return;
  auto keep = shared_from_this();
  // A pending first login closes the session. A pending reauthorization is reported to its handler
  // as cancelled by the user.
  if (s == FNSessionState::CreatedOpening) {
    close();
  } else if (isOpen()) {
    base::Error error = errorLoginFailedWithReason(
        FNSettings::prefixed(":ErrorReauthorizeFailedReasonUserCancelled"), std::nullopt, nullptr);
    callReauthorizeHandlerAndClearState(&error);
  }
  pendingLoginType_ = FNSessionLoginType::None;
  pendingLoginState_.clear();
}

// --- Re-authorisation ---

void FNSession::requestNewReadPermissions(std::vector<std::string> readPermissions,
                                          FNSessionReauthorizeResultHandler handler) {
  // Read requests use the system-account behaviour and no audience. The publish variant below
  // passes the caller's audience.
  reauthorizeWithPermissions(std::move(readPermissions), true,
                             FNSessionLoginBehavior::UseSystemAccountIfPresent,
                             FNSessionDefaultAudience::None, std::move(handler));
}

void FNSession::requestNewPublishPermissions(std::vector<std::string> writePermissions,
                                             FNSessionDefaultAudience defaultAudience,
                                             FNSessionReauthorizeResultHandler handler) {
  reauthorizeWithPermissions(std::move(writePermissions), false,
                             FNSessionLoginBehavior::UseSystemAccountIfPresent, defaultAudience,
                             std::move(handler));
}

void FNSession::reauthorizeWithReadPermissions(std::vector<std::string> readPermissions,
                                               FNSessionReauthorizeResultHandler handler) {
  requestNewReadPermissions(std::move(readPermissions), std::move(handler));
}

void FNSession::reauthorizeWithPublishPermissions(std::vector<std::string> writePermissions,
                                                  FNSessionDefaultAudience defaultAudience,
                                                  FNSessionReauthorizeResultHandler handler) {
  requestNewPublishPermissions(std::move(writePermissions), defaultAudience, std::move(handler));
}

void FNSession::reauthorizeWithPermissions(std::vector<std::string> permissions,
                                           FNSessionLoginBehavior behavior,
                                           FNSessionReauthorizeResultHandler handler) {
  // This overload always treats the permissions as not read.
  reauthorizeWithPermissions(std::move(permissions), false, behavior,
                             FNSessionDefaultAudience::None, std::move(handler));
}

void FNSession::reauthorizeWithPermissions(std::vector<std::string> permissions, bool isRead,
                                           FNSessionLoginBehavior behavior,
                                           FNSessionDefaultAudience defaultAudience,
                                           FNSessionReauthorizeResultHandler handler) {
  // A reauthorization requires an open session, and only one may run at a time.
  // reauthorizeHandler_ marks one as running.
  if (!isOpen()) {
    FNRaiseInvalidOperation(
        "FNSession: an attempt was made reauthorize permissions on an unopened session");
  }
  if (reauthorizeHandler_) {
    FNRaiseInvalidOperation(
        "FNSession: It is not valid to reauthorize while a previous reauthorize call has not yet "
        "completed.");
  }
  validateRequestForPermissions(permissions, defaultAudience,
                                behavior == FNSessionLoginBehavior::UseSystemAccountIfPresent,
                                isRead);
  // The handler is stored before authorizing, because the completion paths report through
  // callReauthorizeHandlerAndClearState.
  reauthorizePermissions_ = permissions;
  reauthorizeHandler_ = std::move(handler);
  authorizeWithPermissions(permissions, behavior, defaultAudience, true);
}

bool FNSession::handleReauthorize(const base::Dictionary& params,
                                  const std::optional<std::string>& accessToken) {
  // Without a token the reauthorization is reported as cancelled by the user.
  if (!accessToken || accessToken->empty()) {
    base::Error error = errorLoginFailedWithReason(
        FNSettings::prefixed(":ErrorReauthorizeFailedReasonUserCancelled"), std::nullopt, nullptr);
    callReauthorizeHandlerAndClearState(&error);
    return true;
  }
  const base::Date expiry = expiryFrom(params);
  // The new token must belong to the user of the current one.
  struct Check {
    // There are three requests: the current user, the new token's user, and the permissions.
    // finish acts only when all three have called back, in any order and whether or not they
    // failed.
    int pending = 3;
    std::optional<std::string> userA;
    std::optional<std::string> userB;
    std::optional<base::Value> data;
  };
  auto check = std::make_shared<Check>();
  std::weak_ptr<FNSession> weak = weak_from_this();
  const std::string newToken = *accessToken;
  auto finish = [check, weak, newToken, expiry] {
    if (--check->pending != 0) return;
    auto self = weak.lock();
    if (!self) return;
    // Both ids must be present and equal. A failed id lookup therefore ends as a wrong-user error.
    if (check->userA && check->userB && *check->userA == *check->userB) {
      std::optional<std::vector<std::string>> perms;
      // Permissions are the keys of the first entry in the data array. Otherwise perms stays
      // nullopt and the stored permissions are kept.
      if (check->data && check->data->isArray() && check->data->size() > 0 &&
          (*check->data)[0].isDictionary()) {
        perms = (*check->data)[0].dictionary().keys();
      }
      self->completeReauthorizeWithAccessToken(newToken, expiry, perms);
    } else {
      base::Error error = self->errorLoginFailedWithReason(
          FNSettings::prefixed(":ErrorReauthorizeFailedReasonWrongUser"), std::nullopt, nullptr);
      self->callReauthorizeHandlerAndClearState(&error);
    }
  };
  auto userHandler = [check, finish](const std::shared_ptr<FNRequestConnection>&,
                                     const FNGraphValue& result, const base::Error* error) {
    if (!error && result.graphObject()) {
      FNGraphValue id = result.graphObject()->objectForKey("id");
      if (!id.value().isNil()) {
        // Ids that are not strings are compared through their description text.
        std::string text = id.value().isString() ? id.value().string() : id.value().description();
        // The slots are filled in arrival order rather than by request, which works because only
        // equality is checked.
        if (!check->userA) {
          check->userA = text;
        } else if (!check->userB) {
          check->userB = text;
        }
      }
    }
    finish();
  };
  auto connection = std::make_shared<FNRequestConnection>();
  connection->addRequest(std::make_shared<FNRequest>(shared_from_this(), "me"), userHandler);
  // This request has no session and carries the new token as an explicit parameter.
  connection->addRequest(
      std::make_shared<FNRequest>(nullptr, "me", FNRequestParameters{{"access_token", newToken}},
                                  std::nullopt),
      userHandler);
  connection->addRequest(std::make_shared<FNRequest>(shared_from_this(), "me/permissions"),
                         [check, finish](const std::shared_ptr<FNRequestConnection>&,
                                         const FNGraphValue& result, const base::Error* error) {
                           if (!error && result.graphObject()) {
                             base::Value data =
                                 result.graphObject()->objectForKey("data").toValue();
                             if (!data.isNil()) check->data = data;
                           }
                           finish();
                         });
  connection->start();
  return true;
}

void FNSession::completeReauthorizeWithAccessToken(
    const std::string& accessToken, base::Date expirationDate,
    std::optional<std::vector<std::string>> permissions) {
  auto keep = shared_from_this();
  if (permissions) {
    // Permissions are replaced only when a list was obtained and token data exists.
    if (auto token = accessTokenData()) token->setPermissions(permissions);
  }
  // The session moves to OpenTokenExtended with its current login type, and then the handler is
  // called with no error.
  transitionAndCallHandlerWithState(FNSessionState::OpenTokenExtended, nullptr, accessToken,
                                    expirationDate, true, loginType());
  callReauthorizeHandlerAndClearState(nullptr);
}

void FNSession::refreshAccessToken(std::optional<std::string> accessToken,
                                   base::Date expirationDate) {
  auto keep = weak_from_this().lock();
  // A missing token keeps the session's current token, with the new expiry applied.
  transitionToState(FNSessionState::OpenTokenExtended,
                    accessToken ? accessToken : this->accessToken(), expirationDate, true,
                    loginType());
}

bool FNSession::shouldExtendAccessToken() {
  const FNSessionLoginType type = loginType();
  const base::Date now = rl::now();
  auto refreshed = refreshDate();
  // The token is extended only for an open session logged in through the system account, the app
  // or the browser, more than an hour after the last attempt, and when the refresh date is over a
  // day old. For example, refreshed 25 h ago with the last attempt 2 h ago gives true.
  const bool extend = isOpen() &&
                      (type == FNSessionLoginType::SystemAccount ||
                       type == FNSessionLoginType::FriendnetApplication ||
                       type == FNSessionLoginType::FriendnetViaSafari) &&
                      now.timeIntervalSinceDate(attemptedRefreshDate_) > 3600 && refreshed &&
                      now.timeIntervalSinceDate(*refreshed) > 86400;
  // Recording the attempt makes calls within the next hour return false.
  if (extend) attemptedRefreshDate_ = now;
  return extend;
}

void FNSession::renewSystemCredentials(RenewHandler handler) {
  auto adapter = FNSystemAccountStoreAdapter::sharedInstance();
  // Without an adapter the handler is never called.
  if (!adapter) return;
  adapter->renewSystemAuthorization(
      [handler = std::move(handler)](int result, const base::Error* error) {
        if (handler) handler(result, error);
      });
}

// --- Validation ---

void FNSession::validateRequestForPermissions(const std::vector<std::string>& permissions,
                                              FNSessionDefaultAudience defaultAudience,
                                              bool allowSystemAccount, bool isRead) {
  // An empty list skips every check.
  if (permissions.empty()) return;
  // Publish permissions through the system account need an explicit OnlyMe, Friends or Everyone
  // audience.
  if (allowSystemAccount && !isRead && defaultAudience != FNSessionDefaultAudience::OnlyMe &&
      defaultAudience != FNSessionDefaultAudience::Friends &&
      defaultAudience != FNSessionDefaultAudience::Everyone) {
    FNRaiseInvalidOperation(
        "FNSession: Publish permissions were requested without specifying an audience; use "
        "FNSessionDefaultAudienceJustMe, FNSessionDefaultAudienceFriends, or "
        "FNSessionDefaultAudienceEveryone");
  }
  // The check logs for both kinds of request, but raises only for a read request that contains
  // publish permissions. A publish request that contains read permissions is only logged.
  if (allowSystemAccount && logIfFoundUnexpectedPermissions(permissions, isRead) && isRead) {
    FNRaiseInvalidOperation(
        "FNSession: Publish or manage permissions are not permited to to be requested with read "
        "permissions.");
  }
}

bool FNSession::logIfFoundUnexpectedPermissions(const std::vector<std::string>& permissions,
                                                bool isRead) {
  bool sawRead = false;
  bool sawPublish = false;
  // Each permission is classified as publish or read, and the loop stops once both kinds have been
  // seen.
  for (const auto& p : permissions) {
    if (FNUtility::isPublishPermission(p)) {
      sawPublish = true;
    } else {
      sawRead = true;
    }
    if (sawRead && sawPublish) break;
  }
  if (!isRead && sawRead) {
    FNLogger::singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors,
                                 "FNSession: a permission request for publish or manage "
                                 "permissions contains unexpected read permissions");
    return true;
  }
  if (isRead && sawPublish) {
    FNLogger::singleShotLogEntry(kFNLoggingBehaviorDeveloperErrors,
                                 "FNSession: a permission request for read permissions contains "
                                 "unexpected publish or manage permissions");
    return true;
  }
  return false;
}
