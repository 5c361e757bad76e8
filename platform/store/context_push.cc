#include <utility>

#include "platform/store/context_internal.h"

namespace store {

SaveEntry ContextOps::entryFor(ManagedObjectContext& c, ManagedObject& o, bool insert,
                               bool take) {
  SaveEntry e;
  if (take) {
    e.snapshot.id = o.id_;
    e.snapshot.version = o.version_;
    e.snapshot.toOne = toOneOf(o);
  } else {
    e.snapshot = snapshotOf(o);
  }
  // Only updates are written or merged by what changed.
  if (!insert) {
    e.changedAttr = o.changedAttr().toVector();
    e.changedRel = o.changedRel().toVector();
  }
  for (const auto& r : o.entity_->relationships()) {
    if (!r->isToMany()) continue;
    if (insert || o.changedRel()[r->index()]) {
      loadToMany(c, o, *r);
      e.toMany.emplace_back(r.get(), o.toMany()[r->slot()]);
    }
  }
  if (auto coord = c.persistentStoreCoordinator()) {
    auto fix = [&](ManagedObjectID& id) {
      if (id.isTemporaryID()) id = coord->canonical(id);
    };
    for (auto& id : e.snapshot.toOne) fix(id);
    for (auto& [r, ids] : e.toMany)
      for (auto& id : ids) fix(id);
  }
  // Last, so that nothing above can fail with the values lent.
  if (take) e.snapshot.values = std::exchange(o.values_, {});
  return e;
}

void ContextOps::giveBack(ManagedObject& o, SaveEntry& e) {
  if (o.values_.empty()) o.values_ = std::move(e.snapshot.values);
}

bool ContextOps::handOver(ManagedObjectContext& c, ManagedObjectContext& p,
                          const ManagedObjectPtr& o) {
  if (lookup(p, o->id_)) return false;
  for (const auto& r : o->entity_->relationships())
    if (r->isToMany()) loadToMany(c, *o, *r);
  if (auto coord = c.persistentStoreCoordinator()) {
    auto fix = [&](ManagedObjectID& id) {
      if (id.isTemporaryID()) id = coord->canonical(id);
    };
    for (auto& id : o->toOne()) fix(id);
    for (auto& ids : o->toMany())
      for (auto& id : ids) fix(id);
  }
  // Lists grown one id at a time stay in the parent, maybe until the end
  // of a long import: only their ids come along.
  for (auto& ids : o->toMany())
    if (ids.capacity() > ids.size()) ids.shrink_to_fit();
  unregister(c, *o);
  // Not held there: looked for above.
  p.impl_->registry.putAbsent(o);
  o->context_ = &p;
  o->fault_ = false;
  touch(p, *o);
  // As absorb() marks a pushed insert.
  o->changedAttr().fill(1);
  o->changedRel().fill(1);
  o->inserted_ = true;
  p.impl_->addInserted(o);
  notePending(p, *o);
  return true;
}

void ContextOps::releaseSaved(ManagedObjectContext& c, const std::vector<ManagedObjectPtr>& saved) {
  for (const auto& o : saved) {
    // Held by the registry and by `saved` only, and unchanged since.
    if (o.use_count() != 2 || o->hasChanges() || o->noticePending_ || o->context_ != &c) continue;
    const ManagedObjectPtr* held = c.impl_->registry.find(o->id_);
    if (!held || *held != o) continue;
    c.impl_->registry.take(o->id_);
    o->context_ = nullptr;
  }
}

void ContextOps::absorb(ManagedObjectContext& p, Pushed& push) {
  // The parent's indexes of unsaved values stay: each object whose values
  // change here is touched, and entries of the deleted ones go stale.
  for (auto& e : push.inserts) {
    auto o = lookup(p, e.snapshot.id);
    if (!o) {
      o = makeObject(p, *e.snapshot.id.entity(), e.snapshot.id);
      registerObject(p, o);
    }
    touch(p, *o);
    // As apply(), with every value (transients too) taken as pushed.
    applyToOne(*o, e.snapshot.toOne);
    o->version_ = e.snapshot.version;
    o->fault_ = false;
    o->values_ = std::move(e.snapshot.values);
    for (auto& [r, ids] : e.toMany) {
      o->toMany()[r->slot()] = std::move(ids);
      o->toManyLoaded()[r->index()] = 1;
    }
    o->changedAttr().fill(1);
    o->changedRel().fill(1);
    if (!o->inserted_) {
      o->inserted_ = true;
      p.impl_->addInserted(o);
      notePending(p, *o);
    } else if (!o->noticePending_) {
      o->noticePending_ = true;
      p.impl_->pendingUpdated.push_back(o);
    }
  }
  for (auto& e : push.updates) {
    auto o = p.objectWithID(e.snapshot.id);
    o->fire();
    const EntityDescription& en = *o->entity_;
    for (const auto& a : en.attributes())
      if (e.changedAttr[a->index()]) {
        o->values_[a->index()] = std::move(e.snapshot.values[a->index()]);
        o->changedAttr()[a->index()] = 1;
      }
    for (const auto& r : en.relationships())
      if (e.changedRel[r->index()] && !r->isToMany()) {
        o->toOne()[r->slot()] = e.snapshot.toOne[r->index()];
        o->changedRel()[r->index()] = 1;
      }
    for (auto& [r, ids] : e.toMany) {
      o->toMany()[r->slot()] = std::move(ids);
      o->toManyLoaded()[r->index()] = 1;
      o->changedRel()[r->index()] = 1;
    }
    didChange(p, *o);
  }
  for (const auto& id : push.deletes) {
    auto o = p.objectWithID(id);
    if (o->deleted_) continue;
    o->fire();
    o->deleted_ = true;
    eraseFrom(p.impl_->updated, o);
    if (o->inserted_) {
      p.impl_->settlePending();
      eraseFrom(p.impl_->inserted, o);
      unregister(p, *o);
    } else {
      p.impl_->deleted.push_back(o);
      notePending(p, *o);
    }
    p.impl_->pendingDeleted.push_back(o);
  }
  schedule(p);
}

}  // namespace store
