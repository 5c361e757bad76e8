/*
 * Merges one context's saves into another, and a coordinator's ubiquitous imports into a context.
 * `observe` holds the observer only weakly, so a registration never keeps it alive, and records
 * the token under the observer, the observed context and the notification name;
 * ST_stopObservingContext removes it by that same triple. Every merge runs through
 * ST_mergeChangesFromNotification on the observer's queue, after a synchronous hop to the main
 * queue when asked for. The ubiquitous pair acts only while StoreStack::isICloudEnabled() holds.
 */
#include "foundation/persistence/managed_object_context_store_observing.h"

#include "foundation/persistence/persistence_state.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/thread.h"
#include "platform/runloop/dispatch_queue.h"

using store::ContextPtr;

namespace {

// A null on either side registers nothing. Once the observer is gone, the weak pointer makes the
// handler return without reviving it.
void observe(const ContextPtr& observer, const ContextPtr& other, bool onMainThread) {
  if (!observer || !other) return;
  std::weak_ptr<store::ManagedObjectContext> weak = observer;
  auto token =
      store::addContextObserver(store::kContextDidSaveNotification, other.get(),
                                [weak, onMainThread](const store::ContextNotification& note) {
                                  ContextPtr context = weak.lock();
                                  if (!context) return;
                                  // The main-thread variant goes through the main queue first; the
                                  // other merges straight on the observer's own queue.
                                  if (onMainThread) {
                                    ST_mergeChangesOnMainThread(context, note);
                                  } else {
                                    ST_mergeChangesFromNotification(context, note);
                                  }
                                });
  // The token is recorded so that ST_stopObservingContext and removeAllObservations can find this
  // registration later.
  persistence_internal::addObservation(observer.get(), other.get(),
                                       store::kContextDidSaveNotification, token);
}

}  // namespace

void ST_observeContext(const ContextPtr& observer, const ContextPtr& other) {
  observe(observer, other, false);
}

void ST_observeContextOnMainThread(const ContextPtr& observer, const ContextPtr& other) {
  observe(observer, other, true);
}

void ST_stopObservingContext(const ContextPtr& observer, const ContextPtr& other) {
  if (!observer || !other) return;
  persistence_internal::removeObservation(observer.get(), other.get(),
                                          store::kContextDidSaveNotification);
}

void ST_mergeChangesFromNotification(const ContextPtr& context,
                                     const store::ContextNotification& notification) {
  if (!context) return;
  // Capturing by reference holds only because performAndWait returns after the merge has run on
  // the context's queue.
  context->performAndWait(
      [&] { context->mergeChangesFromContextDidSaveNotification(notification); });
}

void ST_mergeChangesOnMainThread(const ContextPtr& context,
                                 const store::ContextNotification& notification) {
  // Already on the main thread, the merge is called directly rather than dispatched to the queue
  // that is running it.
  if (base::isMainThread()) {
    ST_mergeChangesFromNotification(context, notification);
    return;
  }
  // The reference captures stay valid because sync returns only after the block has run.
  rl::mainQueue()->sync([&] { ST_mergeChangesFromNotification(context, notification); });
}

void ST_observeiCloudChangesInCoordinator(const ContextPtr& context,
                                          const store::CoordinatorPtr& coordinator) {
  // The context is the observer's identity and the coordinator the sender filter; removal later
  // needs the same pair.
  if (!context || !coordinator || !StoreStack::isICloudEnabled()) return;
  std::weak_ptr<store::ManagedObjectContext> weak = context;
  base::NotificationCenter::defaultCenter()->addObserver(
      context.get(), kPersistentStoreDidImportUbiquitousContentChangesNotification,
      coordinator.get(), [weak](const base::Notification& note) {
        if (ContextPtr c = weak.lock()) ST_mergeChangesFromiCloud(c, note);
      });
}

void ST_stopObservingiCloudChangesInCoordinator(const ContextPtr& context,
                                                const store::CoordinatorPtr& coordinator) {
  if (!context || !coordinator || !StoreStack::isICloudEnabled()) return;
  base::NotificationCenter::defaultCenter()->removeObserver(
      context.get(), kPersistentStoreDidImportUbiquitousContentChangesNotification,
      coordinator.get());
}

void ST_mergeChangesFromiCloud(const ContextPtr& context, const base::Notification& notification) {
  if (!context) return;
  // The user info is taken by value because the merge runs later, in an asynchronous perform.
  base::Dictionary userInfo = notification.userInfo;
  context->perform([context, userInfo] {
    // Imported changes arrive as a did-save without live objects: refresh what
    // this context holds so it reads the store anew.
    store::ContextNotification note;
    note.name = store::kContextDidSaveNotification;
    // Only objects without unsaved changes are listed as updated, so local edits are not merged
    // over.
    for (const auto& object : context->registeredObjects())
      if (!object->hasChanges()) note.updatedIDs.push_back(object->objectID());
    context->mergeChangesFromContextDidSaveNotification(note);
    // Posted after the merge, from the context's queue, so listeners see the refreshed objects.
    base::NotificationCenter::defaultCenter()->post(
        kStoreStackDidMergeChangesFromiCloudNotification, context, userInfo);
  });
}
