/*
 * Implements a managed object context: a registry of objects, change tracking through inserted,
 * updated and deleted lists, confinement to a queue, fetches, and saves either up into a parent
 * context or down through a persistent store coordinator. Changes mark objects as pending and
 * schedule one processPendingChanges turn on the context's queue, which posts objects-did-change
 * to the process-wide observer list. save processes pending changes, posts will-save, validates,
 * pushes the rows, then posts did-save and lets go of saved objects. Context state has no lock of
 * its own: callers must be on the context's queue, which checkQueue enforces while checks are on.
 */
#include "platform/store/context.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "platform/base/thread.h"
#include "platform/store/context_internal.h"
#include "platform/store/errors.h"
#include "platform/store/object_access.h"
#include "platform/store/predicate_node.h"

namespace store {

namespace {

// ------------------------------------------------------------ notifications

struct Observer {
  ObserverToken token;
  std::string name;
  // A null sender matches notes from every context.
  const ManagedObjectContext* sender;
  ContextObserver block;
};
// Guards the observer list; post and observed take it only to read matching entries.
std::mutex gObserversMutex;
std::vector<Observer>& observers() {
  static auto* o = new std::vector<Observer>();  // contexts may outlive main
  return *o;
}
// Tokens start at 1 and only grow, so 0 is never handed out.
std::atomic<ObserverToken> gNextToken{1};

// Matching blocks are copied under the lock and called outside it, so an observer may add or
// remove observers, itself included, without deadlocking. A block removed after the copy still
// gets this note.
void post(const ContextNotification& note) {
  std::vector<ContextObserver> blocks;
  {
    std::lock_guard<std::mutex> lock(gObserversMutex);
    for (const auto& o : observers())
      if (o.name == note.name && (!o.sender || o.sender == note.context.get()))
        blocks.push_back(o.block);
  }
  for (const auto& b : blocks) b(note);
}

// Whether a note of that name from that context has anyone to read it: a
// long save need not list every object's id for nobody.
bool observed(std::string_view name, const ManagedObjectContext* sender) {
  std::lock_guard<std::mutex> lock(gObserversMutex);
  for (const auto& o : observers())
    if (o.name == name && (!o.sender || o.sender == sender)) return true;
  return false;
}

// --------------------------------------------------------------- confinement

#ifdef NDEBUG
std::atomic<bool> gChecks{false};
#else
// On in debug builds, off with NDEBUG; setConfinementChecksEnabled changes it at run time for all
// contexts.
std::atomic<bool> gChecks{true};
#endif
std::mutex gHandlerMutex;
std::function<void(const std::string&)> gHandler;

// Contexts whose block runs on this thread, innermost last; nested performAndWait calls push and
// pop in order.
thread_local std::vector<const ManagedObjectContext*> tlsRunning;

// Pops in its destructor, so the stack stays balanced when a block throws.
struct Running {
  explicit Running(const ManagedObjectContext* c) { tlsRunning.push_back(c); }
  ~Running() { tlsRunning.pop_back(); }
};

}  // namespace

ObserverToken addContextObserver(std::string name, const ManagedObjectContext* sender,
                                 ContextObserver observer) {
  std::lock_guard<std::mutex> lock(gObserversMutex);
  ObserverToken t = gNextToken++;
  observers().push_back({t, std::move(name), sender, std::move(observer)});
  return t;
}

// An unknown token removes nothing.
void removeContextObserver(ObserverToken token) {
  std::lock_guard<std::mutex> lock(gObserversMutex);
  auto& o = observers();
  o.erase(std::remove_if(o.begin(), o.end(), [&](const Observer& x) { return x.token == token; }),
          o.end());
}

// -------------------------------------------------------------------- state

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ConcurrencyType type) {
  // Contexts must be owned by a shared_ptr: perform and save call shared_from_this, and schedule
  // uses weak_from_this.
  return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type));
}

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type)
    : type_(type), impl_(std::make_unique<Impl>()) {
  // A main-queue context shares the main queue; every other context gets its own serial queue.
  queue_ = type == ConcurrencyType::MainQueue ? rl::mainQueue()
                                              : rl::DispatchQueue::serial("store.context");
}

// Registered and deleted objects that outlive the context are detached rather than left pointing
// at freed memory.
ManagedObjectContext::~ManagedObjectContext() {
  for (const auto& o : impl_->registry) o->context_ = nullptr;
  for (auto& o : impl_->deleted) o->context_ = nullptr;
}

void ManagedObjectContext::setConfinementChecksEnabled(bool enabled) { gChecks = enabled; }
bool ManagedObjectContext::confinementChecksEnabled() { return gChecks; }
void ManagedObjectContext::setConfinementViolationHandler(
    std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  gHandler = std::move(handler);
}

// Inside any context's block only the innermost running context counts. Outside one, only a
// main-queue context on the main thread is on its queue, so a private-queue context called
// directly always fails the check.
bool ManagedObjectContext::isOnQueue() const {
  if (!tlsRunning.empty()) return tlsRunning.back() == this;
  return type_ == ConcurrencyType::MainQueue && base::isMainThread();
}

// A handler set through setConfinementViolationHandler replaces the abort; it is copied under its
// lock and called outside it.
void ManagedObjectContext::checkQueue(const char* what) const {
  if (!gChecks || isOnQueue()) return;
  std::string msg = std::string("store: ") + what + " off the context's queue";
  std::function<void(const std::string&)> h;
  {
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    h = gHandler;
  }
  if (h) {
    h(msg);
    return;
  }
  std::fprintf(stderr, "%s\n", msg.c_str());
  std::abort();
}

