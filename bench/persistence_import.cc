// deps: foundation_persistence kvt_testkit
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/child_process.h"
#include "bench/feed_rows.h"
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
  base::DeviceSettings saved = *base::device();
  for (auto _ : state) {
    kit::TempDir dir;
    base::DeviceSettings d = saved;
    d.sandboxRoot = (dir.path() / "sandbox").string();
    base::setDevice(d);
    ST_setDefaultManagedObjectModel(m);
    StoreStack::setupCoreDataStackWithStoreNamed("Bench.sqlite");
    auto context = ST_defaultContext();
    for (const base::Value& row : rows) ST_importFromObject("Entry", row, context);
    bool done = false;
    ST_saveNestedContextsErrorHandler(
        context,
        [&](const base::Error& e) { state.SkipWithError(e.localizedDescription().c_str()); },
        [&] { done = true; });
    rl::RunLoop::main().runUntil([&] { return done; }, 600);
    StoreStack::cleanUp();
    rl::RunLoop::main().runUntilIdle();
  }
  base::setDevice(saved);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(PersistenceImportAndNestedSave)->Unit(benchmark::kMillisecond);

// The same rows through the platform store's own insert path.
void StoreInsertSameRows(benchmark::State& state) {
  auto m = bench::feedModel();
  base::Date created = base::Date::fromTimeIntervalSince1970(1399744800.0);
  for (auto _ : state) {
    kit::TempDir dir;
    auto coordinator = store::PersistentStoreCoordinator::create(m);
    coordinator->addPersistentStore(store::kSQLiteStoreType, "", (dir.path() / "b.sqlite").string(),
                                    {});
    auto ctx = store::ManagedObjectContext::create(store::ConcurrencyType::MainQueue);
    ctx->setPersistentStoreCoordinator(coordinator);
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
        media->setValue("mediaID", r * 3 + i);
        media->setValue("url", "http://127.0.0.1/m/" + std::to_string(r * 3 + i));
        o->addObject("media", media);
      }
    }
    if (!ctx->save()) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(StoreInsertSameRows)->Unit(benchmark::kMillisecond);

}  // namespace

// Each side runs in a fresh process of its own, so that neither inherits the
// other's heap; the peak is that process's resident high-water mark, its
// rows included.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto figures =
      bench::runEachInFreshProcess({"PersistenceImportAndNestedSave", "StoreInsertSameRows"});
  auto ours = figures.find("PersistenceImportAndNestedSave");
  auto theirs = figures.find("StoreInsertSameRows");
  if (ours != figures.end() && theirs != figures.end())
    std::printf(
        "\n%d rows imported one by one and saved / inserted through the store: %.2fx; "
        "peak %.1f MB vs %.1f MB\n",
        kRows, ours->second.seconds / theirs->second.seconds, ours->second.peakMB,
        theirs->second.peakMB);
  benchmark::Shutdown();
  return 0;
}
