/*
 * Turns predicate format text into a tree of nodes, prints a tree back as format text, and tests a
 * tree against one managed object. Parser reads tokens one at a time, taking the caller's
 * arguments in order for each % specifier, and builds And/Or/Not/Compare nodes. formatNode and its
 * helpers walk the same tree to print it. Evaluator resolves each comparison's two sides to
 * values, objects or lists, comparing objects by their coordinator's canonical ids, and asks the
 * caller's aggregate hook for entity-wide functions. Predicate's public methods tie these
 * together, and parse turns a parse exception into an error.
 */
#include "platform/store/predicate.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/store/context.h"
#include "platform/store/managed_object.h"
#include "platform/store/predicate_node.h"
#include "platform/store/sort_descriptor.h"

namespace store {

using Node = Predicate::Node;

// An absent value is stored as null. An array becomes a List argument, one argument per item, and
// nested arrays become nested lists through this same constructor. The array itself is then
// dropped from value_.
PredicateArgument::PredicateArgument(base::Value v) : kind_(Kind::Value), value_(std::move(v)) {
  if (value_.isAbsent()) value_ = base::Value::null();
  if (value_.isArray()) {
    kind_ = Kind::List;
    for (const auto& item : value_.array()) list_.emplace_back(item);
    value_ = base::Value::null();
  }
}

// A null object leaves the argument at its defaults; otherwise only its id is kept, not the
// object.
PredicateArgument::PredicateArgument(const std::shared_ptr<ManagedObject>& object) {
  if (object) {
    kind_ = Kind::Object;
    id_ = object->objectID();
  }
}

namespace {

// ---------------------------------------------------------------- parsing

struct Token {
  // number is set only for Number tokens; text holds the raw spelling, the unescaped string body,
  // or the specifier such as "%@" or "%lld".
  enum Kind { End, Ident, String, Number, Punct, ArgValue, ArgKey } kind = End;
  std::string text;
  base::Value number;
};

// s_ is a view, so the format text must outlive the parser. args_ is consumed front to back by
// takeArg, one per %@, %d, %K and similar specifier, in the order they appear.
class Parser {
 public:
  Parser(std::string_view s, std::vector<PredicateArgument> args) : s_(s), args_(std::move(args)) {}

  // Reads the first token, then the whole expression. Anything left over fails, so "a == 1 )" is
  // rejected at the ')'.
  std::shared_ptr<const Node> parseAll() {
    next();
    auto n = parseOr();
    if (tok_.kind != Token::End) fail("unexpected '" + tok_.text + "'");
    return n;
  }

  std::string error;

 private:
  // Every parse error throws; Predicate::parse catches it and turns it into an error.
  [[noreturn]] void fail(const std::string& what) {
    throw base::Exception(base::kInvalidArgumentException,
                          "Unable to parse the format string \"" + std::string(s_) + "\": " + what);
  }

  // Bytes of 0x80 and above count as identifier bytes, so UTF-8 names lex as one identifier; '@'
  // lets "@count" be a single identifier, and '.' is not included.
  static bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
  }

