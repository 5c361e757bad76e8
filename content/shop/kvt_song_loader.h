#pragma once

#include <memory>

#include "content/loaders/kvt_conditional_loader.h"

// What the song loader reports to its service. Main thread.
class KVTMusicShopLoaderDelegate {
 public:
  virtual ~KVTMusicShopLoaderDelegate() = default;
  // A 200 reply's complete body.
  virtual void successfullyLoadedSongs(const base::Data& data) = 0;
  // A 304 reply: the stored songs are current.
  virtual void noReloadOfSongsNecessary() = 0;
  // No reply, a time-out, or a status other than 200 and 304.
  virtual void failedLoadingSongs(const base::Error& error) = 0;
};

// The music shop's song list on the content back end.
inline constexpr const char* kMusicShopPath = "/api/v1/musicshop";
// User default holding the ETag of the stored song list.
inline constexpr const char* kMusicShopEtagKey = "lt_music_shop_etag";

// The conditional GET of the song list (one fixed ETag key, no event).
// Main thread.
class KVTSongLoader : public KVTConditionalLoader {
 public:
  KVTSongLoader() : KVTConditionalLoader({kMusicShopPath, kMusicShopEtagKey, false, true}) {}

  void loadSongs() { start({}); }

  std::shared_ptr<KVTMusicShopLoaderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTMusicShopLoaderDelegate> d) { delegate_ = std::move(d); }

 protected:
  void reportSuccess(const base::Data& body) override {
    if (auto d = delegate_.lock()) d->successfullyLoadedSongs(body);
  }
  void reportNotModified() override {
    if (auto d = delegate_.lock()) d->noReloadOfSongsNecessary();
  }
  void reportFailure(const base::Error& error) override {
    if (auto d = delegate_.lock()) d->failedLoadingSongs(error);
  }

 private:
  std::weak_ptr<KVTMusicShopLoaderDelegate> delegate_;
};

// Turns the song list's body into JSON. Stateless; any thread.
class KVTSongModelParser {
 public:
  // The parsed value; absent for empty or unreadable bytes.
  base::Value createModelFromJSON(const base::Data& data) const;
};
