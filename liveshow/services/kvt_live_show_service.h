#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveshow/loaders/kvt_live_show_loaders.h"
#include "liveshow/loaders/kvt_live_show_parsers.h"
#include "liveshow/model/kvt_act.h"
#include "liveshow/model/kvt_live_show_entities.h"
#include "shell/screens/screen_protocols.h"

// The page list (KVTPageModel) is declared with the screen protocols, which
// hand it to the live show screen.

// Whether the page is open: an act or artist when enabled, the vote and
// results pages as their `open` says.
bool KVTPageEnabled(const KVTLiveShowPage& page);
// The act's or artist's running order; -1 for the vote and results pages.
int KVTPageOrder(const KVTLiveShowPage& page);

// What the live show service tells its screen; main thread.
class KVTLiveShowServiceDelegate {
 public:
  virtual ~KVTLiveShowServiceDelegate() = default;
  // A page model: cached false after a fresh artist import, true when built
  // from the stored artists.
  virtual void sucessfullyLoadedArtists(const KVTPageModel& pages, bool cached) = 0;
  virtual void failedLoadingArtists(const std::string& message) = 0;
  // The event is "pre-event": there is no show yet.
  virtual void failedLoadingNoLiveMode() = 0;
};

inline constexpr const char* kRunningOrderImportWorkingName = "RunningOrder BG Persist";
inline constexpr const char* kArtistsImportWorkingName = "Artists BG Persist";
inline constexpr const char* kArtistLoadingErrorTextKey = "artist_loading_error_text";
// The music-store album the acts' songs link to.
inline constexpr const char* kKVTActAlbumURL = "https://music.kvt.example/album/show-night";

// Loads the running order and then the artists of the current event,
// replaces the stored copies and builds the page model; keeps the viewer's
// remind-to-vote marks. The screen owns it; the service holds its delegate
// weakly. Main thread only.
class KVTLiveShowService : public KVTArtistLoaderDelegate,
                           public KVTRunningOrderLoaderDelegate,
                           public std::enable_shared_from_this<KVTLiveShowService> {
 public:
  static std::shared_ptr<KVTLiveShowService> init();

  std::shared_ptr<KVTLiveShowServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTLiveShowServiceDelegate> d) { delegate_ = std::move(d); }

  // Starts the load chain; one delegate message ends it (none while busy).
  void loadArtists();
  // The page model from the store; none when slots or artists are missing.
  std::optional<KVTPageModel> reloadCachedArtist();

  void storeRemindToVote(const KVTArtist& artist);
  void unstoreRemindToVote(const KVTArtist& artist);
  bool isStoredRemindToVote(const KVTArtist& artist) const;

  KVTPageModel buildModelForView(const std::vector<std::shared_ptr<KVTArtist>>& artists,
                                 const std::vector<std::shared_ptr<KVTRunningOrder>>& slots);
  // A slot is open once the clock is strictly past its start time.
  static bool calcEnabled(const KVTRunningOrder& slot);
  static std::shared_ptr<KVTAct> openingAct();
  static std::shared_ptr<KVTAct> intervalAct(int n);

  void checkIfRunningOrderExistsOrNotify();
  void doLoadArtists();
  void checkIfArtistsExistOrNotify();
  // The marks' user-default key of the current event, or none.
  std::optional<std::string> keyForNSUserDefaultRemindToVote() const;
  std::optional<std::string> eventName() const;
  bool isReachable() const;

  const std::vector<std::shared_ptr<KVTRunningOrder>>& runningOrder() const {
    return runningOrder_;
  }
  const std::shared_ptr<KVTArtistLoader>& artistLoader() const { return artistLoader_; }
  const std::shared_ptr<KVTRunningOrderLoader>& runningOrderLoader() const {
    return runningOrderLoader_;
  }

  void successfullyLoadedRunningOrder(const base::Data& data) override;
  void noReloadOfRunningOrderNecessary() override;
  void failedLoadingRunningOrder(const base::Error& error) override;
  void successfullyLoadedArtists(const base::Data& data) override;
  void noReloadOfArtistsNecessary() override;
  void failedLoadingArtists(const base::Error& error) override;

 private:
  KVTLiveShowService() = default;
  void failWithErrorText();

  std::weak_ptr<KVTLiveShowServiceDelegate> delegate_;
  std::shared_ptr<KVTArtistLoader> artistLoader_;
  std::shared_ptr<KVTArtistModelParser> artistParser_;
  std::shared_ptr<KVTRunningOrderLoader> runningOrderLoader_;
  std::shared_ptr<KVTRunningOrderModelParser> runningOrderParser_;
  std::vector<std::shared_ptr<KVTRunningOrder>> runningOrder_;
};

// Casts stored objects to an entity class, dropping the others.
template <typename T>
std::vector<std::shared_ptr<T>> KVTObjectsOf(const std::vector<store::ManagedObjectPtr>& objects) {
  std::vector<std::shared_ptr<T>> out;
  out.reserve(objects.size());
  for (const auto& object : objects)
    if (auto typed = std::dynamic_pointer_cast<T>(object)) out.push_back(std::move(typed));
  return out;
}
