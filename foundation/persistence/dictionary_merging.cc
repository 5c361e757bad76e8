/*
 * Copies the first dictionary, then sets each entry of the second on the copy, so the second's
 * value wins wherever both share a key.
 */
#include "foundation/persistence/dictionary_merging.h"

base::Dictionary ST_dictionaryByMergingDictionary(const base::Dictionary& dictionary,
                                                  const base::Dictionary& other) {
  base::Dictionary merged = dictionary;
  for (const auto& [key, value] : other) merged.set(key, value);
  return merged;
}
