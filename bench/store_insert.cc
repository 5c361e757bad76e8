// deps: platform_store kvt_testkit
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "bench/outcome.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"
#include "tests/kit/temp_dir.h"

namespace {

// Rows each benchmark writes per iteration; SetItemsProcessed multiplies the iteration count by
// it, so 3 iterations report 30,000 items.
constexpr int kRows = 10000;

// One "Item" entity of ten attributes (strings s0..s4, 64-bit integers n0..n3, double d), the same
// ten value columns the raw table below holds beside pk; finish() comes after every attribute is
// added.
std::shared_ptr<store::ManagedObjectModel> model() {
  auto m = std::make_shared<store::ManagedObjectModel>();
  auto& e = m->addEntity("Item");
  for (int i = 0; i < 5; ++i) e.addAttribute("s" + std::to_string(i), store::AttributeType::String);
  for (int i = 0; i < 4; ++i)
    e.addAttribute("n" + std::to_string(i), store::AttributeType::Integer64);
  e.addAttribute("d", store::AttributeType::Double);
  m->finish();
  return m;
}

void StoreInsertAndSave(benchmark::State& state) {
  auto m = model();
  for (auto _ : state) {
    // A fresh temporary directory each iteration, so every save writes 10,000 new rows into an
    // empty store file.
    kit::TempDir dir;
    auto coordinator = store::PersistentStoreCoordinator::create(m);
    coordinator->addPersistentStore(store::kSQLiteStoreType, "", (dir.path() / "b.sqlite").string(),
                                    {});
    auto ctx = store::ManagedObjectContext::create(store::ConcurrencyType::MainQueue);
    ctx->setPersistentStoreCoordinator(coordinator);
    for (int r = 0; r < kRows; ++r) {
      auto o = ctx->insertNewObject("Item");
      // Row r gets strings "text 5r".."text 5r+4", integers 4r..4r+3 and d = r/2; for r = 3 that
      // is "text 15".."text 19", 12..15 and 1.5.
      for (int i = 0; i < 5; ++i)
        o->setValue("s" + std::to_string(i), "text " + std::to_string(r * 5 + i));
      for (int i = 0; i < 4; ++i) o->setValue("n" + std::to_string(i), r * 4 + i);
      o->setValue("d", r * 0.5);
    }
    // A failed save marks the run as errored, but the iteration still goes on to the fetch.
    if (!ctx->save()) state.SkipWithError("save failed");
    // The sorted fetch runs untimed, so the figure covers inserting and saving only.
    state.PauseTiming();
    store::FetchRequest req("Item");
    req.sortDescriptors = {{"s0", false}};
    auto rows = ctx->executeFetchRequest(req);
    benchmark::DoNotOptimize(rows);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(StoreInsertAndSave)->Unit(benchmark::kMillisecond);

void StoreFetchSorted(benchmark::State& state) {
  kit::TempDir dir;
  auto coordinator = store::PersistentStoreCoordinator::create(model());
  coordinator->addPersistentStore(store::kSQLiteStoreType, "", (dir.path() / "b.sqlite").string(),
                                  {});
  auto writer = store::ManagedObjectContext::create(store::ConcurrencyType::MainQueue);
  writer->setPersistentStoreCoordinator(coordinator);
  // The 10,000 rows are written once, before timing, with only s0 and n0 set.
  for (int r = 0; r < kRows; ++r) {
    auto o = writer->insertNewObject("Item");
    o->setValue("s0", "text " + std::to_string(r));
    o->setValue("n0", r);
  }
  writer->save();
  for (auto _ : state) {
    // A new context each iteration, so every timed fetch starts from a context that has fetched
    // nothing yet.
    auto ctx = store::ManagedObjectContext::create(store::ConcurrencyType::MainQueue);
    ctx->setPersistentStoreCoordinator(coordinator);
    store::FetchRequest req("Item");
    // Two sort keys: s0 first, then n0 for rows whose s0 is equal.
    req.sortDescriptors = {{"s0", false}, {"n0"}};
    auto rows = ctx->executeFetchRequest(req);
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(StoreFetchSorted)->Unit(benchmark::kMillisecond);

// The same rows through raw prepared inserts in one transaction.
void RawSQLiteInsert(benchmark::State& state) {
  for (auto _ : state) {
    kit::TempDir dir;
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() / "raw.sqlite").string().c_str(), &db);
    // WAL journal and synchronous=NORMAL, set before the table is made.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE t (pk INTEGER PRIMARY KEY, s0, s1, s2, s3, s4, n0, n1, n2, n3, d)",
                 nullptr, nullptr, nullptr);
    // All 10,000 inserts share this one transaction, committed once at the end.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &st,
                       nullptr);
    for (int r = 0; r < kRows; ++r) {
      // pk starts at 1, so row r is stored under r + 1.
      sqlite3_bind_int64(st, 1, r + 1);
      for (int i = 0; i < 5; ++i) {
        std::string s = "text " + std::to_string(r * 5 + i);
        // SQLITE_TRANSIENT makes SQLite copy the text, as s is destroyed at the end of each pass,
        // before the step runs.
        sqlite3_bind_text(st, 2 + i, s.c_str(), -1, SQLITE_TRANSIENT);
      }
      for (int i = 0; i < 4; ++i) sqlite3_bind_int64(st, 7 + i, r * 4 + i);
      sqlite3_bind_double(st, 11, r * 0.5);
      sqlite3_step(st);
      // Reset lets the one prepared statement serve the next row, whose binds replace these.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(RawSQLiteInsert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runAll(argc, argv); }
