/*
 * Builds store::FetchRequest values for an entity class without running them. Every builder goes
 * through ST_createFetchRequestInContext, which picks the entity name. The other builders then add
 * to that request: a predicate, a fetchLimit of 1 for the "First" forms, or a batch size and sort
 * descriptors for the sorted forms. Each overload without a context passes
 * ST_contextForCurrentThread(), and requests are returned by value, so callers may change them
 * freely.
 */
#include "foundation/persistence/managed_object_store_requests.h"

#include "foundation/persistence/managed_object_context_store_threading.h"
#include "foundation/persistence/managed_object_store_stack.h"

using store::ContextPtr;
using store::FetchRequest;
using store::PredicatePtr;

namespace {

// Splits at every comma and keeps empty pieces. For example, "name,age" gives ["name", "age"],
// "a," gives ["a", ""] and "" gives [""]. On the last pass find returns npos, so substr takes the
// rest of the string and the loop ends after pushing it.
std::vector<std::string> splitSortTerm(const std::string& term) {
  std::vector<std::string> names;
  std::string::size_type start = 0;
  while (true) {
    auto comma = term.find(',', start);
    names.push_back(term.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

}  // namespace

PredicatePtr ST_attributeEqualsPredicate(const std::string& attribute, const base::Value& value) {
  // An absent value compares with nil, as a missing lookup value does.
  base::Value v = value.isAbsent() ? base::Value::null() : value;
  return store::Predicate::format(
      "%K = %@", {store::PredicateArgument(attribute), store::PredicateArgument(v)});
}

FetchRequest ST_createFetchRequestInContext(const std::string& entityClass,
                                            const ContextPtr& context) {
  // A null context is allowed here: a registered lookup hook may still find the entity, and
  // otherwise the result is nullptr.
  const store::EntityDescription* entity = ST_entityDescriptionInContext(entityClass, context);
  // When no description is found, the request falls back to ST_entityName, which returns the class
  // name unchanged, so a request is built even for an unknown entity.
  return FetchRequest(entity ? entity->name() : ST_entityName(entityClass));
}

FetchRequest ST_createFetchRequest(const std::string& entityClass) {
  return ST_createFetchRequestInContext(entityClass, ST_contextForCurrentThread());
}

FetchRequest ST_requestAllInContext(const std::string& entityClass, const ContextPtr& context) {
  // Gives the same request as ST_createFetchRequestInContext, with no predicate, limit or sort.
  return ST_createFetchRequestInContext(entityClass, context);
}

FetchRequest ST_requestAll(const std::string& entityClass) {
  return ST_requestAllInContext(entityClass, ST_contextForCurrentThread());
}

FetchRequest ST_requestAllWithPredicate(const std::string& entityClass,
                                        const PredicatePtr& predicate, const ContextPtr& context) {
  FetchRequest request = ST_createFetchRequestInContext(entityClass, context);
  // Assigns the predicate as given, so a null predicate replaces whatever the request held.
  request.predicate = predicate;
  return request;
}

FetchRequest ST_requestAllWithPredicate(const std::string& entityClass,
                                        const PredicatePtr& predicate) {
  return ST_requestAllWithPredicate(entityClass, predicate, ST_contextForCurrentThread());
}

FetchRequest ST_requestAllWhere(const std::string& entityClass, const std::string& attribute,
                                const base::Value& isEqualTo, const ContextPtr& context) {
  // The value is compared with "%K = %@", so an absent value matches nil attributes.
  return ST_requestAllWithPredicate(entityClass, ST_attributeEqualsPredicate(attribute, isEqualTo),
                                    context);
}

FetchRequest ST_requestAllWhere(const std::string& entityClass, const std::string& attribute,
                                const base::Value& isEqualTo) {
  return ST_requestAllWhere(entityClass, attribute, isEqualTo, ST_contextForCurrentThread());
}

FetchRequest ST_requestFirstWithPredicate(const std::string& entityClass,
                                          const PredicatePtr& predicate,
                                          const ContextPtr& context) {
  FetchRequest request = ST_requestAllWithPredicate(entityClass, predicate, context);
  // The limit is set after the predicate, and no sort order is added, so nothing here decides
  // which match is first.
  request.fetchLimit = 1;
  return request;
}

FetchRequest ST_requestFirstWithPredicate(const std::string& entityClass,
                                          const PredicatePtr& predicate) {
  return ST_requestFirstWithPredicate(entityClass, predicate, ST_contextForCurrentThread());
}

FetchRequest ST_requestFirstByAttribute(const std::string& entityClass,
                                        const std::string& attribute, const base::Value& withValue,
                                        const ContextPtr& context) {
  FetchRequest request = ST_requestAllWhere(entityClass, attribute, withValue, context);
  // Same as ST_requestAllWhere, narrowed to one result.
  request.fetchLimit = 1;
  return request;
}

FetchRequest ST_requestFirstByAttribute(const std::string& entityClass,
                                        const std::string& attribute,
                                        const base::Value& withValue) {
  return ST_requestFirstByAttribute(entityClass, attribute, withValue,
                                    ST_contextForCurrentThread());
}

FetchRequest ST_requestAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                                   bool ascending, const ContextPtr& context) {
  // Passes nullptr for the predicate, so the five-argument form leaves the request's predicate
  // untouched.
  return ST_requestAllSortedBy(entityClass, sortTerm, ascending, nullptr, context);
}

FetchRequest ST_requestAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                                   bool ascending) {
  return ST_requestAllSortedBy(entityClass, sortTerm, ascending, ST_contextForCurrentThread());
}

FetchRequest ST_requestAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                                   bool ascending, const PredicatePtr& withPredicate,
                                   const ContextPtr& context) {
  FetchRequest request = ST_requestAllInContext(entityClass, context);
  // Unlike ST_requestAllWithPredicate, a null predicate does not overwrite the request's
  // predicate.
  if (withPredicate) request.predicate = withPredicate;
  // The batch size is read once, when the request is built, so a later ST_setDefaultBatchSize does
  // not change this request.
  request.fetchBatchSize = ST_defaultBatchSize();
  // Every name in the term gets the same direction, in the order the names are written. "name,age"
  // with ascending false sorts both attributes descending.
  request.sortDescriptors = ST_sortAscending(ascending, splitSortTerm(sortTerm));
  return request;
}

FetchRequest ST_requestAllSortedBy(const std::string& entityClass, const std::string& sortTerm,
                                   bool ascending, const PredicatePtr& withPredicate) {
  return ST_requestAllSortedBy(entityClass, sortTerm, ascending, withPredicate,
                               ST_contextForCurrentThread());
}
