/*
 * Declares the finder and fetched-results controller functions. Most come in pairs, where the form
 * without a context runs in the calling thread's context. Because ObjectList is an optional
 * vector, a fetch that matched nothing gives an empty vector rather than none. The finder forms
 * differ only in which request builder and which runner they call. The controller forms differ
 * mainly in argument order and in whether they take a delegate.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/store/context.h"
#include "platform/store/fetched_results_controller.h"
#include "platform/store/predicate.h"

// Finders of an entity class. Lists are none when the fetch failed
// (reported); single finders answer null for none. Forms without a context
// use the calling thread's context. Fetches run synchronously on the
// context's queue.

using ObjectList = std::optional<std::vector<store::ManagedObjectPtr>>;

// Returns every object of the class, unsorted, in the given context.
ObjectList ST_findAllInContext(const std::string& entityClass, const store::ContextPtr& context);
ObjectList ST_findAll(const std::string& entityClass);
// Sorted by one term; ascending false reverses the order.
ObjectList ST_findAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                              bool ascending, const store::ContextPtr& context);
ObjectList ST_findAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                              bool ascending);
// Sorted and filtered by the predicate in a single request.
ObjectList ST_findAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                              bool ascending, const store::PredicatePtr& withPredicate,
                              const store::ContextPtr& context);
ObjectList ST_findAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                              bool ascending, const store::PredicatePtr& withPredicate);
// Filtered only; no sort order is requested.
ObjectList ST_findAllWithPredicate(const std::string& entityClass,
                                   const store::PredicatePtr& predicate,
                                   const store::ContextPtr& context);
ObjectList ST_findAllWithPredicate(const std::string& entityClass,
                                   const store::PredicatePtr& predicate);
// Returns objects whose attribute equals withValue, using the equality request builder.
ObjectList ST_findByAttribute(const std::string& entityClass, const std::string& attribute,
                              const base::Value& withValue, const store::ContextPtr& context);
ObjectList ST_findByAttribute(const std::string& entityClass, const std::string& attribute,
                              const base::Value& withValue);
// As above, ordered by andOrderBy; it is built from an equality predicate and the sorted finder.
ObjectList ST_findByAttribute(const std::string& entityClass, const std::string& attribute,
                              const base::Value& withValue, const std::string& andOrderBy,
                              bool ascending, const store::ContextPtr& context);
ObjectList ST_findByAttribute(const std::string& entityClass, const std::string& attribute,
                              const base::Value& withValue, const std::string& andOrderBy,
                              bool ascending);

// Returns the first of all objects of the class. No order is given, so this call does not decide
// which object comes first.
store::ManagedObjectPtr ST_findFirstInContext(const std::string& entityClass,
                                              const store::ContextPtr& context);
store::ManagedObjectPtr ST_findFirst(const std::string& entityClass);
// Returns the first object whose attribute equals withValue, using its own single-result request
// builder.
store::ManagedObjectPtr ST_findFirstByAttribute(const std::string& entityClass,
                                                const std::string& attribute,
                                                const base::Value& withValue,
                                                const store::ContextPtr& context);
store::ManagedObjectPtr ST_findFirstByAttribute(const std::string& entityClass,
                                                const std::string& attribute,
                                                const base::Value& withValue);
// Gives the object with the smallest value first when ascending is true, and the largest when it
// is false.
store::ManagedObjectPtr ST_findFirstOrderedByAttribute(const std::string& entityClass,
                                                       const std::string& attribute, bool ascending,
                                                       const store::ContextPtr& context);
store::ManagedObjectPtr ST_findFirstOrderedByAttribute(const std::string& entityClass,
                                                       const std::string& attribute,
                                                       bool ascending);
// Returns the first match of the predicate, without sorting.
store::ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                                  const store::PredicatePtr& predicate,
                                                  const store::ContextPtr& context);
store::ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                                  const store::PredicatePtr& predicate);
// Returns the first match in sorted order, so sortedBy and ascending decide which match wins.
store::ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                                  const store::PredicatePtr& predicate,
                                                  const std::string& sortedBy, bool ascending,
                                                  const store::ContextPtr& context);
store::ManagedObjectPtr ST_findFirstWithPredicate(const std::string& entityClass,
                                                  const store::PredicatePtr& predicate,
                                                  const std::string& sortedBy, bool ascending);
// Only the listed properties are fetched.
store::ManagedObjectPtr ST_findFirstWithPredicate(
    const std::string& entityClass, const store::PredicatePtr& predicate,
    const std::vector<std::string>& andRetrieveAttributes, const store::ContextPtr& context);
// Works in the calling thread's context, and the names are appended without being checked.
store::ManagedObjectPtr ST_findFirstWithPredicate(
    const std::string& entityClass, const store::PredicatePtr& predicate,
    const std::vector<std::string>& andRetrieveAttributes);
// In this sorted variant, the names are resolved through the entity's properties before they are
// fetched, and the context comes before the list.
store::ManagedObjectPtr ST_findFirstWithPredicate(
    const std::string& entityClass, const store::PredicatePtr& predicate,
    const std::string& sortedBy, bool ascending, const store::ContextPtr& context,
    const std::vector<std::string>& andRetrieveAttributes);
store::ManagedObjectPtr ST_findFirstWithPredicate(
    const std::string& entityClass, const store::PredicatePtr& predicate,
    const std::string& sortedBy, bool ascending,
    const std::vector<std::string>& andRetrieveAttributes);

// Fetched-results controllers of the store, working in the given context.
// Only the first may use a cache ("StoreStack-Cache-<class>"); it does not
// fetch, the others do (a failed fetch is reported). Null, reported, without
// a context. The controller holds its delegate weakly.
using FetchedResultsControllerPtr = store::FetchedResultsControllerPtr;
using FetchedResultsDelegatePtr = std::shared_ptr<store::FetchedResultsControllerDelegate>;

// Creates the controller without fetching. useFileCache selects the per-class cache name, and
// groupedBy is passed on as the section key.
FetchedResultsControllerPtr ST_fetchController(const std::string& entityClass,
                                               const store::FetchRequest& request,
                                               const FetchedResultsDelegatePtr& delegate,
                                               bool useFileCache, const std::string& groupedBy,
                                               const store::ContextPtr& context);
// Builds an unsorted, ungrouped controller over every object and fetches at once.
FetchedResultsControllerPtr ST_fetchAllWithDelegate(const std::string& entityClass,
                                                    const FetchedResultsDelegatePtr& delegate,
                                                    const store::ContextPtr& context);
FetchedResultsControllerPtr ST_fetchAllWithDelegate(const std::string& entityClass,
                                                    const FetchedResultsDelegatePtr& delegate);
// Takes the grouping key first, then the predicate and sort, and fetches at once.
FetchedResultsControllerPtr ST_fetchAllGroupedBy(const std::string& entityClass,
                                                 const std::string& groupedBy,
                                                 const store::PredicatePtr& withPredicate,
                                                 const std::string& sortedBy, bool ascending,
                                                 const FetchedResultsDelegatePtr& delegate,
                                                 const store::ContextPtr& context);
FetchedResultsControllerPtr ST_fetchAllGroupedBy(const std::string& entityClass,
                                                 const std::string& groupedBy,
                                                 const store::PredicatePtr& withPredicate,
                                                 const std::string& sortedBy, bool ascending,
                                                 const FetchedResultsDelegatePtr& delegate);
// Forms without a delegate pass a null delegate to the full form.
FetchedResultsControllerPtr ST_fetchAllGroupedBy(const std::string& entityClass,
                                                 const std::string& groupedBy,
                                                 const store::PredicatePtr& withPredicate,
                                                 const std::string& sortedBy, bool ascending,
                                                 const store::ContextPtr& context);
FetchedResultsControllerPtr ST_fetchAllGroupedBy(const std::string& entityClass,
                                                 const std::string& groupedBy,
                                                 const store::PredicatePtr& withPredicate,
                                                 const std::string& sortedBy, bool ascending);
// Uses the same request as ST_fetchAllGroupedBy, with the grouping key after the predicate and a
// null delegate.
FetchedResultsControllerPtr ST_fetchAllSortedBy(const std::string& entityClass,
                                                const std::string& sortTerm, bool ascending,
                                                const store::PredicatePtr& withPredicate,
                                                const std::string& groupBy,
                                                const store::ContextPtr& context);
FetchedResultsControllerPtr ST_fetchAllSortedBy(const std::string& entityClass,
                                                const std::string& sortTerm, bool ascending,
                                                const store::PredicatePtr& withPredicate,
                                                const std::string& groupBy);
// The full form of this group, to which the other ST_fetchAllSortedBy overloads forward.
FetchedResultsControllerPtr ST_fetchAllSortedBy(const std::string& entityClass,
                                                const std::string& sortTerm, bool ascending,
                                                const store::PredicatePtr& withPredicate,
                                                const std::string& groupBy,
                                                const FetchedResultsDelegatePtr& delegate,
                                                const store::ContextPtr& context);
FetchedResultsControllerPtr ST_fetchAllSortedBy(const std::string& entityClass,
                                                const std::string& sortTerm, bool ascending,
                                                const store::PredicatePtr& withPredicate,
                                                const std::string& groupBy,
                                                const FetchedResultsDelegatePtr& delegate);
