#pragma once

#include <cstddef>
#include <string>

#include "platform/base/value.h"
#include "platform/store/context.h"
#include "platform/store/predicate.h"

// Counts and aggregates of an entity class. Fetches run synchronously on
// the context's queue; failures are reported and count as 0.

std::size_t ST_countOfEntitiesWithContext(const std::string& entityClass,
                                          const store::ContextPtr& context);
std::size_t ST_countOfEntities(const std::string& entityClass);
std::size_t ST_countOfEntitiesWithPredicate(const std::string& entityClass,
                                            const store::PredicatePtr& predicate,
                                            const store::ContextPtr& context);
// Counts in the default context, from any thread.
std::size_t ST_countOfEntitiesWithPredicate(const std::string& entityClass,
                                            const store::PredicatePtr& predicate);
base::Value ST_numberOfEntitiesWithContext(const std::string& entityClass,
                                           const store::ContextPtr& context);
base::Value ST_numberOfEntities(const std::string& entityClass);
base::Value ST_numberOfEntitiesWithPredicate(const std::string& entityClass,
                                             const store::PredicatePtr& predicate,
                                             const store::ContextPtr& context);
// Counts in the calling thread's context.
base::Value ST_numberOfEntitiesWithPredicate(const std::string& entityClass,
                                             const store::PredicatePtr& predicate);
bool ST_hasAtLeastOneEntityInContext(const std::string& entityClass,
                                     const store::ContextPtr& context);
bool ST_hasAtLeastOneEntity(const std::string& entityClass);
// `function` is an aggregate's name ("sum", "max:", ...); the value is null
// when nothing matched (or absent when the fetch failed).
base::Value ST_aggregateOperation(const std::string& entityClass, const std::string& function,
                                  const std::string& onAttribute,
                                  const store::PredicatePtr& withPredicate,
                                  const store::ContextPtr& context);
// In the default context.
base::Value ST_aggregateOperation(const std::string& entityClass, const std::string& function,
                                  const std::string& onAttribute,
                                  const store::PredicatePtr& withPredicate);

// The largest value of the attribute among all objects of the receiver's
// entity (calling thread's context).
base::Value ST_maxValueFor(const store::ManagedObjectPtr& object, const std::string& attribute);
// The receiver when its value of the attribute is the entity's smallest, else none.
store::ManagedObjectPtr ST_objectWithMinValueFor(const store::ManagedObjectPtr& object,
                                                 const std::string& attribute);
store::ManagedObjectPtr ST_objectWithMinValueFor(const store::ManagedObjectPtr& object,
                                                 const std::string& attribute,
                                                 const store::ContextPtr& context);
