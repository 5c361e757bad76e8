/*
 * Counts objects of an entity and computes single aggregate values. It builds fetch requests with
 * the request helpers and runs them synchronously inside the context's performAndWait block. A
 * store exception becomes an error in the Cocoa domain with code 0, and each error is handed to
 * StoreStack::handleErrors only after the block has returned. The convenience forms choose the
 * context in different ways: some use ST_contextForCurrentThread and others ST_defaultContext, so
 * overloads of one name may not share a context.
 */
#include "foundation/persistence/managed_object_store_aggregation.h"

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_context_store_threading.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_requests.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/store_stack.h"

using store::ContextPtr;
using store::FetchRequest;
using store::PredicatePtr;

namespace {

// A null context returns 0 without any report. The optional separates a failed count from a real
// 0. The failure flag is set inside the block, and the error is reported outside it.
std::size_t count(const FetchRequest& request, const ContextPtr& context) {
  if (!context) return 0;
  std::optional<std::size_t> n;
  base::Error error;
  bool failed = false;
  context->performAndWait([&] {
    try {
      n = context->countForFetchRequest(request, &error);
    } catch (const base::Exception& e) {
      error = base::Error::withDescription(base::kCocoaErrorDomain, 0, e.reason());
    }
    failed = !n;
  });
  // A failed fetch is reported but still counts as 0, so callers cannot tell it apart from an
  // empty result.
  if (failed) StoreStack::handleErrors(error);
  return n.value_or(0);
}

}  // namespace

std::size_t ST_countOfEntitiesWithContext(const std::string& entityClass,
                                          const ContextPtr& context) {
  return count(ST_createFetchRequestInContext(entityClass, context), context);
}

std::size_t ST_countOfEntities(const std::string& entityClass) {
  return ST_countOfEntitiesWithContext(entityClass, ST_contextForCurrentThread());
}

std::size_t ST_countOfEntitiesWithPredicate(const std::string& entityClass,
                                            const PredicatePtr& predicate,
                                            const ContextPtr& context) {
  return count(ST_requestAllWithPredicate(entityClass, predicate, context), context);
}

std::size_t ST_countOfEntitiesWithPredicate(const std::string& entityClass,
                                            const PredicatePtr& predicate) {
  return ST_countOfEntitiesWithPredicate(entityClass, predicate, ST_defaultContext());
}

// Wraps the count in a base::Value, so the rule that a failure counts as 0 carries over.
base::Value ST_numberOfEntitiesWithContext(const std::string& entityClass,
                                           const ContextPtr& context) {
  return base::Value(ST_countOfEntitiesWithContext(entityClass, context));
}

base::Value ST_numberOfEntities(const std::string& entityClass) {
  return ST_numberOfEntitiesWithContext(entityClass, ST_contextForCurrentThread());
}

base::Value ST_numberOfEntitiesWithPredicate(const std::string& entityClass,
                                             const PredicatePtr& predicate,
                                             const ContextPtr& context) {
  return base::Value(ST_countOfEntitiesWithPredicate(entityClass, predicate, context));
}

base::Value ST_numberOfEntitiesWithPredicate(const std::string& entityClass,
                                             const PredicatePtr& predicate) {
  return ST_numberOfEntitiesWithPredicate(entityClass, predicate, ST_contextForCurrentThread());
}

// This answers true only for a count above 0, so a failed fetch answers false.
bool ST_hasAtLeastOneEntityInContext(const std::string& entityClass, const ContextPtr& context) {
  return ST_countOfEntitiesWithContext(entityClass, context) > 0;
}

bool ST_hasAtLeastOneEntity(const std::string& entityClass) {
  return ST_hasAtLeastOneEntityInContext(entityClass, ST_contextForCurrentThread());
}

base::Value ST_aggregateOperation(const std::string& entityClass, const std::string& function,
                                  const std::string& onAttribute, const PredicatePtr& withPredicate,
                                  const ContextPtr& context) {
  // A null context gives an absent value without a report. A failed fetch also returns an absent
  // value, but only after reporting.
  if (!context) return base::Value();
  const store::EntityDescription* entity = ST_entityDescriptionInContext(entityClass, context);
  // The attribute is looked up only to give the expression its result type. An unknown entity or
  // attribute leaves the type unset, and the fetch still runs.
  const store::AttributeDescription* attribute = entity ? entity->attribute(onAttribute) : nullptr;
  store::ExpressionDescription expression;
  expression.name = "result";
  expression.function = function;
  expression.keyPath = onAttribute;
  if (attribute) expression.resultType = attribute->type();
  FetchRequest request = ST_requestAllWithPredicate(entityClass, withPredicate, context);
  // With a dictionary result and one expression property, each row holds the aggregate under
  // "result", the key set in expression.name above.
  request.resultType = store::FetchResultType::Dictionary;
  request.propertiesToFetch = {store::PropertyToFetch(expression)};
  std::optional<base::Array> rows;
  base::Error error;
  context->performAndWait([&] {
    try {
      rows = context->executeDictionaryFetchRequest(request, &error);
    } catch (const base::Exception& e) {
      error = base::Error::withDescription(base::kCocoaErrorDomain, 0, e.reason());
    }
  });
  if (!rows) {
    StoreStack::handleErrors(error);
    return base::Value();
  }
  // No rows gives a null value, which differs from the absent value of a failed fetch. Otherwise
  // the first row's "result" entry is returned.
  if (rows->empty()) return base::Value::null();
  return rows->front()["result"];
}

base::Value ST_aggregateOperation(const std::string& entityClass, const std::string& function,
                                  const std::string& onAttribute,
                                  const PredicatePtr& withPredicate) {
  return ST_aggregateOperation(entityClass, function, onAttribute, withPredicate,
                               ST_defaultContext());
}

base::Value ST_maxValueFor(const store::ManagedObjectPtr& object, const std::string& attribute) {
  if (!object) return base::Value();
  // No predicate is passed, so the maximum covers every object of the receiver's entity in the
  // calling thread's context.
  return ST_aggregateOperation(object->entity().name(), "max", attribute, nullptr,
                               ST_contextForCurrentThread());
}

store::ManagedObjectPtr ST_objectWithMinValueFor(const store::ManagedObjectPtr& object,
                                                 const std::string& attribute,
                                                 const ContextPtr& context) {
  if (!object) return nullptr;
  // The predicate matches the receiver only while its attribute equals the minimum, so the result
  // is either the receiver or null. The attribute is passed twice because each %K takes its own
  // argument.
  auto predicate =
      store::Predicate::format("SELF = %@ AND %K = min(%K)", {store::PredicateArgument(object),
                                                              store::PredicateArgument(attribute),
                                                              store::PredicateArgument(attribute)});
  return ST_findFirstWithPredicate(object->entity().name(), predicate, context);
}

store::ManagedObjectPtr ST_objectWithMinValueFor(const store::ManagedObjectPtr& object,
                                                 const std::string& attribute) {
  if (!object) return nullptr;
  // The receiver's own context is used. An object without a context passes a null context on.
  ContextPtr own =
      object->managedObjectContext() ? object->managedObjectContext()->shared_from_this() : nullptr;
  return ST_objectWithMinValueFor(object, attribute, own);
}
