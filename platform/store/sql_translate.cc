/*
 * Turns predicate trees and sort descriptors into SQLite WHERE and ORDER BY text over the model's
 * quoted tables, columns and join tables. Each constant goes into a caller-supplied binds vector,
 * in the same order as its "?" in the text, so text and binds must be built left to right
 * together. where walks the node tree and flattens AND/OR runs into balanced groups. Comparisons
 * whose key path crosses a to-many relationship become EXISTS subqueries through pathPredicate;
 * the rest go through operand and leaf. valueExpr resolves to-one paths into nested scalar
 * subqueries, alias numbers fresh table aliases from a per-translator counter, and depth_ caps
 * nesting across the recursion.
 */
#include "platform/store/sql_translate.h"

#include <algorithm>
#include <functional>

#include "platform/base/error.h"
#include "platform/store/persistent_store.h"

namespace store {

using Node = Predicate::Node;

// Each kind of name gets its own prefix inside double quotes: entity "Item" becomes "E_Item",
// attribute "title" becomes "a_title" and relationship "owner" becomes "r_owner".
std::string sqlTable(const EntityDescription& e) { return "\"E_" + e.name() + "\""; }
std::string sqlColumn(const AttributeDescription& a) { return "\"a_" + a.name() + "\""; }
std::string sqlColumn(const RelationshipDescription& r) { return "\"r_" + r.name() + "\""; }
// Relationship "tags" of entity "Note" gives "J_Note_tags". The subqueries below read its src and
// dst columns as primary keys.
std::string sqlJoinTable(const RelationshipDescription& r) {
  return "\"J_" + r.entity().name() + "_" + r.name() + "\"";
}

// Converts a value to its column form: dates to their reference-date interval, booleans to integer
// 1 or 0, absent to null, anything else unchanged. Bound values must take this form so they
// compare equal to stored ones.
base::Value toStorage(const base::Value& v) {
  if (v.isDate()) return base::Value(v.date().timeIntervalSinceReferenceDate());
  if (v.isBool()) return base::Value(static_cast<std::int64_t>(v.boolValue() ? 1 : 0));
  if (v.isAbsent()) return base::Value::null();
  return v;
}

namespace {
// Raises base::Exception with kInvalidArgumentException. Because it is [[noreturn]], callers such
// as valueExpr can end a branch with it.
[[noreturn]] void unsupported(const std::string& what) {
  throw base::Exception(base::kInvalidArgumentException, what);
}
const char* kFlagsFmt = "%u";
// A long list of plain texts and whole numbers as one JSON array, so the
// statement's text (and its prepared form) does not change with the list;
// false for anything else. Columns have no affinity, so the array's values
// compare exactly as bound ones would.
bool plainValueList(const PredicateExpr& x, std::string& json) {
  // Lists shorter than kMinItems return false and are bound item by item through operand instead.
  constexpr std::size_t kMinItems = 16;
  if (x.kind != PredicateExpr::Kind::Constant ||
      x.constant.kind() != PredicateArgument::Kind::List || x.constant.items().size() < kMinItems)
    return false;
  json = "[";
  for (const auto& item : x.constant.items()) {
    // Any non-Value item, or a value that is neither integer nor string, rejects the whole list;
    // json is then left half-built and the caller ignores it.
    if (item.kind() != PredicateArgument::Kind::Value) return false;
    const base::Value& v = item.value();
    // A size above 1 means an item already follows the opening bracket, so a comma is needed.
    if (json.size() > 1) json += ',';
    if (v.isInteger()) {
      json += std::to_string(v.integerValue());
    } else if (v.isString()) {
      json += '"';
      for (char c : v.string()) {
        // A NUL byte rejects the list, so such strings fall back to being bound one by one.
        if (c == '\0') return false;
        if (c == '"' || c == '\\') {
          json += '\\';
          json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
          json += esc;
        } else {
          json += c;
        }
      }
      json += '"';
    } else {
      return false;
    }
  }
  json += ']';
  return true;
}

// Formats the flag bits as decimal text for kvt_fold and the kvt_ string functions, e.g. 3 becomes
// "3".
std::string flagText(unsigned f) {
  char b[8];
  std::snprintf(b, sizeof b, kFlagsFmt, f);
  return b;
}
}  // namespace

// Only this method touches next_, which is never reset, so every where and orderBy call on one
// translator yields distinct names t1, t2 and so on.
std::string SqlTranslator::alias() { return "t" + std::to_string(++next_); }

// Follows relationships from index i and reports whether a to-many one lies ahead. An attribute,
// an unknown key or a null destination ends the walk with false. For example {"tags","name"} with
// to-many tags gives true, and {"tags","@count"} gives false.
bool SqlTranslator::crossesToMany(const EntityDescription* e, const std::vector<std::string>& path,
                                  std::size_t i) const {
  for (; i < path.size() && e; ++i) {
    const auto* r = e->relationship(path[i]);
    if (!r) return false;
    // The first to-many relationship decides the result, unless it is next-to-last and followed by
    // @count, which valueExpr turns into a scalar count.
    if (r->isToMany()) return !(i + 2 == path.size() && path[i + 1] == "@count");
    e = r->destinationEntity();
  }
  return false;
}

std::string SqlTranslator::valueExpr(const EntityDescription& e, const std::string& a,
                                     const std::vector<std::string>& path, std::size_t i,
                                     std::vector<base::Value>& binds) {
  // last marks the final component. An attribute in mid-path, as in {"name","length"}, yields SQL
  // NULL rather than an error.
  const std::string& key = path[i];
  bool last = i + 1 == path.size();
  if (const auto* attr = e.attribute(key)) {
    // Transient attributes have no column, so a fetch cannot test them.
    if (attr->isTransient()) unsupported("transient attribute '" + key + "' in a fetch");
    return last ? a + "." + sqlColumn(*attr) : "NULL";
  }
  const auto* r = e.relationship(key);
  if (!r) unsupported("keypath " + key + " not found in entity " + e.name());
  // Only rel.@count is accepted for a to-many relationship here, counted through the join table by
  // src. Callers send other to-many paths to pathPredicate first, using crossesToMany.
  if (r->isToMany()) {
    if (i + 2 == path.size() && path[i + 1] == "@count")
      return "(SELECT COUNT(*) FROM " + sqlJoinTable(*r) + " WHERE src = " + a + ".pk)";
    unsupported("to-many key path '" + key + "' where one value is needed");
  }
  if (last) return a + "." + sqlColumn(*r);
  // Each to-one hop nests one correlated scalar subquery. owner.name from t1 gives (SELECT
  // t2."a_name" FROM <destination table> t2 WHERE t2.pk = t1."r_owner").
  std::string b = alias();
  std::string inner = valueExpr(*r->destinationEntity(), b, path, i + 1, binds);
  return "(SELECT " + inner + " FROM " + sqlTable(*r->destinationEntity()) + " " + b + " WHERE " +
         b + ".pk = " + a + "." + sqlColumn(*r) + ")";
}

// Turns each relationship hop into an EXISTS subquery. With all, it uses NOT EXISTS … AND NOT
// instead, so ANY needs one matching row and ALL needs no failing row. Once the rest of the path
// no longer crosses to-many, leaf receives the remaining scalar expression.
std::string SqlTranslator::pathPredicate(
    const EntityDescription& e, const std::string& a, const std::vector<std::string>& path,
    std::size_t i, bool all, const std::function<std::string(const std::string&)>& leaf) {
  // valueExpr pushes no binds, so a throwaway vector is enough and leaf alone appends binds in
  // text order.
  if (!crossesToMany(&e, path, i)) {
    std::vector<base::Value> none;
    return leaf(valueExpr(e, a, path, i, none));
  }
  const auto* r = e.relationship(path[i]);
  const EntityDescription& d = *r->destinationEntity();
  std::string b = alias();
  // When the path ends on this relationship, leaf compares each destination row's pk, so "tags ==
  // obj" tests every related row's key.
  std::string inner =
      i + 1 == path.size() ? leaf(b + ".pk") : pathPredicate(d, b, path, i + 1, all, leaf);
  std::string from;
  // A to-many hop joins the join table j to destination b and correlates on j.src; a to-one hop
  // correlates b.pk with this row's column. Both end in a WHERE clause so that "AND (inner)" can
  // follow.
  if (r->isToMany()) {
    std::string j = alias();
    from = sqlJoinTable(*r) + " " + j + " JOIN " + sqlTable(d) + " " + b + " ON " + b +
           ".pk = " + j + ".dst WHERE " + j + ".src = " + a + ".pk";
  } else {
    from = sqlTable(d) + " " + b + " WHERE " + b + ".pk = " + a + "." + sqlColumn(*r);
  }
  // An empty relationship makes NOT EXISTS true, so ALL holds over no rows while ANY over no rows
  // is false.
  if (all) return "NOT EXISTS (SELECT 1 FROM " + from + " AND NOT (" + inner + "))";
  return "EXISTS (SELECT 1 FROM " + from + " AND (" + inner + "))";
}

// Appends one bind and returns "?". A nil value instead returns the text "NULL" and binds nothing,
// and leaf relies on that text to spot nil constants and nil list items.
std::string SqlTranslator::bindArg(const PredicateArgument& arg, std::vector<base::Value>& binds) {
  switch (arg.kind()) {
    case PredicateArgument::Kind::Value:
      if (arg.value().isNil()) return "NULL";
      binds.push_back(toStorage(arg.value()));
      return "?";
    case PredicateArgument::Kind::Object: {
      // Objects compare by primary key. The ID is first mapped through canonical_ when one is set,
      // and a temporary or foreign-store ID binds -1 in place of a reference number.
      ManagedObjectID id = canonical_ ? canonical_(arg.objectID()) : arg.objectID();
      // Rows only ever refer to saved objects of this store.
      std::int64_t pk =
          (id.isTemporaryID() || id.persistentStore() != store_) ? -1 : id.referenceNumber();
      binds.push_back(base::Value(pk));
      return "?";
    }
    case PredicateArgument::Kind::List:
      unsupported("a list where one value is needed");
  }
  return "NULL";
}

// Handles min, max, avg, count and sum; any other name falls to SUM. A single attribute aggregates
// over the whole entity table, not correlated to this row. Count of a to-many relationship, or an
// aggregate over rel.attr, is correlated through the join table.
std::string SqlTranslator::function(const PredicateExpr& x, const EntityDescription& e,
                                    const std::string& a, std::vector<base::Value>& binds) {
  const PredicateExpr& arg = x.items[0];
  std::string fn = x.function == "min"     ? "MIN"
                   : x.function == "max"   ? "MAX"
                   : x.function == "avg"   ? "AVG"
                   : x.function == "count" ? "COUNT"
                                           : "SUM";
  // SQLite's SUM over no rows is NULL, so sum is wrapped to give 0; the sum of amounts over an
  // empty relationship thus compares as 0.
  auto wrap = [&](const std::string& inner) {
    return x.function == "sum" ? "IFNULL(" + inner + ", 0)" : inner;
  };
  if (arg.kind == PredicateExpr::Kind::KeyPath) {
    const auto& path = arg.path;
    if (path.size() == 1) {
      if (const auto* attr = e.attribute(path[0])) {
        std::string b = alias();
        return wrap("(SELECT " + fn + "(" + b + "." + sqlColumn(*attr) + ") FROM " + sqlTable(e) +
                    " " + b + ")");
      }
      const auto* r = e.relationship(path[0]);
      if (r && r->isToMany() && x.function == "count")
        return "(SELECT COUNT(*) FROM " + sqlJoinTable(*r) + " WHERE src = " + a + ".pk)";
    }
    if (path.size() == 2) {
      const auto* r = e.relationship(path[0]);
      const AttributeDescription* attr =
          r && r->isToMany() ? r->destinationEntity()->attribute(path[1]) : nullptr;
      if (attr) {
        std::string b = alias(), j = alias();
        // count over rel.attr counts joined rows, including null attributes, rather than non-null
        // column values.
        std::string what =
            x.function == "count" ? "COUNT(*)" : fn + "(" + b + "." + sqlColumn(*attr) + ")";
        return wrap("(SELECT " + what + " FROM " + sqlJoinTable(*r) + " " + j + " JOIN " +
                    sqlTable(*r->destinationEntity()) + " " + b + " ON " + b + ".pk = " + j +
                    ".dst WHERE " + j + ".src = " + a + ".pk)");
      }
    }
    unsupported("function " + x.function + " over this key path");
  }
  // Constants: computed here, bound as one value.
  std::vector<base::Value> values;
  // n counts every list item, nil ones included, while values keeps only the non-nil ones passed
  // to reduceValues.
  std::size_t n = 0;
  auto collect = [&](const PredicateArgument& c) {
    if (c.kind() == PredicateArgument::Kind::List) {
      for (const auto& i : c.items()) {
        ++n;
        if (i.kind() == PredicateArgument::Kind::Value && !i.value().isNil())
          values.push_back(i.value());
      }
    } else if (c.kind() == PredicateArgument::Kind::Value && !c.value().isNil()) {
      ++n;
      values.push_back(c.value());
    }
  };
  // Only constants are folded; non-constant items of a List expression are skipped.
  if (arg.kind == PredicateExpr::Kind::Constant)
    collect(arg.constant);
  else if (arg.kind == PredicateExpr::Kind::List)
    for (const auto& i : arg.items)
      if (i.kind == PredicateExpr::Kind::Constant) collect(i.constant);
  // count of a single constant counts non-nil values, so count(nil) is 0. Count of a list counts
  // all its items, so count({1, nil}) is 2.
  base::Value r = x.function == "count"
                      ? base::Value(static_cast<std::int64_t>(
                            arg.kind == PredicateExpr::Kind::Constant &&
                                    arg.constant.kind() != PredicateArgument::Kind::List
                                ? values.size()
                                : n))
                      : reduceValues(x.function, values);
  // A nil result is written as literal NULL and binds nothing.
  if (r.isNil()) return "NULL";
  binds.push_back(toStorage(r));
  return "?";
}

// Translates one side of a comparison. Self gives the row's pk, key paths and functions give
// scalar SQL, and a scalar constant gives one bind. Lists leave sql empty and fill items, or
// listQuery for large object lists.
SqlTranslator::Operand SqlTranslator::operand(const PredicateExpr& x, const EntityDescription& e,
                                              const std::string& a,
                                              std::vector<base::Value>& binds) {
  Operand o;
  switch (x.kind) {
    case PredicateExpr::Kind::Self:
      o.sql = a + ".pk";
      break;
    case PredicateExpr::Kind::KeyPath:
      o.sql = valueExpr(e, a, x.path, 0, binds);
      break;
    case PredicateExpr::Kind::Function:
      o.sql = function(x, e, a, binds);
      break;
    case PredicateExpr::Kind::Constant:
      if (x.constant.kind() == PredicateArgument::Kind::List) {
        o.isList = true;
        const auto& items = x.constant.items();
        // One bound value per object would pass SQLite's limit on bound values.
        bool objects =
            items.size() > 64 && std::all_of(items.begin(), items.end(), [](const auto& i) {
              return i.kind() == PredicateArgument::Kind::Object;
            });
        if (objects) {
          std::string json = "[";
          for (const auto& i : items) {
            ManagedObjectID id = canonical_ ? canonical_(i.objectID()) : i.objectID();
            std::int64_t pk =
                (id.isTemporaryID() || id.persistentStore() != store_) ? -1 : id.referenceNumber();
            // Keys are written as JSON numbers, e.g. "[12,-1,40]", bound as one text value and
            // expanded by json_each.
            json += (json.size() > 1 ? "," : "") + std::to_string(pk);
          }
          binds.push_back(base::Value(json + "]"));
          o.listQuery = "(SELECT value FROM json_each(?))";
          break;
        }
        // Each item binds in order. Nil items yield "NULL", which leaf's In case turns into an IS
        // NULL test.
        for (const auto& i : items) o.items.push_back(bindArg(i, binds));
      } else {
        o.sql = bindArg(x.constant, binds);
        // Only a scalar nil constant sets isNullConstant; leaf then writes IS NULL without
        // folding.
        o.isNullConstant = o.sql == "NULL";
      }
      break;
    case PredicateExpr::Kind::List:
      o.isList = true;
      // Items are translated recursively, and their binds append in item order.
      for (const auto& i : x.items) o.items.push_back(operand(i, e, a, binds).sql);
      break;
  }
  return o;
}

// "lhs IN list", false rather than NULL (a NOT above it must hold for a
// NULL lhs). IFNULL alone hides the column from its index, so the plain
// test comes first to let SQLite search the index; the list's binds, from
// `first` on, are bound again for the second copy.
std::string SqlTranslator::inList(const std::string& lhs, const std::string& list,
                                  std::vector<base::Value>& binds, std::size_t first) {
  const std::string test = lhs + " IN " + list;
  // If lhs carries its own placeholder, the doubled text would need lhs's binds repeated too, and
  // only the list's binds are repeated below, so the single IFNULL form is used.
  if (lhs.find('?') != std::string::npos)
    return "IFNULL(" + test + ", 0)";
  const std::size_t end = binds.size();
  // With binds [A, L1, L2] and first = 1, L1 and L2 are appended again, giving [A, L1, L2, L1, L2]
  // to match the second copy of the test.
  for (std::size_t i = first; i < end; ++i) binds.push_back(binds[i]);
  return "(" + test + " AND IFNULL(" + test + ", 0))";
}

// Builds one comparison between lhs, already translated, and rhsExpr, which is translated here so
// its binds follow any in lhs. Nonzero flags wrap both sides in kvt_fold for equality, ordering
// and IN, and are passed on to the kvt_ string functions.
std::string SqlTranslator::leaf(Node::Op op, unsigned flags, const std::string& lhs,
                                const PredicateExpr& rhsExpr, const EntityDescription& root,
                                const std::string& rootAlias, std::vector<base::Value>& binds) {
  // The JSON list compares unfolded values, so this shortcut is taken only with no flags.
  if (std::string json; op == Node::Op::In && !flags && plainValueList(rhsExpr, json)) {
    const std::size_t first = binds.size();
    binds.push_back(base::Value(std::move(json)));
    return inList(lhs, "(SELECT value FROM json_each(?))", binds, first);
  }
  // rhsBinds marks where rhs binds start, so inList re-binds exactly those.
  const std::size_t rhsBinds = binds.size();
  Operand rhs = operand(rhsExpr, root, rootAlias, binds);
  std::string f = flagText(flags);
  auto fold = [&](const std::string& s) { return flags ? "kvt_fold(" + s + ", " + f + ")" : s; };
  switch (op) {
    case Node::Op::Eq:
    case Node::Op::Ne: {
      // Equality with a list is never true here: Eq gives 0 and Ne gives 1.
      if (rhs.isList) return op == Node::Op::Eq ? "0" : "1";
      // IS and IS NOT treat nil as equal to nil, so "x == nil" matches NULL columns and "x != 5"
      // matches them too.
      const char* is = op == Node::Op::Eq ? " IS " : " IS NOT ";
      if (rhs.isNullConstant) return "(" + lhs + is + "NULL)";
      return "(" + fold(lhs) + is + fold(rhs.sql) + ")";
    }
    case Node::Op::Lt:
    case Node::Op::Le:
    case Node::Op::Gt:
    case Node::Op::Ge: {
      // Ordering against nil or a list is false. IFNULL turns a NULL column's unknown result into
      // false.
      if (rhs.isList || rhs.isNullConstant) return "0";
      const char* o = op == Node::Op::Lt   ? " < "
                      : op == Node::Op::Le ? " <= "
                      : op == Node::Op::Gt ? " > "
                                           : " >= ";
      return "IFNULL(" + fold(lhs) + o + fold(rhs.sql) + ", 0)";
    }
    case Node::Op::In: {
      // x IN list holds when x == some item, so a nil item matches a nil x.
      if (!rhs.isList) return "0";
      if (!rhs.listQuery.empty())
        return inList(lhs, rhs.listQuery, binds, rhsBinds);
      std::vector<std::string> items;
      bool nil = false;
      // SQL IN never matches NULL, so nil items are taken out and handled by the OR IS NULL below.
      for (const auto& item : rhs.items) {
        if (item == "NULL")
          nil = true;
        else
          items.push_back(fold(item));
      }
      std::string s = "0";
      if (!items.empty()) {
        std::string list = "(";
        for (std::size_t i = 0; i < items.size(); ++i) list += (i ? ", " : "") + items[i];
        list += ")";
        // Folding hides the column from its index anyway, so the flagged case skips inList's
        // doubled form.
        s = flags ? "IFNULL(" + fold(lhs) + " IN " + list + ", 0)"
                  : inList(lhs, list, binds, rhsBinds);
      }
      // IN {nil} alone gives (0 OR lhs IS NULL); IN {1, nil} gives the IN test OR lhs IS NULL.
      return nil ? "(" + s + " OR " + lhs + " IS NULL)" : s;
    }
    case Node::Op::BeginsWith:
    case Node::Op::EndsWith:
    case Node::Op::Contains:
    case Node::Op::Like: {
      if (rhs.isList || rhs.isNullConstant) return "0";
      // Flags reach these functions as text and are applied inside them, not through fold.
      const char* fn = op == Node::Op::BeginsWith ? "kvt_begins"
                       : op == Node::Op::EndsWith ? "kvt_ends"
                       : op == Node::Op::Contains ? "kvt_contains"
                                                  : "kvt_like";
      return std::string(fn) + "(" + lhs + ", " + rhs.sql + ", " + f + ")";
    }
  }
  return "0";
}

// Recursively turns a node into boolean SQL, appending binds in the order their placeholders
// appear.
std::string SqlTranslator::where(const Node& n, const EntityDescription& e, const std::string& a,
                                 std::vector<base::Value>& binds) {
  // SQLite's parser and our own stack both bound how deep the SQL may nest.
  struct Deeper {
    int& depth;
    // Throws once the count passes kMaxPredicateDepth; the destructor decrements when each level
    // returns.
    explicit Deeper(int& d) : depth(d) {
      if (++depth > kMaxPredicateDepth) unsupported("a predicate nested too deeply");
    }
    ~Deeper() { --depth; }
  } guard(depth_);
  switch (n.kind) {
    case Node::Kind::True:
      return "1";
    case Node::Kind::False:
      return "0";
    case Node::Kind::Not:
      return "NOT (" + where(*n.subs[0], e, a, binds) + ")";
    case Node::Kind::And:
    case Node::Kind::Or: {
      // Terms of nested ANDs (ORs) join one list, written as a balanced
      // tree: a long chain would overflow SQLite's parser.
      std::vector<const Node*> terms;
      // Children of same-kind nodes are pushed in reverse so they pop in written order, which
      // keeps terms, and so binds, left to right. AND(a, AND(b, c), OR(d, e)) yields terms a, b,
      // c, OR(d, e).
      std::vector<const Node*> open{&n};
      while (!open.empty()) {
        const Node* x = open.back();
        open.pop_back();
        if (x->kind == n.kind) {
          for (auto it = x->subs.rbegin(); it != x->subs.rend(); ++it) open.push_back(it->get());
        } else {
          terms.push_back(x);
        }
      }
      // An AND with no terms is true and an OR with none is false, the identities of each
      // operator.
      if (terms.empty()) return n.kind == Node::Kind::And ? "1" : "0";
      const char* join = n.kind == Node::Kind::And ? " AND " : " OR ";
      std::function<std::string(std::size_t, std::size_t)> balanced = [&](std::size_t from,
                                                                          std::size_t to) {
        // A single term is translated at the current depth. Each split adds one level, so n terms
        // nest about log2 n deep.
        if (to - from == 1) return where(*terms[from], e, a, binds);
        Deeper level(depth_);
        // For 5 terms mid is 2, so the left half covers terms 0–1 and the right half terms 2–4.
        std::size_t mid = from + (to - from) / 2;
        std::string left = balanced(from, mid);  // binds follow the text's order
        std::string right = balanced(mid, to);
        return "(" + left + join + right + ")";
      };
      return "(" + balanced(0, terms.size()) + ")";
    }
    case Node::Kind::Compare:
      break;
  }
  // "x IN rel" and "rel CONTAINS x" test membership: the same as ANY rel == x.
  if (n.op == Node::Op::In && n.rhs.kind == PredicateExpr::Kind::KeyPath &&
      crossesToMany(&e, n.rhs.path, 0)) {
    // The copy becomes ANY rhs == lhs with the sides swapped and is translated again, so the
    // relationship path takes the to-many branch below.
    Node m = n;
    m.op = Node::Op::Eq;
    m.modifier = Node::Modifier::Any;
    std::swap(m.lhs, m.rhs);
    return where(m, e, a, binds);
  }
  if (n.lhs.kind == PredicateExpr::Kind::KeyPath && crossesToMany(&e, n.lhs.path, 0)) {
    Node::Op op = n.op;
    bool all = n.modifier == Node::Modifier::All;
    // A direct CONTAINS becomes an equality tested on each related element. Every modifier other
    // than All, Direct included, yields EXISTS.
    if (n.modifier == Node::Modifier::Direct && op == Node::Op::Contains) op = Node::Op::Eq;
    return pathPredicate(e, a, n.lhs.path, 0, all, [&](const std::string& lhs) {
      return leaf(op, n.flags, lhs, n.rhs, e, a, binds);
    });
  }
  // Paths reaching here cross no to-many relationship. lhs is translated before rhs so its binds
  // come first, as in the text.
  Operand lhs = operand(n.lhs, e, a, binds);
  if (lhs.isList) unsupported("a list on the left of a comparison");
  return leaf(n.op, n.flags, lhs.sql, n.rhs, e, a, binds);
}

// Splits each key on dots, e.g. "owner.name" into {"owner","name"}, and translates it with
// valueExpr, so to-many paths other than @count throw. It then appends the collation. pk ASC
// always ends the list and gives ties a fixed order; with no sorts it is the whole result.
std::string SqlTranslator::orderBy(const std::vector<SortDescriptor>& sorts,
                                   const EntityDescription& e, const std::string& a) {
  std::string s;
  for (const auto& sd : sorts) {
    std::vector<std::string> path;
    std::size_t start = 0;
    while (true) {
      std::size_t dot = sd.key.find('.', start);
      path.push_back(
          sd.key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    // valueExpr binds nothing, so sort text has no placeholders and needs no binds from the
    // caller.
    std::vector<base::Value> none;
    std::string expr = valueExpr(e, a, path, 0, none);
    switch (sd.comparison) {
      case StringComparison::Binary:
        break;
      case StringComparison::CaseInsensitive:
        expr += " COLLATE kvt_nocase";
        break;
      case StringComparison::Localized:
        expr += " COLLATE kvt_localized";
        break;
      case StringComparison::LocalizedCaseInsensitive:
        expr += " COLLATE kvt_localized_nocase";
        break;
    }
    s += expr + (sd.ascending ? " ASC, " : " DESC, ");
  }
  return s + a + ".pk ASC";
}

}  // namespace store
