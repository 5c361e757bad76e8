// deps: foundation_persistence kvt_testkit
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/child_process.h"
#include "bench/feed_rows.h"
#include "bench/raw_feed_import.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/runloop/run_loop.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"
#include "tests/kit/temp_dir.h"

namespace {

constexpr int kRows = 5000;

void PersistenceImportAndNestedSave(benchmark::State& state) {
  auto m = bench::feedModel();
  base::Array rows;
  for (int r = 0; r < kRows; ++r) rows.push_back(bench::feedEntry(r));
  // The settings are copied once before timing, so every iteration starts from them and changes
  // only sandboxRoot.
  base::DeviceSettings saved = *base::device();
  for (auto _ : state) {
    // A new directory each iteration means each import starts from an empty store file.
    kit::TempDir dir;
    base::DeviceSettings d = saved;
    d.sandboxRoot = (dir.path() / "sandbox").string();
    base::setDevice(d);
    ST_setDefaultManagedObjectModel(m);
    StoreStack::setupCoreDataStackWithStoreNamed("Bench.sqlite");
    auto context = ST_defaultContext();
    int imported = 0;
    for (const base::Value& row : rows)
      if (ST_importFromObject("Entry", row, context)) ++imported;
    bool done = false, saved = true;
    ST_saveNestedContextsErrorHandler(
        context, [&](const base::Error&) { saved = false; }, [&] { done = true; });
    // If the wait ends before the completion block runs, done stays false and the check below
    // marks the run failed.
    rl::RunLoop::main().runUntil([&] { return done; }, 600);
    // Any shortfall, such as 4,999 imported rows, a save error or no completion, reports an error
    // instead of a time.
    if (imported != kRows || !saved || !done) state.SkipWithError("the import or its save failed");
    StoreStack::cleanUp();
    // Drains what the main loop still holds, so no block from this iteration runs during the next
    // one's setup.
    rl::RunLoop::main().runUntilIdle();
  }
  base::setDevice(saved);
  state.SetItemsProcessed(state.iterations() * kRows);
}
// Process CPU time counts every thread, the save's included; MinTime(2) repeats iterations until
// at least two seconds have been measured.
BENCHMARK(PersistenceImportAndNestedSave)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(2);

// The same rows through the platform store's own insert path.
void StoreInsertSameRows(benchmark::State& state) {
  auto m = bench::feedModel();
  // One fixed date for every row, with updated set 45,000 seconds later.
  base::Date created = base::Date::fromTimeIntervalSince1970(1399744800.0);
  for (auto _ : state) {
    kit::TempDir dir;
    auto coordinator = store::PersistentStoreCoordinator::create(m);
    coordinator->addPersistentStore(store::kSQLiteStoreType, "", (dir.path() / "b.sqlite").string(),
                                    {});
    auto ctx = store::ManagedObjectContext::create(store::ConcurrencyType::MainQueue);
    ctx->setPersistentStoreCoordinator(coordinator);
    // Each entry gets three media, so 5,000 entries make 20,000 inserted objects, though items
    // processed counts only the 5,000 entries.
    for (int r = 0; r < kRows; ++r) {
      auto o = ctx->insertNewObject("Entry");
      o->setValue("entryID", r);
      o->setValue("type", "News");
      o->setValue("title", "Title " + std::to_string(r));
      o->setValue("body", "Body text of entry " + std::to_string(r));
      o->setValue("author", "Author");
      o->setValue("url", "http://127.0.0.1/e/" + std::to_string(r));
      o->setValue("created", created);
      o->setValue("updated", created.addingTimeInterval(45000));
      o->setValue("likes", r % 100);
      o->setValue("score", r * 0.5);
      for (int i = 0; i < 3; ++i) {
        auto media = ctx->insertNewObject("Media");
        // Ids r*3+i never repeat: entry 2, media 1 gets 7.
        media->setValue("mediaID", r * 3 + i);
        media->setValue("url", "http://127.0.0.1/m/" + std::to_string(r * 3 + i));
        o->addObject("media", media);
      }
    }
    if (!ctx->save()) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(StoreInsertSameRows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);

// The same rows by hand: each entry and media looked up by its id, as the
// import looks them up, then written; one transaction.
void RawSQLiteSameRows(benchmark::State& state) {
  // The rows are built before the loop, so building them is not timed.
  base::Array rows;
  for (int r = 0; r < kRows; ++r) rows.push_back(bench::feedEntry(r));
  for (auto _ : state) {
    kit::TempDir dir;
    if (!bench::rawFeedImport((dir.path() / "raw.sqlite").string(), rows))
      state.SkipWithError("raw SQLite failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(RawSQLiteSameRows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);

}  // namespace

// Each side runs in a fresh process of its own, so that neither inherits the
// other's heap; the peak is that process's resident high-water mark, its
// rows included.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Every side reads dates in the device's zone, named once, as a careful
  // program would (unnamed, the C library reads the zone file per date).
  setenv("TZ", base::device()->timeZone.c_str(), 1);
  tzset();
  const auto figures = bench::runEachInFreshProcess(
      {"PersistenceImportAndNestedSave", "StoreInsertSameRows", "RawSQLiteSameRows"});
  // ours is looked up once; each line() call pairs it with one other side.
  auto ours = figures.find("PersistenceImportAndNestedSave");
  auto line = [&](const char* what, const char* side) {
    auto other = figures.find(side);
    if (ours == figures.end() || other == figures.end()) return;
    // Ratios divide ours by the other side, so 300 ms against 100 ms prints 3.00x; the line is
    // skipped if either side has no figures.
    std::printf(
        "%d rows imported one by one and saved / %s: %.2fx (CPU %.2fx; %.0f ms vs %.0f ms); "
        "peak %.1f MB vs %.1f MB\n",
        kRows, what, ours->second.seconds / other->second.seconds,
        ours->second.cpuSeconds / other->second.cpuSeconds, ours->second.seconds * 1e3,
        other->second.seconds * 1e3, ours->second.peakMB, other->second.peakMB);
  };
  std::printf("\n");
  line("raw SQLite looking each up", "RawSQLiteSameRows");
  line("inserted through the store", "StoreInsertSameRows");
  benchmark::Shutdown();
  // The status is 1 only if something in this process called bench::fail.
  return bench::exitCode();
}
