/*
 * Renders a song's five fields as one debugging line, printing "(null)" for each field that holds
 * no value.
 */
#include "shell/social/kvt_sharing_song.h"

#include "platform/base/format.h"

namespace {

base::Value orNil(const std::optional<std::string>& s) {
  return base::Value(s ? *s : std::string("(null)"));
}

}  // namespace

std::string KVTSharingSong::description() const {
  return base::format(
      "iosPurchaseMode: %@, iosPurchaseUrl: %@, title: %@, artist: %@, countryCode:%@",
      orNil(iosPurchaseMode_), orNil(iosPurchaseUrl_), orNil(title_), orNil(artist_),
      orNil(countryCode_));
}
