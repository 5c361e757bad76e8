/*
 * Finds, creates and fills the managed objects in a context's registry. lookup resolves an id by
 * trying the registry and then the other id of its temporary/permanent pair from the coordinator,
 * so an object registered before a save is still found by either id. makeObject builds an empty
 * object, while apply and materialize fill one from a snapshot. reassign and unregister move or
 * drop registry entries, keeping retired objects alive while value indexes point at them.
 */
#include "platform/store/context_internal.h"
#include "platform/store/errors.h"

namespace store {

ManagedObjectPtr ContextOps::lookup(ManagedObjectContext& c, const ManagedObjectID& id) {
  auto& reg = c.impl_->registry;
  if (const ManagedObjectPtr* o = reg.find(id)) return *o;
  auto coord = c.persistentStoreCoordinator();
  if (!coord) return nullptr;
  if (id.isTemporaryID()) {
    // For a temporary id, canonical gives the permanent id it was saved under, or the same id if
    // it has none.
    ManagedObjectID p = coord->canonical(id);
    if (p != id)
      if (const ManagedObjectPtr* o = reg.find(p)) return *o;
  } else if (auto t = coord->temporaryIDFor(id)) {
    if (const ManagedObjectPtr* o = reg.find(*t)) return *o;
  }
  return nullptr;
}

bool ContextOps::same(ManagedObjectContext& c, const ManagedObjectID& a, const ManagedObjectID& b) {
  if (a == b) return true;
  // Distinct ids can be the same object only as a temporary/permanent pair of one entity, compared
  // through their canonical forms.
  if (a.entity() != b.entity() || a.isTemporaryID() == b.isTemporaryID()) return false;
  auto coord = c.persistentStoreCoordinator();
  return coord && coord->canonical(a) == coord->canonical(b);
}

ManagedObjectPtr ContextOps::makeObject(ManagedObjectContext& c, const EntityDescription& e,
                                        const ManagedObjectID& id) {
  // The model is cached on the first object made once a coordinator exists, and every later object
  // shares it.
  auto o = makeManagedObjectOfClass(e.managedObjectClassName());
  o->entity_ = &e;
  if (!c.impl_->model)
    if (auto coord = c.persistentStoreCoordinator()) c.impl_->model = coord->managedObjectModel();
  o->model_ = c.impl_->model;
  o->context_ = &c;
  o->weakSelf_ = o;
  o->id_ = id;
  // Each attribute starts as null, and the flags are sized by attribute and relationship counts.
  o->values_.assign(e.attributes().size(), base::Value::null());
  // A slot per relationship of each kind only: an entity without to-one
  // relationships carries no ids, one without to-many ones no lists.
  o->slots_.make(e.toOneCount(), e.toManyCount());
  o->flags_.assign(e.attributes().size(), e.relationships().size());
  return o;
}

void ContextOps::apply(ManagedObject& o, const Snapshot& s) {
  // A fault whose values went to the parent holds none.
  if (o.values_.empty()) o.values_.assign(o.entity_->attributes().size(), base::Value::null());
  // Transient attributes keep the object's own values, and only as many values as both sides hold
  // are copied.
  for (std::size_t i = 0; i < o.values_.size() && i < s.values.size(); ++i)
    if (!o.entity_->attributes()[i]->isTransient()) o.values_[i] = s.values[i];
  applyToOne(o, s.toOne);
  o.version_ = s.version;
  o.fault_ = false;
}

std::vector<ManagedObjectID> ContextOps::toOneOf(const ManagedObject& o) {
  const auto& rels = o.entity_->relationships();
  // The result is indexed by relationship index, with to-many positions left as default ids, while
  // toOne() storage is indexed by slot.
  std::vector<ManagedObjectID> out(rels.size());
  for (const auto& r : rels)
    if (!r->isToMany()) out[r->index()] = o.toOne()[r->slot()];
  return out;
}

void ContextOps::applyToOne(ManagedObject& o, const std::vector<ManagedObjectID>& ids) {
  for (const auto& r : o.entity_->relationships())
    if (!r->isToMany() && r->index() < ids.size()) o.toOne()[r->slot()] = ids[r->index()];
}

Snapshot ContextOps::snapshotOf(const ManagedObject& o) {
  Snapshot s;
  s.id = o.id_;
  s.version = o.version_;
  s.values = o.values_;
  s.toOne = toOneOf(o);
  return s;
}

void ContextOps::registerObject(ManagedObjectContext& c, const ManagedObjectPtr& o) {
  c.impl_->registry.put(o);
}

void ContextOps::reassign(ManagedObjectContext& c, ManagedObject& o, const ManagedObjectID& id,
                          bool registerAnyway) {
  auto& reg = c.impl_->registry;
  ManagedObjectPtr held;
  // The old entry is taken only if the registry holds this very object under it. Otherwise it
  // stays, and with registerAnyway false an unregistered object stays unregistered.
  if (const ManagedObjectPtr* p = reg.find(o.id_); p && p->get() == &o) held = reg.take(o.id_);
  o.id_ = id;
  if (held || registerAnyway) reg.put(held ? std::move(held) : o.selfPtr());
}

void ContextOps::unregister(ManagedObjectContext& c, ManagedObject& o) {
  auto& reg = c.impl_->registry;
  if (const ManagedObjectPtr* p = reg.find(o.id_); p && p->get() == &o) {
    ManagedObjectPtr gone = reg.take(p);
    // Value index entries hold raw pointers, so while any index exists the object is kept alive in
    // `retired`.
    if (!c.impl_->indexes.empty()) c.impl_->retired.push_back(std::move(gone));
  }
}

void ContextOps::clearFlags(ManagedObject& o) {
  o.changedAttr().fill(0);
  o.changedRel().fill(0);
  o.inserted_ = o.updated_ = false;
}

ManagedObjectPtr ContextOps::materialize(ManagedObjectContext& c, const Snapshot& s) {
  // An object already registered is refilled only when it is a fault, so its unsaved changes are
  // never overwritten.
  if (auto o = lookup(c, s.id)) {
    if (o->fault_) apply(*o, s);
    return o;
  }
  auto o = makeObject(c, *s.id.entity(), s.id);
  apply(*o, s);
  registerObject(c, o);
  o->awakeFromFetch();
  return o;
}

const EntityDescription* ContextOps::entityFor(ManagedObjectContext& c, const FetchRequest& req,
                                               base::Error* error) {
  auto coord = c.persistentStoreCoordinator();
  // Gives null, with an error when asked, if there is no coordinator, no model or no entity of
  // that name.
  const EntityDescription* e = coord && coord->managedObjectModel()
                                   ? coord->managedObjectModel()->entity(req.entityName)
                                   : nullptr;
  if (!e && error)
    *error = base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOperationError,
                                          "No entity named '" + req.entityName + "'");
  return e;
}

}  // namespace store
