/*
 * Loads the music shop's songs and keeps them in the store. loadSongs either starts the loader or,
 * when offline, falls back to the stored songs. The loader answers through the delegate methods
 * here. Every failure, unchanged reply or rejected reply ends in checkIfSongsAvailableOrNotify,
 * which serves the stored songs sorted by country code or reports the localized error. A new reply
 * must pass as a song list before it replaces the stored songs, and its ETag is saved only after
 * that replacement has been saved.
 */
#include "content/shop/kvt_music_shop_service.h"

#include "content/loaders/kvt_stored_import.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

// Passes a nil or string value; any other type fails the check.
bool textOrNil(const base::Value& object, const char* key) {
  const base::Value& v = object.dictionary()[key];
  return v.isNil() || v.isString();
}

bool isSong(const base::Value& song) {
  if (!song.isDictionary()) return false;
  // A song without a store link is listed; only its purchase does nothing.
  for (const char* key : {"iosPurchaseMode", "title", "artist", "countryCode", "iosPurchaseUrl"})
    if (!textOrNil(song, key)) return false;
  const base::Value& infos = song.dictionary()["infos"];
  // A song may have no infos at all. If infos is present, it must be an array of dictionaries
  // whose locale and countryName are text or nil.
  if (infos.isNil()) return true;
  if (!infos.isArray()) return false;
  for (const base::Value& info : infos.array()) {
    if (!info.isDictionary()) return false;
    if (!textOrNil(info, "locale") || !textOrNil(info, "countryName")) return false;
  }
  return true;
}

}  // namespace

// An empty array passes; a single bad song rejects the whole reply.
bool KVTIsSongList(const base::Value& value) {
  if (!value.isArray()) return false;
  for (const base::Value& song : value.array())
    if (!isSong(song)) return false;
  return true;
}

std::shared_ptr<KVTMusicShopService> KVTMusicShopService::init() {
  // The service is created first so that it can become the loader's delegate. It must come from
  // init, owned by a shared_ptr, for shared_from_this in successfullyLoadedSongs to work.
  std::shared_ptr<KVTMusicShopService> service(new KVTMusicShopService());
  service->loader_ = std::make_shared<KVTSongLoader>();
  service->loader_->setLoading(false);
  service->loader_->setDelegate(service);
  service->parser_ = std::make_shared<KVTSongModelParser>();
  return service;
}

bool KVTMusicShopService::isReachable() const { return screen_kit::internetReachable(); }

void KVTMusicShopService::loadSongs() {
  // A load already running is not restarted, and this call gets no callback of its own.
  if (loader_->loading()) return;
  if (!isReachable()) {
    checkIfSongsAvailableOrNotify();
    return;
  }
  loader_->loadSongs();
}

void KVTMusicShopService::checkIfSongsAvailableOrNotify() {
  std::vector<std::shared_ptr<KVTSong>> songs;
  if (auto stored = ST_findAllSortedBy(KVTSong::kEntityName, "countryCode", true))
    for (const auto& object : *stored)
      if (auto song = std::dynamic_pointer_cast<KVTSong>(object)) songs.push_back(song);
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (!songs.empty()) {
    delegate->successfullyLoadedSongs(songs, true);
    return;
  }
  delegate->failedLoadingSongs(screen_kit::localizedText(kSongsLoadingErrorTextKey));
}

void KVTMusicShopService::noReloadOfSongsNecessary() {
  // Nothing stored to serve: loaded again without the ETag.
  auto stored = ST_findAll(KVTSong::kEntityName);
  // With nothing stored, an unchanged answer would leave the shop empty, so the loader is asked to
  // reload without the ETag. If it cannot, the fallback below reports the error, since there are
  // no songs to serve.
  if ((!stored || stored->empty()) && loader_->reloadUnconditionally()) return;
  checkIfSongsAvailableOrNotify();
}

void KVTMusicShopService::failedLoadingSongs(const base::Error&) {
  checkIfSongsAvailableOrNotify();
}

void KVTMusicShopService::successfullyLoadedSongs(const base::Data& data) {
  // Keeps the service alive while the delegates called during this method run.
  auto self = shared_from_this();
  base::Value list = parser_->createModelFromJSON(data);
  // A reply of another shape would empty or garble the shop: the stored
  // songs, and the ETag that names them, stay.
  if (!KVTIsSongList(list)) {
    checkIfSongsAvailableOrNotify();
    return;
  }
  // The ETag of this reply, captured now and stored only if the replacement saves. A failed save
  // keeps the old ETag, so the next load fetches again.
  const std::optional<std::string> etag = loader_->tmpEtag();
  // The save callback holds the loader weakly and does nothing if the loader is gone by then.
  std::weak_ptr<KVTSongLoader> loader = loader_;
  auto imported = KVTReplaceStoredObjects(
      KVTSong::kEntityName, list.array(), kSongsImportWorkingName,
      [loader, etag](bool saved) {
        auto l = loader.lock();
        if (saved && l) l->storeEtag(etag);
      },
      // One song without its country code must not empty the shop.
      KVTBadEntries::kSkipUnkeyed);
  // If the import fails, the songs already stored are served, or the error is reported.
  if (!imported) {
    checkIfSongsAvailableOrNotify();
    return;
  }
  std::vector<std::shared_ptr<KVTSong>> songs;
  for (const auto& object : *imported)
    if (auto song = std::dynamic_pointer_cast<KVTSong>(object)) songs.push_back(song);
  // false marks freshly loaded songs; the stored-songs path passes true.
  if (auto delegate = delegate_.lock()) delegate->successfullyLoadedSongs(songs, false);
}
