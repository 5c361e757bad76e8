#pragma once

// Process-wide values of the stack, shared by its files. Not part of the API.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/persistence/store_stack.h"
#include "platform/base/notification_center.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"
#include "platform/store/model.h"
#include "platform/store/persistent_store.h"

namespace persistence_internal {

struct StackState {
  std::mutex contextLock;  // guards defaultContext (the lock on the context class)
  std::mutex stackLock;    // guards the ubiquity flag (the lock on StoreStack)
  std::mutex errorLock;
  std::shared_ptr<store::ManagedObjectModel> defaultModel;
  store::CoordinatorPtr defaultCoordinator;
  std::shared_ptr<store::PersistentStore> defaultStore;
  store::ContextPtr rootSavingContext;
  store::ContextPtr defaultContext;
  base::NotificationObserver ubiquitySetupObserver;
  std::shared_ptr<void> errorTarget;
  StoreErrorHandler errorAction;
  bool iCloudEnabled = false;
  bool autoCreateModel = true;
  bool autoCreateCoordinator = false;
  bool deleteStoreOnModelMismatch = false;
};

StackState& state();

// Registrations a context holds as an observer, so that it can be removed
// "as an observer of everything" when it stops being a default context.
// `what` tells registrations apart (the observed context or coordinator).
void addObservation(const void* observer, const void* what, const std::string& name,
                    store::ObserverToken token);
void removeObservation(const void* observer, const void* what, const std::string& name);
void removeAllObservations(const void* observer);

}  // namespace persistence_internal
