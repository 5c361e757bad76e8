/*
 * Keeps managed objects in an SQLite file or in memory. Opening refuses paths that are not plain
 * store files, creates the schema for a new store, or reads the metadata rows (uuid, per-entity
 * version hashes and schema records) and applies additive migration when the hashes differ. Reads
 * turn translated SQL results into Snapshots. A save writes inserts, then updates, then deletes
 * inside one BEGIN IMMEDIATE transaction, and row numbers come from per-entity counters in
 * store_meta. Statements are cached by their SQL text in statements_. Reads may be held open in
 * one transaction (holdReads/beginRead), so every write path calls endRead before it starts its
 * own transaction.
 */
#include "platform/store/persistent_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/base/own_file.h"
#include "platform/base/write_failure.h"
#include "platform/store/errors.h"
#include "platform/store/sql_translate.h"

namespace store {

namespace {

// gHookMutex guards gSaveHook. gSaveHookSet says whether a hook is set, so the per-row path can
// skip the mutex entirely when no test installed one.
std::mutex gHookMutex;
std::function<void(int)> gSaveHook;
std::atomic<bool> gSaveHookSet{false};

// The hook is copied under the lock and called after it is released. A hook can then replace
// itself through setSaveProgressHookForTesting without relocking the non-recursive mutex.
void saveStep(int step) {
  // Called per written row; skip the lock when no hook was ever set.
  if (!gSaveHookSet.load(std::memory_order_acquire)) return;
  std::function<void(int)> hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gSaveHook;
  }
  if (hook) hook(step);
}

// Formats 128 random bits as a UUID with the version and variant bits forced. The third group
// becomes 4xxx and the fourth starts with binary 10: for example (a & 0x0fff) | 0x4000 turns
// 0x1abc into 0x4abc.
std::string newUUID() {
  std::random_device rd;
  // rd() yields 32 bits, so two draws are combined to fill the 64-bit seed.
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  std::uint64_t a = gen(), b = gen();
  // 36 characters and the terminating NUL fit in 40.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff),
                static_cast<unsigned>((a & 0x0fff) | 0x4000),
                static_cast<unsigned>(((b >> 48) & 0x3fff) | 0x8000),
                static_cast<unsigned long long>(b & 0xffffffffffffull));
  return buf;
}

// Waited for a database another connection holds, before a save gives up.
constexpr int kBusyTimeoutMs = 10000;

// What rows of the entity hold in the file: the stored attributes with their
// types and the relationships with their destinations. Kept in the metadata so
// that a migration can tell an added property from a changed one.
std::string schemaOf(const EntityDescription& e) {
  // One line per stored property: "a <name> <enum position>" for attributes and "r <name>
  // <destination> 1|*" for relationships, with " o" when ordered. An Integer32 attribute age gives
  // "a age 1". Because the type is written as its position in AttributeType, reordering that enum
  // changes every record, and migrationObstacle then reports changed types.
  std::string out;
  for (const auto& a : e.attributes())
    if (!a->isTransient())
      out += "a " + a->name() + " " + std::to_string(static_cast<int>(a->type())) + "\n";
  for (const auto& r : e.relationships())
    if (!r->isTransient())
      out += "r " + r->name() + " " + r->destinationEntityName() + (r->isToMany() ? " *" : " 1") +
             (r->isOrdered() ? " o" : "") + "\n";
  return out;
}

// Splits on '\n' and drops empty pieces: "a\n\nb\n" gives ["a", "b"], with no empty last line.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The storage classes an attribute's values may have in its column.
const char* storageClasses(AttributeType type) {
  // Returns a quoted list that migrationObstacle splices into a SQL IN (...) test on typeof();
  // each result must stay valid SQL list syntax.
  switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean:
      return "'integer'";
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float:
      return "'integer', 'real'";
    case AttributeType::Date:
      return "'real', 'integer'";
    case AttributeType::String:
      return "'text'";
    case AttributeType::Binary:
      return "'blob'";
  }
  // Reached only for a value outside the listed enumerators; 'null' still keeps the IN list well
  // formed.
  return "'null'";
}

// A database that SQLite recognises but cannot read (not: a file of another kind).
bool isCorruption(int rc) { return (rc & 0xff) == SQLITE_CORRUPT; }

// Content shorter than SQLite's header: SQLite itself would read it as an
// empty database, and a new store would silently replace it. A start of the
// header means a store cut short; anything else is a file of another kind.
enum class ShortFile { No, CutShort, Foreign };
// Reads at most the 100 header bytes. When the read fails, the decision is left to SQLite.
ShortFile shortFile(const std::string& path) {
  constexpr std::size_t kHeader = 100;
  auto head = base::readRegularFile(path, kHeader);
  if (!head) return ShortFile::No;
  const std::size_t n = head->size();
  // An empty file counts as a new store, and a file with a whole header goes to SQLite. Only 1 to
  // 99 bytes are judged here.
  if (n == 0 || n >= kHeader) return ShortFile::No;
  // The 16-byte array holds the header text and its NUL. Comparing min(n, 16) bytes means a 5-byte
  // file equal to the header's first five bytes counts as cut short, while 50 bytes of other text
  // count as foreign.
  static const char kMagic[16] = "SQLite format 3";
  return std::memcmp(head->data(), kMagic, std::min(n, sizeof kMagic)) == 0 ? ShortFile::CutShort
                                                                            : ShortFile::Foreign;
}

