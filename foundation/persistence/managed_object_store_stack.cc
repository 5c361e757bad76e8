/*
 * Runs fetch requests, and creates, finds and deletes managed objects for an entity class.
 * Fetches, controller fetches and ST_inContext run inside the context's performAndWait and send
 * failures to StoreStack::handleErrors; the callers then get an empty optional or null. Creation
 * and deletion act on the context directly, and nothing here saves. Entity lookup and insertion
 * first try per-class hooks and otherwise fall back to the coordinator's model or insertNewObject.
 * Two pieces of state are shared: a default batch size guarded by a mutex, and a thread-local
 * creation observer that is told of each object created.
 */
#include "foundation/persistence/managed_object_store_stack.h"

#include <mutex>

#include "foundation/persistence/entity_class_hooks.h"
#include "foundation/persistence/managed_object_context_store_threading.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_requests.h"
#include "foundation/persistence/store_stack.h"
#include "platform/store/fetched_results_controller.h"

using store::ContextPtr;
using store::FetchRequest;
using store::ManagedObjectPtr;

namespace {
// Guards gBatchSize, which starts at 20 until ST_setDefaultBatchSize changes it. The sorted
// request builders read it for each request.
std::mutex gBatchLock;
std::size_t gBatchSize = 20;
}  // namespace

std::optional<std::vector<ManagedObjectPtr>> ST_executeFetchRequest(const FetchRequest& request,
                                                                    const ContextPtr& context) {
  // A null context returns nullopt without reporting anything.
  if (!context) return std::nullopt;
  std::optional<std::vector<ManagedObjectPtr>> results;
  base::Error error;
  // The lambda runs synchronously on the context's queue. That is why results and error can be
  // captured by reference and read once performAndWait returns.
  context->performAndWait([&] {
    try {
      results = context->executeFetchRequest(request, &error);
    } catch (const base::Exception& e) {
      // A thrown base::Exception becomes an error in kCocoaErrorDomain, with code 0 and the
      // exception's reason. It is then reported like a returned error and does not leave this
      // function.
      error = base::Error::withDescription(base::kCocoaErrorDomain, 0, e.reason());
    }
  });
  // Failure is judged by the missing result, not by the error. An empty vector counts as success
  // and is not reported.
  if (!results) StoreStack::handleErrors(error);
  return results;
}

std::optional<std::vector<ManagedObjectPtr>> ST_executeFetchRequest(const FetchRequest& request) {
  return ST_executeFetchRequest(request, ST_contextForCurrentThread());
}

ManagedObjectPtr ST_executeFetchRequestAndReturnFirstObject(FetchRequest request,
                                                            const ContextPtr& context) {
  // The limit is set on the by-value copy, so the caller's request keeps its own fetchLimit.
  request.fetchLimit = 1;
  auto results = ST_executeFetchRequest(request, context);
  // A failed fetch, which has already been reported, and a fetch with no matches both give
  // nullptr.
  if (!results || results->empty()) return nullptr;
  return results->front();
}

ManagedObjectPtr ST_executeFetchRequestAndReturnFirstObject(FetchRequest request) {
  return ST_executeFetchRequestAndReturnFirstObject(std::move(request),
                                                    ST_contextForCurrentThread());
}

void ST_performFetch(store::FetchedResultsController& controller) {
  base::Error error;
  bool ok = false;
  // Runs on the controller's own context. That context is used without a null check.
  controller.managedObjectContext()->performAndWait([&] { ok = controller.performFetch(&error); });
  if (!ok) StoreStack::handleErrors(error);
}

// An entity's name is its class name. The request builders and the lookups below rely on this
// mapping.
std::string ST_entityName(const std::string& entityClass) { return entityClass; }

const store::EntityDescription* ST_entityDescriptionInContext(const std::string& entityClass,
                                                              const ContextPtr& context) {
  // A registered hook takes precedence, even when the context is null.
  if (auto hook = ST_entityLookupHook(entityClass)) return hook(context);
  if (!context) return nullptr;
  auto coordinator = context->persistentStoreCoordinator();
  // A missing coordinator or model gives nullptr and reports no error.
  if (!coordinator || !coordinator->managedObjectModel()) return nullptr;
  return coordinator->managedObjectModel()->entity(ST_entityName(entityClass));
}

const store::EntityDescription* ST_entityDescription(const std::string& entityClass) {
  return ST_entityDescriptionInContext(entityClass, ST_contextForCurrentThread());
}

std::vector<const store::PropertyDescription*> ST_propertiesNamed(
    const std::string& entityClass, const std::vector<std::string>& names) {
  std::vector<const store::PropertyDescription*> properties;
  // Always looks in the calling thread's context. With no entity found, the result is empty.
  const store::EntityDescription* entity = ST_entityDescription(entityClass);
  if (!entity) return properties;
  for (const auto& name : names)
    if (const auto* p = entity->property(name)) properties.push_back(p);
  return properties;
}

