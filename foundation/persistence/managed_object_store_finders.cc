/*
 * Finds objects of an entity class by pairing a request builder from the request helpers with one
 * of two runners. ST_executeFetchRequest returns lists, and
 * ST_executeFetchRequestAndReturnFirstObject returns single objects. Each form without a context
 * forwards to its matching form with ST_contextForCurrentThread. The second half builds
 * fetched-results controllers: ST_fetchController creates one with an optional per-class cache
 * name and sets its delegate. The fetchAll forms pass that controller through fetched, which runs
 * ST_performFetch on it. None of these functions keeps state of its own.
 */
#include "foundation/persistence/managed_object_store_finders.h"

#include "foundation/persistence/managed_object_context_store_threading.h"
#include "foundation/persistence/managed_object_store_requests.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/store_stack.h"

using store::ContextPtr;
using store::FetchRequest;
using store::ManagedObjectPtr;
using store::PredicatePtr;

namespace {
// A shorthand for the calling thread's context, used by every form here that takes no context.
ContextPtr current() { return ST_contextForCurrentThread(); }
}  // namespace

// Requests every object of the class with ST_requestAllInContext and returns the list result of
// ST_executeFetchRequest unchanged.
ObjectList ST_findAllInContext(const std::string& entityClass, const ContextPtr& context) {
  return ST_executeFetchRequest(ST_requestAllInContext(entityClass, context), context);
}

ObjectList ST_findAll(const std::string& entityClass) {
  return ST_findAllInContext(entityClass, current());
}

// ST_requestAllSortedBy sets up sorting from the term and direction, and no predicate narrows the
// result.
ObjectList ST_findAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                              bool ascending, const ContextPtr& context) {
  return ST_executeFetchRequest(ST_requestAllSortedBy(entityClass, sortTerm, ascending, context),
                                context);
}

ObjectList ST_findAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                              bool ascending) {
  return ST_findAllSortedBy(entityClass, sortTerm, ascending, current());
}

// Works like the unfiltered sorted form, with the predicate added to the same request by
// ST_requestAllSortedBy.
ObjectList ST_findAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                              bool ascending, const PredicatePtr& withPredicate,
                              const ContextPtr& context) {
  return ST_executeFetchRequest(
      ST_requestAllSortedBy(entityClass, sortTerm, ascending, withPredicate, context), context);
}

ObjectList ST_findAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                              bool ascending, const PredicatePtr& withPredicate) {
  return ST_findAllSortedBy(entityClass, sortTerm, ascending, withPredicate, current());
}

// Filters without sorting, because no sort term is passed to ST_requestAllWithPredicate.
ObjectList ST_findAllWithPredicate(const std::string& entityClass, const PredicatePtr& predicate,
                                   const ContextPtr& context) {
  return ST_executeFetchRequest(ST_requestAllWithPredicate(entityClass, predicate, context),
                                context);
}

ObjectList ST_findAllWithPredicate(const std::string& entityClass, const PredicatePtr& predicate) {
  return ST_findAllWithPredicate(entityClass, predicate, current());
}

// Builds the equality request with ST_requestAllWhere. The ordered overload below builds its
// predicate another way.
ObjectList ST_findByAttribute(const std::string& entityClass, const std::string& attribute,
                              const base::Value& withValue, const ContextPtr& context) {
  return ST_executeFetchRequest(ST_requestAllWhere(entityClass, attribute, withValue, context),
                                context);
}

ObjectList ST_findByAttribute(const std::string& entityClass, const std::string& attribute,
                              const base::Value& withValue) {
  return ST_findByAttribute(entityClass, attribute, withValue, current());
}

ObjectList ST_findByAttribute(const std::string& entityClass, const std::string& attribute,
                              const base::Value& withValue, const std::string& andOrderBy,
                              bool ascending, const ContextPtr& context) {
  // Turns the attribute test into a predicate with ST_attributeEqualsPredicate and reuses the
  // sorted, filtered finder. There, andOrderBy and ascending act as sortTerm and ascending.
  return ST_findAllSortedBy(entityClass, andOrderBy, ascending,
                            ST_attributeEqualsPredicate(attribute, withValue), context);
}

ObjectList ST_findByAttribute(const std::string& entityClass, const std::string& attribute,
                              const base::Value& withValue, const std::string& andOrderBy,
                              bool ascending) {
  return ST_findByAttribute(entityClass, attribute, withValue, andOrderBy, ascending, current());
}

ManagedObjectPtr ST_findFirstInContext(const std::string& entityClass, const ContextPtr& context) {
  // Uses the same all-objects request as ST_findAllInContext, but the runner returns only the
  // first object, or null when nothing matched.
  return ST_executeFetchRequestAndReturnFirstObject(ST_requestAllInContext(entityClass, context),
                                                    context);
}

ManagedObjectPtr ST_findFirst(const std::string& entityClass) {
  return ST_findFirstInContext(entityClass, current());
}

