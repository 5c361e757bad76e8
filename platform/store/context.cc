#include "platform/store/context.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "platform/base/thread.h"
#include "platform/store/errors.h"
#include "platform/store/object_access.h"
#include "platform/store/predicate_node.h"

namespace store {

namespace {

// ------------------------------------------------------------ notifications

struct Observer {
  ObserverToken token;
  std::string name;
  const ManagedObjectContext* sender;
  ContextObserver block;
};
std::mutex gObserversMutex;
std::vector<Observer>& observers() {
  static auto* o = new std::vector<Observer>();  // contexts may outlive main
  return *o;
}
std::atomic<ObserverToken> gNextToken{1};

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

// --------------------------------------------------------------- confinement

#ifdef NDEBUG
std::atomic<bool> gChecks{false};
#else
std::atomic<bool> gChecks{true};
#endif
std::mutex gHandlerMutex;
std::function<void(const std::string&)> gHandler;

thread_local std::vector<const ManagedObjectContext*> tlsRunning;

struct Running {
  explicit Running(const ManagedObjectContext* c) { tlsRunning.push_back(c); }
  ~Running() { tlsRunning.pop_back(); }
};

template <typename T>
void eraseFrom(std::vector<T>& v, const T& x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it != v.end()) v.erase(it);
}

}  // namespace

ObserverToken addContextObserver(std::string name, const ManagedObjectContext* sender,
                                 ContextObserver observer) {
  std::lock_guard<std::mutex> lock(gObserversMutex);
  ObserverToken t = gNextToken++;
  observers().push_back({t, std::move(name), sender, std::move(observer)});
  return t;
}

void removeContextObserver(ObserverToken token) {
  std::lock_guard<std::mutex> lock(gObserversMutex);
  auto& o = observers();
  o.erase(std::remove_if(o.begin(), o.end(), [&](const Observer& x) { return x.token == token; }),
          o.end());
}

// -------------------------------------------------------------------- state

// The unsaved (inserted or updated) objects of one entity by the value of one
// attribute, so that "attribute == constant" fetches need not test every
// unsaved object. Entries may be stale (the object left the unsaved lists or
// took another value): a fetch re-checks each candidate against the
// predicate, so the index only has to never miss one.
struct ValueIndex {
  const EntityDescription* entity = nullptr;
  std::size_t slot = 0;  // the attribute's index
  // Keys follow the predicate's equality: equal values share a key.
  std::unordered_map<std::size_t, std::vector<ManagedObjectPtr>> byKey;
  // Values with no stable key (NaN, collections): candidates for every lookup.
  std::vector<ManagedObjectPtr> anyKey;
  std::unordered_map<const ManagedObject*, std::optional<std::size_t>> keyOf;
  std::size_t entries = 0;
};

struct ManagedObjectContext::Impl {
  std::unordered_map<ManagedObjectID, ManagedObjectPtr, ManagedObjectIDHash> registry;
  std::vector<ManagedObjectPtr> inserted, updated, deleted;
  std::vector<ManagedObjectPtr> pendingInserted, pendingUpdated, pendingDeleted;
  bool processScheduled = false;
  std::shared_ptr<const ManagedObjectModel> model;
  // Built on the first equality fetch of an attribute; dropped whenever the
  // unsaved lists change wholesale. `touched` holds the objects that joined
  // the lists or changed since the indexes were last brought up to date.
  std::map<std::pair<const EntityDescription*, const AttributeDescription*>, ValueIndex> indexes;
  std::vector<ManagedObjectPtr> touched;
};

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ConcurrencyType type) {
  return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type));
}

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type)
    : type_(type), impl_(std::make_unique<Impl>()) {
  queue_ = type == ConcurrencyType::MainQueue ? rl::mainQueue()
                                              : rl::DispatchQueue::serial("store.context");
}

ManagedObjectContext::~ManagedObjectContext() {
  for (auto& [id, o] : impl_->registry) o->context_ = nullptr;
  for (auto& o : impl_->deleted) o->context_ = nullptr;
}

void ManagedObjectContext::setConfinementChecksEnabled(bool enabled) { gChecks = enabled; }
bool ManagedObjectContext::confinementChecksEnabled() { return gChecks; }
void ManagedObjectContext::setConfinementViolationHandler(
    std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  gHandler = std::move(handler);
}

bool ManagedObjectContext::isOnQueue() const {
  if (!tlsRunning.empty()) return tlsRunning.back() == this;
  return type_ == ConcurrencyType::MainQueue && base::isMainThread();
}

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

void ManagedObjectContext::perform(std::function<void()> block) {
  auto self = shared_from_this();
  queue_->async([self, block = std::move(block)] {
    Running r(self.get());
    block();
  });
}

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
  queue_->sync([this, &block] {
    Running r(this);
    block();
  });
}

void ManagedObjectContext::setPersistentStoreCoordinator(CoordinatorPtr coordinator) {
  coordinator_ = std::move(coordinator);
  parent_.reset();
}

CoordinatorPtr ManagedObjectContext::persistentStoreCoordinator() const {
  if (coordinator_) return coordinator_;
  return parent_ ? parent_->persistentStoreCoordinator() : nullptr;
}

void ManagedObjectContext::setParentContext(std::shared_ptr<ManagedObjectContext> parent) {
  parent_ = std::move(parent);
  coordinator_.reset();
}

// ------------------------------------------------------------------ helpers

