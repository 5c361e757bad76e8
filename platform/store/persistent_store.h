#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/expected.h"
#include "platform/base/value.h"
#include "platform/store/fetch_request.h"
#include "platform/store/merge_policy.h"
#include "platform/store/model.h"
#include "platform/store/snapshot.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

inline constexpr const char* kSQLiteStoreType = "SQLite";
inline constexpr const char* kInMemoryStoreType = "InMemory";

// Store options.
inline constexpr const char* kMigratePersistentStoresAutomaticallyOption =
    "NSMigratePersistentStoresAutomaticallyOption";
inline constexpr const char* kInferMappingModelAutomaticallyOption =
    "NSInferMappingModelAutomaticallyOption";
// A dictionary of pragma name -> value, e.g. {"journal_mode": "WAL"}.
inline constexpr const char* kSQLitePragmasOption = "NSSQLitePragmasOption";
inline constexpr const char* kReadOnlyPersistentStoreOption = "NSReadOnlyPersistentStoreOption";

// Metadata keys.
inline constexpr const char* kStoreUUIDKey = "NSStoreUUID";
inline constexpr const char* kStoreTypeKey = "NSStoreType";
inline constexpr const char* kStoreModelVersionHashesKey = "NSStoreModelVersionHashes";

// Whether the store file at `path` takes writes: a write transaction is
// begun and rolled back, nothing changed. Only a lack of room or of write
// access fails it (SQLite's message, and the system's after a file that
// could not be opened), or a folder or pipe in the place of its journal,
// write-ahead log or shared memory file (named, and never opened); a
// damaged file is the opener's to handle.
base::Expected<void> storeFileWritable(const std::string& path);

// One store of a coordinator: an SQLite file, or an SQLite database in
// memory. Every call goes through its coordinator, which serialises them;
// the public accessors may be read from any thread.
class PersistentStore {
 public:
  ~PersistentStore();
  PersistentStore(const PersistentStore&) = delete;
  PersistentStore& operator=(const PersistentStore&) = delete;

  const std::string& type() const { return type_; }
  // "file://" URL of the file; empty for an in-memory store.
  const std::string& URL() const { return url_; }
  const std::string& path() const { return path_; }
  const std::string& identifier() const { return identifier_; }
  const base::Dictionary& options() const { return options_; }
  // UUID, type and the model's version hashes by entity name.
  base::Dictionary metadata() const;

  // The metadata of a store file without opening it for use; none when the
  // file has none (it is not a store, or it is empty).
  static std::optional<base::Dictionary> metadataForStoreAtPath(const std::string& path,
                                                                base::Error* error = nullptr);

  // --- Used by the coordinator (its lock held) ---
  // Maps the temporary ids a predicate names to the rows they were saved as.
  void setCanonicalizer(std::function<ManagedObjectID(const ManagedObjectID&)> canonical) {
    canonical_ = std::move(canonical);
  }
  static std::unique_ptr<PersistentStore> open(const std::string& type, const std::string& path,
                                               const base::Dictionary& options,
                                               const ManagedObjectModel& model, base::Error* error);
  std::optional<std::vector<Snapshot>> fetch(const EntityDescription& entity,
                                             const FetchRequest& request, bool applyWindow,
                                             base::Error* error);
  std::optional<std::size_t> count(const EntityDescription& entity, const Predicate* predicate,
                                   base::Error* error);
  // nullopt with no error set: there is no such row.
  std::optional<Snapshot> row(const ManagedObjectID& id, base::Error* error);
  std::optional<std::vector<ManagedObjectID>> related(const ManagedObjectID& id,
                                                      const RelationshipDescription& rel,
                                                      base::Error* error);
  std::optional<base::Value> entityAggregate(const EntityDescription& entity,
                                             const std::string& function,
                                             const std::string& attribute, base::Error* error);
  // Reserves `count` row numbers of the entity in the file itself, so that
  // coordinators (and processes) sharing the file never hand out one twice.
  bool reserveRowNumbers(const EntityDescription& entity, std::size_t count, std::int64_t& first,
                         base::Error* error);
  // The same for several entities in one transaction: firsts[i] is the first
  // number reserved for wanted[i].
  using RowReservation = std::pair<const EntityDescription*, std::size_t>;
  bool reserveRowNumbers(const std::vector<RowReservation>& wanted,
                         std::vector<std::int64_t>& firsts, base::Error* error);
  bool save(const SaveRequest& request, MergePolicy policy, SaveResult& result, base::Error* error);
  // While held, the reads of a file share one read transaction, opened by
  // the first and ended by the next write or when let go: a read on its own
  // opens and ends one, with the file's locks, each time.
  void holdReads(bool held);

