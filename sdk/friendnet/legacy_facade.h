#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/base/observable.h"
#include "platform/base/value.h"
#include "sdk/friendnet/dialog.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/session_token_caching_strategy.h"

class Friendnet;
class FNSession;

// Told of the legacy facade's logins, logouts, extensions and
// invalidations. Every operation is optional.
class FNSessionDelegate {
 public:
  virtual ~FNSessionDelegate() = default;
  virtual void fnDidLogin() {}
  virtual void fnDidNotLogin(bool cancelled) { (void)cancelled; }
  virtual void fnDidExtendToken(const std::string& accessToken, base::Date expiresAt) {
    (void)accessToken;
    (void)expiresAt;
  }
  virtual void fnDidLogout() {}
  virtual void fnSessionInvalidated() {}
};

// The users to whom the current user has sent application requests, so
// that a new request to them goes out without showing the dialog. The
// recipient list and the active request may be read from any thread.
class FNFrictionlessRequestSettings
    : public FNRequestDelegate,
      public std::enable_shared_from_this<FNFrictionlessRequestSettings> {
 public:
  std::vector<std::string> allowedRecipients() const;
  void setAllowedRecipients(std::vector<std::string> recipients);
  std::shared_ptr<FNRequest> activeRequest() const;
  void setActiveRequest(std::shared_ptr<FNRequest> request);
  bool enabled() const { return enabled_; }

  // Enabling cannot be undone; it loads the recipients.
  void enableWithFriendnet(Friendnet& friendnet);
  void reloadRecipientCacheWithFriendnet(Friendnet& friendnet);
  void updateRecipientCacheWithRecipients(const std::optional<std::vector<std::string>>& ids);
  // White space (not line breaks) at both ends is ignored.
  bool isFrictionlessEnabledForRecipient(const std::string& fnid) const;
  // Strings and numbers only (anything else throws base::Exception
  // "NSInvalidArgumentException"); an empty list is allowed.
  bool isFrictionlessEnabledForRecipients(const std::vector<base::Value>& fnids) const;

  void requestDidLoad(FNRequest&, const FNGraphValue& result) override;
  void requestDidFailWithError(FNRequest&, const base::Error&) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> allowedRecipients_;
  std::shared_ptr<FNRequest> activeRequest_;
  bool enabled_ = false;
};

// A web dialog that updates a frictionless recipient cache from a
// completed request dialog's answer.
class FNFrictionlessDialog : public FNDialog {
 public:
  static std::shared_ptr<FNFrictionlessDialog> initWithURL(
      const std::string& serverURL, FNRequestParameters params, bool isViewInvisible,
      std::shared_ptr<FNFrictionlessRequestSettings> frictionlessSettings,
      std::weak_ptr<FNDialogDelegate> delegate);
  bool isViewInvisible() const { return isViewInvisible_; }
  void dialogDidSucceed(const std::string& url) override;

 private:
  std::shared_ptr<FNFrictionlessRequestSettings> frictionlessSettings_;
};

