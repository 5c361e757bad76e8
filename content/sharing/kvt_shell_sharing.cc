#include "content/sharing/kvt_shell_sharing.h"

#include <mutex>
#include <string>

#include "content/model/kvt_timeline_entities.h"
#include "content/sharing/kvt_content_sharing.h"
#include "content/shop/kvt_shop_sharing.h"
#include "content/timeline/kvt_timeline_sharing.h"
#include "shell/social/kvt_friendnet_service.h"
#include "shell/social/kvt_twitter_service.h"

namespace {

// A store object seen through the services' eyes; the class name picks the
// services' success callback.
class SharedObject : public KVTSharingItem {
 public:
  SharedObject(std::shared_ptr<KVTTimelineObject> object, const char* className)
      : object_(std::move(object)), className_(className) {}
  bool isKindOfClass(std::string_view name) const override { return name == className_; }
  std::optional<std::string> link() const override { return object_->text("link"); }
  std::optional<std::string> imageUrl() const override { return object_->text("imageUrl"); }
  std::optional<std::string> id_str() const override { return object_->text("id_str"); }

 private:
  std::shared_ptr<KVTTimelineObject> object_;
  const char* className_;
};

// --- News, galleries and photos ---

// Reports one share to the screen that asked for it.
class ContentResults : public KVTTwitterServiceDelegate, public KVTFriendnetServiceDelegate {
 public:
  explicit ContentResults(std::weak_ptr<KVTShareResultsDelegate> screen)
      : screen_(std::move(screen)) {}

  void failedPostingNoAccount() override {
    if (auto s = screen_.lock()) s->failedPostingNoAccount();
  }
  void successfullyTweetedNews(const KVTSharingItemPtr&) override { ok(KVTShareTarget::Twitter); }
  void successfullyTweetedMedia(const KVTSharingItemPtr&) override { ok(KVTShareTarget::Twitter); }
  void successfullyTweetedGallery(const KVTSharingItemPtr&) override {
    ok(KVTShareTarget::Twitter);
  }
  void successfullyTweetedImage(const KVTSharingItemPtr&, const KVTSharingItemPtr&) override {
    ok(KVTShareTarget::Twitter);
  }
  void failedPostingTweet(const std::string& text) override {
    failed(KVTShareTarget::Twitter, text);
  }
  void successfullyPostedNews(const KVTSharingItemPtr&) override { ok(KVTShareTarget::Friendnet); }
  void successfullyPostedMedia(const KVTSharingItemPtr&) override {
    ok(KVTShareTarget::Friendnet);
  }
  void successfullyPostedGallery(const KVTSharingItemPtr&) override {
    ok(KVTShareTarget::Friendnet);
  }
  void successfullyPostedImage(const KVTSharingItemPtr&, const KVTSharingItemPtr&) override {
    ok(KVTShareTarget::Friendnet);
  }
  void failedPostingToFN(const std::string& text) override {
    failed(KVTShareTarget::Friendnet, text);
  }
  void failedLoggingIntoFriendnet(const std::string& text) override {
    failed(KVTShareTarget::Friendnet, text);
  }
  void failedAddingWritePermission(const std::string& text) override {
    failed(KVTShareTarget::Friendnet, text);
  }

 private:
  void ok(KVTShareTarget target) {
    if (auto s = screen_.lock()) s->shareSucceeded(target);
  }
  void failed(KVTShareTarget target, const std::string& text) {
    if (auto s = screen_.lock()) s->shareFailed(target, text);
  }
  std::weak_ptr<KVTShareResultsDelegate> screen_;
};

// The share in progress for each service: a sheet or a request outlives the
// call that started it, and the next share replaces it.
struct InFlight {
  std::shared_ptr<KVTTwitterService> twitter;
  std::shared_ptr<ContentResults> twitterResults;
  std::shared_ptr<KVTFriendnetService> friendnet;
};
InFlight& inFlight() {
  static auto* f = new InFlight;
  return *f;
}

void shareContent(KVTShareTarget target, const KVTShareRequest& request) {
  auto presenter = request.presenter.lock();
  auto item = KVTSharingItemForObject(request.item);
  auto results = std::make_shared<ContentResults>(
      std::dynamic_pointer_cast<KVTShareResultsDelegate>(presenter));
  const bool photo = request.kind == "galleryImage";
  auto gallery = photo ? KVTSharingItemForObject(request.gallery) : nullptr;
  if (target == KVTShareTarget::Twitter) {
    auto service = KVTTwitterService::create();
    service->setDelegate(results);
    inFlight().twitter = service;
    inFlight().twitterResults = results;
    if (photo)
      service->shareGalleryImage(item, gallery, presenter);
    else
      service->doShare(item, presenter);
  } else {
    // A fresh service for each share: the delegate is held strongly and
    // goes with the service the next share replaces.
    auto service = KVTFriendnetService::create();
    service->setDelegate(results);
    inFlight().friendnet = service;
    if (photo)
      service->shareGalleryImage(item, gallery, presenter);
    else
      service->doShare(item, presenter);
  }
}

// --- The timeline ---

class TimelineResults : public KVTTwitterServiceDelegate, public KVTFriendnetServiceDelegate {
 public:
  explicit TimelineResults(std::weak_ptr<KVTTimelineSharingDelegate> screen)
      : screen_(std::move(screen)) {}

