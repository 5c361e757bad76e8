#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/model.h"
#include "platform/store/predicate.h"
#include "platform/store/sort_descriptor.h"

namespace store {

// A computed column of a dictionary fetch: function(keyPath) under a name.
// Functions: "min", "max", "sum", "count", "average" (the platform's names
// with a trailing colon, "max:", are accepted too).
struct ExpressionDescription {
  std::string name = "result";
  std::string function;
  std::string keyPath;
  AttributeType resultType = AttributeType::Double;
};

// A property of a dictionary fetch: an attribute (or to-one relationship,
// given as its object's URI) by name, or an expression.
struct PropertyToFetch {
  std::string name;
  std::optional<ExpressionDescription> expression;

  PropertyToFetch(std::string n) : name(std::move(n)) {}
  PropertyToFetch(const char* n) : name(n) {}
  PropertyToFetch(ExpressionDescription e) : name(e.name), expression(std::move(e)) {}
};

enum class FetchResultType { ManagedObject, ManagedObjectID, Dictionary };

// What to fetch: entity, filter, order, window, shape. A plain value; any thread.
struct FetchRequest {
  std::string entityName;
  PredicatePtr predicate;
  std::vector<SortDescriptor> sortDescriptors;
  std::size_t fetchLimit = 0;  // 0: no limit
  std::size_t fetchOffset = 0;
  std::size_t fetchBatchSize = 0;
  FetchResultType resultType = FetchResultType::ManagedObject;
  std::vector<PropertyToFetch> propertiesToFetch;
  bool includesPropertyValues = true;
  bool includesPendingChanges = true;

  FetchRequest() = default;
  explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
};

}  // namespace store
