#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/store/coordinator.h"
#include "platform/store/fetch_request.h"
#include "platform/store/managed_object.h"
#include "platform/store/merge_policy.h"

namespace store {

enum class ConcurrencyType { PrivateQueue, MainQueue };

inline constexpr const char* kContextWillSaveNotification =
    "NSManagedObjectContextWillSaveNotification";
inline constexpr const char* kContextDidSaveNotification =
    "NSManagedObjectContextDidSaveNotification";
inline constexpr const char* kContextObjectsDidChangeNotification =
    "NSManagedObjectContextObjectsDidChangeNotification";

class ManagedObjectContext;

// A context notification with its object sets. Did-save lists the saved
// objects (inserted ones with their new permanent ids); will-save has empty
// sets. Delivered synchronously on the posting context's queue.
struct ContextNotification {
  std::string name;
  std::shared_ptr<ManagedObjectContext> context;
  std::vector<ManagedObjectPtr> inserted;
  std::vector<ManagedObjectPtr> updated;
  std::vector<ManagedObjectPtr> deleted;
  std::vector<ManagedObjectID> insertedIDs;
  std::vector<ManagedObjectID> updatedIDs;
  std::vector<ManagedObjectID> deletedIDs;
  // Objects refreshed by a merge (objects-did-change only).
  std::vector<ManagedObjectPtr> refreshed;
};

using ContextObserver = std::function<void(const ContextNotification&)>;
using ObserverToken = std::uint64_t;
// Observes one notification name from one context (or from any, with null).
// Any thread; the block runs on the posting context's queue.
ObserverToken addContextObserver(std::string name, const ManagedObjectContext* sender,
                                 ContextObserver observer);
void removeContextObserver(ObserverToken token);

// A scratch pad of objects over a coordinator or over a parent context.
// Fetches see the context's own unsaved changes and its ancestors'; saving
// pushes changes into the parent, or writes them to the stores in one
// transaction. Threads: use a context and its objects only inside perform /
// performAndWait, or directly on the main thread for a main-queue context.
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
 public:
  static std::shared_ptr<ManagedObjectContext> create(ConcurrencyType type);
  ~ManagedObjectContext();
  ManagedObjectContext(const ManagedObjectContext&) = delete;
  ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

  ConcurrencyType concurrencyType() const { return type_; }
  const rl::QueuePtr& queue() const { return queue_; }

  // Either a coordinator or a parent; setting one clears the other.
  void setPersistentStoreCoordinator(CoordinatorPtr coordinator);
  // The coordinator, or the parent chain's.
  CoordinatorPtr persistentStoreCoordinator() const;
  void setParentContext(std::shared_ptr<ManagedObjectContext> parent);
  std::shared_ptr<ManagedObjectContext> parentContext() const { return parent_; }

  // Runs the block on the context's queue later / now (waiting for it).
  void perform(std::function<void()> block);
  void performAndWait(const std::function<void()>& block);
  // True on the context's queue (the main thread for main-queue contexts).
  bool isOnQueue() const;

  base::Dictionary& userInfo() { return userInfo_; }
  const base::Dictionary& userInfo() const { return userInfo_; }
  MergePolicy mergePolicy() const { return mergePolicy_; }
  void setMergePolicy(MergePolicy policy) { mergePolicy_ = policy; }

  // --- Objects (on the context's queue) ---
  bool hasChanges() const;
  std::vector<ManagedObjectPtr> insertedObjects() const;
  std::vector<ManagedObjectPtr> updatedObjects() const;
  std::vector<ManagedObjectPtr> deletedObjects() const;
  std::vector<ManagedObjectPtr> registeredObjects() const;

  // A new object of the entity, of its registered class. An unknown entity
  // raises base::Exception (kInvalidArgumentException).
  ManagedObjectPtr insertNewObject(std::string_view entityName);
  template <typename T>
  std::shared_ptr<T> insert(std::string_view entityName) {
    return std::dynamic_pointer_cast<T>(insertNewObject(entityName));
  }
  // Marks the object deleted and applies the model's delete rules (nullify,
  // cascade; deny is checked by save).
  void deleteObject(const ManagedObjectPtr& object);
  // The registered object with that id, or a fault for it (not checked).
  ManagedObjectPtr objectWithID(const ManagedObjectID& id);
  // The object with that id when it exists here or below; null with an error
  // (kManagedObjectReferentialIntegrityError) otherwise.
  ManagedObjectPtr existingObjectWithID(const ManagedObjectID& id, base::Error* error = nullptr);
  // Without `remember`, for objects that never left this context under
  // their temporary ids: the coordinator keeps no map from those ids.
  bool obtainPermanentIDsForObjects(const std::vector<ManagedObjectPtr>& objects,
                                    base::Error* error = nullptr, bool remember = true);

  // --- Fetching (on the context's queue) ---
  std::optional<std::vector<ManagedObjectPtr>> executeFetchRequest(const FetchRequest& request,
                                                                   base::Error* error = nullptr);
  // Dictionary result type (properties to fetch, expressions).
  std::optional<base::Array> executeDictionaryFetchRequest(const FetchRequest& request,
                                                           base::Error* error = nullptr);
  std::optional<std::vector<ManagedObjectID>> executeObjectIDFetchRequest(
      const FetchRequest& request, base::Error* error = nullptr);
  std::optional<std::size_t> countForFetchRequest(const FetchRequest& request,
                                                  base::Error* error = nullptr);

  // --- Saving and state (on the context's queue) ---
  // Validates and saves. With a parent: the changes become the parent's
  // unsaved changes. With a coordinator: written in one transaction, all or
  // nothing. A failed save keeps the changes here.
  bool save(base::Error* error = nullptr);
  // Forgets every object and change.
  void reset();
  // Drops unsaved changes; registered objects return to their saved state.
  void rollback();
  // Re-reads the object from below; with mergeChanges its unsaved changes
  // stay on top, else they are dropped and the object becomes a fault.
  void refreshObject(const ManagedObjectPtr& object, bool mergeChanges);
  // Posts objects-did-change for changes made since the last post.
  void processPendingChanges();
  // Takes in another context's did-save: updated objects are refreshed,
  // deleted ones removed; posts objects-did-change.
  void mergeChangesFromContextDidSaveNotification(const ContextNotification& note);

  // Debug-build confinement checks: off in release builds unless turned on.
  static void setConfinementChecksEnabled(bool enabled);
  static bool confinementChecksEnabled();
  // Called on a violation; the default handler aborts with a message.
  static void setConfinementViolationHandler(std::function<void(const std::string&)> handler);

 private:
  friend class ManagedObject;
  friend class ObjectAccess;
  friend class ContextOps;
  struct Impl;

  explicit ManagedObjectContext(ConcurrencyType type);
  void checkQueue(const char* what) const;

  ConcurrencyType type_;
  rl::QueuePtr queue_;
  CoordinatorPtr coordinator_;
  std::shared_ptr<ManagedObjectContext> parent_;
  base::Dictionary userInfo_;
  MergePolicy mergePolicy_ = MergePolicy::Error;
  std::unique_ptr<Impl> impl_;
};

using ContextPtr = std::shared_ptr<ManagedObjectContext>;

}  // namespace store
