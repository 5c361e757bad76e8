#pragma once

// Internals of ManagedObjectContext shared by its source files: the state
// behind a context and its operations, each group in its own file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/store/context.h"
#include "platform/store/object_table.h"
#include "platform/store/predicate.h"
#include "platform/store/snapshot.h"

namespace store {

// The unsaved (inserted or updated) objects of one entity by the value of one
// attribute, so that "attribute == constant" fetches need not test every
// unsaved object. Entries may be stale (the object left the unsaved lists or
// took another value): a fetch re-checks each candidate against the
// predicate, so the index only has to never miss one.
//
// A long import keeps every new row in an index, so entries are small and
// made without an allocation each: they point at the objects, which the
// context keeps alive while its indexes stand (`retired` holds those it let
// go of meanwhile).
struct ValueIndex {
  const EntityDescription* entity = nullptr;
  std::size_t slot = 0;  // the attribute's index
  // Keys follow the predicate's equality: equal values share a key. An
  // object placed again (it changed) may stand under a key twice; lookups
  // take each object once. Entries keep the key's low half, which picks
  // the bucket; an entry of another key that shares it is one more
  // candidate for the predicate's test.
  struct Entry {
    const ManagedObject* object;
    std::uint32_t key;
    std::uint32_t next;  // the entry placed before it in its bucket, or kEnd
  };
  static constexpr std::uint32_t kEnd = ~std::uint32_t{0};
  std::deque<Entry> byKey;
  std::vector<std::uint32_t> heads;  // per bucket (a power of two): its latest entry
  // Values with no stable key (NaN, collections): candidates for every lookup.
  std::vector<const ManagedObject*> anyKey;
  std::size_t entries = 0;
};

struct ManagedObjectContext::Impl {
  ObjectTable registry;
  std::vector<ManagedObjectPtr> inserted, updated, deleted;
  // The new objects for the next objects-did-change are pendingInserted,
  // then inserted[pendingRun...]: a long import's every new object would
  // otherwise be in two lists. Only addInserted() grows `inserted`; any other
  // change to it settles the run into pendingInserted first.
  std::vector<ManagedObjectPtr> pendingInserted, pendingUpdated, pendingDeleted;
  static constexpr std::size_t kNoRun = ~std::size_t{0};
  std::size_t pendingRun = kNoRun;
  void addInserted(const ManagedObjectPtr& o) {
    if (pendingRun == kNoRun) pendingRun = inserted.size();
    inserted.push_back(o);
    o->noticePending_ = true;
  }
  void settlePending() {
    if (pendingRun == kNoRun) return;
    pendingInserted.insert(pendingInserted.end(),
                           inserted.begin() + static_cast<std::ptrdiff_t>(pendingRun),
                           inserted.end());
    pendingRun = kNoRun;
  }
  bool anyPendingInserted() const { return pendingRun != kNoRun || !pendingInserted.empty(); }
  bool processScheduled = false;
  std::shared_ptr<const ManagedObjectModel> model;
  // Built on the first equality fetch of an attribute; dropped whenever the
  // unsaved lists change wholesale. `touched` holds the objects that joined
  // the lists or changed since the indexes were last brought up to date.
  std::map<std::pair<const EntityDescription*, const AttributeDescription*>, ValueIndex> indexes;
  std::vector<ManagedObjectPtr> touched;
  // Objects the context let go of while indexes point at them.
  std::vector<ManagedObjectPtr> retired;
  // Entities with an object in the unsaved lists since they were last all
  // empty; may hold more than the lists do, never less.
  std::unordered_set<const EntityDescription*> pendingEntities;
};

template <typename T>
void eraseFrom(std::vector<T>& v, const T& x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it != v.end()) v.erase(it);
}

// Internal operations, kept out of the public header.
class ContextOps {
 public:
  using Impl = ManagedObjectContext::Impl;

