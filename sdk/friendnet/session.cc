/*
 * Implements the session: process-wide state (the active session and application defaults read
 * lazily from the main bundle), static openers, the open and close calls, and the state machine
 * they all drive. Static openers validate the request, build a session, install it as active and
 * open it. Opening and closing go through transitionAndCallHandlerWithState, which runs
 * transitionToState and then calls the stored login handler. transitionToState checks the move
 * against a fixed table, sends the key-value change notices by hand, rebuilds the token, and posts
 * open or closed notices when the session is the active one. The checked operations must run on
 * the session's thread.
 */
#include "sdk/friendnet/session.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/base/bundle.h"
#include "platform/base/notification_center.h"
#include "platform/runloop/clock.h"
#include "sdk/friendnet/data_disk_cache.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/internal.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/session_insights_state.h"
#include "sdk/friendnet/session_token_caching_strategy.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/system_account_store_adapter.h"
#include "sdk/friendnet/utility.h"

using fn_internal::pointerText;
using fn_internal::isClosedState;

namespace {

// Shared by all static methods; the two defaults are filled from the bundle on first read and then
// kept.
struct ClassState {
  std::shared_ptr<FNSession> active;
  std::optional<std::string> defaultAppID;
  std::optional<std::string> defaultUrlSchemeSuffix;
};

// Never destroyed: the active session would otherwise be torn down at exit
// after what it talks to.
ClassState& classState() {
  static auto* s = new ClassState();
  return *s;
}

// transitionToState sends will/didChangeValueForKey for these itself, so automatic notices are
// turned off for them to avoid announcing each change twice.
constexpr const char* kObservedKeys[] = {"isOpen", "accessToken", "accessTokenData",
                                         "expirationDate", "state"};

// Tests the open bit, e.g. Open (513 = 0x201) gives true and Closed (258 = 0x102) gives false.
bool isOpenState(FNSessionState s) {
  return (static_cast<std::int32_t>(s) & kFNSessionStateOpenBit) != 0;
}

}  // namespace

void FNRaiseInvalidOperation(const std::string& reason) {
  throw base::Exception(FNSettings::prefixed(kFNInvalidOperationExceptionSuffix), reason);
}

// Skips the defaults, the cache lookup and install publishing; the creator's thread still becomes
// the affinitized one.
FNSession::FNSession(BareTag, std::optional<std::string> appID)
    : appID_(std::move(appID)), insightsState_(std::make_shared<FNSessionInsightsState>()) {
  affinitizedThread_ = std::this_thread::get_id();
}

FNSession::FNSession(std::optional<std::string> appID,
                     std::optional<std::vector<std::string>> permissions,
                     FNSessionDefaultAudience defaultAudience,
                     std::optional<std::string> urlSchemeSuffix,
                     std::shared_ptr<FNSessionTokenCachingStrategy> tokenCachingStrategy) {
  // Defaults are applied before the check below, so an id set with setDefaultAppID or found in the
  // bundle satisfies it.
  if (!appID) appID = defaultAppID();
  if (!urlSchemeSuffix) urlSchemeSuffix = defaultUrlSchemeSuffix();
  if (!tokenCachingStrategy)
    tokenCachingStrategy = FNSessionTokenCachingStrategy::defaultInstance();
  if (!appID) {
    FNRaiseInvalidOperation(
        "FNSession: No AppID provided; either pass an AppID to init, or add a string valued key "
        "with the appropriate id named FriendnetAppID to the bundle *.plist");
  }
  appID_ = std::move(appID);
  initializedPermissions_ = permissions.value_or(std::vector<std::string>{});
  urlSchemeSuffix_ = urlSchemeSuffix.value_or("");
  tokenCachingStrategy_ = std::move(tokenCachingStrategy);
  defaultDefaultAudience_ = defaultAudience;
  insightsState_ = std::make_shared<FNSessionInsightsState>();
  affinitizedThread_ = std::this_thread::get_id();
  FNLogger::registerCurrentTime(kFNLoggingBehaviorPerformanceCharacteristics, this);

  // A cached token that is expired, fails to cover the requested permissions, or is otherwise
  // rejected is cleared from the cache, and the session stays in Created.
  if (auto cached = tokenCachingStrategy_->fetchFNAccessTokenData()) {
    if (!initializeFromCachedToken(cached, initializedPermissions_))
      tokenCachingStrategy_->clearToken();
  }
  FNSettings::autoPublishInstall(appID_);
}