bool plainWord(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

// SQL functions shared with the in-memory evaluator.
std::string_view textArg(sqlite3_value* v) {
  // sqlite3_value_text is called before sqlite3_value_bytes, so the byte count is that of the
  // UTF-8 text just produced.
  return {reinterpret_cast<const char*>(sqlite3_value_text(v)),
          static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

// Non-text arguments (null, numbers, blobs) come back unchanged. Text is folded with the option
// bits taken from the second argument as an integer.
void foldFn(sqlite3_context* c, int, sqlite3_value** v) {
  if (sqlite3_value_type(v[0]) != SQLITE_TEXT) {
    sqlite3_result_value(c, v[0]);
    return;
  }
  std::string out = text_ops::fold(textArg(v[0]), static_cast<unsigned>(sqlite3_value_int(v[1])));
  sqlite3_result_text(c, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// Instantiated once per text_ops predicate. A non-text argument on either side yields 0 rather
// than NULL, so a comparison against NULL reads as false and not unknown.
template <bool (*F)(std::string_view, std::string_view, unsigned)>
void textFn(sqlite3_context* c, int, sqlite3_value** v) {
  if (sqlite3_value_type(v[0]) != SQLITE_TEXT || sqlite3_value_type(v[1]) != SQLITE_TEXT) {
    sqlite3_result_int(c, 0);
    return;
  }
  std::string a(textArg(v[0]));
  std::string b(textArg(v[1]));
  sqlite3_result_int(c, F(a, b, static_cast<unsigned>(sqlite3_value_int(v[2]))) ? 1 : 0);
}

// Adapts compareStrings to SQLite's collation signature. The lengths are byte counts, because
// SQLite's strings are not NUL-terminated here.
template <StringComparison K>
int collate(void*, int na, const void* a, int nb, const void* b) {
  return compareStrings({static_cast<const char*>(a), static_cast<std::size_t>(na)},
                        {static_cast<const char*>(b), static_cast<std::size_t>(nb)}, K);
}

// Runs for each connection, because SQLite functions and collations belong to one connection.
// Return codes are not checked: a failed registration shows only when a statement names that
// function or collation.
void registerFunctions(sqlite3* db) {
  int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function(db, "kvt_fold", 2, flags, nullptr, foldFn, nullptr, nullptr);
  sqlite3_create_function(db, "kvt_begins", 3, flags, nullptr, textFn<text_ops::beginsWith>,
                          nullptr, nullptr);
  sqlite3_create_function(db, "kvt_ends", 3, flags, nullptr, textFn<text_ops::endsWith>, nullptr,
                          nullptr);
  sqlite3_create_function(db, "kvt_contains", 3, flags, nullptr, textFn<text_ops::contains>,
                          nullptr, nullptr);
  sqlite3_create_function(db, "kvt_like", 3, flags, nullptr, textFn<text_ops::like>, nullptr,
                          nullptr);
  sqlite3_create_collation(db, "kvt_nocase", SQLITE_UTF8, nullptr,
                           collate<StringComparison::CaseInsensitive>);
  sqlite3_create_collation(db, "kvt_localized", SQLITE_UTF8, nullptr,
                           collate<StringComparison::Localized>);
  sqlite3_create_collation(db, "kvt_localized_nocase", SQLITE_UTF8, nullptr,
                           collate<StringComparison::LocalizedCaseInsensitive>);
}

// Binds as toStorage() would convert, without copying the value. Text and
// data bound SQLITE_STATIC must outlive the statement's next reset.
bool bindValue(sqlite3_stmt* st, int i, const base::Value& v,
               sqlite3_destructor_type keep = SQLITE_TRANSIENT) {
  // Dates go in as seconds since the reference date, and booleans as 0 or 1. readRow converts
  // these back according to the attribute type.
  switch (v.type()) {
    case base::Value::Type::Date:
      return sqlite3_bind_double(st, i, v.date().timeIntervalSinceReferenceDate()) == SQLITE_OK;
    case base::Value::Type::Boolean:
      return sqlite3_bind_int64(st, i, v.boolValue() ? 1 : 0) == SQLITE_OK;
    case base::Value::Type::Integer:
      return sqlite3_bind_int64(st, i, v.integerValue()) == SQLITE_OK;
    case base::Value::Type::Real:
      return sqlite3_bind_double(st, i, v.doubleValue()) == SQLITE_OK;
    case base::Value::Type::String:
      return sqlite3_bind_text(st, i, v.string().data(), static_cast<int>(v.string().size()),
                               keep) == SQLITE_OK;
    case base::Value::Type::Data: {
      const auto& d = v.data();
      // An empty Data binds a non-null pointer with length 0, giving a zero-length blob. A null
      // pointer would bind SQL NULL instead.
      return sqlite3_bind_blob(st, i, d.empty() ? "" : reinterpret_cast<const void*>(d.data()),
                               static_cast<int>(d.size()), keep) == SQLITE_OK;
    }
    // Null and every other Value type (arrays, dictionaries and so on) bind as SQL NULL.
    default:
      return sqlite3_bind_null(st, i) == SQLITE_OK;
  }
}

// How many of `remaining` rows the next insert statement writes, at most
// `cap`: a few exactly, more in powers of two, so that each table needs
// only a handful of prepared statements.
std::size_t rowsPerStatement(std::size_t remaining, std::size_t cap) {
  // For 13 remaining rows with cap 16, n is 13 and p doubles 4→8, so 8 rows go now; then 5 gives
  // 4, then 1 gives 1. Statement sizes are limited to 1–4 and powers of two up to the cap.
  const std::size_t n = std::min(remaining, cap);
  if (n <= 4) return n;
  std::size_t p = 4;
  while (p * 2 <= n) p *= 2;
  return p;
}

// A to-one reference as the file holds it: the row's number, or null.
base::Value storedReference(const ManagedObjectID& id) {
  // A temporary id has no row yet, and a null id names nothing: both are written as NULL.
  return id && !id.isTemporaryID() ? base::Value(id.referenceNumber()) : base::Value::null();
}

// Why no new file can be made beside `path` (an errno value), or 0 when one
// can. A file SQLite cannot make it tries to open read-only next, so its own
// errno is that second try's (no such file), not the reason.
int whyNoFileBeside(const std::string& path) {
  // mkstemp replaces the six X's and creates the file exclusively. errno is read before close and
  // unlink can change it, and the probe is removed at once.
  std::string probe = path + "-probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

// Why SQLite could not open or make a file of the store at `path`, when it
// was for want of room or write access (an errno value); else 0.
int cantOpenWriteReason(sqlite3* db, const std::string& path) {
  // SQLite's own system errno comes first. When it is not a room or access failure, a probe file
  // beside the path gives the reason; any other cause returns 0.
  int system = db ? sqlite3_system_errno(db) : 0;
  if (!base::isWriteFailureErrno(system)) system = whyNoFileBeside(path);
  return base::isWriteFailureErrno(system) ? system : 0;
}

// A file of the store's own names beside it (its journal, write-ahead log or
// shared memory) that is no file (a folder, a pipe): SQLite cannot use it and
// says no more than "disk I/O error", and a pipe would hold its open for
// good. What is in the way, in words; empty when nothing is.
std::string companionInTheWay(const std::string& path) {
  // Checked in this order, and the first offender is reported. lstat does not follow links, so a
  // missing file, a regular file or a link passes. A folder named "<path>-wal" gives "its
  // write-ahead log <path>-wal is " plus its kind.
  static constexpr struct {
    const char* suffix;
    const char* name;
  } companions[] = {
      {"-journal", "journal"}, {"-wal", "write-ahead log"}, {"-shm", "shared memory file"}};
  for (const auto& c : companions) {
    const std::string companion = path + c.suffix;
    struct stat st;
    if (::lstat(companion.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
      continue;
    return std::string("its ") + c.name + " " + companion + " is " +
           base::kindOfFile(st.st_mode);
  }
  return {};
}

// Resets the statement and clears its bindings when the scope ends. A cached statement then
// returns to prepare() idle: an unreset SELECT would keep its read open, and bound SQLITE_STATIC
// pointers would outlive their values.
struct Reset {
  sqlite3_stmt* st;
  ~Reset() {
    if (st) {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  }
};

// Failures of room or write access, as against a damaged file or a bad
// statement.
bool isWriteFailure(int rc) {
  // Compares the primary code, except that SQLITE_IOERR counts only for its write, fsync,
  // directory-fsync and truncate forms; a read I/O error does not.
  switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
      return true;
    case SQLITE_IOERR:
      return rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_DIR_FSYNC ||
             rc == SQLITE_IOERR_TRUNCATE;
    default:
      return false;
  }
}

}  // namespace

// The flag is set from the new hook under the same lock, and its release store pairs with
// saveStep's acquire load. Passing an empty function clears it.
void setSaveProgressHookForTesting(std::function<void(int)> hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gSaveHook = std::move(hook);
  gSaveHookSet.store(static_cast<bool>(gSaveHook), std::memory_order_release);
}

// Cached statements are finalized before the connection closes. sqlite3_close_v2 would otherwise
// leave the connection open until each of them is finalized.
PersistentStore::~PersistentStore() {
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  if (db_) sqlite3_close_v2(db_);
}

// hashes_ is what the file records, or the model's hashes after a creation or a successful
// migration.
base::Dictionary PersistentStore::metadata() const {
  return {{kStoreUUIDKey, identifier_},
          {kStoreTypeKey, type_},
          {kStoreModelVersionHashesKey, base::Value(hashes_)}};
}

// Opens read-write without creating anything and takes the write lock with BEGIN IMMEDIATE, then
// rolls back at once. A missing file therefore fails with SQLITE_CANTOPEN, and a lock held
// elsewhere can keep this waiting up to kBusyTimeoutMs.
base::Expected<void> storeFileWritable(const std::string& path) {
  if (std::string inTheWay = companionInTheWay(path); !inTheWay.empty())
    return base::Unexpected(std::move(inTheWay));
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string message;
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // The connection's message is used when a handle exists; otherwise the generic text for the
  // code.
  if (rc != SQLITE_OK) message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // SQLite's cannot-open message is the same for every cause, so the system's reason is appended,
  // e.g. " (No space left on device)".
  if ((rc & 0xff) == SQLITE_CANTOPEN)
    if (const int system = cantOpenWriteReason(db, path))
      message += std::string(" (") + std::strerror(system) + ")";
  sqlite3_close_v2(db);
  // Only room or access failures, SQLITE_CANTOPEN and SQLITE_PERM count as unwritable. Any other
  // result, busy included, returns success.
  if (isWriteFailure(rc) || rc == SQLITE_CANTOPEN || rc == SQLITE_PERM)
    return base::Unexpected(std::move(message));
  return {};
}

// The checks run in order: a companion file in the way, then a room or access failure, then a
// cannot-open with a system reason. At most one note is made per call.
void PersistentStore::noteWriteFailure() const {
  if (!db_ || path_.empty()) return;
  const int rc = sqlite3_extended_errcode(db_);
  if ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN) {
    if (std::string inTheWay = companionInTheWay(path_); !inTheWay.empty()) {
      base::noteWriteFailure("the store", path_, std::move(inTheWay));
      return;
    }
  }
  if (isWriteFailure(rc)) {
    base::noteWriteFailure("the store", path_, sqlite3_errmsg(db_));
    return;
  }
  // A file that cannot be made (the store, its journal or its shared memory)
  // for want of room or write access: a store to write, but one that cannot
  // be. SQLite's message is the same for every cause, so the system's follows.
  if ((rc & 0xff) != SQLITE_CANTOPEN || options_[kReadOnlyPersistentStoreOption].boolValue())
    return;
  if (const int system = cantOpenWriteReason(db_, path_))
    base::noteWriteFailure("the store", path_,
                           std::string(sqlite3_errmsg(db_)) + " (" + std::strerror(system) + ")");
}

// Calls noteWriteFailure first, so the process hears of a write failure even when the caller
// passes no error. The extended code is kept both in userInfo and as the underlying error's code.
base::Error PersistentStore::sqliteError(std::int64_t code, const std::string& what) const {
  noteWriteFailure();
  int rc = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
  std::string msg = db_ ? sqlite3_errmsg(db_) : "no database";
  base::Error e(kSQLiteErrorDomain, code,
                {{base::kLocalizedDescriptionKey, what + ": " + msg},
                 {kSQLiteErrorCodeKey, static_cast<std::int64_t>(rc)}});
  if (!path_.empty()) e.mutableUserInfo().set(kFilePathErrorKey, path_);
  e.setUnderlyingError(
      base::Error(kSQLiteErrorDomain, rc, {{base::kLocalizedDescriptionKey, msg}}));
  return e;
}

// The four transaction statements come from the prepared-statement cache; any other SQL is parsed
// by sqlite3_exec on every call. sqlite3_exec's own message is freed, and sqliteError reads the
// connection's message instead.
bool PersistentStore::exec(const std::string& sql, base::Error* error) {
  // Every save opens and ends a transaction: those statements are kept
  // prepared rather than parsed each time.
  if (sql == "BEGIN IMMEDIATE" || sql == "BEGIN" || sql == "COMMIT" || sql == "ROLLBACK") {
    // When preparing fails, control falls through to sqlite3_exec, which tries the same SQL
    // unprepared.
    if (sqlite3_stmt* st = prepare(sql, nullptr)) {
      Reset reset{st};
      if (sqlite3_step(st) == SQLITE_DONE) return true;
      if (error) *error = sqliteError(kPersistentStoreOperationError, "SQL failed");
      return false;
    }
  }
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    sqlite3_free(msg);
    if (error) *error = sqliteError(kPersistentStoreOperationError, "SQL failed");
    return false;
  }
  return true;
}

// Turning holding off ends any open read transaction at once, so the file no longer stays pinned
// at one snapshot.
void PersistentStore::holdReads(bool held) {
  readsHeld_ = held;
  if (!held) endRead();
}

// While reads are held, the first read opens a deferred transaction that later reads share, so
// they all see one state of the file. A false sqlite3_get_autocommit means a transaction is
// already open, such as a save's.
void PersistentStore::beginRead() {
  // A database in memory has no file to lock; inside a write's own
  // transaction the read is already in one.
  if (!readsHeld_ || reading_ || !db_ || type_ == kInMemoryStoreType ||
      !sqlite3_get_autocommit(db_))
    return;
  // reading_ becomes true only when BEGIN succeeded, so endRead commits only a transaction this
  // code began.
  reading_ = exec("BEGIN", nullptr);
}

// reading_ is cleared first, so a failed COMMIT does not leave endRead retrying on every call.
void PersistentStore::endRead() {
  if (!reading_) return;
  reading_ = false;
  // A failed read may have ended the transaction already.
  if (!sqlite3_get_autocommit(db_)) exec("COMMIT", nullptr);
}

// Statements are cached by exact SQL text, so texts that differ only in spacing are prepared
// separately. A returned statement must be done with, its Reset gone, before the next prepare()
// call, because that call may finalize the whole cache.
sqlite3_stmt* PersistentStore::prepare(const std::string& sql, base::Error* error) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &st, nullptr) != SQLITE_OK) {
    if (error)
      *error = sqliteError(kPersistentStoreOperationError, "Could not prepare a statement");
    return nullptr;
  }
  // Past 512 entries every cached statement is finalized and the cache starts over. The new
  // statement is added after this flush, so the pointer returned here stays valid.
  if (statements_.size() > 512) {
    for (auto& [s, old] : statements_) sqlite3_finalize(old);
    statements_.clear();
  }
  statements_.emplace(sql, st);
  return st;
}

// An empty path gives an empty URL, as for a store held in memory.
std::unique_ptr<PersistentStore> PersistentStore::open(const std::string& type,
                                                       const std::string& path,
                                                       const base::Dictionary& options,
                                                       const ManagedObjectModel& model,
                                                       base::Error* error) {
  std::unique_ptr<PersistentStore> s(new PersistentStore());
  s->type_ = type;
  s->path_ = path;
  s->url_ = path.empty() ? "" : "file://" + path;
  s->options_ = options;
  if (!s->openDatabase(model, error)) {
    // Noted whether or not the caller asked for the error.
    s->noteWriteFailure();
    return nullptr;
  }
  return s;
}

bool PersistentStore::openDatabase(const ManagedObjectModel& model, base::Error* error) {
  bool memory = type_ == kInMemoryStoreType;
  bool readOnly = options_[kReadOnlyPersistentStoreOption].boolValue();
  // A read-only open cannot create the file, so a missing store fails at open.
  int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
              SQLITE_OPEN_NOMUTEX;
  // Looked at before SQLite opens it: a pipe could hold an open for good
  // and a link would take the store's writes to its target. (SQLite's own
  // no-follow flag refuses a link anywhere in the path, a linked home
  // folder too; only the last part is the store's.) A store to keep that
  // cannot be: the process hears of it as of any store it could not write.
  if (std::string inTheWay = memory ? std::string() : base::otherKindOfFileAt(path_);
      !inTheWay.empty()) {
    base::noteWriteFailure("the store", path_, inTheWay);
    if (error) {
      *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOpenError,
                                            "The store cannot be opened: " + inTheWay);
      error->mutableUserInfo().set(kFilePathErrorKey, path_);
    }
    return false;
  }
  if (ShortFile kind = memory ? ShortFile::No : shortFile(path_); kind != ShortFile::No) {
    if (error)
      *error = kind == ShortFile::CutShort
                   ? corruptError("The store file is cut short")
                   : base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOpenError,
                                                  "The file is not a store");
    return false;
  }
  if (!memory && !readOnly) {
    // A new store is the user's alone whatever the umask; the journal files
    // take the database's mode.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      ::close(fd);
    }
  }
  if (sqlite3_open_v2(memory ? ":memory:" : path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    if (error) *error = sqliteError(kPersistentStoreOpenError, "Could not open the store");
    return false;
  }
  // Extended codes let isWriteFailure and isCorruption tell, say, SQLITE_IOERR_WRITE from a read
  // error.
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  registerFunctions(db_);

  // Anything that is not a database shows up on the first read.
  bool hasMeta = false, hasOtherTables = false;
  {
    sqlite3_stmt* st = nullptr;
    // This is the first real read of the file, so a file that is not a database fails here (SQLite
    // opens lazily). A damaged one is told apart by its code.
    int prc = sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = 'table'", -1,
                                 &st, nullptr);
    if (prc != SQLITE_OK) {
      if (error)
        *error = isCorruption(sqlite3_extended_errcode(db_))
                     ? corruptError("The store file is damaged")
                     : sqliteError(kPersistentStoreOpenError, "The file is not a store");
      return false;
    }
    int rc;
    // store_meta marks a store. The entity tables also count as other tables, but they matter only
    // when store_meta is absent.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (name == "store_meta")
        hasMeta = true;
      else
        hasOtherTables = true;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
      if (error)
        *error = isCorruption(rc)
                     ? corruptError("The store file is damaged")
                     : sqliteError(kPersistentStoreOpenError, "The file is not a store");
      return false;
    }
  }
  if (!memory && !readOnly) {
    base::Dictionary pragmas;
    pragmas.set("journal_mode", "WAL");
    pragmas.set("synchronous", "NORMAL");
    const base::Value& given = options_[kSQLitePragmasOption];
    if (given.isDictionary())
      for (const auto& [k, v] : given.dictionary()) pragmas.set(k, v);
    for (const auto& [k, v] : pragmas) {
      std::string value = v.isString() ? v.string() : v.stringValue();
      // Pragma names and values come from the caller's options: only plain words pass.
      if (!plainWord(k) || !plainWord(value)) {
        if (error)
          *error = base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOpenError,
                                                "Invalid SQLite pragma option '" + k + "'");
        return false;
      }
      if (!exec("PRAGMA " + k + " = " + value, error)) return false;
    }
  }
  exec("PRAGMA foreign_keys = OFF", nullptr);

  base::Dictionary modelHashes = model.entityVersionHashesByName();
  // Without store_meta the file is new or empty, unless other tables show it is another program's
  // database. A read-only store cannot be created, so it must already exist.
  if (!hasMeta) {
    if (hasOtherTables) {
      if (error)
        *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOpenError,
                                              "The file is an SQLite database of another kind");
      return false;
    }
    if (readOnly) {
      if (error)
        *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOpenError,
                                              "A read-only store must exist");
      return false;
    }
    identifier_ = newUUID();
    hashes_ = modelHashes;
    // A new store gets a fresh identifier and the model's hashes, and createSchema writes both
    // into the file.
    return createSchema(model, error);
  }
  // Read the metadata. Metadata that cannot be read says nothing about the
  // model version: the file is damaged, and must not pass for another version.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT key, value FROM store_meta", -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = corruptError("The store metadata cannot be read");
    return false;
  }
  base::Dictionary stored, schemas;
  int rc;
  // Keys are "uuid", "hash:<Entity>" and "schema:<Entity>"; "hash:Person" fills stored["Person"].
  // Row counters ("next:...") and any other keys are ignored here.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* k = sqlite3_column_text(st, 0);
    const unsigned char* v = sqlite3_column_text(st, 1);
    std::string key = k ? reinterpret_cast<const char*>(k) : "";
    std::string value = v ? reinterpret_cast<const char*>(v) : "";
    if (key == "uuid")
      identifier_ = value;
    else if (key.rfind("hash:", 0) == 0)
      stored.set(key.substr(5), value);
    else if (key.rfind("schema:", 0) == 0)
      schemas.set(key.substr(7), value);
  }
  sqlite3_finalize(st);
  // A read that stopped early, or metadata without a uuid, is treated as damage rather than as an
  // empty record.
  if (rc != SQLITE_DONE || identifier_.empty()) {
    if (error) *error = corruptError("The store metadata cannot be read");
    return false;
  }
  hashes_ = stored;
  // The whole dictionaries are compared, so an entity added to or removed from the model also
  // counts as a difference.
  if (stored == modelHashes) return true;
  // Migration needs both options set; a read-only store never migrates because that would write to
  // it.
  bool migrate = options_[kMigratePersistentStoresAutomaticallyOption].boolValue() &&
                 options_[kInferMappingModelAutomaticallyOption].boolValue();
  if (!migrate || readOnly) {
    if (error)
      *error = base::Error(base::kCocoaErrorDomain, kPersistentStoreIncompatibleVersionHashError,
                           {{base::kLocalizedDescriptionKey,
                             "The model used to open the store is incompatible with the one used "
                             "to create the store"},
                            {kStoreModelVersionHashesKey, base::Value(stored)},
                            {kFilePathErrorKey, path_}});
    return false;
  }
  return this->migrate(model, schemas, error);
}

