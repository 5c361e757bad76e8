/*
 * Keeps one private child of the default context per non-main thread in a thread_local, made on
 * that thread's first call; the main thread always uses the default context.
 */
#include "foundation/persistence/managed_object_context_store_threading.h"

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "platform/base/thread.h"

namespace {
// The worker thread's own context ("StoreStack_NSManagedObjectContextForThreadKey"),
// released with the thread.
thread_local store::ContextPtr tlsThreadContext;
}  // namespace

store::ContextPtr ST_contextForCurrentThread() {
  if (base::isMainThread()) return ST_defaultContext();
  // The child is made once per thread, with whatever default exists then (none gives no parent),
  // and is not reparented later.
  if (!tlsThreadContext) tlsThreadContext = ST_contextWithParent(ST_defaultContext());
  return tlsThreadContext;
}

void ST_resetContextForCurrentThread() {
  store::ContextPtr context = ST_contextForCurrentThread();
  // On the main thread this resets the default context.
  if (context) context->performAndWait([&] { context->reset(); });
}
