#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/social/kvt_sharing_song.h"
#include "platform/store/managed_object.h"
#include "platform/store/model.h"

class KVTArtistInfo;

// The show's stored data: artists with their per-locale texts, the slots of
// the running order, the viewer's voting configuration and the voting
// table. Each list is replaced whole by a fresh reply. JSON members carry
// the attribute names; an artist's infos come as its array "infos".
// Threads: the context's queue.

// Adds the live show's entities to a model under construction.
void KVTAddLiveShowEntities(store::ManagedObjectModel& model);
// Registers their object classes and the infos' import hook.
void KVTRegisterLiveShowEntityClasses();

// One competing song of the event. `enabled` and `order` are set by the
// page model and never stored.
class KVTArtist : public store::ManagedObject {
 public:
  static constexpr const char* kEntityName = "KVTArtist";

  std::string ddi() const { return text("ddi"); }
  std::string countryCode() const { return text("countryCode"); }
  std::string name() const { return text("name"); }
  std::string song() const { return text("song"); }
  std::string iosPurchaseMode() const { return text("iosPurchaseMode"); }
  std::string iosPurchaseUrl() const { return text("iosPurchaseUrl"); }
  // The post-vote video page of `n` (1 to 5).
  std::string postVoteVideoUrl(int n) const;
  std::vector<std::shared_ptr<KVTArtistInfo>> infos() const;

  // The info for a locale identifier ("de_DE"), else the "default" one,
  // else none; with English chosen ("languageSettingSelection" 1) always
  // the "default" one.
  std::shared_ptr<KVTArtistInfo> artistInfoForLocale(const std::string& localeIdentifier) const;
  KVTSharingSong createSong() const;
  bool isHomeCountryArtist(const std::string& countryCode) const {
    return this->countryCode() == countryCode;
  }

  bool enabled = false;
  int order = 0;

  std::string description() const override;

 private:
  std::string text(const char* key) const;
};

// One locale's texts of an artist.
class KVTArtistInfo : public store::ManagedObject {
 public:
  static constexpr const char* kEntityName = "KVTArtistInfo";

  std::string ident() const { return text("ident"); }
  std::string locale() const { return text("locale"); }
  std::string bio() const { return text("bio"); }
  std::string lyrics() const { return text("lyrics"); }
  std::string countryName() const { return text("countryName"); }
  std::string countryInfo() const { return text("countryInfo"); }
  std::shared_ptr<KVTArtist> artist() const;

  // The import's hook for the `artist` relationship: sets `ident` to the
  // country name and locale joined by "-"; the link comes from the artist.
  bool importArtist(const base::Value& data);

  std::string description() const override;

 private:
  std::string text(const char* key) const;
};

// One slot of the show's running order.
class KVTRunningOrder : public store::ManagedObject {
 public:
  static constexpr const char* kEntityName = "KVTRunningOrder";

  std::int64_t pos() const { return valueForKey("pos").integerValue(); }
  std::string content() const;
  // Seconds since 1970; none when the slot has no start time.
  std::optional<double> startTime() const;

  bool isOpeningAct() const { return lowerContent() == "open"; }
  bool isIntervalAct1() const { return lowerContent() == "interval1"; }
  bool isIntervalAct2() const { return lowerContent() == "interval2"; }
  bool isVote() const { return lowerContent() == "vote"; }
  bool isResult() const { return lowerContent() == "results"; }
  // By position, ascending: negative, zero or positive.
  int compare(const KVTRunningOrder& other) const;

  std::string description() const override;

 private:
  std::string lowerContent() const;
};

// How the viewer's country votes. The first stored row is current.
class KVTVotingConfiguration : public store::ManagedObject {
 public:
  static constexpr const char* kEntityName = "KVTVotingConfiguration";

  std::string countryCode() const { return text("countryCode"); }
  std::string destination() const { return text("destination"); }
  std::string keyword() const { return text("keyword"); }
  std::string smsText() const { return text("smsText"); }
  std::string smsLegal() const { return text("smsLegal"); }
  std::string voteVia() const { return text("voteVia"); }
  std::string voteType() const { return text("voteType"); }
  std::string tarrif() const { return text("tarrif"); }
  std::string currency() const { return text("currency"); }

  bool voteViaSMS() const { return voteVia() == "sms"; }
  bool voteViaUSSD() const { return voteVia() == "ussd"; }
  bool voteViaSMSSuffix() const { return voteType() == "sms_suffix"; }
  bool voteViaSMSText() const { return voteType() == "sms_text"; }
  bool voteViaSMSKeyword() const { return voteType() == "sms_keyword"; }

  std::string description() const override;

 private:
  std::string text(const char* key) const;
};

// One song of the show's voting table; `artist` is joined by the service.
class KVTVotingTableEntry : public store::ManagedObject {
 public:
  static constexpr const char* kEntityName = "KVTVotingTableEntry";

  std::string countryCode() const { return text("countryCode"); }
  std::string ddi() const { return text("ddi"); }
  std::string name() const { return text("name"); }
  std::string song() const { return text("song"); }

  std::shared_ptr<KVTArtist> artist;

  // The video id of the next thank-you video after a vote, advancing the
  // rotation kept under "thxVid" + country code + code; none when the
  // artist has no such video or its address has no "v".
  std::optional<std::string> youtubeID();

  std::string description() const override;

 private:
  std::string text(const char* key) const;
};
