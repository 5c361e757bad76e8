#pragma once

#include "platform/base/value.h"

// Turns the configuration reply into a JSON object. Stateless; any thread.
class KVTConfigModelParser {
 public:
  // The JSON object of the data; absent for empty or unreadable data.
  base::Value createModelFromJSON(const base::Data& data) const;
};
