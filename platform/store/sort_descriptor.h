#pragma once

#include <string>
#include <vector>

#include "platform/base/value.h"

namespace store {

// How two texts compare; other values compare by their natural order.
enum class StringComparison {
  Binary,                    // code point order
  CaseInsensitive,           // after case folding
  Localized,                 // the device locale's collation
  LocalizedCaseInsensitive,  // the same, ignoring case
};

// One sort key of a fetch: a key path, a direction, a string comparison.
// A plain value; any thread.
struct SortDescriptor {
  std::string key;
  bool ascending = true;
  StringComparison comparison = StringComparison::Binary;

  SortDescriptor() = default;
  SortDescriptor(std::string k, bool asc = true, StringComparison c = StringComparison::Binary)
      : key(std::move(k)), ascending(asc), comparison(c) {}
};

// Total order of stored values as the store sorts them: nothing (null) first,
// then numbers, booleans and dates by value, then texts, then data.
// Negative, zero or positive.
int compareValues(const base::Value& a, const base::Value& b,
                  StringComparison comparison = StringComparison::Binary);

}  // namespace store

namespace store {
// Text order under a comparison (shared by in-memory sorts and SQL collations).
int compareStrings(std::string_view a, std::string_view b, StringComparison comparison);
}  // namespace store
