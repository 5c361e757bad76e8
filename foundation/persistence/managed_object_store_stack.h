#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/store/context.h"
#include "platform/store/fetch_request.h"
#include "platform/store/model.h"
#include "platform/store/sort_descriptor.h"

namespace store {
class FetchedResultsController;
}  // namespace store

// Fetch execution and the life cycle of an entity class's objects. The
// entity class is named by `entityClass` (its entity bears the same name).
// Forms without a context use the calling thread's context. Call on the
// context's queue, except fetches, which run synchronously on it.

// The results, or none on failure (reported).
std::optional<std::vector<store::ManagedObjectPtr>> ST_executeFetchRequest(
    const store::FetchRequest& request, const store::ContextPtr& context);
std::optional<std::vector<store::ManagedObjectPtr>> ST_executeFetchRequest(
    const store::FetchRequest& request);
// Limits the request to one result.
store::ManagedObjectPtr ST_executeFetchRequestAndReturnFirstObject(
    store::FetchRequest request, const store::ContextPtr& context);
store::ManagedObjectPtr ST_executeFetchRequestAndReturnFirstObject(store::FetchRequest request);
// Runs the controller's fetch on its context's queue; a failure is reported.
void ST_performFetch(store::FetchedResultsController& controller);

std::string ST_entityName(const std::string& entityClass);
const store::EntityDescription* ST_entityDescriptionInContext(const std::string& entityClass,
                                                              const store::ContextPtr& context);
const store::EntityDescription* ST_entityDescription(const std::string& entityClass);
// Descriptions of the named properties, in order; unknown names skipped.
std::vector<const store::PropertyDescription*> ST_propertiesNamed(
    const std::string& entityClass, const std::vector<std::string>& names);
std::vector<store::SortDescriptor> ST_sortAscending(bool ascending,
                                                    const std::vector<std::string>& attributes);
std::vector<store::SortDescriptor> ST_ascendingSortDescriptors(
    const std::vector<std::string>& attributes);
std::vector<store::SortDescriptor> ST_descendingSortDescriptors(
    const std::vector<std::string>& attributes);
void ST_setDefaultBatchSize(std::size_t batchSize);
std::size_t ST_defaultBatchSize();

store::ManagedObjectPtr ST_createInContext(const std::string& entityClass,
                                           const store::ContextPtr& context);
// Told of every object ST_createInContext makes on this thread while set (an
// import batch keeps what it found true with it); answers the previous one.
using ST_CreationObserver = void (*)(void* owner, const store::ManagedObjectPtr& object);
std::pair<ST_CreationObserver, void*> ST_setCreationObserver(ST_CreationObserver observer,
                                                             void* owner);
store::ManagedObjectPtr ST_createEntity(const std::string& entityClass);
bool ST_deleteInContext(const store::ManagedObjectPtr& object, const store::ContextPtr& context);
bool ST_deleteEntity(const store::ManagedObjectPtr& object);
bool ST_deleteAllMatchingPredicate(const std::string& entityClass,
                                   const store::PredicatePtr& predicate,
                                   const store::ContextPtr& context);
bool ST_deleteAllMatchingPredicate(const std::string& entityClass,
                                   const store::PredicatePtr& predicate);
// Deletes every object of the entity in the context; nothing is saved.
bool ST_truncateAllInContext(const std::string& entityClass, const store::ContextPtr& context);
bool ST_truncateAll(const std::string& entityClass);
// The same object in another context; none (reported) when it is not there.
store::ManagedObjectPtr ST_inContext(const store::ManagedObjectPtr& object,
                                     const store::ContextPtr& context);
store::ManagedObjectPtr ST_inThreadContext(const store::ManagedObjectPtr& object);
