#pragma once

#include "platform/base/value.h"

// A copy of `dictionary` with every entry of `other` added; `other` wins.
base::Dictionary ST_dictionaryByMergingDictionary(const base::Dictionary& dictionary,
                                                  const base::Dictionary& other);