// The block holds the context, so the context lives until the block has run.
void ManagedObjectContext::perform(std::function<void()> block) {
  auto self = shared_from_this();
  queue_->async([self, block = std::move(block)] {
    Running r(self.get());
    block();
  });
}

// Already inside this context's block: run inline, since a sync on its own serial queue would
// never return. A main-queue context on the main thread also runs inline, with itself pushed as
// running.
void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
  if (isOnQueue() && !tlsRunning.empty()) {
    block();
    return;
  }
  if (type_ == ConcurrencyType::MainQueue && base::isMainThread()) {
    Running r(this);
    block();
    return;
  }
  // sync blocks the caller until the block ends, which keeps the captured references valid.
  queue_->sync([this, &block] {
    Running r(this);
    block();
  });
}

// A coordinator and a parent exclude each other: setting one clears the other.
void ManagedObjectContext::setPersistentStoreCoordinator(CoordinatorPtr coordinator) {
  coordinator_ = std::move(coordinator);
  parent_.reset();
}

// A child without its own coordinator uses the nearest ancestor's; null when none has one.
CoordinatorPtr ManagedObjectContext::persistentStoreCoordinator() const {
  if (coordinator_) return coordinator_;
  return parent_ ? parent_->persistentStoreCoordinator() : nullptr;
}

void ManagedObjectContext::setParentContext(std::shared_ptr<ManagedObjectContext> parent) {
  parent_ = std::move(parent);
  coordinator_.reset();
}

// --------------------------------------------------------- change tracking

void ContextOps::schedule(ManagedObjectContext& c) {
  // At most one turn is queued at a time. The flag is cleared inside the turn before processing,
  // so changes made during that turn schedule another; a context destroyed first skips the turn
  // through the weak pointer.
  if (c.impl_->processScheduled) return;
  c.impl_->processScheduled = true;
  std::weak_ptr<ManagedObjectContext> weak = c.weak_from_this();
  c.queue_->async([weak] {
    if (auto ctx = weak.lock()) {
      Running r(ctx.get());
      ctx->impl_->processScheduled = false;
      ctx->processPendingChanges();
    }
  });
}

// Changes to deleted objects are ignored. The first change to a saved object adds it to updated;
// an inserted object stays in inserted only.
void ContextOps::didChange(ManagedObjectContext& c, ManagedObject& o) {
  if (o.deleted_) return;
  touch(c, o);
  if (!o.inserted_ && !o.updated_) {
    o.updated_ = true;
    c.impl_->updated.push_back(o.selfPtr());
    notePending(c, o);
  }
  // Each objects-did-change lists what changed since the previous one, so
  // an object already inserted or updated is listed again.
  if (!o.noticePending_) {
    o.noticePending_ = true;
    c.impl_->pendingUpdated.push_back(o.selfPtr());
    schedule(c);
  }
}

void ObjectAccess::fulfill(ManagedObjectContext& c, ManagedObject& o) { ContextOps::fulfill(c, o); }
void ObjectAccess::didChange(ManagedObjectContext& c, ManagedObject& o) {
  ContextOps::didChange(c, o);
}
void ObjectAccess::loadToMany(ManagedObjectContext& c, ManagedObject& o,
                              const RelationshipDescription& r) {
  ContextOps::loadToMany(c, o, r);
}
void ObjectAccess::setToOne(ManagedObjectContext& c, ManagedObject& o,
                            const RelationshipDescription& r,
                            const std::shared_ptr<ManagedObject>& t) {
  // The fault is fired before the current id is read. The same target, or clearing an already
  // empty slot, changes nothing. The old target is unlinked before the new one is linked; if the
  // slot still holds an id afterwards (for example, no object was found for it), it is cleared
  // directly.
  o.fire();
  const ManagedObjectID cur = o.toOne()[r.slot()];
  if (t && ContextOps::same(c, cur, t->id_)) return;
  if (!t && !cur) return;
  if (cur)
    if (auto old = c.objectWithID(cur)) ContextOps::unlink(c, o, r, *old);
  if (t)
    ContextOps::link(c, o, r, *t, SIZE_MAX);
  else if (o.toOne()[r.slot()])
    ContextOps::rawSetToOne(c, o, r, ManagedObjectID());
}
void ObjectAccess::addToMany(ManagedObjectContext& c, ManagedObject& o,
                             const RelationshipDescription& r,
                             const std::shared_ptr<ManagedObject>& t, std::size_t index) {
  ContextOps::link(c, o, r, *t, index);
}
void ObjectAccess::removeToMany(ManagedObjectContext& c, ManagedObject& o,
                                const RelationshipDescription& r, ManagedObject& t) {
  ContextOps::unlink(c, o, r, t);
}

// ------------------------------------------------------------------ objects

bool ManagedObjectContext::hasChanges() const {
  checkQueue("hasChanges");
  return !impl_->inserted.empty() || !impl_->updated.empty() || !impl_->deleted.empty();
}

// These accessors hand out copies of the lists and skip the confinement check.
std::vector<ManagedObjectPtr> ManagedObjectContext::insertedObjects() const {
  return impl_->inserted;
}
std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const {
  return impl_->updated;
}
std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const {
  return impl_->deleted;
}
std::vector<ManagedObjectPtr> ManagedObjectContext::registeredObjects() const {
  std::vector<ManagedObjectPtr> out;
  out.reserve(impl_->registry.size());
  for (const auto& o : impl_->registry) out.push_back(o);
  return out;
}

