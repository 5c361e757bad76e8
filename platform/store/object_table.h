#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/store/managed_object.h"

namespace store {

// The objects a context holds, found by id. A flat table of the objects
// themselves, each under its own id: a context may hold every row of a long
// import, and a node per object with a copy of its id costs three times as
// much. A control byte per slot keeps a look-up from reading the objects it
// passes. An object's id must not change while it is in a table (take it
// out, change it, put it back).
class ObjectTable {
 public:
  ObjectTable() = default;
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The object held under that id, or null.
  const ManagedObjectPtr* find(const ManagedObjectID& id) const {
    if (!capacity_) return nullptr;
    const std::size_t h = mix(id);
    const std::uint8_t tag = tagOf(h);
    for (std::size_t i = h & mask(), n = 0; n < capacity_; i = (i + 1) & mask(), ++n) {
      if (ctrl_[i] == kEmpty) return nullptr;
      if (ctrl_[i] == tag && slots_[i]->objectID() == id) return &slots_[i];
    }
    return nullptr;
  }

  // Holds the object under its id, in place of one held under the same id.
  void put(ManagedObjectPtr o) {
    if (std::size_t i = indexOf(o->objectID()); i != kNone) {
      slots_[i] = std::move(o);
      return;
    }
    if ((size_ + deleted_ + 1) * 8 > capacity_ * 7) grow(size_ + 1);
    place(std::move(o));
  }

  // Holds the object, whose id is known to be held by none.
  void putAbsent(ManagedObjectPtr o) {
    if ((size_ + deleted_ + 1) * 8 > capacity_ * 7) grow(size_ + 1);
    place(std::move(o));
  }
  // Lets go of the object under that id; returns it (null when none).
  ManagedObjectPtr take(const ManagedObjectID& id) {
    const std::size_t i = indexOf(id);
    if (i == kNone) return nullptr;
    return takeAt(i);
  }
  // The same for the slot find() answered, without a second look-up.
  ManagedObjectPtr take(const ManagedObjectPtr* found) {
    return takeAt(static_cast<std::size_t>(found - slots_.get()));
  }

  // Lets go of every object; keeps the room.
  void clear() {
    for (std::size_t i = 0; i < capacity_; ++i) {
      if (ctrl_[i] & kFull) slots_[i].reset();
      ctrl_[i] = kEmpty;
    }
    size_ = deleted_ = 0;
  }

  // Gives back room that a quarter of it would do.
  void shrink() {
    if (size_ == 0) {
      ctrl_.reset();
      slots_.reset();
      capacity_ = deleted_ = 0;
    } else if (size_ * 4 < capacity_ && capacity_ > 16) {
      grow(size_);
    }
  }

  // Room for n objects without growing.
  void reserve(std::size_t n) {
    if ((n + deleted_) * 8 > capacity_ * 7) grow(n);
  }

  // The held objects, in no particular order.
  class const_iterator {
   public:
    const ManagedObjectPtr& operator*() const { return t_->slots_[i_]; }
    const_iterator& operator++() {
      ++i_;
      skip();
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    friend class ObjectTable;
    const_iterator(const ObjectTable* t, std::size_t i) : t_(t), i_(i) { skip(); }
    void skip() {
      while (i_ < t_->capacity_ && !(t_->ctrl_[i_] & kFull)) ++i_;
    }
    const ObjectTable* t_;
    std::size_t i_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, capacity_); }

 private:
  static constexpr std::uint8_t kEmpty = 0, kDeleted = 1, kFull = 0x80;
  static constexpr std::size_t kNone = ~std::size_t{0};

  // Spreads the id's hash over the high bits, which pick the slot and tag.
  static std::size_t mix(const ManagedObjectID& id) {
    std::uint64_t h = static_cast<std::uint64_t>(id.hash()) * 0x9e3779b97f4a7c15u;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  static std::uint8_t tagOf(std::size_t h) {
    return static_cast<std::uint8_t>(kFull | ((h >> 57) & 0x7f));
  }
  std::size_t mask() const { return capacity_ - 1; }

  ManagedObjectPtr takeAt(std::size_t i) {
    ManagedObjectPtr o = std::move(slots_[i]);
    // A slot that ends its run can be free again; else probes must go on past it.
    if (ctrl_[(i + 1) & mask()] == kEmpty) {
      ctrl_[i] = kEmpty;
    } else {
      ctrl_[i] = kDeleted;
      ++deleted_;
    }
    --size_;
    return o;
  }

  std::size_t indexOf(const ManagedObjectID& id) const {
    const ManagedObjectPtr* p = find(id);
    return p ? static_cast<std::size_t>(p - slots_.get()) : kNone;
  }

  // Into the first free slot of its run; the id is known to be absent.
  void place(ManagedObjectPtr o) {
    const std::size_t h = mix(o->objectID());
    std::size_t i = h & mask();
    while (ctrl_[i] & kFull) i = (i + 1) & mask();
    if (ctrl_[i] == kDeleted) --deleted_;
    ctrl_[i] = tagOf(h);
    slots_[i] = std::move(o);
    ++size_;
  }

  void grow(std::size_t n) {
    std::size_t cap = 16;
    while (n * 8 > cap * 7) cap *= 2;
    auto oldCtrl = std::move(ctrl_);
    auto oldSlots = std::move(slots_);
    const std::size_t oldCap = capacity_;
    ctrl_ = std::make_unique<std::uint8_t[]>(cap);  // zeroed: all empty
    slots_ = std::make_unique<ManagedObjectPtr[]>(cap);
    capacity_ = cap;
    size_ = deleted_ = 0;
    for (std::size_t i = 0; i < oldCap; ++i)
      if (oldCtrl[i] & kFull) place(std::move(oldSlots[i]));
  }

  std::unique_ptr<std::uint8_t[]> ctrl_;
  std::unique_ptr<ManagedObjectPtr[]> slots_;
  std::size_t capacity_ = 0;  // a power of two, or 0
  std::size_t size_ = 0;
  std::size_t deleted_ = 0;
};

}  // namespace store