  // --- Lookup and creation (context_lookup.cc) ---
  static ManagedObjectPtr lookup(ManagedObjectContext& c, const ManagedObjectID& id);
  static bool same(ManagedObjectContext& c, const ManagedObjectID& a, const ManagedObjectID& b);
  static ManagedObjectPtr makeObject(ManagedObjectContext& c, const EntityDescription& e,
                                     const ManagedObjectID& id);
  static void apply(ManagedObject& o, const Snapshot& s);
  // To-one ids as rows hold them (by relationship index) and back.
  static std::vector<ManagedObjectID> toOneOf(const ManagedObject& o);
  static void applyToOne(ManagedObject& o, const std::vector<ManagedObjectID>& ids);
  static Snapshot snapshotOf(const ManagedObject& o);
  static void registerObject(ManagedObjectContext& c, const ManagedObjectPtr& o);
  // Gives the object a new id; it stays registered (or, with registerAnyway,
  // becomes so).
  static void reassign(ManagedObjectContext& c, ManagedObject& o, const ManagedObjectID& id,
                       bool registerAnyway = true);
  static void unregister(ManagedObjectContext& c, ManagedObject& o);
  static void clearFlags(ManagedObject& o);
  static ManagedObjectPtr materialize(ManagedObjectContext& c, const Snapshot& s);
  static const EntityDescription* entityFor(ManagedObjectContext& c, const FetchRequest& req,
                                            base::Error* error);

  // --- Relationship upkeep (context_relationships.cc) ---
  static std::vector<ManagedObjectID> relatedBelow(ManagedObjectContext& c,
                                                   const ManagedObjectID& id,
                                                   const RelationshipDescription& r);
  static void loadToMany(ManagedObjectContext& c, ManagedObject& o,
                         const RelationshipDescription& r);
  static void rawSetToOne(ManagedObjectContext& c, ManagedObject& o,
                          const RelationshipDescription& r, const ManagedObjectID& id);
  static void rawAdd(ManagedObjectContext& c, ManagedObject& o, const RelationshipDescription& r,
                     const ManagedObjectID& id, std::size_t index);
  static void rawRemove(ManagedObjectContext& c, ManagedObject& o, const RelationshipDescription& r,
                        const ManagedObjectID& id);
  // Removes b from a's relationship r, and a from b's inverse.
  static void unlink(ManagedObjectContext& c, ManagedObject& a, const RelationshipDescription& r,
                     ManagedObject& b);
  static void link(ManagedObjectContext& c, ManagedObject& a, const RelationshipDescription& r,
                   ManagedObject& b, std::size_t index);
  // Whether any registered object refers to another (to-one or to-many).
  static bool holdsReferences(const ManagedObjectContext& c);
  // Replaces temporary ids held in relationships by their permanent ones.
  static void remapIDs(
      ManagedObjectContext& c,
      const std::unordered_map<ManagedObjectID, ManagedObjectID, ManagedObjectIDHash>& map);