// The corruption error uses the file-read domain with the path. The connection's extended SQLite
// code is attached as the underlying error when a connection exists.
base::Error PersistentStore::corruptError(const std::string& what) const {
  base::Error e(base::kCocoaErrorDomain, kFileReadCorruptFileError,
                {{base::kLocalizedDescriptionKey, what}, {kFilePathErrorKey, path_}});
  if (db_) {
    int rc = sqlite3_extended_errcode(db_);
    e.setUnderlyingError(base::Error(kSQLiteErrorDomain, rc,
                                     {{base::kLocalizedDescriptionKey, sqlite3_errstr(rc)}}));
  }
  return e;
}

// Tables, metadata and counters go in one transaction, so a failure rolls back to a file with no
// half-made schema.
bool PersistentStore::createSchema(const ManagedObjectModel& model, base::Error* error) {
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  if (!writeSchema(model, error) || !startRowCounters(model, error)) {
    exec("ROLLBACK", nullptr);
    return false;
  }
  return exec("COMMIT", error);
}

// A new store's tables are empty: each row counter starts at 1, so saves
// read the counter alone and never look for the highest row.
bool PersistentStore::startRowCounters(const ManagedObjectModel& model, base::Error* error) {
  // INSERT OR IGNORE keeps a counter that already exists. Entity Person gets key "next:Person"
  // with value 1 only when it has none.
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO store_meta (key, value) VALUES (?, 1)",
                               -1, &st, nullptr) == SQLITE_OK;
  for (const auto& e : model.entities()) {
    if (!ok) break;
    const std::string key = "next:" + e->name();
    sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (!ok && error) *error = sqliteError(kPersistentStoreOpenError, "Could not write metadata");
  return ok;
}

