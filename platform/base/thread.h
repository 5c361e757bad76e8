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

// Where to run a block: a queue, a run loop, or inline. Lower layers take one
// so they can deliver on a queue without depending on the run loop module.
using Executor = std::function<void(std::function<void()>)>;

}  // namespace base
