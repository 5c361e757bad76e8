#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"
#include "platform/store/model.h"
#include "platform/store/object_id.h"

namespace store {

class ManagedObjectContext;

// The object's yes/no marks, one bit each: which attributes and which
// relationships changed, and which to-many lists are loaded. Every object
// carries them, so the three runs share one row of twelve bytes; a row
// longer than the inline bytes keeps its pointer there.
class ObjectFlags {
 public:
  class Run;
  // One bit of a run, read or written in place.
  class Bit {
   public:
    operator bool() const { return (*byte_ & mask_) != 0; }
    Bit& operator=(bool v) {
      *byte_ = static_cast<unsigned char>(v ? (*byte_ | mask_) : (*byte_ & ~mask_));
      return *this;
    }

   private:
    friend class Run;
    Bit(unsigned char* byte, unsigned char mask) : byte_(byte), mask_(mask) {}
    unsigned char* byte_;
    unsigned char mask_;
  };
  // The marks of the attributes, of the relationships, or of the loaded lists.
  class Run {
   public:
    std::size_t size() const { return n_; }
    Bit operator[](std::size_t i) const {
      const std::size_t b = from_ + i;
      return Bit(bits_ + b / 8, static_cast<unsigned char>(1u << (b % 8)));
    }
    void fill(bool v) const {
      for (std::size_t i = 0; i < n_; ++i) (*this)[i] = v;
    }
    std::vector<char> toVector() const {
      std::vector<char> out(n_);
      for (std::size_t i = 0; i < n_; ++i) out[i] = (*this)[i] ? 1 : 0;
      return out;
    }

   private:
    friend class ObjectFlags;
    Run(unsigned char* bits, std::size_t from, std::size_t n) : bits_(bits), from_(from), n_(n) {}
    unsigned char* bits_;
    std::size_t from_, n_;
  };

  ObjectFlags() = default;
  ~ObjectFlags() { release(); }
  ObjectFlags(const ObjectFlags&) = delete;
  ObjectFlags& operator=(const ObjectFlags&) = delete;

  // Room for every mark of an entity's objects, all clear.
  void assign(std::size_t attributes, std::size_t relationships) {
    release();
    attributes_ = static_cast<std::uint16_t>(attributes);
    relationships_ = static_cast<std::uint16_t>(relationships);
    if (bytes() > kInline) {
      auto* heap = new unsigned char[bytes()];
      std::memcpy(inline_, &heap, sizeof heap);
    }
    std::fill(bits(), bits() + bytes(), 0);
  }
  Run changedAttr() const { return Run(bits(), 0, attributes_); }
  Run changedRel() const { return Run(bits(), attributes_, relationships_); }
  Run toManyLoaded() const { return Run(bits(), attributes_ + relationships_, relationships_); }

 private:
  static constexpr std::size_t kInline = sizeof(unsigned char*);
  std::size_t bytes() const { return (attributes_ + 2u * relationships_ + 7u) / 8u; }
  // Runs write through a const row: the marks are the object's bookkeeping,
  // not its value.
  unsigned char* bits() const {
    if (bytes() <= kInline) return const_cast<unsigned char*>(inline_);
    unsigned char* p = nullptr;
    std::memcpy(&p, inline_, sizeof p);
    return p;
  }
  void release() {
    if (bytes() > kInline) delete[] bits();
    attributes_ = relationships_ = 0;
  }
  unsigned char inline_[kInline] = {};
  std::uint16_t attributes_ = 0;
  std::uint16_t relationships_ = 0;
};

// An object's relationship ids in one block: its to-one ids, then its
// to-many lists, as many of each as its entity has (the entity knows how
// many, so the block keeps no count).
class RelationSlots {
 public:
  using List = std::vector<ManagedObjectID>;
  RelationSlots() = default;
  RelationSlots(const RelationSlots&) = delete;
  RelationSlots& operator=(const RelationSlots&) = delete;

  void make(std::size_t ids, std::size_t lists) {
    if (!ids && !lists) return;
    block_ = ::operator new(ids * sizeof(ManagedObjectID) + lists * sizeof(List));
    std::uninitialized_value_construct_n(this->ids(), ids);
    std::uninitialized_value_construct_n(this->lists(ids), lists);
  }
  // The owner calls this with the counts it made the block with.
  void destroy(std::size_t ids, std::size_t lists) {
    if (!block_) return;
    std::destroy_n(this->lists(ids), lists);
    ::operator delete(block_);
    block_ = nullptr;
  }
  ManagedObjectID* ids() const { return static_cast<ManagedObjectID*>(block_); }
  List* lists(std::size_t ids) const { return reinterpret_cast<List*>(this->ids() + ids); }

 private:
  static_assert(sizeof(ManagedObjectID) % alignof(List) == 0);
  void* block_ = nullptr;
};

// One object of an entity, living in one context. Subclasses (registered by
// class name, below) add typed accessors and plain C++ members for state that
// is not stored. Threads: only on its context's queue (checked in debug
// builds when confinement checks are on).
class ManagedObject {
 public:
  ManagedObject() = default;
  virtual ~ManagedObject();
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

  ObjectFlags::Run changedAttr() const { return flags_.changedAttr(); }
  ObjectFlags::Run changedRel() const { return flags_.changedRel(); }
  ObjectFlags::Run toManyLoaded() const { return flags_.toManyLoaded(); }
  // By RelationshipDescription::slot().
  std::span<ManagedObjectID> toOne() const {
    return {slots_.ids(), entity_->toOneCount()};
  }
  std::span<std::vector<ManagedObjectID>> toMany() const {
    return {slots_.lists(entity_->toOneCount()), entity_->toManyCount()};
  }

  const EntityDescription* entity_ = nullptr;
  std::shared_ptr<const ManagedObjectModel> model_;  // keeps entity_ valid
  ManagedObjectContext* context_ = nullptr;
  std::weak_ptr<ManagedObject> weakSelf_;
  ManagedObjectID id_;
  std::vector<base::Value> values_;
  RelationSlots slots_;
  std::int64_t version_ = 0;
  ObjectFlags flags_;
  // Bits beside the flags' row: every object carries them.
  bool fault_ : 1 = false;
  bool inserted_ : 1 = false;
  bool updated_ : 1 = false;
  bool deleted_ : 1 = false;
  bool noticePending_ : 1 = false;  // listed for the next objects-did-change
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
