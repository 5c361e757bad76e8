/*
 * Keeps one process-wide record of the first write failure noted since the last take, guarded by a
 * mutex. The errno and Error overloads filter through isWriteFailureErrno before reaching the
 * string overload that stores the record. takeWriteFailure hands the record back and clears it, so
 * the next note is kept again.
 */
#include "platform/base/write_failure.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/base/error.h"

namespace base {

namespace {

struct WriteFailures {
  std::mutex mutex;
  std::optional<WriteFailure> first;
};

WriteFailures& writeFailures() {
  // The holder is allocated once and never deleted here, so it outlives static destruction.
  static auto* failures = new WriteFailures();  // reached from exit-time destructors
  return *failures;
}

}  // namespace

bool isWriteFailureErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

void noteWriteFailure(std::string what, std::string path, std::string message) {
  auto& f = writeFailures();
  std::lock_guard lock(f.mutex);
  // While a failure is held, later notes are dropped, so the record stays the earliest one until
  // it is taken.
  if (!f.first) f.first = WriteFailure{std::move(what), std::move(path), std::move(message)};
}

bool noteWriteFailure(std::string what, std::string path, int error) {
  if (!isWriteFailureErrno(error)) return false;
  noteWriteFailure(std::move(what), std::move(path), std::string(std::strerror(error)));
  return true;
}

bool noteWriteFailure(std::string what, std::string path, const Error& error) {
  const Error* posix = error.underlyingError();
  // An error with no underlying error, or whose underlying error is not POSIX, returns false and
  // notes nothing.
  if (!posix || posix->domain() != kPOSIXErrorDomain) return false;
  return noteWriteFailure(std::move(what), std::move(path), static_cast<int>(posix->code()));
}

std::optional<WriteFailure> takeWriteFailure() {
  auto& f = writeFailures();
  std::lock_guard lock(f.mutex);
  // exchange returns the held failure and leaves nullopt in its place.
  return std::exchange(f.first, std::nullopt);
}

}  // namespace base
