#pragma once

#include "platform/base/error.h"

namespace base {

// Called with a base::Exception that nothing caught, before the process
// stops. The exception carries the call stack it was made on.
using UncaughtExceptionHandler = void (*)(const Exception&);

// The process's handler (none at first). Setting one also makes a
// base::Exception that escapes a thread's top reach it before the process
// terminates as it otherwise would. Any thread.
UncaughtExceptionHandler uncaughtExceptionHandler();
void setUncaughtExceptionHandler(UncaughtExceptionHandler handler);

// For run loops and queues that catch what escapes a task: hands the
// exception to the handler, if there is one. The caller then terminates.
void reportUncaughtException(const Exception& exception);

}  // namespace base
