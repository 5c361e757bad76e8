/*
 * Parses the song list's body into JSON; empty or unparseable bytes give an absent value.
 */
#include "content/shop/kvt_song_loader.h"

#include "platform/base/json.h"

base::Value KVTSongModelParser::createModelFromJSON(const base::Data& data) const {
  if (data.empty()) return {};
  base::Error error;
  base::Value value = base::JSONSerialization::JSONObjectWithData(data, 0, &error);
  if (value.isAbsent()) return {};
  return value;
}