// Throws when the coordinator's model has no such entity. The new object gets a temporary id and
// default values, null where none is declared. Every to-many is marked loaded, since there is
// nothing to read, and every attribute is marked changed. awakeFromInsert runs last, on an object
// already registered and listed as inserted.
ManagedObjectPtr ManagedObjectContext::insertNewObject(std::string_view entityName) {
  checkQueue("insert");
  auto coord = persistentStoreCoordinator();
  const EntityDescription* e = coord && coord->managedObjectModel()
                                   ? coord->managedObjectModel()->entity(entityName)
                                   : nullptr;
  if (!e)
    throw base::Exception(
        base::kInvalidArgumentException,
        "No entity named '" + std::string(entityName) + "' in the context's model");
  auto o = ContextOps::makeObject(*this, *e, ManagedObjectID::temporary(e));
  for (const auto& a : e->attributes())
    o->values_[a->index()] = a->defaultValue().isAbsent() ? base::Value::null() : a->defaultValue();
  o->toManyLoaded().fill(1);
  o->changedAttr().fill(1);
  o->inserted_ = true;
  ContextOps::registerObject(*this, o);
  impl_->addInserted(o);
  ContextOps::notePending(*this, *o);
  ContextOps::touch(*this, *o);
  ContextOps::schedule(*this);
  o->awakeFromInsert();
  return o;
}

// Null objects, objects of another context and objects already deleted are ignored. A never-saved
// object is just taken out of inserted; a saved one goes to deleted for the next save.
void ManagedObjectContext::deleteObject(const ManagedObjectPtr& o) {
  checkQueue("delete");
  if (!o || o->context_ != this || o->deleted_) return;
  o->fire();
  o->prepareForDeletion();
  // Set before relationships are walked, so a cascade that comes back round stops at the deleted_
  // checks.
  o->deleted_ = true;
  eraseFrom(impl_->updated, o);
  if (o->inserted_) {
    // processPendingChanges treats inserted from pendingRun onward as pending; settling first
    // keeps that run valid while an entry is erased.
    impl_->settlePending();
    eraseFrom(impl_->inserted, o);
  } else {
    impl_->deleted.push_back(o);
    ContextOps::notePending(*this, *o);
  }
  impl_->pendingDeleted.push_back(o);
  ContextOps::schedule(*this);
  // Each to-many is loaded first so every related id is known. Cascade deletes the target
  // recursively, Nullify removes this object from the target's inverse, and any other rule leaves
  // the target alone.
  for (const auto& r : o->entity_->relationships()) {
    std::vector<ManagedObjectID> related;
    if (r->isToMany()) {
      ContextOps::loadToMany(*this, *o, *r);
      related = o->toMany()[r->slot()];
    } else if (o->toOne()[r->slot()]) {
      related.push_back(o->toOne()[r->slot()]);
    }
    for (const auto& id : related) {
      auto d = objectWithID(id);
      if (!d || d->deleted_) continue;
      if (r->deleteRule() == DeleteRule::Cascade) {
        deleteObject(d);
      } else if (r->deleteRule() == DeleteRule::Nullify) {
        if (const auto* inv = r->inverseRelationship()) {
          if (inv->isToMany())
            ContextOps::rawRemove(*this, *d, *inv, o->id_);
          else if (ContextOps::same(*this, d->toOne()[inv->slot()], o->id_))
            ContextOps::rawSetToOne(*this, *d, *inv, ManagedObjectID());
        }
      }
    }
  }
  // An inserted object leaves the registry only after its relationships are handled; a saved one
  // stays registered until the save.
  if (o->inserted_) ContextOps::unregister(*this, *o);
}

// No confinement check and no read: an unregistered id gets a registered fault, and a null id
// gives null.
ManagedObjectPtr ManagedObjectContext::objectWithID(const ManagedObjectID& id) {
  if (!id) return nullptr;
  if (auto o = ContextOps::lookup(*this, id)) return o;
  // A temporary id already given a row names that row: a fault made under
  // the temporary id could neither be read nor written.
  ManagedObjectID known = id;
  if (id.isTemporaryID())
    if (auto coord = persistentStoreCoordinator()) known = coord->canonical(id);
  auto o = ContextOps::makeObject(*this, *id.entity(), known);
  o->fault_ = true;
  ContextOps::registerObject(*this, o);
  return o;
}

// A registered object counts only if it is not deleted and is either loaded or still has a row
// below, in which case the fault is fired. An unregistered id is materialized from a row below.
// Anything else fails with a referential-integrity error naming the id's URI.
ManagedObjectPtr ManagedObjectContext::existingObjectWithID(const ManagedObjectID& id,
                                                            base::Error* error) {
  checkQueue("existingObjectWithID");
  if (id) {
    if (auto o = ContextOps::lookup(*this, id)) {
      if (!o->deleted_ && (!o->fault_ || ContextOps::snapshotBelow(*this, o->id_))) {
        if (o->fault_) o->fire();
        return o;
      }
    } else if (auto s = ContextOps::snapshotBelow(*this, id)) {
      return ContextOps::materialize(*this, *s);
    }
  }
  if (error)
    *error = base::Error(base::kCocoaErrorDomain, kManagedObjectReferentialIntegrityError,
                         {{base::kLocalizedDescriptionKey, "The object does not exist."},
                          {kAffectedObjectsErrorKey, id.URIRepresentation()}});
  return nullptr;
}

