// deps: foundation_persistence kvt_testkit
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/feed_rows.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/device_settings.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/temp_dir.h"

// A list import with its nested save next to raw SQLite writing the same
// rows, in one run: the ratio shows what the layer costs, and the two sizes
// show how it grows.

namespace {

// Peak resident memory since the last reset, in MB above the resident size
// at the reset.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
    start_ = field("VmRSS:");
  }
  double megabytes() const { return static_cast<double>(field("VmHWM:") - start_) / 1024.0; }

 private:
  static long field(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string key;
    long kb = 0;
    while (in >> key) {
      if (key == name) {
        in >> kb;
        return kb;
      }
      in.ignore(1 << 10, '\n');
    }
    return 0;
  }
  long start_ = 0;
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The same rows as prepared inserts in one transaction.
bool rawInsert(const std::string& path, const base::Array& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
               "CREATE TABLE entry (pk INTEGER PRIMARY KEY, entryID, type, title, body, author, "
               "url, created, updated, likes, score);"
               "CREATE INDEX entry_id ON entry (entryID);"
               "CREATE TABLE media (pk INTEGER PRIMARY KEY, mediaID, url, entry, ord);"
               "CREATE INDEX media_id ON media (mediaID);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* e = nullptr;
  sqlite3_stmt* m = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO entry VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &e,
                     nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO media VALUES (NULL, ?, ?, ?, ?)", -1, &m, nullptr);
  auto text = [](sqlite3_stmt* st, int i, const base::Value& v) {
    sqlite3_bind_text(st, i, v.string().c_str(), static_cast<int>(v.string().size()),
                      SQLITE_TRANSIENT);
  };
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const base::Value& row : rows) {
    const base::Dictionary& d = row.dictionary();
    sqlite3_bind_int64(e, 1, d["entryID"].integerValue());
    int i = 2;
    for (const char* k : {"type", "title", "body", "author", "url", "created", "updated"})
      text(e, i++, d[k]);
    sqlite3_bind_int64(e, 9, d["likes"].integerValue());
    sqlite3_bind_double(e, 10, d["score"].doubleValue());
    ok = ok && sqlite3_step(e) == SQLITE_DONE;
    sqlite3_reset(e);
    std::int64_t owner = sqlite3_last_insert_rowid(db);
    int ord = 0;
    for (const base::Value& media : d["media"].array()) {
      sqlite3_bind_int64(m, 1, media["mediaID"].integerValue());
      text(m, 2, media["url"]);
      sqlite3_bind_int64(m, 3, owner);
      sqlite3_bind_int64(m, 4, ord++);
      ok = ok && sqlite3_step(m) == SQLITE_DONE;
      sqlite3_reset(m);
    }
  }
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_finalize(e);
  sqlite3_finalize(m);
  sqlite3_close(db);
  return ok;
}

void ImportFromArrayBesideRawSQLite(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto m = bench::feedModel();
  base::Array rows;
  for (int r = 0; r < count; ++r) rows.push_back(bench::feedEntry(r));
  base::DeviceSettings saved = *base::device();
  for (auto _ : state) {
    kit::TempDir dir;
    PeakMemory rawPeak;
    auto t0 = std::chrono::steady_clock::now();
    if (!rawInsert((dir.path() / "raw.sqlite").string(), rows)) state.SkipWithError("raw failed");
    double raw = seconds(t0);
    double rawMB = rawPeak.megabytes();

    base::DeviceSettings d = saved;
    d.sandboxRoot = (dir.path() / "sandbox").string();
    base::setDevice(d);
    ST_setDefaultManagedObjectModel(m);
    StoreStack::setupCoreDataStackWithStoreNamed("Bench.sqlite");
    PeakMemory importPeak;
    auto t1 = std::chrono::steady_clock::now();
    auto context = ST_defaultContext();
    auto imported = ST_importFromArray("Entry", rows, context);
    if (!imported || imported->size() != rows.size()) state.SkipWithError("the import lost rows");
    bool done = false;
    ST_saveNestedContextsErrorHandler(
        context,
        [&](const base::Error& e) { state.SkipWithError(e.localizedDescription().c_str()); },
        [&] { done = true; });
    rl::RunLoop::main().runUntil([&] { return done; }, 3600);
    double import = seconds(t1);
    double importMB = importPeak.megabytes();
    imported.reset();
    StoreStack::cleanUp();
    rl::RunLoop::main().runUntilIdle();

    state.SetIterationTime(import);
    state.counters["raw_ms"] = raw * 1000;
    state.counters["ratio"] = import / raw;
    state.counters["import_peak_MB"] = importMB;
    state.counters["raw_peak_MB"] = rawMB;
    std::printf("%d rows: import %.2f s, raw SQLite %.3f s, ratio %.0fx; peak %.1f MB vs %.1f MB\n",
                count, import, raw, import / raw, importMB, rawMB);
  }
  base::setDevice(saved);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ImportFromArrayBesideRawSQLite)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
