/*
 * Implements StoreStack's static functions over the shared stack state. These cover set-up helpers
 * that build a coordinator and the default context, tear-down, the store name, a text dump of the
 * stack, error routing, the setting flags, and block-based saves. Errors go to a registered
 * target's action when a target is set, or else to a logger. Saves run a block on a context, save
 * it when it has changes, and then hand a completion to the main queue.
 */
#include "foundation/persistence/store_stack.h"

#include <cstdio>

#include "foundation/logging/log.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_context_store_threading.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/persistence_state.h"
#include "foundation/persistence/persistent_store_coordinator_store_stack.h"
#include "foundation/persistence/persistent_store_store_stack.h"
#include "platform/base/bundle.h"
#include "platform/runloop/dispatch_queue.h"

using persistence_internal::state;

namespace {

constexpr int kLogLevelError = 1;
constexpr int kStackLogFlagError = 1;

std::string stackAddressOf(const void* p) {
  char buf[32];
  // snprintf truncates to the 32-byte buffer and always terminates it.
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

void logError(const base::Error& error, const char* prefix) {
  Log::log(true, kLogLevelError, kStackLogFlagError, 0, __FILE__, __func__, __LINE__, base::Value(),
           "%s%s (%s %lld)", prefix, error.localizedDescription().c_str(), error.domain().c_str(),
           static_cast<long long>(error.code()));
}

}  // namespace

// Resets the three setting flags to the same values as StackState's initializers. The iCloud flag
// and the error handler are left as they are.
void StoreStack::initialize() {
  auto& s = state();
  s.autoCreateModel = true;
  s.autoCreateCoordinator = false;
  s.deleteStoreOnModelMismatch = false;
}

// --- Set-up and tear-down ---

void StoreStack::setupWithCoordinator(const store::CoordinatorPtr& coordinator) {
  // The coordinator becomes the default, possibly promoting its first store, before the default
  // context is built on it.
  ST_setDefaultStoreCoordinator(coordinator);
  ST_initializeDefaultContextWithCoordinator(coordinator);
}

void StoreStack::setupCoreDataStackWithStoreNamed(const std::string& storeName) {
  // ST_defaultStoreCoordinator may itself create a coordinator when auto-creation is on, and then
  // this set-up does nothing further.
  if (ST_defaultStoreCoordinator()) return;
  setupWithCoordinator(ST_coordinatorWithSqliteStoreNamed(storeName));
}

void StoreStack::setupCoreDataStack() { setupCoreDataStackWithStoreNamed(defaultStoreName()); }

void StoreStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed(const std::string& storeName) {
  if (ST_defaultStoreCoordinator()) return;
  setupWithCoordinator(ST_coordinatorWithAutoMigratingSqliteStoreNamed(storeName));
}

void StoreStack::setupAutoMigratingCoreDataStack() {
  setupCoreDataStackWithAutoMigratingSqliteStoreNamed(defaultStoreName());
}

void StoreStack::setupCoreDataStackWithInMemoryStore() {
  if (ST_defaultStoreCoordinator()) return;
  setupWithCoordinator(ST_coordinatorWithInMemoryStore());
}

void StoreStack::setupCoreDataStackWithiCloudContainer(const std::string& containerID,
                                                       const std::string& localStoreName) {
  setupCoreDataStackWithiCloudContainer(containerID, base::Bundle::mainBundle()->bundleIdentifier(),
                                        localStoreName, "");
}

void StoreStack::setupCoreDataStackWithiCloudContainer(const std::string& containerID,
                                                       const std::string& contentNameKey,
                                                       const std::string& localStoreName,
                                                       const std::string& pathComponent) {
  setupCoreDataStackWithiCloudContainer(containerID, contentNameKey, localStoreName, pathComponent,
                                        nullptr);
}

void StoreStack::setupCoreDataStackWithiCloudContainer(const std::string& containerID,
                                                       const std::string& contentNameKey,
                                                       const std::string& localStoreName,
                                                       const std::string& pathComponent,
                                                       StoreCompletion completion) {
  // Unlike the other set-up calls, this one does not check for an existing coordinator, so each
  // call replaces the default coordinator.
  setupWithCoordinator(ST_coordinatorWithiCloudContainerID(
      containerID, contentNameKey, localStoreName, pathComponent, std::move(completion)));
}

void StoreStack::cleanUp() {
  // The error handler is cleared first, so any error reported while the stack is torn down goes to
  // the default handler.
  cleanUpErrorHanding();
  cleanUpStack();
}

void StoreStack::cleanUpErrorHanding() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.errorLock);
  s.errorTarget.reset();
  s.errorAction = nullptr;
}