// Serves both creation and migration: IF NOT EXISTS makes a rerun add only what is missing. Each
// entity table has pk, ver (starting at 1) and one untyped column per stored attribute and to-one.
// Indexed attributes get an "I_" index and to-ones an "F_" index.
bool PersistentStore::writeSchema(const ManagedObjectModel& model, base::Error* error) {
  bool ok = exec("CREATE TABLE IF NOT EXISTS store_meta (key TEXT PRIMARY KEY, value)", error);
  for (const auto& e : model.entities()) {
    if (!ok) break;
    std::string sql = "CREATE TABLE IF NOT EXISTS " + sqlTable(*e) +
                      " (pk INTEGER PRIMARY KEY, ver INTEGER NOT NULL DEFAULT 1";
    // Columns carry no declared type, so values compare exactly as in memory.
    for (const auto& a : e->attributes())
      if (!a->isTransient()) sql += ", " + sqlColumn(*a);
    for (const auto& r : e->relationships())
      if (!r->isToMany() && !r->isTransient()) sql += ", " + sqlColumn(*r);
    ok = exec(sql + ")", error);
    for (const auto& a : e->attributes())
      if (ok && a->isIndexed() && !a->isTransient())
        ok = exec("CREATE INDEX IF NOT EXISTS \"I_" + e->name() + "_" + a->name() + "\" ON " +
                      sqlTable(*e) + " (" + sqlColumn(*a) + ")",
                  error);
    for (const auto& r : e->relationships()) {
      if (!ok || r->isTransient()) continue;
      if (r->isToMany()) {
        // A to-many relationship gets a join table of (src, dst, ord) whose primary key makes each
        // destination appear once per source. The "D_" index on dst serves the deletes that find
        // rows by destination.
        ok = exec("CREATE TABLE IF NOT EXISTS " + sqlJoinTable(*r) +
                      " (src INTEGER NOT NULL, dst INTEGER NOT NULL, ord INTEGER NOT NULL, "
                      "PRIMARY KEY (src, dst)) WITHOUT ROWID",
                  error) &&
             exec("CREATE INDEX IF NOT EXISTS \"D_" + e->name() + "_" + r->name() + "\" ON " +
                      sqlJoinTable(*r) + " (dst)",
                  error);
      } else {
        ok = exec("CREATE INDEX IF NOT EXISTS \"F_" + e->name() + "_" + r->name() + "\" ON " +
                      sqlTable(*e) + " (" + sqlColumn(*r) + ")",
                  error);
      }
    }
  }
  // Row counters stay: numbers handed out must never come back.
  if (ok)
    ok = exec(
        "DELETE FROM store_meta WHERE key = 'uuid' OR substr(key, 1, 5) = 'hash:' OR "
        "substr(key, 1, 7) = 'schema:'",
        error);
  // The uuid, hash and schema rows were deleted just above, so these inserts cannot collide.
  // Entities the model no longer has lose their records.
  if (ok) {
    sqlite3_stmt* st = nullptr;
    ok = sqlite3_prepare_v2(db_, "INSERT INTO store_meta (key, value) VALUES (?, ?)", -1, &st,
                            nullptr) == SQLITE_OK;
    // Binds with SQLITE_TRANSIENT copies, since the key strings are temporaries. Each row resets
    // the statement for the next.
    auto put = [&](const std::string& k, const std::string& v) {
      sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, v.c_str(), -1, SQLITE_TRANSIENT);
      bool r = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
      return r;
    };
    if (ok) ok = put("uuid", identifier_);
    for (const auto& [k, v] : model.entityVersionHashesByName())
      if (ok) ok = put("hash:" + k, v.string());
    for (const auto& e : model.entities())
      if (ok) ok = put("schema:" + e->name(), schemaOf(*e));
    if (!ok && error) *error = sqliteError(kPersistentStoreOpenError, "Could not write metadata");
    sqlite3_finalize(st);
  }
  return ok;
}

