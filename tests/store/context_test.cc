/*
 * Tests the object store end to end: contexts insert, fetch, relate and delete objects, save them
 * to an SQLite file, and read them back through a fresh stack opened on the same path. StoreTest
 * owns a temporary directory for each test, and open() builds a stack on its t.sqlite with the
 * default model. gallery() and photo() insert unsaved objects, fetch() runs a request and turns a
 * failure into an empty list plus a test failure, and names() reads one string key from each
 * object. Most tests check a behaviour once in memory, save, and check it again from a reopened
 * stack, so the in-memory and file paths must agree. conflict() prepares two stacks whose saves
 * collide, for the merge tests.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/store/errors.h"
#include "platform/store/predicate.h"
#include "tests/store/store_fixture.h"

using namespace store;
using namespace storetest;

namespace {

class StoreTest : public ::testing::Test {
 protected:
  // The file sits in the fixture's temporary directory, so each test starts without a store. The
  // merge loop deletes the file and its -wal and -shm files itself between rounds.
  std::string path() const { return (dir_.path() / "t.sqlite").string(); }
  // Uses EXPECT rather than ASSERT, so a failed open is recorded and the empty stack is still
  // returned. Callers that then use the context fail on their own.
  Stack open(const base::Dictionary& options = {}) {
    Stack s = openStack(path(), nullptr, options);
    EXPECT_TRUE(s.context) << s.error.localizedDescription();
    return s;
  }
  // Inserts without saving; the object has a temporary id until the context saves or obtains
  // permanent ids.
  static ManagedObjectPtr gallery(const ContextPtr& c, const std::string& title, int rank) {
    auto g = c->insertNewObject("Gallery");
    g->setValue("title", title);
    g->setValue("rank", rank);
    return g;
  }
  // A file whose gallery "base" (rank 1) `one` retitles "one" and saves
  // after `two` read it; `two`'s copy, `stale`, then takes rank 2 unsaved,
  // so two's save conflicts.
  void conflict(Stack& one, Stack& two, ManagedObjectPtr& stale) {
    {
      // Saved and closed in its own scope, so both later stacks read the row from the file.
      Stack s = open();
      gallery(s.context, "base", 1);
      ASSERT_TRUE(s.context->save());
    }
    one = open();
    two = open();
    // stale is fetched before one saves, so its copy holds title "base" and rank 1.
    auto g1 = fetch(one.context, "Gallery").at(0);
    stale = fetch(two.context, "Gallery").at(0);
    g1->setValue("title", "one");
    ASSERT_TRUE(one.context->save());
    // Left unsaved: the caller's save of two is what hits the conflict.
    stale->setValue("rank", 2);
  }
  static ManagedObjectPtr photo(const ContextPtr& c, const std::string& name, int size) {
    auto p = c->insertNewObject("Photo");
    p->setValue("name", name);
    p->setValue("size", size);
    return p;
  }
  // A failure shows up as a test failure with the error text, plus an empty list, so .at(0) on the
  // result throws instead of reading past the end.
  static std::vector<ManagedObjectPtr> fetch(const ContextPtr& c, const std::string& entity,
                                             PredicatePtr pred = nullptr,
                                             std::vector<SortDescriptor> sorts = {}) {
    FetchRequest r(entity);
    r.predicate = std::move(pred);
    r.sortDescriptors = std::move(sorts);
    base::Error e;
    auto out = c->executeFetchRequest(r, &e);
    EXPECT_TRUE(out) << e.localizedDescription();
    return out.value_or(std::vector<ManagedObjectPtr>{});
  }
  static std::vector<std::string> names(const std::vector<ManagedObjectPtr>& objects,
                                        const char* key = "title") {
    std::vector<std::string> out;
    // Reads each object's key as a string; the default key is title.
    for (const auto& o : objects) out.push_back(o->valueForKey(key).string());
    return out;
  }

  kit::TempDir dir_;
};

TEST_F(StoreTest, OneObjectPerRowInAContextOfTheRegisteredClass) {
  Stack s = open();
  auto g = gallery(s.context, "A", 1);
  // The id is temporary until the save, which assigns a permanent id in place on the same object.
  EXPECT_TRUE(g->objectID().isTemporaryID());
  ASSERT_TRUE(s.context->save(&s.error)) << s.error.localizedDescription();
  EXPECT_FALSE(g->objectID().isTemporaryID());
  EXPECT_FALSE(s.context->hasChanges());

  auto first = fetch(s.context, "Gallery");
  ASSERT_EQ(first.size(), 1u);
  // A fetch returns the very object the context already holds for that row, not a copy.
  EXPECT_EQ(first[0], g);
  auto typed = first[0]->self<Gallery>();
  ASSERT_TRUE(typed);
  // pageState lives only on this Gallery instance; the other context's object below keeps its own
  // value.
  typed->pageState = 7;

  Stack other = open();
  auto a = fetch(other.context, "Gallery");
  auto b = fetch(other.context, "Gallery");
  ASSERT_EQ(a.size(), 1u);
  // Two fetches in one context give one object per row, while objects from different contexts
  // differ.
  EXPECT_EQ(a[0], b[0]);
  EXPECT_NE(a[0], g);
  a[0]->self<Gallery>()->pageState = 3;
  // The value set through a is still there after a refetch, which shows the same instance came
  // back.
  EXPECT_EQ(fetch(other.context, "Gallery")[0]->self<Gallery>()->pageState, 3);
  EXPECT_EQ(typed->title(), "A");

  // The id's URI resolves through the other stack's coordinator to the object that context already
  // fetched.
  auto id =
      other.coordinator->managedObjectIDForURIRepresentation(g->objectID().URIRepresentation());
  ASSERT_TRUE(id);
  EXPECT_EQ(other.context->existingObjectWithID(*id), a[0]);
}

TEST_F(StoreTest, ToManyOrderIsStableAcrossSaveAndReopen) {
  {
    Stack s = open();
    auto g = gallery(s.context, "G", 1);
    for (const char* n : {"c", "a", "b"}) g->addObject("photos", photo(s.context, n, 1));
    // Inserting at index 0 puts z ahead of the appended c, a and b.
    g->insertObject("photos", photo(s.context, "z", 1), 0);
    EXPECT_EQ(names(g->objectsForKey("photos"), "name"),
              (std::vector<std::string>{"z", "c", "a", "b"}));
    ASSERT_TRUE(s.context->save(&s.error)) << s.error.localizedDescription();
  }
  Stack s = open();
  auto g = fetch(s.context, "Gallery").at(0);
  auto photos = g->objectsForKey("photos");
  EXPECT_EQ(names(photos, "name"), (std::vector<std::string>{"z", "c", "a", "b"}));
  // Each photo's inverse to-one relationship points back at the same gallery object.
  for (const auto& p : photos) EXPECT_EQ(p->objectForKey("gallery"), g);
  // Moving one keeps the rest in place.
  g->removeObject("photos", photos[1]);
  g->addObject("photos", photos[1]);
  ASSERT_TRUE(s.context->save(&s.error));
  Stack again = open();
  EXPECT_EQ(names(fetch(again.context, "Gallery").at(0)->objectsForKey("photos"), "name"),
            (std::vector<std::string>{"z", "a", "b", "c"}));
}

TEST_F(StoreTest, ALongListKeepsEveryMemberInOrder) {
  // Longer than one statement's worth of members, new and then rewritten.
  std::vector<std::string> expected;
  {
    Stack s = open();
    auto g = gallery(s.context, "G", 1);
    // Names run from p36 down to p0 while insertion order runs up. Sorting by name would reverse
    // the list, so only the stored positions give the expected order.
    for (int i = 0; i < 37; ++i) {
      const std::string name = "p" + std::to_string(36 - i);
      g->addObject("photos", photo(s.context, name, i));
      expected.push_back(name);
    }
    ASSERT_TRUE(s.context->save(&s.error)) << s.error.localizedDescription();
  }
  Stack s = open();
  auto g = fetch(s.context, "Gallery").at(0);
  auto photos = g->objectsForKey("photos");
  EXPECT_EQ(names(photos, "name"), expected);
  // Dropping index 17 from the middle makes the save rewrite the positions after it.
  g->removeObject("photos", photos[17]);
  expected.erase(expected.begin() + 17);
  ASSERT_TRUE(s.context->save(&s.error)) << s.error.localizedDescription();
  Stack again = open();
  EXPECT_EQ(names(fetch(again.context, "Gallery").at(0)->objectsForKey("photos"), "name"),
            expected);
}

TEST_F(StoreTest, ChildSavesIntoParentAndParentSavesToFile) {
  Stack s = open();
  auto parent = s.context;
  auto p = gallery(parent, "P", 1);
  // A private-queue child of the stack's context; its save goes to the parent, not to the file.
  auto child = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
  child->setParentContext(parent);

  // The child sees the parent's unsaved gallery P, changes its rank, and adds C with one photo.
  child->performAndWait([&] {
    auto seen = fetch(child, "Gallery");
    ASSERT_EQ(names(seen), std::vector<std::string>{"P"});
    seen[0]->setValue("rank", 5);
    auto c = gallery(child, "C", 2);
    c->addObject("photos", photo(child, "x", 1));
    ASSERT_TRUE(child->save());
    EXPECT_FALSE(child->hasChanges());
  });
  // The parent's own object now shows the child's rank before anything reaches the file.
  EXPECT_EQ(p->valueForKey("rank").integerValue(), 5);
  EXPECT_EQ(names(fetch(parent, "Gallery", nullptr, {{"title"}})),
            (std::vector<std::string>{"C", "P"}));
  auto c = fetch(parent, "Gallery", Predicate::format("title == 'C'")).at(0);
  EXPECT_EQ(c->countForKey("photos"), 1u);

  Stack file = open();
  // A stack opened on the file sees nothing until the parent saves.
  EXPECT_TRUE(fetch(file.context, "Gallery").empty());
  ASSERT_TRUE(parent->save(&s.error)) << s.error.localizedDescription();
  Stack reopened = open();
  auto stored = fetch(reopened.context, "Gallery", nullptr, {{"title"}});
  ASSERT_EQ(names(stored), (std::vector<std::string>{"C", "P"}));
  // Sorted by title, index 1 is P, which carries the rank set in the child.
  EXPECT_EQ(stored[1]->valueForKey("rank").integerValue(), 5);
  EXPECT_EQ(names(stored[0]->objectsForKey("photos"), "name"), std::vector<std::string>{"x"});

  // The child still finds its objects after their ids became permanent.
  child->performAndWait([&] {
    // The child's objects were pushed up with temporary ids, so this fetch must still find both
    // galleries and C's photo after the parent's save.
    auto again = fetch(child, "Gallery", nullptr, {{"title"}});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]->countForKey("photos"), 1u);
  });
}

TEST_F(StoreTest, PermanentIDsNeedNotBeRemembered) {
  Stack s = open();
  auto g1 = gallery(s.context, "one", 1);
  auto p = photo(s.context, "p", 1);
  g1->addObject("photos", p);
  auto g2 = gallery(s.context, "two", 2);
  const ManagedObjectID temp1 = g1->objectID();
  // Ids are replaced in place on the objects, and the context's relationships follow them, as
  // checked below.
  ASSERT_TRUE(s.context->obtainPermanentIDsForObjects({g1, p, g2}, &s.error, false));
  EXPECT_FALSE(g1->objectID().isTemporaryID());
  // g2's number follows g1's directly, even with the photo listed between them.
  EXPECT_EQ(g2->objectID().referenceNumber(), g1->objectID().referenceNumber() + 1);
  // The coordinator keeps no link from the old temporary id to the new one: canonical returns the
  // temporary id unchanged and temporaryIDFor finds nothing.
  EXPECT_EQ(s.coordinator->canonical(temp1), temp1);
  EXPECT_FALSE(s.coordinator->temporaryIDFor(g1->objectID()));
  // Relationships in the context follow the new ids.
  EXPECT_EQ(p->objectIDsForKey("gallery").at(0), g1->objectID());
  EXPECT_EQ(g1->objectIDsForKey("photos").at(0), p->objectID());

  // One object named twice, or out of the order the ids were made in, still
  // gets one number each.
  auto g3 = gallery(s.context, "three", 3);
  auto g4 = gallery(s.context, "four", 4);
  ASSERT_TRUE(s.context->obtainPermanentIDsForObjects({g4, g3, g4}, &s.error, false));
  EXPECT_NE(g3->objectID(), g4->objectID());
  EXPECT_FALSE(g4->objectID().isTemporaryID());

  ASSERT_TRUE(s.context->save(&s.error)) << s.error.localizedDescription();
  Stack reopened = open();
  auto stored = fetch(reopened.context, "Gallery", nullptr, {{"title"}});
  // Sorted by title, so stored[1] is "one", which keeps its photo.
  ASSERT_EQ(names(stored), (std::vector<std::string>{"four", "one", "three", "two"}));
  EXPECT_EQ(names(stored[1]->objectsForKey("photos"), "name"), std::vector<std::string>{"p"});
}

TEST_F(StoreTest, DeleteRules) {
  Stack s = open();
  auto g = gallery(s.context, "G", 1);
  auto keep = photo(s.context, "keep", 1);
  auto gone = photo(s.context, "gone", 2);
  g->addObject("photos", keep);
  g->addObject("photos", gone);
  auto album = s.context->insertNewObject("Album");
  // keep belongs to both the gallery and the album.
  album->addObject("items", keep);
  ASSERT_TRUE(s.context->save(&s.error));

  // Nullify: the photo leaves its gallery.
  s.context->deleteObject(gone);
  EXPECT_EQ(names(g->objectsForKey("photos"), "name"), std::vector<std::string>{"keep"});
  // Taking gone out of the gallery's list marks the gallery as updated.
  EXPECT_TRUE(g->isUpdated());
  ASSERT_TRUE(s.context->save(&s.error));

  // Deny: an album with items cannot go; the failed save keeps the change.
  s.context->deleteObject(album);
  EXPECT_FALSE(s.context->save(&s.error));
  EXPECT_EQ(s.error.code(), kValidationRelationshipDeniedDeleteError);
  EXPECT_TRUE(s.context->hasChanges());
  // Rollback discards the pending delete, so the album is live again.
  s.context->rollback();
  EXPECT_FALSE(album->isDeleted());

  // Cascade: the gallery takes its photos along.
  album->removeObject("items", keep);
  s.context->deleteObject(g);
  // Cascade marks keep as deleted at once, before the save.
  EXPECT_TRUE(keep->isDeleted());
  ASSERT_TRUE(s.context->save(&s.error)) << s.error.localizedDescription();
  Stack file = open();
  EXPECT_TRUE(fetch(file.context, "Photo").empty());
  EXPECT_TRUE(fetch(file.context, "Gallery").empty());
  // The album stays, now with no items.
  EXPECT_EQ(fetch(file.context, "Album").size(), 1u);

  // An inserted object deleted before saving simply vanishes.
  auto temp = gallery(s.context, "T", 9);
  s.context->deleteObject(temp);
  // Inserting and then deleting cancel each other out: nothing is pending and the fetch does not
  // return the object.
  EXPECT_FALSE(s.context->hasChanges());
  EXPECT_TRUE(fetch(s.context, "Gallery").empty());
}

TEST_F(StoreTest, PredicatesGiveTheSameResultsInMemoryAndFromTheFile) {
  // The same cases run first against unsaved objects and then against the reopened file, each
  // sorted by rank, so both evaluators must agree row for row.
  base::Date d0 = base::Date::fromTimeIntervalSinceReferenceDate(1000);
  Stack s = open();
  auto a = gallery(s.context, "Alpha", 1);
  a->setValue("score", 1.5);
  a->setValue("created", d0);
  a->setValue("flag", true);
  a->addObject("photos", photo(s.context, "sun", 10));
  a->addObject("photos", photo(s.context, "moon", 20));
  auto b = gallery(s.context, "beta", 2);
  b->setValue("score", 2.5);
  b->setValue("created", d0.addingTimeInterval(100));
  b->addObject("photos", photo(s.context, "Sun", 5));
  // Gamma has no score, no flag and no photos; the four galleries are ranked 1 to 4.
  gallery(s.context, "Gamma", 3);
  gallery(s.context, "\xC3\x89lan", 4)->setValue("score", 4.0);

  struct Case {
    const char* format;
    std::vector<PredicateArgument> args;
    std::vector<std::string> expected;
  };
  const std::string elan = "\xC3\x89lan";
  // Worked cases: rank => 4 matches only rank 4, so it is taken as >=. score == nil matches only
  // Gamma, since the fourth gallery has score 4. ALL photos.size > 6 holds for galleries with no
  // photos and for Alpha (10, 20) but not for beta (5). !(rank < 3) && flag == NO keeps the two
  // galleries with no flag set. max(rank) and min(rank) are taken over every row.
  std::vector<Case> cases = {
      {"title == %@", {"Alpha"}, {"Alpha"}},
      {"title = 'beta'", {}, {"beta"}},
      {"title ==[c] %@", {"ALPHA"}, {"Alpha"}},
      {"rank != 2", {}, {"Alpha", "Gamma", elan}},
      {"rank < 2", {}, {"Alpha"}},
      {"rank > 2", {}, {"Gamma", elan}},
      {"rank <= 2", {}, {"Alpha", "beta"}},
      {"rank >= 3", {}, {"Gamma", elan}},
      {"rank => 4", {}, {elan}},
      {"score == nil", {}, {"Gamma"}},
      {"score != nil AND score < 3", {}, {"Alpha", "beta"}},
      {"title IN %@",
       {PredicateArgument::list(std::vector<std::string>{"Alpha", "Gamma"})},
       {"Alpha", "Gamma"}},
      {"rank IN {2, 4}", {}, {"beta", elan}},
      {"title BEGINSWITH 'Al'", {}, {"Alpha"}},
      {"title BEGINSWITH[c] 'B'", {}, {"beta"}},
      {"title CONTAINS 'amm'", {}, {"Gamma"}},
      {"title CONTAINS[cd] 'ELA'", {}, {elan}},
      {"title ENDSWITH 'a'", {}, {"Alpha", "beta", "Gamma"}},
      {"title LIKE '?e*'", {}, {"beta"}},
      {"%K == %@", {"rank", 3}, {"Gamma"}},
      {"flag == YES", {}, {"Alpha"}},
      {"created > %@", {d0}, {"beta"}},
      {"rank == 1 AND score > 1", {}, {"Alpha"}},
      {"rank == 1 OR rank == 4", {}, {"Alpha", elan}},
      {"NOT (rank < 3)", {}, {"Gamma", elan}},
      {"!(rank < 3) && flag == NO", {}, {"Gamma", elan}},
      {"ANY photos.name ==[c] 'sun'", {}, {"Alpha", "beta"}},
      {"photos.@count == 0", {}, {"Gamma", elan}},
      {"ALL photos.size > 6", {}, {"Alpha", "Gamma", elan}},
      {"rank == max(rank)", {}, {elan}},
      {"rank = min(rank)", {}, {"Alpha"}},
      {"max(photos.size) > 15", {}, {"Alpha"}},
      {"SELF.rank == 2", {}, {"beta"}},
      {"TRUEPREDICATE", {}, {"Alpha", "beta", "Gamma", elan}},
      {"FALSEPREDICATE", {}, {}},
  };
  auto run = [&](const ContextPtr& c, const char* where) {
    for (const auto& k : cases) {
      // Sorting by rank fixes the expected order.
      auto result = names(fetch(c, "Gallery", Predicate::format(k.format, k.args), {{"rank"}}));
      EXPECT_EQ(result, k.expected) << k.format << " (" << where << ")";
    }
  };
  run(s.context, "in memory");
  ASSERT_TRUE(s.context->save(&s.error)) << s.error.localizedDescription();
  Stack file = open();
  run(file.context, "from the file");
}

TEST_F(StoreTest, ObjectArgumentsMatchInMemoryAndFromTheFile) {
  Stack s = open();
  auto g = gallery(s.context, "G", 1);
  auto h = gallery(s.context, "H", 2);
  auto p = photo(s.context, "p", 1);
  g->addObject("photos", p);
  // q has no gallery, for the nil case.
  photo(s.context, "q", 1);
  // Objects passed as arguments must match by identity in memory and by row from the file. The
  // caller passes objects of whichever context is being checked.
  auto check = [&](const ContextPtr& c, const ManagedObjectPtr& gal, const ManagedObjectPtr& ph) {
    EXPECT_EQ(names(fetch(c, "Photo", Predicate::format("gallery == %@", {gal})), "name"),
              std::vector<std::string>{"p"});
    EXPECT_EQ(names(fetch(c, "Photo", Predicate::format("gallery == nil")), "name"),
              std::vector<std::string>{"q"});
    EXPECT_EQ(names(fetch(c, "Gallery", Predicate::format("photos CONTAINS %@", {ph}))),
              std::vector<std::string>{"G"});
    EXPECT_EQ(names(fetch(c, "Gallery", Predicate::format("%@ IN photos", {ph}))),
              std::vector<std::string>{"G"});
    EXPECT_EQ(names(fetch(c, "Gallery", Predicate::format("SELF == %@", {gal}))),
              std::vector<std::string>{"G"});
  };
  check(s.context, g, p);
  // New objects come back in the list's order, each once.
  EXPECT_EQ(
      names(fetch(s.context, "Gallery",
                  Predicate::format("SELF IN %@", {PredicateArgument::list(
                                                      std::vector<ManagedObjectPtr>{h, g, h})}))),
      (std::vector<std::string>{"H", "G"}));
  ASSERT_TRUE(s.context->save(&s.error));
  Stack file = open();
  auto fg = fetch(file.context, "Gallery", Predicate::format("title == 'G'")).at(0);
  // From the file, the gallery and its photo are fetched again, because the first stack's objects
  // belong to another context.
  check(file.context, fg, fg->objectsForKey("photos").at(0));
  std::vector<ManagedObjectID> ids;
  // Ids from the first stack are converted into the second coordinator's ids through their URIs
  // before they are used as arguments.
  for (const auto& o : {g, h})
    ids.push_back(
        *file.coordinator->managedObjectIDForURIRepresentation(o->objectID().URIRepresentation()));
  auto both = fetch(file.context, "Gallery",
                    Predicate::format("SELF IN %@", {PredicateArgument::list(ids)}));
  EXPECT_EQ(both.size(), 2u);
}

TEST_F(StoreTest, SortsByTwoKeysWithWindow) {
  Stack s = open();
  gallery(s.context, "b", 1);
  gallery(s.context, "A", 1);
  gallery(s.context, "c", 2);
  gallery(s.context, "a", 1);
  // Rank ascending, then title descending, compares bytes, so lowercase sorts above uppercase:
  // rank 1 gives b, a, A, and then c follows with rank 2.
  std::vector<SortDescriptor> sorts = {{"rank", true}, {"title", false}};
  // Rank descending puts c first, and the case-insensitive title within rank 1 puts b last. The
  // order of a and A is not checked.
  std::vector<SortDescriptor> folded = {{"rank", false},
                                        {"title", true, StringComparison::CaseInsensitive}};
  auto check = [&](const ContextPtr& c) {
    EXPECT_EQ(names(fetch(c, "Gallery", nullptr, sorts)),
              (std::vector<std::string>{"b", "a", "A", "c"}));
    auto f = names(fetch(c, "Gallery", nullptr, folded));
    EXPECT_EQ(f[0], "c");
    EXPECT_EQ(f[3], "b");
    FetchRequest r("Gallery");
    r.sortDescriptors = sorts;
    // Skipping one row and taking two from b, a, A, c leaves a and A; the count uses the same
    // window.
    r.fetchOffset = 1;
    r.fetchLimit = 2;
    EXPECT_EQ(names(*c->executeFetchRequest(r)), (std::vector<std::string>{"a", "A"}));
    EXPECT_EQ(*c->countForFetchRequest(r), 2u);
  };
  check(s.context);
  ASSERT_TRUE(s.context->save());
  check(open().context);
}

TEST_F(StoreTest, DictionaryCountAndAggregateResults) {
  Stack s = open();
  // Scores are 0.5, 1.0, 1.5 and 2.0, so score >= 1 counts three.
  for (int i = 1; i <= 4; ++i)
    gallery(s.context, "g" + std::to_string(i), i)->setValue("score", i * 0.5);
  auto check = [&](const ContextPtr& c) {
    FetchRequest r("Gallery");
    r.resultType = FetchResultType::Dictionary;
    r.propertiesToFetch = {"title"};
    r.predicate = Predicate::format("rank > 2");
    r.sortDescriptors = {{"rank"}};
    auto rows = c->executeDictionaryFetchRequest(r);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0]["title"].string(), "g3");
    // rank was not asked for, so the row holds no string under it.
    EXPECT_FALSE((*rows)[0]["rank"].isString());

    FetchRequest count("Gallery");
    count.predicate = Predicate::format("score >= 1");
    EXPECT_EQ(*c->countForFetchRequest(count), 3u);

    // Over ranks 1 to 4: max 4, min 1, sum 10, count 4. "max:" with a trailing colon gives the
    // same result as "max".
    for (auto [fn, expected] : std::vector<std::pair<const char*, double>>{
             {"max:", 4}, {"min", 1}, {"sum", 10}, {"count", 4}}) {
      FetchRequest agg("Gallery");
      agg.propertiesToFetch = {
          ExpressionDescription{"result", fn, "rank", AttributeType::Integer32}};
      auto res = c->executeDictionaryFetchRequest(agg);
      ASSERT_TRUE(res);
      EXPECT_EQ((*res)[0]["result"].integerValue(), expected) << fn;
    }
    // With no matching rows, the aggregate comes back absent rather than zero.
    FetchRequest none("Gallery");
    none.predicate = Predicate::format("rank > 10");
    none.propertiesToFetch = {
        ExpressionDescription{"result", "max", "rank", AttributeType::Integer32}};
    EXPECT_TRUE((*c->executeDictionaryFetchRequest(none))[0]["result"].isAbsent());
  };
  check(s.context);
  ASSERT_TRUE(s.context->save());
  check(open().context);
}

TEST_F(StoreTest, IncompatibleModelFailsWith134100UnlessMigrating) {
  {
    Stack s = open();
    gallery(s.context, "kept", 1);
    ASSERT_TRUE(s.context->save());
  }
  // makeModel(true) differs from the model the file was written with, so opening without options
  // fails with the incompatible-version code.
  Stack wrong = openStack(path(), makeModel(true));
  EXPECT_FALSE(wrong.context);
  EXPECT_EQ(wrong.error.domain(), base::kCocoaErrorDomain);
  EXPECT_EQ(wrong.error.code(), kPersistentStoreIncompatibleVersionHashError);

  base::Dictionary migrate{{kMigratePersistentStoresAutomaticallyOption, true},
                           {kInferMappingModelAutomaticallyOption, true}};
  // With both migration options the store opens, the row survives, and the new extra attribute can
  // be saved.
  Stack migrated = openStack(path(), makeModel(true), migrate);
  ASSERT_TRUE(migrated.context) << migrated.error.localizedDescription();
  auto g = fetch(migrated.context, "Gallery").at(0);
  EXPECT_EQ(g->valueForKey("title").string(), "kept");
  g->setValue("extra", "new");
  ASSERT_TRUE(migrated.context->save());
  // After migration the file matches the new model, so a plain open succeeds.
  EXPECT_TRUE(openStack(path(), makeModel(true)).context);
}

TEST_F(StoreTest, NonStoreFilesAreRefused) {
  // A text file at the store path must be refused with an open error in the SQLite domain rather
  // than opened as a store.
  std::FILE* f = std::fopen(path().c_str(), "w");
  std::fputs("this is not a database, only some text that is long enough to matter.........", f);
  std::fclose(f);
  Stack s = openStack(path());
  EXPECT_FALSE(s.context);
  EXPECT_EQ(s.error.domain(), kSQLiteErrorDomain);
  EXPECT_EQ(s.error.code(), kPersistentStoreOpenError);
}

TEST_F(StoreTest, ProcessKilledMidSaveLeavesThePreviousStateReadable) {
  {
    Stack s = open();
    gallery(s.context, "before", 1);
    ASSERT_TRUE(s.context->save());
  }
  // The pipe tells the parent when the child has reached the middle of its save.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // At save step 50 the child signals through the pipe and pauses, so the kill lands while the
    // save is in progress.
    setSaveProgressHookForTesting([&](int step) {
      if (step == 50) {
        char c = 'x';
        if (write(fds[1], &c, 1) != 1) _exit(3);
        pause();
      }
    });
    Stack s = openStack(path());
    // Exit codes 3 and 2, and the final 1, mark outcomes other than being killed during the save;
    // WIFSIGNALED below tells them apart from the kill.
    if (!s.context) _exit(2);
    // A hundred inserts and a retitle of the existing row, none of which may survive.
    for (int i = 0; i < 100; ++i) gallery(s.context, "after", i);
    fetch(s.context, "Gallery").at(0)->setValue("title", "changed");
    s.context->save();
    _exit(1);
  }
  close(fds[1]);
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1);  // the child is inside its save transaction
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  EXPECT_TRUE(WIFSIGNALED(status));

  Stack s = open();
  // Only the row saved before the fork is there, with its old title, and the store still accepts a
  // save.
  EXPECT_EQ(names(fetch(s.context, "Gallery")), std::vector<std::string>{"before"});
  gallery(s.context, "later", 2);
  EXPECT_TRUE(s.context->save());
}

TEST_F(StoreTest, MergePoliciesResolveConflictingSaves) {
  struct Case {
    MergePolicy policy;
    bool saves;
    std::string title;
    std::int64_t rank;
  };
  // Worked cases after conflict(): the stored row has title "one" and rank 1, while two's copy
  // holds title "base" and rank 2. Error refuses the save and keeps the change.
  // PropertyObjectTrump keeps one's title and two's rank. Overwrite writes two's whole object,
  // including its old title. Rollback keeps the stored row.
  for (const Case& k : std::vector<Case>{{MergePolicy::Error, false, "one", 1},
                                         {MergePolicy::PropertyObjectTrump, true, "one", 2},
                                         {MergePolicy::Overwrite, true, "base", 2},
                                         {MergePolicy::Rollback, true, "one", 1}}) {
    // Each policy needs a fresh file, so the store and its -wal and -shm files are removed first.
    std::filesystem::remove(path());
    std::filesystem::remove(path() + "-wal");
    std::filesystem::remove(path() + "-shm");
    Stack one, two;
    ManagedObjectPtr g2;
    ASSERT_NO_FATAL_FAILURE(conflict(one, two, g2));
    two.context->setMergePolicy(k.policy);
    base::Error e;
    EXPECT_EQ(two.context->save(&e), k.saves) << static_cast<int>(k.policy);
    if (!k.saves) {
      EXPECT_EQ(e.code(), kManagedObjectMergeError);
      EXPECT_TRUE(two.context->hasChanges());
    }
    auto stored = fetch(open().context, "Gallery").at(0);
    EXPECT_EQ(stored->valueForKey("title").string(), k.title) << static_cast<int>(k.policy);
    EXPECT_EQ(stored->valueForKey("rank").integerValue(), k.rank) << static_cast<int>(k.policy);
  }
}

// The store's context lends its objects' values to the write: a write that
// fails must leave every value where it was, for the retry.
TEST_F(StoreTest, AWriteThatFailsKeepsEveryValueOfItsObjects) {
  Stack one, two;
  ManagedObjectPtr g2;
  ASSERT_NO_FATAL_FAILURE(conflict(one, two, g2));
  auto added = gallery(two.context, "added", 7);
  added->setValue("note", "kept");
  // Enough new rows that the write takes them in several slices.
  std::vector<ManagedObjectPtr> more;
  // 1300 inserts alongside the conflicting update; the failed save must leave the values of all of
  // them in place.
  for (int i = 0; i < 1300; ++i) more.push_back(gallery(two.context, "more", i));
  EXPECT_FALSE(two.context->save());
  // After the failed save, g2 still holds the title it was fetched with and its unsaved rank.
  EXPECT_EQ(g2->valueForKey("title").string(), "base");
  EXPECT_EQ(g2->valueForKey("rank").integerValue(), 2);
  EXPECT_EQ(added->valueForKey("title").string(), "added");
  EXPECT_EQ(added->valueForKey("rank").integerValue(), 7);
  EXPECT_EQ(added->valueForKey("note").string(), "kept");
  for (int i = 0; i < 1300; ++i) {
    ASSERT_EQ(more[i]->valueForKey("title").string(), "more") << i;
    ASSERT_EQ(more[i]->valueForKey("rank").integerValue(), i);
  }
  // The retry with a merging policy succeeds with the very same objects.
  two.context->setMergePolicy(MergePolicy::PropertyObjectTrump);
  ASSERT_TRUE(two.context->save());
  auto stored = fetch(open().context, "Gallery", nullptr,
                      {SortDescriptor("title", true), SortDescriptor("rank", true)});
  // There are 1300 "more" rows, "added", and the original row. Sorting by title then rank puts
  // "added" first and "one" last.
  ASSERT_EQ(stored.size(), 1302u);
  EXPECT_EQ(stored[0]->valueForKey("title").string(), "added");
  EXPECT_EQ(stored[0]->valueForKey("rank").integerValue(), 7);
  for (int i = 0; i < 1300; ++i) ASSERT_EQ(stored[1 + i]->valueForKey("rank").integerValue(), i);
  EXPECT_EQ(stored[1301]->valueForKey("title").string(), "one");
  EXPECT_EQ(stored[1301]->valueForKey("rank").integerValue(), 2);
}

TEST_F(StoreTest, NotificationsAndMergingADidSave) {
  Stack s = open();
  gallery(s.context, "A", 1);
  gallery(s.context, "B", 2);
  ASSERT_TRUE(s.context->save());
  // A second main-queue context on the same coordinator, holding A and B before the changes below.
  auto other = ManagedObjectContext::create(ConcurrencyType::MainQueue);
  other->setPersistentStoreCoordinator(s.coordinator);
  auto seenA = fetch(other, "Gallery", Predicate::format("title == 'A'")).at(0);
  auto seenB = fetch(other, "Gallery", Predicate::format("title == 'B'")).at(0);

  std::vector<std::string> order;
  ContextNotification did;
  auto t1 = addContextObserver(kContextWillSaveNotification, s.context.get(),
                               [&](const ContextNotification&) { order.push_back("will"); });
  auto t2 = addContextObserver(kContextDidSaveNotification, s.context.get(),
                               [&](const ContextNotification& n) {
                                 order.push_back("did");
                                 did = n;
                               });
  // One update, one delete and one insert, so the did-save notice lists one of each.
  auto a = fetch(s.context, "Gallery", Predicate::format("title == 'A'")).at(0);
  a->setValue("rank", 10);
  s.context->deleteObject(fetch(s.context, "Gallery", Predicate::format("title == 'B'")).at(0));
  gallery(s.context, "C", 3);
  ASSERT_TRUE(s.context->save());
  removeContextObserver(t1);
  removeContextObserver(t2);
  EXPECT_EQ(order, (std::vector<std::string>{"will", "did"}));
  ASSERT_EQ(did.updated.size(), 1u);
  ASSERT_EQ(did.deleted.size(), 1u);
  ASSERT_EQ(did.insertedIDs.size(), 1u);
  // The inserted id in the notice is already permanent, which lets other contexts resolve it.
  EXPECT_FALSE(did.insertedIDs[0].isTemporaryID());

  std::size_t changes = 0;
  auto t3 = addContextObserver(kContextObjectsDidChangeNotification, other.get(),
                               [&](const ContextNotification& n) {
                                 changes += n.updated.size() + n.deleted.size() + n.inserted.size();
                               });
  // Merging updates seenA in place, marks seenB as deleted, and posts one objects-did-change
  // notice listing the three changes.
  other->mergeChangesFromContextDidSaveNotification(did);
  removeContextObserver(t3);
  EXPECT_EQ(seenA->valueForKey("rank").integerValue(), 10);
  EXPECT_TRUE(seenB->isDeleted());
  EXPECT_EQ(changes, 3u);
  EXPECT_EQ(names(fetch(other, "Gallery", nullptr, {{"title"}})),
            (std::vector<std::string>{"A", "C"}));
}

TEST_F(StoreTest, EachObjectsDidChangeListsWhatChangedSinceThePreviousOne) {
  Stack s = open();
  auto saved = gallery(s.context, "saved", 1);
  ASSERT_TRUE(s.context->save());
  std::vector<std::pair<std::size_t, std::size_t>> seen;  // inserted, updated
  auto token = addContextObserver(kContextObjectsDidChangeNotification, s.context.get(),
                                  [&](const ContextNotification& n) {
                                    seen.emplace_back(n.inserted.size(), n.updated.size());
                                  });
  // First round: fresh is new and saved has changed, which gives (1, 1).
  auto fresh = gallery(s.context, "fresh", 2);
  saved->setValue("rank", 3);
  s.context->processPendingChanges();
  // Both were already inserted or updated; later changes are news again.
  fresh->setValue("rank", 4);
  saved->setValue("rank", 5);
  saved->setValue("rank", 6);
  // Second round: fresh is now listed as updated, and saved is listed once even though it was set
  // twice, which gives (0, 2).
  s.context->processPendingChanges();
  // The third call has nothing pending and posts no notice.
  s.context->processPendingChanges();
  removeContextObserver(token);
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {0, 2}}));
}

// New objects are listed in the order they were made, also when one of
// them was deleted or rolled back before the notice; a round nobody
// observed is not listed again.
TEST_F(StoreTest, ObjectsDidChangeListsNewObjectsInOrderAcrossDeletesAndRollback) {
  Stack s = open();
  // This round is processed before the observer exists.
  gallery(s.context, "unheard", 0);
  s.context->processPendingChanges();
  std::vector<std::vector<std::string>> inserted, deleted;
  auto token = addContextObserver(kContextObjectsDidChangeNotification, s.context.get(),
                                  [&](const ContextNotification& n) {
                                    std::vector<std::string> in, del;
                                    for (const auto& o : n.inserted)
                                      in.push_back(o->valueForKey("title").string());
                                    for (const auto& o : n.deleted)
                                      del.push_back(o->valueForKey("title").string());
                                    inserted.push_back(in);
                                    deleted.push_back(del);
                                  });
  auto a = gallery(s.context, "A", 1);
  gallery(s.context, "B", 2);
  // A is deleted in the same round it was made, so it appears in both the inserted and the deleted
  // lists.
  s.context->deleteObject(a);
  gallery(s.context, "C", 3);
  s.context->processPendingChanges();
  gallery(s.context, "D", 4);
  // Rollback discards every unsaved insert, including B and C, so only E remains inserted.
  s.context->rollback();
  gallery(s.context, "E", 5);
  s.context->processPendingChanges();
  removeContextObserver(token);
  using Lists = std::vector<std::vector<std::string>>;
  // D was rolled back before any notice went out: observers never hear of it.
  EXPECT_EQ(inserted, (Lists{{"A", "B", "C"}, {"E"}}));
  EXPECT_EQ(deleted, (Lists{{"A"}, {}}));
  EXPECT_EQ(names(s.context->insertedObjects()), std::vector<std::string>{"E"});
}

// A rollback undoes what the next notice would list, so none of it is
// announced: not the changed title, not the deletion, not the new object.
TEST_F(StoreTest, ObjectsDidChangeAfterRollbackListsNothingRolledBack) {
  Stack s = open();
  auto kept = gallery(s.context, "kept", 1);
  auto gone = gallery(s.context, "gone", 2);
  ASSERT_TRUE(s.context->save(&s.error));
  // Flushes the save's own changes, so the observer starts with nothing pending.
  s.context->processPendingChanges();
  std::vector<std::vector<std::string>> lists;
  auto token = addContextObserver(kContextObjectsDidChangeNotification, s.context.get(),
                                  [&](const ContextNotification& n) {
                                    for (const auto* list : {&n.inserted, &n.updated, &n.deleted})
                                      lists.push_back(names(*list));
                                  });
  kept->setValue("title", "changed");
  s.context->deleteObject(gone);
  gallery(s.context, "new", 3);
  // Rollback before processing drops the retitle, the delete and the insert, so the next call
  // posts nothing.
  s.context->rollback();
  s.context->processPendingChanges();
  EXPECT_TRUE(lists.empty());
  gallery(s.context, "after", 4);
  s.context->processPendingChanges();
  removeContextObserver(token);
  using Lists = std::vector<std::vector<std::string>>;
  EXPECT_EQ(lists, (Lists{{"after"}, {}, {}}));
  EXPECT_EQ(kept->valueForKey("title").string(), "kept");
  EXPECT_FALSE(gone->isDeleted());
  EXPECT_EQ(names(s.context->insertedObjects()), std::vector<std::string>{"after"});
}

TEST_F(StoreTest, ValidationFailuresKeepTheChanges) {
  Stack s = open();
  // A photo with nothing set fails on its missing mandatory property.
  auto p = s.context->insertNewObject("Photo");
  EXPECT_FALSE(s.context->save(&s.error));
  EXPECT_EQ(s.error.code(), kValidationMissingMandatoryPropertyError);
  // A number where a string is expected fails with the general validation code, and the object
  // stays pending.
  p->setValue("name", 42);
  EXPECT_FALSE(s.context->save(&s.error));
  EXPECT_EQ(s.error.code(), kManagedObjectValidationError);
  EXPECT_TRUE(s.context->hasChanges());
  p->setValue("name", "ok");
  EXPECT_TRUE(s.context->save(&s.error)) << s.error.localizedDescription();
  // Unknown attributes and entities throw instead of returning an error.
  EXPECT_THROW(p->setValue("nope", 1), base::Exception);
  EXPECT_THROW(s.context->insertNewObject("Nope"), base::Exception);
}

TEST_F(StoreTest, AllValueTypesRoundTrip) {
  base::Data blob = {0, 1, 2, 255};
  base::Date when = base::Date::fromTimeIntervalSinceReferenceDate(12345.5);
  {
    Stack s = open();
    // A negative rank and a non-ASCII title check signed and multi-byte values.
    auto g = gallery(s.context, "t\xC3\xA9st", -7);
    g->setValue("score", 0.25);
    g->setValue("created", when);
    g->setValue("flag", true);
    g->setValue("blob", blob);
    g->setValue("note", "transient");
    // Before its first save, the new object lists its initial title as a changed value.
    EXPECT_TRUE(g->changedValues().contains("title"));
    ASSERT_TRUE(s.context->save());
  }
  auto g = fetch(open().context, "Gallery").at(0);
  EXPECT_EQ(g->valueForKey("title").string(), "t\xC3\xA9st");
  EXPECT_EQ(g->valueForKey("rank").integerValue(), -7);
  EXPECT_EQ(g->valueForKey("score").doubleValue(), 0.25);
  EXPECT_EQ(g->valueForKey("created").date(), when);
  EXPECT_TRUE(g->valueForKey("flag").isBool());
  EXPECT_EQ(g->valueForKey("blob").data(), blob);
  // note does not reach the file: after reopening it reads as null.
  EXPECT_TRUE(g->valueForKey("note").isNull());
}

// Many attributes, and to-one and to-many relationships in turn: each
// object's change marks and relationship slots must line up with the
// entity's properties through changes, a save and a reopen.
TEST_F(StoreTest, AWideEntityWithMixedRelationshipsKeepsEachMarkAndLink) {
  // A hundred integer attributes, then four relationships alternating between to-many and to-one.
  // kids and parent are each other's inverse, while best and fans have none.
  auto model = std::make_shared<ManagedObjectModel>();
  auto& w = model->addEntity("Wide");
  for (int i = 0; i < 100; ++i) w.addAttribute("a" + std::to_string(i), AttributeType::Integer32);
  w.addRelationship("kids", "Wide", true).setInverse("parent");
  w.addRelationship("best", "Wide", false);
  w.addRelationship("fans", "Wide", true);
  w.addRelationship("parent", "Wide", false).setInverse("kids");
  model->finish();
  auto changed = [](const ManagedObjectPtr& o) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : o->changedValues()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  auto byA0 = [](const std::vector<ManagedObjectPtr>& all, int v) {
    for (const auto& o : all)
      if (o->valueForKey("a0").integerValue() == v) return o;
    return ManagedObjectPtr();
  };
  {
    Stack s = openStack(path(), model);
    ASSERT_TRUE(s.context) << s.error.localizedDescription();
    auto a = s.context->insertNewObject("Wide"), b = s.context->insertNewObject("Wide");
    a->setValue("a0", 1);
    b->setValue("a0", 2);
    ASSERT_TRUE(s.context->save());
    EXPECT_TRUE(changed(a).empty());
    a->setValue("a57", 57);
    a->setValue("a99", 99);
    a->setObject("best", b);
    a->addObject("fans", b);
    // Through the inverse, adding a to b's kids also sets a's parent, so a lists parent among its
    // changes.
    b->addObject("kids", a);
    EXPECT_EQ(changed(a), (std::vector<std::string>{"a57", "a99", "best", "fans", "parent"}));
    // b lists only kids: best and fans point at b but have no inverse that would change it.
    EXPECT_EQ(changed(b), std::vector<std::string>{"kids"});
    ASSERT_TRUE(s.context->save());
    // A save clears the change marks.
    EXPECT_TRUE(changed(a).empty());
  }
  Stack s = openStack(path(), model);
  FetchRequest r("Wide");
  auto all = s.context->executeFetchRequest(r).value_or(std::vector<ManagedObjectPtr>{});
  ASSERT_EQ(all.size(), 2u);
  auto a = byA0(all, 1), b = byA0(all, 2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->valueForKey("a57").integerValue(), 57);
  EXPECT_EQ(a->valueForKey("a99").integerValue(), 99);
  EXPECT_EQ(a->objectForKey("best"), b);
  EXPECT_EQ(a->objectForKey("parent"), b);
  EXPECT_EQ(a->objectsForKey("fans"), std::vector<ManagedObjectPtr>{b});
  EXPECT_EQ(b->objectsForKey("kids"), std::vector<ManagedObjectPtr>{a});
  // Because there are no inverses, b gains neither best nor parent.
  EXPECT_FALSE(b->objectForKey("best"));
  EXPECT_FALSE(b->objectForKey("parent"));
}

}  // namespace