// Only temporary ids go to the coordinator; temps, which and perms line up by index. If every
// object already has a permanent id, it returns true without asking the coordinator.
bool ManagedObjectContext::obtainPermanentIDsForObjects(
    const std::vector<ManagedObjectPtr>& objects, base::Error* error, bool remember) {
  checkQueue("obtainPermanentIDs");
  auto coord = persistentStoreCoordinator();
  if (!coord) {
    if (error)
      *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOperationError,
                                            "The context has no coordinator");
    return false;
  }
  std::vector<ManagedObjectID> temps, perms;
  std::vector<ManagedObjectPtr> which;
  temps.reserve(objects.size());
  which.reserve(objects.size());
  for (const auto& o : objects)
    if (o && o->id_.isTemporaryID()) {
      temps.push_back(o->id_);
      which.push_back(o);
    }
  if (temps.empty()) return true;
  if (!coord->obtainPermanentIDs(temps, perms, error, remember)) return false;
  for (std::size_t i = 0; i < which.size(); ++i) {
    // An object of another context moves in that context's registry too,
    // which finds its objects under their own ids.
    if (which[i]->context_)
      ContextOps::reassign(*which[i]->context_, *which[i], perms[i], which[i]->context_ == this);
    else
      which[i]->id_ = perms[i];
  }
  // References to the new ids follow them; objects without relationships
  // hold none, and need no map.
  if (ContextOps::holdsReferences(*this)) {
    // temps[i] maps to perms[i], so references held elsewhere in this context follow the move.
    std::unordered_map<ManagedObjectID, ManagedObjectID, ManagedObjectIDHash> map;
    map.reserve(which.size());
    for (std::size_t i = 0; i < which.size(); ++i) map[temps[i]] = perms[i];
    ContextOps::remapIDs(*this, map);
  }
  return true;
}

// ----------------------------------------------------------------- fetching

std::optional<std::vector<ManagedObjectPtr>> ManagedObjectContext::executeFetchRequest(
    const FetchRequest& request, base::Error* error) {
  // The shortcut needs a plain "SELF IN" list with pending changes included and no sort, limit or
  // offset. A single member that is not a live inserted object of this entity in this context
  // falls back to a full fetch.
  checkQueue("fetch");
  const EntityDescription* e = ContextOps::entityFor(*this, request, error);
  if (!e) return std::nullopt;
  // "SELF IN" objects that are all new here: nothing below holds them, so
  // they are the answer as they are, without a copy of each row and a
  // look-up of every id below (a long list import asks this).
  if (request.predicate && request.includesPendingChanges && request.sortDescriptors.empty() &&
      !request.fetchLimit && !request.fetchOffset)
    if (const auto* members = ContextOps::plainMembership(*request.predicate)) {
      std::vector<ManagedObjectPtr> out;
      out.reserve(members->size());
      bool all = true;
      for (const auto& m : *members) {
        auto o = ContextOps::lookup(*this, m.objectID());
        if (!o || o->context_ != this || o->entity_ != e || !o->inserted_ || o->deleted_) {
          all = false;
          break;
        }
        out.push_back(std::move(o));
      }
      if (all) {
        // Each object once, where it first appears. A sorted copy of the
        // addresses finds repeats in a long list for less than a set of them.
        std::vector<const ManagedObject*> sorted(out.size());
        for (std::size_t i = 0; i < out.size(); ++i) sorted[i] = out[i].get();
        std::sort(sorted.begin(), sorted.end());
        // Only when some address repeats is a set built. For example, members A, B, A sort to A,
        // A, B, the repeat is found, and the second A is erased, leaving A, B.
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
          std::unordered_set<const ManagedObject*> seen;
          std::erase_if(out,
                        [&](const ManagedObjectPtr& o) { return !seen.insert(o.get()).second; });
        }
        return out;
      }
    }
  // The general path materializes one object per row, reusing registered objects where they exist.
  auto rows = ContextOps::fetchRows(*this, *e, request, true, error);
  if (!rows) return std::nullopt;
  std::vector<ManagedObjectPtr> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(ContextOps::materialize(*this, r));
  return out;
}

std::optional<std::vector<ManagedObjectID>> ManagedObjectContext::executeObjectIDFetchRequest(
    const FetchRequest& request, base::Error* error) {
  checkQueue("fetch");
  const EntityDescription* e = ContextOps::entityFor(*this, request, error);
  if (!e) return std::nullopt;
  auto rows = ContextOps::fetchRows(*this, *e, request, true, error);
  if (!rows) return std::nullopt;
  std::vector<ManagedObjectID> out;
  for (const auto& r : *rows) {
    // A registered object's own id wins over the row's id.
    auto o = ContextOps::lookup(*this, r.id);
    out.push_back(o ? o->id_ : r.id);
  }
  return out;
}

