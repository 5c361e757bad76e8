/*
 * Defines the song store's entities and their behaviour: a song with text attributes and a
 * cascade-deleted relationship to per-locale infos, each pointing back to its song. The import
 * hook added by registerClasses gives each imported info an ident built from its import time and
 * locale. Songs pick the info for a locale, copy themselves into a KVTSharingSong, and describe
 * themselves from their stored values.
 */
#include "content/shop/kvt_song.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "foundation/persistence/entity_class_hooks.h"
#include "platform/base/format.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/clock.h"
#include "shell/localization/string_localization.h"

namespace {

// Seconds since 1970 for an info's ident; never the same twice in a
// process, so infos imported within one clock tick stay apart.
double uniqueImportTime() {
  static std::mutex mutex;
  static double last = 0;
  std::lock_guard lock(mutex);
  double now = rl::currentClock()->timeIntervalSince1970();
  // Ties or a clock that went back are pushed 1e-6 past the last value: two calls reading 100.0
  // give 100.0 and 100.000001.
  if (now <= last) now = last + 1e-6;
  last = now;
  return now;
}

// Replaces nil with a default-constructed value before it is formatted.
base::Value orNil(const base::Value& v) { return v.isNil() ? base::Value() : v; }

}  // namespace

void KVTSong::addEntities(store::ManagedObjectModel& model) {
  using store::AttributeType;
  auto& song = model.addEntity(kEntityName, kEntityName);
  // One entry per country: every song of an album shares its store link.
  song.setUserInfo({{"relatedByAttribute", "countryCode"}});
  for (const char* name : {"iosPurchaseMode", "title", "artist", "countryCode"})
    song.addAttribute(name, AttributeType::String);
  // The store link is indexed, and deleting a song cascades to its infos, while deleting an info
  // only removes it from its song's infos.
  song.addAttribute("iosPurchaseUrl", AttributeType::String).setIndexed(true);
  song.addRelationship("infos", KVTSongInfo::kEntityName, true)
      .setInverse("song")
      .setDeleteRule(store::DeleteRule::Cascade)
      .setUserInfo({{"relatedByAttribute", "ident"}});

  auto& info = model.addEntity(KVTSongInfo::kEntityName, KVTSongInfo::kEntityName);
  info.setUserInfo({{"relatedByAttribute", "ident"}});
  for (const char* name : {"locale", "countryName"}) info.addAttribute(name, AttributeType::String);
  info.addAttribute("ident", AttributeType::String).setIndexed(true);
  info.addRelationship("song", kEntityName, false)
      .setInverse("infos")
      .setDeleteRule(store::DeleteRule::Nullify);
}

void KVTSong::registerClasses() {
  store::registerManagedObjectClass<KVTSong>(kEntityName);
  store::registerManagedObjectClass<KVTSongInfo>(KVTSongInfo::kEntityName);
  // The import hook calls importSong on each imported info and returns false for any object that
  // is not a KVTSongInfo.
  ST_registerInstanceHook(KVTSongInfo::kEntityName, "importSong:",
                          [](store::ManagedObject& object, const base::Value& data) {
                            auto* info = dynamic_cast<KVTSongInfo*>(&object);
                            return info && info->importSong(data);
                          });
}

std::vector<std::shared_ptr<KVTSongInfo>> KVTSong::infos() const {
  std::vector<std::shared_ptr<KVTSongInfo>> out;
  for (const auto& object : objectsForKey("infos"))
    if (auto info = std::dynamic_pointer_cast<KVTSongInfo>(object)) out.push_back(info);
  return out;
}

// When the language setting is 1, locale matches are skipped and only a "default" info can be
// returned. Otherwise an exact match returns at once, failing that the last "default" info seen;
// infos without a locale are ignored and none found gives null.
std::shared_ptr<KVTSongInfo> KVTSong::infoForLocale(const std::string& localeIdentifier) const {
  const bool englishChosen =
      base::UserDefaults::standardUserDefaults()->integerForKey(kLanguageSettingSelectionKey) == 1;
  std::shared_ptr<KVTSongInfo> fallback;
  for (const auto& info : infos()) {
    auto locale = info->locale();
    if (!locale) continue;
    if (!englishChosen && *locale == localeIdentifier) return info;
    if (*locale == "default") fallback = info;
  }
  return fallback;
}

KVTSharingSong KVTSong::createSharingSong() const {
  KVTSharingSong song;
  song.setIosPurchaseUrl(iosPurchaseUrl());
  song.setTitle(title());
  song.setArtist(artist());
  song.setCountryCode(countryCode());
  song.setIosPurchaseMode(iosPurchaseMode());
  return song;
}

std::string KVTSong::description() const {
  // The argument order must follow the format's %@ placeholders.
  const std::array<base::Value, 5> args = {
      orNil(valueForKey("iosPurchaseMode")), orNil(valueForKey("iosPurchaseUrl")),
      orNil(valueForKey("title")), orNil(valueForKey("artist")), orNil(valueForKey("countryCode"))};
  return base::formatArgs(
      "iosPurchaseMode: %@, iosPurchaseUrl: %@, title: %@, artist: %@, countryCode:%@", args);
}

// Anything that is not a string, including an absent value, gives nullopt.
std::optional<std::string> KVTSong::text(const char* key) const {
  base::Value value = valueForKey(key);
  if (!value.isString()) return std::nullopt;
  return value.string();
}

std::shared_ptr<KVTSong> KVTSongInfo::song() const {
  return std::dynamic_pointer_cast<KVTSong>(objectForKey("song"));
}

bool KVTSongInfo::importSong(const base::Value&) {
  // The data is not read; the ident is the import time with six decimals, a dash and the locale,
  // e.g. "100.000001-de", or "(null)" with no locale.
  char time[64];
  std::snprintf(time, sizeof time, "%f", uniqueImportTime());
  setValue("ident", base::Value(std::string(time) + "-" + locale().value_or("(null)")));
  return true;
}

std::string KVTSongInfo::description() const {
  // The owning song is shown by its store link, or as an empty value when there is none.
  auto owner = song();
  const std::array<base::Value, 4> args = {
      orNil(valueForKey("locale")), orNil(valueForKey("countryName")), orNil(valueForKey("ident")),
      owner ? orNil(owner->valueForKey("iosPurchaseUrl")) : base::Value()};
  return base::formatArgs("locale: %@, countryName: %@, ident: %@, song: %@", args);
}

std::optional<std::string> KVTSongInfo::text(const char* key) const {
  base::Value value = valueForKey(key);
  if (!value.isString()) return std::nullopt;
  return value.string();
}
