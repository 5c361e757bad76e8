/*
 * Implements the timeline entities' derived values, their newest-first order and their model
 * description. Accessors read stored attributes through KVTTimelineObject. The teaser methods
 * unescape HTML, fold paragraph breaks and cut by words, caching the result in plain members on
 * the first call. Tweets parse their textual created_at with a fixed-layout reader and fall back
 * to a date formatter. KVTDateSorter::compare and KVTSortNewestFirst give the same order: dated
 * items newest first, undated ones after them. KVTAddTimelineEntities describes the entities with
 * their lookup attributes, and KVTRegisterTimelineEntityClasses ties each entity name to its
 * class.
 */
#include "content/model/kvt_timeline_entities.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "foundation/util/string_html.h"
#include "platform/base/civil_date.h"
#include "platform/base/date_formatter.h"
#include "platform/base/format.h"
#include "platform/base/locale.h"
#include "platform/base/text.h"
#include "shell/localization/string_localization.h"

namespace {

// Teaser limits, counted in the UTF-16 units that cutByWords measures.
constexpr std::size_t kNewsTeaserLength = 65;
constexpr std::size_t kBodyTeaserLength = 80;

// Unset attributes appear as a null value in the descriptions, so each placeholder stays matched
// to its argument.
base::Value orNil(const std::optional<std::string>& s) {
  return s ? base::Value(*s) : base::Value::null();
}

base::Value orNil(const std::optional<base::Date>& d) {
  return d ? base::Value(*d) : base::Value::null();
}

// Every pair of line feeds becomes one blank.
std::string joinParagraphs(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A single line feed stays, and a run of three becomes a blank plus one line feed: "a\n\n\nb"
    // gives "a \nb".
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string cutByWords(const std::string& text, std::size_t length) {
  // Text already within the limit comes back unchanged; only longer text goes to the word cutter.
  if (base::utf16Length(text) <= length) return text;
  return stringByCuttingExceptLastWordWithLength(text, length);
}

std::string bodyTeaserText(const std::optional<std::string>& body) {
  // A missing body gives an empty text; unescaping comes first, so an entity such as "&amp;"
  // counts as one character when the length is measured.
  return cutByWords(joinParagraphs(stringByUnescapingFromHTML(body.value_or(""))),
                    kBodyTeaserLength);
}

// The microblog's usual time ("Wed May 01 10:30:00 +0000 2013") read
// without building a date formatter: a merge sorts hundreds of tweets, and
// one formatter costs more than all the rest of a tweet's import. Takes
// only the plain form with values surely in range; anything else (other
// blanks, names, widths or far years) goes to the formatter, which decides.
std::optional<base::Date> quickTweetTime(std::string_view s) {
  // "Www Mmm dd HH:MM:SS +hhmm yyyy", the day with one or two digits.
  if (s.size() != 30 && s.size() != 29) return std::nullopt;
  // 1 for a 29-character text, 2 for a 30-character one; every later position shifts by it.
  const std::size_t dayDigits = s.size() - 28;
  // Reads exactly `count` decimal digits; any other character rejects the whole text.
  auto digits = [&](std::size_t at, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (std::find(std::begin(kDays), std::end(kDays), s.substr(0, 3)) == std::end(kDays))
    return std::nullopt;
  const auto month = std::find(std::begin(kMonths), std::end(kMonths), s.substr(4, 3));
  if (month == std::end(kMonths)) return std::nullopt;
  const std::size_t t = 8 + dayDigits;  // the blank before the hour
  // For the 30-character example above, t is 10: the colons sit at 13 and 16, the sign at 20, the
  // blank at 25 and the year at 26 to 29.
  if (s[3] != ' ' || s[7] != ' ' || s[t] != ' ' || s[t + 3] != ':' || s[t + 6] != ':' ||
      s[t + 9] != ' ' || (s[t + 10] != '+' && s[t + 10] != '-') || s[t + 15] != ' ')
    return std::nullopt;
  int day, hour, minute, second, zoneHours, zoneMinutes, year;
  if (!digits(8, dayDigits, day) || !digits(t + 1, 2, hour) || !digits(t + 4, 2, minute) ||
      !digits(t + 7, 2, second) || !digits(t + 11, 2, zoneHours) ||
      !digits(t + 13, 2, zoneMinutes) || !digits(t + 16, 4, year))
    return std::nullopt;
  const int m = static_cast<int>(month - std::begin(kMonths)) + 1;
  // Fields out of range give none, so the formatter gets those texts instead of a wrong date being
  // built here.
  if (year < 1900 || year > 2100 || !base::isValidCivilDate(year, m, day) || hour > 23 ||
      minute > 59 || second > 59 || zoneHours > 14 || zoneMinutes > 59)
    return std::nullopt;
  // The offset is subtracted to reach UTC: "10:30:00 +0200" gives 08:30 UTC, while "-0500" adds
  // five hours.
  const int sign = s[t + 10] == '-' ? -1 : 1;
  const long long seconds = base::daysFromCivil(year, m, day) * 86400 + hour * 3600 +
                            minute * 60 + second - sign * (zoneHours * 3600 + zoneMinutes * 60);
  // As the formatter gives it: whole milliseconds, then seconds.
  return base::Date::fromTimeIntervalSince1970(static_cast<double>(seconds) * 1000.0 / 1000.0);
}

}  // namespace

// Equal dates, or two missing ones, are the same; an item with a missing date is ordered after one
// that has a date.
int KVTDateSorter::compare(KVTDateSorter& other) {
  const auto mine = dateForComparison();
  const auto theirs = other.dateForComparison();
  if (mine == theirs) return kOrderedSame;
  if (!mine) return kOrderedDescending;
  if (!theirs) return kOrderedAscending;
  // For two dates, the later one answers Ascending and so sorts first: a 10:00 item compared with
  // a 09:00 one gives -1.
  return *mine > *theirs ? kOrderedAscending : kOrderedDescending;
}

std::optional<std::string> KVTTimelineObject::text(const char* key) const {
  base::Value value = valueForKey(key);
  if (!value.isString()) return std::nullopt;
  return value.string();
}

std::optional<base::Date> KVTTimelineObject::dateValue(const char* key) const {
  base::Value value = valueForKey(key);
  if (!value.isDate()) return std::nullopt;
  return value.date();
}

std::string KVTNews::strippedPreface() {
  // The first result is kept in preparedPreface; later calls return it even when the preface
  // attribute has changed.
  if (preparedPreface) return *preparedPreface;
  const std::string cut = cutByWords(strippedFullPreface(), kNewsTeaserLength);
  // Without a localized format, "%@" passes the cut text through as it is.
  const std::string format =
      languageSelectedStringForKey("timeline_treaser_formatted_text").value_or("%@");
  const std::array<base::Value, 1> args = {base::Value(cut)};
  preparedPreface = base::formatArgs(format, args);
  return *preparedPreface;
}

std::string KVTNews::strippedFullPreface() const {
  return stringByUnescapingFromHTML(preface().value_or(""));
}

std::string KVTNews::description() const {
  const std::array<base::Value, 4> args = {orNil(ident()), orNil(title()), orNil(link()),
                                           orNil(date())};
  return base::formatArgs("ident: %@, title: %@, link: %@, date: %@", args);
}

std::shared_ptr<KVTGallery> KVTGalleryImage::gallery() const {
  // Null when the relationship is empty or holds an object of another class.
  return std::dynamic_pointer_cast<KVTGallery>(objectForKey("gallery"));
}

std::string KVTGalleryImage::description() const {
  const std::array<base::Value, 3> args = {orNil(title()), orNil(imageUrl()), orNil(link())};
  return base::formatArgs("title: %@, imageUrl: %@, link: %@", args);
}

std::vector<std::shared_ptr<KVTGalleryImage>> KVTGallery::photos() const {
  std::vector<std::shared_ptr<KVTGalleryImage>> out;
  // Objects of any other class in the relationship are skipped, and the rest keep their order.
  for (const auto& object : objectsForKey("photos")) {
    if (auto photo = std::dynamic_pointer_cast<KVTGalleryImage>(object)) out.push_back(photo);
  }
  return out;
}

std::string KVTGallery::strippedBody() {
  // The "..." is always added, so an empty body gives "..." alone; KVTMedia differs here.
  if (!preparedBody) preparedBody = bodyTeaserText(body()) + "...";
  return *preparedBody;
}

std::string KVTGallery::fullStrippedBody() const {
  return joinParagraphs(stringByUnescapingFromHTML(body().value_or("")));
}

std::string KVTGallery::description() const {
  const std::array<base::Value, 4> args = {orNil(ident()), orNil(title()), orNil(link()),
                                           orNil(publishDate())};
  return base::formatArgs("ident: %@, title: %@, link: %@, publishDate: %@", args);
}

std::string KVTMedia::strippedBody() {
  if (!preparedBody) {
    const std::string text = bodyTeaserText(body());
    // An empty teaser stays empty, without the ellipsis.
    preparedBody = text.empty() ? std::string() : text + "...";
  }
  return *preparedBody;
}

std::string KVTMedia::description() const {
  const std::array<base::Value, 4> args = {orNil(ident()), orNil(title()), orNil(link()),
                                           orNil(publishDate())};
  return base::formatArgs("ident: %@, title: %@, link: %@, publishDate: %@", args);
}

std::string KVTQuote::description() const {
  const std::array<base::Value, 9> args = {orNil(ident()),      orNil(author()), orNil(link()),
                                           orNil(linkText()),   orNil(quoteText()),
                                           orNil(credit()),     orNil(creditLink()),
                                           orNil(type()),       orNil(publishDate())};
  return base::formatArgs(
      "ident: %@, author: %@, link: %@, linkText: %@, text: %@, credit: %@, creditLink: %@, "
      "type: %@, publishDate: %@",
      args);
}

std::optional<base::Date> KVTTweet::dateForComparison() {
  // Only a successful parse is cached; a failed one leaves created_atDate empty, so the next call
  // parses again.
  if (created_atDate) return created_atDate;
  auto createdAt = created_at();
  if (!createdAt) return std::nullopt;
  // The assignment stores the quick reader's result as well; when that is none, the formatter
  // decides.
  if ((created_atDate = quickTweetTime(*createdAt))) return created_atDate;
  base::DateFormatter formatter;
  formatter.setLocale(base::Locale("us_EN"));
  formatter.setDateFormat("EEE MMM d HH:mm:ss ZZZZ yyyy");
  created_atDate = formatter.dateFromString(*createdAt);
  return created_atDate;
}

std::string KVTTweet::strippedText() {
  // Unescaped once and cached; a missing text caches an empty string.
  if (!preparedStrippedText) preparedStrippedText = stringByUnescapingFromHTML(tweetText().value_or(""));
  return *preparedStrippedText;
}

std::string KVTTweet::description() const {
  const std::array<base::Value, 5> args = {orNil(id_str()), orNil(tweetText()),
                                           orNil(created_at()), orNil(name()),
                                           orNil(screen_name())};
  return base::formatArgs("id_str: %@, text: %@, created_at: %@, name: %@, screen_name: %@",
                          args);
}

KVTDateSorter* KVTAsDateSorter(const store::ManagedObjectPtr& object) {
  // The stored object and KVTDateSorter are separate bases, so only a dynamic cast finds the
  // protocol from the object pointer.
  return dynamic_cast<KVTDateSorter*>(object.get());
}

std::optional<std::string> KVTTimelineIdent(const store::ManagedObjectPtr& object) {
  // Tweets are checked first: they are date sorters too, but keep their identifier in id_str, not
  // ident.
  if (auto tweet = std::dynamic_pointer_cast<KVTTweet>(object)) return tweet->id_str();
  if (!KVTAsDateSorter(object)) return std::nullopt;
  // The static_cast holds because every date sorter in this file is also a KVTTimelineObject.
  auto* item = static_cast<KVTTimelineObject*>(object.get());
  return item->text("ident");
}

void KVTSortNewestFirst(std::vector<store::ManagedObjectPtr>& items) {
  // Each item's date read once, not at every comparison (a merge sorts
  // hundreds); the order is the one KVTDateSorter::compare gives.
  struct Keyed {
    bool sorter;
    std::optional<base::Date> date;
    store::ManagedObjectPtr item;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (auto& item : items) {
    auto* sorter = KVTAsDateSorter(item);
    keyed.push_back({sorter != nullptr,
                     sorter ? sorter->dateForComparison() : std::optional<base::Date>(),
                     std::move(item)});
  }
  // Non-sorters go after every sorter and keep their order. Among sorters a dated item precedes an
  // undated one, and equal or missing dates compare equal, so the stable sort keeps their input
  // order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (!a.sorter || !b.sorter) return a.sorter;
    if (a.date == b.date || !a.date) return false;
    return !b.date || *a.date > *b.date;
  });
  // Moves the items back into `items`, which keeps its size, each slot refilled in sorted order.
  for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = std::move(keyed[i].item);
}

const std::vector<std::string>& KVTTimelineEntityNames() {
  // Gallery images are left out: they are no date sorters and appear through their gallery's
  // photos.
  static const std::vector<std::string> names = {KVTNews::kEntityName, KVTGallery::kEntityName,
                                                 KVTMedia::kEntityName, KVTQuote::kEntityName,
                                                 KVTTweet::kEntityName};
  return names;
}

void KVTAddTimelineEntities(store::ManagedObjectModel& model) {
  using store::AttributeType;
  auto strings = [](store::EntityDescription& entity, std::initializer_list<const char*> names) {
    for (const char* name : names) entity.addAttribute(name, AttributeType::String);
  };

  auto& news = model.addEntity(KVTNews::kEntityName, KVTNews::kEntityName);
  // relatedByAttribute names the attribute an imported entry is matched to a row by; that
  // attribute is indexed below.
  news.setUserInfo({{"relatedByAttribute", "ident"}});
  strings(news, {"author"});
  news.addAttribute("ident", AttributeType::String).setIndexed(true);
  strings(news, {"link", "title", "imageUrl", "imageDetailUrl", "subtext", "preface", "body"});
  news.addAttribute("date", AttributeType::Date).setIndexed(true);

  auto& gallery = model.addEntity(KVTGallery::kEntityName, KVTGallery::kEntityName);
  gallery.setUserInfo({{"relatedByAttribute", "ident"}});
  strings(gallery, {"link", "author", "title", "body", "thumbnailUrl", "copyright"});
  gallery.addAttribute("publishDate", AttributeType::Date).setIndexed(true);
  gallery.addAttribute("ident", AttributeType::String).setIndexed(true);
  // A photo is found again by its link: image addresses repeat across photos.
  gallery.addRelationship("photos", KVTGalleryImage::kEntityName, true)
      .setOrdered(true)
      .setInverse("gallery")
      .setDeleteRule(store::DeleteRule::Cascade)
      .setUserInfo({{"relatedByAttribute", "link"}});

  auto& image = model.addEntity(KVTGalleryImage::kEntityName, KVTGalleryImage::kEntityName);
  // Photos match by link, as the gallery's photos relationship does.
  image.setUserInfo({{"relatedByAttribute", "link"}});
  strings(image, {"title", "copyright", "imageUrl", "desc"});
  image.addAttribute("link", AttributeType::String).setIndexed(true);
  // The to-one side of the ordered, cascading photos relationship, so a photo can reach its
  // gallery.
  image.addRelationship("gallery", KVTGallery::kEntityName, false).setInverse("photos");

  auto& media = model.addEntity(KVTMedia::kEntityName, KVTMedia::kEntityName);
  media.setUserInfo({{"relatedByAttribute", "ident"}});
  strings(media, {"author", "link", "title", "body", "thumbnailUrl", "youtube", "contentType"});
  media.addAttribute("publishDate", AttributeType::Date).setIndexed(true);
  media.addAttribute("ident", AttributeType::String).setIndexed(true);

  auto& quote = model.addEntity(KVTQuote::kEntityName, KVTQuote::kEntityName);
  quote.setUserInfo({{"relatedByAttribute", "ident"}});
  strings(quote, {"author"});
  quote.addAttribute("publishDate", AttributeType::Date).setIndexed(true);
  quote.addAttribute("ident", AttributeType::String).setIndexed(true);
  strings(quote, {"credit", "creditLink", "link", "linkText", "text", "type"});

  auto& tweet = model.addEntity(KVTTweet::kEntityName, KVTTweet::kEntityName);
  // Tweets match by id_str, the microblog's textual id.
  tweet.setUserInfo({{"relatedByAttribute", "id_str"}});
  tweet.addAttribute("id_str", AttributeType::String).setIndexed(true);
  strings(tweet, {"text", "created_at"});
  // The author's names sit in the microblog's nested user object.
  tweet.addAttribute("screen_name", AttributeType::String)
      .setUserInfo({{"mappedKeyName", "user.screen_name"}});
  // Mapped like screen_name, from the nested user object.
  tweet.addAttribute("name", AttributeType::String).setUserInfo({{"mappedKeyName", "user.name"}});
}

void KVTRegisterTimelineEntityClasses() {
  // Ties each entity name to its subclass, so the objects the store creates can be cast to these
  // classes, as the dynamic casts above need.
  store::registerManagedObjectClass<KVTNews>(KVTNews::kEntityName);
  store::registerManagedObjectClass<KVTGallery>(KVTGallery::kEntityName);
  store::registerManagedObjectClass<KVTGalleryImage>(KVTGalleryImage::kEntityName);
  store::registerManagedObjectClass<KVTMedia>(KVTMedia::kEntityName);
  store::registerManagedObjectClass<KVTQuote>(KVTQuote::kEntityName);
  store::registerManagedObjectClass<KVTTweet>(KVTTweet::kEntityName);
}