std::optional<base::Array> ManagedObjectContext::executeDictionaryFetchRequest(
    const FetchRequest& request, base::Error* error) {
  checkQueue("fetch");
  const EntityDescription* e = ContextOps::entityFor(*this, request, error);
  if (!e) return std::nullopt;
  // Any expression makes the whole request an aggregate: limit and offset are dropped and the
  // result is a single dictionary.
  bool aggregate = std::any_of(request.propertiesToFetch.begin(), request.propertiesToFetch.end(),
                               [](const PropertyToFetch& p) { return p.expression.has_value(); });
  FetchRequest req = request;
  if (aggregate) req.fetchLimit = req.fetchOffset = 0;
  auto rows = ContextOps::fetchRows(*this, *e, req, !aggregate, error);
  if (!rows) return std::nullopt;
  base::Array out;
  if (aggregate) {
    base::Dictionary d;
    for (const auto& p : request.propertiesToFetch) {
      if (!p.expression) continue;
      const ExpressionDescription& x = *p.expression;
      std::string fn = x.function;
      // "sum:" becomes "sum" and "average" becomes "avg", so both spellings reach the same branch.
      if (!fn.empty() && fn.back() == ':') fn.pop_back();
      if (fn == "average") fn = "avg";
      const AttributeDescription* a = e->attribute(x.keyPath);
      // count needs no attribute; every other function needs the key path to name one.
      if (fn != "count" && !a) {
        if (error)
          *error =
              base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOperationError,
                                           "Unknown key path '" + x.keyPath + "' in an expression");
        return std::nullopt;
      }
      base::Value result;
      if (fn == "count") {
        result = static_cast<std::int64_t>(rows->size());
      } else if (fn == "min" || fn == "max" || fn == "sum" || fn == "avg") {
        std::vector<base::Value> values;
        // Nil values are skipped. A sum over none gives 0, and the other functions get the empty
        // list as it is.
        for (const auto& r : *rows)
          if (!r.values[a->index()].isNil()) values.push_back(r.values[a->index()]);
        if (fn == "sum" && values.empty())
          result = base::Value(std::int64_t{0});
        else
          result = reduceValues(fn, values);
      } else {
        if (error)
          *error =
              base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOperationError,
                                           "Unknown expression function '" + x.function + "'");
        return std::nullopt;
      }
      // The result is coerced to the declared integer or floating result type; dates and nils are
      // left alone.
      switch (x.resultType) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
          if (!result.isNil() && !result.isDate()) result = base::Value(result.integerValue());
          break;
        case AttributeType::Double:
        case AttributeType::Float:
        case AttributeType::Decimal:
          if (!result.isNil() && !result.isDate()) result = base::Value(result.doubleValue());
          break;
        default:
          break;
      }
      // A nil result leaves its name out of the dictionary rather than storing null.
      if (!result.isNil()) d.set(x.name, result);
    }
    out.push_back(base::Value(d));
    return out;
  }
  std::vector<std::string> names;
  for (const auto& p : request.propertiesToFetch) names.push_back(p.name);
  // No properties named means every attribute. A to-one relationship is given as its target's URI,
  // while to-many and unknown names are skipped.
  if (names.empty())
    for (const auto& a : e->attributes()) names.push_back(a->name());
  for (const auto& r : *rows) {
    base::Dictionary d;
    for (const auto& n : names) {
      if (const auto* a = e->attribute(n)) {
        if (!r.values[a->index()].isNil()) d.set(n, r.values[a->index()]);
      } else if (const auto* rel = e->relationship(n); rel && !rel->isToMany()) {
        if (r.toOne[rel->index()]) d.set(n, r.toOne[rel->index()].URIRepresentation());
      }
    }
    out.push_back(base::Value(d));
  }
  return out;
}

std::optional<std::size_t> ManagedObjectContext::countForFetchRequest(const FetchRequest& request,
                                                                      base::Error* error) {
  checkQueue("count");
  const EntityDescription* e = ContextOps::entityFor(*this, request, error);
  if (!e) return std::nullopt;
  std::size_t n = 0;
  // A root context with no pending changes for the entity asks the coordinator to count; otherwise
  // rows are fetched with limit and offset removed. Both are applied afterwards: 10 rows with
  // offset 3 and limit 5 give 7, then 5; an offset of 12 gives 0.
  if (!parent_ && coordinator_ && !ContextOps::hasPendingFor(*this, *e)) {
    auto c = coordinator_->count(*e, request.predicate.get(), error);
    if (!c) return std::nullopt;
    n = *c;
  } else {
    FetchRequest req = request;
    req.fetchLimit = req.fetchOffset = 0;
    auto rows = ContextOps::fetchRows(*this, *e, req, false, error);
    if (!rows) return std::nullopt;
    n = rows->size();
  }
  n = n > request.fetchOffset ? n - request.fetchOffset : 0;
  if (request.fetchLimit && n > request.fetchLimit) n = request.fetchLimit;
  return n;
}

// ------------------------------------------------------------------- saving

