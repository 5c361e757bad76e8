/*
 * Implements the legacy facade: one object per application id that owns a session built over a
 * shared in-memory token store, starts requests through a forwarding delegate, extends the token
 * once it is more than 23 whole hours old, and shows web dialogs. Every token change, whether made
 * by the facade's setters or by the session through FacadeTokenCaching, reaches observers as
 * manual will/did notifications on "accessToken" and "expirationDate". Setting the token or the
 * expiry marks it updated, and the next request first rebuilds and reopens the session with the
 * old session's permissions. Frictionless settings load the recipients already sent requests
 * through a graph request, a successful dialog refreshes them from its redirect URL, and a request
 * dialog whose recipients are all in that list is created invisible.
 */
#include "sdk/friendnet/legacy_facade.h"

#include <cmath>

#include "platform/base/text.h"
#include "platform/runloop/clock.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/logger.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/settings.h"
#include "sdk/friendnet/utility.h"

namespace {

// Both keys are reported by valueForKey and notified by hand, because
// automaticallyNotifiesObserversForKey turns automatic notification off for them.
constexpr const char* kTokenKey = "accessToken";
constexpr const char* kExpirationKey = "expirationDate";
// Sent as "sdk" and "redirect_uri" with every dialog the facade builds.
constexpr const char* kLegacyDialogSDKVersion = "2";
constexpr const char* kRedirectURL = "fnconnect://success";

// The in-memory token store that tells the facade around every change the
// session makes through it.
class FacadeTokenCaching : public FNSessionManualTokenCachingStrategy {
 public:
  // Weak because the facade owns this strategy; the facade's destructor also resets it, since a
  // session may still hold the strategy afterwards.
  std::weak_ptr<Friendnet> facade;
  // The permissions a rebuilt session asks for; the stored token carries
  // them too, so that it covers what the new session asks.
  std::optional<std::vector<std::string>> permissions;
  // Only a non-empty stored dictionary gets its permissions replaced, so an empty store never
  // yields a token record made of permissions alone. The permissions are set only by
  // updateSessionIfTokenUpdated.
  base::Value fetchTokenInformation() override {
    base::Value info = FNSessionManualTokenCachingStrategy::fetchTokenInformation();
    if (permissions && info.isDictionary() && !info.dictionary().empty()) {
      base::Array list;
      for (const auto& p : *permissions) list.emplace_back(p);
      info.set(FNTokenInformationKeys::permissions(), base::Value(std::move(list)));
    }
    return info;
  }
  // The facade is locked once and held for both calls, so observers always see a matched will/did
  // pair around the store; with no facade left, neither notification fires.
  void cacheTokenInformation(const base::Dictionary& info) override {
    auto f = facade.lock();
    if (f) f->tokenWillChange();
    FNSessionManualTokenCachingStrategy::cacheTokenInformation(info);
    if (f) f->tokenDidChange();
  }
  // Same will/did bracketing as cacheTokenInformation; authorize and invalidateSession clear the
  // token through here, so observers hear of it.
  void clearToken() override {
    auto f = facade.lock();
    if (f) f->tokenWillChange();
    FNSessionManualTokenCachingStrategy::clearToken();
    if (f) f->tokenDidChange();
  }
};

// Strings are returned as they are and other values go through stringValue, so numeric ids can be
// compared with the string ids in the recipient list.
std::string valueText(const base::Value& v) { return v.isString() ? v.string() : v.stringValue(); }

}  // namespace

// --- Frictionless request settings ---------------------------------------

std::vector<std::string> FNFrictionlessRequestSettings::allowedRecipients() const {
  // A copy is returned under the lock, so callers iterate without holding the mutex.
  std::lock_guard lock(mutex_);
  return allowedRecipients_;
}

void FNFrictionlessRequestSettings::setAllowedRecipients(std::vector<std::string> recipients) {
  std::lock_guard lock(mutex_);
  allowedRecipients_ = std::move(recipients);
}

std::shared_ptr<FNRequest> FNFrictionlessRequestSettings::activeRequest() const {
  std::lock_guard lock(mutex_);
  return activeRequest_;
}