ManagedObjectPtr ST_findFirstByAttribute(const std::string& entityClass,
                                         const std::string& attribute, const base::Value& withValue,
                                         const ContextPtr& context) {
  // Uses the dedicated ST_requestFirstByAttribute builder rather than ST_requestAllWhere.
  return ST_executeFetchRequestAndReturnFirstObject(
      ST_requestFirstByAttribute(entityClass, attribute, withValue, context), context);
}

ManagedObjectPtr ST_findFirstByAttribute(const std::string& entityClass,
                                         const std::string& attribute,
                                         const base::Value& withValue) {
  return ST_findFirstByAttribute(entityClass, attribute, withValue, current());
}

ManagedObjectPtr ST_findFirstOrderedByAttribute(const std::string& entityClass,
                                                const std::string& attribute, bool ascending,
                                                const ContextPtr& context) {
  // Returns the first object in sorted order. With ascending true this is the one with the
  // smallest attribute value; with false, the largest.
  return ST_executeFetchRequestAndReturnFirstObject(
      ST_requestAllSortedBy(entityClass, attribute, ascending, context), context);
}

ManagedObjectPtr ST_findFirstOrderedByAttribute(const std::string& entityClass,
                                                const std::string& attribute, bool ascending) {
  return ST_findFirstOrderedByAttribute(entityClass, attribute, ascending, current());
}

ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                           const PredicatePtr& predicate,
                                           const ContextPtr& context) {
  // Builds its request with ST_requestFirstWithPredicate. The sorted overloads below use
  // ST_requestAllSortedBy instead.
  return ST_executeFetchRequestAndReturnFirstObject(
      ST_requestFirstWithPredicate(entityClass, predicate, context), context);
}

ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                           const PredicatePtr& predicate) {
  return ST_findFirstWithPredicate(entityClass, predicate, current());
}

ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                           const PredicatePtr& predicate,
                                           const std::string& sortedBy, bool ascending,
                                           const ContextPtr& context) {
  // Sorting decides which match counts as first. For example, sortedBy "date" with ascending false
  // picks the latest date among the matches.
  return ST_executeFetchRequestAndReturnFirstObject(
      ST_requestAllSortedBy(entityClass, sortedBy, ascending, predicate, context), context);
}

ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                           const PredicatePtr& predicate,
                                           const std::string& sortedBy, bool ascending) {
  return ST_findFirstWithPredicate(entityClass, predicate, sortedBy, ascending, current());
}

ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                           const PredicatePtr& predicate,
                                           const std::vector<std::string>& andRetrieveAttributes,
                                           const ContextPtr& context) {
  FetchRequest request = ST_requestAllWithPredicate(entityClass, predicate, context);
  // Each listed name is appended to propertiesToFetch as it stands, with no check against the
  // entity. An empty list adds nothing.
  for (const auto& name : andRetrieveAttributes) request.propertiesToFetch.emplace_back(name);
  // The request is moved into the runner because it is not used again here.
  return ST_executeFetchRequestAndReturnFirstObject(std::move(request), context);
}

ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                           const PredicatePtr& predicate,
                                           const std::vector<std::string>& andRetrieveAttributes) {
  return ST_findFirstWithPredicate(entityClass, predicate, andRetrieveAttributes, current());
}

ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                           const PredicatePtr& predicate,
                                           const std::string& sortedBy, bool ascending,
                                           const ContextPtr& context,
                                           const std::vector<std::string>& andRetrieveAttributes) {
  FetchRequest request =
      ST_requestAllSortedBy(entityClass, sortedBy, ascending, predicate, context);
  // Unlike the unsorted overload, the names go through ST_propertiesNamed, and only the names of
  // the properties it returns are appended.
  for (const auto* property : ST_propertiesNamed(entityClass, andRetrieveAttributes))
    request.propertiesToFetch.emplace_back(property->name());
  return ST_executeFetchRequestAndReturnFirstObject(std::move(request), context);
}

ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                           const PredicatePtr& predicate,
                                           const std::string& sortedBy, bool ascending,
                                           const std::vector<std::string>& andRetrieveAttributes) {
  // The full form takes the context before the attribute list, which differs from the unsorted
  // attribute overloads.
  return ST_findFirstWithPredicate(entityClass, predicate, sortedBy, ascending, current(),
                                   andRetrieveAttributes);
}

// --- Fetched-results controllers ---

FetchedResultsControllerPtr ST_fetchController(const std::string& entityClass,
                                               const FetchRequest& request,
                                               const FetchedResultsDelegatePtr& delegate,
                                               bool useFileCache, const std::string& groupedBy,
                                               const ContextPtr& context) {
  // Without a context no controller is created: the error is reported and null is returned.
  if (!context) {
    StoreStack::handleErrors(base::Error::withDescription(
        base::kCocoaErrorDomain, 0, "A fetched-results controller needs a context"));
    return nullptr;
  }
  // The cache name is the class name after a fixed prefix, so "Person" gives
  // "StoreStack-Cache-Person". An empty name is passed when no cache is wanted.
  std::string cache = useFileCache ? "StoreStack-Cache-" + entityClass : std::string();
  auto controller = store::FetchedResultsController::create(request, context, groupedBy, cache);
  // The delegate is set as given, including the null passed by the forms that take none.
  controller->setDelegate(delegate);
  return controller;
}

