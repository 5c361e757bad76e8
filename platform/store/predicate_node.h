#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/store/predicate.h"

namespace store {

// How deeply a predicate may nest (parentheses, NOT, lists, functions) in the
// format and in its SQL: past it, parsing and translation fail instead of
// running out of stack.
inline constexpr int kMaxPredicateDepth = 100;

// An operand of a comparison.
struct PredicateExpr {
  enum class Kind { Constant, KeyPath, Self, Function, List };
  Kind kind = Kind::Constant;
  PredicateArgument constant;        // Constant
  std::vector<std::string> path;     // KeyPath: components ("@count" allowed last)
  std::string function;              // Function: min, max, sum, count, avg
  std::vector<PredicateExpr> items;  // Function arguments or List items
};

struct Predicate::Node {
  enum class Kind { True, False, And, Or, Not, Compare };
  enum class Op { Eq, Ne, Lt, Le, Gt, Ge, In, BeginsWith, EndsWith, Contains, Like };
  enum class Modifier { Direct, Any, All };

  Kind kind = Kind::True;
  std::vector<std::shared_ptr<const Node>> subs;  // And, Or, Not
  Op op = Op::Eq;
  unsigned flags = 0;  // text_ops flags
  Modifier modifier = Modifier::Direct;
  PredicateExpr lhs, rhs;
};

// min, max, sum, avg over values (nulls left out by the caller).
base::Value reduceValues(const std::string& function, const std::vector<base::Value>& values);

}  // namespace store
