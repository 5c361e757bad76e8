#pragma once

// Row images passed between contexts, the coordinator and the stores.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/value.h"
#include "platform/store/model.h"
#include "platform/store/object_id.h"

namespace store {

struct Snapshot {
  ManagedObjectID id;
  std::int64_t version = 0;
  std::vector<base::Value> values;     // per attribute (transients null)
  std::vector<ManagedObjectID> toOne;  // per relationship (to-many entries unused)
};

struct SaveEntry {
  Snapshot snapshot;
  std::vector<char> changedAttr;
  std::vector<char> changedRel;
  // To-many relationships to rewrite, with their ordered members.
  std::vector<std::pair<const RelationshipDescription*, std::vector<ManagedObjectID>>> toMany;
};

struct SaveRequest {
  std::vector<SaveEntry> inserts;
  std::vector<SaveEntry> updates;
  std::vector<ManagedObjectID> deletes;
  // When set (single-store saves only): once `inserts` is written, refills
  // it in place with the next new rows of the same transaction; false when
  // none are left.
  std::function<bool()> nextInserts;
};

struct SaveResult {
  std::unordered_map<ManagedObjectID, std::int64_t, ManagedObjectIDHash> versions;
  // Updates that lost to the store's row (rollback merge policy).
  std::vector<ManagedObjectID> rolledBack;
};

}  // namespace store