void StoreStack::cleanUpStack() {
  // Contexts are torn down first, then the model, coordinator and store. The coordinator is reset
  // directly, so no store promotion runs.
  ST_cleanUp();
  ST_setDefaultManagedObjectModel(nullptr);
  state().defaultCoordinator.reset();
  ST_setDefaultPersistentStore(nullptr);
}

std::string StoreStack::defaultStoreName() {
  const base::Value& name = base::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleName");
  std::string result =
      name.isString() && !name.string().empty() ? name.string() : "CoreDataStore.sqlite";
  const std::string ext = "sqlite";
  bool hasExt = result.size() >= ext.size() &&
                result.compare(result.size() - ext.size(), ext.size(), ext) == 0;
  // "App" becomes "App.sqlite", while "Notes.sqlite" and the fallback name are returned unchanged.
  return hasExt ? result : result + ".sqlite";
}

void StoreStack::setDefaultModelNamed(const std::string& modelFileName) {
  ST_setDefaultManagedObjectModel(ST_managedObjectModelNamed(modelFileName));
}

void StoreStack::setDefaultModelFromClass(const std::string&) {
  ST_setDefaultManagedObjectModel(ST_mergedObjectModelFromMainBundle());
}

std::string StoreStack::currentStack() {
  auto& s = state();
  // Shows "{}" for a model with no entity hashes, its version-hash dictionary otherwise, and
  // "(null)" without a model.
  std::string model =
      s.defaultModel ? s.defaultModel->entityVersionHashesByName().size() == 0
                           ? "{}"
                           : base::Value(s.defaultModel->entityVersionHashesByName()).description()
                     : "(null)";
  std::string coordinator =
      s.defaultCoordinator
          ? "<PersistentStoreCoordinator: " + stackAddressOf(s.defaultCoordinator.get()) + ">"
          : "(null)";
  std::string storeText = s.defaultStore ? "<PersistentStore: " + stackAddressOf(s.defaultStore.get()) +
                                               "> (URL: " + s.defaultStore->URL() + ")"
                                         : "(null)";
  store::ContextPtr context = ST_defaultContext();
  std::string text = "Current Default Core Data Stack: ---- \n";
  text += "Model:           " + model + "\n";
  text += "Coordinator:     " + coordinator + "\n";
  text += "Store:           " + storeText + "\n";
  text += "Default Context: " + (context ? ST_description(context) : std::string("(null)")) + "\n";
  text += "Context Chain:   \n" + ST_parentChain(context) + "\n";
  return text;
}

// --- Errors ---

void StoreStack::handleErrors(const base::Error* error) {
  if (!error) return;
  StoreErrorHandler action;
  {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.errorLock);
    // The action is used only while a target is set. It is copied out and called after errorLock
    // is released, so a handler can call setErrorHandlerTarget without deadlocking on the
    // non-recursive mutex.
    if (s.errorTarget) action = s.errorAction;
  }
  if (action) {
    action(*error);
  } else {
    defaultErrorHandler(*error);
  }
}

void StoreStack::defaultErrorHandler(const base::Error& error) {
  logError(error, "Store error: ");
  // Each string inside an array value of userInfo is logged as its own detail line with the same
  // domain and code. Non-array values and non-string items are skipped.
  for (const auto& [key, value] : error.userInfo()) {
    if (!value.isArray()) continue;
    for (const base::Value& item : value.array())
      if (item.isString())
        logError(
            base::Error(error.domain(), error.code(), {{base::kLocalizedDescriptionKey, item}}),
            "  detail: ");
  }
}

void StoreStack::setErrorHandlerTarget(std::shared_ptr<void> target, StoreErrorHandler action) {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.errorLock);
  s.errorTarget = std::move(target);
  s.errorAction = std::move(action);
}

