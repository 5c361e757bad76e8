#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/value.h"
#include "platform/store/managed_object.h"
#include "platform/store/model.h"

// The stored items of the timeline: news, photo galleries with their ordered
// photos, videos, live quotes and the event account's tweets. Rows are made
// only by importing feed or microblog JSON; each entity finds its row by
// `ident` (photos by `imageUrl`, tweets by `id_str`). The cached teasers and
// the parsed tweet time are plain members, not stored, filled on first use.
// Threads: the object's context queue (the main queue for the default
// context), like every stored object.

// Every timeline list is ordered newest first through this protocol.
class KVTDateSorter {
 public:
  virtual ~KVTDateSorter() = default;
  // The time the item is ordered by; none when it has no (readable) date.
  virtual std::optional<base::Date> dateForComparison() = 0;
  // Ascending when this item is later than `other`, so a sort by compare
  // puts the newest first. An item without a date counts as the oldest.
  int compare(KVTDateSorter& other);
};

// Comparison results, as the platform writes them.
inline constexpr int kOrderedAscending = -1;
inline constexpr int kOrderedSame = 0;
inline constexpr int kOrderedDescending = 1;

// Shared accessors of the timeline entities.
class KVTTimelineObject : public store::ManagedObject {
 public:
  std::optional<std::string> text(const char* key) const;
  std::optional<base::Date> dateValue(const char* key) const;
  // The attribute's text, empty when unset.
  std::string textOrEmpty(const char* key) const { return text(key).value_or(std::string()); }
};

class KVTNews : public KVTTimelineObject, public KVTDateSorter {
 public:
  static constexpr const char* kEntityName = "KVTNews";
  std::optional<std::string> author() const { return text("author"); }
  std::optional<std::string> ident() const { return text("ident"); }
  std::optional<std::string> link() const { return text("link"); }
  std::optional<std::string> title() const { return text("title"); }
  std::optional<std::string> imageUrl() const { return text("imageUrl"); }
  std::optional<std::string> imageDetailUrl() const { return text("imageDetailUrl"); }
  std::optional<std::string> subtext() const { return text("subtext"); }
  std::optional<std::string> preface() const { return text("preface"); }
  std::optional<std::string> body() const { return text("body"); }
  std::optional<base::Date> date() const { return dateValue("date"); }

  std::optional<base::Date> dateForComparison() override { return date(); }
  // The timeline teaser: unescaped, cut by words to 65 characters and put
  // into the localized teaser format. Cached.
  std::string strippedPreface();
  // The unescaped preface, uncut.
  std::string strippedFullPreface() const;
  std::string description() const override;

  std::optional<std::string> preparedPreface;
};

class KVTGalleryImage : public KVTTimelineObject {
 public:
  static constexpr const char* kEntityName = "KVTGalleryImage";
  std::optional<std::string> title() const { return text("title"); }
  std::optional<std::string> copyright() const { return text("copyright"); }
  std::optional<std::string> imageUrl() const { return text("imageUrl"); }
  std::optional<std::string> desc() const { return text("desc"); }
  std::optional<std::string> link() const { return text("link"); }
  std::shared_ptr<class KVTGallery> gallery() const;
  std::string description() const override;
};

class KVTGallery : public KVTTimelineObject, public KVTDateSorter {
 public:
  static constexpr const char* kEntityName = "KVTGallery";
  std::optional<std::string> link() const { return text("link"); }
  std::optional<std::string> author() const { return text("author"); }
  std::optional<std::string> title() const { return text("title"); }
  std::optional<std::string> body() const { return text("body"); }
  std::optional<std::string> thumbnailUrl() const { return text("thumbnailUrl"); }
  std::optional<std::string> copyright() const { return text("copyright"); }
  std::optional<base::Date> publishDate() const { return dateValue("publishDate"); }
  std::optional<std::string> ident() const { return text("ident"); }
  // The photos in feed order.
  std::vector<std::shared_ptr<KVTGalleryImage>> photos() const;