// Internal operations, kept out of the public header.
class ContextOps {
 public:
  using Impl = ManagedObjectContext::Impl;

  static ManagedObjectPtr lookup(ManagedObjectContext& c, const ManagedObjectID& id) {
    auto& reg = c.impl_->registry;
    auto it = reg.find(id);
    if (it != reg.end()) return it->second;
    auto coord = c.persistentStoreCoordinator();
    if (!coord) return nullptr;
    if (id.isTemporaryID()) {
      ManagedObjectID p = coord->canonical(id);
      if (p != id) {
        it = reg.find(p);
        if (it != reg.end()) return it->second;
      }
    } else if (auto t = coord->temporaryIDFor(id)) {
      it = reg.find(*t);
      if (it != reg.end()) return it->second;
    }
    return nullptr;
  }

  static bool same(ManagedObjectContext& c, const ManagedObjectID& a, const ManagedObjectID& b) {
    if (a == b) return true;
    if (a.entity() != b.entity() || a.isTemporaryID() == b.isTemporaryID()) return false;
    auto coord = c.persistentStoreCoordinator();
    return coord && coord->canonical(a) == coord->canonical(b);
  }

  static ManagedObjectPtr makeObject(ManagedObjectContext& c, const EntityDescription& e,
                                     const ManagedObjectID& id) {
    auto o = makeManagedObjectOfClass(e.managedObjectClassName());
    o->entity_ = &e;
    if (!c.impl_->model)
      if (auto coord = c.persistentStoreCoordinator()) c.impl_->model = coord->managedObjectModel();
    o->model_ = c.impl_->model;
    o->context_ = &c;
    o->weakSelf_ = o;
    o->id_ = id;
    o->values_.assign(e.attributes().size(), base::Value::null());
    o->toOne_.assign(e.relationships().size(), ManagedObjectID());
    o->toMany_.assign(e.relationships().size(), {});
    o->toManyLoaded_.assign(e.relationships().size(), 0);
    o->changedAttr_.assign(e.attributes().size(), 0);
    o->changedRel_.assign(e.relationships().size(), 0);
    return o;
  }

  static void apply(ManagedObject& o, const Snapshot& s) {
    for (std::size_t i = 0; i < o.values_.size() && i < s.values.size(); ++i)
      if (!o.entity_->attributes()[i]->isTransient()) o.values_[i] = s.values[i];
    for (std::size_t i = 0; i < o.toOne_.size() && i < s.toOne.size(); ++i)
      if (!o.entity_->relationships()[i]->isToMany()) o.toOne_[i] = s.toOne[i];
    o.version_ = s.version;
    o.fault_ = false;
  }

  static Snapshot snapshotOf(const ManagedObject& o) {
    Snapshot s;
    s.id = o.id_;
    s.version = o.version_;
    s.values = o.values_;
    s.toOne = o.toOne_;
    return s;
  }

