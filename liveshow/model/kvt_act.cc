/*
 * Builds a shareable song from an act, formats debug descriptions of acts and results, and picks a
 * result's country name for a locale.
 */
#include "liveshow/model/kvt_act.h"

#include <array>

#include "platform/base/format.h"
#include "platform/base/user_defaults.h"
#include "shell/localization/string_localization.h"

KVTSharingSong KVTAct::createSong() const {
  // An act's fields are empty when not given: absent in the song.
  auto given = [](const std::string& v) {
    return v.empty() ? std::nullopt : std::optional<std::string>(v);
  };
  KVTSharingSong s;
  s.setArtist(given(name));
  s.setIosPurchaseMode(given(iosPurchaseMode));
  s.setTitle(given(songTitle));
  s.setIosPurchaseUrl(given(songLink));
  return s;
}

std::string KVTAct::description() const {
  // Five values, in the order of the five %@ in the format, so changing one side means changing
  // the other.
  const std::array<base::Value, 5> args = {base::Value(type), base::Value(name),
                                           base::Value(songTitle), base::Value(enabled),
                                           base::Value(order)};
  return base::formatArgs("type: %@, name: %@, songTitle: %@, enabled: %@, order: %@", args);
}

std::optional<std::string> KVTFinalResult::localizedName(
    const std::string& localeIdentifier) const {
  // When the stored language selection equals 1, locale matches are skipped and only the "default"
  // name can be returned.
  const bool english =
      base::UserDefaults::standardUserDefaults()->integerForKey(kLanguageSettingSelectionKey) == 1;
  std::optional<std::string> fallback;
  // The order of keys does not matter: a locale match returns at once, while the "default" name is
  // only held until the loop ends. Values that are not strings are passed over.
  for (const auto& [key, value] : infos) {
    if (!value.isString()) continue;
    if (!english && key == localeIdentifier) return value.string();
    if (key == "default") fallback = value.string();
  }
  return fallback;
}

std::string KVTFinalResult::description() const {
  // The votes list appears only as its count.
  const std::array<base::Value, 3> args = {base::Value(countryCode), base::Value(points),
                                           base::Value(static_cast<std::int64_t>(votes.size()))};
  return base::formatArgs("countryCode: %@, points: %@, votes: %@", args);
}