FNSession::~FNSession() = default;

// --- Class-level defaults ---

void FNSession::setDefaultAppID(std::optional<std::string> appID) {
  classState().defaultAppID = std::move(appID);
}

// Only a string value is cached; a missing or non-string entry leaves the default unset, so every
// later call reads the bundle again. Setting nullopt has the same effect.
std::optional<std::string> FNSession::defaultAppID() {
  auto& s = classState();
  if (!s.defaultAppID) {
    if (auto bundle = base::Bundle::mainBundle()) {
      const base::Value& v = bundle->objectForInfoDictionaryKey("FriendnetAppID");
      if (v.isString()) s.defaultAppID = v.string();
    }
  }
  return s.defaultAppID;
}

void FNSession::setDefaultUrlSchemeSuffix(std::optional<std::string> suffix) {
  classState().defaultUrlSchemeSuffix = std::move(suffix);
}

std::optional<std::string> FNSession::defaultUrlSchemeSuffix() {
  auto& s = classState();
  if (!s.defaultUrlSchemeSuffix) {
    if (auto bundle = base::Bundle::mainBundle()) {
      const base::Value& v = bundle->objectForInfoDictionaryKey("FriendnetUrlSchemeSuffix");
      if (v.isString()) s.defaultUrlSchemeSuffix = v.string();
    }
  }
  return s.defaultUrlSchemeSuffix;
}

// Drops the active session without closing it and without posting notifications.
void FNSession::resetClassStateForTesting() {
  auto& s = classState();
  s.active.reset();
  s.defaultAppID.reset();
  s.defaultUrlSchemeSuffix.reset();
}

// --- Active session ---

std::shared_ptr<FNSession> FNSession::activeSession() {
  // The new session takes all defaults, so this raises when no application id is set or bundled.
  if (!classState().active) setActiveSession(std::make_shared<FNSession>());
  return classState().active;
}

std::shared_ptr<FNSession> FNSession::activeSessionIfAny() { return classState().active; }

std::shared_ptr<FNSession> FNSession::activeSessionIfOpen() {
  auto session = classState().active;
  return session && session->isOpen() ? session : nullptr;
}

// Installing the session that is already active does nothing and posts nothing. Otherwise the
// notices follow this order: unset for the old one, set for the new one, then became-open when the
// new one is already open.
void FNSession::setActiveSession(std::shared_ptr<FNSession> session) {
  auto& s = classState();
  if (s.active == session) return;
  std::shared_ptr<FNSession> old = s.active;
  // Closed while still active, so that its closing is announced.
  if (old) old->close();
  s.active = session;
  auto center = base::NotificationCenter::defaultCenter();
  if (old) center->post(FNSettings::prefixed(kFNSessionDidUnsetActiveSessionSuffix), old);
  if (session) {
    center->post(FNSettings::prefixed(kFNSessionDidSetActiveSessionSuffix), session);
    if (session->isOpen())
      center->post(FNSettings::prefixed(kFNSessionDidBecomeOpenActiveSessionSuffix), session);
  }
}

// Read requests allow the system account; the publish variant below passes isRead false with the
// caller's audience.
bool FNSession::openActiveSessionWithReadPermissions(
    std::optional<std::vector<std::string>> readPermissions, bool allowLoginUI,
    FNSessionStateHandler handler) {
  return openActiveSessionWithPermissions(std::move(readPermissions), allowLoginUI, true, true,
                                          FNSessionDefaultAudience::None, std::move(handler));
}

bool FNSession::openActiveSessionWithPublishPermissions(
    std::optional<std::vector<std::string>> publishPermissions,
    FNSessionDefaultAudience defaultAudience, bool allowLoginUI, FNSessionStateHandler handler) {
  return openActiveSessionWithPermissions(std::move(publishPermissions), allowLoginUI, true, false,
                                          defaultAudience, std::move(handler));
}