// Returns a reason in words, or empty when the file can be carried over by adding tables and
// columns. Entities the file records but the model lacks are checked first; then each entity whose
// hash changed is checked.
std::string PersistentStore::migrationObstacle(const ManagedObjectModel& model,
                                               const base::Dictionary& storedSchemas) {
  // An entity the file holds that the model lost.
  for (const auto& [name, hash] : hashes_)
    if (!model.entity(name)) return "the entity " + name + " was removed";
  std::vector<std::string> tables;
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st,
                           nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        tables.push_back(
            "\"" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "\"");
    sqlite3_finalize(st);
  }
  auto hasTable = [&](const std::string& t) {
    return std::find(tables.begin(), tables.end(), t) != tables.end();
  };
  for (const auto& e : model.entities()) {
    // An entity new to the model needs only new tables, which writeSchema makes.
    if (!hashes_.contains(e->name())) continue;  // new entity
    if (hashes_[e->name()] == base::Value(e->versionHash())) continue;
    const base::Value& recorded = storedSchemas[e->name()];
    if (recorded.isString()) {
      // Every property the file holds must stay as it was; new ones may join.
      std::vector<std::string> now = lines(schemaOf(*e));
      // Every recorded line must appear unchanged now; extra lines now are additions. A recorded
      // "a age 1" (Integer32) against "a age 2" (Integer64) extracts the name "age" and reports
      // "the attribute Person.age changed its type".
      for (const auto& line : lines(recorded.string())) {
        if (std::find(now.begin(), now.end(), line) != now.end()) continue;
        std::string name = line.substr(2, line.find(' ', 2) - 2);
        // An attribute still stored under that name has changed its type, and an attribute that is
        // gone was removed. A differing relationship line is always reported as changed.
        return std::string(line[0] == 'a' ? "the attribute " : "the relationship ") + e->name() +
               "." + name +
               (line[0] == 'a' && e->attribute(name) && !e->attribute(name)->isTransient()
                    ? " changed its type"
                : line[0] == 'a' ? " was removed"
                                 : " changed");
      }
      continue;
    }
    // A file without the record: judge by its columns, tables and values.
    std::vector<std::string> columns;
    sqlite3_stmt* st = nullptr;
    std::string q = "PRAGMA table_info(" + sqlTable(*e) + ")";
    if (sqlite3_prepare_v2(db_, q.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        columns.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    for (const auto& c : columns) {
      if (c == "pk" || c == "ver") continue;
      std::string name = c.substr(2);
      bool kept = c[0] == 'a' ? e->attribute(name) && !e->attribute(name)->isTransient()
                              : e->relationship(name) && !e->relationship(name)->isToMany() &&
                                    !e->relationship(name)->isTransient();
      if (!kept) return "the property " + e->name() + "." + name + " was removed or changed";
    }
    // Join tables named "J_<Entity>_<name>" (quoted) must match a stored to-many relationship. The
    // name is the text between the prefix and the closing quote.
    for (const auto& t : tables) {
      std::string prefix = "\"J_" + e->name() + "_";
      if (t.rfind(prefix, 0) != 0) continue;
      std::string name = t.substr(prefix.size(), t.size() - prefix.size() - 1);
      const auto* r = e->relationship(name);
      if (!r || !r->isToMany() || r->isTransient())
        return "the relationship " + e->name() + "." + name + " was removed or changed";
    }
    // Each stored attribute with a column is checked for a value of a foreign storage class: an
    // Integer32 column holding text counts as a changed type. LIMIT 1 stops at the first such row.
    for (const auto& a : e->attributes()) {
      if (a->isTransient()) continue;
      std::string col = "a_" + a->name();
      if (std::find(columns.begin(), columns.end(), col) == columns.end()) continue;
      std::string check = "SELECT 1 FROM " + sqlTable(*e) + " WHERE typeof(" + sqlColumn(*a) +
                          ") NOT IN ('null', " + storageClasses(a->type()) + ") LIMIT 1";
      sqlite3_stmt* c = nullptr;
      bool mismatch = sqlite3_prepare_v2(db_, check.c_str(), -1, &c, nullptr) == SQLITE_OK &&
                      sqlite3_step(c) == SQLITE_ROW;
      sqlite3_finalize(c);
      if (mismatch) return "the attribute " + e->name() + "." + a->name() + " changed its type";
    }
    // A relationship whose join table exists while the model makes it to-one, or whose column
    // exists while it is to-many, has changed shape.
    for (const auto& r : e->relationships()) {
      if (r->isTransient()) continue;
      bool wasMany = hasTable(sqlJoinTable(*r));
      bool wasOne = std::find(columns.begin(), columns.end(), "r_" + r->name()) != columns.end();
      if ((wasMany && !r->isToMany()) || (wasOne && r->isToMany()))
        return "the relationship " + e->name() + "." + r->name() + " changed";
    }
  }
  return {};
}

// hashes_ still holds the file's hashes during the checks; it is replaced only after the commit
// succeeds.
bool PersistentStore::migrate(const ManagedObjectModel& model,
                              const base::Dictionary& storedSchemas, base::Error* error) {
  // Inferred migration carries over additive changes only: new entities,
  // properties and relationships get tables and columns. Anything else is
  // refused before the file is touched, so the old model still opens it.
  std::string obstacle = migrationObstacle(model, storedSchemas);
  if (!obstacle.empty()) {
    if (error)
      *error = base::Error(base::kCocoaErrorDomain, kMigrationError,
                           {{base::kLocalizedDescriptionKey,
                             "The store cannot be migrated automatically: " + obstacle},
                            {kStoreModelVersionHashesKey, base::Value(hashes_)},
                            {kFilePathErrorKey, path_}});
    return false;
  }
  // Column additions, new tables and rewritten metadata share one write transaction, so a failure
  // leaves the file as the old model knows it.
  if (!exec("BEGIN IMMEDIATE", error)) return false;
  bool ok = true;
  for (const auto& e : model.entities()) {
    if (!ok) break;
    std::vector<std::string> have;
    sqlite3_stmt* st = nullptr;
    std::string q = "PRAGMA table_info(" + sqlTable(*e) + ")";
    if (sqlite3_prepare_v2(db_, q.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        have.push_back(
            "\"" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) + "\"");
    sqlite3_finalize(st);
    // An empty table_info means the table does not exist yet; writeSchema creates it whole.
    if (have.empty()) continue;  // created below
    // Only missing columns are added, matched by quoted name. ALTER TABLE ADD COLUMN fills
    // existing rows with NULL, which readRow reads as a null value.
    auto ensure = [&](const std::string& col) {
      if (std::find(have.begin(), have.end(), col) != have.end()) return true;
      return exec("ALTER TABLE " + sqlTable(*e) + " ADD COLUMN " + col, error);
    };
    for (const auto& a : e->attributes())
      if (ok && !a->isTransient()) ok = ensure(sqlColumn(*a));
    for (const auto& r : e->relationships())
      if (ok && !r->isToMany() && !r->isTransient()) ok = ensure(sqlColumn(*r));
  }
  if (ok) ok = writeSchema(model, error);
  if (ok) ok = exec("COMMIT", error);
  if (!ok) {
    exec("ROLLBACK", nullptr);
    // Failures are wrapped in a migration error with the original as its underlying error, unless
    // the failure already is one.
    if (error && error->code() != kMigrationError) {
      base::Error e(base::kCocoaErrorDomain, kMigrationError,
                    {{base::kLocalizedDescriptionKey, "The store could not be migrated"}});
      e.setUnderlyingError(*error);
      *error = e;
    }
    return false;
  }
  hashes_ = model.entityVersionHashesByName();
  return true;
}

// Uses its own read-only connection, separate from any open store, and reports only the uuid and
// version hashes. The store type is always given as the SQLite type.
std::optional<base::Dictionary> PersistentStore::metadataForStoreAtPath(const std::string& path,
                                                                        base::Error* error) {
  if (std::string inTheWay = base::otherKindOfFileAt(path); !inTheWay.empty()) {
    if (error)
      *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOpenError,
                                            "Could not open " + path + ": " + inTheWay);
    return std::nullopt;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    if (error)
      *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOpenError,
                                            "Could not open " + path);
    // A failed open can still hand back a connection, which must be closed; closing null does
    // nothing.
    sqlite3_close_v2(db);
    return std::nullopt;
  }
  sqlite3_stmt* st = nullptr;
  std::optional<base::Dictionary> out;
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM store_meta", -1, &st, nullptr) == SQLITE_OK) {
    base::Dictionary hashes;
    base::Dictionary meta;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const unsigned char* v = sqlite3_column_text(st, 1);
      std::string value = v ? reinterpret_cast<const char*>(v) : "";
      if (key == "uuid")
        meta.set(kStoreUUIDKey, value);
      else if (key.rfind("hash:", 0) == 0)
        hashes.set(key.substr(5), value);
    }
    meta.set(kStoreTypeKey, kSQLiteStoreType);
    meta.set(kStoreModelVersionHashesKey, base::Value(hashes));
    out = meta;
  } else if (error) {
    *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreOpenError,
                                          "No store metadata in " + path);
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return out;
}

// The order is pk, ver, stored attributes in declaration order, then stored to-ones. readRow reads
// columns in exactly this order, so the two must change together.
std::string PersistentStore::selectColumns(const EntityDescription& e, const std::string& a) const {
  std::string s = a + ".pk, " + a + ".ver";
  for (const auto& attr : e.attributes())
    if (!attr->isTransient()) s += ", " + a + "." + sqlColumn(*attr);
  for (const auto& r : e.relationships())
    if (!r->isToMany() && !r->isTransient()) s += ", " + a + "." + sqlColumn(*r);
  return s;
}

// c is the index of the pk column. values holds one slot per attribute and toOne one slot per
// relationship, both indexed by index(). Transient and to-many slots stay null.
Snapshot PersistentStore::readRow(sqlite3_stmt* st, const EntityDescription& e, int c) {
  Snapshot s;
  s.id = ManagedObjectID::permanent(&e, this, sqlite3_column_int64(st, c));
  s.version = sqlite3_column_int64(st, c + 1);
  c += 2;
  s.values.resize(e.attributes().size(), base::Value::null());
  for (const auto& a : e.attributes()) {
    if (a->isTransient()) continue;
    int t = sqlite3_column_type(st, c);
    base::Value& v = s.values[a->index()];
    // A NULL column keeps the null value. Otherwise the model's type decides the conversion: an
    // integer attribute whose column holds 2.5 reads as 2.
    if (t != SQLITE_NULL) {
      switch (a->type()) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
          v = base::Value(static_cast<std::int64_t>(sqlite3_column_int64(st, c)));
          break;
        case AttributeType::Boolean:
          v = base::Value(sqlite3_column_int64(st, c) != 0);
          break;
        case AttributeType::Decimal:
        case AttributeType::Double:
        case AttributeType::Float:
          v = base::Value(sqlite3_column_double(st, c));
          break;
        case AttributeType::Date:
          v = base::Value(
              base::Date::fromTimeIntervalSinceReferenceDate(sqlite3_column_double(st, c)));
          break;
        case AttributeType::String:
          // The text is built from its byte count, so embedded NUL bytes are kept.
          v = base::Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
          break;
        case AttributeType::Binary: {
          // A zero-length blob gives a null pointer and 0 bytes, which form an empty range and so
          // an empty Data.
          const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, c));
          v = base::Value(base::Data(p, p + sqlite3_column_bytes(st, c)));
          break;
        }
      }
    }
    ++c;
  }
  s.toOne.resize(e.relationships().size());
  for (const auto& r : e.relationships()) {
    if (r->isToMany() || r->isTransient()) continue;
    // Reference ids are made permanent in this store and take the relationship's destination
    // entity.
    if (sqlite3_column_type(st, c) != SQLITE_NULL)
      s.toOne[r->index()] =
          ManagedObjectID::permanent(r->destinationEntity(), this, sqlite3_column_int64(st, c));
    ++c;
  }
  return s;
}

