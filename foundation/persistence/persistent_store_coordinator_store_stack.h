#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/value.h"
#include "platform/store/coordinator.h"
#include "platform/store/persistent_store.h"

// Coordinator builders over the default model, and store adding. Main thread
// for the default coordinator; builders and adds from any thread.

store::CoordinatorPtr ST_defaultStoreCoordinator();
// When the coordinator has stores and no default store is set, its first
// store becomes the default store.
void ST_setDefaultStoreCoordinator(const store::CoordinatorPtr& coordinator);
store::CoordinatorPtr ST_newPersistentStoreCoordinator();
store::CoordinatorPtr ST_coordinatorWithSqliteStoreNamed(const std::string& storeName);
store::CoordinatorPtr ST_coordinatorWithSqliteStoreNamed(const std::string& storeName,
                                                         const base::Dictionary& options);
store::CoordinatorPtr ST_coordinatorWithPersistentStore(const store::PersistentStore& store);
// Retries the add once, 0.5 s later on the current run loop, when it failed.
store::CoordinatorPtr ST_coordinatorWithAutoMigratingSqliteStoreNamed(const std::string& storeName);
store::CoordinatorPtr ST_coordinatorWithInMemoryStore();
store::CoordinatorPtr ST_coordinatorWithiCloudContainerID(const std::string& containerID,
                                                          const std::string& contentNameKey,
                                                          const std::string& localStoreName,
                                                          const std::string& pathComponent);
store::CoordinatorPtr ST_coordinatorWithiCloudContainerID(const std::string& containerID,
                                                          const std::string& contentNameKey,
                                                          const std::string& localStoreName,
                                                          const std::string& pathComponent,
                                                          std::function<void()> completion);
// Automatic migration, inferred mapping and the WAL journal.
base::Dictionary ST_autoMigrationOptions();

// Creates the folder that will hold the file at a path or "file://" URL.
void ST_createPathToStoreFileIfNeccessary(const std::string& url);
// `nameOrURL` is a "file://" URL, or a file name placed by ST_urlForStoreName.
// Null when the store could not be added (the error is reported).
std::shared_ptr<store::PersistentStore> ST_addSqliteStoreNamed(
    const store::CoordinatorPtr& coordinator, const std::string& nameOrURL,
    const base::Dictionary& options);
std::shared_ptr<store::PersistentStore> ST_addAutoMigratingSqliteStoreNamed(
    const store::CoordinatorPtr& coordinator, const std::string& storeName);
std::shared_ptr<store::PersistentStore> ST_addInMemoryStore(
    const store::CoordinatorPtr& coordinator);
// On a global queue: adds the local store with the auto-migration options,
// then on the main queue sets the default store when none is set, calls the
// completion and posts kStoreStackPSCDidCompleteiCloudSetupNotification.
void ST_addiCloudContainerID(const store::CoordinatorPtr& coordinator,
                             const std::string& containerID, const std::string& contentNameKey,
                             const std::string& localStoreName, const std::string& pathComponent,
                             std::function<void()> completion = nullptr);
