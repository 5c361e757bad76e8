#pragma once

#include "platform/base/notification_center.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"

// Merging one context's saves into another. Register and unregister from any
// thread; merges run on the observer's queue (or the main thread).

void ST_observeContext(const store::ContextPtr& observer, const store::ContextPtr& other);
void ST_observeContextOnMainThread(const store::ContextPtr& observer,
                                   const store::ContextPtr& other);
void ST_stopObservingContext(const store::ContextPtr& observer, const store::ContextPtr& other);
void ST_mergeChangesFromNotification(const store::ContextPtr& context,
                                     const store::ContextNotification& notification);
// Merges at once on the main thread, else on the main thread while waiting.
void ST_mergeChangesOnMainThread(const store::ContextPtr& context,
                                 const store::ContextNotification& notification);

// Ubiquitous imports: registered only while the ubiquity flag is on.
void ST_observeiCloudChangesInCoordinator(const store::ContextPtr& context,
                                          const store::CoordinatorPtr& coordinator);
void ST_stopObservingiCloudChangesInCoordinator(const store::ContextPtr& context,
                                                const store::CoordinatorPtr& coordinator);
void ST_mergeChangesFromiCloud(const store::ContextPtr& context,
                               const base::Notification& notification);

// Name of a coordinator's ubiquitous-import notification (object: the coordinator).
inline constexpr const char* kPersistentStoreDidImportUbiquitousContentChangesNotification =
    "NSPersistentStoreDidImportUbiquitousContentChangesNotification";
