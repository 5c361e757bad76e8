/*
 * Runs the timeline's refreshes. Each top refresh or page back sends one feed request and, when a
 * device account name is set, one tweet request, then merges their stored results into a
 * newest-first cache shown by a weakly held delegate. loadingSemaphore_ counts the answers still
 * outstanding. The last answer merges loadedItems_ into tmpCache_ or reports failure, so the two
 * loaders may answer in either order. Every answer is imported into the default store context and
 * saved before it is filtered, so stored items the screen already shows are not added twice. Top
 * refreshes start one second after being asked for, and one waiting start absorbs any repeats.
 */
#include "content/timeline/kvt_timeline_service.h"

#include <algorithm>
#include <map>
#include <optional>

#include "content/loaders/kvt_stored_import.h"
#include "content/model/kvt_timeline_entities.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/dispatch_queue.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

// A feed item's "type" to its entity; empty for types the timeline skips.
std::string entityForFeedType(const base::Value& type) {
  if (!type.isString()) return {};
  const std::string& t = type.string();
  if (t == "News") return KVTNews::kEntityName;
  if (t == "ImageGallery") return KVTGallery::kEntityName;
  if (t == "Media") return KVTMedia::kEntityName;
  if (t == "LiveUpdate") return KVTQuote::kEntityName;
  return {};
}

// A nullptr stands both for an import that returned none and for one that threw, and callers skip
// either one.
store::ManagedObjectPtr importItem(ST_ImportBatch& batch, const std::string& entity,
                                   const base::Value& item) {
  base::Error error;
  try {
    return batch.importFromObject(entity, item, &error);
  } catch (const std::exception&) {
    // Malformed data the import refuses by raising: the item is skipped.
    return nullptr;
  }
}

// A gallery's photos are found again by their link: a photo without one
// would be added anew on every refresh. The gallery with such photos left
// out (each logged, as an item without its key is), or none when every
// photo has its link.
std::optional<base::Value> withoutUnlinkedPhotos(const base::Value& gallery) {
  const base::Value& photos = gallery["photos"];
  // A gallery with no photos array is imported as it is.
  if (!photos.isArray()) return std::nullopt;
  const KVTEntryKeys keys(KVTGalleryImage::kEntityName);
  base::Array kept;
  kept.reserve(photos.array().size());
  for (std::size_t i = 0; i < photos.array().size(); ++i)
    if (keys.keep(photos[i], i)) kept.push_back(photos[i]);
  // None means every photo is kept, so the caller keeps pointing at the original item and nothing
  // is copied.
  if (kept.size() == photos.array().size()) return std::nullopt;
  base::Value trimmed = gallery;
  trimmed.set("photos", base::Value(std::move(kept)));
  return trimmed;
}

}  // namespace

// The loaders are wired up only after the service is owned by a shared_ptr, so that their weak
// delegate references can be taken from it.
std::shared_ptr<KVTTimelineService> KVTTimelineService::create() {
  auto service = std::make_shared<KVTTimelineService>();
  service->heartbeatLoader_ = std::make_shared<KVTHeartbeatLoader>();
  service->heartbeatLoader_->setDelegate(service);
  service->heartbeatLoader_->setLoading(false);
  service->tweetLoader_ = std::make_shared<KVTTweetLoader>();
  service->tweetLoader_->setDelegate(service);
  service->tweetLoader_->setLoading(false);
  return service;
}

std::optional<std::string> KVTTimelineService::selectedAccountUsername() const {
  // A lookup that is installed takes precedence over user defaults, even when it returns none.
  if (accountLookup_) return accountLookup_();
  std::string name =
      base::UserDefaults::standardUserDefaults()->stringForKey(kTwitterAccountIdentifierKey);
  // Without a name, startLoad sends the feed request only and counts one answer.
  if (name.empty()) return std::nullopt;
  return name;
}

std::string KVTTimelineService::errorMessage() {
  return screen_kit::localizedText("timeline_loading_error_text");
}

bool KVTTimelineService::isReachable() { return screen_kit::internetReachable(); }

