/*
 * Exercises the store stack end to end. Setup places or reopens an SQLite store and builds a root
 * saving context with a default context under it. It also names contexts so the chain descriptions
 * can be checked. Tests insert rows, save through the helper calls and call drain() before
 * checking effects that are queued. Row counts in the file are read through an independent
 * coordinator, so they show only what was written to disk. Errors the stack reports land in the
 * fixture's errors_ list, which several tests check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/persistence/managed_object_context_store_observing.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_context_store_threading.h"
#include "foundation/persistence/managed_object_store_aggregation.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/persistent_store_coordinator_store_stack.h"
#include "foundation/persistence/persistent_store_store_stack.h"
#include "platform/store/errors.h"
#include "tests/foundation_persistence/persistence_fixture.h"

using namespace persistencetest;

namespace {

// Rows of an entity as a separate coordinator reads them from the file.
std::size_t rowsInFile(const std::string& path, const std::string& entity) {
  // A fresh coordinator and context, separate from the stack under test, so the count shows rows
  // in the file and not unsaved changes held in the stack's contexts.
  auto coordinator = store::PersistentStoreCoordinator::create(makeModel());
  // 999 is the failure marker for both opening and counting, so a failure can never pass for a
  // real small count such as 0 or 1.
  if (!coordinator->addPersistentStore(store::kSQLiteStoreType, "", path, {})) return 999;
  auto context = store::ManagedObjectContext::create(store::ConcurrencyType::MainQueue);
  context->setPersistentStoreCoordinator(coordinator);
  // value_or maps a failed count to the same 999 marker.
  return context->countForFetchRequest(store::FetchRequest(entity)).value_or(999);
}

// Nothing is saved here; the row exists only in the given context until a save carries it up the
// chain.
store::ManagedObjectPtr insertItem(const store::ContextPtr& context, int id) {
  auto item = ST_createInContext("Item", context);
  item->setValue("itemID", id);
  return item;
}

using StoreStackTest = PersistenceTest;

// Each case sets the bundle name and checks the derived store name. "App" gains the suffix and
// becomes "App.sqlite". A name already ending in sqlite is kept, even without the dot
// ("Barsqlite"). With no bundle, a fixed fallback name is used.
TEST_F(StoreStackTest, DefaultStoreNameFollowsTheBundleName) {
  struct Case {
    std::optional<std::string> bundleName;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{{"App", "App.sqlite"},
                                         {"Foo.sqlite", "Foo.sqlite"},
                                         {"Barsqlite", "Barsqlite"},
                                         {std::nullopt, "CoreDataStore.sqlite"}}) {
    useBundle(c.bundleName);
    // The streamed bundle name labels a failing case; "(none)" marks the nullopt case.
    EXPECT_EQ(StoreStack::defaultStoreName(), c.expected) << c.bundleName.value_or("(none)");
  }
}

// The store lands under Library/Application Support/<bundle name>/ inside the sandbox, and setup
// creates the file on disk.
TEST_F(StoreStackTest, SetUpPlacesTheStoreInTheStorageFolderAndASecondSetUpChangesNothing) {
  StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
  auto coordinator = ST_defaultStoreCoordinator();
  ASSERT_TRUE(coordinator);
  ASSERT_TRUE(ST_defaultPersistentStore());
  std::string expected = sandbox() + "/Library/Application Support/App/KVT.sqlite";
  EXPECT_EQ(ST_defaultPersistentStore()->path(), expected);
  EXPECT_TRUE(base::FileManager::fileExistsAtPath(expected));
  EXPECT_EQ(ST_workingName(ST_defaultContext()), "DEFAULT");
  EXPECT_EQ(ST_workingName(ST_rootSavingContext()), "BACKGROUND SAVING (ROOT)");
  // The default context is a child of the root saving context, so its saves go to the root first
  // and the root writes to the coordinator.
  EXPECT_EQ(ST_defaultContext()->parentContext(), ST_rootSavingContext());
  EXPECT_EQ(ST_rootSavingContext()->mergePolicy(), store::MergePolicy::PropertyObjectTrump);
  // A context from ST_context that was never named reports UNNAMED.
  EXPECT_EQ(ST_workingName(ST_context()), "UNNAMED");
  EXPECT_NE(StoreStack::currentStack().find("Context Chain:"), std::string::npos);

  // A second setup with another store name is ignored: the coordinator pointer stays the same and
  // no error is reported.
  StoreStack::setupCoreDataStackWithStoreNamed("Other.sqlite");
  EXPECT_EQ(ST_defaultStoreCoordinator(), coordinator);
  EXPECT_TRUE(errors_->empty());
}

// Opening the Documents path first leaves a store file there, so setup finds that existing file
// and opens it in place instead of using the Application Support path.
TEST_F(StoreStackTest, AStoreFileAlreadyInDocumentsIsOpenedInPlace) {
  std::string documents = sandbox() + "/Documents/KVT.sqlite";
  ASSERT_NE(rowsInFile(documents, "Item"), 999u);  // makes an empty store there
  StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
  ASSERT_TRUE(ST_defaultPersistentStore());
  EXPECT_EQ(ST_defaultPersistentStore()->path(), documents);
}

// The chain string has one line per context, from the given context up to the root, each starting
// "- name (". Only the starting context is marked with (*).
TEST_F(StoreStackTest, WorkingNamesAndChainDescribeContexts) {
  StoreStack::setupCoreDataStackWithInMemoryStore();
  auto child = ST_context();
  ST_setWorkingName(child, "Config BG Persist");
  std::string chain = ST_parentChain(child);
  EXPECT_EQ(chain.find("- Config BG Persist ("), 0u);
  EXPECT_NE(chain.find(") (*)\n- DEFAULT ("), std::string::npos);
  EXPECT_NE(chain.find("- BACKGROUND SAVING (ROOT) ("), std::string::npos);
  // find and rfind agreeing means (*) appears exactly once.
  EXPECT_EQ(chain.find("(*)"), chain.rfind("(*)"));
  // The description wraps the working name in *** and names the thread; this test runs on the main
  // thread.
  EXPECT_NE(ST_description(child).find("*** Config BG Persist ***> on *** MAIN THREAD ***"),
            std::string::npos);
}

// The nested save pushes the change into the default context synchronously, but the root's write
// to the file is queued. The completion runs only after drain(), and it runs on the main thread.
TEST_F(StoreStackTest, NestedSaveReachesTheDefaultContextAtOnceAndTheFileAfterTheQueues) {
  StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
  std::string path = ST_defaultPersistentStore()->path();
  auto context = ST_defaultContext();
  insertItem(context, 1);
  int completions = 0;
  ST_saveNestedContextsErrorHandler(
      context, [](const base::Error& e) { ADD_FAILURE() << e.localizedDescription(); },
      [&] {
        EXPECT_TRUE(base::isMainThread());
        ++completions;
      });
  EXPECT_EQ(ST_countOfEntitiesWithContext("Item", context), 1u);
  // Before drain the file still has no row, which shows the root's write is deferred.
  EXPECT_EQ(rowsInFile(path, "Item"), 0u);
  EXPECT_EQ(completions, 0);
  drain();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(rowsInFile(path, "Item"), 1u);

  // A fresh stack over the same file sees the row.
  StoreStack::cleanUp();
  ST_setDefaultManagedObjectModel(makeModel());
  StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
  EXPECT_EQ(ST_countOfEntities("Item"), 1u);
}

// Completion is called once per nested save whether there were changes or not, and whether the
// save failed or not; failures go to the error callback that was passed.
TEST_F(StoreStackTest, NestedSaveCompletesOnceWithNothingToSaveAndAfterAFailure) {
  StoreStack::setupCoreDataStackWithInMemoryStore();
  int completions = 0, failures = 0;
  ST_saveNestedContextsErrorHandler(
      ST_defaultContext(), [&](const base::Error&) { ++failures; }, [&] { ++completions; });
  drain();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(failures, 0);

  // A person without the mandatory name cannot be saved; the chain still ends.
  ST_createInContext("Person", ST_defaultContext());
  ST_saveNestedContextsErrorHandler(
      ST_defaultContext(), [&](const base::Error&) { ++failures; }, [&] { ++completions; });
  drain();
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(ST_defaultContext()->hasChanges());  // a failed save keeps the changes

  // Without a handler the failure goes to the stack's error handler.
  errors_->clear();
  // The Person from above is still unsaved and still invalid, so this save fails again and adds
  // exactly one entry.
  ST_save(ST_defaultContext());
  EXPECT_EQ(errors_->size(), 1u);
  ST_saveWithErrorCallback(ST_contextWithoutParent(), [&](const base::Error&) { ++failures; });
  EXPECT_EQ(failures, 1);  // no changes: no save, no call
}

// The queued save holds its own references to the contexts. After cleanUp clears the default
// context, the queued work still runs and writes item 7 to the file.
TEST_F(StoreStackTest, QueuedSaveKeepsItsContextsAliveAcrossACleanUp) {
  StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
  std::string path = ST_defaultPersistentStore()->path();
  insertItem(ST_defaultContext(), 7);
  bool done = false;
  // A null error handler is accepted.
  ST_saveNestedContextsErrorHandler(ST_defaultContext(), nullptr, [&] { done = true; });
  StoreStack::cleanUp();
  EXPECT_FALSE(ST_defaultContext());
  drain();
  EXPECT_TRUE(done);
  EXPECT_EQ(rowsInFile(path, "Item"), 1u);
}

// A background save of the default context is followed by a save of the root, so the row reaches
// the file. A child context's background save stops at its parent.
TEST_F(StoreStackTest, BackgroundSaveOfTheDefaultContextContinuesIntoTheRoot) {
  StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
  std::string path = ST_defaultPersistentStore()->path();
  insertItem(ST_defaultContext(), 1);
  int completions = 0;
  ST_saveInBackgroundCompletion(ST_defaultContext(), [&] { ++completions; });
  drain();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(rowsInFile(path, "Item"), 1u);

  // A child saves only into its parent.
  auto child = ST_context();
  // Work on the child goes through performAndWait, so it runs on the child's own queue.
  child->performAndWait([&] { insertItem(child, 2); });
  ST_saveInBackgroundCompletion(child, [&] { ++completions; });
  drain();
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(ST_countOfEntitiesWithContext("Item", ST_defaultContext()), 2u);
  // The file still holds 1 row; item 2 is only in the default context.
  EXPECT_EQ(rowsInFile(path, "Item"), 1u);
}

TEST_F(StoreStackTest, BlockSaves) {
  StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
  std::string path = ST_defaultPersistentStore()->path();
  int completions = 0;
  StoreStack::saveWithBlock([](const store::ContextPtr& c) { insertItem(c, 1); },
                            [&] { ++completions; }, nullptr);
  // Pushed into the default context at once; not yet in the file.
  EXPECT_EQ(ST_countOfEntitiesWithContext("Item", ST_defaultContext()), 1u);
  EXPECT_EQ(rowsInFile(path, "Item"), 0u);

  // The background variant runs its block later, so its row shows up only after drain(). By then
  // the row from the first block has reached the file too.
  StoreStack::saveInBackgroundWithBlock([](const store::ContextPtr& c) { insertItem(c, 2); },
                                        [&] { ++completions; });
  drain();
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(rowsInFile(path, "Item"), 2u);  // the nested save carried both rows
}

// The main thread maps to the default context. Each other thread gets its own private-queue child
// of the default context, kept for that thread, so repeated calls there return the same object.
TEST_F(StoreStackTest, ThreadContexts) {
  StoreStack::setupCoreDataStackWithInMemoryStore();
  EXPECT_EQ(ST_contextForCurrentThread(), ST_defaultContext());
  store::ContextPtr first, second, other;
  std::thread worker([&] {
    first = ST_contextForCurrentThread();
    second = ST_contextForCurrentThread();
  });
  worker.join();
  std::thread another([&] { other = ST_contextForCurrentThread(); });
  another.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  // A second thread receives a different context from the first.
  EXPECT_NE(first, other);
  EXPECT_NE(first, ST_defaultContext());
  EXPECT_EQ(first->parentContext(), ST_defaultContext());
  EXPECT_EQ(first->concurrencyType(), store::ConcurrencyType::PrivateQueue);
}

// The store file is written with one model and then opened with an incompatible one. By default,
// setup reports an incompatible-version error and leaves the coordinator without a store. With
// delete-on-mismatch set, setup succeeds and reports nothing.
TEST_F(StoreStackTest, AModelMismatchIsReportedOrReplacesTheStoreWhenAllowed) {
  std::string path = sandbox() + "/Library/Application Support/App/KVT.sqlite";
  // makeModel(true) builds a model the later makeModel() is incompatible with, as the error below
  // shows.
  ST_setDefaultManagedObjectModel(makeModel(true));
  // Creating the coordinator writes the store file using the first model.
  ASSERT_TRUE(ST_coordinatorWithSqliteStoreNamed("KVT.sqlite")->persistentStores().size() == 1);
  ST_setDefaultManagedObjectModel(makeModel());

  StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
  EXPECT_FALSE(ST_defaultPersistentStore());
  ASSERT_EQ(errors_->size(), 1u);
  EXPECT_EQ(errors_->front().domain(), base::kCocoaErrorDomain);
  EXPECT_EQ(errors_->front().code(), store::kPersistentStoreIncompatibleVersionHashError);
  ASSERT_TRUE(ST_defaultContext());  // contexts stand over a coordinator without a store

  StoreStack::cleanUp();
  errors_->clear();
  // The handler is set again after cleanUp, so an unexpected error from the second setup would
  // still land in errors_ and fail the final check.
  StoreStack::setErrorHandlerTarget(
      errors_, [errors = errors_](const base::Error& e) { errors->push_back(e); });
  ST_setDefaultManagedObjectModel(makeModel());
  StoreStack::setShouldDeleteStoreOnModelMismatch(true);
  StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
  EXPECT_TRUE(ST_defaultPersistentStore());
  EXPECT_TRUE(errors_->empty());
}

// The reader is a separate main-queue context under the default context. It merges another
// context's saves only while it observes that context; after stopObservingContext, a later save
// leaves its copy alone.
TEST_F(StoreStackTest, ObservingMergesAnotherContextsSaves) {
  StoreStack::setupCoreDataStackWithInMemoryStore();
  auto item = insertItem(ST_defaultContext(), 1);
  // The item is saved before the other contexts look it up with ST_inContext.
  ST_save(ST_defaultContext());
  auto other = ST_contextWithParent(ST_defaultContext());
  other->performAndWait([&] { ST_inContext(item, other)->setValue("rank", 5); });
  auto reader = ST_newMainQueueContext();
  reader->setParentContext(ST_defaultContext());
  auto mine = ST_inContext(item, reader);
  ASSERT_TRUE(mine);
  // The reader has not seen the change made in other, so rank is still nil.
  EXPECT_TRUE(mine->valueForKey("rank").isNil());
  ST_observeContext(reader, other);
  // The save pushes rank 5 up from other, and the observing reader merges it into mine at once.
  ST_save(other);
  EXPECT_EQ(mine->valueForKey("rank").intValue(), 5);
  ST_stopObservingContext(reader, other);
  other->performAndWait([&] { ST_inContext(item, other)->setValue("rank", 6); });
  ST_save(other);
  // rank stays 5 for the reader once observation stops, even though other saved 6.
  EXPECT_EQ(mine->valueForKey("rank").intValue(), 5);
}

}  // namespace