void FNFrictionlessRequestSettings::setActiveRequest(std::shared_ptr<FNRequest> request) {
  std::lock_guard lock(mutex_);
  activeRequest_ = std::move(request);
}

void FNFrictionlessRequestSettings::enableWithFriendnet(Friendnet& friendnet) {
  // enabled_ is not guarded by the mutex; a second call returns here, so only the first one loads
  // recipients.
  if (enabled_) return;
  enabled_ = true;
  reloadRecipientCacheWithFriendnet(friendnet);
}

void FNFrictionlessRequestSettings::reloadRecipientCacheWithFriendnet(Friendnet& friendnet) {
  // The settings pass themselves weakly; the facade wraps that in a Forwarder, so requestDidLoad
  // and requestDidFailWithError below run only while the settings still exist.
  auto request = friendnet.requestWithGraphPath("me/apprequestformerrecipients", weak_from_this());
  if (request) setActiveRequest(request);
}

void FNFrictionlessRequestSettings::updateRecipientCacheWithRecipients(
    const std::optional<std::vector<std::string>>& ids) {
  // Forgetting the active request does not stop it; if it loads later, requestDidLoad replaces the
  // list again. A nullopt argument empties the list.
  setActiveRequest(nullptr);
  setAllowedRecipients(ids.value_or(std::vector<std::string>{}));
}

bool FNFrictionlessRequestSettings::isFrictionlessEnabledForRecipient(
    const std::string& fnid) const {
  // Comparison is exact after trimming, so " 123 " matches a stored "123" but "0123" does not.
  const std::string trimmed = base::trim(fnid, base::CharacterSet::whitespace());
  for (const auto& r : allowedRecipients()) {
    if (r == trimmed) return true;
  }
  return false;
}

bool FNFrictionlessRequestSettings::isFrictionlessEnabledForRecipients(
    const std::vector<base::Value>& fnids) const {
  // Every item is validated before any lookup, so a list such as ["1", {}] throws even when "1"
  // alone would already have returned false.
  for (const auto& id : fnids) {
    if (!id.isString() && !id.isNumber()) {
      throw base::Exception("NSInvalidArgumentException",
                            "items in fnids must be NSString or NSNumber",
                            {{"invalid class", static_cast<std::int64_t>(id.type())}});
    }
  }
  // An empty list passes this loop and returns true.
  for (const auto& id : fnids) {
    if (!isFrictionlessEnabledForRecipient(valueText(id))) return false;
  }
  return true;
}

// The whole list is replaced: a missing or non-array "data" leaves it empty.
void FNFrictionlessRequestSettings::requestDidLoad(FNRequest&, const FNGraphValue& result) {
  setActiveRequest(nullptr);
  std::vector<std::string> recipients;
  const base::Value data = result.toValue()["data"];
  if (data.isArray()) {
    for (const auto& element : data.array()) {
      // An element without a recipient is skipped.
      const base::Value& id = element["recipient_id"];
      if (id.isString() || id.isNumber()) recipients.push_back(valueText(id));
    }
  }
  setAllowedRecipients(std::move(recipients));
}

// On failure the previous recipient list is kept.
void FNFrictionlessRequestSettings::requestDidFailWithError(FNRequest&, const base::Error&) {
  setActiveRequest(nullptr);
}

// --- Frictionless dialog ---------------------------------------------------

std::shared_ptr<FNFrictionlessDialog> FNFrictionlessDialog::initWithURL(
    const std::string& serverURL, FNRequestParameters params, bool isViewInvisible,
    std::shared_ptr<FNFrictionlessRequestSettings> frictionlessSettings,
    std::weak_ptr<FNDialogDelegate> delegate) {
  auto dialog = std::make_shared<FNFrictionlessDialog>();
  dialog->serverURL_ = serverURL;
  dialog->params_ = std::move(params);
  dialog->isViewInvisible_ = isViewInvisible;
  dialog->frictionlessSettings_ = std::move(frictionlessSettings);
  dialog->delegate_ = std::move(delegate);
  return dialog;
}