  // The row as the level below this context sees it.
  static std::optional<Snapshot> snapshotBelow(ManagedObjectContext& c, const ManagedObjectID& id) {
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

  static std::optional<Snapshot> snapshotAt(ManagedObjectContext& c, const ManagedObjectID& id) {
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

  static std::vector<ManagedObjectID> relatedBelow(ManagedObjectContext& c,
                                                   const ManagedObjectID& id,
                                                   const RelationshipDescription& r) {
    if (c.parent_) {
      std::vector<ManagedObjectID> out;
      auto parent = c.parent_;
      parent->performAndWait([&] {
        if (auto o = lookup(*parent, id)) {
          loadToMany(*parent, *o, r);
          out = o->toMany_[r.index()];
        } else {
          out = relatedBelow(*parent, id, r);
        }
      });
      return out;
    }
    if (!c.coordinator_) return {};
    return c.coordinator_->related(id, r, nullptr).value_or(std::vector<ManagedObjectID>{});
  }

  static void loadToMany(ManagedObjectContext& c, ManagedObject& o,
                         const RelationshipDescription& r) {
    if (o.toManyLoaded_[r.index()]) return;
    o.toManyLoaded_[r.index()] = 1;
    if (o.inserted_ && o.id_.isTemporaryID() && !c.parent_) return;
    o.toMany_[r.index()] = relatedBelow(c, o.id_, r);
  }

  static void fulfill(ManagedObjectContext& c, ManagedObject& o) {
    o.fault_ = false;
    if (auto s = snapshotBelow(c, o.id_)) apply(o, *s);
  }

  static void schedule(ManagedObjectContext& c) {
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

  static void touch(ManagedObjectContext& c, ManagedObject& o) {
    auto& impl = *c.impl_;
    if (impl.indexes.empty()) return;
    if (impl.touched.empty() || impl.touched.back().get() != &o)
      impl.touched.push_back(o.selfPtr());
  }

  static void dropIndexes(ManagedObjectContext& c) {
    c.impl_->indexes.clear();
    c.impl_->touched.clear();
  }

  static void didChange(ManagedObjectContext& c, ManagedObject& o) {
    if (o.deleted_) return;
    touch(c, o);
    if (!o.inserted_ && !o.updated_) {
      o.updated_ = true;
      c.impl_->updated.push_back(o.selfPtr());
    }
    // Each objects-did-change lists what changed since the previous one, so
    // an object already inserted or updated is listed again.
    if (!o.noticePending_) {
      o.noticePending_ = true;
      c.impl_->pendingUpdated.push_back(o.selfPtr());
      schedule(c);
    }
  }

  static void rawSetToOne(ManagedObjectContext& c, ManagedObject& o,
                          const RelationshipDescription& r, const ManagedObjectID& id) {
    o.fire();
    o.toOne_[r.index()] = id;
    o.changedRel_[r.index()] = 1;
    didChange(c, o);
  }

  static void rawAdd(ManagedObjectContext& c, ManagedObject& o, const RelationshipDescription& r,
                     const ManagedObjectID& id, std::size_t index) {
    o.fire();
    loadToMany(c, o, r);
    auto& list = o.toMany_[r.index()];
    for (auto it = list.begin(); it != list.end(); ++it)
      if (same(c, *it, id)) {
        if (index == SIZE_MAX) return;
        list.erase(it);
        break;
      }
    list.insert(
        index >= list.size() ? list.end() : list.begin() + static_cast<std::ptrdiff_t>(index), id);
    o.changedRel_[r.index()] = 1;
    didChange(c, o);
  }

  static void rawRemove(ManagedObjectContext& c, ManagedObject& o, const RelationshipDescription& r,
                        const ManagedObjectID& id) {
    o.fire();
    loadToMany(c, o, r);
    auto& list = o.toMany_[r.index()];
    for (auto it = list.begin(); it != list.end(); ++it)
      if (same(c, *it, id)) {
        list.erase(it);
        o.changedRel_[r.index()] = 1;
        didChange(c, o);
        return;
      }
  }

  // Removes b from a's relationship r, and a from b's inverse.
  static void unlink(ManagedObjectContext& c, ManagedObject& a, const RelationshipDescription& r,
                     ManagedObject& b) {
    if (r.isToMany())
      rawRemove(c, a, r, b.id_);
    else if (same(c, a.toOne_[r.index()], b.id_))
      rawSetToOne(c, a, r, ManagedObjectID());
    if (const auto* inv = r.inverseRelationship()) {
      if (inv->isToMany())
        rawRemove(c, b, *inv, a.id_);
      else if (same(c, b.toOne_[inv->index()], a.id_))
        rawSetToOne(c, b, *inv, ManagedObjectID());
    }
  }

  static void link(ManagedObjectContext& c, ManagedObject& a, const RelationshipDescription& r,
                   ManagedObject& b, std::size_t index) {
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
      rawAdd(c, b, *inv, a.id_, SIZE_MAX);
      return;
    }
    b.fire();
    ManagedObjectID prev = b.toOne_[inv->index()];
    if (prev && !same(c, prev, a.id_)) {
      if (auto p = c.objectWithID(prev)) {
        if (r.isToMany())
          rawRemove(c, *p, r, b.id_);
        else if (same(c, p->toOne_[r.index()], b.id_))
          rawSetToOne(c, *p, r, ManagedObjectID());
      }
    }
    rawSetToOne(c, b, *inv, a.id_);
  }

  static void registerObject(ManagedObjectContext& c, const ManagedObjectPtr& o) {
    c.impl_->registry[o->id_] = o;
  }

  static void reassign(ManagedObjectContext& c, ManagedObject& o, const ManagedObjectID& id) {
    auto& reg = c.impl_->registry;
    // Moving the node keeps a save of many new objects from reallocating each.
    auto node = reg.extract(o.id_);
    o.id_ = id;
    if (!node) {
      reg[id] = o.selfPtr();
      return;
    }
    node.key() = id;
    auto placed = reg.insert(std::move(node));
    if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
  }

  static void unregister(ManagedObjectContext& c, ManagedObject& o) {
    auto& reg = c.impl_->registry;
    auto it = reg.find(o.id_);
    if (it != reg.end() && it->second.get() == &o) reg.erase(it);
  }

  static void clearFlags(ManagedObject& o) {
    std::fill(o.changedAttr_.begin(), o.changedAttr_.end(), 0);
    std::fill(o.changedRel_.begin(), o.changedRel_.end(), 0);
    o.inserted_ = o.updated_ = false;
  }

  static bool hasPendingFor(ManagedObjectContext& c, const EntityDescription& e) {
    for (const auto* list : {&c.impl_->inserted, &c.impl_->updated, &c.impl_->deleted})
      for (const auto& o : *list)
        if (o->entity_ == &e) return true;
    return false;
  }

  static base::Value sortValue(ManagedObjectContext& c, const Snapshot& s, const std::string& key) {
    const EntityDescription& e = *s.id.entity();
    if (key.find('.') == std::string::npos) {
      if (const auto* a = e.attribute(key)) return s.values[a->index()];
      return base::Value::null();
    }
    auto o = c.objectWithID(s.id);
    std::size_t start = 0;
    ManagedObjectPtr cur = o;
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

  static void sortRows(ManagedObjectContext& c, std::vector<Snapshot>& rows,
                       const std::vector<SortDescriptor>& sorts) {
    std::vector<std::vector<base::Value>> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (const auto& sd : sorts) keys[i].push_back(sortValue(c, rows[i], sd.key));
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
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

  // A key shared by all values the predicate's "==" holds equal: numbers,
  // booleans and dates by numeric value, texts and data by content. None for
  // values that compare equal to values of other keys.
  static std::optional<std::size_t> equalityKey(const base::Value& v) {
    constexpr std::size_t kNil = 0x51ed270b27a5c3e1u, kText = 0x9e3779b97f4a7c15u,
                          kBytes = 0xc2b2ae3d27d4eb4fu;
    switch (v.type()) {
      case base::Value::Type::Absent:
      case base::Value::Type::Null:
        return kNil;
      case base::Value::Type::Boolean:
      case base::Value::Type::Integer:
      case base::Value::Type::Real:
      case base::Value::Type::Date: {
        double d = v.isDate() ? v.date().timeIntervalSinceReferenceDate() : v.doubleValue();
        if (std::isnan(d)) return std::nullopt;
        if (d == 0) d = 0;  // -0 == 0
        return std::hash<double>{}(d);
      }
      case base::Value::Type::String:
        return std::hash<std::string_view>{}(v.string()) ^ kText;
      case base::Value::Type::Data: {
        const auto& bytes = v.data();
        return std::hash<std::string_view>{}(
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) ^
               kBytes;
      }
      default:
        return std::nullopt;
    }
  }

  // The attribute and constant of a plain "attribute == constant" predicate.
  static const AttributeDescription* plainEquality(const Predicate& p, const EntityDescription& e,
                                                   const base::Value*& constant) {
    const Predicate::Node& n = p.root();
    if (n.kind != Predicate::Node::Kind::Compare || n.op != Predicate::Node::Op::Eq || n.flags ||
        n.modifier != Predicate::Node::Modifier::Direct)
      return nullptr;
    const PredicateExpr* path = &n.lhs;
    const PredicateExpr* value = &n.rhs;
    if (path->kind != PredicateExpr::Kind::KeyPath) std::swap(path, value);
    if (path->kind != PredicateExpr::Kind::KeyPath || path->path.size() != 1 ||
        value->kind != PredicateExpr::Kind::Constant ||
        value->constant.kind() != PredicateArgument::Kind::Value)
      return nullptr;
    constant = &value->constant.value();
    return e.attribute(path->path[0]);
  }

  static void placeInIndex(ValueIndex& index, const ManagedObjectPtr& o) {
    std::optional<std::size_t> key = equalityKey(o->values_[index.slot]);
    auto [it, fresh] = index.keyOf.try_emplace(o.get(), key);
    if (!fresh) {
      if (it->second == key) return;
      it->second = key;  // the entry under the old key goes stale
    }
    if (key)
      index.byKey[*key].push_back(o);
    else
      index.anyKey.push_back(o);
    ++index.entries;
  }

  static void buildIndex(ManagedObjectContext& c, ValueIndex& index, const EntityDescription& e,
                         std::size_t slot) {
    index = ValueIndex();
    index.entity = &e;
    index.slot = slot;
    for (const auto* list : {&c.impl_->inserted, &c.impl_->updated})
      for (const auto& o : *list)
        if (o->entity_ == &e && !o->deleted_) placeInIndex(index, o);
  }

  // Unsaved objects of the entity that may hold `value` in the attribute;
  // each still needs the predicate's test. None when the value has no key.
  static std::optional<std::vector<ManagedObjectPtr>> indexedCandidates(
      ManagedObjectContext& c, const EntityDescription& e, const AttributeDescription& a,
      const base::Value& value) {
    std::optional<std::size_t> key = equalityKey(value);
    if (!key) return std::nullopt;
    auto& impl = *c.impl_;
    auto [slot, fresh] = impl.indexes.try_emplace({&e, &a});
    if (fresh) buildIndex(c, slot->second, e, a.index());
    // Bring every index up to date with what changed since the last lookup.
    for (auto& [which, index] : impl.indexes)
      for (const auto& o : impl.touched)
        if (o->entity_ == index.entity && o->context_ == &c && !o->deleted_) placeInIndex(index, o);
    impl.touched.clear();
    ValueIndex& index = slot->second;
    // Stale entries pile up when values change often; start afresh past a bound.
    if (index.entries > 2 * index.keyOf.size() + 64) buildIndex(c, index, e, a.index());
    std::vector<ManagedObjectPtr> out;
    std::unordered_set<const ManagedObject*> seen;
    auto take = [&](const std::vector<ManagedObjectPtr>& list) {
      for (const auto& o : list)
        if (o->context_ == &c && !o->deleted_ && (o->inserted_ || o->updated_) &&
            seen.insert(o.get()).second)
          out.push_back(o);
    };
    auto it = index.byKey.find(*key);
    if (it != index.byKey.end()) take(it->second);
    take(index.anyKey);
    return out;
  }

  static std::optional<std::vector<Snapshot>> fetchRows(ManagedObjectContext& c,
                                                        const EntityDescription& e,
                                                        const FetchRequest& req, bool window,
                                                        base::Error* error) {
    bool pending = req.includesPendingChanges && hasPendingFor(c, e);
    std::optional<std::vector<Snapshot>> rows;
    bool multi = false;
    if (c.parent_) {
      auto parent = c.parent_;
      parent->performAndWait([&] { rows = fetchRows(*parent, e, req, window && !pending, error); });
    } else if (c.coordinator_) {
      multi = c.coordinator_->persistentStores().size() > 1;
      rows = c.coordinator_->fetch(e, req, window && !pending && !multi, error);
    } else {
      if (error)
        *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOperationError,
                                              "The context has neither a coordinator nor a parent");
      return std::nullopt;
    }
    if (!rows || (!pending && !multi)) return rows;
    auto coord = c.persistentStoreCoordinator();
    auto canon = [&](const ManagedObjectID& id) { return coord ? coord->canonical(id) : id; };
    std::unordered_set<ManagedObjectID, ManagedObjectIDHash> drop;
    for (const auto* list : {&c.impl_->updated, &c.impl_->deleted})
      for (const auto& o : *list)
        if (o->entity_ == &e) drop.insert(canon(o->id_));
    std::vector<Snapshot> out;
    out.reserve(rows->size());
    for (auto& r : *rows)
      if (!drop.count(canon(r.id))) out.push_back(std::move(r));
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
    const base::Value* constant = nullptr;
    if (req.predicate)
      if (const auto* a = plainEquality(*req.predicate, e, constant))
        candidates = indexedCandidates(c, e, *a, *constant);
    auto consider = [&](const ManagedObjectPtr& o) {
      if (o->entity_ != &e || o->deleted_) return true;
      bool match = true;
      if (req.predicate) {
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
      for (const auto* list : {&c.impl_->updated, &c.impl_->inserted})
        for (const auto& o : *list)
          if (!consider(o)) return std::nullopt;
    }
    sortRows(c, out, req.sortDescriptors);
    if (window) {
      std::size_t off = std::min(req.fetchOffset, out.size());
      out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(off));
      if (req.fetchLimit && out.size() > req.fetchLimit) out.resize(req.fetchLimit);
    }
    return out;
  }

  static ManagedObjectPtr materialize(ManagedObjectContext& c, const Snapshot& s) {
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

  static const EntityDescription* entityFor(ManagedObjectContext& c, const FetchRequest& req,
                                            base::Error* error) {
    auto coord = c.persistentStoreCoordinator();
    const EntityDescription* e = coord && coord->managedObjectModel()
                                     ? coord->managedObjectModel()->entity(req.entityName)
                                     : nullptr;
    if (!e && error)
      *error = base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOperationError,
                                            "No entity named '" + req.entityName + "'");
    return e;
  }

  // Makes a child's changes the parent's unsaved changes.
  struct Pushed {
    std::vector<SaveEntry> inserts, updates;
    std::vector<ManagedObjectID> deletes;
    std::vector<std::vector<char>> loaded;  // per insert/update: which to-many lists are given
  };

  static SaveEntry entryFor(ManagedObjectContext& c, ManagedObject& o, bool insert) {
    SaveEntry e;
    e.snapshot = snapshotOf(o);
    e.changedAttr = o.changedAttr_;
    e.changedRel = o.changedRel_;
    for (const auto& r : o.entity_->relationships()) {
      if (!r->isToMany()) continue;
      if (insert || o.changedRel_[r->index()]) {
        loadToMany(c, o, *r);
        e.toMany.emplace_back(r.get(), o.toMany_[r->index()]);
      }
    }
    return e;
  }

  static void absorb(ManagedObjectContext& p, const Pushed& push) {
    dropIndexes(p);
    for (const auto& e : push.inserts) {
      auto o = lookup(p, e.snapshot.id);
      if (!o) {
        o = makeObject(p, *e.snapshot.id.entity(), e.snapshot.id);
        registerObject(p, o);
      }
      apply(*o, e.snapshot);
      o->values_ = e.snapshot.values;
      for (const auto& [r, ids] : e.toMany) {
        o->toMany_[r->index()] = ids;
        o->toManyLoaded_[r->index()] = 1;
      }
      std::fill(o->changedAttr_.begin(), o->changedAttr_.end(), 1);
      std::fill(o->changedRel_.begin(), o->changedRel_.end(), 1);
      if (!o->inserted_) {
        o->inserted_ = true;
        p.impl_->inserted.push_back(o);
        p.impl_->pendingInserted.push_back(o);
        o->noticePending_ = true;
      } else if (!o->noticePending_) {
        o->noticePending_ = true;
        p.impl_->pendingUpdated.push_back(o);
      }
    }
    for (const auto& e : push.updates) {
      auto o = p.objectWithID(e.snapshot.id);
      o->fire();
      const EntityDescription& en = *o->entity_;
      for (const auto& a : en.attributes())
        if (e.changedAttr[a->index()]) {
          o->values_[a->index()] = e.snapshot.values[a->index()];
          o->changedAttr_[a->index()] = 1;
        }
      for (const auto& r : en.relationships())
        if (e.changedRel[r->index()] && !r->isToMany()) {
          o->toOne_[r->index()] = e.snapshot.toOne[r->index()];
          o->changedRel_[r->index()] = 1;
        }
      for (const auto& [r, ids] : e.toMany) {
        o->toMany_[r->index()] = ids;
        o->toManyLoaded_[r->index()] = 1;
        o->changedRel_[r->index()] = 1;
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
        eraseFrom(p.impl_->inserted, o);
        unregister(p, *o);
      } else {
        p.impl_->deleted.push_back(o);
      }
      p.impl_->pendingDeleted.push_back(o);
    }
    schedule(p);
  }

  static bool validate(ManagedObjectContext& c, base::Error* error) {
    std::vector<base::Error> errors;
    auto add = [&](std::int64_t code, const ManagedObject& o, const std::string& key,
                   const std::string& what) {
      errors.push_back(base::Error(base::kCocoaErrorDomain, code,
                                   {{base::kLocalizedDescriptionKey, what},
                                    {kValidationKeyErrorKey, key},
                                    {kValidationObjectErrorKey, o.id_.URIRepresentation()}}));
    };
    for (const auto* list : {&c.impl_->inserted, &c.impl_->updated}) {
      for (const auto& o : *list) {
        if (o->deleted_) continue;
        o->fire();
        for (const auto& a : o->entity_->attributes()) {
          if (a->isTransient()) continue;
          const base::Value& v = o->values_[a->index()];
          if (v.isNil()) {
            if (!a->isOptional())
              add(kValidationMissingMandatoryPropertyError, *o, a->name(),
                  a->name() + " is a required value.");
            continue;
          }
          bool ok = true;
          switch (a->type()) {
            case AttributeType::Integer16:
            case AttributeType::Integer32:
            case AttributeType::Integer64:
            case AttributeType::Boolean:
              ok = v.isInteger() || v.isBool();
              break;
            case AttributeType::Decimal:
            case AttributeType::Double:
            case AttributeType::Float:
              ok = v.isNumber();
              break;
            case AttributeType::String:
              ok = v.isString();
              break;
            case AttributeType::Date:
              ok = v.isDate();
              break;
            case AttributeType::Binary:
              ok = v.isData();
              break;
          }
          if (!ok)
            add(kManagedObjectValidationError, *o, a->name(),
                "Unacceptable type of value for attribute: property = \"" + a->name() + "\"");
        }
        for (const auto& r : o->entity_->relationships()) {
          if (r->isOptional() || r->isTransient()) continue;
          bool empty = r->isToMany() ? (loadToMany(c, *o, *r), o->toMany_[r->index()].empty())
                                     : !o->toOne_[r->index()];
          if (empty)
            add(kValidationMissingMandatoryPropertyError, *o, r->name(),
                r->name() + " is a required value.");
        }
      }
    }
    for (const auto& o : c.impl_->deleted) {
      for (const auto& r : o->entity_->relationships()) {
        if (r->deleteRule() != DeleteRule::Deny) continue;
        std::vector<ManagedObjectID> related;
        if (r->isToMany()) {
          loadToMany(c, *o, *r);
          related = o->toMany_[r->index()];
        } else if (o->toOne_[r->index()]) {
          related.push_back(o->toOne_[r->index()]);
        }
        for (const auto& id : related) {
          auto d = lookup(c, id);
          if (!d || !d->deleted_) {
            add(kValidationRelationshipDeniedDeleteError, *o, r->name(),
                "The object cannot be deleted while " + r->name() + " is not empty.");
            break;
          }
        }
      }
    }
    if (errors.empty()) return true;
    if (error) {
      if (errors.size() == 1) {
        *error = errors.front();
      } else {
        base::Array details;
        for (const auto& e : errors) details.push_back(e.localizedDescription());
        *error =
            base::Error(base::kCocoaErrorDomain, kValidationMultipleErrorsError,
                        {{base::kLocalizedDescriptionKey, "Multiple validation errors occurred."},
                         {kDetailedErrorsKey, base::Value(details)}});
      }
    }
    return false;
  }

  // Replaces temporary ids held in relationships by their permanent ones.
  static void remapIDs(
      ManagedObjectContext& c,
      const std::unordered_map<ManagedObjectID, ManagedObjectID, ManagedObjectIDHash>& map) {
    if (map.empty()) return;
    auto fix = [&](ManagedObjectID& id) {
      auto it = map.find(id);
      if (it != map.end()) id = it->second;
    };
    for (auto& [k, o] : c.impl_->registry) {
      for (auto& id : o->toOne_) fix(id);
      for (auto& list : o->toMany_)
        for (auto& id : list) fix(id);
    }
  }
};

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
  o.fire();
  const ManagedObjectID cur = o.toOne_[r.index()];
  if (t && ContextOps::same(c, cur, t->id_)) return;
  if (!t && !cur) return;
  if (cur)
    if (auto old = c.objectWithID(cur)) ContextOps::unlink(c, o, r, *old);
  if (t)
    ContextOps::link(c, o, r, *t, SIZE_MAX);
  else if (o.toOne_[r.index()])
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
  for (const auto& [id, o] : impl_->registry) out.push_back(o);
  return out;
}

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
  std::fill(o->toManyLoaded_.begin(), o->toManyLoaded_.end(), 1);
  std::fill(o->changedAttr_.begin(), o->changedAttr_.end(), 1);
  o->inserted_ = true;
  ContextOps::registerObject(*this, o);
  impl_->inserted.push_back(o);
  ContextOps::touch(*this, *o);
  impl_->pendingInserted.push_back(o);
  o->noticePending_ = true;
  ContextOps::schedule(*this);
  o->awakeFromInsert();
  return o;
}

void ManagedObjectContext::deleteObject(const ManagedObjectPtr& o) {
  checkQueue("delete");
  if (!o || o->context_ != this || o->deleted_) return;
  o->fire();
  o->prepareForDeletion();
  o->deleted_ = true;
  eraseFrom(impl_->updated, o);
  if (o->inserted_) {
    eraseFrom(impl_->inserted, o);
  } else {
    impl_->deleted.push_back(o);
  }
  impl_->pendingDeleted.push_back(o);
  ContextOps::schedule(*this);
  for (const auto& r : o->entity_->relationships()) {
    std::vector<ManagedObjectID> related;
    if (r->isToMany()) {
      ContextOps::loadToMany(*this, *o, *r);
      related = o->toMany_[r->index()];
    } else if (o->toOne_[r->index()]) {
      related.push_back(o->toOne_[r->index()]);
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
          else if (ContextOps::same(*this, d->toOne_[inv->index()], o->id_))
            ContextOps::rawSetToOne(*this, *d, *inv, ManagedObjectID());
        }
      }
    }
  }
  if (o->inserted_) ContextOps::unregister(*this, *o);
}

