/*
 * Implements name-based access to a managed object's attributes and relationships, plus a
 * process-wide registry from class names to factories. Each accessor checks the calling queue
 * through the context, resolves the key against the entity description, fires the fault before
 * reading stored data, and passes relationship changes to ObjectAccess together with the context.
 * Attribute values live in values_ by attribute index, to-one ids and to-many lists in slots_ by
 * relationship slot, and change marks in flags_. Reads of unknown attribute keys return an absent
 * value, while other unknown or mismatched keys throw base::Exception with
 * kInvalidArgumentException.
 */
#include "platform/store/managed_object.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "platform/base/error.h"
#include "platform/store/context.h"
#include "platform/store/object_access.h"

namespace store {

namespace {
std::mutex gRegistryMutex;
std::unordered_map<std::string, ManagedObjectFactory>& registry() {
  // Allocated once and never freed, so the registry stays usable even during static destruction.
  static auto* r = new std::unordered_map<std::string, ManagedObjectFactory>();
  return *r;
}
[[noreturn]] void unknownKey(const ManagedObject& o, std::string_view key) {
  // Used for an unknown key and also for a relationship of the wrong cardinality, so both give the
  // same message.
  throw base::Exception(base::kInvalidArgumentException,
                        "the entity " + o.entity().name() +
                            " is not key value coding-compliant for the key \"" + std::string(key) +
                            "\"");
}
}  // namespace

void registerManagedObjectClass(const std::string& className, ManagedObjectFactory factory) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  // Registering the same name again replaces the earlier factory.
  registry()[className] = std::move(factory);
}

bool isManagedObjectClassRegistered(const std::string& className) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  return registry().count(className) > 0;
}

std::shared_ptr<ManagedObject> makeManagedObjectOfClass(const std::string& className) {
  // The factory is copied out under the lock and called after it is released, so a factory that
  // itself registers or looks up classes does not block on the mutex.
  ManagedObjectFactory f;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = registry().find(className);
    if (it != registry().end()) f = it->second;
  }
  auto o = f ? f() : nullptr;
  // Both an unregistered name and a factory that returns null yield a plain ManagedObject.
  return o ? o : std::make_shared<ManagedObject>();
}

ManagedObject::~ManagedObject() {
  // The counts come from the entity, which model_ keeps alive, and must match those the slots were
  // made with; an object that never got an entity has no slots to destroy.
  if (entity_) slots_.destroy(entity_->toOneCount(), entity_->toManyCount());
}

std::shared_ptr<ManagedObject> ManagedObject::selfPtr() const { return weakSelf_.lock(); }

void ManagedObject::checkAccess() const {
  if (context_) context_->checkQueue("object access");
}

void ManagedObject::fire() const {
  // After fulfilling, values_ can still be empty, which the next step covers.
  if (fault_ && context_) ObjectAccess::fulfill(*context_, const_cast<ManagedObject&>(*this));
  // A fault that gave its values to a parent and then lost its context.
  if (values_.empty() && !entity_->attributes().empty())
    const_cast<ManagedObject&>(*this).values_.assign(entity_->attributes().size(),
                                                     base::Value::null());
}

const RelationshipDescription& ManagedObject::relationshipNamed(std::string_view key,
                                                                bool toMany) const {
  const auto* r = entity_->relationship(key);
  // A to-one name passed where a to-many is expected, or the reverse, throws just like an unknown
  // name.
  if (!r || r->isToMany() != toMany) unknownKey(*this, key);
  return *r;
}

base::Dictionary ManagedObject::changedValues() const {
  checkAccess();
  base::Dictionary d;
  for (const auto& a : entity_->attributes())
    if (changedAttr()[a->index()])
      d.set(a->name(), values_[a->index()].isAbsent() ? base::Value::null() : values_[a->index()]);
  for (const auto& r : entity_->relationships()) {
    if (!changedRel()[r->index()]) continue;
    if (r->isToMany()) {
      base::Array uris;
      // To-many changes are given in full as an array of URI strings, in list order, not as a
      // difference.
      for (const auto& id : toMany()[r->slot()]) uris.push_back(id.URIRepresentation());
      d.set(r->name(), base::Value(uris));
    } else {
      const auto& id = toOne()[r->slot()];
      // A cleared to-one reports null rather than being left out.
      d.set(r->name(), id ? base::Value(id.URIRepresentation()) : base::Value::null());
    }
  }
  return d;
}

base::Value ManagedObject::valueForKey(std::string_view key) const {
  checkAccess();
  const auto* a = entity_->attribute(key);
  // Unknown names and relationship names return an absent value without throwing and without
  // firing the fault.
  if (!a) return base::Value();
  fire();
  return values_[a->index()];
}

