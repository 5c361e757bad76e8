/*
 * Declares the five stored entities of the live show (artists, their per-locale infos,
 * running-order slots, voting configurations and voting-table rows) and registers their object
 * classes with an import hook for artist infos. Each model class reads its attributes through
 * valueForKey. textOf turns anything that is not a string into an empty string, and describe
 * builds the debug descriptions. KVTAddLiveShowEntities must shape the model before any object is
 * created, and KVTRegisterLiveShowEntityClasses maps each entity name to its class. The
 * voting-table row picks a thank-you video by reading its artist and a per-artist rotation counter
 * kept in user defaults.
 */
#include "liveshow/model/kvt_live_show_entities.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "foundation/persistence/entity_class_hooks.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/util/url_query_components.h"
#include "platform/base/format.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"
#include "platform/store/context.h"
#include "shell/localization/string_localization.h"

namespace {

// Absent, nil or non-string values all come back as an empty string, so callers cannot tell a
// missing attribute from an empty one.
std::string textOf(const store::ManagedObject& object, const char* key) {
  base::Value value = object.valueForKey(key);
  return value.isString() ? value.string() : std::string();
}

base::Value orNil(const base::Value& v) { return v.isNil() ? base::Value() : v; }

// Reads the N keys in order, passing nil values on as a default Value, and hands them to
// formatArgs. The N keys fill the format's N "%@" slots one for one, so the array and the format
// must be kept in step.
template <std::size_t N>
std::string describe(const store::ManagedObject& object, const char* format,
                     const std::array<const char*, N>& keys) {
  std::array<base::Value, N> args;
  for (std::size_t i = 0; i < N; ++i) args[i] = orNil(object.valueForKey(keys[i]));
  return base::formatArgs(format, args);
}

// True only when the stored language selection is exactly 1; an unset key reads as another value
// and counts as not English.
bool englishChosen() {
  return base::UserDefaults::standardUserDefaults()->integerForKey(kLanguageSettingSelectionKey) ==
         1;
}

}  // namespace

// Each entity records its lookup attribute under "relatedByAttribute" in its user info, and that
// attribute is also the indexed one.
void KVTAddLiveShowEntities(store::ManagedObjectModel& model) {
  using store::AttributeType;
  auto& artist = model.addEntity(KVTArtist::kEntityName, KVTArtist::kEntityName);
  artist.setUserInfo({{"relatedByAttribute", "countryCode"}});
  for (const char* name : {"ddi", "name", "song", "iosPurchaseMode", "iosPurchaseUrl",
                           "postVoteVideoUrl1", "postVoteVideoUrl2", "postVoteVideoUrl3",
                           "postVoteVideoUrl4", "postVoteVideoUrl5"})
    artist.addAttribute(name, AttributeType::String);
  artist.addAttribute("countryCode", AttributeType::String).setIndexed(true);
  // The to-many side cascades, so deleting an artist deletes all of its infos.
  artist.addRelationship("infos", KVTArtistInfo::kEntityName, true)
      .setInverse("artist")
      .setDeleteRule(store::DeleteRule::Cascade)
      .setUserInfo({{"relatedByAttribute", "ident"}});

  auto& info = model.addEntity(KVTArtistInfo::kEntityName, KVTArtistInfo::kEntityName);
  info.setUserInfo({{"relatedByAttribute", "ident"}});
  for (const char* name : {"locale", "bio", "lyrics", "countryName", "countryInfo"})
    info.addAttribute(name, AttributeType::String);
  info.addAttribute("ident", AttributeType::String).setIndexed(true);
  // The to-one side nullifies, so deleting one info only clears its link and leaves the artist.
  info.addRelationship("artist", KVTArtist::kEntityName, false)
      .setInverse("infos")
      .setDeleteRule(store::DeleteRule::Nullify);

  auto& slot = model.addEntity(KVTRunningOrder::kEntityName, KVTRunningOrder::kEntityName);
  slot.setUserInfo({{"relatedByAttribute", "pos"}});
  slot.addAttribute("pos", AttributeType::Integer64).setIndexed(true);
  slot.addAttribute("content", AttributeType::String);
  slot.addAttribute("startTime", AttributeType::Date);

  auto& config =
      model.addEntity(KVTVotingConfiguration::kEntityName, KVTVotingConfiguration::kEntityName);
  config.setUserInfo({{"relatedByAttribute", "countryCode"}});
  for (const char* name : {"countryCode", "destination", "keyword", "smsText", "smsLegal",
                           "voteVia", "voteType", "tarrif", "currency"})
    config.addAttribute(name, AttributeType::String);

  auto& entry =
      model.addEntity(KVTVotingTableEntry::kEntityName, KVTVotingTableEntry::kEntityName);
  entry.setUserInfo({{"relatedByAttribute", "countryCode"}});
  for (const char* name : {"countryCode", "ddi", "name", "song"})
    entry.addAttribute(name, AttributeType::String);
}