ManagedObjectPtr ManagedObjectContext::objectWithID(const ManagedObjectID& id) {
  if (!id) return nullptr;
  if (auto o = ContextOps::lookup(*this, id)) return o;
  auto o = ContextOps::makeObject(*this, *id.entity(), id);
  o->fault_ = true;
  ContextOps::registerObject(*this, o);
  return o;
}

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

bool ManagedObjectContext::obtainPermanentIDsForObjects(
    const std::vector<ManagedObjectPtr>& objects, base::Error* error) {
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
  for (const auto& o : objects)
    if (o && o->id_.isTemporaryID()) {
      temps.push_back(o->id_);
      which.push_back(o);
    }
  if (temps.empty()) return true;
  if (!coord->obtainPermanentIDs(temps, perms, error)) return false;
  std::unordered_map<ManagedObjectID, ManagedObjectID, ManagedObjectIDHash> map;
  map.reserve(which.size());
  for (std::size_t i = 0; i < which.size(); ++i) {
    map[temps[i]] = perms[i];
    if (which[i]->context_ == this)
      ContextOps::reassign(*this, *which[i], perms[i]);
    else
      which[i]->id_ = perms[i];
  }
  ContextOps::remapIDs(*this, map);
  return true;
}

// ----------------------------------------------------------------- fetching