void FNFrictionlessDialog::dialogDidSucceed(const std::string& url) {
  // Only enabled settings are updated; when the redirect URL has no decodable JSON array after
  // "frictionless_recipients=", the cache stays as it was.
  if (frictionlessSettings_ && frictionlessSettings_->enabled()) {
    auto text = getStringFromUrl(url, "frictionless_recipients=");
    auto parsed = FNUtility::simpleJSONDecode(text);
    if (parsed && parsed->isArray()) {
      std::vector<std::string> ids;
      // Each element goes through valueText, so numeric ids are stored as text like the string
      // ones.
      for (const auto& v : parsed->array()) ids.push_back(valueText(v));
      frictionlessSettings_->updateRecipientCacheWithRecipients(ids);
    }
  }
  // The base success handling runs whether or not the cache was updated.
  FNDialog::dialogDidSucceed(url);
}

// --- The facade ------------------------------------------------------------

// Passes a request's callbacks on to the caller's delegate and tells the
// facade when the request is complete.
class Friendnet::Forwarder : public FNRequestDelegate {
 public:
  // Both links are weak: the facade's requests_ map owns this forwarder, and the caller's delegate
  // belongs to the caller.
  std::weak_ptr<Friendnet> facade;
  std::weak_ptr<FNRequestDelegate> target;
  void requestLoading(FNRequest& r) override {
    if (auto t = target.lock()) t->requestLoading(r);
  }
  void requestDidReceiveResponse(FNRequest& r, const net::URLResponse& response) override {
    if (auto t = target.lock()) t->requestDidReceiveResponse(r, response);
  }
  void requestDidLoadRawResponse(FNRequest& r, const base::Data& data) override {
    if (auto t = target.lock()) t->requestDidLoadRawResponse(r, data);
  }
  void requestDidLoad(FNRequest& r, const FNGraphValue& result) override {
    // The caller's delegate hears the result first; only then does the facade drop its references
    // and check for an expired session.
    if (auto t = target.lock()) t->requestDidLoad(r, result);
    if (auto f = facade.lock()) f->requestFinished(r);
  }
  void requestDidFailWithError(FNRequest& r, const base::Error& error) override {
    if (auto t = target.lock()) t->requestDidFailWithError(r, error);
    if (auto f = facade.lock()) f->requestFinished(r);
  }
};

std::shared_ptr<Friendnet> Friendnet::create(std::string appId,
                                             std::optional<std::string> urlSchemeSuffix,
                                             std::weak_ptr<FNSessionDelegate> delegate) {
  // Plain new because the constructor is private; the object exists before the caching strategy so
  // the strategy can point back at it.
  std::shared_ptr<Friendnet> self(new Friendnet());
  self->frictionlessRequestSettings_ = std::make_shared<FNFrictionlessRequestSettings>();
  auto caching = std::make_shared<FacadeTokenCaching>();
  caching->facade = self;
  self->tokenCaching_ = caching;
  self->appId_ = std::move(appId);
  self->sessionDelegate_ = std::move(delegate);
  self->urlSchemeSuffix_ = std::move(urlSchemeSuffix);
  return self;
}

Friendnet::~Friendnet() {
  // Clears the delegates of the extension request and the current dialog, and the strategy's back
  // pointer, before the facade goes away.
  if (requestExtendingAccessToken_) requestExtendingAccessToken_->setDelegate({});
  if (fnDialog_) fnDialog_->setDelegate({});
  if (auto caching = std::dynamic_pointer_cast<FacadeTokenCaching>(tokenCaching_)) {
    caching->facade.reset();
  }
}

std::optional<std::string> Friendnet::accessToken() const { return tokenCaching_->accessToken(); }

// Only the token key is notified here; the flag makes the next request rebuild the session around
// the new token.
void Friendnet::setAccessToken(std::optional<std::string> token) {
  willChangeValueForKey(kTokenKey);
  tokenCaching_->setAccessToken(std::move(token));
  didChangeValueForKey(kTokenKey);
  hasUpdatedAccessToken_ = true;
}

std::optional<base::Date> Friendnet::expirationDate() const {
  return tokenCaching_->expirationDate();
}

