#pragma once

#include "platform/store/context.h"

// The calling thread's context: the default context on the main thread, else
// a private child of the default context kept for the thread's lifetime.
store::ContextPtr ST_contextForCurrentThread();
// Resets the calling thread's context (on its queue).
void ST_resetContextForCurrentThread();
