#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/base/observable.h"
#include "sdk/friendnet/access_token_data.h"
#include "sdk/friendnet/dialog.h"

class FNSessionTokenCachingStrategy;
class FNSessionInsightsState;
class FNSession;

// Session states; the bits 0x200 (open) and 0x100 (closed) are tested.
enum class FNSessionState : std::int32_t {
  Created = 0,
  CreatedTokenLoaded = 1,
  CreatedOpening = 2,
  ClosedLoginFailed = 257,
  Closed = 258,
  Open = 513,
  OpenTokenExtended = 514,
};
inline constexpr std::int32_t kFNSessionStateOpenBit = 0x200;
inline constexpr std::int32_t kFNSessionStateClosedBit = 0x100;

// Who may see what a session posts.
enum class FNSessionDefaultAudience : std::int32_t {
  None = 0,
  OnlyMe = 10,
  Friends = 20,
  Everyone = 30,
};

// Which login methods an open or re-authorisation tries.
enum class FNSessionLoginBehavior : std::int32_t {
  WithFallbackToWebView = 0,      // application, browser, embedded dialog
  WithNoFallbackToWebView = 1,    // application, browser
  ForcingWebView = 2,             // embedded dialog only
  UseSystemAccountIfPresent = 3,  // system account, application, browser
};

// (session, state, error): every state change from the first open on.
using FNSessionStateHandler = std::function<void(const std::shared_ptr<FNSession>& session,
                                                 FNSessionState state, const base::Error* error)>;
// (session, error): the end of a re-authorisation.
using FNSessionReauthorizeResultHandler =
    std::function<void(const std::shared_ptr<FNSession>& session, const base::Error* error)>;

// Notification names (after the SDK prefix).
inline constexpr const char* kFNSessionDidSetActiveSessionSuffix =
    ":FNSessionDidSetActiveSessionNotification";
inline constexpr const char* kFNSessionDidUnsetActiveSessionSuffix =
    ":FNSessionDidUnsetActiveSessionNotification";
inline constexpr const char* kFNSessionDidBecomeOpenActiveSessionSuffix =
    ":FNSessionDidBecomeOpenActiveSessionNotification";
inline constexpr const char* kFNSessionDidBecomeClosedActiveSessionSuffix =
    ":FNSessionDidBecomeClosedActiveSessionNotification";
// The SDK's exception for misuse (after the prefix).
inline constexpr const char* kFNInvalidOperationExceptionSuffix = ":InvalidOperationException";
// The description of the exception a call from a second thread raises.
inline constexpr const char* kFNSessionThreadAffinityReason =
    "FNSession: should only be used from a single thread";

// Raises the SDK's invalid-operation exception.
[[noreturn]] void FNRaiseInvalidOperation(const std::string& reason);