std::optional<std::vector<ManagedObjectPtr>> ManagedObjectContext::executeFetchRequest(
    const FetchRequest& request, base::Error* error) {
  checkQueue("fetch");
  const EntityDescription* e = ContextOps::entityFor(*this, request, error);
  if (!e) return std::nullopt;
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
      if (!fn.empty() && fn.back() == ':') fn.pop_back();
      if (fn == "average") fn = "avg";
      const AttributeDescription* a = e->attribute(x.keyPath);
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
      if (!result.isNil()) d.set(x.name, result);
    }
    out.push_back(base::Value(d));
    return out;
  }
  std::vector<std::string> names;
  for (const auto& p : request.propertiesToFetch) names.push_back(p.name);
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
  if (!hasChanges()) return true;
  processPendingChanges();
  auto self = shared_from_this();
  post({kContextWillSaveNotification, self, {}, {}, {}, {}, {}, {}, {}});
  for (const auto* list : {&impl_->inserted, &impl_->updated})
    for (const auto& o : *list) o->willSave();
  if (!ContextOps::validate(*this, error)) return false;

  std::vector<ManagedObjectPtr> inserted = impl_->inserted, updated = impl_->updated,
                                deleted = impl_->deleted;
  if (parent_) {
    ContextOps::Pushed push;
    for (const auto& o : inserted) push.inserts.push_back(ContextOps::entryFor(*this, *o, true));
    for (const auto& o : updated) push.updates.push_back(ContextOps::entryFor(*this, *o, false));
    for (const auto& o : deleted) push.deletes.push_back(o->id_);
    auto parent = parent_;
    parent->performAndWait([&] { ContextOps::absorb(*parent, push); });
  } else {
    if (!coordinator_) {
      if (error)
        *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreSaveError,
                                              "The context has neither a coordinator nor a parent");
      return false;
    }
    if (!obtainPermanentIDsForObjects(inserted, error)) return false;
    SaveRequest req;
    for (const auto& o : inserted) req.inserts.push_back(ContextOps::entryFor(*this, *o, true));
    for (const auto& o : updated) req.updates.push_back(ContextOps::entryFor(*this, *o, false));
    for (const auto& o : deleted)
      if (!o->id_.isTemporaryID()) req.deletes.push_back(o->id_);
    SaveResult result;
    if (!coordinator_->save(req, mergePolicy_, result, error)) return false;
    for (const auto* list : {&inserted, &updated}) {
      for (const auto& o : *list) {
        auto it = result.versions.find(o->id_);
        if (it != result.versions.end()) o->version_ = it->second;
      }
    }
    for (const auto& id : result.rolledBack)
      if (auto o = ContextOps::lookup(*this, id)) {
        if (auto s = coordinator_->row(id, nullptr)) ContextOps::apply(*o, *s);
        for (std::size_t i = 0; i < o->toManyLoaded_.size(); ++i) o->toManyLoaded_[i] = 0;
      }
  }
  ContextNotification note{
      kContextDidSaveNotification, self, inserted, updated, deleted, {}, {}, {}, {}};
  for (const auto& o : inserted) {
    ContextOps::clearFlags(*o);
    note.insertedIDs.push_back(o->id_);
  }
  for (const auto& o : updated) {
    ContextOps::clearFlags(*o);
    note.updatedIDs.push_back(o->id_);
  }
  for (const auto& o : deleted) {
    note.deletedIDs.push_back(o->id_);
    ContextOps::unregister(*this, *o);
  }
  impl_->inserted.clear();
  impl_->updated.clear();
  impl_->deleted.clear();
  ContextOps::dropIndexes(*this);
  for (const auto* list : {&inserted, &updated})
    for (const auto& o : *list) o->didSave();
  for (const auto& o : deleted) o->didSave();
  post(note);
  for (const auto& o : deleted) o->context_ = nullptr;
  return true;
}

