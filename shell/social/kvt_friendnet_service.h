#pragma once

#include <memory>
#include <string>

#include "sdk/friendnet/session.h"

// What a Friendnet service tells its owner about the login; every
// operation optional. The texts are already localized.
class KVTFriendnetServiceDelegate {
 public:
  virtual ~KVTFriendnetServiceDelegate() = default;
  // The session opened.
  virtual void successfullyLoggedIntoFriendnet() {}
  // The login failed, the session closed or reported an error.
  virtual void failedLoggingIntoFriendnet(const std::string& text) { (void)text; }
};

// The application's contact with Friendnet: opens and closes the user's
// session, logs in and out, and keeps the user's choice of automatic
// posting. Several instances live at once; they share the SDK's one active
// session and the user defaults, so they agree on the login state and the
// settings. Make instances with `create` (the login handler keeps the
// service alive for the session's life). Main thread.
class KVTFriendnetService : public std::enable_shared_from_this<KVTFriendnetService> {
 public:
  static std::shared_ptr<KVTFriendnetService> create();
  virtual ~KVTFriendnetService() = default;

  // Held strongly: an owner that sets itself clears it again when done.
  const std::shared_ptr<KVTFriendnetServiceDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<KVTFriendnetServiceDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // --- Session ---
  // Logs in when a cached token was loaded; otherwise nothing.
  void openSessionOnLaunch();
  void continueFlowOnActivation();
  // Whether the URL was the SDK's login answer.
  bool continueFlowOnURL(const std::string& url);
  void closeSessionOnTermination();
  void login();
  void logout();
  bool isLoggedIn();
  void sessionStateChanged(const std::shared_ptr<FNSession>& session, FNSessionState state,
                           const base::Error* error);
  void loginFailed();

  // --- Settings ---
  // Stores the value while logged in, NO otherwise.
  void setAutomaticPosting(bool on);
  bool automaticPosting() const;
  void setFirstAutoPost(bool first);
  bool firstAutoPost() const;

  // --- Seams to the SDK ---
  virtual std::shared_ptr<FNSession> getActiveSession();
  virtual bool allowLoginUI();
  virtual FNSessionStateHandler createSessionStateHandler(const FNSessionStateHandler& handler);

 protected:
  KVTFriendnetService() = default;

 private:
  std::shared_ptr<KVTFriendnetServiceDelegate> delegate_;
};

// User defaults of the Friendnet settings.
inline constexpr const char* kFriendnetAutoPostingKey = "friendnetAccountAutoPosting";
inline constexpr const char* kFriendnetFirstAutoPostingKey = "friendnetAccountFirstAutoPosting";
// The permission automatic posting needs.
inline constexpr const char* kFriendnetPublishPermission = "publish_actions";
