#pragma once

#include <string>

#include "platform/base/notification_center.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"

// Process-wide contexts and context builders. The default context belongs to
// the main queue, the root saving context to its own private queue; the
// setters and ST_cleanUp run on the main thread, ST_defaultContext on any.

// Key of the working name in a context's user info.
inline constexpr const char* kNSManagedObjectContextWorkingName =
    "kNSManagedObjectContextWorkingName";

store::ContextPtr ST_defaultContext();
void ST_setDefaultContext(const store::ContextPtr& context);
store::ContextPtr ST_rootSavingContext();
void ST_setRootSavingContext(const store::ContextPtr& context);
// Root saving context over the coordinator and a main-queue default context
// above it; nothing when a default context exists.
void ST_initializeDefaultContextWithCoordinator(const store::CoordinatorPtr& coordinator);
// Schedules a reset of the default context on the main queue.
void ST_resetDefaultContext();
// Private-queue contexts: without parent, a child of the default context, a
// child of `parent`, or over a coordinator (null for a null coordinator).
store::ContextPtr ST_contextWithoutParent();
store::ContextPtr ST_context();
store::ContextPtr ST_contextWithParent(const store::ContextPtr& parent);
store::ContextPtr ST_newMainQueueContext();
store::ContextPtr ST_contextWithStoreCoordinator(const store::CoordinatorPtr& coordinator);
// Forgets the default context, then the root saving context.
void ST_cleanUp();

// Instance operations; call on the context's queue.
void ST_setWorkingName(const store::ContextPtr& context, const std::string& workingName);
// "UNNAMED" when never named.
std::string ST_workingName(const store::ContextPtr& context);
std::string ST_description(const store::ContextPtr& context);
// One line per context from this one up to the one without a parent.
std::string ST_parentChain(const store::ContextPtr& context);
// Inserted objects get permanent ids when the context is about to save.
void ST_obtainPermanentIDsBeforeSaving(const store::ContextPtr& context);
void ST_contextWillSave(const store::ContextNotification& notification);
