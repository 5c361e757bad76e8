#pragma once

#include "foundation/persistence/store_stack.h"
#include "platform/store/context.h"

// Saves of a context. None returns a result: failures reach the handler (or
// StoreStack::handleErrors) and completions run on the main queue. Any
// thread; the synchronous ones wait for the context's queue.

// Saves now on the context's queue; nothing happens without changes.
void ST_save(const store::ContextPtr& context);
void ST_saveWithErrorCallback(const store::ContextPtr& context, const StoreErrorHandler& handler);

// Saves asynchronously on each context's queue up the parent chain; the
// completion runs once on the main queue after the top context's attempt,
// also when nothing changed or a save failed.
void ST_saveNestedContexts(const store::ContextPtr& context);
void ST_saveNestedContextsErrorHandler(const store::ContextPtr& context, StoreErrorHandler handler);
void ST_saveNestedContextsErrorHandler(const store::ContextPtr& context, StoreErrorHandler handler,
                                       StoreCompletion completion);

// Saves asynchronously; the default context continues into the root saving
// context, other contexts only into their parent.
void ST_saveInBackgroundCompletion(const store::ContextPtr& context, StoreCompletion completion);
void ST_saveInBackgroundErrorHandler(const store::ContextPtr& context, StoreErrorHandler handler);
void ST_saveInBackgroundErrorHandler(const store::ContextPtr& context, StoreErrorHandler handler,
                                     StoreCompletion completion);