void Friendnet::setExpirationDate(std::optional<base::Date> date) {
  willChangeValueForKey(kExpirationKey);
  tokenCaching_->setExpirationDate(date);
  didChangeValueForKey(kExpirationKey);
  hasUpdatedAccessToken_ = true;
}

void Friendnet::tokenWillChange() {
  // Token then expiration opens the pair, and tokenDidChange closes them in reverse order, so the
  // notifications nest.
  willChangeValueForKey(kTokenKey);
  willChangeValueForKey(kExpirationKey);
}

void Friendnet::tokenDidChange() {
  didChangeValueForKey(kExpirationKey);
  didChangeValueForKey(kTokenKey);
}

base::Value Friendnet::valueForKey(std::string_view key) const {
  if (key == kTokenKey) {
    auto t = accessToken();
    // An absent token or expiry is reported as a nil value.
    return t ? base::Value(*t) : base::Value();
  }
  if (key == kExpirationKey) {
    auto d = expirationDate();
    return d ? base::Value(*d) : base::Value();
  }
  return base::Observable::valueForKey(key);
}

bool Friendnet::automaticallyNotifiesObserversForKey(std::string_view key) const {
  if (key == kTokenKey || key == kExpirationKey) return false;
  return base::Observable::automaticallyNotifiesObserversForKey(key);
}

bool Friendnet::isSessionValid() const {
  auto token = accessToken();
  auto date = expirationDate();
  // The expiry must be strictly later than now; a token with no expiry is not valid.
  return token && date && *date > rl::now();
}

bool Friendnet::handleOpenURL(const std::string& url) {
  // Without a session no URL is handled and false is returned.
  return session_ ? session_->handleOpenURL(url) : false;
}

std::shared_ptr<FNSession> Friendnet::makeSession(const std::vector<std::string>& permissions) {
  // Each session is built over the same caching strategy, so every session the facade makes reads
  // and writes one token store.
  return std::make_shared<FNSession>(appId_, permissions, FNSessionDefaultAudience::None,
                                     urlSchemeSuffix_, tokenCaching_);
}

void Friendnet::authorize(std::vector<std::string> permissions) {
  if (session_) session_->close();
  session_ = nullptr;
  // The stored token is cleared before the new session is built, so it starts a fresh login
  // instead of reusing the old token.
  tokenCaching_->clearToken();
  session_ = makeSession(permissions);
  // The session keeps its handler while it is open, and the facade keeps
  // the session: the handler holds the facade weakly, or neither would go.
  std::weak_ptr<Friendnet> weak = shared_from_this();
  session_->openWithCompletionHandler([weak](const std::shared_ptr<FNSession>& session,
                                             FNSessionState state, const base::Error* error) {
    auto self = weak.lock();
    if (!self) return;
    if (state == FNSessionState::ClosedLoginFailed) {
      // The login counts as cancelled unless the error says otherwise: an original error code
      // means a real failure, and a failure reason counts as cancelled only when it is the
      // inline-cancel string. A null error, or one with neither key, stays cancelled.
      bool cancelled = true;
      if (error) {
        const auto& info = error->userInfo();
        if (info.contains(FNSettings::prefixed(":ErrorLoginFailedOriginalErrorCode"))) {
          cancelled = false;
        } else if (const base::Value* reason = info.find(FNErrorKeys::loginFailedReason())) {
          cancelled = reason->isString() &&
                      reason->string() == FNSettings::prefixed(":InlineLoginCancelled");
        }
      }
      self->fnDialogNotLogin(cancelled);
    } else if (state == FNSessionState::Open && session) {
      auto token = session->accessTokenData();
      if (token) self->fnDialogLogin(token->accessToken(), token->expirationDate());
    }
  });
}

void Friendnet::fnDialogLogin(const std::string&, std::optional<base::Date>) {
  // The session has stored the token through the caching strategy already.
  lastAccessTokenUpdate_ = rl::now();
  // The recipient list is reloaded whether or not frictionless requests were enabled.
  reloadFrictionlessRecipientCache();
  if (auto d = sessionDelegate()) d->fnDidLogin();
}