bool FNSession::openActiveSessionWithAllowLoginUI(bool allowLoginUI) {
  return openActiveSessionWithPermissions(std::nullopt, allowLoginUI, true, true,
                                          FNSessionDefaultAudience::None, nullptr);
}

// This overload disables the system account and treats the permissions as publish ones.
bool FNSession::openActiveSessionWithPermissions(
    std::optional<std::vector<std::string>> permissions, bool allowLoginUI,
    FNSessionStateHandler handler) {
  return openActiveSessionWithPermissions(std::move(permissions), allowLoginUI, false, false,
                                          FNSessionDefaultAudience::None, std::move(handler));
}

// The request is validated before anything is created. The new session uses the default
// application id and suffix.
bool FNSession::openActiveSessionWithPermissions(
    std::optional<std::vector<std::string>> permissions, bool allowLoginUI, bool allowSystemAccount,
    bool isRead, FNSessionDefaultAudience defaultAudience, FNSessionStateHandler handler) {
  validateRequestForPermissions(permissions.value_or(std::vector<std::string>{}), defaultAudience,
                                allowSystemAccount, isRead);
  auto session = std::make_shared<FNSession>(std::nullopt, std::move(permissions), defaultAudience);
  // Without login UI only a session that loaded a cached token goes on; otherwise nothing is
  // installed and the previous active session stays.
  if (!allowLoginUI && session->state() != FNSessionState::CreatedTokenLoaded) return false;
  // Installed before opening, so the open transition finds it active and posts the became-open
  // notice.
  setActiveSession(session);
  session->openWithBehavior(allowSystemAccount ? FNSessionLoginBehavior::UseSystemAccountIfPresent
                                               : FNSessionLoginBehavior::WithFallbackToWebView,
                            std::move(handler));
  // A login still in progress leaves CreatedOpening (2), which has no open bit, so the result is
  // false until the login answer arrives.
  return session->isOpen();
}

// --- Opening and closing ---

void FNSession::openWithCompletionHandler(FNSessionStateHandler handler) {
  openWithBehavior(FNSessionLoginBehavior::WithFallbackToWebView, std::move(handler));
}

// Only Created or CreatedTokenLoaded may open; anything else raises. The first handler supplied is
// kept, and later ones are logged and dropped. A loaded token goes straight to Open; otherwise the
// session enters CreatedOpening and hands off to authorizeWithPermissions.
void FNSession::openWithBehavior(FNSessionLoginBehavior behavior, FNSessionStateHandler handler) {
  checkThreadAffinity();
  const FNSessionState s = state();
  if (s != FNSessionState::Created && s != FNSessionState::CreatedTokenLoaded) {
    FNRaiseInvalidOperation(
        "FNSession: an attempt was made to open an already opened or closed session");
  }
  if (handler) {
    if (!loginHandler_) {
      loginHandler_ = std::move(handler);
    } else {
      FNLogger::consoleLog(
          "INFO: A different session open completion handler was supplied when one already "
          "existed.");
    }
  }
  if (s == FNSessionState::CreatedTokenLoaded) {
    transitionAndCallHandlerWithState(FNSessionState::Open, nullptr, std::nullopt, std::nullopt,
                                      false, FNSessionLoginType::None);
  } else {
    transitionToState(FNSessionState::CreatedOpening, std::nullopt, std::nullopt, false,
                      FNSessionLoginType::None);
    authorizeWithPermissions(initializedPermissions_, behavior, defaultDefaultAudience_, false);
  }
}