std::vector<store::SortDescriptor> ST_sortAscending(bool ascending,
                                                    const std::vector<std::string>& attributes) {
  std::vector<store::SortDescriptor> descriptors;
  for (const auto& name : attributes) descriptors.emplace_back(name, ascending);
  return descriptors;
}

std::vector<store::SortDescriptor> ST_ascendingSortDescriptors(
    const std::vector<std::string>& attributes) {
  return ST_sortAscending(true, attributes);
}

std::vector<store::SortDescriptor> ST_descendingSortDescriptors(
    const std::vector<std::string>& attributes) {
  return ST_sortAscending(false, attributes);
}

// Affects only requests built after this call.
void ST_setDefaultBatchSize(std::size_t batchSize) {
  std::lock_guard<std::mutex> lock(gBatchLock);
  gBatchSize = batchSize;
}

std::size_t ST_defaultBatchSize() {
  std::lock_guard<std::mutex> lock(gBatchLock);
  return gBatchSize;
}

namespace {
// These two values are per thread. Setting an observer on one thread never notifies it of objects
// created on another.
thread_local ST_CreationObserver tCreationObserver = nullptr;
thread_local void* tCreationObserverOwner = nullptr;
}  // namespace

std::pair<ST_CreationObserver, void*> ST_setCreationObserver(ST_CreationObserver observer,
                                                             void* owner) {
  // Returns the pair that was in place, so the caller can restore it when its batch ends and
  // nested setters unwind correctly.
  std::pair<ST_CreationObserver, void*> previous{tCreationObserver, tCreationObserverOwner};
  tCreationObserver = observer;
  tCreationObserverOwner = owner;
  return previous;
}

ManagedObjectPtr ST_createInContext(const std::string& entityClass, const ContextPtr& context) {
  if (!context) return nullptr;
  ManagedObjectPtr object;
  if (auto hook = ST_insertHook(entityClass))
    object = hook(context);
  else
    object = context->insertNewObject(ST_entityName(entityClass));
  // The observer is told only of non-null objects, whether the hook made them or insertNewObject
  // did.
  if (object && tCreationObserver) tCreationObserver(tCreationObserverOwner, object);
  return object;
}

ManagedObjectPtr ST_createEntity(const std::string& entityClass) {
  return ST_createInContext(entityClass, ST_contextForCurrentThread());
}

bool ST_deleteInContext(const ManagedObjectPtr& object, const ContextPtr& context) {
  // Always returns true, even when the object or context is null. The delete stays unsaved in the
  // context.
  if (object && context) context->deleteObject(object);
  return true;
}

bool ST_deleteEntity(const ManagedObjectPtr& object) {
  // Deletes from the object's own context. An object with no context is left alone, and the result
  // is still true.
  if (!object || !object->managedObjectContext()) return true;
  object->managedObjectContext()->deleteObject(object);
  return true;
}

bool ST_deleteAllMatchingPredicate(const std::string& entityClass,
                                   const store::PredicatePtr& predicate,
                                   const ContextPtr& context) {
  FetchRequest request = ST_requestAllWithPredicate(entityClass, predicate, context);
  // Asks for matches without their property values, since the objects are only deleted.
  request.includesPropertyValues = false;
  auto matches = ST_executeFetchRequest(request, context);
  // The failed fetch was already reported by ST_executeFetchRequest; the result is still true.
  if (!matches) return true;
  // Deletes run directly on the context, outside performAndWait, unlike the fetch before them.
  for (const auto& object : *matches) context->deleteObject(object);
  return true;
}

bool ST_deleteAllMatchingPredicate(const std::string& entityClass,
                                   const store::PredicatePtr& predicate) {
  return ST_deleteAllMatchingPredicate(entityClass, predicate, ST_contextForCurrentThread());
}

bool ST_truncateAllInContext(const std::string& entityClass, const ContextPtr& context) {
  // No results, including a failed fetch, means nothing is deleted and the result is still true.
  auto all = ST_findAllInContext(entityClass, context);
  if (!all) return true;
  for (const auto& object : *all) context->deleteObject(object);
  return true;
}

bool ST_truncateAll(const std::string& entityClass) {
  return ST_truncateAllInContext(entityClass, ST_contextForCurrentThread());
}

ManagedObjectPtr ST_inContext(const ManagedObjectPtr& object, const ContextPtr& context) {
  if (!object || !context) return nullptr;
  base::Error error;
  ManagedObjectPtr found;
  // Looks the object up by its objectID in the target context, on that context's queue.
  context->performAndWait(
      [&] { found = context->existingObjectWithID(object->objectID(), &error); });
  // A missing object is reported, and the result is nullptr.
  if (!found) StoreStack::handleErrors(error);
  return found;
}

ManagedObjectPtr ST_inThreadContext(const ManagedObjectPtr& object) {
  return ST_inContext(object, ST_contextForCurrentThread());
}