  // Skips spaces, then lexes one token into tok_ and advances pos_. At the end of the text tok_
  // stays an End token.
  void next() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    tok_ = Token();
    if (pos_ >= s_.size()) return;
    char c = s_[pos_];
    if (c == '%') {
      if (pos_ + 1 >= s_.size()) fail("dangling %");
      char f = s_[pos_ + 1];
      std::size_t len = 2;
      // An 'l' or 'll' length prefix is skipped to reach the conversion letter. For "%lld" len is
      // 4 and f is 'd'; for "%ld" len is 3. A bare "%l" at the end keeps f as 'l' and fails as
      // unsupported.
      if (f == 'l' && pos_ + 2 < s_.size()) {
        len = (s_[pos_ + 2] == 'l' && pos_ + 3 < s_.size()) ? 4 : 3;
        f = s_[pos_ + len - 1];
      }
      if (f == 'K')
        tok_.kind = Token::ArgKey;
      else if (f == '@' || f == 'd' || f == 'i' || f == 'u' || f == 'f' || f == 'g' || f == 's')
        tok_.kind = Token::ArgValue;
      else
        fail("unsupported format specifier");
      tok_.text = std::string(s_.substr(pos_, len));
      pos_ += len;
      return;
    }
    // Quotes may be single or double, and the closing quote must match the opening one. A
    // backslash keeps the next character as is, except that n and t become newline and tab, so \'
    // yields a quote inside the string.
    if (c == '\'' || c == '"') {
      std::string out;
      std::size_t i = pos_ + 1;
      for (; i < s_.size() && s_[i] != c; ++i) {
        if (s_[i] == '\\' && i + 1 < s_.size()) {
          ++i;
          char e = s_[i];
          out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          out += s_[i];
        }
      }
      if (i >= s_.size()) fail("unterminated string");
      pos_ = i + 1;
      tok_.kind = Token::String;
      tok_.text = std::move(out);
      return;
    }
    // A '-' starts a number only when a digit follows; otherwise it lexes as punctuation. A '.',
    // 'e' or 'E' anywhere makes the value a double ("2.5", "1e3"); otherwise it is an int64
    // ("-42").
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '-' && pos_ + 1 < s_.size() &&
         std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
      std::size_t i = pos_ + 1;
      bool real = false;
      while (i < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i])) || s_[i] == '.' ||
                               s_[i] == 'e' || s_[i] == 'E')) {
        if (s_[i] == '.' || s_[i] == 'e' || s_[i] == 'E') real = true;
        ++i;
      }
      std::string t(s_.substr(pos_, i - pos_));
      tok_.kind = Token::Number;
      tok_.text = t;
      tok_.number =
          real ? base::Value(std::strtod(t.c_str(), nullptr))
               : base::Value(static_cast<std::int64_t>(std::strtoll(t.c_str(), nullptr, 10)));
      pos_ = i;
      return;
    }
    if (identChar(c)) {
      std::size_t i = pos_;
      while (i < s_.size() && identChar(s_[i])) ++i;
      tok_.kind = Token::Ident;
      tok_.text = std::string(s_.substr(pos_, i - pos_));
      pos_ = i;
      return;
    }
    // Two-character operators are tried before falling back to one character, so "<=" is not split
    // into '<' and '='. A lone '=' reaches parseOperator as its own token.
    static const char* two[] = {"==", "!=", "<>", "<=", ">=", "=>", "=<", "&&", "||"};
    for (const char* t : two)
      if (s_.substr(pos_, 2) == t) {
        tok_.kind = Token::Punct;
        tok_.text = t;
        pos_ += 2;
        return;
      }
    tok_.kind = Token::Punct;
    tok_.text = std::string(1, c);
    ++pos_;
  }

  // Case-insensitive match of an identifier against w, which must be written in upper case: "and",
  // "And" and "AND" all match "AND".
  bool isWord(const char* w) const {
    if (tok_.kind != Token::Ident || tok_.text.size() != std::strlen(w)) return false;
    for (std::size_t i = 0; i < tok_.text.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(tok_.text[i])) != w[i]) return false;
    return true;
  }
  bool isPunct(const char* p) const { return tok_.kind == Token::Punct && tok_.text == p; }

  // Running out of arguments fails. Extra arguments are never checked and are left unused.
  PredicateArgument takeArg() {
    if (argIndex_ >= args_.size()) fail("too few arguments");
    // Each argument is read once: moved, so a long list is not copied.
    return std::move(args_[argIndex_++]);
  }

  // Counts one level of nesting for the life of the guard.
  class Deeper {
   public:
    // The depth is raised before the check, and the destructor lowers it again, including while an
    // exception unwinds. Only NOT, parentheses, braces and function calls add depth; flat AND/OR
    // runs do not.
    explicit Deeper(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxPredicateDepth) p_.fail("nested too deeply");
    }
    ~Deeper() { --p_.depth_; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

   private:
    Parser& p_;
  };

  // A run of ORs (or ANDs) becomes one node with every term, not a chain
  // that grows one level per term.
  std::shared_ptr<const Node> parseOr() {
    // AND binds tighter than OR because each term is parsed by parseAnd. For "a == 1 OR b == 2 OR
    // c == 3" there is one Or node with three subs, and a single term is returned as is with no
    // wrapper.
    auto first = parseAnd();
    if (!(isWord("OR") || isPunct("||"))) return first;
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Or;
    n->subs.push_back(first);
    while (isWord("OR") || isPunct("||")) {
      next();
      n->subs.push_back(parseAnd());
    }
    return n;
  }

  // The same flattening at the AND level; its terms come from parseNot, so NOT binds tighter than
  // AND.
  std::shared_ptr<const Node> parseAnd() {
    auto first = parseNot();
    if (!(isWord("AND") || isPunct("&&"))) return first;
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::And;
    n->subs.push_back(first);
    while (isWord("AND") || isPunct("&&")) {
      next();
      n->subs.push_back(parseNot());
    }
    return n;
  }

  std::shared_ptr<const Node> parseNot() {
    // NOT may be repeated, "NOT NOT x", and each level counts toward the nesting limit.
    if (isWord("NOT") || isPunct("!")) {
      Deeper guard(*this);
      next();
      auto n = std::make_shared<Node>();
      n->kind = Node::Kind::Not;
      n->subs = {parseNot()};
      return n;
    }
    // A parenthesised group starts again from parseOr, so a whole OR expression can sit inside it.
    if (isPunct("(")) {
      Deeper guard(*this);
      next();
      auto n = parseOr();
      if (!isPunct(")")) fail("missing ')'");
      next();
      return n;
    }
    if (isWord("TRUEPREDICATE") || isWord("FALSEPREDICATE")) {
      auto n = std::make_shared<Node>();
      n->kind = isWord("TRUEPREDICATE") ? Node::Kind::True : Node::Kind::False;
      next();
      return n;
    }
    return parseComparison();
  }

  // A leading ANY or SOME sets the Any modifier and ALL sets All. Otherwise the node keeps its
  // default modifier, which compare treats as a direct comparison.
  std::shared_ptr<const Node> parseComparison() {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Compare;
    if (isWord("ANY") || isWord("SOME")) {
      n->modifier = Node::Modifier::Any;
      next();
    } else if (isWord("ALL")) {
      n->modifier = Node::Modifier::All;
      next();
    }
    n->lhs = parseExpr();
    parseOperator(*n);
    n->rhs = parseExpr();
    return n;
  }

  // Maps the operator spellings onto Node::Op; "=<" and "=>" are accepted as "<=" and ">=". The
  // word operators match in any case.
  void parseOperator(Node& n) {
    using Op = Node::Op;
    if (tok_.kind == Token::Punct) {
      const std::string& t = tok_.text;
      if (t == "==" || t == "=")
        n.op = Op::Eq;
      else if (t == "!=" || t == "<>")
        n.op = Op::Ne;
      else if (t == "<")
        n.op = Op::Lt;
      else if (t == "<=" || t == "=<")
        n.op = Op::Le;
      else if (t == ">")
        n.op = Op::Gt;
      else if (t == ">=" || t == "=>")
        n.op = Op::Ge;
      else
        fail("expected an operator, found '" + t + "'");
    } else if (isWord("IN"))
      n.op = Op::In;
    else if (isWord("BEGINSWITH"))
      n.op = Op::BeginsWith;
    else if (isWord("ENDSWITH"))
      n.op = Op::EndsWith;
    else if (isWord("CONTAINS"))
      n.op = Op::Contains;
    else if (isWord("LIKE"))
      n.op = Op::Like;
    else
      fail("expected an operator");
    next();
    // The options follow the operator as a single identifier, so "[cd]" lexes as '[', "cd", ']'.
    // 'c' adds case folding, 'd' adds diacritic folding, 'n' is accepted and ignored, and any
    // other letter fails.
    if (isPunct("[")) {
      next();
      if (tok_.kind != Token::Ident) fail("bad operator options");
      for (char c : tok_.text) {
        if (c == 'c' || c == 'C')
          n.flags |= text_ops::kCaseInsensitive;
        else if (c == 'd' || c == 'D')
          n.flags |= text_ops::kDiacriticInsensitive;
        else if (c != 'n' && c != 'N')
          fail("bad operator options");
      }
      next();
      if (!isPunct("]")) fail("missing ']'");
      next();
    }
  }

  // Splits on every dot and keeps empty pieces: "a.b" gives {"a","b"}, while "a..b" and "a." yield
  // an empty component, which keyPathExpr rejects.
  static std::vector<std::string> splitPath(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
      std::size_t dot = s.find('.', start);
      out.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return out;
  }

  // A leading SELF in any case is dropped, so "self.name" is the path {"name"}, and "SELF" alone
  // becomes a Self expression.
  PredicateExpr keyPathExpr(std::vector<std::string> path) {
    PredicateExpr e;
    if (!path.empty()) {
      std::string first = path.front();
      for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (first == "SELF") path.erase(path.begin());
    }
    if (path.empty()) {
      e.kind = PredicateExpr::Kind::Self;
      return e;
    }
    for (const auto& p : path)
      if (p.empty()) fail("empty key path component");
    e.kind = PredicateExpr::Kind::KeyPath;
    e.path = std::move(path);
    return e;
  }

  PredicateExpr parseExpr() {
    PredicateExpr e;
    switch (tok_.kind) {
      // Every value specifier takes the next argument as it is. The letter after % is not checked
      // against the argument's type, so %d with a string argument passes a string.
      case Token::ArgValue: {
        e.constant = takeArg();
        next();
        return e;
      }
      // %K takes its argument as key path text and splits it on dots, so a %K argument of "a.b" is
      // a two-step path. Any other kind of argument fails.
      case Token::ArgKey: {
        PredicateArgument a = takeArg();
        if (a.kind() != PredicateArgument::Kind::Value || !a.value().isString())
          fail("%K needs a key path text");
        next();
        return continuePath(splitPath(a.value().string()));
      }
      case Token::String:
        e.constant = PredicateArgument(base::Value(tok_.text));
        next();
        return e;
      case Token::Number:
        e.constant = PredicateArgument(tok_.number);
        next();
        return e;
      case Token::Punct:
        // A braced list such as {1, 'x', %@} holds any expressions. Commas separate items, and
        // "{}" is an empty list.
        if (isPunct("{")) {
          Deeper guard(*this);
          next();
          e.kind = PredicateExpr::Kind::List;
          while (!isPunct("}")) {
            e.items.push_back(parseExpr());
            if (isPunct(","))
              next();
            else if (!isPunct("}"))
              fail("missing '}'");
          }
          next();
          return e;
        }
        fail("unexpected '" + tok_.text + "'");
      case Token::Ident: {
        // These words are constants only when written alone; in a path such as "x.nil" they stay
        // key path components.
        if (isWord("YES") || isWord("TRUE")) return next(), e.constant = base::Value(true), e;
        if (isWord("NO") || isWord("FALSE")) return next(), e.constant = base::Value(false), e;
        if (isWord("NIL") || isWord("NULL")) return next(), e.constant = base::Value::null(), e;
        std::string word = tok_.text;
        next();
        // A word directly followed by '(' is a function call. Its name is lowercased, "average"
        // becomes "avg", and anything other than min, max, sum, count or avg fails.
        if (isPunct("(")) {
          Deeper guard(*this);
          std::string fn;
          for (char c : word) fn += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (fn.back() == ':') fn.pop_back();
          if (fn == "average") fn = "avg";
          if (fn != "min" && fn != "max" && fn != "sum" && fn != "count" && fn != "avg")
            fail("unknown function '" + word + "'");
          next();
          e.kind = PredicateExpr::Kind::Function;
          e.function = fn;
          while (!isPunct(")")) {
            e.items.push_back(parseExpr());
            if (isPunct(","))
              next();
            else if (!isPunct(")"))
              fail("missing ')'");
          }
          next();
          // Exactly one argument is allowed: "sum()" and "max(a, b)" both fail here, after the
          // closing parenthesis has been read.
          if (e.items.size() != 1) fail("function '" + fn + "' takes one argument");
          return e;
        }
        return continuePath(splitPath(word));
      }
      default:
        fail("unexpected end");
    }
  }

  // "a.b" arrives as one identifier; %K may be followed by ".c".
  PredicateExpr continuePath(std::vector<std::string> path) {
    // Each '.' must be followed by an identifier or %K, whose text is split on dots and appended.
    // For "a.%K" with an argument of "b.c" the path is {"a","b","c"}.
    while (isPunct(".")) {
      next();
      if (tok_.kind == Token::Ident) {
        for (auto& p : splitPath(tok_.text)) path.push_back(p);
      } else if (tok_.kind == Token::ArgKey) {
        PredicateArgument a = takeArg();
        if (!a.value().isString()) fail("%K needs a key path text");
        for (auto& p : splitPath(a.value().string())) path.push_back(p);
      } else {
        fail("bad key path");
      }
      next();
    }
    return keyPathExpr(std::move(path));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  Token tok_;
  std::vector<PredicateArgument> args_;
  std::size_t argIndex_ = 0;
  int depth_ = 0;
};