void Friendnet::fnDialogNotLogin(bool cancelled) {
  if (auto d = sessionDelegate()) d->fnDidNotLogin(cancelled);
}

void Friendnet::invalidateSession() {
  // The closed session stays in session_; the token store, cookies and recipient list are all
  // emptied.
  if (session_) session_->close();
  tokenCaching_->clearToken();
  FNSession::deleteFriendnetCookies();
  frictionlessRequestSettings_->updateRecipientCacheWithRecipients(std::nullopt);
}

void Friendnet::logout() {
  invalidateSession();
  if (auto d = sessionDelegate()) d->fnDidLogout();
}

void Friendnet::logout(const std::shared_ptr<FNSessionDelegate>& delegate) {
  logout();
  // A different delegate passed here is told too, but the session delegate is never told twice.
  if (delegate && delegate != sessionDelegate()) delegate->fnDidLogout();
}

void Friendnet::updateSessionIfTokenUpdated() {
  // The flag is cleared before the session is rebuilt; the token setters set it again.
  if (!hasUpdatedAccessToken_) return;
  hasUpdatedAccessToken_ = false;
  std::vector<std::string> permissions;
  if (session_) {
    if (auto data = session_->accessTokenData())
      permissions = data->permissions().value_or(permissions);
    session_->close();
  }
  if (auto caching = std::dynamic_pointer_cast<FacadeTokenCaching>(tokenCaching_)) {
    // Stored so that fetchTokenInformation reports them to the new session with the stored token.
    caching->permissions = permissions;
  }
  session_ = makeSession(permissions);
  // Opened with no handler, so a rebuild calls no login or logout delegate.
  session_->openWithCompletionHandler(nullptr);
}

std::shared_ptr<FNRequest> Friendnet::openRequest(std::shared_ptr<FNRequest> request,
                                                  std::weak_ptr<FNRequestDelegate> delegate) {
  auto forwarder = std::make_shared<Forwarder>();
  forwarder->facade = weak_from_this();
  forwarder->target = std::move(delegate);
  request->setDelegate(forwarder);
  // The map keeps the request and its forwarder alive until requestFinished; the key is the raw
  // pointer the forwarder's callbacks hand back.
  requests_[request.get()] = {request, forwarder};
  // No completion handler: results arrive only through the forwarder.
  request->startWithCompletionHandler(nullptr);
  return request;
}

void Friendnet::requestFinished(FNRequest& request) {
  auto it = requests_.find(&request);
  if (it == requests_.end()) return;
  // Erasing the entry could release the last references to the request and to the forwarder whose
  // callback is still running, so a copy holds them until the call returns.
  auto keep = it->second;  // the request and its forwarder outlive this call
  requests_.erase(it);
  // An expired session is invalidated before the delegate is told, so the delegate sees the
  // cleared token.
  if (request.sessionDidExpire()) {
    invalidateSession();
    if (auto d = sessionDelegate()) d->fnSessionInvalidated();
  }
}

std::shared_ptr<FNRequest> Friendnet::requestWithParams(FNRequestParameters& params,
                                                        std::weak_ptr<FNRequestDelegate> delegate) {
  // The method must be a string parameter; it is removed from the caller's params before the
  // request is built.
  const FNParameterValue* method = params.find("method");
  if (!method || !method->isString()) {
    FNLogger::consoleLog("API Method must be specified");
    return nullptr;
  }
  const std::string name = method->value.string();
  params.remove("method");
  // REST methods named through params always use GET.
  return requestWithMethodName(name, params, "GET", std::move(delegate));
}

std::shared_ptr<FNRequest> Friendnet::requestWithMethodName(
    const std::string& methodName, const FNRequestParameters& params, const std::string& httpMethod,
    std::weak_ptr<FNRequestDelegate> delegate) {
  // The session is rebuilt first so the request binds to the current one. The extension request
  // comes back through here and reaches extendAccessToken again, which returns because
  // isExtendingAccessToken_ is already set, so one extension goes out.
  updateSessionIfTokenUpdated();
  extendAccessTokenIfNeeded();
  auto request = FNRequest::initWithSessionRestMethod(session_, methodName, params, httpMethod);
  return openRequest(request, std::move(delegate));
}

