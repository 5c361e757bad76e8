#pragma once

#include <optional>
#include <string>

namespace base {

class Error;

// A file the process could not write for want of room or of write access (a
// full disk, a file system without inodes to spare, a file or folder made
// read-only): what it is ("the store", "the settings"), its path and the
// message that says why. Whoever met it kept the file as it was.
struct WriteFailure {
  std::string what;
  std::string path;
  std::string message;
};

// Whether a system error (an errno value) is a want of room or of write
// access.
bool isWriteFailureErrno(int error);

// Notes a write failure of any part of the process; the first one since the
// last take is kept. Any thread.
void noteWriteFailure(std::string what, std::string path, std::string message);
// Notes it with the system's message when `error` (an errno value) is a want
// of room or of write access; whether it was.
bool noteWriteFailure(std::string what, std::string path, int error);
// Notes it when a file operation's error (its underlying POSIX error) is a
// want of room or of write access; whether it was.
bool noteWriteFailure(std::string what, std::string path, const Error& error);
// The first failure noted since the last call. Any thread.
std::optional<WriteFailure> takeWriteFailure();

}  // namespace base