void KVTTimelineService::reloadContent() {
  // A refresh asked for while either loader is busy does nothing, and the delegate hears nothing.
  if (heartbeatLoader_->loading() || tweetLoader_->loading()) return;
  if (timelineHelper_.isLastReloadDateValid()) {
    // A valid reload date shows the stored items at once, read from the store only when the cache
    // is empty.
    if (tmpCache_.empty()) tmpCache_ = loadFromCoreData();
    if (auto delegate = delegate_.lock()) delegate->successfullyLoadedCachedContent(tmpCache_);
  } else {
    // A stale reload date wipes every stored timeline item and sends the next request ten days
    // back.
    removeAllFromCoreData();
    const bool wasShowing = !tmpCache_.empty();
    tmpCache_.clear();
    timelineHelper_.setLastReloadDateToTenDaysAgo();
    // The deleted items must leave the screen too.
    if (wasShowing) {
      if (auto delegate = delegate_.lock()) delegate->successfullyLoadedCachedContent(tmpCache_);
    }
  }
  // The since date is read now and captured, so the delayed start uses the value the branches
  // above just set.
  const std::string since = timelineHelper_.lastReloadDate();
  // A second refresh within the delay joins the one already waiting.
  if (startPending_) return;
  startPending_ = true;
  std::weak_ptr<KVTTimelineService> weak = weak_from_this();
  // The weak capture lets a released service drop the pending start.
  rl::mainQueue()->after(1.0, [weak, since] {
    auto self = weak.lock();
    if (!self) return;
    self->startPending_ = false;
    // A load under way reports for this refresh too.
    if (self->loadingSemaphore_ > 0 || self->heartbeatLoader_->loading()) return;
    if (!isReachable()) {
      if (auto delegate = self->delegate_.lock()) delegate->failedLoadingContent(errorMessage());
      return;
    }
    // Tweets since the newest stored tweet are requested with the feed page.
    self->startLoad(false, since, std::string());
  });
}

void KVTTimelineService::reloadMoreContent() {
  // A page back needs items on screen and no load under way or waiting to start.
  if (heartbeatLoader_->loading() || tweetLoader_->loading() || tmpCache_.empty()) return;
  if (loadingSemaphore_ > 0 || startPending_) return;
  if (!isReachable()) {
    if (auto delegate = delegate_.lock()) delegate->failedLoadingContent(errorMessage());
    return;
  }
  // Example: with an oldest-date choice of 12:07 on some day, before is that day at 12:00 and
  // since is ten days earlier at 12:00. With no stored items both are empty, and the feed loader
  // refuses the request.
  const auto date = latestOfOldestItemDateFromCoreData();
  startLoad(true, timelineHelper_.createKVTSinceDate(date).value_or(std::string()),
            timelineHelper_.createKVTDate(date).value_or(std::string()));
}

void KVTTimelineService::startLoad(bool older, const std::string& since,
                                   const std::string& before) {
  const auto username = selectedAccountUsername();
  // Count every request before starting any, so an early answer (a refused
  // argument reports at once) cannot complete the load alone.
  loadingSemaphore_ += username ? 2 : 1;
  // The items gathered by the previous load are dropped, because finishLoading has already merged
  // them.
  loadedItems_.clear();
  if (older)
    heartbeatLoader_->loadContentSince(since, before);
  else
    heartbeatLoader_->loadContentSince(since);
  if (!username) return;
  // The tweet request is chosen by the stored tweets: with none, the account's latest tweets;
  // otherwise tweets before the oldest one for a page back, or since the newest one for a top
  // refresh.
  const auto tweetId = tweetIDFromCoreData(older);
  if (!tweetId)
    tweetLoader_->loadTweetsFrom(*username);
  else if (older)
    tweetLoader_->loadTweetsBefore(*tweetId, *username);
  else
    tweetLoader_->loadTweetsSince(*tweetId, *username);
}

void KVTTimelineService::successfullyLoaded(const base::Data& data) {
  feedLoaded(data, false);
}

void KVTTimelineService::successfullyLoadedSince(const base::Data& data, const std::string&) {
  feedLoaded(data, true);
}

void KVTTimelineService::failedLoading(const base::Error&) { failLoad(); }

void KVTTimelineService::feedLoaded(const base::Data& data, bool bottom) {
  auto items = heartbeatModelParser_.createModelFromJSON(data);
  // A body with no "content" array counts as a failed answer.
  if (!items) return failLoad();
  auto fresh = saveAndFilterItems(*items);
  finishLoading(fresh, bottom);
  // The reload date moves to now only after a top refresh whose feed body parsed.
  if (!bottom) timelineHelper_.setLastReloadDateToNow();
}

void KVTTimelineService::successfullyLoadedTweets(const base::Data& data) {
  std::weak_ptr<KVTTimelineService> weak = weak_from_this();
  // The tweet answer is handled later on the main queue; the data is copied into the task, and a
  // released service drops it.
  rl::mainQueue()->async([weak, data] {
    if (auto self = weak.lock()) self->tweetsLoaded(data, false);
  });
}

void KVTTimelineService::successfullyLoadedOlderTweets(const base::Data& data) {
  std::weak_ptr<KVTTimelineService> weak = weak_from_this();
  rl::mainQueue()->async([weak, data] {
    if (auto self = weak.lock()) self->tweetsLoaded(data, true);
  });
}