  void failedPostingNoAccount() override {
    if (auto s = screen_.lock()) s->failedPostingNoAccount();
  }
  void successfullyRetweetedTweet(const KVTSharingItemPtr&) override { tweeted(); }
  void failedPostingRetweet(const std::string& text) override { tweetFailed(text); }
  void successfullyTweetedNews(const KVTSharingItemPtr&) override { tweeted(); }
  void successfullyTweetedMedia(const KVTSharingItemPtr&) override { tweeted(); }
  void successfullyTweetedGallery(const KVTSharingItemPtr&) override { tweeted(); }
  void failedPostingTweet(const std::string& text) override { tweetFailed(text); }
  void successfullyPostedNews(const KVTSharingItemPtr&) override { posted(); }
  void successfullyPostedMedia(const KVTSharingItemPtr&) override { posted(); }
  void successfullyPostedGallery(const KVTSharingItemPtr&) override { posted(); }
  void failedPostingToFN(const std::string& text) override { postFailed(text); }
  void failedLoggingIntoFriendnet(const std::string& text) override { postFailed(text); }
  void failedAddingWritePermission(const std::string& text) override { postFailed(text); }

 private:
  void tweeted() {
    if (auto s = screen_.lock()) s->sharedOnTwitter();
  }
  void tweetFailed(const std::string& text) {
    if (auto s = screen_.lock()) s->failedSharingOnTwitter(text);
  }
  void posted() {
    if (auto s = screen_.lock()) s->sharedOnFriendnet();
  }
  void postFailed(const std::string& text) {
    if (auto s = screen_.lock()) s->failedSharingOnFriendnet(text);
  }
  std::weak_ptr<KVTTimelineSharingDelegate> screen_;
};

class TimelineSharing : public KVTTimelineSharing {
 public:
  explicit TimelineSharing(std::weak_ptr<KVTTimelineSharingDelegate> screen)
      : results_(std::make_shared<TimelineResults>(std::move(screen))),
        twitter_(KVTTwitterService::create()),
        friendnet_(KVTFriendnetService::create()) {
    twitter_->setDelegate(results_);
    friendnet_->setDelegate(results_);
  }

  void shareItem(KVTShareService service, const store::ManagedObjectPtr& item,
                 const std::shared_ptr<ui::ViewController>& presenter) override {
    auto shared = KVTSharingItemForObject(item);
    if (service == KVTShareService::Twitter)
      twitter_->doShare(shared, presenter);
    else
      friendnet_->doShare(shared, presenter);
  }

  void retweet(const store::ManagedObjectPtr& tweet) override {
    // The service answers a missing or malformed tweet with its failure.
    auto shared = KVTSharingItemForObject(tweet);
    twitter_->retweetStatus(shared && shared->isKindOfClass("KVTTweet") ? shared : nullptr);
  }

 private:
  std::shared_ptr<TimelineResults> results_;
  std::shared_ptr<KVTTwitterService> twitter_;
  std::shared_ptr<KVTFriendnetService> friendnet_;
};

// --- The music shop ---

class ShopTwitter : public KVTShopTwitterSharing, public KVTTwitterServiceDelegate {
 public:
  static std::shared_ptr<ShopTwitter> make() {
    auto made = std::shared_ptr<ShopTwitter>(new ShopTwitter);
    made->service_->setDelegate(made);
    return made;
  }
  bool firstAutoPost() const override { return service_->firstAutoPost(); }
  void setFirstAutoPost(bool first) override { service_->setFirstAutoPost(first); }
  bool automaticPosting() const override { return service_->automaticPosting(); }
  void setAutomaticPosting(bool on, bool force) override { service_->setAutomaticPosting(on, force); }
  void shareSong(const KVTSharingSong* song) override {
    service_->shareSong(song ? std::make_shared<KVTSharingSong>(*song) : nullptr);
  }
  void setDelegate(std::weak_ptr<KVTShopTwitterDelegate> delegate) override {
    std::lock_guard lock(mutex_);
    shop_ = std::move(delegate);
  }