// A null token returns false without raising. The token is checked with no required permissions
// and must not be expired. It is written to the cache after opening, whatever the open result.
bool FNSession::openFromAccessTokenData(const std::shared_ptr<FNAccessTokenData>& accessTokenData,
                                        FNSessionStateHandler handler) {
  if (!accessTokenData) return false;
  if (state() != FNSessionState::Created) {
    FNRaiseInvalidOperation(
        "FNSession: cannot open a session from token data if the current state is not "
        "FNSessionStateCreated");
  }
  if (!initializeFromCachedToken(accessTokenData, {})) return false;
  openWithBehavior(FNSessionLoginBehavior::WithNoFallbackToWebView, std::move(handler));
  const bool open = isOpen();
  tokenCachingStrategy_->cacheFNAccessTokenData(*accessTokenData);
  return open;
}

// Closing during a login gives ClosedLoginFailed. From Created, or from an already closed state,
// the table rejects the move: it is logged, and the handler still runs with the unchanged state
// and a null error.
void FNSession::close() {
  checkThreadAffinity();
  const FNSessionState target = state() == FNSessionState::CreatedOpening
                                    ? FNSessionState::ClosedLoginFailed
                                    : FNSessionState::Closed;
  transitionAndCallHandlerWithState(target, nullptr, std::nullopt, std::nullopt, false,
                                    FNSessionLoginType::None);
}

void FNSession::closeAndClearTokenInformation() { closeAndClearTokenInformation(nullptr); }

// The disk cache and the token cache are cleared even when the session is already closed. Closed
// is accepted only from CreatedTokenLoaded or an open state, so from Created or CreatedOpening the
// move is only logged.
void FNSession::closeAndClearTokenInformation(const base::Error* error) {
  checkThreadAffinity();
  FNDataDiskCache::sharedCache().removeDataForSession(this);
  if (tokenCachingStrategy_) tokenCachingStrategy_->clearToken();
  if (!isClosedState(state())) {
    transitionAndCallHandlerWithState(FNSessionState::Closed, error, std::nullopt, std::nullopt,
                                      false, FNSessionLoginType::None);
  }
}

// --- Properties ---

std::shared_ptr<FNAccessTokenData> FNSession::accessTokenData() const {
  // The pointer is read and written under tokenMutex_. Callers get their own shared_ptr, which
  // stays valid after a later transition replaces the token.
  std::lock_guard lock(tokenMutex_);
  return accessTokenData_;
}

void FNSession::setAccessTokenData(std::shared_ptr<FNAccessTokenData> token) {
  std::lock_guard lock(tokenMutex_);
  accessTokenData_ = std::move(token);
}

std::optional<std::string> FNSession::accessToken() const {
  auto token = accessTokenData();
  if (!token) return std::nullopt;
  return token->accessToken();
}

std::optional<base::Date> FNSession::expirationDate() const {
  auto token = accessTokenData();
  if (!token) return std::nullopt;
  return token->expirationDate();
}

std::optional<base::Date> FNSession::refreshDate() const {
  auto token = accessTokenData();
  if (!token) return std::nullopt;
  return token->refreshDate();
}

FNSessionLoginType FNSession::loginType() const {
  auto token = accessTokenData();
  return token ? token->loginType() : FNSessionLoginType::None;
}

// A token with no permission list gives an empty vector, not the permissions asked for at
// creation.
std::vector<std::string> FNSession::permissions() const {
  auto token = accessTokenData();
  if (token) return token->permissions().value_or(std::vector<std::string>{});
  return initializedPermissions_;
}

std::string FNSession::urlSchemeSuffix() {
  checkThreadAffinity();
  return urlSchemeSuffix_;
}

std::string FNSession::appBaseUrl() const {
  return FNUtility::stringAppBaseUrlFromAppId(appID_, urlSchemeSuffix_);
}

// The state is reported as its number, e.g. Open gives 513; an absent date or token gives null.
base::Value FNSession::valueForKey(std::string_view key) const {
  if (key == "state") return base::Value(static_cast<int>(state()));
  if (key == "isOpen") return base::Value(isOpen());
  if (key == "expirationDate") {
    auto d = expirationDate();
    return d ? base::Value(*d) : base::Value(nullptr);
  }
  if (key == "accessToken" || key == "accessTokenData") {
    // Observers learn that the token changed, not the token itself.
    auto token = accessTokenData();
    return token ? base::Value(token->description()) : base::Value(nullptr);
  }
  return base::Observable::valueForKey(key);
}

