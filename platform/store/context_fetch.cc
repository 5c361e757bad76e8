/*
 * Reads rows for a context from the level below it, which is the parent context (run on the parent
 * through performAndWait) or else the coordinator, and overlays the context's own unsaved objects.
 * fetchRows drops fetched rows that this context has updated or deleted. It then adds the matching
 * inserted and updated objects, found through the value index or by id where the predicate allows,
 * and otherwise by testing every unsaved object. The merged list is sorted with sortRows, and
 * offset and limit are cut only then. The window is handed down only when nothing is merged here,
 * so it is applied once, over the final list.
 */
#include "platform/store/context_internal.h"
#include "platform/store/errors.h"
#include "platform/store/predicate_node.h"

namespace store {

// A parent answers with its own view, unsaved changes included, through snapshotAt. With no
// parent, a temporary id reaches the coordinator only when canonical maps it to another id,
// meaning it was saved under a permanent one. An unmapped temporary id, or a context with neither
// parent nor coordinator, yields nullopt.
std::optional<Snapshot> ContextOps::snapshotBelow(ManagedObjectContext& c,
                                                  const ManagedObjectID& id) {
  if (c.parent_) {
    std::optional<Snapshot> out;
    auto parent = c.parent_;
    parent->performAndWait([&] { out = snapshotAt(*parent, id); });
    return out;
  }
  if (!c.coordinator_ || id.isTemporaryID()) {
    if (c.coordinator_ && c.coordinator_->canonical(id) != id)
      return c.coordinator_->row(id, nullptr);
    return std::nullopt;
  }
  return c.coordinator_->row(id, nullptr);
}

// A registered object that is not a fault answers from its own values, and a deleted one gives no
// row. The id is reset to the one asked for because lookup may have found the object under the
// other id of its temporary/permanent pair. Faults and unknown ids fall through to the level
// below.
std::optional<Snapshot> ContextOps::snapshotAt(ManagedObjectContext& c, const ManagedObjectID& id) {
  if (auto o = lookup(c, id)) {
    if (o->deleted_) return std::nullopt;
    if (!o->fault_) {
      Snapshot s = snapshotOf(*o);
      s.id = id;
      return s;
    }
  }
  return snapshotBelow(c, id);
}

void ContextOps::fulfill(ManagedObjectContext& c, ManagedObject& o) {
  // The fault flag is cleared even when no row exists below; the object then keeps whatever values
  // it holds.
  o.fault_ = false;
  if (auto s = snapshotBelow(c, o.id_)) apply(o, *s);
}

bool ContextOps::hasPendingFor(ManagedObjectContext& c, const EntityDescription& e) {
  // pendingEntities never loses an entity while the lists are non-empty, so true means only that
  // changes may exist.
  return c.impl_->pendingEntities.count(&e) > 0;
}

void ContextOps::notePending(ManagedObjectContext& c, const ManagedObject& o) {
  c.impl_->pendingEntities.insert(o.entity_);
}

// A plain key reads the snapshot's value by attribute index, and an unknown attribute gives null.
// A dotted key such as "author.name" materializes the object, follows "author" as a to-one
// relationship and then reads "name". A to-many or unknown step gives null, and so does a nil
// object along the path.
base::Value ContextOps::sortValue(ManagedObjectContext& c, const Snapshot& s,
                                  const std::string& key) {
  const EntityDescription& e = *s.id.entity();
  if (key.find('.') == std::string::npos) {
    if (const auto* a = e.attribute(key)) return s.values[a->index()];
    return base::Value::null();
  }
  auto o = c.objectWithID(s.id);
  std::size_t start = 0;
  ManagedObjectPtr cur = o;
  // The loop ends early, giving null, when a to-one relationship on the path is empty.
  while (cur) {
    std::size_t dot = key.find('.', start);
    std::string part =
        key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (dot == std::string::npos) {
      base::Value v = cur->valueForKey(part);
      return v.isAbsent() ? base::Value::null() : v;
    }
    const auto* r = cur->entity().relationship(part);
    if (!r || r->isToMany()) return base::Value::null();
    cur = cur->objectForKey(part);
    start = dot + 1;
  }
  return base::Value::null();
}

void ContextOps::sortRows(ManagedObjectContext& c, std::vector<Snapshot>& rows,
                          const std::vector<SortDescriptor>& sorts) {
  // Keys are computed once per row rather than inside the comparator, since a key path may
  // materialize and walk objects.
  std::vector<std::vector<base::Value>> keys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (const auto& sd : sorts) keys[i].push_back(sortValue(c, rows[i], sd.key));
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ties on every descriptor go to permanent ids before temporary ones, then to the lower
  // reference number. For example, two rows equal on all keys, one with a temporary id, put the
  // permanent one first, so the order does not depend on where each row came from.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    for (std::size_t k = 0; k < sorts.size(); ++k) {
      int r = compareValues(keys[x][k], keys[y][k], sorts[k].comparison);
      if (r != 0) return sorts[k].ascending ? r < 0 : r > 0;
    }
    const auto& a = rows[x].id;
    const auto& b = rows[y].id;
    if (a.isTemporaryID() != b.isTemporaryID()) return !a.isTemporaryID();
    return a.referenceNumber() < b.referenceNumber();
  });
  std::vector<Snapshot> sorted;
  sorted.reserve(rows.size());
  for (auto i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

std::optional<std::vector<Snapshot>> ContextOps::fetchRows(ManagedObjectContext& c,
                                                           const EntityDescription& e,
                                                           const FetchRequest& req, bool window,
                                                           base::Error* error) {
  // Merging is needed only when the request asks for pending changes and the context may hold some
  // for this entity.
  bool pending = req.includesPendingChanges && hasPendingFor(c, e);
  std::optional<std::vector<Snapshot>> rows;
  bool multi = false;
  if (c.parent_) {
    auto parent = c.parent_;
    // The parent gets the window only if this context will not merge, and the parent applies its
    // own overlay in turn.
    parent->performAndWait([&] { rows = fetchRows(*parent, e, req, window && !pending, error); });
  } else if (c.coordinator_) {
    // Rows from several stores must be sorted and windowed together here, so the coordinator gets
    // no window.
    multi = c.coordinator_->persistentStores().size() > 1;
    rows = c.coordinator_->fetch(e, req, window && !pending && !multi, error);
  } else {
    if (error)
      *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOperationError,
                                            "The context has neither a coordinator nor a parent");
    return std::nullopt;
  }
  // With nothing to merge, the rows come back as fetched, already sorted and windowed below.
  if (!rows || (!pending && !multi)) return rows;
  // Rows this context changed or deleted give way to its own version (the
  // unsaved objects are added below). Looked up by id: walking the unsaved
  // lists for every fetch would make a long import quadratic.
  std::vector<Snapshot> out;
  out.reserve(rows->size());
  for (auto& r : *rows) {
    auto o = lookup(c, r.id);
    // Only objects owned by this context replace rows; its unsaved versions are added back below
    // when they match.
    if (o && o->context_ == &c && (o->updated_ || o->deleted_)) continue;
    out.push_back(std::move(r));
  }
  // min(attr)/max(attr) range over the entity as this context sees it.
  Predicate::EntityAggregate agg = [&c](const EntityDescription& en, const std::string& fn,
                                        const std::string& attr) {
    FetchRequest all(en.name());
    auto every = fetchRows(c, en, all, false, nullptr);
    const AttributeDescription* a = en.attribute(attr);
    if (!every || !a) return base::Value::null();
    std::vector<base::Value> values;
    for (const auto& r : *every)
      if (!r.values[a->index()].isNil()) values.push_back(r.values[a->index()]);
    if (fn == "count") return base::Value(static_cast<std::int64_t>(values.size()));
    return reduceValues(fn, values);
  };
  std::optional<std::vector<ManagedObjectPtr>> candidates;
  // Candidates found by id match without a test: "SELF IN" a long list
  // would cost a walk of the list for every unsaved object.
  bool matchedById = false;
  const base::Value* constant = nullptr;
  if (req.predicate) {
    const std::vector<PredicateArgument>* constants = nullptr;
    // Index candidates can be stale or share a bucket, so each one still takes the predicate test.
    // A constant with no key gives nullopt, which falls back to the full scan.
    if (const auto* a = plainEquality(*req.predicate, e, constant)) {
      candidates = indexedCandidates(c, e, *a, *constant);
    } else if (const auto* in = plainValueMembership(*req.predicate, e, constants)) {
      // A page of lookups at once must not walk every unsaved object either.
      candidates = indexedCandidates(c, e, *in, *constants);
    } else if (const auto* members = plainMembership(*req.predicate)) {
      // Only listed objects that are unsaved inserts or updates of this context are taken, each
      // once through `seen`. The predicate is then skipped for them.
      matchedById = true;
      candidates.emplace();
      candidates->reserve(members->size());
      std::unordered_set<const ManagedObject*> seen;
      seen.reserve(members->size());
      for (const auto& m : *members)
        if (auto o = lookup(c, m.objectID()))
          if (o->context_ == &c && (o->inserted_ || o->updated_) && seen.insert(o.get()).second)
            candidates->push_back(o);
    }
  }
  // Returns false only when the predicate throws, which aborts the fetch with that error. Objects
  // of another entity, subentities included, are skipped, as are deleted ones.
  auto consider = [&](const ManagedObjectPtr& o) {
    if (o->entity_ != &e || o->deleted_) return true;
    bool match = true;
    if (req.predicate && !matchedById) {
      try {
        match = req.predicate->evaluate(*o, agg);
      } catch (const base::Exception& ex) {
        if (error)
          *error = base::Error::withDescription(base::kCocoaErrorDomain,
                                                kPersistentStoreOperationError, ex.reason());
        return false;
      }
    }
    if (match) out.push_back(snapshotOf(*o));
    return true;
  };
  if (candidates) {
    for (const auto& o : *candidates)
      if (!consider(o)) return std::nullopt;
  } else {
    // The full scan tests every updated object, then every inserted one.
    for (const auto* list : {&c.impl_->updated, &c.impl_->inserted})
      for (const auto& o : *list)
        if (!consider(o)) return std::nullopt;
  }
  sortRows(c, out, req.sortDescriptors);
  if (window) {
    // The offset is clamped, so an offset of 10 over 4 rows leaves none. A fetchLimit of zero
    // means no limit.
    std::size_t off = std::min(req.fetchOffset, out.size());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(off));
    if (req.fetchLimit && out.size() > req.fetchLimit) out.resize(req.fetchLimit);
  }
  return out;
}

}  // namespace store