void KVTTimelineService::failedLoadingTweets(const std::optional<base::Error>&) {
  std::weak_ptr<KVTTimelineService> weak = weak_from_this();
  rl::mainQueue()->async([weak] {
    if (auto self = weak.lock()) self->failLoad();
  });
}

void KVTTimelineService::tweetsLoaded(const base::Data& data, bool bottom) {
  auto reply = tweetParser_.createModelFromJSON(data);
  // Anything but an array of tweets is no answer.
  if (!reply || !reply->isArray()) return failLoad();
  finishLoading(saveAndFilterTweets(reply->array()), bottom);
}

// Each failure uses up one outstanding answer. Only the last one reports, and then the delegate
// gets the error message in place of the items gathered from the other answer.
void KVTTimelineService::failLoad() {
  if (loadingSemaphore_ > 0) --loadingSemaphore_;
  if (loadingSemaphore_ > 0) return;
  if (auto delegate = delegate_.lock()) delegate->failedLoadingContent(errorMessage());
}

// The object is compared by == against what is shown, what this load has gathered so far, and what
// this answer has already accepted.
bool KVTTimelineService::isNew(const store::ManagedObjectPtr& object,
                               const KVTTimelineItems& alsoSeen) const {
  auto same = [&](const store::ManagedObjectPtr& o) { return o == object; };
  return std::none_of(tmpCache_.begin(), tmpCache_.end(), same) &&
         std::none_of(loadedItems_.begin(), loadedItems_.end(), same) &&
         std::none_of(alsoSeen.begin(), alsoSeen.end(), same);
}

KVTTimelineItems KVTTimelineService::importFeedItems(const base::Array& items,
                                                     const store::ContextPtr& context) {
  KVTTimelineItems imported;
  if (!context) return imported;
  // The stored items of the page are found with one fetch per type.
  std::vector<std::string> entities;
  entities.reserve(items.size());
  std::vector<const base::Value*> sources;
  sources.reserve(items.size());
  // Reserving one slot per item means push_back never reallocates, so the pointers kept in sources
  // and byEntity stay valid.
  std::vector<base::Value> trimmed;  // galleries without their unlinked photos
  trimmed.reserve(items.size());
  std::map<std::string, std::vector<const base::Value*>> byEntity;
  std::map<std::string, KVTEntryKeys> keys;
  for (std::size_t i = 0; i < items.size(); ++i) {
    sources.push_back(&items[i]);
    const base::Value& item = items[i];
    // entities runs parallel to items: an empty name marks an item that is skipped, such as one
    // that is not an object or has an unknown type.
    entities.push_back(item.isDictionary() ? entityForFeedType(item["type"]) : std::string());
    if (entities.back().empty()) continue;
    // An item without its key would land on any stored item without one: it
    // is left out, the rest of the page stays. Repeated keys land on one item.
    auto found = keys.try_emplace(entities.back(), entities.back()).first;
    if (!found->second.keep(item, i)) {
      entities.back().clear();
      continue;
    }
    if (entities.back() == KVTGallery::kEntityName) {
      if (auto gallery = withoutUnlinkedPhotos(item)) {
        trimmed.push_back(std::move(*gallery));
        // The trimmed gallery takes the original item's place for both the fetch and the import.
        sources.back() = &trimmed.back();
      }
    }
    byEntity[entities.back()].push_back(sources.back());
  }
  ST_ImportBatch batch(context);
  for (const auto& [entity, list] : byEntity) {
    try {
      // Prefetching the stored matches per type lets importItem find the existing objects without
      // one fetch per item.
      batch.findMatches(entity, list);
    } catch (const std::exception&) {
      // Looked up one by one instead.
    }
  }
  imported.reserve(items.size());
  // Items are imported in page order, one at a time, so a failing item costs only itself.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (entities[i].empty()) continue;
    if (auto object = importItem(batch, entities[i], *sources[i])) imported.push_back(object);
  }
  return imported;
}

KVTTimelineItems KVTTimelineService::importTweets(const base::Array& tweets,
                                                  const store::ContextPtr& context) {
  KVTTimelineItems imported;
  if (!context) return imported;
  std::vector<const base::Value*> list;
  list.reserve(tweets.size());
  const KVTEntryKeys keys(KVTTweet::kEntityName);
  // A tweet without its id is left out, the others stay; repeated ids land
  // on one tweet.
  for (std::size_t i = 0; i < tweets.size(); ++i)
    if (tweets[i].isDictionary() && keys.keep(tweets[i], i)) list.push_back(&tweets[i]);
  ST_ImportBatch batch(context);
  try {
    batch.findMatches(KVTTweet::kEntityName, list);
  } catch (const std::exception&) {
    // Looked up one by one instead.
  }
  imported.reserve(list.size());
  for (const base::Value* tweet : list)
    if (auto object = importItem(batch, KVTTweet::kEntityName, *tweet)) imported.push_back(object);
  return imported;
}