std::shared_ptr<FNRequest> Friendnet::requestWithGraphPath(
    const std::string& graphPath, std::weak_ptr<FNRequestDelegate> delegate) {
  return requestWithGraphPath(graphPath, FNRequestParameters{}, "GET", std::move(delegate));
}

std::shared_ptr<FNRequest> Friendnet::requestWithGraphPath(
    const std::string& graphPath, const FNRequestParameters& params,
    std::weak_ptr<FNRequestDelegate> delegate) {
  return requestWithGraphPath(graphPath, params, "GET", std::move(delegate));
}

std::shared_ptr<FNRequest> Friendnet::requestWithGraphPath(
    const std::string& graphPath, const FNRequestParameters& params, const std::string& httpMethod,
    std::weak_ptr<FNRequestDelegate> delegate) {
  updateSessionIfTokenUpdated();
  extendAccessTokenIfNeeded();
  auto request = std::make_shared<FNRequest>(session_, graphPath, params, httpMethod);
  return openRequest(request, std::move(delegate));
}

bool Friendnet::shouldExtendAccessToken() const {
  if (!isSessionValid()) return false;
  // Whole hours are compared: 23.9 hours floors to 23 and does not extend, 24.0 does.
  // lastAccessTokenUpdate_ starts in the distant past, so a valid token never set by a login here
  // is extended on the first request.
  const double hours = std::floor(rl::now().timeIntervalSinceDate(lastAccessTokenUpdate_) / 3600);
  return hours > 23;
}

void Friendnet::extendAccessTokenIfNeeded() {
  if (shouldExtendAccessToken()) extendAccessToken();
}

void Friendnet::extendAccessToken() {
  if (isExtendingAccessToken_) return;
  isExtendingAccessToken_ = true;
  FNRequestParameters params{{"method", "auth.extendSSOAccessToken"}};
  // The facade is its own delegate, so the result arrives in requestDidLoad or
  // requestDidFailWithError below.
  requestExtendingAccessToken_ = requestWithParams(params, weak_from_this());
}

void Friendnet::requestDidLoad(FNRequest&, const FNGraphValue& result) {
  isExtendingAccessToken_ = false;
  requestExtendingAccessToken_ = nullptr;
  const base::Value answer = result.toValue();
  const base::Value& token = answer["access_token"];
  const base::Value& expiresAt = answer["expires_at"];
  // Both fields are required; if either is missing, nothing changes except the cleared flag.
  if (token.isNil() || expiresAt.isNil()) return;
  const std::string tokenText = valueText(token);
  const double seconds =
      expiresAt.isNumber() ? expiresAt.doubleValue() : std::atof(expiresAt.stringValue().c_str());
  const base::Date expiration =
      seconds == 0 ? base::Date::distantFuture() : base::Date::fromTimeIntervalSince1970(seconds);
  setAccessToken(tokenText);
  setExpirationDate(expiration);
  lastAccessTokenUpdate_ = rl::now();
  // The setters marked the token updated, so the session is rebuilt here rather than at the next
  // request.
  updateSessionIfTokenUpdated();
  if (auto d = sessionDelegate()) d->fnDidExtendToken(tokenText, expiration);
}

void Friendnet::requestDidFailWithError(FNRequest&, const base::Error&) {
  // Nothing is retried now; lastAccessTokenUpdate_ is unchanged, so the next request on a valid
  // session tries again.
  isExtendingAccessToken_ = false;
  requestExtendingAccessToken_ = nullptr;
}

void Friendnet::dialog(const std::string& action, std::weak_ptr<FNDialogDelegate> delegate) {
  FNRequestParameters params;
  dialog(action, params, std::move(delegate));
}