// The SDK's earlier entry point: one object per application id that logs
// in, keeps the token and its expiry (observable as "accessToken" and
// "expirationDate", one will/did pair per change whoever made it), starts
// requests with a delegate, extends the token once a day and shows web
// dialogs. A thin layer over the session. Make it with create. Main thread.
class Friendnet : public FNRequestDelegate,
                  public FNLoginDialogDelegate,
                  public base::Observable,
                  public std::enable_shared_from_this<Friendnet> {
 public:
  static std::shared_ptr<Friendnet> create(std::string appId,
                                           std::optional<std::string> urlSchemeSuffix,
                                           std::weak_ptr<FNSessionDelegate> delegate);
  ~Friendnet() override;

  std::shared_ptr<FNSessionDelegate> sessionDelegate() const { return sessionDelegate_.lock(); }
  void setSessionDelegate(std::weak_ptr<FNSessionDelegate> d) { sessionDelegate_ = std::move(d); }
  const std::shared_ptr<FNSession>& session() const { return session_; }
  const std::shared_ptr<FNSessionManualTokenCachingStrategy>& tokenCaching() const {
    return tokenCaching_;
  }
  const std::string& appId() const { return appId_; }
  const std::optional<std::string>& urlSchemeSuffix() const { return urlSchemeSuffix_; }
  std::optional<std::string> accessToken() const;
  void setAccessToken(std::optional<std::string> token);
  std::optional<base::Date> expirationDate() const;
  void setExpirationDate(std::optional<base::Date> date);
  bool hasUpdatedAccessToken() const { return hasUpdatedAccessToken_; }
  bool isFrictionlessRequestsEnabled() const { return frictionlessRequestSettings_->enabled(); }
  const std::shared_ptr<FNFrictionlessRequestSettings>& frictionlessRequestSettings() const {
    return frictionlessRequestSettings_;
  }
  base::Date lastAccessTokenUpdate() const { return lastAccessTokenUpdate_; }
  const std::shared_ptr<FNDialog>& fnDialog() const { return fnDialog_; }
  std::size_t requestsInFlight() const { return requests_.size(); }

  // A token and an expiry later than now.
  bool isSessionValid() const;
  bool handleOpenURL(const std::string& url);

  void authorize(std::vector<std::string> permissions);
  void logout();
  void logout(const std::shared_ptr<FNSessionDelegate>& delegate);

  // A REST method named by "method", which is taken out of `params`; null
  // (and a log line) without one.
  std::shared_ptr<FNRequest> requestWithParams(FNRequestParameters& params,
                                               std::weak_ptr<FNRequestDelegate> delegate);
  std::shared_ptr<FNRequest> requestWithMethodName(const std::string& methodName,
                                                   const FNRequestParameters& params,
                                                   const std::string& httpMethod,
                                                   std::weak_ptr<FNRequestDelegate> delegate);
  std::shared_ptr<FNRequest> requestWithGraphPath(const std::string& graphPath,
                                                  std::weak_ptr<FNRequestDelegate> delegate);
  std::shared_ptr<FNRequest> requestWithGraphPath(const std::string& graphPath,
                                                  const FNRequestParameters& params,
                                                  std::weak_ptr<FNRequestDelegate> delegate);
  std::shared_ptr<FNRequest> requestWithGraphPath(const std::string& graphPath,
                                                  const FNRequestParameters& params,
                                                  const std::string& httpMethod,
                                                  std::weak_ptr<FNRequestDelegate> delegate);

  void dialog(const std::string& action, std::weak_ptr<FNDialogDelegate> delegate);
  // `params` is filled in place.
  void dialog(const std::string& action, FNRequestParameters& params,
              std::weak_ptr<FNDialogDelegate> delegate);

  void enableFrictionlessRequests();
  void reloadFrictionlessRecipientCache();
  bool isFrictionlessEnabledForRecipient(const std::string& fnid) const;
  bool isFrictionlessEnabledForRecipients(const std::vector<base::Value>& fnids) const;

  void extendAccessToken();
  void extendAccessTokenIfNeeded();
  bool shouldExtendAccessToken() const;

  // "fn<app id><suffix>://authorize"
  std::string getOwnBaseUrl() const;
  // "a=1&b=2" -> {a: "1", b: "2"}; a pair without "=" has the empty value.
  static base::Dictionary parseURLParams(const std::string& query);

  // Login dialog and request delegate callbacks.
  void fnDialogLogin(const std::string& accessToken,
                     std::optional<base::Date> expirationDate) override;
  void fnDialogNotLogin(bool cancelled) override;
  void requestDidLoad(FNRequest&, const FNGraphValue& result) override;
  void requestDidFailWithError(FNRequest&, const base::Error&) override;

  base::Value valueForKey(std::string_view key) const override;
  bool automaticallyNotifiesObserversForKey(std::string_view key) const override;

  // Called by the caching strategy around each change of the stored token.
  void tokenWillChange();
  void tokenDidChange();

 private:
  class Forwarder;
  Friendnet() = default;
  std::shared_ptr<FNRequest> openRequest(std::shared_ptr<FNRequest> request,
                                         std::weak_ptr<FNRequestDelegate> delegate);
  void requestFinished(FNRequest& request);
  void updateSessionIfTokenUpdated();
  void invalidateSession();
  std::shared_ptr<FNSession> makeSession(const std::vector<std::string>& permissions);

  std::weak_ptr<FNSessionDelegate> sessionDelegate_;
  std::map<FNRequest*, std::pair<std::shared_ptr<FNRequest>, std::shared_ptr<Forwarder>>> requests_;
  std::shared_ptr<FNSession> session_;
  std::shared_ptr<FNSessionManualTokenCachingStrategy> tokenCaching_;
  std::shared_ptr<FNDialog> fnDialog_;
  std::string appId_;
  std::optional<std::string> urlSchemeSuffix_;
  bool isExtendingAccessToken_ = false;
  std::shared_ptr<FNRequest> requestExtendingAccessToken_;
  base::Date lastAccessTokenUpdate_ = base::Date::distantPast();
  std::shared_ptr<FNFrictionlessRequestSettings> frictionlessRequestSettings_;
  bool hasUpdatedAccessToken_ = false;
};
