/*
 * Builds the sharing objects the content screens use. KVTMakeContentSharing returns either a test
 * factory's object or a ServicesSharing. A ServicesSharing owns one Twitter service and one
 * Friendnet service, and both report through a single ShareResults to the screen's weak delegate.
 * KVTSharingItemForObject wraps store objects in SharedObject, which answers the services'
 * class-name checks and reads link, imageUrl and id_str from the timeline object. The factory is
 * one process-wide function guarded by a mutex. Results reach the screen only while it still
 * exists; otherwise they are dropped.
 */
#include "content/sharing/kvt_content_sharing.h"

#include <mutex>
#include <string>

#include "content/model/kvt_timeline_entities.h"
#include "shell/social/kvt_friendnet_service.h"
#include "shell/social/kvt_twitter_service.h"

namespace {

// A store object seen through the services' eyes; the class name picks the
// services' success callback.
class SharedObject : public KVTSharingItem {
 public:
  // Only the pointer to the class name is stored, so the name must outlive the wrapper;
  // KVTSharingItemForObject passes only string literals.
  SharedObject(std::shared_ptr<KVTTimelineObject> object, const char* className)
      : object_(std::move(object)), className_(className) {}
  // Exact match on the one name given at construction: a wrapper built as "KVTNews" answers true
  // to that name and false to every other, including any base class name.
  bool isKindOfClass(std::string_view name) const override { return name == className_; }
  // Each accessor reads the named text field from the wrapped object when it is called, not at
  // construction.
  std::optional<std::string> link() const override { return object_->text("link"); }
  std::optional<std::string> imageUrl() const override { return object_->text("imageUrl"); }
  std::optional<std::string> id_str() const override { return object_->text("id_str"); }

 private:
  std::shared_ptr<KVTTimelineObject> object_;
  const char* className_;
};

// Hands the services' callbacks on to the screen by target.
class ShareResults : public KVTTwitterServiceDelegate, public KVTFriendnetServiceDelegate {
 public:
  // The screen is held weakly, so a pending request does not keep a closed screen alive; each
  // callback locks it and drops the result if the screen is gone.
  explicit ShareResults(std::weak_ptr<KVTShareResultsDelegate> screen)
      : screen_(std::move(screen)) {}

  void failedPostingNoAccount() override {
    if (auto s = screen_.lock()) s->failedPostingNoAccount();
  }
  // Retweets and every kind of tweet collapse into one Twitter success, and the shared items are
  // ignored.
  void successfullyRetweetedTweet(const KVTSharingItemPtr&) override {
    ok(KVTShareTarget::Twitter);
  }
  void failedPostingRetweet(const std::string& text) override {
    failed(KVTShareTarget::Twitter, text);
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
  void successfullyPostedMedia(const KVTSharingItemPtr&) override { ok(KVTShareTarget::Friendnet); }
  void successfullyPostedGallery(const KVTSharingItemPtr&) override {
    ok(KVTShareTarget::Friendnet);
  }
  void successfullyPostedImage(const KVTSharingItemPtr&, const KVTSharingItemPtr&) override {
    ok(KVTShareTarget::Friendnet);
  }
  void failedPostingToFN(const std::string& text) override {
    failed(KVTShareTarget::Friendnet, text);
  }
  // Login and write-permission failures reach the screen the same way as a failed post: a
  // Friendnet failure carrying the service's text.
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

// The screen's own pair of services; a sheet or a request started by one
// lives as long as the screen holding this.
class ServicesSharing : public KVTContentSharing {
 public:
  // Both services share one ShareResults, so the screen learns only the target of a result, not
  // which request it answers.
  explicit ServicesSharing(std::weak_ptr<KVTShareResultsDelegate> screen)
      : results_(std::make_shared<ShareResults>(std::move(screen))),
        twitter_(KVTTwitterService::create()),
        friendnet_(KVTFriendnetService::create()) {
    // results_ is also held by this object, which keeps the delegate alive as long as the sharing
    // object, whatever hold the services keep on it.
    twitter_->setDelegate(results_);
    friendnet_->setDelegate(results_);
  }

  // Every target other than Twitter goes to Friendnet. An object that KVTSharingItemForObject does
  // not know becomes a null item, and that null item is passed to the service unchanged.
  void share(KVTShareTarget target, const store::ManagedObjectPtr& item,
             const std::shared_ptr<ui::ViewController>& presenter) override {
    auto shared = KVTSharingItemForObject(item);
    if (target == KVTShareTarget::Twitter)
      twitter_->doShare(shared, presenter);
    else
      friendnet_->doShare(shared, presenter);
  }

  // Photo and gallery are converted independently, so either one may reach the service as null.
  void sharePhoto(KVTShareTarget target, const store::ManagedObjectPtr& photo,
                  const store::ManagedObjectPtr& gallery,
                  const std::shared_ptr<ui::ViewController>& presenter) override {
    auto image = KVTSharingItemForObject(photo);
    auto of = KVTSharingItemForObject(gallery);
    if (target == KVTShareTarget::Twitter)
      twitter_->shareGalleryImage(image, of, presenter);
    else
      friendnet_->shareGalleryImage(image, of, presenter);
  }

  void retweet(const store::ManagedObjectPtr& tweet) override {
    // The service answers a missing or malformed tweet with its failure.
    auto shared = KVTSharingItemForObject(tweet);
    // The item passes only when it was built from a KVTTweet; a news item or any other object is
    // turned into null rather than retweeted.
    twitter_->retweetStatus(shared && shared->isKindOfClass("KVTTweet") ? shared : nullptr);
  }

 private:
  std::shared_ptr<ShareResults> results_;
  std::shared_ptr<KVTTwitterService> twitter_;
  std::shared_ptr<KVTFriendnetService> friendnet_;
};

// A function-local static builds the mutex on first use, whatever order the static constructors
// run in.
std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}

KVTContentSharingFactory& sharingFactory() {
  // Allocated once and never freed, so the factory stays usable even while statics are being
  // destroyed at exit.
  static auto* f = new KVTContentSharingFactory;
  return *f;
}

}  // namespace

// Replaces any earlier factory; an empty one makes KVTMakeContentSharing fall back to
// ServicesSharing.
void KVTSetContentSharingFactory(KVTContentSharingFactory factory) {
  std::lock_guard lock(factoryMutex());
  sharingFactory() = std::move(factory);
}

std::shared_ptr<KVTContentSharing> KVTMakeContentSharing(
    std::weak_ptr<KVTShareResultsDelegate> delegate) {
  // The factory is copied under the lock and called after the lock is released. A factory that
  // itself calls KVTSetContentSharingFactory therefore cannot deadlock, and a concurrent
  // replacement cannot destroy the function while it runs.
  KVTContentSharingFactory f;
  {
    std::lock_guard lock(factoryMutex());
    f = sharingFactory();
  }
  if (f) return f(std::move(delegate));
  return std::make_shared<ServicesSharing>(std::move(delegate));
}

// Non-timeline objects, and timeline objects of no listed kind, give null. The checks run in order
// and the first match names the item, so an object matching both KVTGallery and KVTGalleryImage
// would be tagged KVTGallery.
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