// --------------------------------------------------------------- formatting

std::string quote(const std::string& s) {
  // Backslash-escapes double quotes and backslashes, so the result reads back through the lexer's
  // string rules.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Booleans print as 1 and 0, and dates as a CAST of their seconds since the reference date. Other
// values print their string value, or their description when that string is empty.
std::string formatArg(const PredicateArgument& a) {
  switch (a.kind()) {
    case PredicateArgument::Kind::Object:
      return a.objectID().URIRepresentation();
    case PredicateArgument::Kind::List: {
      std::string s = "{";
      for (std::size_t i = 0; i < a.items().size(); ++i)
        s += (i ? ", " : "") + formatArg(a.items()[i]);
      return s + "}";
    }
    case PredicateArgument::Kind::Value: {
      const base::Value& v = a.value();
      if (v.isNil()) return "nil";
      if (v.isString()) return quote(v.string());
      if (v.isBool()) return v.boolValue() ? "1" : "0";
      if (v.isDate())
        return "CAST(" + std::to_string(v.date().timeIntervalSinceReferenceDate()) +
               ", \"NSDate\")";
      return v.stringValue().empty() ? v.description() : v.stringValue();
    }
  }
  return "";
}

std::string formatExpr(const PredicateExpr& e) {
  switch (e.kind) {
    case PredicateExpr::Kind::Constant:
      return formatArg(e.constant);
    case PredicateExpr::Kind::Self:
      return "SELF";
    case PredicateExpr::Kind::KeyPath: {
      std::string s;
      for (std::size_t i = 0; i < e.path.size(); ++i) s += (i ? "." : "") + e.path[i];
      return s;
    }
    case PredicateExpr::Kind::Function:
      // Printed as "sum:(x)", with the function name as the parser stored it.
      return e.function + ":(" + formatExpr(e.items[0]) + ")";
    case PredicateExpr::Kind::List: {
      std::string s = "{";
      for (std::size_t i = 0; i < e.items.size(); ++i)
        s += (i ? ", " : "") + formatExpr(e.items[i]);
      return s + "}";
    }
  }
  return "";
}

// nested controls the parentheses: only the top level And/Or is printed bare, so "a == 1 AND (b ==
// 2 OR c == 3)" keeps its grouping. An And or Or with no subs prints as an empty string at the top
// level, or as "()" when nested.
std::string formatNode(const Node& n, bool nested) {
  switch (n.kind) {
    case Node::Kind::True:
      return "TRUEPREDICATE";
    case Node::Kind::False:
      return "FALSEPREDICATE";
    case Node::Kind::Not:
      return "NOT " + formatNode(*n.subs[0], true);
    case Node::Kind::And:
    case Node::Kind::Or: {
      std::string s;
      for (std::size_t i = 0; i < n.subs.size(); ++i)
        s += (i ? (n.kind == Node::Kind::And ? " AND " : " OR ") : "") +
             formatNode(*n.subs[i], true);
      return nested ? "(" + s + ")" : s;
    }
    case Node::Kind::Compare: {
      // Indexed by the Op's numeric value, so the order of this array must follow the order of
      // Node::Op.
      static const char* ops[] = {
          "==", "!=", "<", "<=", ">", ">=", "IN", "BEGINSWITH", "ENDSWITH", "CONTAINS", "LIKE"};
      std::string s = n.modifier == Node::Modifier::Any   ? "ANY "
                      : n.modifier == Node::Modifier::All ? "ALL "
                                                          : "";
      s += formatExpr(n.lhs) + " " + ops[static_cast<int>(n.op)];
      if (n.flags) {
        s += "[";
        if (n.flags & text_ops::kCaseInsensitive) s += "c";
        if (n.flags & text_ops::kDiacriticInsensitive) s += "d";
        s += "]";
      }
      return s + " " + formatExpr(n.rhs);
    }
  }
  return "";
}

// --------------------------------------------------------------- evaluation

struct EV {
  // One evaluated side of a comparison: a scalar in v, an object by canonical id in id, or a list
  // in items. A default EV is a null scalar.
  enum Kind { Scalar, Object, List } kind = Scalar;
  base::Value v = base::Value::null();
  ManagedObjectID id;
  std::vector<EV> items;
};

class Evaluator {
 public:
  // self and aggregate are kept by reference and must outlive the evaluator, as they do inside
  // Predicate::evaluate. With no context or coordinator, ids are compared as they are.
  Evaluator(const ManagedObject& self, const Predicate::EntityAggregate& aggregate)
      : self_(self), aggregate_(aggregate) {
    if (auto* ctx = self.managedObjectContext()) coordinator_ = ctx->persistentStoreCoordinator();
  }

  // AND and OR stop at the first sub that decides the result. An empty And is true and an empty Or
  // is false.
  bool node(const Node& n) {
    switch (n.kind) {
      case Node::Kind::True:
        return true;
      case Node::Kind::False:
        return false;
      case Node::Kind::Not:
        return !node(*n.subs[0]);
      case Node::Kind::And:
        for (const auto& s : n.subs)
          if (!node(*s)) return false;
        return true;
      case Node::Kind::Or:
        for (const auto& s : n.subs)
          if (node(*s)) return true;
        return false;
      case Node::Kind::Compare:
        return compare(n);
    }
    return false;
  }

 private:
  // Maps a temporary id to the id its row was saved as, so a predicate built before a save still
  // matches the saved object.
  ManagedObjectID canon(const ManagedObjectID& id) const {
    return coordinator_ ? coordinator_->canonical(id) : id;
  }

  EV fromArg(const PredicateArgument& a) const {
    EV ev;
    switch (a.kind()) {
      case PredicateArgument::Kind::Value:
        ev.v = a.value();
        break;
      case PredicateArgument::Kind::Object:
        ev.kind = EV::Object;
        ev.id = canon(a.objectID());
        break;
      case PredicateArgument::Kind::List:
        ev.kind = EV::List;
        for (const auto& i : a.items()) ev.items.push_back(fromArg(i));
        break;
    }
    return ev;
  }

  // Follows relationships from entity along path starting at from. It stops with false at the
  // first attribute or unknown key, and returns true once any relationship on the way is to-many.
  static bool crossesToMany(const EntityDescription* entity, const std::vector<std::string>& path,
                            std::size_t from) {
    for (std::size_t i = from; i < path.size() && entity; ++i) {
      const auto* r = entity->relationship(path[i]);
      if (!r) return false;
      if (r->isToMany()) return true;
      entity = r->destinationEntity();
    }
    return false;
  }

  // Walks path from component i, appending one EV per value reached. An attribute yields its value
  // only as the last component; in the middle it yields null. An unknown key or an empty to-one
  // yields a null EV, except while collecting through a to-many, where nothing is added, so a list
  // holds no placeholders for missing links.
  void step(const ManagedObject& obj, const std::vector<std::string>& path, std::size_t i,
            std::vector<EV>& out, bool collect) const {
    const std::string& key = path[i];
    bool last = i + 1 == path.size();
    if (const auto* a = obj.entity().attribute(key)) {
      EV ev;
      ev.v = last ? obj.valueForKey(a->name()) : base::Value::null();
      if (ev.v.isAbsent()) ev.v = base::Value::null();
      out.push_back(std::move(ev));
      return;
    }
    const auto* r = obj.entity().relationship(key);
    if (!r) {
      if (!collect) out.push_back(EV());
      return;
    }
    if (!r->isToMany()) {
      auto dest = obj.objectForKey(key);
      if (!dest) {
        if (!collect) out.push_back(EV());
        return;
      }
      if (last) {
        EV ev;
        ev.kind = EV::Object;
        ev.id = canon(dest->objectID());
        out.push_back(std::move(ev));
        return;
      }
      step(*dest, path, i + 1, out, collect);
      return;
    }
    // "rel.@count" gives the number of related objects without loading them, and any components
    // after @count are not read.
    if (!last && path[i + 1] == "@count") {
      EV ev;
      ev.v = static_cast<std::int64_t>(obj.countForKey(key));
      out.push_back(std::move(ev));
      return;
    }
    for (const auto& d : obj.objectsForKey(key)) {
      if (last) {
        EV ev;
        ev.kind = EV::Object;
        ev.id = canon(d->objectID());
        out.push_back(std::move(ev));
      } else {
        step(*d, path, i + 1, out, true);
      }
    }
  }

  // For "items.@count" the check runs on the path without its last two parts, which is empty, so
  // the result is one number. For "orders.items.@count" with orders to-many, it is a list holding
  // one count per order.
  EV keyPath(const std::vector<std::string>& path) const {
    // "rel.@count" is a number; any other path through a to-many is a list.
    bool many = path.size() >= 2 && path.back() == "@count"
                    ? crossesToMany(&self_.entity(), {path.begin(), path.end() - 2}, 0)
                    : crossesToMany(&self_.entity(), path, 0);
    std::vector<EV> out;
    step(self_, path, 0, out, many);
    if (many) {
      EV ev;
      ev.kind = EV::List;
      ev.items = std::move(out);
      return ev;
    }
    return out.empty() ? EV() : out.front();
  }

  EV expr(const PredicateExpr& e) const {
    switch (e.kind) {
      case PredicateExpr::Kind::Constant:
        return fromArg(e.constant);
      case PredicateExpr::Kind::Self: {
        EV ev;
        ev.kind = EV::Object;
        ev.id = canon(self_.objectID());
        return ev;
      }
      case PredicateExpr::Kind::KeyPath:
        return keyPath(e.path);
      case PredicateExpr::Kind::List: {
        EV ev;
        ev.kind = EV::List;
        for (const auto& i : e.items) ev.items.push_back(expr(i));
        return ev;
      }
      case PredicateExpr::Kind::Function:
        return function(e);
    }
    return EV();
  }

  // A function of a single attribute name, such as "sum(price)", goes to the aggregate hook, which
  // computes over the whole entity. With no hook it uses this object's own value. Other arguments
  // are evaluated here, keeping only the non-nil scalars.
  EV function(const PredicateExpr& e) const {
    const PredicateExpr& arg = e.items[0];
    EV in;
    if (arg.kind == PredicateExpr::Kind::KeyPath && arg.path.size() == 1 &&
        self_.entity().attribute(arg.path[0])) {
      EV ev;
      if (aggregate_)
        ev.v = aggregate_(self_.entity(), e.function, arg.path[0]);
      else
        ev.v = self_.valueForKey(arg.path[0]);
      if (ev.v.isAbsent()) ev.v = base::Value::null();
      return ev;
    }
    in = expr(arg);
    std::vector<base::Value> values;
    if (in.kind == EV::List) {
      for (const auto& i : in.items)
        if (i.kind == EV::Scalar && !i.v.isNil()) values.push_back(i.v);
    } else if (in.kind == EV::Scalar && !in.v.isNil()) {
      values.push_back(in.v);
    }
    EV out;
    if (e.function == "count") {
      // count counts every list item, nils and objects included; a single scalar counts 1, and nil
      // counts 0.
      out.v = static_cast<std::int64_t>(in.kind == EV::List ? in.items.size() : values.size());
      return out;
    }
    out.v = reduce(e.function, values);
    return out;
  }

 public:
  // sum stays an integer while every value is an integer or a bool: {1, 2} gives 3, while {1, 2.5}
  // gives 3.5. Dates add their seconds since the reference date. An empty sum is integer 0, while
  // an empty avg, min or max is null. min and max keep the first of equal values.
  static base::Value reduce(const std::string& fn, const std::vector<base::Value>& values) {
    if (fn == "sum") {
      bool ints = true;
      std::int64_t is = 0;
      double ds = 0;
      for (const auto& v : values) {
        if (!(v.isInteger() || v.isBool())) ints = false;
        is += v.integerValue();
        ds += v.isDate() ? v.date().timeIntervalSinceReferenceDate() : v.doubleValue();
      }
      return ints ? base::Value(is) : base::Value(ds);
    }
    if (values.empty()) return base::Value::null();
    if (fn == "avg") {
      double s = 0;
      for (const auto& v : values) s += v.doubleValue();
      return base::Value(s / static_cast<double>(values.size()));
    }
    base::Value best = values.front();
    for (const auto& v : values) {
      int c = compareValues(v, best);
      if ((fn == "min" && c < 0) || (fn == "max" && c > 0)) best = v;
    }
    return best;
  }

 private:
  // With any flag set and both sides strings, both are folded before comparing, so with [c] "ABC"
  // == "abc" holds. Ordering against nil is always false, and the text operators need two strings.
  static bool scalar(Node::Op op, unsigned flags, const base::Value& a, const base::Value& b) {
    using Op = Node::Op;
    bool strings = a.isString() && b.isString();
    auto cmp = [&] {
      if (strings && flags)
        return compareValues(base::Value(text_ops::fold(a.string(), flags)),
                             base::Value(text_ops::fold(b.string(), flags)));
      return compareValues(a, b);
    };
    switch (op) {
      case Op::Eq:
        return cmp() == 0;
      case Op::Ne:
        return cmp() != 0;
      case Op::Lt:
      case Op::Le:
      case Op::Gt:
      case Op::Ge: {
        if (a.isNil() || b.isNil()) return false;
        int c = cmp();
        return op == Op::Lt ? c < 0 : op == Op::Le ? c <= 0 : op == Op::Gt ? c > 0 : c >= 0;
      }
      case Op::BeginsWith:
        return strings && text_ops::beginsWith(a.string(), b.string(), flags);
      case Op::EndsWith:
        return strings && text_ops::endsWith(a.string(), b.string(), flags);
      case Op::Contains:
        return strings && text_ops::contains(a.string(), b.string(), flags);
      case Op::Like:
        return strings && text_ops::like(a.string(), b.string(), flags);
      case Op::In:
        return false;
    }
    return false;
  }

  // An object equals only an object with the same canonical id, a list equals nothing, and nil
  // equals only nil.
  static bool equal(const EV& a, const EV& b, unsigned flags) {
    if (a.kind == EV::Object || b.kind == EV::Object) return a.kind == b.kind && a.id == b.id;
    if (a.kind != EV::Scalar || b.kind != EV::Scalar) return false;
    if (a.v.isNil() && b.v.isNil()) return true;
    if (a.v.isNil() || b.v.isNil()) return false;
    return scalar(Node::Op::Eq, flags, a.v, b.v);
  }

  static bool single(Node::Op op, unsigned flags, const EV& a, const EV& b) {
    using Op = Node::Op;
    // x IN list holds when x == some item (nil == nil, as for ==).
    if (op == Op::In) {
      if (b.kind != EV::List) return false;
      for (const auto& i : b.items)
        if (equal(a, i, flags)) return true;
      return false;
    }
    // "list CONTAINS x" is true when some item equals x.
    if (op == Op::Contains && a.kind == EV::List) {
      for (const auto& i : a.items)
        if (equal(i, b, flags)) return true;
      return false;
    }
    // Objects support only == and !=; any other operator on an object is false.
    if (a.kind == EV::Object || b.kind == EV::Object) {
      if (op == Op::Eq) return equal(a, b, flags);
      if (op == Op::Ne) return !equal(a, b, flags);
      return false;
    }
    // A value never equals a collection.
    if (a.kind != EV::Scalar || b.kind != EV::Scalar) return op == Op::Ne;
    return scalar(op, flags, a.v, b.v);
  }

  // A key path that reaches a list is tested item by item: with ALL every item must pass,
  // otherwise one passing item is enough. So "tags.name == 'x'" over a to-many holds when any tag
  // is named 'x'. A plain CONTAINS tests whether the list holds the right side.
  bool compare(const Node& n) const {
    EV a = expr(n.lhs);
    EV b = expr(n.rhs);
    if (a.kind == EV::List && n.lhs.kind == PredicateExpr::Kind::KeyPath) {
      if (n.modifier == Node::Modifier::Direct && n.op == Node::Op::Contains)
        return single(n.op, n.flags, a, b);
      if (n.modifier == Node::Modifier::All) {
        for (const auto& i : a.items)
          if (!single(n.op, n.flags, i, b)) return false;
        return true;
      }
      for (const auto& i : a.items)
        if (single(n.op, n.flags, i, b)) return true;
      return false;
    }
    // "x IN rel" with a key path on the right is membership in the related objects, and this works
    // for any modifier.
    if (b.kind == EV::List && n.rhs.kind == PredicateExpr::Kind::KeyPath && n.op == Node::Op::In)
      return single(Node::Op::In, n.flags, a, b);
    return single(n.op, n.flags, a, b);
  }

  const ManagedObject& self_;
  const Predicate::EntityAggregate& aggregate_;
  CoordinatorPtr coordinator_;
};

}  // namespace

