#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/timeline/kvt_heartbeat_loader.h"
#include "content/timeline/kvt_timeline_helper.h"
#include "content/timeline/kvt_tweet_loader.h"
#include "platform/store/context.h"
#include "platform/store/managed_object.h"

using KVTTimelineItems = std::vector<store::ManagedObjectPtr>;

// What the timeline service reports, always on the main thread. Every list
// is a snapshot, newest first.
class KVTTimelineServiceDelegate {
 public:
  virtual ~KVTTimelineServiceDelegate() = default;
  // The stored timeline, served before a refresh.
  virtual void successfullyLoadedCachedContent(const KVTTimelineItems& items) = 0;
  // A refresh finished: the whole timeline and the items new in it.
  virtual void successfullyLoadedContent(const KVTTimelineItems& all,
                                         const KVTTimelineItems& fresh) = 0;
  // A page back finished.
  virtual void successfullyLoadedOlderContent(const KVTTimelineItems& all,
                                              const KVTTimelineItems& fresh) = 0;
  // The localized "timeline_loading_error_text".
  virtual void failedLoadingContent(const std::string& message) = 0;
};

// Keeps the timeline: the feed's news, galleries, videos and quotes and the
// event account's tweets, newest first, in the store and in memory. It adds
// each load to what it has and empties the stored timeline only when the
// last refresh is more than five days old. Main thread: tweet replies are
// handed to the main thread before they touch the store or the lists.
class KVTTimelineService : public KVTHeartbeatLoaderDelegate,
                           public KVTTweetLoaderDelegate,
                           public std::enable_shared_from_this<KVTTimelineService> {
 public:
  // The selected device microblog account's user name, or none.
  using AccountLookup = std::function<std::optional<std::string>()>;

  // A service wired to its own loaders.
  static std::shared_ptr<KVTTimelineService> create();

  // Refresh from the top: serves the stored timeline, then one second later
  // asks the feed (and the tweets, with a selected account) for everything
  // since the last refresh.
  void reloadContent();
  // Pages back ten days from the oldest stored feed items.
  void reloadMoreContent();

  void setDelegate(std::weak_ptr<KVTTimelineServiceDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<KVTTimelineServiceDelegate> delegate() const { return delegate_.lock(); }

  // Where the selected account comes from; by default the user default
  // "twitterAccountIdentifier" (what the Twitter service answers).
  void setAccountLookup(AccountLookup lookup) { accountLookup_ = std::move(lookup); }
  std::optional<std::string> selectedAccountUsername() const;

  const KVTTimelineItems& tmpCache() const { return tmpCache_; }
  const KVTTimelineItems& loadedItems() const { return loadedItems_; }
  // Requests of the load under way whose result is not yet counted.
  int loadingSemaphore() const { return loadingSemaphore_; }
  const std::shared_ptr<KVTHeartbeatLoader>& heartbeatLoader() const { return heartbeatLoader_; }
  const std::shared_ptr<KVTTweetLoader>& tweetLoader() const { return tweetLoader_; }
  KVTTimelineHelper& timelineHelper() { return timelineHelper_; }

  // Feed results.
  void successfullyLoaded(const base::Data& data) override;
  void successfullyLoadedSince(const base::Data& data, const std::string& since) override;
  void failedLoading(const base::Error& error) override;
  // Tweet results (any thread).
  void successfullyLoadedTweets(const base::Data& data) override;
  void successfullyLoadedOlderTweets(const base::Data& data) override;
  void failedLoadingTweets(const std::optional<base::Error>& error) override;

  // The stored timeline, newest first.
  static KVTTimelineItems loadFromCoreData();
  static void removeAllFromCoreData();
  // A feed page's items (those of known types) and a list of tweets
  // imported into the context, in order; items that cannot be imported are
  // skipped. Nothing is saved.
  static KVTTimelineItems importFeedItems(const base::Array& items,
                                          const store::ContextPtr& context);
  static KVTTimelineItems importTweets(const base::Array& tweets, const store::ContextPtr& context);

  KVTTimelineService() = default;

 private:
  void startLoad(bool older, const std::string& since, const std::string& before);
  void feedLoaded(const base::Data& data, bool bottom);
  void tweetsLoaded(const base::Data& data, bool bottom);
  void failLoad();
  KVTTimelineItems saveAndFilterItems(const base::Array& items);
  KVTTimelineItems saveAndFilterTweets(const base::Array& tweets);
  void finishLoading(const KVTTimelineItems& fresh, bool bottom);
  bool isNew(const store::ManagedObjectPtr& object, const KVTTimelineItems& alsoSeen) const;
  std::optional<base::Date> latestOfOldestItemDateFromCoreData() const;
  static std::optional<std::string> tweetIDFromCoreData(bool oldest);
  static bool isReachable();
  static std::string errorMessage();

  std::shared_ptr<KVTHeartbeatLoader> heartbeatLoader_;
  KVTHeartbeatModelParser heartbeatModelParser_;
  std::shared_ptr<KVTTweetLoader> tweetLoader_;
  KVTTweetModelParser tweetParser_;
  KVTTimelineHelper timelineHelper_;
  AccountLookup accountLookup_;
  KVTTimelineItems tmpCache_;
  KVTTimelineItems loadedItems_;
  int loadingSemaphore_ = 0;
  bool startPending_ = false;
  std::weak_ptr<KVTTimelineServiceDelegate> delegate_;
};
