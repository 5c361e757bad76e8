/*
 * Drives the SDK's single active session for login, logout and launch or termination handling, and
 * stores the automatic posting settings in user defaults. Every session state change reaches
 * sessionStateChanged through a handler that login creates, which holds a strong reference to the
 * service. Failures go through loginFailed, which clears the token, turns automatic posting off
 * and tells the delegate. The SDK is reached only through virtual seams, so a subclass can replace
 * the session, the login UI choice or the handler.
 */
#include "shell/social/kvt_friendnet_service.h"

#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/device.h"
#include "shell/kit/text.h"

namespace {

bool loggedInState(FNSessionState state) {
  return state == FNSessionState::Open || state == FNSessionState::OpenTokenExtended;
}

// Set while the application closes the session as it terminates: that close
// keeps the cached token for the next launch, so it is no failed login.
bool closingOnTermination = false;

}  // namespace

// The constructor is protected, so std::make_shared cannot reach it; the pointer is built with
// new.
std::shared_ptr<KVTFriendnetService> KVTFriendnetService::create() {
  return std::shared_ptr<KVTFriendnetService>(new KVTFriendnetService());
}

// --- Session ---

void KVTFriendnetService::openSessionOnLaunch() {
  // Only a session that loaded a cached token is reopened, so launch never shows the login UI
  // uninvited.
  if (getActiveSession()->state() == FNSessionState::CreatedTokenLoaded) login();
}

void KVTFriendnetService::continueFlowOnActivation() {
  getActiveSession()->handleDidBecomeActive();
}

bool KVTFriendnetService::continueFlowOnURL(const std::string& url) {
  return getActiveSession()->handleOpenURL(url);
}

void KVTFriendnetService::closeSessionOnTermination() {
  // The guard sets the flag before close() and resets it when the scope ends, even if close()
  // throws. A Closed state without an error that arrives during the close is then ignored.
  struct Closing {
    Closing() { closingOnTermination = true; }
    ~Closing() { closingOnTermination = false; }
  } closing;
  getActiveSession()->close();
}

void KVTFriendnetService::login() {
  // The handler keeps the service alive for as long as the SDK keeps it.
  auto self = shared_from_this();
  FNSessionStateHandler handler = createSessionStateHandler(
      [self](const std::shared_ptr<FNSession>& session, FNSessionState state,
             const base::Error* error) { self->sessionStateChanged(session, state, error); });
  // Systems before 6.0 ask for the publish permission at login. Later systems open with default
  // read permissions and request publishing separately through addWritePermission.
  const bool beforeSix = base::compare(ui::Device::currentDevice().systemVersion(), "6.0",
                                       base::kNumericSearch) == base::Ordering::Ascending;
  if (beforeSix) {
    FNSession::openActiveSessionWithPublishPermissions(
        std::vector<std::string>{kFriendnetPublishPermission}, FNSessionDefaultAudience::Everyone,
        allowLoginUI(), handler);
  } else {
    FNSession::openActiveSessionWithReadPermissions(std::nullopt, allowLoginUI(), handler);
  }
}

void KVTFriendnetService::logout() {
  // Stores false and clears the cached token, so a later openSessionOnLaunch finds nothing to
  // reopen.
  setAutomaticPosting(false);
  getActiveSession()->closeAndClearTokenInformation();
}

// Open and OpenTokenExtended both count as logged in.
bool KVTFriendnetService::isLoggedIn() { return loggedInState(getActiveSession()->state()); }

void KVTFriendnetService::sessionStateChanged(const std::shared_ptr<FNSession>& session,
                                              FNSessionState state, const base::Error* error) {
  (void)session;
  if (closingOnTermination && state == FNSessionState::Closed && !error) return;
  // A plain Closed state is treated like a failed login, apart from the termination case above.
  if (state == FNSessionState::ClosedLoginFailed || state == FNSessionState::Closed) {
    loginFailed();
  } else if (state == FNSessionState::Open) {
    if (auto d = delegate()) d->successfullyLoggedIntoFriendnet();
  }
  // An error calls loginFailed whatever the state, so a closed state that also carries an error
  // reaches the delegate's failure callback twice.
  if (error) loginFailed();
}

void KVTFriendnetService::loginFailed() {
  // The token is cleared before automatic posting is stored, so isLoggedIn is already false and
  // the setting is written as false.
  getActiveSession()->closeAndClearTokenInformation();
  setAutomaticPosting(false);
  if (auto d = delegate())
    d->failedLoggingIntoFriendnet(screen_kit::localizedText("friendnet_login_error_text"));
}

// --- Settings ---

void KVTFriendnetService::setAutomaticPosting(bool on) {
  // Turning posting on while logged out stores false, so the stored value implies a login at the
  // time it was set.
  base::UserDefaults::standardUserDefaults()->setBool(kFriendnetAutoPostingKey, on && isLoggedIn());
}

bool KVTFriendnetService::automaticPosting() const {
  return base::UserDefaults::standardUserDefaults()->boolForKey(kFriendnetAutoPostingKey);
}

void KVTFriendnetService::setFirstAutoPost(bool first) {
  base::UserDefaults::standardUserDefaults()->setBool(kFriendnetFirstAutoPostingKey, first);
}

bool KVTFriendnetService::firstAutoPost() const {
  return base::UserDefaults::standardUserDefaults()->boolForKey(kFriendnetFirstAutoPostingKey);
}

// --- Seams ---

std::shared_ptr<FNSession> KVTFriendnetService::getActiveSession() {
  // Every call returns the SDK's current active session, so instances never keep a session of
  // their own.
  return FNSession::activeSession();
}

bool KVTFriendnetService::allowLoginUI() { return true; }

FNSessionStateHandler KVTFriendnetService::createSessionStateHandler(
    const FNSessionStateHandler& handler) {
  return handler;
}