std::shared_ptr<void> StoreStack::errorHandlerTarget() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.errorLock);
  return s.errorTarget;
}

StoreErrorHandler StoreStack::errorHandlerAction() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.errorLock);
  return s.errorAction;
}

bool StoreStack::isICloudEnabled() {
  auto& s = state();
  // This flag alone is guarded by stackLock because ST_addiCloudContainerID sets it from a global
  // queue. The other flags are read and written without a lock.
  std::lock_guard<std::mutex> lock(s.stackLock);
  return s.iCloudEnabled;
}

void StoreStack::setICloudEnabled(bool enabled) {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.stackLock);
  s.iCloudEnabled = enabled;
}

bool StoreStack::shouldAutoCreateManagedObjectModel() { return state().autoCreateModel; }
void StoreStack::setShouldAutoCreateManagedObjectModel(bool value) {
  state().autoCreateModel = value;
}
bool StoreStack::shouldAutoCreateDefaultPersistentStoreCoordinator() {
  return state().autoCreateCoordinator;
}
void StoreStack::setShouldAutoCreateDefaultPersistentStoreCoordinator(bool value) {
  state().autoCreateCoordinator = value;
}
bool StoreStack::shouldDeleteStoreOnModelMismatch() { return state().deleteStoreOnModelMismatch; }
void StoreStack::setShouldDeleteStoreOnModelMismatch(bool value) {
  state().deleteStoreOnModelMismatch = value;
}

// --- Block saves ---

void StoreStack::saveWithBlock(const StoreSaveBlock& block) {
  saveWithBlock(block, nullptr, nullptr);
}

void StoreStack::saveWithBlock(const StoreSaveBlock& block, StoreCompletion completion,
                               StoreErrorHandler errorHandler) {
  store::ContextPtr context = ST_context();
  // Runs at once on the calling thread, marked as the context's own turn.
  context->performAndWait([&] {
    if (block) block(context);
  });
  bool changed = false;
  // hasChanges is also read within the context's turn. The save happens only when there are
  // changes, but the completion is queued on the main queue either way.
  context->performAndWait([&] { changed = context->hasChanges(); });
  if (changed) ST_saveWithErrorCallback(context, errorHandler);
  if (completion) rl::mainQueue()->async(std::move(completion));
}

void StoreStack::saveInBackgroundWithBlock(StoreSaveBlock block) {
  saveInBackgroundWithBlock(std::move(block), nullptr, nullptr);
}

void StoreStack::saveInBackgroundWithBlock(StoreSaveBlock block, StoreCompletion completion) {
  saveInBackgroundWithBlock(std::move(block), std::move(completion), nullptr);
}

void StoreStack::saveInBackgroundWithBlock(StoreSaveBlock block, StoreCompletion completion,
                                           StoreErrorHandler errorHandler) {
  saveInBackgroundUsingContext(ST_context(), std::move(block), std::move(completion),
                               std::move(errorHandler));
}

void StoreStack::saveInBackgroundUsingCurrentContextWithBlock(StoreSaveBlock block,
                                                              StoreCompletion completion,
                                                              StoreErrorHandler errorHandler) {
  // Uses the calling thread's context rather than ST_context.
  saveInBackgroundUsingContext(ST_contextForCurrentThread(), std::move(block),
                               std::move(completion), std::move(errorHandler));
}

void StoreStack::saveInBackgroundUsingContext(const store::ContextPtr& context,
                                              StoreSaveBlock block, StoreCompletion completion,
                                              StoreErrorHandler errorHandler) {
  // Without a context the block never runs, yet the completion is still queued on the main queue
  // so a caller waiting on it is not left hanging.
  if (!context) {
    if (completion) rl::mainQueue()->async(std::move(completion));
    return;
  }
  // The block and the nested save run later, in the context's own turn. The closure owns the
  // context pointer and the moved callbacks, and the completion is passed on to
  // ST_saveNestedContextsErrorHandler rather than called here.
  context->perform([context, block = std::move(block), completion = std::move(completion),
                    errorHandler = std::move(errorHandler)] {
    if (block) block(context);
    ST_saveNestedContextsErrorHandler(context, errorHandler, completion);
  });
}