bool FNSession::automaticallyNotifiesObserversForKey(std::string_view key) const {
  for (const char* k : kObservedKeys)
    if (key == k) return false;
  return base::Observable::automaticallyNotifiesObserversForKey(key);
}

// --- State machine ---

bool FNSession::initializeFromCachedToken(const std::shared_ptr<FNAccessTokenData>& cachedToken,
                                          const std::vector<std::string>& permissions) {
  // The cached permissions must include every requested one. For example, a request for {"email"}
  // against a token holding {"email","public_profile"} passes. The expiration must be strictly
  // after now.
  if (!cachedToken || state() != FNSessionState::Created) return false;
  if (!areRequiredPermissions(permissions,
                              cachedToken->permissions().value_or(std::vector<std::string>{})))
    return false;
  if (!(cachedToken->expirationDate() > rl::now())) return false;
  // From here on the session's requested permissions are the token's.
  initializedPermissions_ = cachedToken->permissions().value_or(std::vector<std::string>{});
  transitionToState(FNSessionState::CreatedTokenLoaded, cachedToken->accessToken(),
                    cachedToken->expirationDate(), false, cachedToken->loginType());
  // The transition builds a new token from the string and date, so the cached refresh date is
  // copied onto it afterwards.
  if (auto token = accessTokenData()) token->setRefreshDate(cachedToken->refreshDate());
  return true;
}

