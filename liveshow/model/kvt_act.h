#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/social/kvt_sharing_song.h"
#include "platform/base/value.h"

// The opening act or an interval act: a page of the show between the
// artists, made in memory by the live show service.
class KVTAct {
 public:
  std::string name;
  std::string songTitle;
  std::string imageName;
  std::string songLink;
  std::string iosPurchaseMode;
  std::string type;  // "open", "interval1" or "interval2"
  std::string text;
  bool enabled = false;
  int order = 0;

  bool isOpening() const { return type == "open"; }
  bool isInterval1() const { return type == "interval1"; }
  bool isInterval2() const { return type == "interval2"; }
  KVTSharingSong createSong() const;
  std::string description() const;
};

// A row of the final's scoreboard, or one country's points in a row's list
// of votes. `points` -1 means not scored yet.
class KVTFinalResult {
 public:
  std::string countryCode;
  int points = 0;
  // Rows only: the other countries' points for this one, in reply order.
  std::vector<std::shared_ptr<KVTFinalResult>> votes;
  // Locale identifier (or "default") to the country's name; empty: none.
  base::Dictionary infos;

  // The name for a locale identifier, the "default" one, or none; with
  // English chosen always the "default" one.
  std::optional<std::string> localizedName(const std::string& localeIdentifier) const;
  std::string description() const;
};
