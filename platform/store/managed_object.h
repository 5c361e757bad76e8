#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"
#include "platform/store/model.h"
#include "platform/store/object_id.h"

namespace store {

class ManagedObjectContext;

// A row of yes/no marks, one per attribute or relationship: short rows live
// in the object itself, as every object carries three of them.
class ObjectFlags {
 public:
  ObjectFlags() = default;
  ~ObjectFlags() { release(); }
  ObjectFlags(const ObjectFlags&) = delete;
  ObjectFlags& operator=(const ObjectFlags&) = delete;

  void assign(std::size_t n, char v) {
    release();
    n_ = n;
    if (n > kInline) heap_ = new char[n];
    std::fill(begin(), end(), v);
  }
  std::size_t size() const { return n_; }
  char* begin() { return n_ > kInline ? heap_ : inline_; }
  char* end() { return begin() + n_; }
  const char* begin() const { return n_ > kInline ? heap_ : inline_; }
  const char* end() const { return begin() + n_; }
  char& operator[](std::size_t i) { return begin()[i]; }
  char operator[](std::size_t i) const { return begin()[i]; }

 private:
  static constexpr std::size_t kInline = 16;
  void release() {
    if (n_ > kInline) delete[] heap_;
    n_ = 0;
  }
  std::size_t n_ = 0;
  union {
    char inline_[kInline];
    char* heap_;
  };
};

// One object of an entity, living in one context. Subclasses (registered by
// class name, below) add typed accessors and plain C++ members for state that
// is not stored. Threads: only on its context's queue (checked in debug
// builds when confinement checks are on).
class ManagedObject {
 public:
  ManagedObject() = default;
  virtual ~ManagedObject() = default;
  ManagedObject(const ManagedObject&) = delete;
  ManagedObject& operator=(const ManagedObject&) = delete;

  const EntityDescription& entity() const { return *entity_; }
  // Null once the object was removed from its context (reset, or the context died).
  ManagedObjectContext* managedObjectContext() const { return context_; }
  const ManagedObjectID& objectID() const { return id_; }

  bool isInserted() const { return inserted_; }
  bool isUpdated() const { return updated_; }
  bool isDeleted() const { return deleted_; }
  bool isFault() const { return fault_; }
  bool hasChanges() const { return inserted_ || updated_ || deleted_; }
  // Attributes changed since the last save: name -> new value (null for none);
  // relationships: name -> the URIs of the related objects.
  base::Dictionary changedValues() const;

  // Attribute access by name; absent for an unknown key or a relationship.
  base::Value valueForKey(std::string_view key) const;
  // Sets an attribute (null or absent clears it). An unknown key raises
  // base::Exception (kInvalidArgumentException), as the platform does.
  void setValue(std::string_view key, base::Value value);

  // To-one relationship access.
  std::shared_ptr<ManagedObject> objectForKey(std::string_view key) const;
  void setObject(std::string_view key, const std::shared_ptr<ManagedObject>& object);

  // To-many relationship access, in the relationship's stable order (the
  // order of adding, kept across saves).
  std::vector<std::shared_ptr<ManagedObject>> objectsForKey(std::string_view key) const;
  std::size_t countForKey(std::string_view key) const;
  void addObject(std::string_view key, const std::shared_ptr<ManagedObject>& object);
  void insertObject(std::string_view key, const std::shared_ptr<ManagedObject>& object,
                    std::size_t index);
  void removeObject(std::string_view key, const std::shared_ptr<ManagedObject>& object);
  void setObjects(std::string_view key, const std::vector<std::shared_ptr<ManagedObject>>& objects);

  // Ids of related objects without materialising them.
  std::vector<ManagedObjectID> objectIDsForKey(std::string_view key) const;

  // Life-cycle hooks.
  virtual void awakeFromInsert() {}
  virtual void awakeFromFetch() {}
  virtual void willSave() {}
  virtual void didSave() {}
  virtual void prepareForDeletion() {}

  // "<Class: 0x...> (entity: Name; id: uri)".
  virtual std::string description() const;

  template <typename T>
  std::shared_ptr<T> self() {
    return std::dynamic_pointer_cast<T>(selfPtr());
  }

 private:
  friend class ManagedObjectContext;
  friend class ObjectAccess;
  friend class ContextOps;

  std::shared_ptr<ManagedObject> selfPtr() const;
  void checkAccess() const;
  void fire() const;  // fulfil a fault
  const RelationshipDescription& relationshipNamed(std::string_view key, bool toMany) const;

  const EntityDescription* entity_ = nullptr;
  std::shared_ptr<const ManagedObjectModel> model_;  // keeps entity_ valid
  ManagedObjectContext* context_ = nullptr;
  std::weak_ptr<ManagedObject> weakSelf_;
  ManagedObjectID id_;
  std::vector<base::Value> values_;
  std::vector<ManagedObjectID> toOne_;
  std::vector<std::vector<ManagedObjectID>> toMany_;
  ObjectFlags toManyLoaded_;
  ObjectFlags changedAttr_;
  ObjectFlags changedRel_;
  std::int64_t version_ = 0;
  bool fault_ = false;
  bool inserted_ = false;
  bool updated_ = false;
  bool deleted_ = false;
  bool noticePending_ = false;  // listed for the next objects-did-change
};

using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

// Class registry: fetches and inserts make objects of the class an entity
// names, so the application gets its own subclasses back. Any thread.
using ManagedObjectFactory = std::function<std::shared_ptr<ManagedObject>()>;
void registerManagedObjectClass(const std::string& className, ManagedObjectFactory factory);
template <typename T>
void registerManagedObjectClass(const std::string& className) {
  registerManagedObjectClass(className, [] { return std::make_shared<T>(); });
}
bool isManagedObjectClassRegistered(const std::string& className);
// An instance of the class, or a plain ManagedObject for an unknown name.
std::shared_ptr<ManagedObject> makeManagedObjectOfClass(const std::string& className);

}  // namespace store