bool ManagedObjectContext::save(base::Error* error) {
  checkQueue("save");
  // No changes: true, with no notes posted.
  if (!hasChanges()) return true;
  // This round's objects-did-change is posted before will-save.
  processPendingChanges();
  auto self = shared_from_this();
  post({kContextWillSaveNotification, self, {}, {}, {}, {}, {}, {}, {}});
  for (const auto* list : {&impl_->inserted, &impl_->updated})
    for (const auto& o : *list) o->willSave();
  // willSave has already run when validation fails; the lists stay as they were and nothing is
  // pushed.
  if (!ContextOps::validate(*this, error)) return false;

  std::vector<ManagedObjectPtr> inserted, updated = impl_->updated, deleted = impl_->deleted;
  if (parent_) {
    // Nothing below fails, so the save takes the list of new objects rather
    // than a copy: a long import's list would be held twice.
    impl_->settlePending();
    inserted = std::move(impl_->inserted);
    impl_->inserted.clear();
    // The to-many lists that travel are read here, on this queue; the rows
    // then go up a slice at a time inside one turn of the parent, so that a
    // large save never holds a second copy of all its rows at once.
    for (const auto& o : inserted)
      for (const auto& r : o->entity_->relationships())
        if (r->isToMany()) ContextOps::loadToMany(*this, *o, *r);
    for (const auto& o : updated)
      for (const auto& r : o->entity_->relationships())
        if (r->isToMany() && o->changedRel()[r->index()]) ContextOps::loadToMany(*this, *o, *r);
    // The indexes hold the unsaved objects and go after the save anyway.
    ContextOps::dropIndexes(*this);
    // An object that only this context holds moves to the parent when new
    // there, else gives its values to the parent and stays behind as a fault
    // that reads them back from there. Transient values are not read back,
    // so objects that may hold one keep a copy.
    auto lend = [&](const ManagedObjectPtr& o, bool insert) {
      // Held by the registry and this save's list (new objects), or by the
      // registry, the context's list and this save's copy of it.
      return o.use_count() == (insert ? 2 : 3) && !o->noticePending_;
    };
    auto hasTransient = [](const EntityDescription& e) {
      for (const auto& a : e.attributes())
        if (a->isTransient()) return true;
      return false;
    };
    auto parent = parent_;
    // The whole push runs as one block on the parent's queue, so the parent sees all of this
    // save's slices in one turn.
    parent->performAndWait([&] {
      // One large save sizes the parent's tables once; many small ones
      // leave their growth to the containers.
      auto& up = *parent->impl_;
      if (inserted.size() > up.registry.size())
        up.registry.reserve(up.registry.size() + inserted.size());
      if (inserted.size() > up.inserted.size())
        up.inserted.reserve(up.inserted.size() + inserted.size());
      constexpr std::size_t kSlice = 512;
      ContextOps::Pushed push;
      auto slices = [&](std::vector<SaveEntry>& out, const std::vector<ManagedObjectPtr>& list,
                        bool insert) {
        for (std::size_t i = 0; i < list.size();) {
          out.clear();
          for (std::size_t end = std::min(list.size(), i + kSlice); i < end; ++i) {
            // Lent objects either move up whole through handOver or, when their entity has no
            // transient attribute, become faults after their values are given to the parent.
            const bool lent = lend(list[i], insert);
            // A new object nothing else holds moves up whole.
            if (insert && lent && ContextOps::handOver(*this, *parent, list[i])) continue;
            const bool hollow = lent && !hasTransient(*list[i]->entity_);
            out.push_back(ContextOps::entryFor(*this, *list[i], insert, hollow));
            if (hollow) list[i]->fault_ = true;
          }
          // Each slice of at most 512 entries is absorbed into the parent before the next one is
          // built.
          ContextOps::absorb(*parent, push);
        }
        out.clear();
      };
      slices(push.inserts, inserted, true);
      slices(push.updates, updated, false);
      push.updates.clear();
      // Deletes go up as ids only, after every insert and update.
      for (const auto& o : deleted) push.deletes.push_back(o->id_);
      ContextOps::absorb(*parent, push);
    });
  } else {
    inserted = impl_->inserted;
    if (!coordinator_) {
      if (error)
        *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreSaveError,
                                              "The context has neither a coordinator nor a parent");
      return false;
    }
    // Permanent ids are fixed before anything is written; if that fails, the save stops with
    // nothing written.
    if (!obtainPermanentIDsForObjects(inserted, error)) return false;
    // The rows go to the store in the objects' own values, lent for the
    // write: a copy would hold every row of a long import twice here. A
    // single store takes the new rows a slice at a time inside its one
    // transaction, so that their entries are never all built at once.
    const bool sliced = coordinator_->persistentStores().size() == 1;
    // With one store, the new rows go 512 at a time, so 1300 inserts go as 512, 512 and 276. With
    // several stores all go in one slice, and the max with 1 keeps an empty list from giving a
    // slice of 0.
    const std::size_t slice = sliced ? 512 : std::max<std::size_t>(inserted.size(), 1);
    SaveRequest req;
    req.inserts.reserve(std::min(slice, inserted.size()));
    req.updates.reserve(updated.size());
    std::size_t lentFrom = 0;  // req.inserts[i] holds the values of inserted[lentFrom + i]
    // The destructor gives every lent value back to its object however the block is left,
    // including when the coordinator throws. lentFrom is held by reference so it sees the current
    // offset.
    struct GiveBack {
      const std::vector<ManagedObjectPtr>& inserted;
      const std::vector<ManagedObjectPtr>& updated;
      SaveRequest& req;
      const std::size_t& lentFrom;
      ~GiveBack() {
        for (std::size_t i = 0; i < req.inserts.size(); ++i)
          ContextOps::giveBack(*inserted[lentFrom + i], req.inserts[i]);
        for (std::size_t i = 0; i < req.updates.size(); ++i)
          ContextOps::giveBack(*updated[i], req.updates[i]);
      }
    };
    SaveResult result;
    bool written = false;
    {
      GiveBack back{inserted, updated, req, lentFrom};
      // Gives back the slice just written, moves the offset past it and builds the next one;
      // returns false once nothing is left. The first call fills the first slice.
      auto nextInserts = [&] {
        for (std::size_t i = 0; i < req.inserts.size(); ++i)
          ContextOps::giveBack(*inserted[lentFrom + i], req.inserts[i]);
        lentFrom += req.inserts.size();
        req.inserts.clear();
        const std::size_t end = std::min(inserted.size(), lentFrom + slice);
        for (std::size_t i = lentFrom; i < end; ++i)
          req.inserts.push_back(ContextOps::entryFor(*this, *inserted[i], true, true));
        return !req.inserts.empty();
      };
      nextInserts();
      if (sliced) req.nextInserts = nextInserts;
      for (const auto& o : updated)
        req.updates.push_back(ContextOps::entryFor(*this, *o, false, true));
      for (const auto& o : deleted)
        if (!o->id_.isTemporaryID()) req.deletes.push_back(o->id_);
      written = coordinator_->save(req, mergePolicy_, result, error);
      // Cleared before GiveBack runs, since the lambda captures this block's locals.
      req.nextInserts = nullptr;
    }
    if (!written) return false;
    // New rows are written at version 1.
    for (const auto& o : inserted) o->version_ = 1;
    // Updated objects take the version the store returns; an object missing from the result keeps
    // its version.
    for (const auto& o : updated) {
      auto it = result.versions.find(o->id_);
      if (it != result.versions.end()) o->version_ = it->second;
    }
    // Rows the store rolled back are read again, and every to-many is marked unloaded so it is
    // read again too.
    for (const auto& id : result.rolledBack)
      if (auto o = ContextOps::lookup(*this, id)) {
        if (auto s = coordinator_->row(id, nullptr)) ContextOps::apply(*o, *s);
        for (std::size_t i = 0; i < o->toManyLoaded().size(); ++i) o->toManyLoaded()[i] = 0;
      }
  }
  ContextNotification note{kContextDidSaveNotification, self, {}, {}, deleted, {}, {}, {}, {}};
  // Ids of inserted and updated objects are listed only when someone observes did-save; deleted
  // ids are always listed.
  const bool listIDs = observed(note.name, this);
  if (listIDs) {
    note.insertedIDs.reserve(inserted.size());
    note.updatedIDs.reserve(updated.size());
  }
  for (const auto& o : inserted) {
    // Objects that moved to the parent keep their changes there.
    if (o->context_ == this) ContextOps::clearFlags(*o);
    if (listIDs) note.insertedIDs.push_back(o->id_);
  }
  for (const auto& o : updated) {
    ContextOps::clearFlags(*o);
    if (listIDs) note.updatedIDs.push_back(o->id_);
  }
  for (const auto& o : deleted) {
    note.deletedIDs.push_back(o->id_);
    // Deleted objects leave the registry but keep their context pointer until after the note is
    // posted.
    ContextOps::unregister(*this, *o);
  }
  // All lists are cleared before didSave and the note, so an observer sees a context without
  // changes.
  impl_->settlePending();
  impl_->inserted.clear();
  impl_->updated.clear();
  impl_->deleted.clear();
  impl_->pendingEntities.clear();
  ContextOps::dropIndexes(*this);
  for (const auto* list : {&inserted, &updated})
    for (const auto& o : *list) o->didSave();
  for (const auto& o : deleted) o->didSave();
  // The lists are not used here any more: the note takes them.
  note.inserted = std::move(inserted);
  note.updated = std::move(updated);
  post(note);
  // Detached only after observers have seen the note.
  for (const auto& o : deleted) o->context_ = nullptr;
  // No context keeps a saved object that nothing else holds: the row is read
  // back from below when asked again, so a long import is not kept whole.
  ContextOps::releaseSaved(*this, note.inserted);
  ContextOps::releaseSaved(*this, note.updated);
  // What a long save moved up or let go of leaves no room behind.
  impl_->inserted.shrink_to_fit();
  impl_->registry.shrink();
  return true;
}