void ManagedObjectContext::reset() {
  checkQueue("reset");
  ContextOps::dropIndexes(*this);
  for (auto& [id, o] : impl_->registry) o->context_ = nullptr;
  for (auto& o : impl_->deleted) o->context_ = nullptr;
  impl_->registry.clear();
  impl_->inserted.clear();
  impl_->updated.clear();
  impl_->deleted.clear();
  for (const auto* list : {&impl_->pendingInserted, &impl_->pendingUpdated})
    for (const auto& o : *list) o->noticePending_ = false;
  impl_->pendingInserted.clear();
  impl_->pendingUpdated.clear();
  impl_->pendingDeleted.clear();
}

void ManagedObjectContext::rollback() {
  checkQueue("rollback");
  ContextOps::dropIndexes(*this);
  for (const auto& o : impl_->inserted) {
    ContextOps::unregister(*this, *o);
    o->context_ = nullptr;
  }
  std::vector<ManagedObjectPtr> back = impl_->updated;
  back.insert(back.end(), impl_->deleted.begin(), impl_->deleted.end());
  impl_->inserted.clear();
  impl_->updated.clear();
  impl_->deleted.clear();
  for (const auto& o : back) {
    o->deleted_ = false;
    ContextOps::registerObject(*this, o);
    refreshObject(o, false);
  }
}

