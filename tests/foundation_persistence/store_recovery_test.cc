#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_aggregation.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/persistent_store_store_stack.h"
#include "platform/store/errors.h"
#include "tests/foundation_persistence/persistence_fixture.h"

using namespace persistencetest;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites the first page of the store's metadata table with noise.
void damageMetadata(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'store_meta'", -1, &st,
                     nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  long root = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  long pageSize = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp((root - 1) * pageSize);
  std::string noise(static_cast<std::size_t>(pageSize), '\xAB');
  f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
}

class StoreRecoveryTest : public PersistenceTest {
 protected:
  std::string path() const { return sandbox() + "/Library/Application Support/App/KVT.sqlite"; }

  // A store of 3,000 items, written and closed.
  void writeStore() {
    StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
    auto context = ST_defaultContext();
    for (int i = 0; i < 3000; ++i) ST_createInContext("Item", context)->setValue("itemID", i);
    ASSERT_TRUE(context->save());
    ST_rootSavingContext()->performAndWait([] { ASSERT_TRUE(ST_rootSavingContext()->save()); });
    StoreStack::cleanUp();
    drain();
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
    std::filesystem::remove(path());
    writeStore();
    if (c.cut)
      std::filesystem::resize_file(path(), 1);
    else
      damageMetadata(path());
    std::string before = readFile(path());
    errors_->clear();
    StoreStack::setShouldDeleteStoreOnModelMismatch(c.deleteOnMismatch);
    StoreStack::setupCoreDataStackWithStoreNamed("KVT.sqlite");
    EXPECT_FALSE(ST_defaultPersistentStore()) << c.what;
    ASSERT_EQ(errors_->size(), 1u) << c.what;
    EXPECT_EQ(errors_->front().domain(), base::kCocoaErrorDomain) << c.what;
    EXPECT_EQ(errors_->front().code(), store::kFileReadCorruptFileError) << c.what;
    EXPECT_EQ(readFile(path()), before) << c.what;
    StoreStack::cleanUp();
    drain();
    StoreStack::setErrorHandlerTarget(
        errors_, [errors = errors_](const base::Error& e) { errors->push_back(e); });
    ST_setDefaultManagedObjectModel(makeModel());
  }
}

}  // namespace
