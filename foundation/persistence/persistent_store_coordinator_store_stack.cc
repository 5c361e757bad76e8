#include "foundation/persistence/persistent_store_coordinator_store_stack.h"

#include "foundation/persistence/dictionary_merging.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/persistence_state.h"
#include "foundation/persistence/persistent_store_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/file_manager.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"
#include "platform/store/errors.h"

using persistence_internal::state;
using store::CoordinatorPtr;
using StorePtr = std::shared_ptr<store::PersistentStore>;

namespace {

constexpr const char* kFileScheme = "file://";

bool isFileURL(const std::string& s) { return s.rfind(kFileScheme, 0) == 0; }

std::string pathOf(const std::string& url) {
  return isFileURL(url) ? url.substr(std::char_traits<char>::length(kFileScheme)) : url;
}

CoordinatorPtr newCoordinator() {
  return store::PersistentStoreCoordinator::create(ST_defaultManagedObjectModel());
}

}  // namespace

CoordinatorPtr ST_defaultStoreCoordinator() {
  auto& s = state();
  // A coordinator is created lazily only when auto-creation is on (StoreStack::initialize turns it
  // off). Otherwise this returns null until one is set.
  if (!s.defaultCoordinator && StoreStack::shouldAutoCreateDefaultPersistentStoreCoordinator())
    ST_setDefaultStoreCoordinator(ST_newPersistentStoreCoordinator());
  return s.defaultCoordinator;
}

void ST_setDefaultStoreCoordinator(const CoordinatorPtr& coordinator) {
  auto& s = state();
  s.defaultCoordinator = coordinator;
  // A null coordinator clears the default coordinator but leaves the default store as it is. An
  // existing default store is never replaced here.
  if (!coordinator || ST_defaultPersistentStore()) return;
  auto stores = coordinator->persistentStores();
  if (!stores.empty()) ST_setDefaultPersistentStore(stores.front());
}

CoordinatorPtr ST_newPersistentStoreCoordinator() {
  return ST_coordinatorWithSqliteStoreNamed(StoreStack::defaultStoreName());
}

CoordinatorPtr ST_coordinatorWithSqliteStoreNamed(const std::string& storeName) {
  return ST_coordinatorWithSqliteStoreNamed(storeName, {});
}

CoordinatorPtr ST_coordinatorWithSqliteStoreNamed(const std::string& storeName,
                                                  const base::Dictionary& options) {
  CoordinatorPtr coordinator = newCoordinator();
  ST_addSqliteStoreNamed(coordinator, storeName, options);
  return coordinator;
}

CoordinatorPtr ST_coordinatorWithPersistentStore(const store::PersistentStore& persistentStore) {
  CoordinatorPtr coordinator = newCoordinator();
  // Only the given store's URL is reused. It is added again as a SQLite store with empty options.
  ST_addSqliteStoreNamed(coordinator, persistentStore.URL(), {});
  return coordinator;
}

CoordinatorPtr ST_coordinatorWithAutoMigratingSqliteStoreNamed(const std::string& storeName) {
  CoordinatorPtr coordinator = newCoordinator();
  ST_addAutoMigratingSqliteStoreNamed(coordinator, storeName);
  // The failed first add has already been reported. The weak pointer lets the coordinator be
  // released before the retry, in which case the retry does nothing.
  if (coordinator->persistentStores().empty()) {
    std::weak_ptr<store::PersistentStoreCoordinator> weak = coordinator;
    rl::RunLoop::current().performAfter(0.5, [weak, storeName] {
      if (auto c = weak.lock()) ST_addAutoMigratingSqliteStoreNamed(c, storeName);
    });
  }
  return coordinator;
}

CoordinatorPtr ST_coordinatorWithInMemoryStore() {
  CoordinatorPtr coordinator = newCoordinator();
  ST_addInMemoryStore(coordinator);
  return coordinator;
}

CoordinatorPtr ST_coordinatorWithiCloudContainerID(const std::string& containerID,
                                                   const std::string& contentNameKey,
                                                   const std::string& localStoreName,
                                                   const std::string& pathComponent) {
  return ST_coordinatorWithiCloudContainerID(containerID, contentNameKey, localStoreName,
                                             pathComponent, nullptr);
}

CoordinatorPtr ST_coordinatorWithiCloudContainerID(const std::string& containerID,
                                                   const std::string& contentNameKey,
                                                   const std::string& localStoreName,
                                                   const std::string& pathComponent,
                                                   std::function<void()> completion) {
  CoordinatorPtr coordinator = newCoordinator();
  ST_addiCloudContainerID(coordinator, containerID, contentNameKey, localStoreName, pathComponent,
                          std::move(completion));
  return coordinator;
}