// Detaches every registered and deleted object and clears all lists and pending marks; nothing is
// posted. Objects held elsewhere keep their values but no longer belong to any context.
void ManagedObjectContext::reset() {
  checkQueue("reset");
  ContextOps::dropIndexes(*this);
  for (const auto& o : impl_->registry) o->context_ = nullptr;
  for (auto& o : impl_->deleted) o->context_ = nullptr;
  impl_->registry.clear();
  impl_->settlePending();
  impl_->inserted.clear();
  impl_->updated.clear();
  impl_->deleted.clear();
  impl_->pendingEntities.clear();
  for (const auto* list : {&impl_->pendingInserted, &impl_->pendingUpdated})
    for (const auto& o : *list) o->noticePending_ = false;
  impl_->pendingInserted.clear();
  impl_->pendingUpdated.clear();
  impl_->pendingDeleted.clear();
}

// Inserted objects leave the registry and are detached. Updated and deleted objects are registered
// again with deleted_ cleared, then refreshed without merging, which replaces their values with
// the rows below and drops them from updated.
void ManagedObjectContext::rollback() {
  checkQueue("rollback");
  ContextOps::dropIndexes(*this);
  for (const auto& o : impl_->inserted) {
    ContextOps::unregister(*this, *o);
    o->context_ = nullptr;
  }
  std::vector<ManagedObjectPtr> back = impl_->updated;
  back.insert(back.end(), impl_->deleted.begin(), impl_->deleted.end());
  impl_->settlePending();
  impl_->inserted.clear();
  impl_->updated.clear();
  impl_->deleted.clear();
  impl_->pendingEntities.clear();
  // Every change the next objects-did-change would list is undone here, so
  // its lists go too: nobody is told of new objects that never came to be,
  // or of changes that are gone. Posting them first would announce exactly
  // that, and a rollback posts nothing of its own.
  for (const auto* list : {&impl_->pendingInserted, &impl_->pendingUpdated})
    for (const auto& o : *list) o->noticePending_ = false;
  impl_->pendingInserted.clear();
  impl_->pendingUpdated.clear();
  impl_->pendingDeleted.clear();
  for (const auto& o : back) {
    o->deleted_ = false;
    ContextOps::registerObject(*this, o);
    refreshObject(o, false);
  }
}

