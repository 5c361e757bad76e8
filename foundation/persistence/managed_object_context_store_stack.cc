/*
 * Keeps the process-wide default context and root saving context in the shared persistence state,
 * and builds other contexts around them. Only the default-context pointer is guarded by
 * contextLock; the root saving context and the setup observer are used unguarded, which suits
 * main-thread callers. ST_initializeDefaultContextWithCoordinator shows the required order: root
 * over the coordinator, then a main-queue default, then the parent link. Replacing the default
 * drops the old context's observations and moves its ubiquitous-import observation; while iCloud
 * is off, it waits for the setup-complete notification instead. Working names kept in user info
 * feed the log strings.
 */
#include "foundation/persistence/managed_object_context_store_stack.h"

#include <cstdio>

#include "foundation/persistence/managed_object_context_store_observing.h"
#include "foundation/persistence/persistence_state.h"
#include "foundation/persistence/persistent_store_coordinator_store_stack.h"
#include "platform/base/thread.h"
#include "platform/runloop/dispatch_queue.h"

using persistence_internal::state;
using store::ConcurrencyType;
using store::ContextPtr;

namespace {

std::string addressOf(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

ContextPtr privateContext() {
  return store::ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
}

}  // namespace

ContextPtr ST_defaultContext() {
  auto& s = state();
  // The lock is held only to copy the shared pointer.
  std::lock_guard<std::mutex> lock(s.contextLock);
  return s.defaultContext;
}

void ST_setDefaultContext(const ContextPtr& context) {
  auto& s = state();
  ContextPtr previous = ST_defaultContext();
  // Every observation recorded for the previous default context, whether merges or will-save, is
  // removed.
  if (previous) persistence_internal::removeAllObservations(previous.get());
  auto center = base::NotificationCenter::defaultCenter();
  // Any setup observer from an earlier call is removed, so at most one is registered at a time.
  if (s.ubiquitySetupObserver) {
    center->removeObserver(s.ubiquitySetupObserver);
    s.ubiquitySetupObserver = {};
  }
  bool ubiquity = StoreStack::isICloudEnabled();
  // This must be the same coordinator the observation was registered with, since removal is keyed
  // by it.
  if (ubiquity && previous)
    ST_stopObservingiCloudChangesInCoordinator(previous, ST_defaultStoreCoordinator());
  {
    // Only the assignment is locked; everything else in this function runs unlocked.
    std::lock_guard<std::mutex> lock(s.contextLock);
    s.defaultContext = context;
  }
  if (context) ST_setWorkingName(context, "DEFAULT");
  // With iCloud already on, observation starts now and no setup observer is installed.
  if (ubiquity) {
    if (context) ST_observeiCloudChangesInCoordinator(context, ST_defaultStoreCoordinator());
    return;
  }
  // The coordinator is held weakly. When setup completes, the main-queue handler observes with
  // whatever default context is current then, which can differ from `context`. A null `context`
  // still installs this observer.
  std::weak_ptr<store::PersistentStoreCoordinator> coordinator = ST_defaultStoreCoordinator();
  s.ubiquitySetupObserver =
      center->addObserver(kStoreStackPSCDidCompleteiCloudSetupNotification, nullptr,
                          rl::mainQueue()->executor(), [coordinator](const base::Notification&) {
                            auto current = ST_defaultContext();
                            auto c = coordinator.lock();
                            if (current && c) ST_observeiCloudChangesInCoordinator(current, c);
                          });
}

ContextPtr ST_rootSavingContext() { return state().rootSavingContext; }

void ST_setRootSavingContext(const ContextPtr& context) {
  auto& s = state();
  // The previous root's observations are removed before it is replaced.
  if (s.rootSavingContext) persistence_internal::removeAllObservations(s.rootSavingContext.get());
  s.rootSavingContext = context;
  // A null root only clears the slot; the merge policy and name are set only on a real context.
  if (!context) return;
  context->setMergePolicy(store::MergePolicy::PropertyObjectTrump);
  ST_setWorkingName(context, "BACKGROUND SAVING (ROOT)");
}

void ST_initializeDefaultContextWithCoordinator(const store::CoordinatorPtr& coordinator) {
  // An existing default context leaves everything untouched, including the root.
  if (ST_defaultContext()) return;
  // The root comes first because the default is parented to it. A null coordinator makes the root
  // null, so the default then gets a null parent.
  ST_setRootSavingContext(ST_contextWithStoreCoordinator(coordinator));
  ContextPtr main = store::ManagedObjectContext::create(ConcurrencyType::MainQueue);
  ST_setDefaultContext(main);
  main->setParentContext(ST_rootSavingContext());
}

void ST_resetDefaultContext() {
  ContextPtr context = ST_defaultContext();
  if (!context) return;
  // This returns before the reset. The reset runs later on the main queue, inside the context's
  // own performAndWait.
  rl::mainQueue()->async([context] { context->performAndWait([&] { context->reset(); }); });
}

ContextPtr ST_contextWithoutParent() { return privateContext(); }

// Without a default context, this is a parentless private context, since a null parent is skipped.
ContextPtr ST_context() { return ST_contextWithParent(ST_defaultContext()); }

ContextPtr ST_contextWithParent(const ContextPtr& parent) {
  ContextPtr context = privateContext();
  if (parent) context->setParentContext(parent);
  return context;
}

ContextPtr ST_newMainQueueContext() {
  return store::ManagedObjectContext::create(ConcurrencyType::MainQueue);
}

ContextPtr ST_contextWithStoreCoordinator(const store::CoordinatorPtr& coordinator) {
  if (!coordinator) return nullptr;
  ContextPtr context = privateContext();
  // The coordinator is set on the new context's own queue.
  context->performAndWait([&] { context->setPersistentStoreCoordinator(coordinator); });
  return context;
}

void ST_cleanUp() {
  // With iCloud off, clearing the default still installs a fresh setup observer, because
  // ST_setDefaultContext does so for a null context.
  ST_setDefaultContext(nullptr);
  ST_setRootSavingContext(nullptr);
}

void ST_setWorkingName(const ContextPtr& context, const std::string& workingName) {
  if (!context) return;
  context->userInfo().set(kNSManagedObjectContextWorkingName, workingName);
}

std::string ST_workingName(const ContextPtr& context) {
  if (!context) return "UNNAMED";
  const base::Value& name = context->userInfo()[kNSManagedObjectContextWorkingName];
  // A missing or non-text name reads as "UNNAMED".
  return name.isString() ? name.string() : "UNNAMED";
}

std::string ST_description(const ContextPtr& context) {
  // The thread named is the caller's, not necessarily the context's queue.
  return "<ManagedObjectContext (" + addressOf(context.get()) + "): *** " +
         ST_workingName(context) + " ***> on " +
         (base::isMainThread() ? "*** MAIN THREAD ***" : "*** BACKGROUND THREAD ***");
}

std::string ST_parentChain(const ContextPtr& context) {
  std::string chain;
  // The walk ends at the first context whose parent is null, and the starting one is marked "(*)".
  // Example: a child of the default over the root gives three lines, the first marked.
  for (ContextPtr c = context; c; c = c->parentContext()) {
    chain += "- " + ST_workingName(c) + " (" + addressOf(c.get()) + ") " +
             (c == context ? "(*)" : "") + "\n";
  }
  return chain;
}

void ST_obtainPermanentIDsBeforeSaving(const ContextPtr& context) {
  if (!context) return;
  // This observes the context's own will-save. It is recorded under the context twice, so
  // removeAllObservations on that context drops it.
  auto token = store::addContextObserver(
      store::kContextWillSaveNotification, context.get(),
      [](const store::ContextNotification& note) { ST_contextWillSave(note); });
  persistence_internal::addObservation(context.get(), context.get(),
                                       store::kContextWillSaveNotification, token);
}

void ST_contextWillSave(const store::ContextNotification& notification) {
  const ContextPtr& context = notification.context;
  if (!context) return;
  auto inserted = context->insertedObjects();
  // Without inserted objects, no permanent-id request is made.
  if (inserted.empty()) return;
  base::Error error;
  // A failure goes to StoreStack::handleErrors, since no caller is waiting.
  if (!context->obtainPermanentIDsForObjects(inserted, &error)) StoreStack::handleErrors(error);
}