// The SELECT prefix is built once per entity and kept in selectSQL_. The predicate and sort order
// are translated on every call, and translation exceptions become operation errors.
std::optional<std::vector<Snapshot>> PersistentStore::fetch(const EntityDescription& entity,
                                                            const FetchRequest& request,
                                                            bool applyWindow, base::Error* error) {
  SqlQuery q;
  SqlTranslator tr(this, canonical_);
  try {
    auto [select, fresh] = selectSQL_.try_emplace(&entity);
    if (fresh)
      select->second =
          "SELECT " + selectColumns(entity, "t0") + " FROM " + sqlTable(entity) + " t0";
    q.sql = select->second;
    if (request.predicate)
      q.sql += " WHERE " + tr.where(request.predicate->root(), entity, "t0", q.binds);
    q.sql += " ORDER BY " + tr.orderBy(request.sortDescriptors, entity, "t0");
  } catch (const base::Exception& ex) {
    if (error)
      *error = base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOperationError,
                                            ex.reason());
    return std::nullopt;
  }
  // Limit and offset are bound rather than written into the SQL, so every window shares one
  // prepared statement. A limit of 0 means none, sent as -1: limit 0 with offset 20 runs LIMIT -1
  // OFFSET 20. With applyWindow false, every matching row comes back.
  if (applyWindow && (request.fetchLimit || request.fetchOffset)) {
    q.sql += " LIMIT ? OFFSET ?";
    q.binds.push_back(request.fetchLimit ? static_cast<std::int64_t>(request.fetchLimit) : -1);
    q.binds.push_back(static_cast<std::int64_t>(request.fetchOffset));
  }
  // beginRead comes before the statement runs, so a held read transaction covers it too.
  beginRead();
  sqlite3_stmt* st = prepare(q.sql, error);
  if (!st) return std::nullopt;
  Reset reset{st};
  for (std::size_t i = 0; i < q.binds.size(); ++i)
    bindValue(st, static_cast<int>(i + 1), q.binds[i]);
  std::vector<Snapshot> out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(readRow(st, entity, 0));
  if (rc != SQLITE_DONE) {
    if (error) *error = sqliteError(kPersistentStoreOperationError, "Fetch failed");
    return std::nullopt;
  }
  return out;
}

// COUNT(*) always returns one row, so anything other than SQLITE_ROW is a failure.
std::optional<std::size_t> PersistentStore::count(const EntityDescription& entity,
                                                  const Predicate* predicate, base::Error* error) {
  SqlQuery q;
  SqlTranslator tr(this, canonical_);
  q.sql = "SELECT COUNT(*) FROM " + sqlTable(entity) + " t0";
  try {
    if (predicate) q.sql += " WHERE " + tr.where(predicate->root(), entity, "t0", q.binds);
  } catch (const base::Exception& ex) {
    if (error)
      *error = base::Error::withDescription(base::kCocoaErrorDomain, kPersistentStoreOperationError,
                                            ex.reason());
    return std::nullopt;
  }
  beginRead();
  sqlite3_stmt* st = prepare(q.sql, error);
  if (!st) return std::nullopt;
  Reset reset{st};
  for (std::size_t i = 0; i < q.binds.size(); ++i)
    bindValue(st, static_cast<int>(i + 1), q.binds[i]);
  if (sqlite3_step(st) != SQLITE_ROW) {
    if (error) *error = sqliteError(kPersistentStoreOperationError, "Count failed");
    return std::nullopt;
  }
  return static_cast<std::size_t>(sqlite3_column_int64(st, 0));
}

// A missing row gives nullopt with the error untouched; only a failed step sets it. Callers tell a
// deleted object from a read failure that way.
std::optional<Snapshot> PersistentStore::row(const ManagedObjectID& id, base::Error* error) {
  const EntityDescription& e = *id.entity();
  beginRead();
  sqlite3_stmt* st = prepare(
      "SELECT " + selectColumns(e, "t0") + " FROM " + sqlTable(e) + " t0 WHERE t0.pk = ?", error);
  if (!st) return std::nullopt;
  Reset reset{st};
  sqlite3_bind_int64(st, 1, id.referenceNumber());
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) return readRow(st, e, 0);
  if (rc != SQLITE_DONE && error)
    *error = sqliteError(kPersistentStoreOperationError, "Read failed");
  return std::nullopt;
}

// A transient relationship has no join table and yields an empty list. Members come back in their
// stored ord order, as ids of the destination entity.
std::optional<std::vector<ManagedObjectID>> PersistentStore::related(
    const ManagedObjectID& id, const RelationshipDescription& rel, base::Error* error) {
  std::vector<ManagedObjectID> out;
  if (rel.isTransient()) return out;
  beginRead();
  sqlite3_stmt* st =
      prepare("SELECT dst FROM " + sqlJoinTable(rel) + " WHERE src = ? ORDER BY ord", error);
  if (!st) return std::nullopt;
  Reset reset{st};
  sqlite3_bind_int64(st, 1, id.referenceNumber());
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW)
    out.push_back(
        ManagedObjectID::permanent(rel.destinationEntity(), this, sqlite3_column_int64(st, 0)));
  if (rc != SQLITE_DONE) {
    if (error) *error = sqliteError(kPersistentStoreOperationError, "Read failed");
    return std::nullopt;
  }
  return out;
}

// An unknown or transient attribute yields null, not an error. Any function name other than min,
// max, avg or count runs SUM.
std::optional<base::Value> PersistentStore::entityAggregate(const EntityDescription& entity,
                                                            const std::string& function,
                                                            const std::string& attribute,
                                                            base::Error* error) {
  const AttributeDescription* a = entity.attribute(attribute);
  if (!a || a->isTransient()) return base::Value::null();
  std::string fn = function == "min"     ? "MIN"
                   : function == "max"   ? "MAX"
                   : function == "avg"   ? "AVG"
                   : function == "count" ? "COUNT"
                                         : "SUM";
  beginRead();
  sqlite3_stmt* st =
      prepare("SELECT " + fn + "(" + sqlColumn(*a) + ") FROM " + sqlTable(entity), error);
  if (!st) return std::nullopt;
  Reset reset{st};
  if (sqlite3_step(st) != SQLITE_ROW) {
    if (error) *error = sqliteError(kPersistentStoreOperationError, "Aggregate failed");
    return std::nullopt;
  }
  Snapshot dummy;
  switch (sqlite3_column_type(st, 0)) {
    case SQLITE_INTEGER: {
      std::int64_t v = sqlite3_column_int64(st, 0);
      // A Boolean MIN or MAX comes back as a boolean, while COUNT and SUM stay numbers.
      if (a->type() == AttributeType::Boolean && fn != "COUNT" && fn != "SUM")
        return base::Value(v != 0);
      return base::Value(v);
    }
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(st, 0);
      // The MIN or MAX of a Date column becomes a Date again; an average or sum of dates stays
      // seconds.
      if (a->type() == AttributeType::Date && (fn == "MIN" || fn == "MAX"))
        return base::Value(base::Date::fromTimeIntervalSinceReferenceDate(d));
      return base::Value(d);
    }
    case SQLITE_TEXT:
      return base::Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    case SQLITE_NULL:
      // With no rows, or only NULLs, a "sum" request yields 0 and the others yield null. An
      // unknown function name also runs SUM but gets null here, because the test is on the name
      // given.
      return function == "sum" ? base::Value(std::int64_t{0}) : base::Value::null();
    default:
      return base::Value::null();
  }
}

// A single-entity form of the batch call below.
bool PersistentStore::reserveRowNumbers(const EntityDescription& entity, std::size_t count,
                                        std::int64_t& first, base::Error* error) {
  std::vector<std::int64_t> firsts;
  if (!reserveRowNumbers({{&entity, count}}, firsts, error)) return false;
  first = firsts.front();
  return true;
}

