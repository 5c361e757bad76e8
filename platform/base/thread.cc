/*
 * Caches the calling thread's kernel id and name for log lines, and decides which thread counts as
 * main. isMainThread compares against an id stored by setMainThread, or against the process id
 * when none was stored, since the first thread's kernel id equals the process id.
 * threadCheckFailed prints the caller's name and id, then aborts.
 */
#include "platform/base/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace base {

namespace {
// Zero means setMainThread has not run; a kernel thread id is never zero.
std::atomic<long> gMainTid{0};
thread_local std::string tName;
}  // namespace

// Both are asked on every log line: ask the kernel once per thread and process.
unsigned long long currentThreadID() {
  thread_local const auto tid = static_cast<unsigned long long>(syscall(SYS_gettid));
  return tid;
}

bool isMainThread() {
  static const long pid = static_cast<long>(getpid());
  long main = gMainTid.load(std::memory_order_relaxed);
  long self = static_cast<long>(currentThreadID());
  // Example: in process 4100 with no id stored, the first thread (tid 4100) is main; after
  // setMainThread on tid 4123, only tid 4123 is.
  return main ? self == main : self == pid;
}

void setMainThread() { gMainTid.store(static_cast<long>(currentThreadID())); }

void setCurrentThreadName(const std::string& name) {
  // The full name stays in the thread-local for logs, because the kernel keeps 15 bytes plus the
  // terminator.
  tName = name;
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string currentThreadName() {
  // Lookup order: the full name set here, then "main", then whatever name the kernel holds.
  if (!tName.empty()) return tName;
  if (isMainThread()) return "main";
  char buf[16] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

void threadCheckFailed(const char* what, const char* expected) {
  std::fprintf(stderr, "thread check failed: %s is for %s, called on thread \"%s\" (%llu)\n", what,
               expected, currentThreadName().c_str(), currentThreadID());
  std::fflush(stderr);
  std::abort();
}

}  // namespace base
