#pragma once

// Predicate and sort translation into SQL over the store's schema. Every
// value is bound; names come only from the model (checked plain identifiers).

#include <functional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/store/model.h"
#include "platform/store/predicate_node.h"
#include "platform/store/sort_descriptor.h"

namespace store {

class PersistentStore;

std::string sqlTable(const EntityDescription& e);
std::string sqlColumn(const AttributeDescription& a);
std::string sqlColumn(const RelationshipDescription& r);
std::string sqlJoinTable(const RelationshipDescription& r);

struct SqlQuery {
  std::string sql;
  std::vector<base::Value> binds;
};

class SqlTranslator {
 public:
  using Canonical = std::function<ManagedObjectID(const ManagedObjectID&)>;
  SqlTranslator(const PersistentStore* store, Canonical canonical)
      : store_(store), canonical_(std::move(canonical)) {}

  // A boolean SQL expression of the predicate over `alias` rows of the entity;
  // raises base::Exception for a key path the model does not have.
  std::string where(const Predicate::Node& node, const EntityDescription& entity,
                    const std::string& alias, std::vector<base::Value>& binds);
  std::string orderBy(const std::vector<SortDescriptor>& sorts, const EntityDescription& entity,
                      const std::string& alias);

 private:
  struct Operand {
    std::string sql;
    bool isNullConstant = false;
    bool isList = false;
    std::vector<std::string> items;
    // A long list of objects, bound as one value: "(SELECT value FROM ...)".
    std::string listQuery;
  };
  std::string alias();
  bool crossesToMany(const EntityDescription* e, const std::vector<std::string>& path,
                     std::size_t i) const;
  std::string valueExpr(const EntityDescription& e, const std::string& alias,
                        const std::vector<std::string>& path, std::size_t i,
                        std::vector<base::Value>& binds);
  std::string pathPredicate(const EntityDescription& e, const std::string& alias,
                            const std::vector<std::string>& path, std::size_t i, bool all,
                            const std::function<std::string(const std::string&)>& leaf);
  Operand operand(const PredicateExpr& x, const EntityDescription& e, const std::string& alias,
                  std::vector<base::Value>& binds);
  std::string bindArg(const PredicateArgument& a, std::vector<base::Value>& binds);
  std::string function(const PredicateExpr& x, const EntityDescription& e, const std::string& alias,
                       std::vector<base::Value>& binds);
  std::string inList(const std::string& lhs, const std::string& list,
                     std::vector<base::Value>& binds, std::size_t first);
  std::string leaf(Predicate::Node::Op op, unsigned flags, const std::string& lhs,
                   const PredicateExpr& rhsExpr, const EntityDescription& root,
                   const std::string& rootAlias, std::vector<base::Value>& binds);

  const PersistentStore* store_;
  Canonical canonical_;
  int next_ = 0;
  int depth_ = 0;
};

// Value <-> SQL storage: dates as seconds since 2001, booleans as 0/1.
base::Value toStorage(const base::Value& v);

}  // namespace store