  // --- The index of unsaved values (context_value_index.cc) ---
  static void touch(ManagedObjectContext& c, ManagedObject& o);
  static void dropIndexes(ManagedObjectContext& c);
  // A key shared by all values the predicate's "==" holds equal: numbers,
  // booleans and dates by numeric value, texts and data by content. None for
  // values that compare equal to values of other keys.
  static std::optional<std::size_t> equalityKey(const base::Value& v);
  // The attribute and constant of a plain "attribute == constant" predicate.
  static const AttributeDescription* plainEquality(const Predicate& p, const EntityDescription& e,
                                                   const base::Value*& constant);
  // The objects of a plain "SELF IN {objects}" predicate.
  static const std::vector<PredicateArgument>* plainMembership(const Predicate& p);
  // The attribute and constants of a plain "attribute IN {constants}" predicate.
  static const AttributeDescription* plainValueMembership(
      const Predicate& p, const EntityDescription& e,
      const std::vector<PredicateArgument>*& constants);
  static void placeInIndex(ValueIndex& index, const ManagedObject& o);
  static void buildIndex(ManagedObjectContext& c, ValueIndex& index, const EntityDescription& e,
                         std::size_t slot);
  // The attribute's index, brought up to date with every change since the
  // last lookup.
  static ValueIndex& currentIndex(ManagedObjectContext& c, const EntityDescription& e,
                                  const AttributeDescription& a);
  // Unsaved objects of the entity that may hold `value` in the attribute;
  // each still needs the predicate's test. None when the value has no key.
  static std::optional<std::vector<ManagedObjectPtr>> indexedCandidates(
      ManagedObjectContext& c, const EntityDescription& e, const AttributeDescription& a,
      const base::Value& value);
  // The same for any of several values.
  static std::optional<std::vector<ManagedObjectPtr>> indexedCandidates(
      ManagedObjectContext& c, const EntityDescription& e, const AttributeDescription& a,
      const std::vector<PredicateArgument>& values);
  // The unsaved objects filed under any of these keys, and those under none.
  static std::vector<ManagedObjectPtr> candidatesWithKeys(ManagedObjectContext& c,
                                                          const EntityDescription& e,
                                                          const AttributeDescription& a,
                                                          const std::vector<std::size_t>& keys);

  // --- Row fetching (context_fetch.cc) ---
  // The row as the level below this context sees it.
  static std::optional<Snapshot> snapshotBelow(ManagedObjectContext& c, const ManagedObjectID& id);
  static std::optional<Snapshot> snapshotAt(ManagedObjectContext& c, const ManagedObjectID& id);
  static void fulfill(ManagedObjectContext& c, ManagedObject& o);
  // Whether the context may hold unsaved changes of the entity.
  static bool hasPendingFor(ManagedObjectContext& c, const EntityDescription& e);
  static void notePending(ManagedObjectContext& c, const ManagedObject& o);
  static base::Value sortValue(ManagedObjectContext& c, const Snapshot& s, const std::string& key);
  static void sortRows(ManagedObjectContext& c, std::vector<Snapshot>& rows,
                       const std::vector<SortDescriptor>& sorts);
  static std::optional<std::vector<Snapshot>> fetchRows(ManagedObjectContext& c,
                                                        const EntityDescription& e,
                                                        const FetchRequest& req, bool window,
                                                        base::Error* error);

  // --- Pushing to the parent (context_push.cc) ---
  // Makes a child's changes the parent's unsaved changes.
  struct Pushed {
    std::vector<SaveEntry> inserts, updates;
    std::vector<ManagedObjectID> deletes;
    std::vector<std::vector<char>> loaded;  // per insert/update: which to-many lists are given
  };
  // The object's changes as they travel up. Related objects go by their
  // permanent ids where they have one: a context keeps the temporary ids of
  // objects saved by an earlier save, and a store writes no temporary id.
  // With `take`, the values move into the entry instead of being copied; the
  // caller gives them back (giveBack) before anything reads the object.
  static SaveEntry entryFor(ManagedObjectContext& c, ManagedObject& o, bool insert,
                            bool take = false);
  static void giveBack(ManagedObject& o, SaveEntry& e);
  // Moves a new object of the child into the parent as the parent's unsaved
  // insert, when the parent has no object of that id; false otherwise.
  static bool handOver(ManagedObjectContext& c, ManagedObjectContext& p, const ManagedObjectPtr& o);
  // Lets go of saved objects that nothing outside the context holds.
  static void releaseSaved(ManagedObjectContext& c, const std::vector<ManagedObjectPtr>& saved);
  // Takes the pushed values over (the push is spent afterwards).
  static void absorb(ManagedObjectContext& p, Pushed& push);

  // --- Validation (context_validation.cc) ---
  static bool validate(ManagedObjectContext& c, base::Error* error);

  // --- Change tracking (context.cc) ---
  static void schedule(ManagedObjectContext& c);
  static void didChange(ManagedObjectContext& c, ManagedObject& o);
};

}  // namespace store
