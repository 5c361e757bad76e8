#pragma once

#include <functional>
#include <string>

namespace base {

// True on the process's main thread (the thread that runs the main run loop).
bool isMainThread();
// Makes the calling thread the main thread; tests that drive the main loop
// from another thread call it there. Defaults to the process's first thread.
void setMainThread();

// Names the calling thread (shown in logs; the kernel keeps 15 bytes of it).
void setCurrentThreadName(const std::string& name);
std::string currentThreadName();
// A small, stable number for the calling thread (the kernel thread id).
unsigned long long currentThreadID();

// Stops the process with a message naming `what` and the calling thread.
// Reached through the checks below, which debug and sanitizer builds keep
// and release builds compile away.
[[noreturn]] void threadCheckFailed(const char* what, const char* expected);

// A class or call written down as "main thread only" checks it with
// KVT_CHECK_MAIN_THREAD("ui::View::addSubview").
#ifdef NDEBUG
#define KVT_CHECK_MAIN_THREAD(what) ((void)0)
#define KVT_CHECK_THREAD(what, ok, expected) ((void)0)
#else
#define KVT_CHECK_MAIN_THREAD(what) \
  (::base::isMainThread() ? (void)0 : ::base::threadCheckFailed(what, "the main thread"))
// For "own thread" rules: `ok` says whether the caller is on the right one.
#define KVT_CHECK_THREAD(what, ok, expected) \
  ((ok) ? (void)0 : ::base::threadCheckFailed(what, expected))
#endif

// Where to run a block: a queue, a run loop, or inline. Lower layers take one
// so they can deliver on a queue without depending on the run loop module.
using Executor = std::function<void(std::function<void()>)>;

}  // namespace base