  std::optional<base::Date> dateForComparison() override { return publishDate(); }
  // Unescaped, line-feed pairs as blanks, cut by words to 80, then "...".
  // Cached.
  std::string strippedBody();
  // Unescaped with line-feed pairs as blanks, uncut.
  std::string fullStrippedBody() const;
  std::string description() const override;

  std::optional<std::string> preparedBody;
};

class KVTMedia : public KVTTimelineObject, public KVTDateSorter {
 public:
  static constexpr const char* kEntityName = "KVTMedia";
  std::optional<std::string> author() const { return text("author"); }
  std::optional<std::string> link() const { return text("link"); }
  std::optional<std::string> title() const { return text("title"); }
  std::optional<std::string> body() const { return text("body"); }
  std::optional<std::string> thumbnailUrl() const { return text("thumbnailUrl"); }
  // The video's identifier on the video site.
  std::optional<std::string> youtube() const { return text("youtube"); }
  std::optional<std::string> contentType() const { return text("contentType"); }
  std::optional<base::Date> publishDate() const { return dateValue("publishDate"); }
  std::optional<std::string> ident() const { return text("ident"); }

  std::optional<base::Date> dateForComparison() override { return publishDate(); }
  // As the gallery teaser, but an empty body gives an empty teaser. Cached.
  std::string strippedBody();
  std::string description() const override;

  std::optional<std::string> preparedBody;
};

class KVTQuote : public KVTTimelineObject, public KVTDateSorter {
 public:
  static constexpr const char* kEntityName = "KVTQuote";
  std::optional<std::string> author() const { return text("author"); }
  std::optional<base::Date> publishDate() const { return dateValue("publishDate"); }
  std::optional<std::string> ident() const { return text("ident"); }
  std::optional<std::string> credit() const { return text("credit"); }
  std::optional<std::string> creditLink() const { return text("creditLink"); }
  std::optional<std::string> link() const { return text("link"); }
  std::optional<std::string> linkText() const { return text("linkText"); }
  std::optional<std::string> quoteText() const { return text("text"); }
  std::optional<std::string> type() const { return text("type"); }

  std::optional<base::Date> dateForComparison() override { return publishDate(); }
  std::string description() const override;
};

class KVTTweet : public KVTTimelineObject, public KVTDateSorter {
 public:
  static constexpr const char* kEntityName = "KVTTweet";
  std::optional<std::string> id_str() const { return text("id_str"); }
  std::optional<std::string> tweetText() const { return text("text"); }
  std::optional<std::string> created_at() const { return text("created_at"); }
  std::optional<std::string> screen_name() const { return text("screen_name"); }
  std::optional<std::string> name() const { return text("name"); }

  // The parsed created_at ("Wed May 01 10:30:00 +0000 2013"); a text that
  // does not parse gives none and is tried again next time.
  std::optional<base::Date> dateForComparison() override;
  // The unescaped text, uncut. Cached.
  std::string strippedText();
  std::string description() const override;

  std::optional<base::Date> created_atDate;
  std::optional<std::string> preparedStrippedText;
};

// The timeline protocol of a stored object; null for other objects.
KVTDateSorter* KVTAsDateSorter(const store::ManagedObjectPtr& object);
// The identifier the timeline remembers an item by: `ident`, or a tweet's
// `id_str`; none for other objects.
std::optional<std::string> KVTTimelineIdent(const store::ManagedObjectPtr& object);
// Sorts newest first with compare (stable, so equal dates keep their order).
void KVTSortNewestFirst(std::vector<store::ManagedObjectPtr>& items);

// The entity names of the stored timeline, feed kinds first.
const std::vector<std::string>& KVTTimelineEntityNames();

// Adds the six entities to a model under construction.
void KVTAddTimelineEntities(store::ManagedObjectModel& model);
// Registers the six object classes with the store.
void KVTRegisterTimelineEntityClasses();
