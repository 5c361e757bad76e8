#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/social/kvt_sharing_song.h"
#include "platform/store/managed_object.h"
#include "platform/store/model.h"

class KVTSongInfo;

// A song of the music shop with the store link that buys it (or its album)
// and its per-locale country names. Stored songs are replaced whole by each
// fresh list; a song's infos are deleted with it. The JSON members carry the
// attribute names, the infos come as the array "infos", and a song is found
// again by its "iosPurchaseUrl". Threads: its context's queue.
class KVTSong : public store::ManagedObject {
 public:
  static constexpr const char* kEntityName = "KVTSong";

  // Adds both entities of the music shop to a model under construction.
  static void addEntities(store::ManagedObjectModel& model);
  // Registers both object classes and the infos' import hook.
  static void registerClasses();

  std::optional<std::string> iosPurchaseMode() const { return text("iosPurchaseMode"); }
  std::optional<std::string> iosPurchaseUrl() const { return text("iosPurchaseUrl"); }
  std::optional<std::string> title() const { return text("title"); }
  std::optional<std::string> artist() const { return text("artist"); }
  std::optional<std::string> countryCode() const { return text("countryCode"); }
  std::vector<std::shared_ptr<KVTSongInfo>> infos() const;

  // The info to show for a locale identifier ("de_DE"): that locale's, else
  // the "default" one (the last of several), else none. With English chosen
  // in the settings ("languageSettingSelection" 1) only the "default" one.
  std::shared_ptr<KVTSongInfo> infoForLocale(const std::string& localeIdentifier) const;
  KVTSharingSong createSharingSong() const;

  std::string description() const override;

 private:
  std::optional<std::string> text(const char* key) const;
};

// The texts of a song for one locale ("de_DE", or "default"). Each import
// makes new infos: `ident` is made from the import time and the locale.
class KVTSongInfo : public store::ManagedObject {
 public:
  static constexpr const char* kEntityName = "KVTSongInfo";

  std::optional<std::string> locale() const { return text("locale"); }
  std::optional<std::string> countryName() const { return text("countryName"); }
  std::optional<std::string> ident() const { return text("ident"); }
  std::shared_ptr<KVTSong> song() const;

  // The import's hook for the `song` relationship: sets `ident` to
  // "%f-%@" of the time since 1970 and the locale; answers true.
  bool importSong(const base::Value& data);

  std::string description() const override;

 private:
  std::optional<std::string> text(const char* key) const;
};
