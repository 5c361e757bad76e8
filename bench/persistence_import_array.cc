// deps: foundation_persistence kvt_testkit
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/feed_rows.h"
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

// "yyyy-MM-dd'T'HH:mm:ss'Z'" read in the local zone, as seconds since 2001.
bool localTime(const std::string& text, double& out) {
  std::tm tm{};
  int n = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &n) != 6 ||
      static_cast<std::size_t>(n) != text.size())
    return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  out = static_cast<double>(t) - 978307200.0;
  return true;
}

// The rows by hand: find-or-create of every entry and media by its id,
// dates converted, one transaction.
bool rawImport(const std::string& path, const base::Array& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                         "CREATE TABLE entry (pk INTEGER PRIMARY KEY, entryID, type, title, body, "
                         "author, url, created, updated, likes, score);"
                         "CREATE INDEX entry_id ON entry (entryID);"
                         "CREATE TABLE media (pk INTEGER PRIMARY KEY, mediaID, url, entry, ord);"
                         "CREATE INDEX media_id ON media (mediaID);",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt *findEntry = nullptr, *insertEntry = nullptr, *updateEntry = nullptr;
  sqlite3_stmt *findMedia = nullptr, *insertMedia = nullptr, *updateMedia = nullptr;
  auto prepare = [&](const char* sql, sqlite3_stmt** st) {
    ok = ok && sqlite3_prepare_v2(db, sql, -1, st, nullptr) == SQLITE_OK;
  };
  prepare("SELECT pk FROM entry WHERE entryID = ? LIMIT 1", &findEntry);
  prepare("INSERT INTO entry VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", &insertEntry);
  prepare(
      "UPDATE entry SET entryID = ?1, type = ?2, title = ?3, body = ?4, author = ?5, url = ?6, "
      "created = ?7, updated = ?8, likes = ?9, score = ?10 WHERE pk = ?11",
      &updateEntry);
  prepare("SELECT pk FROM media WHERE mediaID = ? LIMIT 1", &findMedia);
  prepare("INSERT INTO media VALUES (NULL, ?, ?, ?, ?)", &insertMedia);
  prepare("UPDATE media SET mediaID = ?1, url = ?2, entry = ?3, ord = ?4 WHERE pk = ?5",
          &updateMedia);
  auto text = [](sqlite3_stmt* st, int i, const base::Value& v) {
    if (v.isString())
      sqlite3_bind_text(st, i, v.string().c_str(), static_cast<int>(v.string().size()),
                        SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, i);
  };
  auto date = [](sqlite3_stmt* st, int i, const base::Value& v) {
    double t = 0;
    if (v.isString() && localTime(v.string(), t))
      sqlite3_bind_double(st, i, t);
    else
      sqlite3_bind_null(st, i);
  };
  // The row of that id, or 0.
  auto find = [&](sqlite3_stmt* st, std::int64_t id) {
    sqlite3_bind_int64(st, 1, id);
    std::int64_t pk = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    return pk;
  };
  auto run = [&](sqlite3_stmt* st) {
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  };
  ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const base::Value& row : rows) {
    if (!ok) break;
    const base::Dictionary& d = row.dictionary();
    const std::int64_t id = d["entryID"].integerValue();
    std::int64_t owner = find(findEntry, id);
    sqlite3_stmt* e = owner ? updateEntry : insertEntry;
    sqlite3_bind_int64(e, 1, id);
    int i = 2;
    for (const char* k : {"type", "title", "body", "author", "url"}) text(e, i++, d[k]);
    date(e, 7, d["created"]);
    date(e, 8, d["updated"]);
    sqlite3_bind_int64(e, 9, d["likes"].integerValue());
    sqlite3_bind_double(e, 10, d["score"].doubleValue());
    if (owner) sqlite3_bind_int64(e, 11, owner);
    run(e);
    if (!owner) owner = sqlite3_last_insert_rowid(db);
    int ord = 0;
    for (const base::Value& media : d["media"].array()) {
      const std::int64_t mediaID = media["mediaID"].integerValue();
      std::int64_t pk = find(findMedia, mediaID);
      sqlite3_stmt* m = pk ? updateMedia : insertMedia;
      sqlite3_bind_int64(m, 1, mediaID);
      text(m, 2, media["url"]);
      sqlite3_bind_int64(m, 3, owner);
      sqlite3_bind_int64(m, 4, ord++);
      if (pk) sqlite3_bind_int64(m, 5, pk);
      run(m);
    }
  }
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (sqlite3_stmt* st :
       {findEntry, insertEntry, updateEntry, findMedia, insertMedia, updateMedia})
    sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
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
  bool ok = rawImport((dir.path() / "raw.sqlite").string(), rows);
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

BENCHMARK_MAIN();
