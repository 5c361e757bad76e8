/*
 * Keeps the relationship graph between managed objects in memory: to-one slots hold single ids,
 * and to-many slots hold ordered id lists that are filled on first use from parent contexts or, at
 * the root, from the coordinator. link and unlink edit a relationship and its inverse through the
 * raw setters, each of which sets the relationship's changed bit and calls didChange.
 * holdsReferences and remapIDs scan the slots of every registered object; remapIDs rewrites ids
 * through a given map.
 */
#include "platform/store/context_internal.h"

namespace store {

std::vector<ManagedObjectID> ContextOps::relatedBelow(ManagedObjectContext& c,
                                                      const ManagedObjectID& id,
                                                      const RelationshipDescription& r) {
  // A child context asks its parent on the parent's own queue. If the parent has the object
  // registered, its list is loaded and cached there and then copied out. Otherwise the search goes
  // up to the parent's parent.
  if (c.parent_) {
    std::vector<ManagedObjectID> out;
    auto parent = c.parent_;
    parent->performAndWait([&] {
      if (auto o = lookup(*parent, id)) {
        loadToMany(*parent, *o, r);
        out = o->toMany()[r.slot()];
      } else {
        out = relatedBelow(*parent, id, r);
      }
    });
    return out;
  }
  // At the root, a context with no coordinator, or a coordinator call that fails, yields an empty
  // list. No error is reported because the error pointer is null.
  if (!c.coordinator_) return {};
  return c.coordinator_->related(id, r, nullptr).value_or(std::vector<ManagedObjectID>{});
}

void ContextOps::loadToMany(ManagedObjectContext& c, ManagedObject& o,
                            const RelationshipDescription& r) {
  // The loaded flag is set before the fetch, so a list is fetched at most once, even when the
  // result is empty.
  if (o.toManyLoaded()[r.index()]) return;
  o.toManyLoaded()[r.index()] = 1;
  // A new object with a temporary id in a root context has nothing stored yet, so its list stays
  // as it is.
  if (o.inserted_ && o.id_.isTemporaryID() && !c.parent_) return;
  o.toMany()[r.slot()] = relatedBelow(c, o.id_, r);
}

void ContextOps::rawSetToOne(ManagedObjectContext& c, ManagedObject& o,
                             const RelationshipDescription& r, const ManagedObjectID& id) {
  o.fire();
  o.toOne()[r.slot()] = id;
  o.changedRel()[r.index()] = 1;
  didChange(c, o);
}

void ContextOps::rawAdd(ManagedObjectContext& c, ManagedObject& o, const RelationshipDescription& r,
                        const ManagedObjectID& id, std::size_t index) {
  o.fire();
  loadToMany(c, o, r);
  auto& list = o.toMany()[r.slot()];
  for (auto it = list.begin(); it != list.end(); ++it)
    if (same(c, *it, id)) {
      // SIZE_MAX means append if absent. An id already present then stays where it is, and nothing
      // is marked changed. With any other index, an existing entry is moved. For example, adding A
      // at 2 to [A,B,C] erases A to give [B,C], then inserts it at 2 to give [B,C,A].
      if (index == SIZE_MAX) return;
      list.erase(it);
      break;
    }
  // An index past the end appends; it is counted against the list after any erase.
  list.insert(index >= list.size() ? list.end() : list.begin() + static_cast<std::ptrdiff_t>(index),
              id);
  o.changedRel()[r.index()] = 1;
  didChange(c, o);
}

void ContextOps::rawRemove(ManagedObjectContext& c, ManagedObject& o,
                           const RelationshipDescription& r, const ManagedObjectID& id) {
  o.fire();
  loadToMany(c, o, r);
  auto& list = o.toMany()[r.slot()];
  // Only a match marks the relationship changed, so removing an absent id is a no-op.
  for (auto it = list.begin(); it != list.end(); ++it)
    if (same(c, *it, id)) {
      list.erase(it);
      o.changedRel()[r.index()] = 1;
      didChange(c, o);
      return;
    }
}

void ContextOps::unlink(ManagedObjectContext& c, ManagedObject& a, const RelationshipDescription& r,
                        ManagedObject& b) {
  // A to-one slot is cleared only if it still points at the other object, so unlinking a stale
  // pair leaves a newer link intact.
  if (r.isToMany())
    rawRemove(c, a, r, b.id_);
  else if (same(c, a.toOne()[r.slot()], b.id_))
    rawSetToOne(c, a, r, ManagedObjectID());
  if (const auto* inv = r.inverseRelationship()) {
    if (inv->isToMany())
      rawRemove(c, b, *inv, a.id_);
    else if (same(c, b.toOne()[inv->slot()], a.id_))
      rawSetToOne(c, b, *inv, ManagedObjectID());
  }
}

void ContextOps::link(ManagedObjectContext& c, ManagedObject& a, const RelationshipDescription& r,
                      ManagedObject& b, std::size_t index) {
  // Only b is checked here; a is taken to belong to c.
  if (b.context_ != &c)
    throw base::Exception(base::kInvalidArgumentException,
                          "Illegal attempt to establish a relationship '" + r.name() +
                              "' between objects in different contexts");
  if (r.isToMany())
    rawAdd(c, a, r, b.id_, index);
  else
    rawSetToOne(c, a, r, b.id_);
  const auto* inv = r.inverseRelationship();
  if (!inv) return;
  if (inv->isToMany()) {
    // SIZE_MAX keeps a's place in b's inverse list if it is already there.
    rawAdd(c, b, *inv, a.id_, SIZE_MAX);
    return;
  }
  b.fire();
  ManagedObjectID prev = b.toOne()[inv->slot()];
  // When the inverse is to-one, b leaves its previous partner first. For example, if b was in p's
  // list under r and is now linked to a, b is removed from p's list.
  if (prev && !same(c, prev, a.id_)) {
    if (auto p = c.objectWithID(prev)) {
      if (r.isToMany())
        rawRemove(c, *p, r, b.id_);
      else if (same(c, p->toOne()[r.slot()], b.id_))
        rawSetToOne(c, *p, r, ManagedObjectID());
    }
  }
  rawSetToOne(c, b, *inv, a.id_);
}

bool ContextOps::holdsReferences(const ManagedObjectContext& c) {
  // True as soon as any registered object has a set to-one id or a non-empty to-many list.
  for (const auto& o : c.impl_->registry) {
    for (const auto& id : o->toOne())
      if (id) return true;
    for (const auto& list : o->toMany())
      if (!list.empty()) return true;
  }
  return false;
}

void ContextOps::remapIDs(
    ManagedObjectContext& c,
    const std::unordered_map<ManagedObjectID, ManagedObjectID, ManagedObjectIDHash>& map) {
  if (map.empty()) return;
  // Ids not found in the map are left unchanged.
  auto fix = [&](ManagedObjectID& id) {
    auto it = map.find(id);
    if (it != map.end()) id = it->second;
  };
  for (const auto& o : c.impl_->registry) {
    for (auto& id : o->toOne()) fix(id);
    for (auto& list : o->toMany())
      for (auto& id : list) fix(id);
  }
}

}  // namespace store
