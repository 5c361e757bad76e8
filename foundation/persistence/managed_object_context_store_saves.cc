/*
 * Saves contexts, either at once or asynchronously up a chain of contexts. Every failure passes
 * through `report`, which prefers the caller's handler and otherwise falls back to
 * StoreStack::handleErrors. The asynchronous chains call ST_saveWithErrorCallback inside their own
 * perform block and then schedule the next context: the parent, or the root saving context for the
 * default context. A failed save is reported, and the chain still goes on to the next level before
 * the completion is queued on the main queue.
 */
#include "foundation/persistence/managed_object_context_store_saves.h"

#include <exception>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/store/errors.h"

using store::ContextPtr;

namespace {

// An exception becomes a save error in the Cocoa domain, with the exception's message as its
// description.
base::Error errorFromException(const std::exception& e) {
  return base::Error::withDescription(base::kCocoaErrorDomain, store::kPersistentStoreSaveError,
                                      e.what());
}

void report(const StoreErrorHandler& handler, const base::Error& error) {
  if (handler) {
    handler(error);
  } else {
    StoreStack::handleErrors(error);
  }
}

// The asynchronous steps must not break the chain: a failure of any kind is
// reported as a failed save, so the completion still runs.
void saveReportingEverything(const ContextPtr& context, const StoreErrorHandler& handler) {
  // ST_saveWithErrorCallback catches only base::Exception. This outer catch takes any other
  // std::exception, so the chain goes on.
  try {
    ST_saveWithErrorCallback(context, handler);
  } catch (const std::exception& e) {
    report(handler, errorFromException(e));
  }
}

void completeOnMain(StoreCompletion completion) {
  // A null completion is dropped. Otherwise the completion always runs later on the main queue,
  // even when this is called from the main thread.
  if (completion) rl::mainQueue()->async(std::move(completion));
}

}  // namespace

void ST_save(const ContextPtr& context) { ST_saveWithErrorCallback(context, nullptr); }

void ST_saveWithErrorCallback(const ContextPtr& context, const StoreErrorHandler& handler) {
  if (!context) return;
  // `saved` starts true, so a context without changes returns without reporting anything.
  bool saved = true;
  base::Error error;
  bool hadChanges = false;
  context->performAndWait([&] {
    hadChanges = context->hasChanges();
    if (!hadChanges) return;
    try {
      saved = context->save(&error);
    } catch (const base::Exception& e) {
      saved = false;
      error = errorFromException(e);
    }
  });
  // Nothing is reported when there was nothing to save or the save succeeded.
  if (!hadChanges || saved) return;
  report(handler, error);
}

void ST_saveNestedContexts(const ContextPtr& context) {
  ST_saveNestedContextsErrorHandler(context, nullptr, nullptr);
}

void ST_saveNestedContextsErrorHandler(const ContextPtr& context, StoreErrorHandler handler) {
  ST_saveNestedContextsErrorHandler(context, std::move(handler), nullptr);
}

void ST_saveNestedContextsErrorHandler(const ContextPtr& context, StoreErrorHandler handler,
                                       StoreCompletion completion) {
  // A null context still runs the completion, so a caller waiting for it is answered.
  if (!context) {
    completeOnMain(std::move(completion));
    return;
  }
  // perform() holds the context until its block has run.
  context->perform([context, handler = std::move(handler), completion = std::move(completion)] {
    saveReportingEverything(context, handler);
    ContextPtr parent = context->parentContext();
    if (parent) {
      // The recursive call queues its own perform on the parent, so the parent's save runs in a
      // block queued from this one.
      parent->perform([parent, handler, completion] {
        ST_saveNestedContextsErrorHandler(parent, handler, completion);
      });
    } else {
      completeOnMain(completion);
    }
  });
}

void ST_saveInBackgroundCompletion(const ContextPtr& context, StoreCompletion completion) {
  ST_saveInBackgroundErrorHandler(context, nullptr, std::move(completion));
}

void ST_saveInBackgroundErrorHandler(const ContextPtr& context, StoreErrorHandler handler) {
  ST_saveInBackgroundErrorHandler(context, std::move(handler), nullptr);
}

void ST_saveInBackgroundErrorHandler(const ContextPtr& context, StoreErrorHandler handler,
                                     StoreCompletion completion) {
  if (!context) {
    completeOnMain(std::move(completion));
    return;
  }
  context->perform([context, handler = std::move(handler), completion = std::move(completion)] {
    saveReportingEverything(context, handler);
    // Only the default context goes on to the root, and only when the root is a different context.
    // The root itself is not the default, so it completes after its own save. Example: default
    // saves, root saves, then the completion runs.
    ContextPtr root = ST_rootSavingContext();
    if (context == ST_defaultContext() && root && root != context) {
      ST_saveInBackgroundErrorHandler(root, handler, completion);
    } else {
      completeOnMain(completion);
    }
  });
}