base::Dictionary ST_autoMigrationOptions() {
  return {{store::kMigratePersistentStoresAutomaticallyOption, true},
          {store::kInferMappingModelAutomaticallyOption, true},
          {store::kSQLitePragmasOption, base::Dictionary{{"journal_mode", "WAL"}}}};
}

void ST_createPathToStoreFileIfNeccessary(const std::string& url) {
  std::string path = pathOf(url);
  auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  std::string dir = path.substr(0, slash);
  base::Error error;
  if (!base::FileManager::createDirectoryAtPath(dir, true, &error)) StoreStack::handleErrors(error);
}

StorePtr ST_addSqliteStoreNamed(const CoordinatorPtr& coordinator, const std::string& nameOrURL,
                                const base::Dictionary& options) {
  if (!coordinator) return nullptr;
  std::string url = isFileURL(nameOrURL) ? nameOrURL : ST_urlForStoreName(nameOrURL);
  ST_createPathToStoreFileIfNeccessary(url);
  base::Error error;
  StorePtr added =
      coordinator->addPersistentStore(store::kSQLiteStoreType, "", url, options, &error);
  if (added) return added;
  // Only the incompatible-version-hash error in the Cocoa domain counts as a model mismatch. Every
  // other failure goes straight to the error report below.
  bool mismatch = error.domain() == base::kCocoaErrorDomain &&
                  error.code() == store::kPersistentStoreIncompatibleVersionHashError;
  if (mismatch && StoreStack::shouldDeleteStoreOnModelMismatch()) {
    // Deletes the store file and retries once with the same options. A second failure is reported,
    // and the add's result (possibly null) is returned either way.
    base::FileManager::removeItemAtPath(pathOf(url));
    base::Error second;
    added = coordinator->addPersistentStore(store::kSQLiteStoreType, "", url, options, &second);
    if (!added) StoreStack::handleErrors(second);
    return added;
  }
  // Every failure is reported, the model mismatch included: a store that
  // silently failed to open would make every later fetch and save fail unseen.
  StoreStack::handleErrors(error);
  return nullptr;
}

StorePtr ST_addAutoMigratingSqliteStoreNamed(const CoordinatorPtr& coordinator,
                                             const std::string& storeName) {
  return ST_addSqliteStoreNamed(coordinator, storeName, ST_autoMigrationOptions());
}

StorePtr ST_addInMemoryStore(const CoordinatorPtr& coordinator) {
  if (!coordinator) return nullptr;
  base::Error error;
  // An in-memory store has no file, so the URL is empty and no folder is created.
  StorePtr added = coordinator->addPersistentStore(store::kInMemoryStoreType, "", "", {}, &error);
  if (!added) StoreStack::handleErrors(error);
  return added;
}

void ST_addiCloudContainerID(const CoordinatorPtr& coordinator, const std::string& containerID,
                             const std::string& contentNameKey, const std::string& localStoreName,
                             const std::string& pathComponent, std::function<void()> completion) {
  if (!coordinator) return;
  // Captures by value, including the coordinator pointer, which keeps the coordinator alive until
  // both this block and the main-queue block have run.
  rl::globalQueue()->async([=] {
    std::optional<std::string> url = ST_cloudURLForUbiqutiousContainer(containerID);
    if (url && !pathComponent.empty()) *url += "/" + pathComponent;
    // The flag follows whether a container URL was found. Without one, the local store is added
    // with the plain auto-migration options.
    StoreStack::setICloudEnabled(url.has_value());
    base::Dictionary options = ST_autoMigrationOptions();
    if (url) {
      options = ST_dictionaryByMergingDictionary(
          options, {{"NSPersistentStoreUbiquitousContentNameKey", contentNameKey},
                    {"NSPersistentStoreUbiquitousContentURLKey", *url}});
    }
    coordinator->lock();
    ST_addSqliteStoreNamed(coordinator, localStoreName, options);
    coordinator->unlock();
    rl::mainQueue()->async([coordinator, completion] {
      // The default store is shared state that the header reserves for the main thread, so it is
      // read and set here rather than on the global queue.
      if (!ST_defaultPersistentStore()) {
        auto stores = coordinator->persistentStores();
        if (!stores.empty()) ST_setDefaultPersistentStore(stores.front());
      }
      if (completion) completion();
      base::NotificationCenter::defaultCenter()->post(
          kStoreStackPSCDidCompleteiCloudSetupNotification);
    });
  });
}
