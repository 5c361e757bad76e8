#pragma once

#include "platform/base/value.h"

// Turn the show's reply bodies into JSON values. Each answers nothing for
// empty or unreadable bytes. Stateless; any thread.

class KVTArtistModelParser {
 public:
  // The top-level object's "artists" member (nothing when there is none).
  base::Value createModelFromJSON(const base::Data& data) const;
};

class KVTRunningOrderModelParser {
 public:
  base::Value createModelFromJSON(const base::Data& data) const;
};

class KVTVotingTableModelParser {
 public:
  base::Value createModelFromJSON(const base::Data& data) const;
};

class KVTVotingConfigurationModelParser {
 public:
  base::Value createModelFromJSON(const base::Data& data) const;
};

class KVTResultModelParser {
 public:
  base::Value createSemiFinalResultFromJSON(const base::Data& data) const;
  base::Value createFinalResultFromJSON(const base::Data& data) const;
};

// The JSON value of the bytes, or nothing for empty or unreadable bytes.
base::Value KVTParseJSONBody(const base::Data& data);
