#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/store/object_id.h"

namespace store {

class ManagedObject;
class EntityDescription;

// A value handed to a predicate format for %@ or %K: a plain value, a stored
// object (by its id), an object id, or a list of these.
class PredicateArgument {
 public:
  enum class Kind { Value, Object, List };

  PredicateArgument() = default;
  PredicateArgument(base::Value v);
  PredicateArgument(const char* s) : PredicateArgument(base::Value(s)) {}
  PredicateArgument(const std::string& s) : PredicateArgument(base::Value(s)) {}
  PredicateArgument(std::string_view s) : PredicateArgument(base::Value(s)) {}
  template <typename T>
  requires(std::is_arithmetic_v<T>) PredicateArgument(T n) : PredicateArgument(base::Value(n)) {}
  PredicateArgument(const base::Date& d) : PredicateArgument(base::Value(d)) {}
  PredicateArgument(const ManagedObjectID& id) : kind_(Kind::Object), id_(id) {}
  PredicateArgument(const std::shared_ptr<ManagedObject>& object);
  template <typename T>
  requires(std::is_base_of_v<ManagedObject, T>) PredicateArgument(const std::shared_ptr<T>& object)
      : PredicateArgument(std::static_pointer_cast<ManagedObject>(object)) {}
  PredicateArgument(std::vector<PredicateArgument> list)
      : kind_(Kind::List), list_(std::move(list)) {}
  template <typename T>
  static PredicateArgument list(const std::vector<T>& items) {
    std::vector<PredicateArgument> l;
    for (const auto& i : items) l.emplace_back(i);
    return PredicateArgument(std::move(l));
  }

  Kind kind() const { return kind_; }
  const base::Value& value() const { return value_; }
  const ManagedObjectID& objectID() const { return id_; }
  const std::vector<PredicateArgument>& items() const { return list_; }

 private:
  Kind kind_ = Kind::Value;
  base::Value value_ = base::Value::null();
  ManagedObjectID id_;
  std::vector<PredicateArgument> list_;
};

// A filter over stored objects, parsed from the format language:
//   comparisons  == = != <> < > <= >= => =< IN BEGINSWITH ENDSWITH CONTAINS
//                LIKE, each optionally followed by [c], [d] or [cd];
//   ANY / ALL before a key path through a to-many relationship;
//   AND && OR || NOT ! and parentheses; TRUEPREDICATE, FALSEPREDICATE;
//   operands   key paths (a.b.c, @count), SELF, %K (key path argument),
//              %@ (value argument), 'text' "text", numbers, YES/TRUE NO/FALSE,
//              NIL/NULL, {list, ...}, min(...) max(...) count(...) sum(...).
// Immutable once made; any thread.
class Predicate {
 public:
  struct Node;

  // Raises base::Exception (kInvalidArgumentException) on a malformed format.
  static std::shared_ptr<const Predicate> format(std::string_view format,
                                                 std::vector<PredicateArgument> args = {});
  // The same without raising: null with the error set.
  static std::shared_ptr<const Predicate> parse(std::string_view format,
                                                std::vector<PredicateArgument> args,
                                                base::Error* error);
  static std::shared_ptr<const Predicate> truePredicate();
  static std::shared_ptr<const Predicate> andPredicate(
      const std::vector<std::shared_ptr<const Predicate>>& subs);
  static std::shared_ptr<const Predicate> orPredicate(
      const std::vector<std::shared_ptr<const Predicate>>& subs);
  static std::shared_ptr<const Predicate> notPredicate(const std::shared_ptr<const Predicate>& sub);

  // The predicate in format syntax, arguments filled in.
  std::string predicateFormat() const;

  // Aggregate over every object of an entity, for min(attr)/max(attr) of a
  // plain attribute; the caller supplies it from its context.
  using EntityAggregate = std::function<base::Value(
      const EntityDescription&, const std::string& function, const std::string& attribute)>;
  // Evaluates against a live object (relationships followed in its context).
  bool evaluate(const ManagedObject& object, const EntityAggregate& aggregate = {}) const;

  const Node& root() const { return *root_; }
  const std::shared_ptr<const Node>& root_shared() const { return root_; }
  explicit Predicate(std::shared_ptr<const Node> root) : root_(std::move(root)) {}

 private:
  std::shared_ptr<const Node> root_;
};

using PredicatePtr = std::shared_ptr<const Predicate>;

// Text tests shared by the in-memory evaluator and the SQL functions, so the
// two agree exactly. Flags: bit 0 case-insensitive, bit 1 diacritic-insensitive.
namespace text_ops {
inline constexpr unsigned kCaseInsensitive = 1;
inline constexpr unsigned kDiacriticInsensitive = 2;
std::string fold(std::string_view s, unsigned flags);
bool beginsWith(std::string_view s, std::string_view prefix, unsigned flags);
bool endsWith(std::string_view s, std::string_view suffix, unsigned flags);
bool contains(std::string_view s, std::string_view part, unsigned flags);
// '*' any run, '?' one character; everything else literal.
bool like(std::string_view s, std::string_view pattern, unsigned flags);
}  // namespace text_ops

}  // namespace store