void ManagedObjectContext::refreshObject(const ManagedObjectPtr& o, bool mergeChanges) {
  checkQueue("refresh");
  if (!o || o->context_ != this || o->inserted_) return;
  auto s = ContextOps::snapshotBelow(*this, o->id_);
  if (!s) return;
  ContextOps::dropIndexes(*this);
  if (mergeChanges) {
    for (const auto& a : o->entity_->attributes())
      if (!o->changedAttr_[a->index()] && !a->isTransient())
        o->values_[a->index()] = s->values[a->index()];
    for (const auto& r : o->entity_->relationships()) {
      if (o->changedRel_[r->index()]) continue;
      if (r->isToMany())
        o->toManyLoaded_[r->index()] = 0, o->toMany_[r->index()].clear();
      else
        o->toOne_[r->index()] = s->toOne[r->index()];
    }
    o->version_ = s->version;
    o->fault_ = false;
    return;
  }
  ContextOps::apply(*o, *s);
  for (std::size_t i = 0; i < o->toManyLoaded_.size(); ++i) {
    o->toManyLoaded_[i] = 0;
    o->toMany_[i].clear();
  }
  ContextOps::clearFlags(*o);
  eraseFrom(impl_->updated, o);
}

void ManagedObjectContext::processPendingChanges() {
  checkQueue("processPendingChanges");
  if (impl_->pendingInserted.empty() && impl_->pendingUpdated.empty() &&
      impl_->pendingDeleted.empty())
    return;
  ContextNotification note{kContextObjectsDidChangeNotification,
                           shared_from_this(),
                           std::move(impl_->pendingInserted),
                           std::move(impl_->pendingUpdated),
                           std::move(impl_->pendingDeleted),
                           {},
                           {},
                           {},
                           {}};
  impl_->pendingInserted.clear();
  impl_->pendingUpdated.clear();
  impl_->pendingDeleted.clear();
  for (const auto* list : {&note.inserted, &note.updated})
    for (const auto& o : *list) o->noticePending_ = false;
  for (const auto& o : note.inserted) note.insertedIDs.push_back(o->id_);
  for (const auto& o : note.updated) note.updatedIDs.push_back(o->id_);
  for (const auto& o : note.deleted) note.deletedIDs.push_back(o->id_);
  post(note);
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(
    const ContextNotification& note) {
  checkQueue("merge");
  processPendingChanges();
  ContextOps::dropIndexes(*this);
  ContextNotification out{
      kContextObjectsDidChangeNotification, shared_from_this(), {}, {}, {}, {}, {}, {}, {}};
  for (const auto& id : note.updatedIDs) {
    auto o = ContextOps::lookup(*this, id);
    if (!o || o->fault_ || o->deleted_) continue;
    refreshObject(o, true);
    out.refreshed.push_back(o);
    out.updated.push_back(o);
  }
  for (const auto& id : note.insertedIDs) {
    if (ContextOps::lookup(*this, id)) continue;
    if (auto s = ContextOps::snapshotBelow(*this, id))
      out.inserted.push_back(ContextOps::materialize(*this, *s));
  }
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
    for (auto& [k, o] : impl_->registry) {
      for (auto& id : o->toOne_)
        if (gone.count(id)) id = ManagedObjectID();
      for (auto& list : o->toMany_)
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const ManagedObjectID& x) { return gone.count(x) > 0; }),
                   list.end());
    }
  }
  for (const auto& o : out.inserted) out.insertedIDs.push_back(o->id_);
  for (const auto& o : out.updated) out.updatedIDs.push_back(o->id_);
  for (const auto& o : out.deleted) out.deletedIDs.push_back(o->id_);
  if (!out.inserted.empty() || !out.updated.empty() || !out.deleted.empty()) post(out);
  for (const auto& o : out.deleted) o->context_ = nullptr;
}

}  // namespace store
