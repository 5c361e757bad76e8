/*
 * Exercises the store stack's finder, counting, deletion and fetched-results helpers against four
 * Item rows created in the default context of an in-memory stack. Each test reads the rows back
 * through sorting, predicates or aggregates and compares item IDs, so the expected orders follow
 * from the fixed rank, title and score values. Tests that care about the store save through the
 * nested contexts and drain the main run loop first, since until then the default context holds
 * the rows unsaved. Reported errors land in the fixture's errors_ list, which several tests count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_context_store_threading.h"
#include "foundation/persistence/managed_object_store_aggregation.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_requests.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/persistent_store_coordinator_store_stack.h"
#include "tests/foundation_persistence/persistence_fixture.h"

using namespace persistencetest;

namespace {

class FindersTest : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    // The four items are inserted into the default context without a save, so the store itself
    // holds no rows until a test saves.
    StoreStack::setupCoreDataStackWithInMemoryStore();
    // (itemID, rank, title, score)
    for (auto [id, rank, title, score] : std::vector<std::tuple<int, int, const char*, double>>{
             {1, 2, "b", 1.5}, {2, 1, "c", 4.0}, {3, 2, "a", 2.5}, {4, 3, "d", 0.5}}) {
      auto item = ST_createEntity("Item");
      item->setValue("itemID", id);
      item->setValue("rank", rank);
      item->setValue("title", title);
      item->setValue("score", score);
    }
  }

  // Turns a fetch result into its itemID values in order; a null list, which failing fetches
  // return, yields an empty vector.
  static std::vector<std::int64_t> ids(const ObjectList& list) {
    std::vector<std::int64_t> out;
    if (list)
      for (const auto& o : *list) out.push_back(o->valueForKey("itemID").integerValue());
    return out;
  }

  // Called on the worker thread inside performAndWait on that thread's own context; the insert is
  // never saved.
  static void insertItemInWorker(const store::ContextPtr& context) {
    ST_createInContext("Item", context)->setValue("itemID", 5);
  }

  // Counts through a fresh context on the default coordinator, so only saved rows are seen, never
  // the default context's pending inserts or deletes.
  std::size_t rowsInStore() {
    auto reader = ST_contextWithStoreCoordinator(ST_defaultStoreCoordinator());
    return ST_countOfEntitiesWithContext("Item", reader);
  }
};

TEST_F(FindersTest, SortTermsSplitAtCommasInOneDirection) {
  struct Case {
    std::string term;
    bool ascending;
    std::vector<std::int64_t> expected;
  };
  // Traced: rank then title ascending gives rank 1 (item 2), rank 2 titles a (3) and b (1), then
  // rank 3 (4); descending reverses both keys, giving 4, 1, 3, 2; score descending is 4.0, 2.5,
  // 1.5, 0.5, which is 2, 3, 1, 4.
  for (const Case& c : std::vector<Case>{{"rank,title", true, {2, 3, 1, 4}},
                                         {"rank,title", false, {4, 1, 3, 2}},
                                         {"title", true, {3, 1, 2, 4}},
                                         {"score", false, {2, 3, 1, 4}}}) {
    EXPECT_EQ(ids(ST_findAllSortedBy("Item", c.term, c.ascending)), c.expected) << c.term;
  }
  auto request = ST_requestAllSortedBy("Item", "rank,title", true);
  // The sorted request carries a batch size of 20 and one descriptor per comma-separated key.
  EXPECT_EQ(request.fetchBatchSize, 20u);
  ASSERT_EQ(request.sortDescriptors.size(), 2u);
  // Nothing is trimmed: the blank stays part of the second name.
  EXPECT_EQ(ST_requestAllSortedBy("Item", "rank, title", true).sortDescriptors[1].key, " title");
}

TEST_F(FindersTest, FirstFindersAndEmptyResults) {
  // Score descending puts item 2 (4.0) first; ascending puts item 4 (0.5) first.
  EXPECT_EQ(
      ST_findFirstOrderedByAttribute("Item", "score", false)->valueForKey("itemID").intValue(), 2);
  EXPECT_EQ(ST_findFirstOrderedByAttribute("Item", "score", true)->valueForKey("itemID").intValue(),
            4);
  EXPECT_EQ(ST_findFirstByAttribute("Item", "title", "a")->valueForKey("itemID").intValue(), 3);
  EXPECT_FALSE(ST_findFirstByAttribute("Item", "title", "zz"));
  // Rank 2 holds items 1 (b) and 3 (a); title descending lists b before a.
  EXPECT_EQ(ids(ST_findByAttribute("Item", "rank", 2, "title", false)),
            (std::vector<std::int64_t>{1, 3}));
  // Only items 2 (4.0) and 3 (2.5) score above 2.
  EXPECT_EQ(ids(ST_findAllWithPredicate("Item", store::Predicate::format("score > 2"))).size(), 2u);
  auto first =
      ST_findFirstWithPredicate("Item", store::Predicate::format("rank = 2"), "title", true);
  EXPECT_EQ(first->valueForKey("itemID").intValue(), 3);

  // An entity with no rows gives null from the single finder but an empty, non-null list from
  // findAll, and neither reports an error.
  EXPECT_FALSE(ST_findFirst("Tag"));
  auto none = ST_findAll("Tag");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(errors_->empty());
}

TEST_F(FindersTest, FetchFailuresAreReportedAndAnswerNothing) {
  // An unknown sort key and an unknown entity each make the fetch fail: the finder answers null
  // and one error goes to the handler.
  EXPECT_FALSE(ST_findAllSortedBy("Item", "rank,nosuch", true));
  EXPECT_FALSE(ST_findFirst("NoSuchEntity"));
  EXPECT_EQ(errors_->size(), 2u);
}

TEST_F(FindersTest, TruncateChangesTheStoreOnlyWithASave) {
  ST_saveNestedContexts(ST_defaultContext());
  drain();
  ASSERT_EQ(rowsInStore(), 4u);
  // Truncating deletes the objects in the default context only: the count there drops to 0 while a
  // fresh reader still sees the 4 saved rows.
  EXPECT_TRUE(ST_truncateAll("Item"));
  EXPECT_EQ(ST_countOfEntities("Item"), 0u);
  EXPECT_EQ(rowsInStore(), 4u);
  ST_saveNestedContexts(ST_defaultContext());
  drain();
  EXPECT_EQ(rowsInStore(), 0u);
}

TEST_F(FindersTest, DeleteMatchingAndSingleObjects) {
  // Removes items 1 and 3, the two with rank 2.
  EXPECT_TRUE(ST_deleteAllMatchingPredicate("Item", store::Predicate::format("rank = 2")));
  EXPECT_EQ(ids(ST_findAllSortedBy("Item", "itemID", true)), (std::vector<std::int64_t>{2, 4}));
  EXPECT_TRUE(ST_deleteEntity(ST_findFirstByAttribute("Item", "itemID", 4)));
  EXPECT_EQ(ST_countOfEntities("Item"), 1u);
}

TEST_F(FindersTest, CountsAndAggregates) {
  EXPECT_EQ(ST_countOfEntities("Item"), 4u);
  EXPECT_EQ(ST_countOfEntitiesWithPredicate("Item", store::Predicate::format("rank = 2")), 2u);
  EXPECT_EQ(ST_numberOfEntities("Item").integerValue(), 4);
  EXPECT_TRUE(ST_hasAtLeastOneEntity("Item"));
  EXPECT_FALSE(ST_hasAtLeastOneEntity("Tag"));
  // 1.5 + 4.0 + 2.5 + 0.5 = 8.5. The max with title not 'd' skips item 4 (rank 3) and leaves ranks
  // 2, 1 and 2.
  EXPECT_DOUBLE_EQ(ST_aggregateOperation("Item", "sum:", "score", nullptr).doubleValue(), 8.5);
  EXPECT_EQ(ST_aggregateOperation("Item", "max", "rank", store::Predicate::format("title != 'd'"))
                .intValue(),
            2);

  // The real maximum, whichever object asks.
  auto item = ST_findFirstByAttribute("Item", "itemID", 1);
  EXPECT_DOUBLE_EQ(ST_maxValueFor(item, "score").doubleValue(), 4.0);
  // Item 1 scores 1.5, not the lowest, so it gets no object; item 4, at 0.5, gets itself back.
  EXPECT_FALSE(ST_objectWithMinValueFor(item, "score"));
  auto lowest = ST_findFirstByAttribute("Item", "itemID", 4);
  EXPECT_EQ(ST_objectWithMinValueFor(lowest, "score"), lowest);
}

TEST_F(FindersTest, CountWithPredicateUsesTheDefaultContextEvenOnAWorker) {
  // The save puts the four rows in the store before the worker inserts a fifth in its own context.
  ST_saveNestedContexts(ST_defaultContext());
  drain();
  auto all = store::Predicate::truePredicate();
  std::size_t counted = 0;
  std::int64_t numbered = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    auto mine = ST_contextForCurrentThread();
    mine->performAndWait([&] { insertItemInWorker(mine); });
    // The count comes from the default context and misses the worker's unsaved item 5, while the
    // number below comes to 5, taking that insert in.
    counted = ST_countOfEntitiesWithPredicate("Item", all);
    numbered = ST_numberOfEntitiesWithPredicate("Item", all).integerValue();
    done = true;
  });
  // The worker's waits for the main queue are invisible to the loop's idle
  // check, so keep turning it until the worker is through.
  while (!done) rl::RunLoop::main().runUntil([&] { return done.load(); }, 0.01);
  worker.join();
  EXPECT_EQ(counted, 4u);
  EXPECT_EQ(numbered, 5);
}

TEST_F(FindersTest, ObjectsMoveBetweenContexts) {
  auto item = ST_findFirstByAttribute("Item", "itemID", 1);
  auto child = ST_context();
  // inContext answers the object as registered in the given context, here a new child of the
  // default one.
  auto there = ST_inContext(item, child);
  ASSERT_TRUE(there);
  EXPECT_EQ(there->managedObjectContext(), child.get());

  ST_saveNestedContexts(ST_defaultContext());
  drain();
  ST_deleteEntity(item);
  ST_saveNestedContexts(ST_defaultContext());
  drain();
  errors_->clear();
  // By now the object's row is deleted and saved, so a fresh coordinator context cannot fetch it:
  // inContext answers null and reports one error.
  EXPECT_FALSE(ST_inContext(there, ST_contextWithStoreCoordinator(ST_defaultStoreCoordinator())));
  EXPECT_EQ(errors_->size(), 1u);
}

// Counts content-change callbacks so the test can check that the controller follows inserts.
class CountingDelegate : public store::FetchedResultsControllerDelegate {
 public:
  void controllerDidChangeContent(store::FetchedResultsController&) override { ++changes; }
  int changes = 0;
};

TEST_F(FindersTest, FetchedResultsControllersGroupAndFollowChanges) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto controller = ST_fetchAllSortedBy("Item", "rank,title", true, nullptr, "rank", delegate);
  // Sectioned by rank, the four items form sections 1, 2 and 3; the middle one holds items 1 and
  // 3.
  ASSERT_EQ(controller->sections().size(), 3u);
  EXPECT_EQ(controller->sections()[1].name(), "2");
  EXPECT_EQ(controller->sections()[1].numberOfObjects(), 2u);
  EXPECT_TRUE(controller->cacheName().empty());

  auto item = ST_createEntity("Item");
  item->setValue("itemID", 9);
  item->setValue("rank", 9);
  // Processing pending changes lets the controller see the unsaved insert, bringing it to five
  // objects and firing the delegate at least once.
  ST_defaultContext()->processPendingChanges();
  EXPECT_GE(delegate->changes, 1);
  EXPECT_EQ(controller->fetchedObjects().size(), 5u);

  // With caching on and an empty cache name, the controller takes a name built from the entity.
  auto cached =
      ST_fetchController("Item", ST_requestAll("Item"), nullptr, true, "", ST_defaultContext());
  EXPECT_EQ(cached->cacheName(), "StoreStack-Cache-Item");
  EXPECT_TRUE(cached->fetchedObjects().empty());  // not fetched yet

  // The store's controller needs sort terms: fetching all unsorted fails, and says so.
  errors_->clear();
  auto unsorted = ST_fetchAllWithDelegate("Item", delegate);
  ASSERT_TRUE(unsorted);
  EXPECT_TRUE(unsorted->fetchedObjects().empty());
  EXPECT_EQ(errors_->size(), 1u);
}

}  // namespace