void Friendnet::dialog(const std::string& action, FNRequestParameters& params,
                       std::weak_ptr<FNDialogDelegate> delegate) {
  // The old dialog is detached before it is replaced, so it can no longer call its delegate.
  if (fnDialog_) fnDialog_->setDelegate({});
  fnDialog_ = nullptr;
  const std::string url = FNSettings::dialogBaseURL() + action;
  params.set("display", "touch");
  params.set("sdk", kLegacyDialogSDKVersion);
  params.set("redirect_uri", kRedirectURL);
  if (action == "oauth") {
    params.set("type", "user_agent");
    // The login dialog reports to the facade through fnDialogLogin and fnDialogNotLogin.
    fnDialog_ = FNLoginDialog::initWithURL(url, params, weak_from_this());
  } else {
    params.set("app_id", appId_);
    // A token is added only while the session is valid.
    if (isSessionValid()) {
      const std::string token = *accessToken();
      // The address carries the token: whatever logs it shows it masked.
      FNLogger::registerStringToReplace(token, kFNAccessTokenReplacement);
      // The URL-decoded form of the token is sent, or the token itself when decoding fails.
      params.set("access_token", FNUtility::stringByURLDecodingString(token).value_or(token));
      extendAccessTokenIfNeeded();
    }
    bool invisible = false;
    if (action == "apprequests") {
      if (isFrictionlessRequestsEnabled()) {
        params.set("frictionless", "1");
        params.set("get_frictionless_recipients", "1");
      }
      // "to" may be a JSON array or a comma-separated list; the dialog is invisible only when
      // every listed id passes isFrictionlessEnabledForRecipients.
      if (const FNParameterValue* to = params.find("to")) {
        const std::string text =
            to->value.isString() ? to->value.string() : to->value.stringValue();
        std::vector<base::Value> ids;
        auto parsed = FNUtility::simpleJSONDecode(text);
        if (parsed && parsed->isArray()) {
          ids = parsed->array();
        } else {
          for (auto& id : base::split(text, ",")) ids.emplace_back(id);
        }
        try {
          invisible = isFrictionlessEnabledForRecipients(ids);
        } catch (const base::Exception&) {
          invisible = false;  // a "to" of other kinds shows the dialog
        }
      }
    }
    // The caller's dialog delegate is used here, not the facade.
    fnDialog_ = FNFrictionlessDialog::initWithURL(url, params, invisible,
                                                  frictionlessRequestSettings_, delegate);
  }
  fnDialog_->show();
}

void Friendnet::enableFrictionlessRequests() {
  frictionlessRequestSettings_->enableWithFriendnet(*this);
}

void Friendnet::reloadFrictionlessRecipientCache() {
  frictionlessRequestSettings_->reloadRecipientCacheWithFriendnet(*this);
}

bool Friendnet::isFrictionlessEnabledForRecipient(const std::string& fnid) const {
  return frictionlessRequestSettings_->isFrictionlessEnabledForRecipient(fnid);
}

bool Friendnet::isFrictionlessEnabledForRecipients(const std::vector<base::Value>& fnids) const {
  return frictionlessRequestSettings_->isFrictionlessEnabledForRecipients(fnids);
}

std::string Friendnet::getOwnBaseUrl() const {
  return "fn" + appId_ + urlSchemeSuffix_.value_or("") + "://authorize";
}

base::Dictionary Friendnet::parseURLParams(const std::string& query) {
  base::Dictionary params;
  // Splits on every '&': "a=1&&b" gives "a=1", "" and "b", and the empty segment is skipped below,
  // leaving a: "1" and b: "".
  for (const auto& pair : [&] {
         std::vector<std::string> parts;
         std::size_t start = 0;
         while (true) {
           std::size_t amp = query.find('&', start);
           // On the last segment amp is npos, so substr takes the rest of the query.
           parts.push_back(query.substr(start, amp - start));
           if (amp == std::string::npos) break;
           start = amp + 1;
         }
         return parts;
       }()) {
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string name = pair.substr(0, eq);
    // Only the first '=' splits, so "a=b=c" gives a: "b=c".
    std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    // Only values are URL-decoded, keeping the raw text when decoding fails; names are used as
    // they are.
    params.set(name, FNUtility::stringByURLDecodingString(value).value_or(value));
  }
  return params;
}
