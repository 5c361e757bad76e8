#pragma once

#include <memory>
#include <string>
#include <vector>

#include "content/shop/kvt_song.h"
#include "content/shop/kvt_song_loader.h"

// What the music shop service tells its screen. Main thread.
class KVTMusicShopServiceDelegate {
 public:
  virtual ~KVTMusicShopServiceDelegate() = default;
  // A fresh list in the back end's order (cached false), or the stored one
  // sorted by country code (cached true).
  virtual void successfullyLoadedSongs(const std::vector<std::shared_ptr<KVTSong>>& songs,
                                       bool cached) = 0;
  // Nothing loaded and nothing stored: the localized message.
  virtual void failedLoadingSongs(const std::string& message) = 0;
};

// Working name of the default context while songs are imported.
inline constexpr const char* kSongsImportWorkingName = "Songs BG Persist";
// Text key of the failure message.
inline constexpr const char* kSongsLoadingErrorTextKey = "songs_loading_error_text";

// Whether a parsed reply is a song list the store can take: an array of
// objects whose song and info members are text where present, and whose
// infos are an array of objects.
bool KVTIsSongList(const base::Value& value);

// Loads the song list, replaces the stored songs with a fresh one and falls
// back to the stored songs when the network, the back end or the reply
// fails. The reply's ETag is kept only once its songs are in the store.
// Main thread only.
class KVTMusicShopService : public KVTMusicShopLoaderDelegate,
                            public std::enable_shared_from_this<KVTMusicShopService> {
 public:
  // A service with its own idle loader (whose delegate it is) and parser.
  static std::shared_ptr<KVTMusicShopService> init();

  // One load; dropped while one runs; served from the store when offline.
  void loadSongs();
  // Reports the stored songs, or the failure message when there are none.
  void checkIfSongsAvailableOrNotify();
  bool isReachable() const;

  const std::shared_ptr<KVTSongLoader>& loader() const { return loader_; }
  const std::shared_ptr<KVTSongModelParser>& parser() const { return parser_; }
  std::shared_ptr<KVTMusicShopServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTMusicShopServiceDelegate> d) { delegate_ = std::move(d); }

  void successfullyLoadedSongs(const base::Data& data) override;
  void noReloadOfSongsNecessary() override;
  void failedLoadingSongs(const base::Error& error) override;

 private:
  KVTMusicShopService() = default;

  std::shared_ptr<KVTSongLoader> loader_;
  std::shared_ptr<KVTSongModelParser> parser_;
  std::weak_ptr<KVTMusicShopServiceDelegate> delegate_;
};
