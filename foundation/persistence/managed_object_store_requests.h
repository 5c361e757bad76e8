/*
 * Declares the fetch request builders for an entity class, each in a form that takes a context and
 * a form that uses the calling thread's context. The forms build on each other: a plain request,
 * then one with a predicate, then an attribute-equals predicate, then a single-result limit. The
 * sorted forms also set the default batch size. An attribute-equals predicate helper is declared
 * at the end.
 */
#pragma once

#include <string>

#include "platform/base/value.h"
#include "platform/store/context.h"
#include "platform/store/fetch_request.h"
#include "platform/store/predicate.h"

// Fetch requests for an entity class. A sort term is a list of attribute
// names joined by "," (split at every comma, nothing trimmed). Any thread.

store::FetchRequest ST_createFetchRequestInContext(const std::string& entityClass,
                                                   const store::ContextPtr& context);
// Uses ST_contextForCurrentThread() to resolve the entity.
store::FetchRequest ST_createFetchRequest(const std::string& entityClass);
// Same result as ST_createFetchRequestInContext, with no predicate, limit or sort set.
store::FetchRequest ST_requestAllInContext(const std::string& entityClass,
                                           const store::ContextPtr& context);
store::FetchRequest ST_requestAll(const std::string& entityClass);
// Replaces the request's predicate with `predicate` as given, even when it is null.
store::FetchRequest ST_requestAllWithPredicate(const std::string& entityClass,
                                               const store::PredicatePtr& predicate,
                                               const store::ContextPtr& context);
store::FetchRequest ST_requestAllWithPredicate(const std::string& entityClass,
                                               const store::PredicatePtr& predicate);
// Matches objects whose `attribute` equals `isEqualTo`, built with ST_attributeEqualsPredicate.
store::FetchRequest ST_requestAllWhere(const std::string& entityClass, const std::string& attribute,
                                       const base::Value& isEqualTo,
                                       const store::ContextPtr& context);
store::FetchRequest ST_requestAllWhere(const std::string& entityClass, const std::string& attribute,
                                       const base::Value& isEqualTo);
// Same as ST_requestAllWithPredicate with fetchLimit 1. No sort order is set, so which match is
// first is not fixed here.
store::FetchRequest ST_requestFirstWithPredicate(const std::string& entityClass,
                                                 const store::PredicatePtr& predicate,
                                                 const store::ContextPtr& context);
store::FetchRequest ST_requestFirstWithPredicate(const std::string& entityClass,
                                                 const store::PredicatePtr& predicate);
// Same as ST_requestAllWhere with fetchLimit 1.
store::FetchRequest ST_requestFirstByAttribute(const std::string& entityClass,
                                               const std::string& attribute,
                                               const base::Value& withValue,
                                               const store::ContextPtr& context);
store::FetchRequest ST_requestFirstByAttribute(const std::string& entityClass,
                                               const std::string& attribute,
                                               const base::Value& withValue);
// Passes no predicate to the five-argument form.
store::FetchRequest ST_requestAllSortedBy(const std::string& entityClass,
                                          const std::string& sortTerm, bool ascending,
                                          const store::ContextPtr& context);
store::FetchRequest ST_requestAllSortedBy(const std::string& entityClass,
                                          const std::string& sortTerm, bool ascending);
// Sets fetchBatchSize to ST_defaultBatchSize() at the moment of the call, and all sort names share
// one direction. A null withPredicate leaves the predicate as constructed.
store::FetchRequest ST_requestAllSortedBy(const std::string& entityClass,
                                          const std::string& sortTerm, bool ascending,
                                          const store::PredicatePtr& withPredicate,
                                          const store::ContextPtr& context);
store::FetchRequest ST_requestAllSortedBy(const std::string& entityClass,
                                          const std::string& sortTerm, bool ascending,
                                          const store::PredicatePtr& withPredicate);

// "%K = %@" for an attribute and a value; an absent value compares with nil.
store::PredicatePtr ST_attributeEqualsPredicate(const std::string& attribute,
                                                const base::Value& value);