// Null objects, objects of another context and inserted objects are ignored, and so is an object
// with no row below. Merging keeps changed attributes, changed relationships and transient values
// and takes the rest from below; an unchanged to-many is emptied and marked unloaded. A fault
// takes the plain path.
void ManagedObjectContext::refreshObject(const ManagedObjectPtr& o, bool mergeChanges) {
  checkQueue("refresh");
  if (!o || o->context_ != this || o->inserted_) return;
  auto s = ContextOps::snapshotBelow(*this, o->id_);
  if (!s) return;
  ContextOps::dropIndexes(*this);
  if (mergeChanges && !o->fault_) {
    for (const auto& a : o->entity_->attributes())
      if (!o->changedAttr()[a->index()] && !a->isTransient())
        o->values_[a->index()] = s->values[a->index()];
    for (const auto& r : o->entity_->relationships()) {
      if (o->changedRel()[r->index()]) continue;
      if (r->isToMany())
        o->toManyLoaded()[r->index()] = 0, o->toMany()[r->slot()].clear();
      else
        o->toOne()[r->slot()] = s->toOne[r->index()];
    }
    o->version_ = s->version;
    o->fault_ = false;
    return;
  }
  // The plain path takes everything from below, unloads every to-many, clears the change flags and
  // removes the object from updated.
  ContextOps::apply(*o, *s);
  for (std::size_t i = 0; i < o->toManyLoaded().size(); ++i) o->toManyLoaded()[i] = 0;
  for (auto& list : o->toMany()) list.clear();
  ContextOps::clearFlags(*o);
  eraseFrom(impl_->updated, o);
}

void ManagedObjectContext::processPendingChanges() {
  checkQueue("processPendingChanges");
  if (!impl_->anyPendingInserted() && impl_->pendingUpdated.empty() &&
      impl_->pendingDeleted.empty())
    return;
  // With nobody listening, only the pending marks are cleared, including those on the run of
  // inserted starting at pendingRun.
  if (!observed(kContextObjectsDidChangeNotification, this)) {
    // Nobody reads the lists: only the marks go.
    auto& impl = *impl_;
    for (std::size_t i = impl.pendingRun; i < impl.inserted.size(); ++i)
      impl.inserted[i]->noticePending_ = false;
    impl.pendingRun = Impl::kNoRun;
    for (const auto* list : {&impl.pendingInserted, &impl.pendingUpdated})
      for (const auto& o : *list) o->noticePending_ = false;
    impl.pendingInserted.clear();
    impl.pendingUpdated.clear();
    impl.pendingDeleted.clear();
    return;
  }
  impl_->settlePending();
  ContextNotification note{kContextObjectsDidChangeNotification,
                           shared_from_this(),
                           std::move(impl_->pendingInserted),
                           std::move(impl_->pendingUpdated),
                           std::move(impl_->pendingDeleted),
                           {},
                           {},
                           {},
                           {}};
  // Moved-from vectors are valid but unspecified, so they are cleared explicitly.
  impl_->pendingInserted.clear();
  impl_->pendingUpdated.clear();
  impl_->pendingDeleted.clear();
  // Marks are cleared so that the next change of these objects queues them again.
  for (const auto* list : {&note.inserted, &note.updated})
    for (const auto& o : *list) o->noticePending_ = false;
  note.insertedIDs.reserve(note.inserted.size());
  note.updatedIDs.reserve(note.updated.size());
  note.deletedIDs.reserve(note.deleted.size());
  for (const auto& o : note.inserted) note.insertedIDs.push_back(o->id_);
  for (const auto& o : note.updated) note.updatedIDs.push_back(o->id_);
  for (const auto& o : note.deleted) note.deletedIDs.push_back(o->id_);
  post(note);
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(
    const ContextNotification& note) {
  // Pending changes here are posted first, so they are not mixed into the merge's note.
  checkQueue("merge");
  processPendingChanges();
  ContextOps::dropIndexes(*this);
  ContextNotification out{
      kContextObjectsDidChangeNotification, shared_from_this(), {}, {}, {}, {}, {}, {}, {}};
  // Only loaded, live objects are merged; a fault or a deleted object is skipped.
  for (const auto& id : note.updatedIDs) {
    auto o = ContextOps::lookup(*this, id);
    if (!o || o->fault_ || o->deleted_) continue;
    refreshObject(o, true);
    out.refreshed.push_back(o);
    out.updated.push_back(o);
  }
  // New ids already registered are skipped; the others are materialized when a row exists below.
  for (const auto& id : note.insertedIDs) {
    if (ContextOps::lookup(*this, id)) continue;
    if (auto s = ContextOps::snapshotBelow(*this, id))
      out.inserted.push_back(ContextOps::materialize(*this, *s));
  }
  // Holds each deleted object's own id, which is then cleared from the to-one slots and removed
  // from the to-many lists of every registered object.
  std::unordered_set<ManagedObjectID, ManagedObjectIDHash> gone;
  for (const auto& id : note.deletedIDs) {
    auto o = ContextOps::lookup(*this, id);
    if (!o) continue;
    gone.insert(o->id_);
    ContextOps::unregister(*this, *o);
    eraseFrom(impl_->updated, o);
    o->deleted_ = true;
    out.deleted.push_back(o);
  }
  if (!gone.empty()) {
    for (const auto& o : impl_->registry) {
      for (auto& id : o->toOne())
        if (gone.count(id)) id = ManagedObjectID();
      for (auto& list : o->toMany())
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const ManagedObjectID& x) { return gone.count(x) > 0; }),
                   list.end());
    }
  }
  for (const auto& o : out.inserted) out.insertedIDs.push_back(o->id_);
  for (const auto& o : out.updated) out.updatedIDs.push_back(o->id_);
  for (const auto& o : out.deleted) out.deletedIDs.push_back(o->id_);
  // One objects-did-change is posted, and only if the merge changed anything; deleted objects are
  // detached after it.
  if (!out.inserted.empty() || !out.updated.empty() || !out.deleted.empty()) post(out);
  for (const auto& o : out.deleted) o->context_ = nullptr;
}

}  // namespace store