void ManagedObject::setValue(std::string_view key, base::Value value) {
  checkAccess();
  const auto* a = entity_->attribute(key);
  if (!a) unknownKey(*this, key);
  fire();
  // Absent and null are stored the same way, so clearing with either marks the same state.
  if (value.isAbsent()) value = base::Value::null();
  base::Value& slot = values_[a->index()];
  // Only an equal value of the same type is a no-op; an equal value of another type still counts
  // as a change and is stored.
  if (slot.type() == value.type() && slot == value) return;
  slot = std::move(value);
  changedAttr()[a->index()] = 1;
  if (context_) ObjectAccess::didChange(*context_, *this);
}

std::shared_ptr<ManagedObject> ManagedObject::objectForKey(std::string_view key) const {
  checkAccess();
  const auto& r = relationshipNamed(key, false);
  fire();
  const ManagedObjectID& id = toOne()[r.slot()];
  // An empty id or a detached object both give null.
  if (!id || !context_) return nullptr;
  return context_->objectWithID(id);
}

void ManagedObject::setObject(std::string_view key, const std::shared_ptr<ManagedObject>& object) {
  checkAccess();
  const auto& r = relationshipNamed(key, false);
  // A detached object ignores the assignment, although an unknown key has already thrown.
  if (!context_) return;
  ObjectAccess::setToOne(*context_, *this, r, object);
}

std::vector<ManagedObjectID> ManagedObject::objectIDsForKey(std::string_view key) const {
  checkAccess();
  const auto* r = entity_->relationship(key);
  if (!r) unknownKey(*this, key);
  fire();
  // This accepts either cardinality: a to-one gives zero or one id.
  if (!r->isToMany()) {
    const auto& id = toOne()[r->slot()];
    return id ? std::vector<ManagedObjectID>{id} : std::vector<ManagedObjectID>{};
  }
  // The to-many list is loaded through the context first; a detached object returns whatever list
  // it already holds.
  if (context_) ObjectAccess::loadToMany(*context_, const_cast<ManagedObject&>(*this), *r);
  return toMany()[r->slot()];
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objectsForKey(
    std::string_view key) const {
  // Checked up front so a to-one key throws here even when there is no context.
  relationshipNamed(key, true);
  std::vector<std::shared_ptr<ManagedObject>> out;
  if (!context_) return out;
  for (const auto& id : objectIDsForKey(key))
    if (auto o = context_->objectWithID(id)) out.push_back(std::move(o));
  return out;
}

std::size_t ManagedObject::countForKey(std::string_view key) const {
  relationshipNamed(key, true);
  // Counts ids, so unresolved ids are counted and no related object is materialised.
  return objectIDsForKey(key).size();
}

void ManagedObject::addObject(std::string_view key, const std::shared_ptr<ManagedObject>& object) {
  checkAccess();
  const auto& r = relationshipNamed(key, true);
  // SIZE_MAX is passed where insertObject passes the caller's index; a null object or a missing
  // context does nothing.
  if (context_ && object) ObjectAccess::addToMany(*context_, *this, r, object, SIZE_MAX);
}

void ManagedObject::insertObject(std::string_view key, const std::shared_ptr<ManagedObject>& object,
                                 std::size_t index) {
  checkAccess();
  const auto& r = relationshipNamed(key, true);
  if (context_ && object) ObjectAccess::addToMany(*context_, *this, r, object, index);
}

void ManagedObject::removeObject(std::string_view key,
                                 const std::shared_ptr<ManagedObject>& object) {
  checkAccess();
  const auto& r = relationshipNamed(key, true);
  if (context_ && object) ObjectAccess::removeToMany(*context_, *this, r, *object);
}

void ManagedObject::setObjects(std::string_view key,
                               const std::vector<std::shared_ptr<ManagedObject>>& objects) {
  checkAccess();
  const auto& r = relationshipNamed(key, true);
  if (!context_) return;
  // Removes the current members first, then appends the new ones in the given order, skipping
  // nulls.
  for (const auto& o : objectsForKey(key)) ObjectAccess::removeToMany(*context_, *this, r, *o);
  for (const auto& o : objects)
    if (o) ObjectAccess::addToMany(*context_, *this, r, o, SIZE_MAX);
}

std::string ManagedObject::description() const {
  char buf[32];
  // 32 bytes is ample for a pointer printed with %p.
  std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
  return "<" + entity_->managedObjectClassName() + ": " + buf + "> (entity: " + entity_->name() +
         "; id: " + id_.URIRepresentation() + (fault_ ? "; data: <fault>)" : ")");
}

}  // namespace store
