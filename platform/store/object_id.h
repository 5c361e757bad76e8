#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace store {

class EntityDescription;
class PersistentStore;

// The identity of one stored object: its entity and either a temporary
// number (inserted, not yet given a row) or the row of a store. Temporary
// until the object is saved to a store or given a permanent id. A plain
// value; any thread. URIs need the store to be alive.
class ManagedObjectID {
 public:
  ManagedObjectID() = default;

  static ManagedObjectID temporary(const EntityDescription* entity);
  static ManagedObjectID permanent(const EntityDescription* entity, const PersistentStore* store,
                                   std::int64_t row);

  bool isNull() const { return entity_ == nullptr; }
  explicit operator bool() const { return !isNull(); }
  const EntityDescription* entity() const { return entity_; }
  const PersistentStore* persistentStore() const {
    return isTemporaryID() ? nullptr : reinterpret_cast<const PersistentStore*>(store_);
  }
  bool isTemporaryID() const { return store_ == kTemporary; }
  // The row number (permanent) or the temporary number.
  std::int64_t referenceNumber() const { return ref_; }

  // "x-store://<store id>/<Entity>/p<row>" or "x-store:///<Entity>/t<n>".
  std::string URIRepresentation() const;

  friend bool operator==(const ManagedObjectID& a, const ManagedObjectID& b) {
    return a.entity_ == b.entity_ && a.ref_ == b.ref_ && a.store_ == b.store_;
  }
  std::size_t hash() const {
    return std::hash<const void*>()(entity_) ^ (std::hash<std::int64_t>()(ref_) * 31u) ^
           (isTemporaryID() ? 0x9e3779b9u : 0u);
  }

 private:
  const EntityDescription* entity_ = nullptr;
  // Ids are copied into every registry, relationship and list that names an
  // object, so the temporary mark takes the store's place (a temporary id
  // has no store; no store lives at address 1) rather than a word of its own.
  static constexpr std::uintptr_t kTemporary = 1;
  std::uintptr_t store_ = 0;
  std::int64_t ref_ = 0;
};

static_assert(sizeof(ManagedObjectID) == 3 * sizeof(void*));

struct ManagedObjectIDHash {
  std::size_t operator()(const ManagedObjectID& id) const { return id.hash(); }
};

inline constexpr const char* kObjectURIScheme = "x-store";

}  // namespace store