// The user's session with the social network for one application id: its
// token, a state machine moved by opening, login, re-authorisation,
// extension and closing, one state handler and key-value observers of
// "state", "isOpen", "accessToken", "accessTokenData" and "expirationDate",
// and the process-wide active session. A session belongs to one thread (its
// creator's); the checked operations raise an internal-inconsistency
// exception elsewhere. Misuse raises the SDK's invalid-operation exception.
class FNSession : public std::enable_shared_from_this<FNSession>,
                  public base::Observable,
                  public FNLoginDialogDelegate {
 public:
  // A nil id becomes the default application id, nil permissions none, a
  // nil suffix the default suffix and a nil strategy the default token cache.
  // Raises without an application id anywhere. A valid cached token that
  // covers the permissions is loaded (state 1); any other is cleared.
  explicit FNSession(std::optional<std::string> appID = std::nullopt,
                     std::optional<std::vector<std::string>> permissions = std::nullopt,
                     FNSessionDefaultAudience defaultAudience = FNSessionDefaultAudience::None,
                     std::optional<std::string> urlSchemeSuffix = std::nullopt,
                     std::shared_ptr<FNSessionTokenCachingStrategy> tokenCachingStrategy = nullptr);
  ~FNSession() override;

  // --- Class-level defaults and the active session (main thread) ---
  static void setDefaultAppID(std::optional<std::string> appID);
  // The set id, else the bundle's "FriendnetAppID".
  static std::optional<std::string> defaultAppID();
  static void setDefaultUrlSchemeSuffix(std::optional<std::string> suffix);
  static std::optional<std::string> defaultUrlSchemeSuffix();

  // Creates and installs a session when there is none.
  static std::shared_ptr<FNSession> activeSession();
  static std::shared_ptr<FNSession> activeSessionIfAny();
  static std::shared_ptr<FNSession> activeSessionIfOpen();
  // Closes the old one, installs the new one and posts the notifications.
  static void setActiveSession(std::shared_ptr<FNSession> session);

  static bool openActiveSessionWithReadPermissions(
      std::optional<std::vector<std::string>> readPermissions, bool allowLoginUI,
      FNSessionStateHandler handler);
  static bool openActiveSessionWithPublishPermissions(
      std::optional<std::vector<std::string>> publishPermissions,
      FNSessionDefaultAudience defaultAudience, bool allowLoginUI, FNSessionStateHandler handler);
  static bool openActiveSessionWithAllowLoginUI(bool allowLoginUI);
  static bool openActiveSessionWithPermissions(std::optional<std::vector<std::string>> permissions,
                                               bool allowLoginUI, FNSessionStateHandler handler);
  static bool openActiveSessionWithPermissions(std::optional<std::vector<std::string>> permissions,
                                               bool allowLoginUI, bool allowSystemAccount,
                                               bool isRead,
                                               FNSessionDefaultAudience defaultAudience,
                                               FNSessionStateHandler handler);

  // --- Opening and closing ---
  void openWithCompletionHandler(FNSessionStateHandler handler);
  void openWithBehavior(FNSessionLoginBehavior behavior, FNSessionStateHandler handler);
  bool openFromAccessTokenData(const std::shared_ptr<FNAccessTokenData>& accessTokenData,
                               FNSessionStateHandler handler);
  void close();
  void closeAndClearTokenInformation();
  void closeAndClearTokenInformation(const base::Error* error);

  // --- Login answers (session_login.cc) ---
  // True when the URL was this session's awaited login answer.
  bool handleOpenURL(const std::string& url);
  void handleDidBecomeActive();
  void fnDialogLogin(const std::string& accessToken,
                     std::optional<base::Date> expirationDate) override;
  void fnDialogNotLogin(bool cancelled) override;

  // --- Re-authorisation and token upkeep ---
  void requestNewReadPermissions(std::vector<std::string> readPermissions,
                                 FNSessionReauthorizeResultHandler handler);
  void requestNewPublishPermissions(std::vector<std::string> writePermissions,
                                    FNSessionDefaultAudience defaultAudience,
                                    FNSessionReauthorizeResultHandler handler);
  // The two above under their older names.
  void reauthorizeWithReadPermissions(std::vector<std::string> readPermissions,
                                      FNSessionReauthorizeResultHandler handler);
  void reauthorizeWithPublishPermissions(std::vector<std::string> writePermissions,
                                         FNSessionDefaultAudience defaultAudience,
                                         FNSessionReauthorizeResultHandler handler);
  void reauthorizeWithPermissions(std::vector<std::string> permissions,
                                  FNSessionLoginBehavior behavior,
                                  FNSessionReauthorizeResultHandler handler);
  void reauthorizeWithPermissions(std::vector<std::string> permissions, bool isRead,
                                  FNSessionLoginBehavior behavior,
                                  FNSessionDefaultAudience defaultAudience,
                                  FNSessionReauthorizeResultHandler handler);
  void completeReauthorizeWithAccessToken(const std::string& accessToken, base::Date expirationDate,
                                          std::optional<std::vector<std::string>> permissions);
  // Moves to 514 with the token (the current one when nullopt).
  void refreshAccessToken(std::optional<std::string> accessToken, base::Date expirationDate);
  // True at most once an hour, for tokens of login types 1 to 3 older than a day.
  virtual bool shouldExtendAccessToken();
  using RenewHandler = std::function<void(int result, const base::Error* error)>;
  static void renewSystemCredentials(RenewHandler handler);

  // --- Properties ---
  const std::optional<std::string>& appID() const { return appID_; }
  FNSessionState state() const { return state_.load(); }
  bool isOpen() const { return (static_cast<std::int32_t>(state()) & kFNSessionStateOpenBit) != 0; }
  std::shared_ptr<FNAccessTokenData> accessTokenData() const;
  // The token's string, or nullopt without a token.
  std::optional<std::string> accessToken() const;
  std::optional<base::Date> expirationDate() const;
  std::optional<base::Date> refreshDate() const;
  FNSessionLoginType loginType() const;
  // The token's permissions, else those asked for at creation.
  std::vector<std::string> permissions() const;
  const std::vector<std::string>& initializedPermissions() const { return initializedPermissions_; }
  std::string urlSchemeSuffix();
  const std::shared_ptr<FNSessionTokenCachingStrategy>& tokenCachingStrategy() const {
    return tokenCachingStrategy_;
  }
  // "fn" + app id + suffix + "://authorize"
  std::string appBaseUrl() const;
  base::Date attemptedRefreshDate() const { return attemptedRefreshDate_; }
  FNSessionDefaultAudience lastRequestedSystemAudience() const {
    return lastRequestedSystemAudience_;
  }
  const std::shared_ptr<FNSessionInsightsState>& insightsState() const { return insightsState_; }
  // The embedded login dialog while it is shown.
  const std::shared_ptr<FNLoginDialog>& loginDialog() const { return loginDialog_; }
  FNSessionLoginType loginTypeOfPendingOpenUrlCallback() const { return pendingLoginType_; }

  // --- Internal operations other parts call or override ---
  virtual bool transitionToState(FNSessionState state,
                                 const std::optional<std::string>& accessToken,
                                 std::optional<base::Date> expirationDate, bool shouldCache,
                                 FNSessionLoginType loginType);
  void transitionAndCallHandlerWithState(FNSessionState status, const base::Error* error,
                                         const std::optional<std::string>& token,
                                         std::optional<base::Date> date, bool shouldCache,
                                         FNSessionLoginType loginType);
  void callReauthorizeHandlerAndClearState(const base::Error* error);
  bool initializeFromCachedToken(const std::shared_ptr<FNAccessTokenData>& cachedToken,
                                 const std::vector<std::string>& permissions);
  void checkThreadAffinity();
  void clearAffinitizedThread();
  virtual void authorizeWithPermissions(const std::vector<std::string>& permissions,
                                        FNSessionLoginBehavior behavior,
                                        FNSessionDefaultAudience defaultAudience,
                                        bool isReauthorize);
  void authorizeWithPermissions(const std::vector<std::string>& permissions,
                                FNSessionDefaultAudience defaultAudience, bool integratedAuth,
                                bool FNAppAuth, bool safariAuth, bool fallback, bool isReauthorize);
  bool handleAuthorizationCallbacks(const std::optional<std::string>& accessToken,
                                    const base::Dictionary& params, FNSessionLoginType loginType);
  bool handleAuthorizationOpen(const base::Dictionary& params,
                               const std::optional<std::string>& accessToken,
                               FNSessionLoginType loginType);
  bool handleReauthorize(const base::Dictionary& params,
                         const std::optional<std::string>& accessToken);
  base::Error errorLoginFailedWithReason(const std::optional<std::string>& reason,
                                         const std::optional<std::string>& errorCode,
                                         const base::Error* innerError) const;

  static std::string sessionStateDescription(FNSessionState state);
  std::string description() const;
  static void validateRequestForPermissions(const std::vector<std::string>& permissions,
                                            FNSessionDefaultAudience defaultAudience,
                                            bool allowSystemAccount, bool isRead);
  static bool logIfFoundUnexpectedPermissions(const std::vector<std::string>& permissions,
                                              bool isRead);
  static bool areRequiredPermissions(const std::vector<std::string>& required,
                                     const std::vector<std::string>& permissions);
  // Deletes the cookies of the login dialog's site.
  static void deleteFriendnetCookies();
  // The login dialog's address: the dialog base followed by "oauth".
  static std::string loginDialogURL();

  // Observable values of the five announced keys.
  base::Value valueForKey(std::string_view key) const override;
  bool automaticallyNotifiesObserversForKey(std::string_view key) const override;

  // Forgets the active session and the defaults (tests).
  static void resetClassStateForTesting();

 protected:
  struct BareTag {};
  // A session in state 0 with no token, no cache and no side effects; for
  // subclasses that set their own state (tests).
  FNSession(BareTag, std::optional<std::string> appID);
  void setState(FNSessionState state) { state_ = state; }
  void setAccessTokenData(std::shared_ptr<FNAccessTokenData> token);

 private:
  void authorizeUsingSystemAccountStore(const std::vector<std::string>& permissions,
                                        FNSessionDefaultAudience defaultAudience,
                                        bool isReauthorize);
  void logIntegratedAuthInsights(const std::string& dialogOutcome,
                                 const std::vector<std::string>& permissions);
  std::shared_ptr<FNSession> self() { return shared_from_this(); }
  void registerToken(const std::optional<std::string>& token) const;

  std::string urlSchemeSuffix_;
  bool isInStateTransition_ = false;
  FNSessionLoginType pendingLoginType_ = FNSessionLoginType::None;
  // The random "state" value of the login attempt awaited by URL or dialog.
  std::string pendingLoginState_;
  FNSessionDefaultAudience defaultDefaultAudience_ = FNSessionDefaultAudience::None;
  std::optional<std::string> appID_;
  std::atomic<FNSessionState> state_{FNSessionState::Created};
  mutable std::mutex tokenMutex_;
  std::shared_ptr<FNAccessTokenData> accessTokenData_;
  std::vector<std::string> initializedPermissions_;
  std::shared_ptr<FNSessionTokenCachingStrategy> tokenCachingStrategy_;
  base::Date attemptedRefreshDate_ = base::Date::distantPast();
  std::shared_ptr<FNLoginDialog> loginDialog_;
  std::mutex threadMutex_;
  std::optional<std::thread::id> affinitizedThread_;
  FNSessionStateHandler loginHandler_;
  FNSessionReauthorizeResultHandler reauthorizeHandler_;
  std::vector<std::string> reauthorizePermissions_;
  FNSessionDefaultAudience lastRequestedSystemAudience_ = FNSessionDefaultAudience::None;
  std::shared_ptr<FNSessionInsightsState> insightsState_;
};
