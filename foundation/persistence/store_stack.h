#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/error.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"

// Completion of a save: no arguments, always on the main queue.
using StoreCompletion = std::function<void()>;
// Receives a failed save's (or fetch's) error on the queue where it failed.
using StoreErrorHandler = std::function<void(const base::Error&)>;
// A block save's work, given the context to change.
using StoreSaveBlock = std::function<void(const store::ContextPtr&)>;

// The process-wide object store stack: set-up and tear-down, error routing
// and block saves. Class operations only. Set-up, tear-down and the switches
// belong to the main thread; handleErrors and the block saves may be called
// from any thread.
class StoreStack {
 public:
  StoreStack() = delete;

  // Sets the three switches to their start values (called once on first use;
  // tests call it again to start clean).
  static void initialize();

  // --- Set-up and tear-down ---
  static void setupCoreDataStackWithStoreNamed(const std::string& storeName);
  static void setupCoreDataStack();
  static void setupCoreDataStackWithAutoMigratingSqliteStoreNamed(const std::string& storeName);
  static void setupAutoMigratingCoreDataStack();
  static void setupCoreDataStackWithInMemoryStore();
  // Ubiquitous-container stacks. The platform has no ubiquity containers, so
  // these build a local auto-migrating store and report setup completion.
  static void setupCoreDataStackWithiCloudContainer(const std::string& containerID,
                                                    const std::string& localStoreName);
  static void setupCoreDataStackWithiCloudContainer(const std::string& containerID,
                                                    const std::string& contentNameKey,
                                                    const std::string& localStoreName,
                                                    const std::string& pathComponent);
  static void setupCoreDataStackWithiCloudContainer(const std::string& containerID,
                                                    const std::string& contentNameKey,
                                                    const std::string& localStoreName,
                                                    const std::string& pathComponent,
                                                    StoreCompletion completion);
  static void cleanUp();
  static void cleanUpErrorHanding();
  static void cleanUpStack();

  // The bundle name with ".sqlite" (unless it already ends in "sqlite"), or
  // "CoreDataStore.sqlite" when the bundle has no name.
  static std::string defaultStoreName();
  static void setDefaultModelNamed(const std::string& modelFileName);
  // All entity classes live in the main bundle here, so this is its merged model.
  static void setDefaultModelFromClass(const std::string& className);
  // A multi-line description of the default model, coordinator, store and contexts.
  static std::string currentStack();

  // --- Errors ---
  // Hands an error to the error handler (or the default handler); nothing for none.
  static void handleErrors(const base::Error* error);
  static void handleErrors(const base::Error& error) { handleErrors(&error); }
  // Writes the error, and any errors listed in its user info, to the log.
  static void defaultErrorHandler(const base::Error& error);
  // The target and action pair becomes one handler object here; null clears it.
  static void setErrorHandlerTarget(std::shared_ptr<void> target, StoreErrorHandler action);
  static std::shared_ptr<void> errorHandlerTarget();
  static StoreErrorHandler errorHandlerAction();

  // --- Ubiquity flag (always off on this platform unless set) ---
  static bool isICloudEnabled();
  static void setICloudEnabled(bool enabled);

  // --- Switches ---
  static bool shouldAutoCreateManagedObjectModel();
  static void setShouldAutoCreateManagedObjectModel(bool value);
  static bool shouldAutoCreateDefaultPersistentStoreCoordinator();
  static void setShouldAutoCreateDefaultPersistentStoreCoordinator(bool value);
  static bool shouldDeleteStoreOnModelMismatch();
  static void setShouldDeleteStoreOnModelMismatch(bool value);

  // --- Block saves ---
  // A private child of the default context; the block runs at once on the
  // calling thread, then the child saves into the default context.
  static void saveWithBlock(const StoreSaveBlock& block);
  static void saveWithBlock(const StoreSaveBlock& block, StoreCompletion completion,
                            StoreErrorHandler errorHandler);
  // The block runs later on a new private child's queue; then a nested save.
  static void saveInBackgroundWithBlock(StoreSaveBlock block);
  static void saveInBackgroundWithBlock(StoreSaveBlock block, StoreCompletion completion);
  static void saveInBackgroundWithBlock(StoreSaveBlock block, StoreCompletion completion,
                                        StoreErrorHandler errorHandler);
  static void saveInBackgroundUsingCurrentContextWithBlock(StoreSaveBlock block,
                                                           StoreCompletion completion,
                                                           StoreErrorHandler errorHandler);
  static void saveInBackgroundUsingContext(const store::ContextPtr& context, StoreSaveBlock block,
                                           StoreCompletion completion,
                                           StoreErrorHandler errorHandler);

 private:
  static void setupWithCoordinator(const store::CoordinatorPtr& coordinator);
};

// Posted (no object) on the main queue when a ubiquitous-container set-up ends.
inline constexpr const char* kStoreStackPSCDidCompleteiCloudSetupNotification =
    "kStoreStackPSCDidCompleteiCloudSetupNotification";
// Posted by a context after merging ubiquitous changes (object: the context).
inline constexpr const char* kStoreStackDidMergeChangesFromiCloudNotification =
    "kStoreStackDidMergeChangesFromiCloudNotification";
