/*
 * Reports a base::Exception that escapes to std::terminate to a single process-wide handler, and
 * turns return addresses into readable stack lines. Setting the first non-null handler installs a
 * terminate hook once. The hook rethrows the active exception to learn its type, reports it, then
 * passes control to the terminate handler that was there before. Run loops and queues that catch
 * an escaped exception themselves call reportUncaughtException directly.
 */
#include "platform/base/uncaught_exception.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

namespace base {

namespace {

// Atomic so any thread may set or read the handler without a lock.
std::atomic<UncaughtExceptionHandler> gHandler{nullptr};
// Written once inside call_once, before the hook can run.
std::terminate_handler gPreviousTerminate = nullptr;
std::once_flag gTerminateHookOnce;

[[noreturn]] void onTerminate() {
  static std::atomic<bool> entered{false};
  // A second failure while reporting must not loop back into the handler.
  if (!entered.exchange(true)) {
    // Rethrowing is the only way to inspect the exception's type; anything that is not a
    // base::Exception is swallowed unreported.
    if (std::exception_ptr p = std::current_exception()) {
      try {
        std::rethrow_exception(p);
      } catch (const Exception& e) {
        reportUncaughtException(e);
      } catch (...) {
      }
    }
  }
  // The earlier handler normally ends the process; abort covers the case where there is none or it
  // returns.
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

std::string baseName(const char* path) {
  // Placeholder for an image whose path the loader did not give.
  if (!path || !*path) return "???";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

std::vector<void*> captureCallStack() {
  void* frames[128];
  // At most 128 frames are kept; deeper frames are dropped.
  const int n = backtrace(frames, 128);
  // Leave out this function's own frame.
  if (n <= 1) return {};
  return std::vector<void*>(frames + 1, frames + n);
}

// Each line reads index, image base name, zero-padded address, then the demangled symbol and the
// byte offset into it, e.g. "2   libapp.so   0x00007f3a1c2b4010 base::run + 48".
std::vector<std::string> symbolizeCallStack(const std::vector<void*>& addresses) {
  std::vector<std::string> lines;
  lines.reserve(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    Dl_info info{};
    const bool found = dladdr(addresses[i], &info) != 0;
    std::string image = found ? baseName(info.dli_fname) : "???";
    std::string symbol;
    std::uintptr_t offset = 0;
    if (found && info.dli_sname) {
      int status = -1;
      char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      // Falls back to the mangled name when demangling fails; free accepts the null result.
      symbol = status == 0 && demangled ? demangled : info.dli_sname;
      std::free(demangled);
      offset = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    } else {
      // No symbol: the offset into the image, as crash tools expect.
      symbol = image;
      offset = found ? address - reinterpret_cast<std::uintptr_t>(info.dli_fbase) : 0;
    }
    char head[96];
    std::snprintf(head, sizeof head, "%-4zu%-35s 0x%016" PRIxPTR " ", i, image.c_str(), address);
    lines.push_back(head + symbol + " + " + std::to_string(offset));
  }
  return lines;
}

UncaughtExceptionHandler uncaughtExceptionHandler() { return gHandler.load(); }

void setUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
  gHandler.store(handler);
  // The hook is installed only on the first non-null handler and is never removed; once the
  // handler is cleared, reporting does nothing and the previous terminate handler runs.
  if (handler) {
    std::call_once(gTerminateHookOnce,
                   [] { gPreviousTerminate = std::set_terminate(onTerminate); });
  }
}

void reportUncaughtException(const Exception& exception) {
  if (UncaughtExceptionHandler h = gHandler.load()) h(exception);
}

}  // namespace base