// firsts[i] receives the first of wanted[i].count consecutive row numbers. endRead runs first,
// because a held read transaction would make BEGIN IMMEDIATE fail as a nested transaction.
bool PersistentStore::reserveRowNumbers(const std::vector<RowReservation>& wanted,
                                        std::vector<std::int64_t>& firsts, base::Error* error) {
  endRead();
  firsts.assign(wanted.size(), 0);
  auto maxRow = [&](const EntityDescription& entity) -> std::optional<std::int64_t> {
    sqlite3_stmt* st = prepare("SELECT MAX(pk) FROM " + sqlTable(entity), error);
    if (!st) return std::nullopt;
    Reset reset{st};
    if (sqlite3_step(st) != SQLITE_ROW) {
      if (error) *error = sqliteError(kPersistentStoreOperationError, "Could not read row numbers");
      return std::nullopt;
    }
    return sqlite3_column_int64(st, 0);
  };
  // A read-only store writes nothing, so its counters live in nextRow_, seeded from MAX(pk) + 1. A
  // largest row of 41 with a request for 3 gives first 42, and the counter moves to 45; an empty
  // table's NULL reads as 0, giving 1.
  if (options_[kReadOnlyPersistentStoreOption].boolValue()) {
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const auto& [entity, count] = wanted[i];
      auto it = nextRow_.find(entity);
      if (it == nextRow_.end()) {
        auto max = maxRow(*entity);
        if (!max) return false;
        it = nextRow_.emplace(entity, *max + 1).first;
      }
      firsts[i] = it->second;
      it->second += static_cast<std::int64_t>(count);
    }
    return true;
  }
  // The counters live in the file and move inside one write transaction, so
  // a second coordinator or process reads what the first handed out.
  if (!exec("BEGIN IMMEDIATE", nullptr)) {
    noteWriteFailure();
    if (error)
      *error = sqliteError(kPersistentStoreOperationError, "Could not reserve row numbers");
    return false;
  }
  // Every number handed out stays above the counter, and every row below
  // it: the counter alone tells the next number. A store without one (made
  // before counters were kept) looks for its highest row.
  bool ok = true;
  for (std::size_t i = 0; ok && i < wanted.size(); ++i) {
    const auto& [entity, count] = wanted[i];
    const std::string key = "next:" + entity->name();
    bool counted = false;
    // A counter that is present and not NULL is taken as it stands. A step that neither returns a
    // row nor finishes fails the whole reservation.
    if (sqlite3_stmt* st = prepare("SELECT value FROM store_meta WHERE key = ?", error)) {
      Reset reset{st};
      sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
        firsts[i] = sqlite3_column_int64(st, 0);
        counted = true;
      } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        ok = false;
      }
    } else {
      ok = false;
    }
    // A store without a counter starts after its highest row, found inside the same write
    // transaction.
    if (ok && !counted) {
      auto max = maxRow(*entity);
      ok = max.has_value();
      if (ok) firsts[i] = *max + 1;
    }
  }
  sqlite3_stmt* put =
      ok ? prepare("INSERT OR REPLACE INTO store_meta (key, value) VALUES (?, ?)", error) : nullptr;
  ok = put != nullptr;
  for (std::size_t i = 0; ok && i < wanted.size(); ++i) {
    const auto& [entity, count] = wanted[i];
    const std::string key = "next:" + entity->name();
    Reset reset{put};
    sqlite3_bind_text(put, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    // The counter moves past the block: a counter of 10 with a count of 5 hands out 10 to 14 and
    // stores 15.
    sqlite3_bind_int64(put, 2, firsts[i] + static_cast<std::int64_t>(count));
    ok = sqlite3_step(put) == SQLITE_DONE;
  }
  // Any failure rolls back, so the counters in the file are unchanged and no number is handed out.
  if (ok && exec("COMMIT", nullptr)) return true;
  noteWriteFailure();
  if (error) *error = sqliteError(kPersistentStoreOperationError, "Could not reserve row numbers");
  exec("ROLLBACK", nullptr);
  return false;
}

// Entities are taken in the order of their first entry, and each entity's rows keep their entry
// order. written marks entries already sent, so the outer loop skips them.
bool PersistentStore::writeInserts(const std::vector<SaveEntry>& entries, int& step,
                                   base::Error* error) {
  // Rows of one entity go several to a statement, in their order: running a
  // statement costs about as much again as the row it writes.
  std::vector<const SaveEntry*>& group = group_;
  std::vector<const base::Value*>& binds = binds_;
  std::vector<base::Value>& made = made_;
  std::vector<char> written(entries.size(), 0);
  for (std::size_t first = 0; first < entries.size(); ++first) {
    if (written[first]) continue;
    const EntityDescription& e = *entries[first].snapshot.id.entity();
    // pk plus every stored attribute and to-one needs a variable; ver is the literal 1.
    std::size_t columns = 1;
    for (const auto& a : e.attributes()) columns += a->isTransient() ? 0 : 1;
    for (const auto& r : e.relationships()) columns += r->isToMany() || r->isTransient() ? 0 : 1;
    // Within the smallest bound on variables any SQLite build has.
    const std::size_t cap = std::max<std::size_t>(1, std::min<std::size_t>(16, 999 / columns));
    std::size_t left = 0;
    for (std::size_t i = first; i < entries.size(); ++i)
      if (!written[i] && entries[i].snapshot.id.entity() == &e) ++left;
    std::size_t next = first;
    while (left > 0) {
      const std::size_t perInsert = rowsPerStatement(left, cap);
      left -= perInsert;
      group.clear();
      // Scans forward from next and picks this entity's unwritten entries until the group has
      // perInsert rows.
      for (; next < entries.size() && group.size() < perInsert; ++next)
        if (!written[next] && entries[next].snapshot.id.entity() == &e) {
          group.push_back(&entries[next]);
          written[next] = 1;
        }
      if (group.empty()) break;
      // The SQL is cached per (entity, row count); rowsPerStatement keeps that to a few texts per
      // entity.
      auto [cached, fresh] = insertSQL_.try_emplace({&e, group.size()});
      if (fresh) {
        std::string cols = "pk, ver", qs = "(?, 1";
        for (const auto& a : e.attributes()) {
          if (a->isTransient()) continue;
          cols += ", " + sqlColumn(*a);
          qs += ", ?";
        }
        for (const auto& r : e.relationships()) {
          if (r->isToMany() || r->isTransient()) continue;
          cols += ", " + sqlColumn(*r);
          qs += ", ?";
        }
        qs += ")";
        cached->second = "INSERT INTO " + sqlTable(e) + " (" + cols + ") VALUES " + qs;
        for (std::size_t k = 1; k < group.size(); ++k) cached->second += ", " + qs;
      }
      // The snapshots' values are bound where they are; only the numbers
      // made here are kept aside (reserved up front, so pointers to them hold).
      binds.clear();
      made.clear();
      // Each row makes one pk value and at most one value per relationship. The reserve covers
      // that, so emplace_back never reallocates and the pointers in binds stay valid.
      made.reserve(group.size() * (e.relationships().size() + 1));
      auto own = [&made](base::Value v) { return &made.emplace_back(std::move(v)); };
      for (const SaveEntry* entry : group) {
        const Snapshot& s = entry->snapshot;
        // The pk is the id's reference number as it stands; no row number is assigned here.
        binds.push_back(own(s.id.referenceNumber()));
        for (const auto& a : e.attributes())
          if (!a->isTransient()) binds.push_back(&s.values[a->index()]);
        for (const auto& r : e.relationships())
          if (!r->isToMany() && !r->isTransient())
            binds.push_back(own(storedReference(s.toOne[r->index()])));
      }
      if (!runWrite(cached->second, binds, e, error)) return false;
    }
  }
  // Join rows go in only after every entity row is written, with one progress step per entry.
  for (const auto& entry : entries) {
    if (!writeMembers(entry, true, error)) return false;
    saveStep(step++);
  }
  return true;
}

// Binding with SQLITE_STATIC is valid because Reset clears the bindings before this returns, while
// the caller's values are still alive.
bool PersistentStore::runWrite(const std::string& sql, const std::vector<const base::Value*>& binds,
                               const EntityDescription& e, base::Error* error) {
  sqlite3_stmt* st = prepare(sql, error);
  if (!st) return false;
  Reset reset{st};
  for (std::size_t i = 0; i < binds.size(); ++i)
    bindValue(st, static_cast<int>(i + 1), *binds[i], SQLITE_STATIC);
  if (sqlite3_step(st) == SQLITE_DONE) return true;
  if (error) *error = sqliteError(kPersistentStoreSaveError, "Could not write " + e.name());
  return false;
}

