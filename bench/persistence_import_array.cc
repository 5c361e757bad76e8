// deps: foundation_persistence kvt_testkit
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/feed_rows.h"
#include "bench/raw_feed_import.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/device_settings.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/temp_dir.h"

// A list import with its nested save next to raw SQLite doing the same work
// by hand, each side in a fresh process of its own: the ratio shows what the
// layer costs, the sizes show how it grows, and each side's peak memory is
// its own.
//
// Both sides start from the parsed rows and end with them in the file. The
// raw side looks every entry and every media up by its id (one indexed
// SELECT each), inserts or updates the row by what it found, converts both
// date texts to times in the device's zone (TZ named for both sides, so
// that neither looks at the zone file per date), and commits once. The
// import side is ST_importFromArray into the default context, then its
// nested save until the file is written.

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU seconds of the whole process (every thread) so far: on a loaded
// machine the wall-clock ratio swings with what else runs, this one less.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

base::Array feedRows(int count) {
  base::Array rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) rows.push_back(bench::feedEntry(r));
  return rows;
}

// Seconds, peak MB and CPU seconds of the raw side, or a negative time when
// it failed.
std::vector<double> rawSide(int count) {
  base::Array rows = feedRows(count);
  kit::TempDir dir;
  bench::PeakMemory peak;
  const double cpu0 = cpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  bool ok = bench::rawFeedImport((dir.path() / "raw.sqlite").string(), rows);
  double time = seconds(t0);
  return {ok ? time : -1, peak.megabytes(), cpuSeconds() - cpu0};
}

// Heap bytes in use now, in MB: what the process still holds, whatever
// the allocator keeps resident.
double heapInUseMB() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// The same for the import with its nested save, and what it still holds
// once the rows are in the file.
std::vector<double> importSide(int count) {
  base::Array rows = feedRows(count);
  kit::TempDir dir;
  base::DeviceSettings d = *base::device();
  d.sandboxRoot = (dir.path() / "sandbox").string();
  base::setDevice(d);
  ST_setDefaultManagedObjectModel(bench::feedModel());
  StoreStack::setupCoreDataStackWithStoreNamed("Bench.sqlite");
  bench::PeakMemory peak;
  const double heap0 = heapInUseMB();
  const double cpu0 = cpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  auto context = ST_defaultContext();
  bool ok = false;
  {
    auto imported = ST_importFromArray("Entry", rows, context);
    ok = imported && imported->size() == rows.size();
  }
  double listTime = seconds(t0);
  double listMB = peak.megabytes();
  bool done = false, saved = true;
  ST_saveNestedContextsErrorHandler(
      context, [&](const base::Error&) { saved = false; }, [&] { done = true; });
  rl::RunLoop::main().runUntil([&] { return done; }, 3600);
  double time = seconds(t0);
  double mb = peak.megabytes();
  const double cpu = cpuSeconds() - cpu0;
  return {ok && saved && done ? time : -1, mb, listTime, listMB, cpu, heapInUseMB() - heap0};
}

void ImportFromArrayBesideRawSQLite(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // Both sides read dates in the device's zone. Named once for the process,
  // as a careful program would: with TZ unset the C library looks at the
  // zone file again on every mktime (two system calls a row here, about 40%
  // of the raw side's time at 200,000 rows), a cost the import does not pay.
  const std::string zone = base::device()->timeZone;
  setenv("TZ", zone.c_str(), 1);
  tzset();
  for (auto _ : state) {
    auto raw = bench::inChildProcess([&] { return rawSide(count); });
    auto import = bench::inChildProcess([&] { return importSide(count); });
    if (!raw || raw->size() != 3 || (*raw)[0] <= 0) {
      state.SkipWithError("raw SQLite failed");
      return;
    }
    if (!import || import->size() != 6 || (*import)[0] <= 0) {
      state.SkipWithError("the import failed or lost rows");
      return;
    }
    const double rawTime = (*raw)[0], importTime = (*import)[0];
    state.SetIterationTime(importTime);
    state.counters["raw_ms"] = rawTime * 1000;
    state.counters["ratio"] = importTime / rawTime;
    state.counters["import_peak_MB"] = (*import)[1];
    state.counters["raw_peak_MB"] = (*raw)[1];
    state.counters["cpu_ratio"] = (*import)[4] / (*raw)[2];
    state.counters["held_after_save_MB"] = (*import)[5];
    std::printf(
        "%d rows (TZ=%s on both sides): import %.3f s (list %.3f s, nested save %.3f s), raw "
        "SQLite %.3f s, ratio %.2fx (CPU %.2fx); peak %.1f MB (%.1f MB after the list) vs "
        "%.1f MB; %.1f MB held after the save\n",
        count, zone.c_str(), importTime, (*import)[2], importTime - (*import)[2], rawTime,
        importTime / rawTime, (*import)[4] / (*raw)[2], (*import)[1], (*import)[3], (*raw)[1],
        (*import)[5]);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ImportFromArrayBesideRawSQLite)
    ->Arg(5000)
    ->Arg(50000)
    ->Arg(200000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runAll(argc, argv); }
