#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/store/fetch_request.h"
#include "platform/store/merge_policy.h"
#include "platform/store/model.h"
#include "platform/store/persistent_store.h"
#include "platform/store/snapshot.h"

namespace store {

// Joins a model to its stores and serialises every store access behind one
// lock. Contexts over it read and write through it. Any thread.
class PersistentStoreCoordinator : public std::enable_shared_from_this<PersistentStoreCoordinator> {
 public:
  // The model is finished here; a model that does not finish leaves the
  // coordinator without entities (every add fails).
  static std::shared_ptr<PersistentStoreCoordinator> create(
      std::shared_ptr<const ManagedObjectModel> model);
  explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
  ~PersistentStoreCoordinator();

  const std::shared_ptr<const ManagedObjectModel>& managedObjectModel() const { return model_; }

  // Adds a store of kSQLiteStoreType at a path or "file://" URL, or of
  // kInMemoryStoreType (no URL). Creates the schema on first open; a store
  // written by another model fails with kPersistentStoreIncompatibleVersionHashError
  // (Cocoa domain) unless both automatic migration options are set and the
  // change only adds entities or properties (anything else: kMigrationError,
  // the file untouched). A damaged or cut-short file fails with
  // kFileReadCorruptFileError. Null on failure.
  std::shared_ptr<PersistentStore> addPersistentStore(const std::string& type,
                                                      const std::string& configuration,
                                                      const std::string& url,
                                                      const base::Dictionary& options,
                                                      base::Error* error = nullptr);
  bool removePersistentStore(const std::shared_ptr<PersistentStore>& store,
                             base::Error* error = nullptr);
  std::vector<std::shared_ptr<PersistentStore>> persistentStores() const;
  std::shared_ptr<PersistentStore> persistentStoreForURL(const std::string& url) const;

  // The id a URI names, when it names an entity of this model and a store of
  // this coordinator (or a temporary id).
  std::optional<ManagedObjectID> managedObjectIDForURIRepresentation(std::string_view uri) const;

  // Holds the coordinator's lock across several calls (recursive).
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool tryLock() { return mutex_.try_lock(); }

  // Between the two, the stores' reads share one read transaction per file
  // (ended by a write in between, which the next read follows with a new
  // one) instead of opening one each. Counted, so batches nest; keep one
  // short, as other connections' writers wait on it. Any thread.
  void beginReadBatch();
  void endReadBatch();

  // --- Used by contexts ---
  std::optional<std::vector<Snapshot>> fetch(const EntityDescription& entity,
                                             const FetchRequest& request, bool applyWindow,
                                             base::Error* error);
  std::optional<std::size_t> count(const EntityDescription& entity, const Predicate* predicate,
                                   base::Error* error);
  std::optional<Snapshot> row(const ManagedObjectID& id, base::Error* error);
  std::optional<std::vector<ManagedObjectID>> related(const ManagedObjectID& id,
                                                      const RelationshipDescription& rel,
                                                      base::Error* error);
  std::optional<base::Value> entityAggregate(const EntityDescription& entity,
                                             const std::string& function,
                                             const std::string& attribute, base::Error* error);
  // Permanent ids for temporary ones (same order); remembered, so every
  // context can map the temporary ids it still holds. The numbers are
  // reserved in the store's file, one request per entity and call. Without
  // `remember`, for a caller whose objects never left its context under
  // their temporary ids, the ids are left as if forgotten at once.
  bool obtainPermanentIDs(const std::vector<ManagedObjectID>& temporary,
                          std::vector<ManagedObjectID>& permanent, base::Error* error,
                          bool remember = true);
  // Drops what obtainPermanentIDs remembered of these temporary ids, for a
  // caller that knows nothing holds them any more (its objects took their
  // permanent ids before any of them left its context).
  void forgetTemporaryIDs(const std::vector<ManagedObjectID>& temporary);
  // The permanent id of a temporary one, when it has been given one; the id
  // itself otherwise.
  ManagedObjectID canonical(const ManagedObjectID& id) const;
  // The temporary id a permanent one replaced, if any.
  std::optional<ManagedObjectID> temporaryIDFor(const ManagedObjectID& permanent) const;
  bool save(const SaveRequest& request, MergePolicy policy, SaveResult& result, base::Error* error);

 private:
  PersistentStore* storeFor(const ManagedObjectID& id) const;
  // Numbers new temporary ids, each given once, without remembering them.
  bool numberFresh(const std::vector<ManagedObjectID>& temporary,
                   std::vector<ManagedObjectID>& permanent, base::Error* error);
  base::Error noStoreError() const;

  std::shared_ptr<const ManagedObjectModel> model_;
  bool modelOK_ = false;
  mutable std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<PersistentStore>> stores_;
  int readBatches_ = 0;
  std::unordered_map<ManagedObjectID, ManagedObjectID, ManagedObjectIDHash> tempToPerm_;
  std::unordered_map<ManagedObjectID, ManagedObjectID, ManagedObjectIDHash> permToTemp_;
  // permToTemp_'s size, read without the lock: a long import's objects never
  // had a remembered temporary id, and each is asked for one as it moves up.
  std::atomic<std::size_t> remembered_{0};
};

using CoordinatorPtr = std::shared_ptr<PersistentStoreCoordinator>;

// A read batch for a scope; none without a coordinator.
class ReadBatch {
 public:
  explicit ReadBatch(CoordinatorPtr coordinator) : coordinator_(std::move(coordinator)) {
    if (coordinator_) coordinator_->beginReadBatch();
  }
  ~ReadBatch() {
    if (coordinator_) coordinator_->endReadBatch();
  }
  ReadBatch(const ReadBatch&) = delete;
  ReadBatch& operator=(const ReadBatch&) = delete;

 private:
  CoordinatorPtr coordinator_;
};

}  // namespace store
