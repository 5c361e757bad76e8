/*
 * Runs the same predicates two ways over one small saved data set and requires that both give the
 * same galleries. One way fetches through a new context on the fixture's coordinator; the other
 * evaluates each predicate on every gallery of the fixture's own context. Both results are reduced
 * to sets of titles, so a test passes when the two sets are equal. Further tests read SQLite's
 * query plan for list look-ups, pass an object list of 20,001, push predicate length and nesting
 * to their limits, and check that malformed object URIs give no ID.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "platform/store/errors.h"
#include "platform/store/predicate.h"
#include "platform/store/sql_translate.h"
#include "tests/store/store_fixture.h"

using namespace store;
using namespace storetest;

namespace {

class PredicateAgreementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = openStack((dir_.path() / "p.sqlite").string());
    ASSERT_TRUE(s_.context);
    auto& c = s_.context;
    // A null title leaves the attribute unset, which gives the gallery that the nil comparisons
    // below look for.
    auto gallery = [&](const char* title, base::Value rank) {
      auto g = c->insertNewObject("Gallery");
      if (title) g->setValue("title", title);
      g->setValue("rank", rank);
      return g;
    };
    // Each photo joins its gallery's photos relationship, which the photos.* key paths in the
    // formats go through.
    auto photo = [&](const ManagedObjectPtr& g, const char* name, base::Value size) {
      auto p = c->insertNewObject("Photo");
      p->setValue("name", name);
      p->setValue("size", size);
      g->addObject("photos", p);
    };
    // The data is: gallery a (rank 1) with photo x of size 1 and photo y of size nil; an untitled
    // gallery of rank 2 with no photos; gallery B of rank nil with photo x of size 3; and gallery
    // é of rank 4 with no photos. The titles differ in case and accent, for [c] and [d].
    auto a = gallery("a", 1);
    photo(a, "x", 1);
    photo(a, "y", base::Value::null());
    gallery(nullptr, 2);
    auto b = gallery("B", base::Value::null());
    photo(b, "x", 3);
    gallery("é", 4);
    base::Error e;
    ASSERT_TRUE(c->save(&e)) << e.localizedDescription();
  }

  // Titles of the matches, found in SQLite by a fresh context.
  std::optional<std::set<std::string>> inSQLite(const PredicatePtr& p, base::Error* error) {
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue);
    fresh->setPersistentStoreCoordinator(s_.coordinator);
    FetchRequest r("Gallery");
    r.predicate = p;
    auto found = fresh->executeFetchRequest(r, error);
    // A failed fetch gives nullopt and leaves its reason in error for the caller's assertion.
    if (!found) return std::nullopt;
    return titles(*found);
  }

  // Titles of the matches, evaluated on the live objects.
  std::set<std::string> inMemory(const PredicatePtr& p) {
    // Fetching every gallery and filtering it with evaluate gives an answer that does not depend
    // on the SQL translation.
    auto all = s_.context->executeFetchRequest(FetchRequest("Gallery"));
    std::vector<ManagedObjectPtr> match;
    for (const auto& o : *all)
      if (p->evaluate(*o)) match.push_back(o);
    return titles(match);
  }

  static std::set<std::string> titles(const std::vector<ManagedObjectPtr>& objects) {
    std::set<std::string> out;
    for (const auto& o : objects) {
      base::Value t = o->valueForKey("title");
      // An untitled match is recorded as "<nil>", so it still counts in the compared set.
      out.insert(t.isString() ? t.string() : "<nil>");
    }
    return out;
  }

  kit::TempDir dir_;
  Stack s_;
};

TEST_F(PredicateAgreementTest, SQLiteAndTheInMemoryEvaluationAgree) {
  // Most formats mix nil with !=, IN and NOT, or reach the to-many photos with ANY, ALL and
  // @count. These are the places where SQL's NULL comparisons and joins could produce a set that
  // differs from evaluate's.
  const char* formats[] = {
      "title != {'a', 'b'}",
      "title == {'a'}",
      "rank != {1, 2}",
      "NOT (title != {'a'})",
      "title != 'a'",
      "title != nil",
      "title == nil",
      "rank != 2",
      "photos.name != 'x'",
      "ANY photos.name != 'x'",
      "ALL photos.name != 'x'",
      "photos.size != nil",
      "title IN {'a', nil}",
      "NOT (title IN {'a', nil})",
      "title IN {nil}",
      "rank IN {nil, 1}",
      "NOT (rank IN {nil, 1})",
      "title IN[c] {'b', nil}",
      "photos.size IN {nil, 3}",
      "ANY photos.size IN {nil}",
      "ALL photos.size IN {1, nil}",
      "nil IN photos.size",
      "title IN {}",
      "rank > 1",
      "rank >= nil",
      "title BEGINSWITH[cd] 'e'",
      "photos.@count == 0",
      "photos.@count != 1",
      "ALL photos.size > 0",
      "rank == 1 OR title == 'B' OR title == nil",
      "(rank == 1 OR rank == 4) AND NOT title == 'a'",
  };
  for (const char* f : formats) {
    // format throws on a malformed string (as PredicateTest shows), so a mistyped entry here fails
    // the test with an exception.
    PredicatePtr p = Predicate::format(f);
    base::Error error;
    auto sql = inSQLite(p, &error);
    ASSERT_TRUE(sql) << f << ": " << error.localizedDescription();
    // Each failure message includes the format, so it names the predicate that disagreed.
    EXPECT_EQ(*sql, inMemory(p)) << f;
  }
}

TEST_F(PredicateAgreementTest, ObjectArgumentsAgree) {
  // Entries 0 and 2 of the fetch are used; which galleries these are does not matter, because both
  // ways receive the same two objects.
  auto all = s_.context->executeFetchRequest(FetchRequest("Gallery"));
  ASSERT_EQ(all->size(), 4u);
  std::vector<PredicateArgument> some{PredicateArgument((*all)[0]), PredicateArgument((*all)[2])};
  // Each of the four formats takes the same two-object list as %@, so both equality and IN against
  // a collection of objects are translated and evaluated.
  for (const char* f : {"SELF IN %@", "NOT (SELF IN %@)", "SELF != %@", "SELF == %@"}) {
    PredicatePtr p = Predicate::format(f, {PredicateArgument(some)});
    base::Error error;
    auto sql = inSQLite(p, &error);
    ASSERT_TRUE(sql) << f << ": " << error.localizedDescription();
    EXPECT_EQ(*sql, inMemory(p)) << f;
  }
}

// A look-up by a list of values or of objects finds its rows by the column's
// index rather than reading the whole table, short list or long.
TEST_F(PredicateAgreementTest, ListLookUpsSearchTheColumnsIndex) {
  auto galleries = s_.context->executeFetchRequest(FetchRequest("Gallery"));
  std::vector<PredicateArgument> titles, objects;
  // The literal list of two values is the short case and these twenty titles are the long one.
  for (int i = 0; i < 20; ++i) titles.emplace_back(base::Value("t" + std::to_string(i)));
  for (const auto& g : *galleries) objects.emplace_back(g);
  // entity names the table being queried, so the gallery IN %@ case searches Photo rows by their
  // gallery column.
  struct Case {
    const char* entity;
    const char* format;
    std::vector<PredicateArgument> args;
  } cases[] = {
      {"Gallery", "title IN {'a', 'b'}", {}},
      {"Gallery", "title IN %@", {PredicateArgument(titles)}},
      {"Photo", "gallery IN %@", {PredicateArgument(objects)}},
  };
  sqlite3* db = nullptr;
  // A separate raw connection to the fixture's file prepares the plan directly, without going
  // through the store.
  ASSERT_EQ(sqlite3_open((dir_.path() / "p.sqlite").c_str(), &db), SQLITE_OK);
  const auto& model = *s_.coordinator->managedObjectModel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const EntityDescription& entity = *model.entity(c.entity);
    // The translator is built over the first persistent store with empty options. The values that
    // where() appends to binds are never bound, because the query plan depends on the statement's
    // shape and not on its values.
    SqlTranslator translator(s_.coordinator->persistentStores().front().get(), {});
    std::vector<base::Value> binds;
    const std::string where =
        translator.where(Predicate::format(c.format, c.args)->root(), entity, "t", binds);
    const std::string sql =
        "EXPLAIN QUERY PLAN SELECT t.pk FROM " + sqlTable(entity) + " t WHERE " + where;
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &plan, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::string steps;
    // Column 3 of an EXPLAIN QUERY PLAN row is its detail text, such as "SEARCH t USING INDEX ..."
    // or "SCAN t". The rows are joined with "; " so a failure message shows the whole plan.
    while (sqlite3_step(plan) == SQLITE_ROW)
      steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) + std::string("; ");
    sqlite3_finalize(plan);
    // Both must hold: some step searches t through an index, and no step reads t in full.
    EXPECT_NE(steps.find("SEARCH t USING"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("SCAN t"), std::string::npos) << steps;
  }
  sqlite3_close(db);
}

// Past SQLite's limit on bound values, saved and unsaved objects alike.
TEST_F(PredicateAgreementTest, ALongListOfObjectsFindsSavedAndUnsavedOnes) {
  auto& c = s_.context;
  std::vector<PredicateArgument> wanted;
  // Every even i is wanted, 20,000 in all, and their ranks 1000 + i are even too, which the final
  // check relies on.
  for (int i = 0; i < 40000; ++i) {
    auto g = c->insertNewObject("Gallery");
    g->setValue("rank", 1000 + i);
    if (i % 2 == 0) wanted.emplace_back(g);
    // The save happens after the first 30,000, so those are saved and the last 10,000 are only
    // inserted.
    if (i == 29999) {
      ASSERT_TRUE(c->save());  // the list still names these by their temporary ids
    }
  }
  // The 10,000 unsaved galleries get permanent IDs without a save, so the look-up must also cover
  // unsaved objects that have permanent IDs.
  ASSERT_TRUE(c->obtainPermanentIDsForObjects(c->insertedObjects()));
  auto photo = c->insertNewObject("Photo");  // another entity: never a match
  photo->setValue("name", "p");
  wanted.emplace_back(photo);
  FetchRequest r("Gallery");
  r.predicate = Predicate::format("SELF IN %@", {PredicateArgument(wanted)});
  base::Error error;
  auto found = c->executeFetchRequest(r, &error);
  ASSERT_TRUE(found) << error.localizedDescription();
  // 20,000 is the even half of 40,000; the Photo in the list adds nothing.
  EXPECT_EQ(found->size(), 20000u);
  for (const auto& o : *found) EXPECT_EQ(o->valueForKey("rank").integerValue() % 2, 0);
}

// A long OR runs in SQLite; nesting past the limit is an error, never a crash.
TEST_F(PredicateAgreementTest, DeepAndLongPredicates) {
  // repeat joins n copies of s. orOf(n) ORs rank == 0 with n - 1 more terms, each rank == 4 when i
  // is a multiple of 3 and rank == 100 + i otherwise. For example, orOf(4) is "rank == 0 OR rank
  // == 101 OR rank == 102 OR rank == 4", which matches only é.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  auto orOf = [](int n) {
    std::string f = "rank == 0";
    for (int i = 1; i < n; ++i) f += " OR rank == " + std::to_string(i % 3 == 0 ? 4 : 100 + i);
    return f;
  };
  struct Case {
    const char* what;
    std::string format;
    bool parses;
  };
  // The AND case is rank != 0 followed by 89 copies of AND NOT rank == 9, which makes 90 terms.
  // The four cases of 100,000 levels must fail to parse.
  const Case cases[] = {
      {"90-term OR", orOf(90), true},
      {"2,000-term OR", orOf(2000), true},
      {"90-term AND of NOTs", "rank != 0" + repeat(" AND NOT rank == 9", 89), true},
      {"30 nested parentheses", repeat("(", 30) + "rank == 4" + repeat(")", 30), true},
      {"100,000 nested parentheses", repeat("(", 100000) + "rank == 4" + repeat(")", 100000),
       false},
      {"100,000 NOTs", repeat("NOT ", 100000) + "rank == 4", false},
      {"100,000 nested lists", "rank IN " + repeat("{", 100000) + repeat("}", 100000), false},
      {"100,000 nested functions", "rank == " + repeat("max(", 100000) + "1" + repeat(")", 100000),
       false},
  };
  for (const auto& c : cases) {
    base::Error error;
    // parse returns null and fills error instead of throwing as format does, so the inputs nested
    // too deeply are checked as failed parses.
    PredicatePtr p = Predicate::parse(c.format, {}, &error);
    EXPECT_EQ(static_cast<bool>(p), c.parses) << c.what << ": " << error.localizedDescription();
    if (!p) continue;
    // error is reused from the parse; it is only read if a step fails.
    auto sql = inSQLite(p, &error);
    ASSERT_TRUE(sql) << c.what << ": " << error.localizedDescription();
    EXPECT_EQ(*sql, inMemory(p)) << c.what;
  }

  // Built in code past the parser's reach: the translation refuses it.
  PredicatePtr deep = Predicate::format("rank == 4");
  // Each pass adds two NOTs, 600 in all, so the meaning stays rank == 4 while the depth grows past
  // what the translation takes.
  for (int i = 0; i < 300; ++i) deep = Predicate::notPredicate(Predicate::notPredicate(deep));
  base::Error error;
  EXPECT_FALSE(inSQLite(deep, &error));
  // The refusal must come back as a persistent store operation error, not as a crash or a parse
  // error.
  EXPECT_EQ(error.code(), kPersistentStoreOperationError);

  // Nested ORs of ORs are flattened, not refused.
  PredicatePtr wide = Predicate::format("rank == 4");
  // Each pass wraps the previous OR together with one new term, 300 levels deep. Ranks 1000 to
  // 1299 match no gallery, so only rank 4, titled é, is found.
  for (int i = 0; i < 300; ++i)
    wide = Predicate::orPredicate({wide, Predicate::format("rank == %@", {1000 + i})});
  auto sql = inSQLite(wide, &error);
  ASSERT_TRUE(sql) << error.localizedDescription();
  EXPECT_EQ(*sql, std::set<std::string>{"é"});
}

TEST(ObjectURITest, AnOversizedNumberGivesNoId) {
  // This test runs on its own in-memory store. The URI joins the store's identifier, the entity
  // name and a number prefixed with p.
  auto coordinator = PersistentStoreCoordinator::create(makeModel());
  auto store = coordinator->addPersistentStore(kInMemoryStoreType, "", "", {});
  ASSERT_TRUE(store);
  std::string base = "x-store://" + store->identifier() + "/Gallery/p";
  EXPECT_TRUE(coordinator->managedObjectIDForURIRepresentation(base + "42"));
  // p42 resolves. The others must all give no ID: numbers too long or out of range, a t-prefixed
  // number with no store identifier, a negative number, and a number followed by a letter.
  for (const std::string& uri :
       {base + "99999999999999999999999", base + "9223372036854775808",
        std::string("x-store:///Gallery/t99999999999999999999999"), base + "-1", base + "1x"})
    EXPECT_FALSE(coordinator->managedObjectIDForURIRepresentation(uri)) << uri;
}

}  // namespace