// Each update bumps ver. PropertyObjectTrump writes only the changed properties, Error and
// Rollback also require the row's version to match the snapshot's, and other policies overwrite
// every stored property. binds_ and made_ are shared with writeInserts and refilled here.
bool PersistentStore::writeUpdate(const SaveEntry& entry, MergePolicy policy, SaveResult& result,
                                  bool& conflict, base::Error* error) {
  const Snapshot& s = entry.snapshot;
  const EntityDescription& e = *s.id.entity();
  conflict = false;
  // The snapshot's values are bound where they are; only the numbers made
  // here are kept aside (reserved up front, so pointers to them hold).
  std::vector<const base::Value*>& binds = binds_;
  std::vector<base::Value>& made = made_;
  binds.clear();
  made.clear();
  made.reserve(e.relationships().size() + 3);
  auto own = [&made](base::Value v) { return &made.emplace_back(std::move(v)); };
  const bool onlyChanged = policy == MergePolicy::PropertyObjectTrump;
  const bool checkVersion = policy == MergePolicy::Error || policy == MergePolicy::Rollback;
  std::string sql = "UPDATE " + sqlTable(e) + " SET ver = ver + 1";
  for (const auto& a : e.attributes()) {
    if (a->isTransient() || (onlyChanged && !entry.changedAttr[a->index()])) continue;
    sql += ", " + sqlColumn(*a) + " = ?";
    binds.push_back(&s.values[a->index()]);
  }
  for (const auto& r : e.relationships()) {
    if (r->isToMany() || r->isTransient() || (onlyChanged && !entry.changedRel[r->index()]))
      continue;
    sql += ", " + sqlColumn(*r) + " = ?";
    binds.push_back(own(storedReference(s.toOne[r->index()])));
  }
  sql += " WHERE pk = ?";
  binds.push_back(own(s.id.referenceNumber()));
  if (checkVersion) {
    sql += " AND ver = ?";
    binds.push_back(own(s.version));
  }
  if (!runWrite(sql, binds, e, error)) return false;
  // No row changed: the version moved on or the row is gone. This is reported as a conflict, with
  // join rows untouched and no version read.
  if (sqlite3_changes(db_) == 0) {
    conflict = true;
    return true;
  }
  if (!writeMembers(entry, false, error)) return false;
  // A new row starts at version 1, which the saving context sets itself.
  sqlite3_stmt* v = prepare("SELECT ver FROM " + sqlTable(e) + " WHERE pk = ?", error);
  if (!v) return false;
  Reset r{v};
  sqlite3_bind_int64(v, 1, s.id.referenceNumber());
  if (sqlite3_step(v) == SQLITE_ROW) result.versions[s.id] = sqlite3_column_int64(v, 0);
  return true;
}

// For an update, all of the source's join rows are deleted and the list written again. For an
// insert the row number is new, so an empty list is skipped.
bool PersistentStore::writeMembers(const SaveEntry& entry, bool insert, base::Error* error) {
  const Snapshot& s = entry.snapshot;
  for (const auto& [rel, members] : entry.toMany) {
    if (rel->isTransient()) continue;
    // A new row's number was never handed out before: no member row names
    // it yet, and an empty list has nothing to write.
    if (insert && members.empty()) continue;
    if (!insert) {
      sqlite3_stmt* del = prepare("DELETE FROM " + sqlJoinTable(*rel) + " WHERE src = ?", error);
      if (!del) return false;
      Reset r{del};
      sqlite3_bind_int64(del, 1, s.id.referenceNumber());
      if (sqlite3_step(del) != SQLITE_DONE) {
        if (error)
          *error = sqliteError(kPersistentStoreSaveError, "Could not write " + rel->name());
        return false;
      }
    }
    std::vector<std::int64_t>& rows = members_;
    rows.clear();
    // Temporary members have no row yet and are skipped. ord counts only written members: [p5,
    // temp, p9] gives (src, 5, 0) and (src, 9, 1).
    for (const auto& m : members)
      if (!m.isTemporaryID()) rows.push_back(m.referenceNumber());
    // Several members to a statement: running a statement costs about as
    // much again as the row it writes.
    for (std::size_t from = 0, n = 0; from < rows.size(); from += n) {
      // Members are written in batches sized by rowsPerStatement with at most 16 rows, and the SQL
      // is cached per (relationship, batch size). Under INSERT OR IGNORE a destination listed
      // twice keeps its first position.
      n = rowsPerStatement(rows.size() - from, 16);
      auto [joinSQL, fresh] = joinInsertSQL_.try_emplace({rel, n});
      if (fresh) {
        joinSQL->second =
            "INSERT OR IGNORE INTO " + sqlJoinTable(*rel) + " (src, dst, ord) VALUES ";
        for (std::size_t k = 0; k < n; ++k) joinSQL->second += k ? ", (?, ?, ?)" : "(?, ?, ?)";
      }
      sqlite3_stmt* ins = prepare(joinSQL->second, error);
      if (!ins) return false;
      Reset r{ins};
      for (std::size_t k = 0; k < n; ++k) {
        const int at = static_cast<int>(3 * k);
        sqlite3_bind_int64(ins, at + 1, s.id.referenceNumber());
        sqlite3_bind_int64(ins, at + 2, rows[from + k]);
        sqlite3_bind_int64(ins, at + 3, static_cast<std::int64_t>(from + k));
      }
      if (sqlite3_step(ins) != SQLITE_DONE) {
        if (error)
          *error = sqliteError(kPersistentStoreSaveError, "Could not write " + rel->name());
        return false;
      }
    }
  }
  return true;
}

// Runs in one write transaction in the order inserts, updates, deletes. Progress steps run one at
// the start, then one per insert entry, per update and per delete. Any failure rolls back the
// whole save.
bool PersistentStore::save(const SaveRequest& request, MergePolicy policy, SaveResult& result,
                           base::Error* error) {
  if (options_[kReadOnlyPersistentStoreOption].boolValue()) {
    if (error)
      *error = base::Error::withDescription(kSQLiteErrorDomain, kPersistentStoreSaveError,
                                            "The store is read-only");
    return false;
  }
  endRead();
  if (!exec("BEGIN IMMEDIATE", nullptr)) {
    noteWriteFailure();
    if (error) *error = sqliteError(kPersistentStoreSaveError, "Could not start the save");
    return false;
  }
  result.versions.reserve(result.versions.size() + request.updates.size());
  int step = 0;
  saveStep(step++);
  base::Array conflicts;
  bool ok = true;
  // After each batch, nextInserts() may prepare another, and writeInserts then runs again on
  // request.inserts. The loop stops at the first false or failure.
  for (;;) {
    if (!(ok = writeInserts(request.inserts, step, error))) break;
    if (!request.nextInserts || !request.nextInserts()) break;
  }
  for (std::size_t i = 0; ok && i < request.updates.size(); ++i) {
    bool conflict = false;
    const SaveEntry& entry = request.updates[i];
    if (!(ok = writeUpdate(entry, policy, result, conflict, error))) break;
    // Rollback collects the id and the save goes on; Error collects the object's URI and fails the
    // save once every update has run. Under other policies a conflict means the row is gone, and
    // it is passed over.
    if (conflict) {
      if (policy == MergePolicy::Rollback)
        result.rolledBack.push_back(entry.snapshot.id);
      else if (policy == MergePolicy::Error)
        conflicts.push_back(entry.snapshot.id.URIRepresentation());
    }
    saveStep(step++);
  }
  // A delete removes the row, its own join rows as source, and every join row in the model that
  // names it as destination. To-one columns of other rows that name it are left as they are.
  for (std::size_t i = 0; ok && i < request.deletes.size(); ++i) {
    const ManagedObjectID& id = request.deletes[i];
    const EntityDescription& e = *id.entity();
    std::vector<std::string> sqls = {"DELETE FROM " + sqlTable(e) + " WHERE pk = ?"};
    for (const auto& r : e.relationships())
      if (r->isToMany() && !r->isTransient())
        sqls.push_back("DELETE FROM " + sqlJoinTable(*r) + " WHERE src = ?");
    for (const auto& other : e.model()->entities())
      for (const auto& r : other->relationships())
        if (r->isToMany() && !r->isTransient() && r->destinationEntity() == &e)
          sqls.push_back("DELETE FROM " + sqlJoinTable(*r) + " WHERE dst = ?");
    for (const auto& sql : sqls) {
      sqlite3_stmt* st = prepare(sql, error);
      if (!st) {
        ok = false;
        break;
      }
      Reset r{st};
      sqlite3_bind_int64(st, 1, id.referenceNumber());
      if (sqlite3_step(st) != SQLITE_DONE) {
        if (error)
          *error = sqliteError(kPersistentStoreSaveError, "Could not delete from " + e.name());
        ok = false;
        break;
      }
    }
    saveStep(step++);
  }
  // Conflicts under the Error policy become one merge error listing their URIs, and everything
  // written so far is rolled back.
  if (ok && !conflicts.empty()) {
    ok = false;
    if (error)
      *error = base::Error(base::kCocoaErrorDomain, kManagedObjectMergeError,
                           {{base::kLocalizedDescriptionKey, "Could not merge changes."},
                            {kPersistentStoreSaveConflictsErrorKey, base::Value(conflicts)}});
  }
  if (!ok) {
    noteWriteFailure();
    exec("ROLLBACK", nullptr);
    return false;
  }
  if (!exec("COMMIT", nullptr)) {
    noteWriteFailure();
    if (error) *error = sqliteError(kPersistentStoreSaveError, "Could not commit the save");
    exec("ROLLBACK", nullptr);
    return false;
  }
  return true;
}

}  // namespace store