  void successfullySharedSong(const KVTSharingSongPtr& song) override {
    if (auto d = shop(); d && song) d->successfullySharedSong(*song);
  }
  void failedSharingSongOrVote(const std::string& text) override {
    if (auto d = shop()) d->failedSharingSongOrVote(text);
  }
  void failedPostingNoAccount() override {
    if (auto d = shop()) d->failedPostingNoAccount();
  }

 private:
  ShopTwitter() : service_(KVTTwitterService::create()) {}
  std::shared_ptr<KVTShopTwitterDelegate> shop() {
    std::lock_guard lock(mutex_);
    return shop_.lock();
  }
  std::shared_ptr<KVTTwitterService> service_;
  std::mutex mutex_;
  std::weak_ptr<KVTShopTwitterDelegate> shop_;
};

// Forwards the service's answers to the shop's delegate of the moment.
class ShopFriendnetResults : public KVTFriendnetServiceDelegate {
 public:
  void setShop(std::shared_ptr<KVTShopFriendnetDelegate> shop) {
    std::lock_guard lock(mutex_);
    shop_ = std::move(shop);
  }
  void successfullyLoggedIntoFriendnet() override {
    if (auto d = shop()) d->successfullyLoggedIntoFriendnet();
  }
  void failedLoggingIntoFriendnet(const std::string& text) override {
    if (auto d = shop()) d->failedLoggingIntoFriendnet(text);
  }
  void successfullyAddedWritePermission() override {
    if (auto d = shop()) d->successfullyAddedWritePermission();
  }
  void failedAddingWritePermission(const std::string& text) override {
    if (auto d = shop()) d->failedAddingWritePermission(text);
  }
  void successfullySharedSongToFN(const KVTSharingSongPtr& song) override {
    if (auto d = shop(); d && song) d->successfullySharedSongToFN(*song);
  }
  void failedSharingSongOrVoteToFN(const std::string& text) override {
    if (auto d = shop()) d->failedSharingSongOrVoteToFN(text);
  }

 private:
  // Held for the call: the shop may clear itself while handling it.
  std::shared_ptr<KVTShopFriendnetDelegate> shop() {
    std::lock_guard lock(mutex_);
    return shop_;
  }
  std::mutex mutex_;
  std::shared_ptr<KVTShopFriendnetDelegate> shop_;
};

class ShopFriendnet : public KVTShopFriendnetSharing {
 public:
  ShopFriendnet()
      : results_(std::make_shared<ShopFriendnetResults>()),
        service_(KVTFriendnetService::create()) {
    service_->setDelegate(results_);
  }
  bool firstAutoPost() const override { return service_->firstAutoPost(); }
  void setFirstAutoPost(bool first) override { service_->setFirstAutoPost(first); }
  bool automaticPosting() const override { return service_->automaticPosting(); }
  void setAutomaticPosting(bool on) override { service_->setAutomaticPosting(on); }
  bool shareSong(const KVTSharingSong* song) override {
    return service_->shareSong(song ? std::make_shared<KVTSharingSong>(*song) : nullptr);
  }
  void setDelegate(std::shared_ptr<KVTShopFriendnetDelegate> delegate) override {
    results_->setShop(std::move(delegate));
  }

 private:
  std::shared_ptr<ShopFriendnetResults> results_;
  std::shared_ptr<KVTFriendnetService> service_;
};

}  // namespace

KVTSharingItemPtr KVTSharingItemForObject(const store::ManagedObjectPtr& object) {
  auto timeline = std::dynamic_pointer_cast<KVTTimelineObject>(object);
  if (!timeline) return nullptr;
  const char* name = nullptr;
  if (dynamic_cast<KVTNews*>(timeline.get()))
    name = "KVTNews";
  else if (dynamic_cast<KVTMedia*>(timeline.get()))
    name = "KVTMedia";
  else if (dynamic_cast<KVTGallery*>(timeline.get()))
    name = "KVTGallery";
  else if (dynamic_cast<KVTGalleryImage*>(timeline.get()))
    name = "KVTGalleryImage";
  else if (dynamic_cast<KVTTweet*>(timeline.get()))
    name = "KVTTweet";
  if (!name) return nullptr;
  return std::make_shared<SharedObject>(std::move(timeline), name);
}

void KVTInstallShellSharing() {
  KVTSetContentShareHandler(shareContent);
  KVTSetTimelineSharingFactory([](std::weak_ptr<KVTTimelineSharingDelegate> screen) {
    return std::make_shared<TimelineSharing>(std::move(screen));
  });
  KVTSetShopSharingFactory({[]() -> std::shared_ptr<KVTShopTwitterSharing> {
                              return ShopTwitter::make();
                            },
                            []() -> std::shared_ptr<KVTShopFriendnetSharing> {
                              return std::make_shared<ShopFriendnet>();
                            }});
}