KVTTimelineItems KVTTimelineService::saveAndFilterItems(const base::Array& items) {
  auto context = ST_defaultContext();
  KVTTimelineItems fresh;
  if (!context) return fresh;
  // The context is named before the import.
  ST_setWorkingName(context, "Timeline BG Persist");
  for (const auto& object : importFeedItems(items, context))
    if (isNew(object, fresh)) fresh.push_back(object);
  // The context is saved even when nothing new came in, since the import may have updated items
  // already stored.
  ST_saveNestedContexts(context);
  return fresh;
}

KVTTimelineItems KVTTimelineService::saveAndFilterTweets(const base::Array& tweets) {
  auto context = ST_defaultContext();
  KVTTimelineItems fresh;
  if (!context) return fresh;
  ST_setWorkingName(context, "Timeline BG Persist Tweet");
  for (const auto& object : importTweets(tweets, context))
    if (isNew(object, fresh)) fresh.push_back(object);
  ST_saveNestedContexts(context);
  return fresh;
}

void KVTTimelineService::finishLoading(const KVTTimelineItems& fresh, bool bottom) {
  // Extra answers never push the counter below zero, so an answer left over from an earlier load
  // can end a later one early.
  if (loadingSemaphore_ > 0) --loadingSemaphore_;
  loadedItems_.insert(loadedItems_.end(), fresh.begin(), fresh.end());
  if (loadingSemaphore_ >= 1) return;
  // The last answer sorts this load's items, merges them into the cache and sorts the cache again,
  // so both lists reach the delegate newest first.
  KVTSortNewestFirst(loadedItems_);
  tmpCache_.insert(tmpCache_.end(), loadedItems_.begin(), loadedItems_.end());
  KVTSortNewestFirst(tmpCache_);
  auto delegate = delegate_.lock();
  // Without a delegate the cache is still updated for the next refresh.
  if (!delegate) return;
  // Copies are passed, so the delegate's lists stay as they are while the service changes its own.
  const KVTTimelineItems all = tmpCache_;
  const KVTTimelineItems added = loadedItems_;
  // Whether the answer counts as a page back is decided by the last answer's flag.
  if (bottom)
    delegate->successfullyLoadedOlderContent(all, added);
  else
    delegate->successfullyLoadedContent(all, added);
}

std::optional<base::Date> KVTTimelineService::latestOfOldestItemDateFromCoreData() const {
  KVTTimelineItems oldest;
  // Each type sorts by its own date attribute, and the ascending first item is that type's oldest
  // stored item.
  const std::pair<const char*, const char*> kinds[] = {{KVTNews::kEntityName, "date"},
                                                       {KVTGallery::kEntityName, "publishDate"},
                                                       {KVTMedia::kEntityName, "publishDate"},
                                                       {KVTQuote::kEntityName, "publishDate"}};
  for (const auto& [entity, attribute] : kinds) {
    if (auto item = ST_findFirstOrderedByAttribute(entity, attribute, true))
      oldest.push_back(item);
  }
  // The helper expects its items newest first.
  KVTSortNewestFirst(oldest);
  return timelineHelper_.appropriateReloadDateForCachedItem(oldest);
}

std::optional<std::string> KVTTimelineService::tweetIDFromCoreData(bool oldest) {
  auto tweets = ST_findAll(KVTTweet::kEntityName);
  if (!tweets) return std::nullopt;
  std::shared_ptr<KVTTweet> best;
  std::optional<base::Date> bestDate;
  for (const auto& object : *tweets) {
    auto tweet = std::dynamic_pointer_cast<KVTTweet>(object);
    if (!tweet) continue;
    auto date = tweet->dateForComparison();
    if (!date) continue;
    // An undated tweet is never chosen, and the first dated one seeds the comparison.
    if (!best || (oldest ? *date < *bestDate : *date > *bestDate)) {
      best = tweet;
      bestDate = date;
    }
  }
  if (!best) return std::nullopt;
  return best->id_str();
}

KVTTimelineItems KVTTimelineService::loadFromCoreData() {
  KVTTimelineItems all;
  // The result is sorted as a whole, so the order of the types does not matter.
  for (const auto& entity : KVTTimelineEntityNames()) {
    if (auto found = ST_findAll(entity)) all.insert(all.end(), found->begin(), found->end());
  }
  KVTSortNewestFirst(all);
  return all;
}

void KVTTimelineService::removeAllFromCoreData() {
  // Every timeline type is emptied, tweets included if they are listed, and tmpCache_ is left for
  // the caller to clear.
  for (const auto& entity : KVTTimelineEntityNames()) ST_truncateAll(entity);
}
