#pragma once

#include <memory>
#include <string>

#include "foundation/imagecache/web_image_manager.h"
#include "platform/ui/view_controller.h"
#include "sdk/friendnet/native_dialogs.h"
#include "sdk/friendnet/request.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/session.h"
#include "shell/social/kvt_sharing_item.h"
#include "shell/social/kvt_sharing_song.h"

class FriendnetComposeViewController;

// What a Friendnet service tells its owner about the login, the publish
// permission and each share; every operation optional. The texts are
// already localized.
class KVTFriendnetServiceDelegate {
 public:
  virtual ~KVTFriendnetServiceDelegate() = default;
  // The session opened.
  virtual void successfullyLoggedIntoFriendnet() {}
  // The login failed, the session closed or reported an error.
  virtual void failedLoggingIntoFriendnet(const std::string& text) { (void)text; }
  // The session now holds the publish permission.
  virtual void successfullyAddedWritePermission() {}
  virtual void failedAddingWritePermission(const std::string& text) { (void)text; }
  virtual void successfullyPostedNews(const KVTSharingItemPtr& item) { (void)item; }
  virtual void successfullyPostedMedia(const KVTSharingItemPtr& item) { (void)item; }
  virtual void successfullyPostedGallery(const KVTSharingItemPtr& item) { (void)item; }
  virtual void successfullyPostedImage(const KVTSharingItemPtr& image,
                                       const KVTSharingItemPtr& gallery) {
    (void)image;
    (void)gallery;
  }
  virtual void failedPostingToFN(const std::string& text) { (void)text; }
  virtual void successfullySharedSongToFN(const KVTSharingSongPtr& song) { (void)song; }
  virtual void successfullySharedVoteToFN(const KVTSharingItemPtr& entry) { (void)entry; }
  virtual void failedSharingSongOrVoteToFN(const std::string& text) { (void)text; }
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

  // Held weakly, so a screen left while a login or post runs is freed and
  // hears nothing; each callback holds it for its own length, so a delegate
  // may clear itself, and drop its last owner, inside one.
  std::shared_ptr<KVTFriendnetServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTFriendnetServiceDelegate> delegate) {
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

  // --- Sharing (timeline items, photos, votes and purchases) ---
  // What is shared: one timeline item, or a photo with its gallery.
  struct Shared {
    KVTSharingItemPtr item;
    KVTSharingItemPtr gallery;  // set for a photo
  };
  void addWritePermission();
  void shareNews(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in);
  void shareMedia(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in);
  void shareGallery(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in);
  void shareGalleryImage(const KVTSharingItemPtr& image, const KVTSharingItemPtr& gallery,
                         const ui::ViewControllerPtr& in);
  // False when the post did not start (the reason goes to the delegate, or
  // a login or permission request runs and the caller retries after it).
  bool shareVote(const KVTSharingItemPtr& entry);
  bool shareSong(const KVTSharingSongPtr& song);
  void doShare(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in);
  bool shareOnIOS6(const Shared& shared, const std::optional<std::string>& link,
                   std::shared_ptr<gfx::Image> image, const ui::ViewControllerPtr& in);
  void shareOnIOS5(const Shared& shared, const std::optional<std::string>& link,
                   std::shared_ptr<gfx::Image> image, const ui::ViewControllerPtr& in);
  bool doShareVoteOrSong(const KVTSharingItemPtr& item);

  // --- Seams to the SDK ---
  virtual std::shared_ptr<FNSession> getActiveSession();
  virtual bool allowLoginUI();
  virtual FNSessionStateHandler createSessionStateHandler(const FNSessionStateHandler& handler);
  virtual std::shared_ptr<FNRequest> getFNRequest(const FNRequestParameters& parameters);
  virtual std::shared_ptr<FNRequestConnection> getFNRequestConnection();
  virtual std::shared_ptr<WebImageManager> webImageManager();
  virtual bool isReachable();
  virtual std::shared_ptr<FriendnetComposeViewController> createComposeViewController();
  using PermissionHandler = FNSessionReauthorizeResultHandler;
  using ComposeCompletion = std::function<void(int result)>;
  using CacheDone = WebImageCache::QueryCompletedBlock;
  virtual PermissionHandler createFNPermissionResultHandler(const PermissionHandler& h) { return h; }
  virtual FNShareDialogHandler createShareDialogHandler(const FNShareDialogHandler& h) { return h; }
  virtual ComposeCompletion createFNComposeVCCompletionHandler(const ComposeCompletion& h) {
    return h;
  }
  virtual FNRequestHandler createFNRequestHandler(const FNRequestHandler& h) { return h; }
  virtual CacheDone createWebImageCacheDoneHandler(const CacheDone& h) { return h; }

 protected:
  KVTFriendnetService() = default;

 private:
  // The success callback the shared thing's class chooses.
  void reportPosted(const Shared& shared);

  std::weak_ptr<KVTFriendnetServiceDelegate> delegate_;
};

// User defaults of the Friendnet settings.
inline constexpr const char* kFriendnetAutoPostingKey = "friendnetAccountAutoPosting";
inline constexpr const char* kFriendnetFirstAutoPostingKey = "friendnetAccountFirstAutoPosting";
// The permission automatic posting needs.
inline constexpr const char* kFriendnetPublishPermission = "publish_actions";