void KVTRegisterLiveShowEntityClasses() {
  store::registerManagedObjectClass<KVTArtist>(KVTArtist::kEntityName);
  store::registerManagedObjectClass<KVTArtistInfo>(KVTArtistInfo::kEntityName);
  store::registerManagedObjectClass<KVTRunningOrder>(KVTRunningOrder::kEntityName);
  store::registerManagedObjectClass<KVTVotingConfiguration>(KVTVotingConfiguration::kEntityName);
  store::registerManagedObjectClass<KVTVotingTableEntry>(KVTVotingTableEntry::kEntityName);
  // The hook is registered by selector name; for an object that is not a KVTArtistInfo it returns
  // false instead of calling importArtist.
  ST_registerInstanceHook(KVTArtistInfo::kEntityName, "importArtist:",
                          [](store::ManagedObject& object, const base::Value& data) {
                            auto* info = dynamic_cast<KVTArtistInfo*>(&object);
                            return info && info->importArtist(data);
                          });
}

// --- KVTArtist ---

std::string KVTArtist::text(const char* key) const { return textOf(*this, key); }

std::string KVTArtist::postVoteVideoUrl(int n) const {
  // Only slots 1 to 5 exist; for example n = 3 reads "postVoteVideoUrl3", and 0 or 6 returns an
  // empty string without reading anything.
  if (n < 1 || n > 5) return {};
  const std::string key = "postVoteVideoUrl" + std::to_string(n);
  return text(key.c_str());
}

std::vector<std::shared_ptr<KVTArtistInfo>> KVTArtist::infos() const {
  std::vector<std::shared_ptr<KVTArtistInfo>> out;
  // Related objects of any other class are skipped.
  for (const auto& object : objectsForKey("infos"))
    if (auto info = std::dynamic_pointer_cast<KVTArtistInfo>(object)) out.push_back(info);
  return out;
}

std::shared_ptr<KVTArtistInfo> KVTArtist::artistInfoForLocale(
    const std::string& localeIdentifier) const {
  // With English chosen, the locale match is never taken, so only a "default" info can be
  // returned.
  const bool english = englishChosen();
  std::shared_ptr<KVTArtistInfo> fallback;
  for (const auto& info : infos()) {
    const std::string locale = info->locale();
    // The first info whose locale matches exactly wins at once. A "default" one is remembered
    // instead, and a later "default" replaces an earlier one, so the last "default" is what the
    // fallback returns.
    if (!english && locale == localeIdentifier) return info;
    if (locale == "default") fallback = info;
  }
  return fallback;
}

KVTSharingSong KVTArtist::createSong() const {
  // Absent stays absent: a post must not carry an empty link.
  auto optionalText = [this](const char* key) -> std::optional<std::string> {
    base::Value value = valueForKey(key);
    if (!value.isString()) return std::nullopt;
    return value.string();
  };
  KVTSharingSong s;
  s.setTitle(optionalText("song"));
  s.setArtist(optionalText("name"));
  s.setCountryCode(optionalText("countryCode"));
  s.setIosPurchaseMode(optionalText("iosPurchaseMode"));
  s.setIosPurchaseUrl(optionalText("iosPurchaseUrl"));
  return s;
}

std::string KVTArtist::description() const {
  return describe<5>(*this, "ddi: %@, countryCode: %@, name: %@, song: %@, iosPurchaseUrl: %@",
                     {"ddi", "countryCode", "name", "song", "iosPurchaseUrl"});
}

// --- KVTArtistInfo ---

std::string KVTArtistInfo::text(const char* key) const { return textOf(*this, key); }

