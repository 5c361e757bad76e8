/*
 * Checks that "key == value" fetches of Gallery objects give the same titles, sorted by title, as
 * the "key IN {value}" scan and as a compound predicate that takes no shortcut. The checks run
 * across unsaved inserts, changes, deletes, saves, child contexts, rollback and values of several
 * kinds. Each test opens a fresh stack on a file in its own temporary directory. gallery inserts
 * unsaved objects, and titles runs one fetch on the context's queue. equal and among compare the
 * fast form with the scan forms and then return the answer for the test's own expectation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/store/predicate.h"
#include "tests/store/store_fixture.h"

using namespace store;
using namespace storetest;

namespace {

// "key == value" fetches of unsaved objects take a shortcut by value; these
// check it against what the plain scan ("key IN {value}") and the file see.
class EqualityFetchTest : public ::testing::Test {
 protected:
  // Each test gets an empty store in a new file, and the ASSERT ends the test at once if the
  // context could not be opened.
  void SetUp() override {
    s_ = openStack((dir_.path() / "t.sqlite").string());
    ASSERT_TRUE(s_.context) << s_.error.localizedDescription();
  }

  // The object stays unsaved until the caller saves the context, so lookups right after this see
  // it only as a pending insert.
  static ManagedObjectPtr gallery(const ContextPtr& c, const std::string& title, int rank) {
    auto g = c->insertNewObject("Gallery");
    g->setValue("title", title);
    g->setValue("rank", rank);
    return g;
  }

  // Runs inside performAndWait so the fetch happens on c's own queue. A failed fetch records a
  // non-fatal failure and yields an empty list, so the caller's comparison fails as well.
  static std::vector<std::string> titles(const ContextPtr& c, const std::string& format,
                                         std::vector<PredicateArgument> args) {
    std::vector<std::string> out;
    c->performAndWait([&] {
      FetchRequest r("Gallery");
      r.predicate = Predicate::format(format, std::move(args));
      // Sorting by title lets two answers be compared as plain vectors. Without it, equal sets
      // could differ only in the order the store returned them.
      r.sortDescriptors = {{"title"}};
      base::Error e;
      auto found = c->executeFetchRequest(r, &e);
      EXPECT_TRUE(found) << e.localizedDescription();
      if (found)
        for (const auto& o : *found) out.push_back(o->valueForKey("title").string());
    });
    return out;
  }

  // The titles with key == value, checked against the scan's answer (a
  // compound predicate takes no shortcut).
  static std::vector<std::string> equal(const ContextPtr& c, const std::string& key,
                                        const base::Value& value) {
    auto found = titles(c, "%K == %@", {key, value});
    // For a nil value only the == form runs, and both IN cross-checks are skipped.
    if (!value.isNil()) {
      // The message names key and value, so a failing case inside the loop of
      // ValuesMatchAsThePredicateComparesThem can be told apart.
      EXPECT_EQ(found, titles(c, "%K IN %@ AND TRUEPREDICATE",
                              {key, std::vector<PredicateArgument>{value}}))
          << key << " == " << value.description();
      EXPECT_EQ(found, titles(c, "%K IN %@", {key, std::vector<PredicateArgument>{value}}))
          << key << " IN {" << value.description() << "}";
    }
    return found;
  }

  // The titles with key among the values, checked against the scan's answer.
  static std::vector<std::string> among(const ContextPtr& c, const std::string& key,
                                        const std::vector<PredicateArgument>& values) {
    // Unlike equal, this compares against the compound form only, since the plain IN form is the
    // one under test here.
    auto found = titles(c, "%K IN %@", {key, values});
    EXPECT_EQ(found, titles(c, "%K IN %@ AND TRUEPREDICATE", {key, values})) << key;
    return found;
  }

  using Titles = std::vector<std::string>;
  // Declared before s_, so it is built first and destroyed last (members are destroyed in reverse
  // order), keeping the directory alive while the stack still holds its file.
  kit::TempDir dir_;
  Stack s_;
};

// A long list of values goes to the file as one array: it must match
// exactly what the values one by one do, whatever the texts hold.
TEST_F(EqualityFetchTest, LongListsMatchAsTheirValuesOneByOne) {
  const ContextPtr& c = s_.context;
  // Ranks follow list order: rank 1 for the quote text, 2 for the backslash, 3 for tab and
  // newline, and so on up to rank 7 for the empty title.
  const std::vector<std::string> odd = {
      "quote \" in", "back\\slash", "tab\tand\nline", "caf\u00e9 \u2603", "[1,2]", "7", ""};
  for (std::size_t i = 0; i < odd.size(); ++i) gallery(c, odd[i], static_cast<int>(i) + 1);
  ASSERT_TRUE(c->save(&s_.error)) << s_.error.localizedDescription();

  std::vector<PredicateArgument> texts, numbers, mixed;
  // Twenty values that match nothing make each list long. For example, mixed gets numbers 100,
  // 102… at even i and the texts "1", "3"… at odd i, and no title or rank equals any of them.
  for (int i = 0; i < 20; ++i) {
    texts.emplace_back("missing " + std::to_string(i));
    numbers.emplace_back(100 + i);
    mixed.emplace_back(i % 2 ? base::Value(std::to_string(i)) : base::Value(100 + i));
  }
  for (const auto& t : odd) texts.emplace_back(t);
  // Ranks 2 and 7 belong to the backslash title and the empty title, which sorts first in the
  // expected answer.
  numbers.emplace_back(2);
  numbers.emplace_back(7);
  mixed.emplace_back(3);    // rank 3
  mixed.emplace_back("7");  // the title "7", not rank 7
  // texts holds every title, so all seven come back, and the negated fetch at the end finds none.
  EXPECT_EQ(titles(c, "title IN %@", {PredicateArgument(texts)}),
            (Titles{"", "7", "[1,2]", "back\\slash", "caf\u00e9 \u2603", "quote \" in",
                    "tab\tand\nline"}));
  EXPECT_EQ(titles(c, "rank IN %@", {PredicateArgument(numbers)}), (Titles{"", "back\\slash"}));
  // Rank 3 matches the tab title, while the text "7" in mixed does not match rank 7, so texts and
  // numbers are not equated.
  EXPECT_EQ(titles(c, "rank IN %@", {PredicateArgument(mixed)}), Titles{"tab\tand\nline"});
  // Only the text "7" hits a title here; the number 3 in the same list matches no title.
  EXPECT_EQ(titles(c, "title IN %@", {PredicateArgument(mixed)}), Titles{"7"});
  EXPECT_EQ(titles(c, "NOT (title IN %@)", {PredicateArgument(texts)}), Titles{});
}

// Each step changes what some lookup should see, and equal cross-checks every answer against the
// scan at that moment.
TEST_F(EqualityFetchTest, LookupsFollowInsertsChangesDeletesSavesAndRollback) {
  const ContextPtr& c = s_.context;
  auto a = gallery(c, "A", 1);
  EXPECT_EQ(equal(c, "rank", 1), Titles{"A"});
  // B is inserted after a lookup has already run, so that lookup's answer must still take in
  // objects inserted later.
  auto b = gallery(c, "B", 2);  // inserted after the first lookup
  EXPECT_EQ(equal(c, "rank", 2), Titles{"B"});
  b->setValue("rank", 1);  // the lookup attribute changes
  EXPECT_EQ(equal(c, "rank", 2), Titles{});
  EXPECT_EQ(equal(c, "rank", 1), (Titles{"A", "B"}));
  // A deleted unsaved object must vanish from lookups on every key, here both rank and title.
  c->deleteObject(a);
  EXPECT_EQ(equal(c, "rank", 1), Titles{"B"});
  EXPECT_EQ(equal(c, "title", "A"), Titles{});

  ASSERT_TRUE(c->save(&s_.error)) << s_.error.localizedDescription();
  EXPECT_EQ(equal(c, "rank", 1), Titles{"B"});  // now from the file
  // The file still holds rank 1 for B, but the unsaved rank 3 must win in this context.
  b->setValue("rank", 3);                       // a saved object with an unsaved change
  EXPECT_EQ(equal(c, "rank", 1), Titles{});
  EXPECT_EQ(equal(c, "rank", 3), Titles{"B"});

  // A child sees its parent's unsaved state and its own.
  auto child = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
  // The child has no coordinator and works only through c, so its fetches see c's unsaved rank 3
  // for B.
  child->setParentContext(c);
  EXPECT_EQ(equal(child, "rank", 3), Titles{"B"});
  // C exists only in the child until the child saves; the next two lookups check it is visible
  // there and not in c.
  child->performAndWait([&] { gallery(child, "C", 3); });
  EXPECT_EQ(equal(child, "rank", 3), (Titles{"B", "C"}));
  EXPECT_EQ(equal(c, "rank", 3), Titles{"B"});
  // The child's save pushes C into c as an unsaved insert, not into the file.
  child->performAndWait([&] { EXPECT_TRUE(child->save()); });
  EXPECT_EQ(equal(c, "rank", 3), (Titles{"B", "C"}));
  EXPECT_EQ(among(c, "rank", {1, 3, 4}), (Titles{"B", "C"}));
  // Changes and deletions pushed by a child reach the parent's lookups too.
  child->performAndWait([&] {
    // Fetched in the child, so the object changed here is the child's own copy of C.
    FetchRequest r("Gallery");
    r.predicate = Predicate::format("title == %@", {"C"});
    auto found = child->executeFetchRequest(r);
    ASSERT_TRUE(found && found->size() == 1);
    (*found)[0]->setValue("rank", 4);
    gallery(child, "D", 3);
    EXPECT_TRUE(child->save());
  });
  // C now has rank 4 and D rank 3, both pushed as unsaved changes of c.
  EXPECT_EQ(equal(c, "rank", 4), Titles{"C"});
  EXPECT_EQ(among(c, "rank", {3, 4}), (Titles{"B", "C", "D"}));
  child->performAndWait([&] {
    FetchRequest r("Gallery");
    // C and D are deleted in the child and the deletions are pushed to c by the save.
    r.predicate = Predicate::format("title IN %@", {std::vector<PredicateArgument>{"C", "D"}});
    auto found = child->executeFetchRequest(r);
    ASSERT_TRUE(found && found->size() == 2);
    for (const auto& o : *found) child->deleteObject(o);
    EXPECT_TRUE(child->save());
  });
  EXPECT_EQ(equal(c, "rank", 3), Titles{"B"});
  EXPECT_EQ(among(c, "rank", {3, 4}), Titles{"B"});

  // Rollback drops every unsaved change in c. B goes back to its saved rank 1, and C and D, never
  // written to the file, are gone entirely.
  c->rollback();
  EXPECT_EQ(equal(c, "rank", 3), Titles{});
  EXPECT_EQ(equal(c, "rank", 1), Titles{"B"});
}

// Every object but "abc" gets one extra attribute of a different kind, so a null lookup on score
// finds exactly those without a score.
TEST_F(EqualityFetchTest, ValuesMatchAsThePredicateComparesThem) {
  const ContextPtr& c = s_.context;
  // A fixed date, so the one-second-later case differs from it by a known amount.
  base::Date d = base::Date::fromTimeIntervalSinceReferenceDate(500);
  // Inserts a gallery of rank 0 and then sets one more attribute of any value kind.
  auto g = [&](const char* title, const char* key, base::Value v) {
    gallery(c, title, 0)->setValue(key, std::move(v));
  };
  g("int", "score", 2.0);
  g("zero", "score", -0.0);
  g("nan", "score", std::numeric_limits<double>::quiet_NaN());
  g("date", "created", d);
  g("yes", "flag", true);
  g("blob", "blob", base::Data{1, 2, 3});
  gallery(c, "abc", 0);
  // One key and value per lookup; the loop below only cross-checks them and discards the answers.
  struct Case {
    const char* key;
    base::Value value;
  };
  for (const Case& k : std::vector<Case>{{"score", 2},
                                         {"score", 2.0},
                                         {"score", 0.0},
                                         {"score", 7},
                                         {"created", d},
                                         {"created", base::Value(d.addingTimeInterval(1))},
                                         {"flag", 1},
                                         {"flag", true},
                                         {"blob", base::Data{1, 2, 3}},
                                         {"blob", base::Data{1, 2}},
                                         {"title", "abc"},
                                         {"title", "ABC"}})
    equal(c, k.key, k.value);
  // Title matching is case-sensitive: "ABC" does not find "abc".
  EXPECT_EQ(equal(c, "title", "ABC"), Titles{});
  // Data compares by its bytes, so the shorter {1, 2} in the loop above finds nothing.
  EXPECT_EQ(equal(c, "blob", base::Data{1, 2, 3}), Titles{"blob"});
  // A stored true is found by the true lookup; the integer 1 case is only cross-checked.
  EXPECT_EQ(equal(c, "flag", true), Titles{"yes"});
  EXPECT_EQ(equal(c, "score", 2), (Titles{"int", "nan"}));  // as the scan has it for NaN
  // "int", "zero" and "nan" hold a score, so a null lookup returns the other four, sorted by
  // title.
  EXPECT_EQ(equal(c, "score", base::Value::null()), (Titles{"abc", "blob", "date", "yes"}));
}

}  // namespace
