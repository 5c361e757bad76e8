/*
 * Keeps in-memory hash indexes over one attribute of one entity, built from the context's inserted
 * and updated objects, so simple equality and IN fetches can find pending objects without scanning
 * them all. touch queues changed objects, and currentIndex places them in every index before one
 * is read. The predicate matchers recognise the shapes an index can answer. Entries are matched by
 * a 32-bit key only, and stale entries are never removed in place, so the candidates they yield
 * still need the predicate applied. Values that cannot be keyed go to a list that is always
 * returned.
 */
#include <cmath>
#include <string_view>

#include "platform/store/context_internal.h"
#include "platform/store/predicate_node.h"

namespace store {

void ContextOps::touch(ManagedObjectContext& c, ManagedObject& o) {
  auto& impl = *c.impl_;
  if (impl.indexes.empty()) return;
  // Objects are queued only while some index exists, and only a repeat of the last queued object
  // is skipped. Duplicates further back are placed twice and later removed by the seen set in
  // candidatesWithKeys.
  if (impl.touched.empty() || impl.touched.back().get() != &o) impl.touched.push_back(o.selfPtr());
}

void ContextOps::dropIndexes(ManagedObjectContext& c) {
  c.impl_->indexes.clear();
  c.impl_->touched.clear();
  c.impl_->retired.clear();
}

std::optional<std::size_t> ContextOps::equalityKey(const base::Value& v) {
  constexpr std::size_t kNil = 0x51ed270b27a5c3e1u, kText = 0x9e3779b97f4a7c15u,
                        kBytes = 0xc2b2ae3d27d4eb4fu;
  // Booleans, integers, reals and dates all key by their double value, so true, 1 and 1.0 share a
  // key. Strings and bytes have distinct constants XORed in to keep them apart from numbers and
  // from each other. NaN and any other type give no key.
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

const AttributeDescription* ContextOps::plainEquality(const Predicate& p,
                                                      const EntityDescription& e,
                                                      const base::Value*& constant) {
  const Predicate::Node& n = p.root();
  if (n.kind != Predicate::Node::Kind::Compare || n.op != Predicate::Node::Op::Eq || n.flags ||
      n.modifier != Predicate::Node::Modifier::Direct)
    return nullptr;
  const PredicateExpr* path = &n.lhs;
  const PredicateExpr* value = &n.rhs;
  // Either operand order is accepted, so both value == key and key == value match; the other side
  // must be a plain constant value.
  if (path->kind != PredicateExpr::Kind::KeyPath) std::swap(path, value);
  if (path->kind != PredicateExpr::Kind::KeyPath || path->path.size() != 1 ||
      value->kind != PredicateExpr::Kind::Constant ||
      value->constant.kind() != PredicateArgument::Kind::Value)
    return nullptr;
  constant = &value->constant.value();
  // The result can be null if the entity has no attribute of that name; constant is already set
  // even then.
  return e.attribute(path->path[0]);
}

const std::vector<PredicateArgument>* ContextOps::plainMembership(const Predicate& p) {
  const Predicate::Node& n = p.root();
  if (n.kind != Predicate::Node::Kind::Compare || n.op != Predicate::Node::Op::In ||
      n.modifier != Predicate::Node::Modifier::Direct || n.lhs.kind != PredicateExpr::Kind::Self ||
      n.rhs.kind != PredicateExpr::Kind::Constant ||
      n.rhs.constant.kind() != PredicateArgument::Kind::List)
    return nullptr;
  const auto& items = n.rhs.constant.items();
  // Only SELF IN lists made entirely of objects qualify; one non-object item rejects the
  // predicate.
  for (const auto& i : items)
    if (i.kind() != PredicateArgument::Kind::Object) return nullptr;
  return &items;
}

void ContextOps::placeInIndex(ValueIndex& index, const ManagedObject& o) {
  ++index.entries;
  std::optional<std::size_t> key = equalityKey(o.values_[index.slot]);
  // Unkeyed objects skip the hash chains and come back from every lookup.
  if (!key) {
    index.anyKey.push_back(&o);
    return;
  }
  // The table grows once the number of entries reaches the number of buckets. The bucket count
  // starts at 64 and doubles, so it stays a power of two and the mask below works.
  if (index.byKey.size() >= index.heads.size()) {
    // Twice the buckets, every chain linked again in the order of placing.
    index.heads.assign(std::max<std::size_t>(64, 2 * index.heads.size()), ValueIndex::kEnd);
    const std::size_t mask = index.heads.size() - 1;
    for (std::size_t i = 0; i < index.byKey.size(); ++i) {
      auto& e = index.byKey[i];
      e.next = std::exchange(index.heads[e.key & mask], static_cast<std::uint32_t>(i));
    }
  }
  const auto k = static_cast<std::uint32_t>(*key);
  auto& head = index.heads[k & (index.heads.size() - 1)];
  // The new entry becomes the chain head, pointing at the previous head; kEnd ends a chain.
  index.byKey.push_back({&o, k, head});
  head = static_cast<std::uint32_t>(index.byKey.size() - 1);
}

void ContextOps::buildIndex(ManagedObjectContext& c, ValueIndex& index, const EntityDescription& e,
                            std::size_t slot) {
  // A rebuild resets the entry count and drops the stale entries.
  index = ValueIndex();
  index.entity = &e;
  index.slot = slot;
  for (const auto* list : {&c.impl_->inserted, &c.impl_->updated})
    for (const auto& o : *list)
      if (o->entity_ == &e && !o->deleted_) placeInIndex(index, *o);
}

const AttributeDescription* ContextOps::plainValueMembership(
    const Predicate& p, const EntityDescription& e,
    const std::vector<PredicateArgument>*& constants) {
  const Predicate::Node& n = p.root();
  if (n.kind != Predicate::Node::Kind::Compare || n.op != Predicate::Node::Op::In || n.flags ||
      n.modifier != Predicate::Node::Modifier::Direct ||
      n.lhs.kind != PredicateExpr::Kind::KeyPath || n.lhs.path.size() != 1 ||
      n.rhs.kind != PredicateExpr::Kind::Constant ||
      n.rhs.constant.kind() != PredicateArgument::Kind::List)
    return nullptr;
  const auto& items = n.rhs.constant.items();
  for (const auto& i : items)
    if (i.kind() != PredicateArgument::Kind::Value) return nullptr;
  constants = &items;
  return e.attribute(n.lhs.path[0]);
}

ValueIndex& ContextOps::currentIndex(ManagedObjectContext& c, const EntityDescription& e,
                                     const AttributeDescription& a) {
  auto& impl = *c.impl_;
  // Indexes are keyed by the entity and attribute pair; a new one is built from scratch from
  // pending objects.
  auto [slot, fresh] = impl.indexes.try_emplace({&e, &a});
  if (fresh) buildIndex(c, slot->second, e, a.index());
  // Every index takes the queued objects before the queue is cleared, or the other indexes would
  // miss those changes. A freshly built index can take the same object twice; lookups remove the
  // duplicate.
  for (auto& [which, index] : impl.indexes)
    for (const auto& o : impl.touched)
      if (o->entity_ == index.entity && o->context_ == &c && !o->deleted_) placeInIndex(index, *o);
  impl.touched.clear();
  ValueIndex& index = slot->second;
  // Stale entries pile up when values change often; start afresh past a bound.
  if (index.entries > 2 * (impl.inserted.size() + impl.updated.size()) + 64)
    buildIndex(c, index, e, a.index());
  return index;
}

std::optional<std::vector<ManagedObjectPtr>> ContextOps::indexedCandidates(
    ManagedObjectContext& c, const EntityDescription& e, const AttributeDescription& a,
    const base::Value& value) {
  std::optional<std::size_t> key = equalityKey(value);
  // No key means the value cannot be looked up, so the caller must fall back to a full evaluation.
  if (!key) return std::nullopt;
  return candidatesWithKeys(c, e, a, {*key});
}

std::optional<std::vector<ManagedObjectPtr>> ContextOps::indexedCandidates(
    ManagedObjectContext& c, const EntityDescription& e, const AttributeDescription& a,
    const std::vector<PredicateArgument>& values) {
  std::vector<std::size_t> keys;
  keys.reserve(values.size());
  for (const auto& v : values) {
    std::optional<std::size_t> key = equalityKey(v.value());
    // One unkeyable value in the list disables the index for the whole list.
    if (!key) return std::nullopt;
    keys.push_back(*key);
  }
  return candidatesWithKeys(c, e, a, keys);
}

std::vector<ManagedObjectPtr> ContextOps::candidatesWithKeys(ManagedObjectContext& c,
                                                             const EntityDescription& e,
                                                             const AttributeDescription& a,
                                                             const std::vector<std::size_t>& keys) {
  ValueIndex& index = currentIndex(c, e, a);
  std::vector<ManagedObjectPtr> out;
  std::unordered_set<const ManagedObject*> seen;
  auto take = [&](const ManagedObject* o) {
    // This filter removes entries that have gone stale: objects that moved context, were deleted
    // or are no longer pending. The seen set returns each object once, even when it is reached
    // through several keys or duplicate entries.
    if (o->context_ == &c && !o->deleted_ && (o->inserted_ || o->updated_) && seen.insert(o).second)
      out.push_back(o->selfPtr());
  };
  std::unordered_set<std::uint32_t> looked;
  const std::size_t mask = index.heads.size() - 1;
  for (std::size_t key : keys) {
    const auto k = static_cast<std::uint32_t>(key);
    // An empty table has no heads to mask into. Repeated keys are walked only once.
    if (index.heads.empty() || !looked.insert(k).second) continue;
    for (std::uint32_t i = index.heads[k & mask]; i != ValueIndex::kEnd; i = index.byKey[i].next)
      if (index.byKey[i].key == k) take(index.byKey[i].object);
  }
  for (const auto& o : index.anyKey) take(o);
  return out;
}

}  // namespace store