std::shared_ptr<KVTArtist> KVTArtistInfo::artist() const {
  return std::dynamic_pointer_cast<KVTArtist>(objectForKey("artist"));
}

bool KVTArtistInfo::importArtist(const base::Value&) {
  // The joined value becomes the info's "ident" key; for example country name "Norway" and locale
  // "en" give "Norway-en". The import data itself is ignored.
  setValue("ident", base::Value(countryName() + "-" + locale()));
  return true;
}

std::string KVTArtistInfo::description() const {
  return describe<3>(*this, "ident: %@, locale: %@, countryName: %@",
                     {"ident", "locale", "countryName"});
}

// --- KVTRunningOrder ---

std::string KVTRunningOrder::content() const { return textOf(*this, "content"); }

std::string KVTRunningOrder::lowerContent() const {
  std::string s = content();
  // Lower-cases byte by byte so that "Vote" or "VOTE" still match the lower-case kind checks. The
  // cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::optional<double> KVTRunningOrder::startTime() const {
  base::Value value = valueForKey("startTime");
  if (!value.isDate()) return std::nullopt;
  return value.date().timeIntervalSince1970();
}

int KVTRunningOrder::compare(const KVTRunningOrder& other) const {
  const auto a = pos(), b = other.pos();
  // Compares rather than subtracts, so two 64-bit positions far apart cannot overflow into the int
  // result.
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::string KVTRunningOrder::description() const {
  return describe<3>(*this, "pos: %@, content: %@, startTime: %@", {"pos", "content", "startTime"});
}

// --- KVTVotingConfiguration ---

std::string KVTVotingConfiguration::text(const char* key) const { return textOf(*this, key); }

std::string KVTVotingConfiguration::description() const {
  return describe<6>(
      *this, "countryCode: %@, destination: %@, keyword: %@, voteVia: %@, voteType: %@, smsText: %@",
      {"countryCode", "destination", "keyword", "voteVia", "voteType", "smsText"});
}

// --- KVTVotingTableEntry ---

std::string KVTVotingTableEntry::text(const char* key) const { return textOf(*this, key); }

std::optional<std::string> KVTVotingTableEntry::youtubeID() {
  // The artist as the default context holds it now.
  if (artist) {
    // Swaps in the default context's copy of the same object so that the video URLs read below are
    // current; if none is found the held artist stays.
    if (auto context = ST_defaultContext()) {
      if (auto fresh =
              std::dynamic_pointer_cast<KVTArtist>(context->objectWithID(artist->objectID())))
        artist = fresh;
    }
  }
  auto defaults = base::UserDefaults::standardUserDefaults();
  // The counter is kept per country code and code; for example "SE" and "07" give the key
  // "thxVidSE07".
  const std::string key = "thxVid" + countryCode() + ddi();
  const std::int64_t n = defaults->integerForKey(key);
  int video = 0;
  std::int64_t next = 0;
  // An unset key reads 0 and plays like 1. Each call plays video n and stores n + 1, wrapping from
  // 5 back to 1, so the calls cycle 1, 2, 3, 4, 5, 1. Any other stored value returns none and
  // leaves the counter unchanged.
  switch (n) {
    case 0:
    case 1: video = 1, next = 2; break;
    case 2: video = 2, next = 3; break;
    case 3: video = 3, next = 4; break;
    case 4: video = 4, next = 5; break;
    case 5: video = 5, next = 1; break;
    default: return std::nullopt;
  }
  // The counter advances before the artist and URL are checked, so a call that finds no video
  // still moves the rotation on.
  defaults->setInteger(key, next);
  if (!artist) return std::nullopt;
  const std::string address = artist->postVoteVideoUrl(video);
  auto url = base::URL::fromString(address);
  if (address.empty() || !url) return std::nullopt;
  auto query = queryComponents(*url);
  if (!query) return std::nullopt;
  // Only the first "v" value is used; an address ending in "?v=abc123" yields "abc123".
  const base::Value& values = (*query)["v"];
  if (!values.isArray() || values.array().empty() || !values.array().front().isString())
    return std::nullopt;
  return values.array().front().string();
}

std::string KVTVotingTableEntry::description() const {
  return describe<4>(*this, "countryCode: %@, ddi: %@, name: %@, song: %@",
                     {"countryCode", "ddi", "name", "song"});
}