bool FNSession::transitionToState(FNSessionState state,
                                  const std::optional<std::string>& accessToken,
                                  std::optional<base::Date> expirationDate, bool shouldCache,
                                  FNSessionLoginType loginType) {
  const FNSessionState old = this->state();
  bool allowed = false;
  // The allowed moves, by target: 1 or 2 from Created; 257 from 2; 258 from 1 or any open state;
  // 513 from 1 or 2; 514 from any open state. Created is never a target.
  switch (state) {
    case FNSessionState::CreatedTokenLoaded:
    case FNSessionState::CreatedOpening:
      allowed = old == FNSessionState::Created;
      break;
    case FNSessionState::ClosedLoginFailed:
      allowed = old == FNSessionState::CreatedOpening;
      break;
    case FNSessionState::Closed:
      allowed = old == FNSessionState::CreatedTokenLoaded || isOpenState(old);
      break;
    case FNSessionState::Open:
      allowed = old == FNSessionState::CreatedTokenLoaded || old == FNSessionState::CreatedOpening;
      break;
    case FNSessionState::OpenTokenExtended:
      allowed = isOpenState(old);
      break;
    default:
      allowed = false;
  }
  if (!allowed) {
    FNLogger::singleShotLogEntryFormat(
        kFNLoggingBehaviorSessionStateTransitions, "FNSession **INVALID** transition from %@ to %@",
        sessionStateDescription(old), sessionStateDescription(state));
    return false;
  }
  // Checked after the table, so a rejected move during another transition only logs, while an
  // allowed one raises.
  if (isInStateTransition_) {
    FNRaiseInvalidOperation(
        "FNSession: An attempt to change an FNSession object was made while a change was in "
        "flight; this is most likely due to a KVO observer calling a method on FNSession while "
        "handling a NSKeyValueObservingOptionPrior notification");
  }
  const std::string logText = "FNSession transition from " + sessionStateDescription(old) + " to " +
                              sessionStateDescription(state) + " ";
  FNLogger::singleShotLogEntry(kFNLoggingBehaviorSessionStateTransitions, logText);
  FNLogger::singleShotLogEntryTimestamp(kFNLoggingBehaviorPerformanceCharacteristics, this, "%@",
                                        logText);
  FNLogger::registerCurrentTime(kFNLoggingBehaviorPerformanceCharacteristics, this);

  // A misbehaving observer must not leave the session marked busy for good.
  struct InFlight {
    bool& flag;
    explicit InFlight(bool& f) : flag(f) { flag = true; }
    ~InFlight() { flag = false; }
  } inFlight(isInStateTransition_);

  // For example, Open to OpenTokenExtended keeps isOpen, while Open to Closed changes it and sends
  // the isOpen notices.
  const bool openChanged = isOpenState(old) != isOpenState(state);
  willChangeValueForKey("state");
  if (openChanged) willChangeValueForKey("isOpen");

  std::optional<std::string> token = accessToken;
  std::optional<base::Date> date = expirationDate;
  // The token is replaced only when both a string and a date are given. Leaving an open state
  // always replaces it with one built from no string and no date.
  bool changeToken = (token && date);
  if (isOpenState(old) && !isOpenState(state)) {
    changeToken = true;
    token.reset();
    date.reset();
  }

  if (changeToken) {
    auto current = accessTokenData();
    const FNSessionLoginType oldLoginType =
        current ? current->loginType() : FNSessionLoginType::None;
    willChangeValueForKey("accessToken");
    willChangeValueForKey("accessTokenData");
    willChangeValueForKey("expirationDate");
    std::optional<std::vector<std::string>> perms;
    // The permissions carry over from the current token, else from the initial request.
    if (current && current->permissions()) {
      perms = current->permissions();
    } else {
      perms = initializedPermissions_;
    }
    // A new login type is taken only for Open or CreatedTokenLoaded with a non-None type. For
    // example, moving to OpenTokenExtended keeps the previous token's type.
    const bool useGiven =
        (state == FNSessionState::Open || state == FNSessionState::CreatedTokenLoaded) &&
        loginType != FNSessionLoginType::None;
    auto next = FNAccessTokenData::createTokenFromString(
        token, perms, date, useGiven ? loginType : oldLoginType, rl::now());
    // Lets the logger mask the token string before the token is installed.
    registerToken(token);
    setAccessTokenData(next);
    // The state is stored and the busy flag is cleared before the did-change notices, so observers
    // read the new values and may call back into the session.
    state_ = state;
    isInStateTransition_ = false;
    // A token is cached only when the caller asks, after the new token and state are in place.
    if (shouldCache && next && tokenCachingStrategy_)
      tokenCachingStrategy_->cacheFNAccessTokenData(*next);
    didChangeValueForKey("expirationDate");
    didChangeValueForKey("accessToken");
    didChangeValueForKey("accessTokenData");
  } else {
    state_ = state;
    isInStateTransition_ = false;
  }
  if (openChanged) didChangeValueForKey("isOpen");
  didChangeValueForKey("state");

  // Only the active session posts. A session not owned by a shared_ptr has no strong reference, so
  // nothing is posted for it.
  if (openChanged && classState().active.get() == this) {
    auto center = base::NotificationCenter::defaultCenter();
    auto me = weak_from_this().lock();
    const char* suffix = isOpenState(state) ? kFNSessionDidBecomeOpenActiveSessionSuffix
                                            : kFNSessionDidBecomeClosedActiveSessionSuffix;
    if (me) center->post(FNSettings::prefixed(suffix), me);
  }
  return true;
}

void FNSession::transitionAndCallHandlerWithState(FNSessionState status, const base::Error* error,
                                                  const std::optional<std::string>& token,
                                                  std::optional<base::Date> date, bool shouldCache,
                                                  FNSessionLoginType loginType) {
  // Holds the session alive through the handler calls; the reference is null when the session is
  // not owned by a shared_ptr.
  auto keep = weak_from_this().lock();
  const bool changed = transitionToState(status, token, date, shouldCache, loginType);
  // Copied before being cleared below, so the closing transition still reaches the handler.
  FNSessionStateHandler handler = loginHandler_;
  if (changed && isClosedState(status)) {
    loginHandler_ = nullptr;
    // A pending re-authorisation cannot finish once the session has closed, so it is failed with a
    // session-closed error.
    if (reauthorizeHandler_) {
      base::Error closed = errorLoginFailedWithReason(
          FNSettings::prefixed(":ErrorReauthorizeFailedReasonSessionClosed"), std::nullopt,
          nullptr);
      callReauthorizeHandlerAndClearState(&closed);
    }
  }
  // The handler runs even for a rejected move, with the current state; the error is passed only
  // when the state actually changed.
  if (handler) handler(keep, state(), changed ? error : nullptr);
}

