/*
 * Decodes reply bodies into JSON values. Every parser goes through KVTParseJSONBody, and only the
 * artist parser narrows the result, to the top-level "artists" member.
 */
#include "liveshow/loaders/kvt_live_show_parsers.h"

#include "platform/base/error.h"
#include "platform/base/json.h"

base::Value KVTParseJSONBody(const base::Data& data) {
  // Empty bytes skip the JSON parser and give an absent value.
  if (data.empty()) return {};
  base::Error error;
  base::Value value = base::JSONSerialization::JSONObjectWithData(data, 0, &error);
  // The error detail is dropped, so callers see only an absent value.
  if (value.isAbsent()) return {};
  return value;
}

base::Value KVTArtistModelParser::createModelFromJSON(const base::Data& data) const {
  base::Value value = KVTParseJSONBody(data);
  // Another shape has no artists; a lookup in it would be a fault.
  if (!value.isDictionary()) return {};
  return value.dictionary()["artists"];
}

base::Value KVTRunningOrderModelParser::createModelFromJSON(const base::Data& data) const {
  return KVTParseJSONBody(data);
}

base::Value KVTVotingTableModelParser::createModelFromJSON(const base::Data& data) const {
  return KVTParseJSONBody(data);
}

base::Value KVTVotingConfigurationModelParser::createModelFromJSON(const base::Data& data) const {
  return KVTParseJSONBody(data);
}

// The semi-final and final results share the same plain decode and differ here only in name.
base::Value KVTResultModelParser::createSemiFinalResultFromJSON(const base::Data& data) const {
  return KVTParseJSONBody(data);
}

base::Value KVTResultModelParser::createFinalResultFromJSON(const base::Data& data) const {
  return KVTParseJSONBody(data);
}
