/*
 * Puts the shell's Twitter and Friendnet services behind two seams: a content share handler for
 * news, galleries and photos, and a timeline sharing factory. On the content path, shareContent
 * creates a new service and a new ContentResults for each share. It parks them in the process-wide
 * InFlight record until the next share to the same service replaces them. On the timeline path,
 * each screen gets a TimelineSharing that owns one service pair and one TimelineResults for its
 * whole life. Both paths turn store objects into items with KVTSharingItemForObject and report to
 * screens through weak pointers.
 */
#include "content/sharing/kvt_shell_sharing.h"

#include <string>

#include "content/model/kvt_timeline_entities.h"
#include "content/sharing/kvt_content_sharing.h"
#include "content/timeline/kvt_timeline_sharing.h"
#include "shell/social/kvt_friendnet_service.h"
#include "shell/social/kvt_twitter_service.h"

namespace {

// A store object seen through the services' eyes; the class name picks the
// services' success callback.
class SharedObject : public KVTSharingItem {
 public:
  // Only the pointer to the class name is kept, so it must outlive the wrapper; only string
  // literals are passed here.
  SharedObject(std::shared_ptr<KVTTimelineObject> object, const char* className)
      : object_(std::move(object)), className_(className) {}
  // Exact match on the single name given at construction; no base class name matches.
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
  // The screen is held weakly; each callback locks it and drops the result once the screen is
  // gone.
  explicit ContentResults(std::weak_ptr<KVTShareResultsDelegate> screen)
      : screen_(std::move(screen)) {}

  void failedPostingNoAccount() override {
    if (auto s = screen_.lock()) s->failedPostingNoAccount();
  }
  // Every tweet kind maps to the same Twitter success, and the shared items are not looked at.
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
  // Login and write-permission failures are reported as ordinary Friendnet failures with the
  // service's text.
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
  // Overwritten by each Twitter share, which drops this record's hold on the previous service.
  std::shared_ptr<KVTTwitterService> twitter;
  // The Twitter results are kept here beside their service, so they stay alive at least until the
  // next Twitter share.
  std::shared_ptr<ContentResults> twitterResults;
  // There is no results field for Friendnet: that share relies on the service holding its
  // delegate, as the comment in shareContent says.
  std::shared_ptr<KVTFriendnetService> friendnet;
};
InFlight& inFlight() {
  // Built on first use and never freed; shareContent reads and writes it without any lock.
  static auto* f = new InFlight;
  return *f;
}

void shareContent(KVTShareTarget target, const KVTShareRequest& request) {
  // The presenter is weak in the request. If it is already gone, presenter is null, the results
  // have no screen, and the share is still started.
  auto presenter = request.presenter.lock();
  auto item = KVTSharingItemForObject(request.item);
  // The presenting view controller also serves as the results delegate. A presenter that is not a
  // KVTShareResultsDelegate gives an empty weak pointer, so every result is silently dropped.
  auto results = std::make_shared<ContentResults>(
      std::dynamic_pointer_cast<KVTShareResultsDelegate>(presenter));
  // Only the kind "galleryImage" shares a photo with its gallery. Every other kind, including an
  // unknown one, goes through doShare and leaves the gallery unused.
  const bool photo = request.kind == "galleryImage";
  auto gallery = photo ? KVTSharingItemForObject(request.gallery) : nullptr;
  // Any target other than Twitter is treated as Friendnet.
  if (target == KVTShareTarget::Twitter) {
    auto service = KVTTwitterService::create();
    service->setDelegate(results);
    // Stored before the share starts, so a sheet or request the call opens keeps its service after
    // this function returns.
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
  // Retweets and all tweet kinds collapse into sharedOnTwitter. The timeline path calls only
  // doShare and retweetStatus, so no image callback is overridden here.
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
  // One service pair per screen, with both services reporting to the same TimelineResults; the
  // pair lives as long as this object.
  explicit TimelineSharing(std::weak_ptr<KVTTimelineSharingDelegate> screen)
      : results_(std::make_shared<TimelineResults>(std::move(screen))),
        twitter_(KVTTwitterService::create()),
        friendnet_(KVTFriendnetService::create()) {
    twitter_->setDelegate(results_);
    friendnet_->setDelegate(results_);
  }

  // Every service other than Twitter goes to Friendnet; an unknown object reaches the service as a
  // null item.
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
    // The item passes only when it was built from a KVTTweet; anything else is sent as null.
    twitter_->retweetStatus(shared && shared->isKindOfClass("KVTTweet") ? shared : nullptr);
  }

 private:
  std::shared_ptr<TimelineResults> results_;
  std::shared_ptr<KVTTwitterService> twitter_;
  std::shared_ptr<KVTFriendnetService> friendnet_;
};

}  // namespace

// Non-timeline objects and unlisted kinds give null. The first matching check in this order names
// the item.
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

// Sets the content handler and the timeline factory. Each screen that uses the factory gets a new
// TimelineSharing, and so its own pair of services.
void KVTInstallShellSharing() {
  KVTSetContentShareHandler(shareContent);
  KVTSetTimelineSharingFactory([](std::weak_ptr<KVTTimelineSharingDelegate> screen) {
    return std::make_shared<TimelineSharing>(std::move(screen));
  });
}
