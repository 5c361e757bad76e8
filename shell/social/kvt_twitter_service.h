#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/imagecache/web_image_manager.h"
#include "platform/services/accounts.h"
#include "platform/services/compose_view_controller.h"
#include "platform/services/social_request.h"
#include "platform/ui/view_controller.h"
#include "shell/social/kvt_sharing_item.h"
#include "shell/social/kvt_sharing_song.h"
#include "shell/social/kvt_twitter_defaults.h"

// One Twitter account of the device as the application shows it.
struct KVTTwitterAccount {
  std::string username;
  std::string identifier;
  std::optional<std::string> profileImageURL;
  std::optional<std::string> fullName;
  bool selected = false;

  std::string description() const;
};

// What a Twitter service tells its owner; every operation optional. The
// listing, retweet and automatic-post answers come on the frameworks'
// queues: owners move their view work to the main thread themselves.
class KVTTwitterServiceDelegate {
 public:
  virtual ~KVTTwitterServiceDelegate() = default;
  virtual void finishedLoadingTwitterAccounts(const std::vector<KVTTwitterAccount>& accounts) {
    (void)accounts;
  }
  virtual void failedLoadingTwitterAccounts() {}
  virtual void failedPostingNoAccount() {}
  virtual void successfullyRetweetedTweet(const KVTSharingItemPtr& tweet) { (void)tweet; }
  virtual void failedPostingRetweet(const std::string& text) { (void)text; }
  virtual void successfullyTweetedNews(const KVTSharingItemPtr& item) { (void)item; }
  virtual void successfullyTweetedMedia(const KVTSharingItemPtr& item) { (void)item; }
  virtual void successfullyTweetedGallery(const KVTSharingItemPtr& item) { (void)item; }
  virtual void successfullyTweetedImage(const KVTSharingItemPtr& image,
                                        const KVTSharingItemPtr& gallery) {
    (void)image;
    (void)gallery;
  }
  virtual void failedPostingTweet(const std::string& text) { (void)text; }
  virtual void successfullySharedSong(const KVTSharingSongPtr& song) { (void)song; }
  virtual void successfullySharedVote(const KVTSharingItemPtr& entry) { (void)entry; }
  virtual void failedSharingSongOrVote(const std::string& text) { (void)text; }
};

// The device's Twitter accounts for the application: lists them, keeps
// the selected one and the automatic-posting choice in the user defaults
// (shared by every instance), retweets, opens the tweet sheet for
// timeline items and photos, and tweets votes and purchases. Twitter is
// reached only through the device's account store and signed requests.
// Make instances with `create`; called on the main thread.
class KVTTwitterService : public std::enable_shared_from_this<KVTTwitterService> {
 public:
  static std::shared_ptr<KVTTwitterService> create();
  virtual ~KVTTwitterService() = default;

  // Read by the account and request handlers on their queues, set on the
  // main thread: under a lock of its own.
  std::shared_ptr<KVTTwitterServiceDelegate> delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<KVTTwitterServiceDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
  }
  // Replaced whole; none after a refused access.
  std::optional<std::vector<KVTTwitterAccount>> accounts() const;
  int accountsToUpdate() const;
  bool loading() const;

  // --- Accounts and settings ---
  void updateTwitterAccounts();
  void retrieveAccountDetailsFromTwitter(const services::AccountPtr& account);
  void setSelectedAccount(const KVTTwitterAccount* account);
  void unSelectAccount();
  std::optional<std::string> selectedAccountUsername() const;
  void setAutomaticPosting(bool on, bool force);
  bool automaticPosting() const;
  void setFirstAutoPost(bool first);
  bool firstAutoPost() const;

  // --- Sharing ---
  void retweetStatus(const KVTSharingItemPtr& tweet);
  void shareNews(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in);
  void shareMedia(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in);
  void shareGallery(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in);
  void shareGalleryImage(const KVTSharingItemPtr& image, const KVTSharingItemPtr& gallery,
                         const ui::ViewControllerPtr& in);
  void shareVote(const KVTSharingItemPtr& entry);
  void shareSong(const KVTSharingSongPtr& song);
  void doShare(const KVTSharingItemPtr& item, const ui::ViewControllerPtr& in);
  void doShareSongOrVote(const KVTSharingItemPtr& item);

  // --- Seams ---
  using AccessHandler = services::AccountStore::AccessHandler;
  using RequestHandler = services::SocialRequest::Handler;
  using TweetCompletion = services::ComposeViewController::CompletionHandler;
  using CacheDone = WebImageCache::QueryCompletedBlock;
  virtual std::shared_ptr<services::AccountStore> accountStore();
  virtual std::shared_ptr<services::SocialRequest> createTWRequest(const std::string& url,
                                                                   services::SocialRequestMethod method);
  virtual std::shared_ptr<services::TweetComposeViewController> createTWTweetComposeVC();
  virtual bool canSendTweets();
  virtual std::shared_ptr<WebImageManager> webImageManager();
  virtual bool isReachable();
  virtual AccessHandler createCompletionHandler(const AccessHandler& handler) { return handler; }
  virtual RequestHandler createTWRequestHandler(const RequestHandler& handler) { return handler; }
  virtual TweetCompletion createTWTweetCompletionHanlder(const TweetCompletion& handler) {
    return handler;
  }
  virtual CacheDone createWebImageCacheDoneHandler(const CacheDone& handler) { return handler; }

 protected:
  KVTTwitterService() = default;

 private:
  // Access to the device's Twitter accounts, then `granted` with them.
  void requestAccess(std::function<void(bool granted, std::vector<services::AccountPtr>)> done);
  services::AccountPtr selectedDeviceAccount(const std::vector<services::AccountPtr>& accounts) const;
  void accountHandled(std::optional<KVTTwitterAccount> account);
  void endLoading();
  void presentTweetSheet(const std::shared_ptr<services::TweetComposeViewController>& sheet,
                         const ui::ViewControllerPtr& in);

  std::weak_ptr<KVTTwitterServiceDelegate> delegate_;
  mutable std::mutex delegateMutex_;
  mutable std::mutex mutex_;
  std::optional<std::vector<KVTTwitterAccount>> accounts_;
  int accountsToUpdate_ = 0;
  bool loading_ = false;
};