namespace {
FetchedResultsControllerPtr fetched(FetchedResultsControllerPtr controller) {
  // The fetch runs only when a controller was made, so the null from a missing context passes
  // through without a fetch.
  if (controller) ST_performFetch(*controller);
  return controller;
}
}  // namespace

FetchedResultsControllerPtr ST_fetchAllWithDelegate(const std::string& entityClass,
                                                    const FetchedResultsDelegatePtr& delegate,
                                                    const ContextPtr& context) {
  // Every fetchAll form passes false for useFileCache, so a cache is used only by calling
  // ST_fetchController directly. This form sets no sort and no grouping.
  return fetched(ST_fetchController(entityClass, ST_requestAllInContext(entityClass, context),
                                    delegate, false, "", context));
}

FetchedResultsControllerPtr ST_fetchAllWithDelegate(const std::string& entityClass,
                                                    const FetchedResultsDelegatePtr& delegate) {
  return ST_fetchAllWithDelegate(entityClass, delegate, current());
}

FetchedResultsControllerPtr ST_fetchAllGroupedBy(const std::string& entityClass,
                                                 const std::string& groupedBy,
                                                 const PredicatePtr& withPredicate,
                                                 const std::string& sortedBy, bool ascending,
                                                 const FetchedResultsDelegatePtr& delegate,
                                                 const ContextPtr& context) {
  // Builds a sorted, filtered request; the controller then splits the results into sections by
  // groupedBy.
  FetchRequest request =
      ST_requestAllSortedBy(entityClass, sortedBy, ascending, withPredicate, context);
  return fetched(ST_fetchController(entityClass, request, delegate, false, groupedBy, context));
}

FetchedResultsControllerPtr ST_fetchAllGroupedBy(const std::string& entityClass,
                                                 const std::string& groupedBy,
                                                 const PredicatePtr& withPredicate,
                                                 const std::string& sortedBy, bool ascending,
                                                 const FetchedResultsDelegatePtr& delegate) {
  return ST_fetchAllGroupedBy(entityClass, groupedBy, withPredicate, sortedBy, ascending, delegate,
                              current());
}

FetchedResultsControllerPtr ST_fetchAllGroupedBy(const std::string& entityClass,
                                                 const std::string& groupedBy,
                                                 const PredicatePtr& withPredicate,
                                                 const std::string& sortedBy, bool ascending,
                                                 const ContextPtr& context) {
  // Forms without a delegate pass null and forward to the full form.
  return ST_fetchAllGroupedBy(entityClass, groupedBy, withPredicate, sortedBy, ascending, nullptr,
                              context);
}

FetchedResultsControllerPtr ST_fetchAllGroupedBy(const std::string& entityClass,
                                                 const std::string& groupedBy,
                                                 const PredicatePtr& withPredicate,
                                                 const std::string& sortedBy, bool ascending) {
  return ST_fetchAllGroupedBy(entityClass, groupedBy, withPredicate, sortedBy, ascending, nullptr,
                              current());
}

FetchedResultsControllerPtr ST_fetchAllSortedBy(const std::string& entityClass,
                                                const std::string& sortTerm, bool ascending,
                                                const PredicatePtr& withPredicate,
                                                const std::string& groupBy,
                                                const ContextPtr& context) {
  // Builds the same controller as ST_fetchAllGroupedBy, but the grouping key comes after the
  // predicate instead of first. This form passes a null delegate.
  return ST_fetchAllSortedBy(entityClass, sortTerm, ascending, withPredicate, groupBy, nullptr,
                             context);
}

FetchedResultsControllerPtr ST_fetchAllSortedBy(const std::string& entityClass,
                                                const std::string& sortTerm, bool ascending,
                                                const PredicatePtr& withPredicate,
                                                const std::string& groupBy) {
  return ST_fetchAllSortedBy(entityClass, sortTerm, ascending, withPredicate, groupBy, nullptr,
                             current());
}

FetchedResultsControllerPtr ST_fetchAllSortedBy(const std::string& entityClass,
                                                const std::string& sortTerm, bool ascending,
                                                const PredicatePtr& withPredicate,
                                                const std::string& groupBy,
                                                const FetchedResultsDelegatePtr& delegate,
                                                const ContextPtr& context) {
  // The full form, to which the other ST_fetchAllSortedBy overloads forward.
  FetchRequest request =
      ST_requestAllSortedBy(entityClass, sortTerm, ascending, withPredicate, context);
  return fetched(ST_fetchController(entityClass, request, delegate, false, groupBy, context));
}

FetchedResultsControllerPtr ST_fetchAllSortedBy(const std::string& entityClass,
                                                const std::string& sortTerm, bool ascending,
                                                const PredicatePtr& withPredicate,
                                                const std::string& groupBy,
                                                const FetchedResultsDelegatePtr& delegate) {
  return ST_fetchAllSortedBy(entityClass, sortTerm, ascending, withPredicate, groupBy, delegate,
                             current());
}
