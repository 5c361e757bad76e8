/*
 * Checks that a store file that is damaged or cut to one byte is reported as a corrupt file and
 * left untouched when the stack opens it, with the delete-on-model-mismatch switch off and on.
 * writeStore builds a real 3,000-item store under the sandbox, closes the stack and registers the
 * fixture's error handler and model again, so each case starts from a freshly written file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_aggregation.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/persistent_store_store_stack.h"
#include "platform/store/errors.h"
#include "tests/foundation_persistence/persistence_fixture.h"
#include "tests/kit/files.h"

using namespace persistencetest;

namespace {

class StoreRecoveryTest : public PersistenceTest {
 protected:
  // The App folder matches the bundle name the fixture installs.
  std::string path() const { return sandbox() + "/Library/Application Support/App/KVT.sqlite"; }

  // A store of 3,000 items, written and closed.
  void writeStore() {
    StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
    auto context = ST_defaultContext();
    for (int i = 0; i < 3000; ++i) ST_createInContext("Item", context)->setValue("itemID", i);
    ASSERT_TRUE(context->save());
    // The default context's save goes into the root saving context, whose own save, run on its
    // queue, writes the file.
    ST_rootSavingContext()->performAndWait([] { ASSERT_TRUE(ST_rootSavingContext()->save()); });
    StoreStack::cleanUp();
    drain();
    // Registered again after cleanUp so the next setup reports into errors_ and uses the fixture
    // model.
    StoreStack::setErrorHandlerTarget(
        errors_, [errors = errors_](const base::Error& e) { errors->push_back(e); });
    ST_setDefaultManagedObjectModel(makeModel());
  }
};

// Neither a damaged store nor one cut short is another model version: it is
// reported and kept, whatever the delete-on-mismatch switch says.
TEST_F(StoreRecoveryTest, ADamagedOrCutShortStoreIsReportedAndNeverReplaced) {
  struct Case {
    const char* what;
    bool cut;
    bool deleteOnMismatch;
  };
  for (const Case& c :
       {Case{"damaged metadata", false, false}, Case{"damaged metadata", false, true},
        Case{"cut to a byte", true, false}, Case{"cut to a byte", true, true}}) {
    // Removing the file first makes each case write a fresh store rather than reuse the previous
    // damaged one.
    std::filesystem::remove(path());
    writeStore();
    if (c.cut)
      std::filesystem::resize_file(path(), 1);
    else
      kit::damageStoreMetadata(path());
    // The bytes are kept to show afterwards that opening the store changed nothing on disk, even
    // with deletion on mismatch switched on.
    std::string before = kit::readFile(path());
    errors_->clear();
    StoreStack::setShouldDeleteStoreOnModelMismatch(c.deleteOnMismatch);
    StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
    EXPECT_FALSE(ST_defaultPersistentStore()) << c.what;
    ASSERT_EQ(errors_->size(), 1u) << c.what;
    EXPECT_EQ(errors_->front().domain(), base::kCocoaErrorDomain) << c.what;
    EXPECT_EQ(errors_->front().code(), store::kFileReadCorruptFileError) << c.what;
    EXPECT_EQ(kit::readFile(path()), before) << c.what;
    StoreStack::cleanUp();
    drain();
    StoreStack::setErrorHandlerTarget(
        errors_, [errors = errors_](const base::Error& e) { errors->push_back(e); });
    ST_setDefaultManagedObjectModel(makeModel());
  }
}

}  // namespace