 private:
  // The held read transaction, opened when reads are held and none is open.
  void beginRead();
  // Ends it, before a write or once reads are let go.
  void endRead();
  PersistentStore() = default;
  bool openDatabase(const ManagedObjectModel& model, base::Error* error);
  bool createSchema(const ManagedObjectModel& model, base::Error* error);
  // The same inside the caller's transaction.
  bool startRowCounters(const ManagedObjectModel& model, base::Error* error);
  bool writeSchema(const ManagedObjectModel& model, base::Error* error);
  bool migrate(const ManagedObjectModel& model, const base::Dictionary& storedSchemas,
               base::Error* error);
  // Why the file cannot be carried over to the model (empty: it can).
  std::string migrationObstacle(const ManagedObjectModel& model,
                                const base::Dictionary& storedSchemas);
  base::Error corruptError(const std::string& what) const;
  bool exec(const std::string& sql, base::Error* error);
  sqlite3_stmt* prepare(const std::string& sql, base::Error* error);
  base::Error sqliteError(std::int64_t code, const std::string& what) const;
  // Notes the last statement's failure when it was one of room or write
  // access, as "the store" and SQLite's message (see base::noteWriteFailure):
  // a save that met it is rolled back, the file kept whole. A file of the
  // store that could not be opened or made for that want counts too, the
  // system's message after SQLite's, and so does a folder or pipe in the
  // place of its journal, named.
  void noteWriteFailure() const;
  Snapshot readRow(sqlite3_stmt* st, const EntityDescription& entity, int firstColumn);
  std::string selectColumns(const EntityDescription& entity, const std::string& alias) const;
  // New rows, several of one entity to a statement, then their list members;
  // `step` counts each row for the save's progress hook.
  // Runs one writing statement with its values (bound where they are).
  bool runWrite(const std::string& sql, const std::vector<const base::Value*>& binds,
                const EntityDescription& e, base::Error* error);
  bool writeInserts(const std::vector<SaveEntry>& entries, int& step, base::Error* error);
  bool writeUpdate(const SaveEntry& entry, MergePolicy policy, SaveResult& result, bool& conflict,
                   base::Error* error);
  // The entry's list members; an update's replace what the row had.
  bool writeMembers(const SaveEntry& entry, bool insert, base::Error* error);

  std::string type_;
  std::string url_;
  std::string path_;
  std::string identifier_;
  base::Dictionary options_;
  base::Dictionary hashes_;
  sqlite3* db_ = nullptr;
  bool readsHeld_ = false;
  bool reading_ = false;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  // Read-only stores reserve nothing in the file; they count here.
  std::unordered_map<const EntityDescription*, std::int64_t> nextRow_;
  // Insert text per entity and number of rows: the same for every such
  // statement, so built once.
  std::map<std::pair<const EntityDescription*, std::size_t>, std::string> insertSQL_;
  // Each list's member insert, by how many rows it writes at once; the
  // members being written; and the binds of the row being written, kept to
  // spare a long save allocations for every row.
  std::map<std::pair<const RelationshipDescription*, std::size_t>, std::string> joinInsertSQL_;
  std::vector<std::int64_t> members_;
  std::vector<const SaveEntry*> group_;
  std::vector<const base::Value*> binds_;
  std::vector<base::Value> made_;
  // "SELECT <every column> FROM <table> t0" of each entity's fetches.
  std::unordered_map<const EntityDescription*, std::string> selectSQL_;
  std::function<ManagedObjectID(const ManagedObjectID&)> canonical_;
};

// Test seam: called with a step number between the statements of a store
// save (inside its transaction). Lets a test stop a process mid-save.
void setSaveProgressHookForTesting(std::function<void(int step)> hook);

}  // namespace store
