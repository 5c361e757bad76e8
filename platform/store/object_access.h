/*
 * Declares static calls through which a managed object reaches its context's internals; each takes
 * the context and the object. Relationship calls also take the relationship description, and the
 * to-many insert takes a position.
 */
#pragma once

// Internal bridge between objects and their context.

#include <memory>

#include "platform/store/context.h"
#include "platform/store/managed_object.h"

namespace store {

// Holds no state: every member is static, so callers need no instance.
class ObjectAccess {
 public:
  static void fulfill(ManagedObjectContext& c, ManagedObject& o);
  static void didChange(ManagedObjectContext& c, ManagedObject& o);
  static void loadToMany(ManagedObjectContext& c, ManagedObject& o,
                         const RelationshipDescription& r);
  static void setToOne(ManagedObjectContext& c, ManagedObject& o, const RelationshipDescription& r,
                       const std::shared_ptr<ManagedObject>& target);
  static void addToMany(ManagedObjectContext& c, ManagedObject& o, const RelationshipDescription& r,
                        const std::shared_ptr<ManagedObject>& target, std::size_t index);
  static void removeToMany(ManagedObjectContext& c, ManagedObject& o,
                           const RelationshipDescription& r, ManagedObject& target);
};

}  // namespace store
