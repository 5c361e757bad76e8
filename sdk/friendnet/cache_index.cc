/*
 * Keeps the mapping from cache key to file name in a SQLite table, with each file's size and last
 * access time, and holds recently used entries in a count-limited memory cache. Database work runs
 * on a private serial queue; public calls come from the owner thread and either wait on that queue
 * or queue work on it. Stores add a row, add the size to the running disk usage, and trim the
 * oldest rows once usage passes capacity. The file delegate is told which files to write and
 * delete. An entry evicted from memory with an unsaved access time is written back before it is
 * dropped.
 */
#include "sdk/friendnet/cache_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <string>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/own_file.h"
#include "platform/base/uuid.h"
#include "platform/base/write_failure.h"
#include "platform/runloop/clock.h"
#include "sdk/friendnet/logger.h"

namespace {

// The key is the primary key, so each key has at most one row. Its uuid is the file name.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS cache_index (uuid TEXT, key TEXT PRIMARY KEY, access_time REAL, "
    "file_size INTEGER)";
constexpr const char* kInsert = "INSERT INTO cache_index VALUES (?, ?, ?, ?)";
constexpr const char* kUpdate =
    "UPDATE cache_index SET uuid=?, access_time=?, file_size=? WHERE key=?";
constexpr const char* kSelectByKey =
    "SELECT uuid, key, access_time, file_size FROM cache_index WHERE key = ?";
// The fragment is matched literally: its '%', '_' and '\' are escaped.
constexpr const char* kSelectByKeyFragment =
    "SELECT uuid, key, access_time, file_size FROM cache_index WHERE key LIKE ? ESCAPE '\\'";
constexpr const char* kSelectExcludingKeyFragment =
    "SELECT uuid, key, access_time, file_size FROM cache_index WHERE key NOT LIKE ? ESCAPE '\\'";
constexpr const char* kRemoveByKey = "DELETE FROM cache_index WHERE key=?";
// For each row, sums the sizes of all rows accessed earlier plus its own, and keeps the rows whose
// running total stays within the bound. Example: sizes 100, 200 and 300, oldest first, give totals
// 100, 300 and 600. With a bound of 400, the first two rows land in "trimmed".
constexpr const char* kTrim =
    "CREATE TABLE trimmed AS SELECT uuid, key, access_time, file_size, running_total FROM ( "
    "SELECT a1.uuid, a1.key, a1.access_time, a1.file_size, SUM(a2.file_size) running_total FROM "
    "cache_index a1, cache_index a2 WHERE a1.access_time > a2.access_time OR (a1.access_time = "
    "a2.access_time AND a1.uuid = a2.uuid) GROUP BY a1.uuid ORDER BY a1.access_time) rt WHERE "
    "rt.running_total <= ?";
// Over an empty table the sum is NULL, which sqlite3_column_int reads as 0.
constexpr const char* kSumSizes = "SELECT SUM(file_size) FROM cache_index";
constexpr const char* kDropTrimmed = "DROP TABLE IF EXISTS trimmed";
constexpr const char* kSelectTrimmed = "SELECT uuid, key, file_size FROM trimmed";
constexpr const char* kDeleteTrimmed =
    "DELETE FROM cache_index WHERE key IN (SELECT key from trimmed)";

// Only this variable's address matters. It tags the database queue so that code can tell whether
// it is running on it.
const char kQueueKey = 0;

// Seconds since the platform's reference date; this is the unit of access_time.
double nowAbsolute() { return rl::now().timeIntervalSinceReferenceDate(); }

// A NULL column gives an empty string instead of a null pointer.
std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

// Wraps the fragment in '%' and escapes LIKE's wildcards and the escape character. Example: "a_b"
// becomes "%a\_b%".
std::string likePattern(const std::string& fragment) {
  std::string pattern = "%";
  for (char c : fragment) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

}  // namespace

FNCacheEntityInfo::FNCacheEntityInfo(std::string key, std::string uuid, double accessTime,
                                     std::uint32_t fileSize)
    : key_(std::move(key)), uuid_(std::move(uuid)), accessTime_(accessTime), fileSize_(fileSize) {}

// Marking the entry dirty makes eviction write the new time back to its row.
void FNCacheEntityInfo::registerAccess() {
  accessTime_.store(nowAbsolute());
  dirty_.store(true);
}

FNCacheIndex::FNCacheIndex()
    : databaseQueue_(rl::DispatchQueue::serial("Data Cache queue",
                                               rl::DispatchQueue::global(rl::Priority::Low))) {
  // Pairs the queue with this index, which assertOnDatabaseQueue checks.
  databaseQueue_->setSpecific(&kQueueKey, this);
}

std::unique_ptr<FNCacheIndex> FNCacheIndex::initWithCacheFolder(const std::string& folderPath) {
  std::unique_ptr<FNCacheIndex> index(new FNCacheIndex());
  bool opened = false;
  FNCacheIndex* raw = index.get();
  std::string path = folderPath + "/" + kDatabaseFileName;
  // Opening runs on the database queue, like every other use of the handle. Waiting is safe here
  // because the caller is not on that queue.
  raw->databaseQueue_->sync([&] { opened = raw->openDatabase(path); });
  if (!opened) {
    FNLogger::consoleLog("FNCacheIndex: SQL Lite open/exec error.");
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed before
    // the index is dropped.
    raw->databaseQueue_->sync([raw] { raw->closeDatabase(); });
    return nullptr;
  }
  // Queued after the open, so the total is read before any store queued later.
  raw->databaseQueue_->async([raw] { raw->fetchDiskUsage(); });
  raw->cachedEntries_.setCountLimit(kDefaultEntryCacheCountLimit);
  raw->cachedEntries_.setEvictionCallback(
      [raw](const std::string&, const Entry& entry) { raw->evicted(entry); });
  return index;
}

FNCacheIndex::~FNCacheIndex() {
  // No write-back while the memory copy goes.
  cachedEntries_.setEvictionCallback(nullptr);
  // The queue is serial, so this runs after every task already queued on it. The statements and
  // handle are therefore freed last.
  databaseQueue_->sync([this] { closeDatabase(); });
}

void FNCacheIndex::drainForTesting() {
  // An empty synchronous task returns once all earlier tasks on the serial queue have run.
  databaseQueue_->sync([] {});
}

void FNCacheIndex::assertOnDatabaseQueue() const { assert(rl::getSpecific(&kQueueKey) == this); }

// Logs the mismatch, and SQLite's last message when a handle exists. This makes every failure
// visible without stopping the caller.
bool FNCacheIndex::check(int expected, int actual) {
  if (expected == actual) return true;
  FNLogger::consoleLog(
      base::format("FNCacheIndex: Expecting result %d, actual %d", expected, actual));
  if (database_) {
    FNLogger::consoleLog(std::string("FNCacheIndex: SQLite error: ") + sqlite3_errmsg(database_));
  }
  return false;
}

bool FNCacheIndex::openDatabase(const std::string& path) {
  assertOnDatabaseQueue();
  // Looked at before SQLite opens it: a pipe, a folder or a device holds no
  // index, and a link would take the index's writes to its target. The
  // process hears of it as of any store it could not write.
  if (std::string inTheWay = base::otherKindOfFileAt(path); !inTheWay.empty()) {
    base::noteWriteFailure("the store", path, inTheWay);
    FNLogger::consoleLog("FNCacheIndex: " + path + ": " + inTheWay);
    return false;
  }
  // A new index is the user's alone whatever the umask; its journal files
  // take its mode.
  if (int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  // Opens read-write and creates the file if it is still missing.
  int rc = sqlite3_open_v2(path.c_str(), &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (!check(SQLITE_OK, rc)) return false;
  // The table is created only on first use; an existing index keeps its rows.
  return check(SQLITE_OK, sqlite3_exec(database_, kCreateTable, nullptr, nullptr, nullptr));
}

void FNCacheIndex::closeDatabase() {
  // Finalizes each lazily prepared statement and nulls its slot and the handle, so a second close
  // does nothing.
  for (sqlite3_stmt** slot : {&insertStatement_, &updateStatement_, &selectByKeyStatement_,
                              &selectByKeyFragmentStatement_, &selectExcludingKeyFragmentStatement_,
                              &removeByKeyStatement_, &trimStatement_}) {
    if (*slot) check(SQLITE_OK, sqlite3_finalize(*slot));
    *slot = nullptr;
  }
  if (database_) check(SQLITE_OK, sqlite3_close(database_));
  database_ = nullptr;
}

// Prepares the statement on first use and keeps it in its slot. Later calls reset it and clear its
// bindings, so each caller starts with an empty statement. A failed prepare leaves the slot null,
// so the next call tries again.
sqlite3_stmt* FNCacheIndex::held(sqlite3_stmt** slot, const char* sql) {
  assertOnDatabaseQueue();
  if (!*slot) {
    if (!check(SQLITE_OK, sqlite3_prepare_v2(database_, sql, -1, slot, nullptr))) {
      *slot = nullptr;
      return nullptr;
    }
  } else if (!check(SQLITE_OK, sqlite3_reset(*slot))) {
    return nullptr;
  }
  sqlite3_clear_bindings(*slot);
  return *slot;
}

FNCacheIndex::Entry FNCacheIndex::selectByKey(const std::string& key) {
  sqlite3_stmt* s = held(&selectByKeyStatement_, kSelectByKey);
  // SQLITE_STATIC means SQLite does not copy the text. The key must outlive the step, which it
  // does here.
  if (!s || !check(SQLITE_OK, sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_STATIC)))
    return nullptr;
  Entry entry;
  if (sqlite3_step(s) == SQLITE_ROW) {
    // The select returns uuid before key, while the constructor takes key first; hence column 1
    // and then column 0.
    entry = std::make_shared<FNCacheEntityInfo>(
        columnText(s, 1), columnText(s, 0), sqlite3_column_double(s, 2),
        static_cast<std::uint32_t>(sqlite3_column_int(s, 3)));
  }
  // Resetting after the one step lets the statement be reused by later calls.
  sqlite3_reset(s);
  return entry;
}

// Updates the key's row when one exists and inserts one otherwise. A row that is written clears
// the entry's dirty mark.
std::optional<std::uint32_t> FNCacheIndex::writeEntryInDatabase(const Entry& entry) {
  assertOnDatabaseQueue();
  Entry existing = selectByKey(entry->key());
  sqlite3_stmt* s;
  bool ok;
  if (existing) {
    s = held(&updateStatement_, kUpdate);
    ok = s && check(SQLITE_OK, sqlite3_bind_text(s, 1, entry->uuid().c_str(), -1, SQLITE_STATIC)) &&
         check(SQLITE_OK, sqlite3_bind_double(s, 2, entry->accessTime())) &&
         check(SQLITE_OK, sqlite3_bind_int(s, 3, static_cast<int>(entry->fileSize()))) &&
         check(SQLITE_OK, sqlite3_bind_text(s, 4, entry->key().c_str(), -1, SQLITE_STATIC));
  } else {
    s = held(&insertStatement_, kInsert);
    ok = s && check(SQLITE_OK, sqlite3_bind_text(s, 1, entry->uuid().c_str(), -1, SQLITE_STATIC)) &&
         check(SQLITE_OK, sqlite3_bind_text(s, 2, entry->key().c_str(), -1, SQLITE_STATIC)) &&
         check(SQLITE_OK, sqlite3_bind_double(s, 3, entry->accessTime())) &&
         check(SQLITE_OK, sqlite3_bind_int(s, 4, static_cast<int>(entry->fileSize())));
  }
  if (ok && check(SQLITE_DONE, sqlite3_step(s))) entry->setDirty(false);
  if (s) sqlite3_reset(s);
  // Returning the replaced row's size lets storeFileForKey subtract it from disk usage.
  if (!existing) return std::nullopt;
  // A replaced row that named a different file leaves that file orphaned, so the delegate is asked
  // to delete it.
  if (existing->uuid() != entry->uuid()) {
    if (auto* d = delegate()) d->cacheIndexDeleteFileWithName(*this, existing->uuid());
  }
  return existing->fileSize();
}

void FNCacheIndex::deleteRowForKey(const std::string& key) {
  sqlite3_stmt* s = held(&removeByKeyStatement_, kRemoveByKey);
  if (!s || !check(SQLITE_OK, sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_STATIC))) return;
  check(SQLITE_DONE, sqlite3_step(s));
  sqlite3_reset(s);
}

// Recomputes usage from the table instead of from the running count. Used at open and when the
// count has drifted.
void FNCacheIndex::fetchDiskUsage() {
  assertOnDatabaseQueue();
  sqlite3_stmt* s = nullptr;
  if (!check(SQLITE_OK, sqlite3_prepare_v2(database_, kSumSizes, -1, &s, nullptr))) return;
  if (check(SQLITE_ROW, sqlite3_step(s))) {
    currentDiskUsage_.store(static_cast<std::uint32_t>(sqlite3_column_int(s, 0)));
  }
  check(SQLITE_OK, sqlite3_finalize(s));
}

void FNCacheIndex::trimIfNeeded() {
  assertOnDatabaseQueue();
  std::uint32_t usage = currentDiskUsage_.load();
  std::uint32_t capacity = diskCapacity_.load();
  if (usage <= capacity) return;
  // CREATE TABLE trimmed fails if the table already exists, so any leftover one is dropped first.
  check(SQLITE_OK, sqlite3_exec(database_, kDropTrimmed, nullptr, nullptr, nullptr));
  sqlite3_stmt* trim = held(&trimStatement_, kTrim);
  if (!trim) return;
  // Trims down to 80% of capacity. Example: usage 1200 and capacity 1000 give a bound of 1200 -
  // 800 = 400 bytes of oldest entries.
  auto excess = static_cast<int>(static_cast<double>(usage) - 0.8 * static_cast<double>(capacity));
  if (!check(SQLITE_OK, sqlite3_bind_int(trim, 1, excess)) ||
      !check(SQLITE_DONE, sqlite3_step(trim))) {
    sqlite3_reset(trim);
    return;
  }
  sqlite3_reset(trim);

  std::uint32_t removed = 0;
  sqlite3_stmt* rows = nullptr;
  if (check(SQLITE_OK, sqlite3_prepare_v2(database_, kSelectTrimmed, -1, &rows, nullptr))) {
    while (sqlite3_step(rows) == SQLITE_ROW) {
      std::string uuid = columnText(rows, 0);
      std::string key = columnText(rows, 1);
      auto size = static_cast<std::uint32_t>(sqlite3_column_int(rows, 2));
      // The dirty mark is cleared first so that eviction does not write back a row that is about
      // to be deleted.
      if (auto cached = cachedEntries_.objectForKey(key)) (*cached)->setDirty(false);
      cachedEntries_.removeObjectForKey(key);
      if (auto* d = delegate()) d->cacheIndexDeleteFileWithName(*this, uuid);
      removed += size;
    }
    check(SQLITE_OK, sqlite3_finalize(rows));
  }
  // Deletes the listed rows only after their files are queued for deletion and their memory
  // entries are gone.
  check(SQLITE_OK, sqlite3_exec(database_, kDeleteTrimmed, nullptr, nullptr, nullptr));
  std::uint32_t now = currentDiskUsage_.load();
  // Clamps at zero instead of letting the unsigned subtraction wrap.
  currentDiskUsage_.store(removed > now ? 0 : now - removed);
  // Drops the scratch table so the next trim can create it again.
  check(SQLITE_OK, sqlite3_exec(database_, kDropTrimmed, nullptr, nullptr, nullptr));
}

FNCacheIndex::Entry FNCacheIndex::findEntryForKey(const std::string& key) {
  // A sync on the serial queue from that same queue would wait on itself forever.
  assert(rl::getSpecific(&kQueueKey) != this);
  if (auto cached = cachedEntries_.objectForKey(key)) return *cached;
  Entry entry;
  databaseQueue_->sync([&] { entry = selectByKey(key); });
  // Only found entries are cached, so a miss asks the database again next time.
  if (entry) cachedEntries_.setObject(key, entry);
  return entry;
}

std::optional<std::string> FNCacheIndex::fileNameForKey(const std::string& key) {
  Entry entry = findEntryForKey(key);
  if (!entry) return std::nullopt;
  entry->registerAccess();
  return entry->uuid();
}

std::string FNCacheIndex::storeFileForKey(const std::string& key, const base::Data& data) {
  // Each store gets a fresh file name. A key stored again therefore points to a new file, and the
  // old one is deleted once the row is updated.
  std::string uuid = base::UUID().string();
  auto entry =
      std::make_shared<FNCacheEntityInfo>(key, uuid, 0, static_cast<std::uint32_t>(data.size()));
  entry->registerAccess();
  // The entry is captured by shared pointer, so it stays alive until the queued write has run.
  databaseQueue_->async([this, entry] {
    std::optional<std::uint32_t> replaced = writeEntryInDatabase(entry);
    std::uint32_t usage = currentDiskUsage_.load();
    // The entry this one replaces no longer takes up space.
    if (replaced) usage = *replaced > usage ? 0 : usage - *replaced;
    currentDiskUsage_.store(usage + entry->fileSize());
    trimIfNeeded();
  });
  // The file write is requested on the calling thread after the row update is queued. The delegate
  // decides when the write happens.
  if (auto* d = delegate()) d->cacheIndexWriteFileWithName(*this, uuid, data);
  cachedEntries_.setObject(key, entry);
  return uuid;
}

// Called by the memory cache as it drops an entry. A clean entry already matches its row, so only
// dirty ones are written back.
void FNCacheIndex::evicted(const Entry& entry) {
  if (!entry->isDirty()) return;
  databaseQueue_->async([this, entry] { writeEntryInDatabase(entry); });
}

void FNCacheIndex::removeEntryFromCache(const Entry& entry) {
  // Cleared before removal so that, should the removal reach the eviction callback, it writes
  // nothing back.
  entry->setDirty(false);
  std::uint32_t size = entry->fileSize();
  cachedEntries_.removeObjectForKey(entry->key());
  databaseQueue_->async([this, entry, size] {
    deleteRowForKey(entry->key());
    std::uint32_t usage = currentDiskUsage_.load();
    // A usage smaller than the size means the running count has drifted. It is recounted from the
    // table, which no longer holds this row.
    if (usage < size) {
      FNLogger::consoleLog("FNCacheIndex: Our disk usage is out of whack");
      fetchDiskUsage();
    } else {
      currentDiskUsage_.store(usage - size);
    }
    if (auto* d = delegate()) d->cacheIndexDeleteFileWithName(*this, entry->uuid());
  });
}

void FNCacheIndex::removeEntryForKey(const std::string& key) {
  Entry entry = findEntryForKey(key);
  if (entry) removeEntryFromCache(entry);
}

void FNCacheIndex::removeEntries(const std::optional<std::string>& fragment,
                                 bool excludingFragment) {
  // No fragment removes nothing. Otherwise the matching rows are gathered on the queue and removed
  // one by one afterwards, from the owner thread.
  if (!fragment) return;
  std::vector<Entry> found;
  databaseQueue_->sync([&] {
    sqlite3_stmt* s = excludingFragment
                          ? held(&selectExcludingKeyFragmentStatement_, kSelectExcludingKeyFragment)
                          : held(&selectByKeyFragmentStatement_, kSelectByKeyFragment);
    std::string pattern = likePattern(*fragment);
    if (!s || !check(SQLITE_OK, sqlite3_bind_text(s, 1, pattern.c_str(), -1, SQLITE_STATIC)))
      return;
    while (sqlite3_step(s) == SQLITE_ROW) {
      found.push_back(std::make_shared<FNCacheEntityInfo>(
          columnText(s, 1), columnText(s, 0), sqlite3_column_double(s, 2),
          static_cast<std::uint32_t>(sqlite3_column_int(s, 3))));
    }
    sqlite3_reset(s);
  });
  for (const Entry& row : found) {
    Entry entry = row;
    // The cached copy is preferred, so its dirty mark is the one cleared. An uncached row is put
    // in the memory cache and then taken out again by removeEntryFromCache.
    if (auto cached = cachedEntries_.objectForKey(row->key())) {
      entry = *cached;
    } else {
      cachedEntries_.setObject(row->key(), row);
    }
    removeEntryFromCache(entry);
  }
}