// Exposes the same reduction for callers outside this file, so their aggregates give the same
// results as the evaluator's.
base::Value reduceValues(const std::string& function, const std::vector<base::Value>& values) {
  return Evaluator::reduce(function, values);
}

// Throws base::Exception on any parse error.
std::shared_ptr<const Predicate> Predicate::format(std::string_view format,
                                                   std::vector<PredicateArgument> args) {
  Parser p(format, std::move(args));
  return std::make_shared<Predicate>(p.parseAll());
}

// The non-throwing form: a parse failure returns null and, when error is given, sets it to an
// error in the Cocoa domain that carries the exception's reason.
std::shared_ptr<const Predicate> Predicate::parse(std::string_view format,
                                                  std::vector<PredicateArgument> args,
                                                  base::Error* error) {
  try {
    return Predicate::format(format, std::move(args));
  } catch (const base::Exception& e) {
    if (error) *error = base::Error::withDescription(base::kCocoaErrorDomain, 2048, e.reason());
    return nullptr;
  }
}

std::shared_ptr<const Predicate> Predicate::truePredicate() {
  return std::make_shared<Predicate>(std::make_shared<Node>());
}

namespace {
// Null sub-predicates are skipped, and each remaining one contributes its root to the new node.
std::shared_ptr<const Predicate> compound(
    Node::Kind kind, const std::vector<std::shared_ptr<const Predicate>>& subs) {
  auto n = std::make_shared<Node>();
  n->kind = kind;
  for (const auto& s : subs)
    if (s) n->subs.push_back(s->root_shared());
  return std::make_shared<Predicate>(n);
}
}  // namespace

std::shared_ptr<const Predicate> Predicate::andPredicate(
    const std::vector<std::shared_ptr<const Predicate>>& subs) {
  return compound(Node::Kind::And, subs);
}

std::shared_ptr<const Predicate> Predicate::orPredicate(
    const std::vector<std::shared_ptr<const Predicate>>& subs) {
  return compound(Node::Kind::Or, subs);
}

std::shared_ptr<const Predicate> Predicate::notPredicate(
    const std::shared_ptr<const Predicate>& sub) {
  return compound(Node::Kind::Not, {sub});
}

std::string Predicate::predicateFormat() const { return formatNode(*root_, false); }

bool Predicate::evaluate(const ManagedObject& object, const EntityAggregate& aggregate) const {
  Evaluator ev(object, aggregate);
  return ev.node(*root_);
}

}  // namespace store