void FNSession::callReauthorizeHandlerAndClearState(const base::Error* error) {
  auto keep = weak_from_this().lock();
  // The handler and permissions are cleared before the call, so the handler may start a new
  // re-authorisation.
  FNSessionReauthorizeResultHandler handler = std::move(reauthorizeHandler_);
  reauthorizeHandler_ = nullptr;
  reauthorizePermissions_.clear();
  if (handler) handler(keep, error);
}

// With no thread recorded (after clearAffinitizedThread), the calling thread is adopted; after
// that, any other thread raises.
void FNSession::checkThreadAffinity() {
  std::lock_guard lock(threadMutex_);
  if (!affinitizedThread_) {
    affinitizedThread_ = std::this_thread::get_id();
    return;
  }
  if (*affinitizedThread_ != std::this_thread::get_id()) {
    throw base::Exception(base::kInternalInconsistencyException, kFNSessionThreadAffinityReason);
  }
}

void FNSession::clearAffinitizedThread() {
  std::lock_guard lock(threadMutex_);
  affinitizedThread_.reset();
}

// Empty tokens are skipped. When access-token logging is enabled, the token is deliberately left
// visible in logs.
void FNSession::registerToken(const std::optional<std::string>& token) const {
  if (!token || token->empty()) return;
  if (FNSettings::loggingBehavior().count(kFNLoggingBehaviorAccessTokens)) return;
  FNLogger::registerStringToReplace(*token, kFNAccessTokenReplacement);
}

std::string FNSession::sessionStateDescription(FNSessionState state) {
  switch (state) {
    case FNSessionState::Created:
      return "FNSessionStateCreated";
    case FNSessionState::CreatedTokenLoaded:
      return "FNSessionStateCreatedTokenLoaded";
    case FNSessionState::CreatedOpening:
      return "FNSessionStateCreatedOpening";
    case FNSessionState::ClosedLoginFailed:
      return "FNSessionStateClosedLoginFailed";
    case FNSessionState::Closed:
      return "FNSessionStateClosed";
    case FNSessionState::Open:
      return "FNSessionStateOpen";
    case FNSessionState::OpenTokenExtended:
      return "FNSessionStateOpenTokenExtended";
  }
  // Reached only for values outside the enumerators.
  return "[Unknown]";
}

std::string FNSession::description() const {
  auto token = accessTokenData();
  auto dateText = [](const std::optional<base::Date>& d) {
    return d ? base::Value(*d).description() : std::string("(null)");
  };
  // Joins the token's permissions, e.g. "(email, public_profile)"; without a token or a permission
  // list the result is "()".
  std::string perms = "(";
  if (token && token->permissions()) {
    for (std::size_t i = 0; i < token->permissions()->size(); ++i)
      perms += (i ? ", " : "") + (*token->permissions())[i];
  }
  perms += ")";
  return "<FNSession: " + pointerText(this) + ", state: " + sessionStateDescription(state()) +
         ", loginHandler: " + pointerText(loginHandler_ ? &loginHandler_ : nullptr) +
         ", appID: " + appID_.value_or("(null)") + ", urlSchemeSuffix: " + urlSchemeSuffix_ +
         ", tokenCachingStrategy:" + pointerText(tokenCachingStrategy_.get()) +
         ", expirationDate: " +
         dateText(token ? std::optional(token->expirationDate()) : std::nullopt) +
         ", refreshDate: " + dateText(token ? token->refreshDate() : std::nullopt) +
         ", attemptedRefreshDate: " + dateText(attemptedRefreshDate_) + ", permissions:" + perms +
         ">";
}

// Subset test: an empty required list is always satisfied, and duplicates in either list don't
// matter.
bool FNSession::areRequiredPermissions(const std::vector<std::string>& required,
                                       const std::vector<std::string>& permissions) {
  std::set<std::string> have(permissions.begin(), permissions.end());
  return std::all_of(required.begin(), required.end(),
                     [&](const std::string& p) { return have.count(p) > 0; });
}
