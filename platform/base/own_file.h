#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/expected.h"

namespace base {

// Opening the program's own files in folders a user may have filled with
// anything: a symbolic link is never followed, a pipe or a device never
// waited on, and a file is looked at (lstat) before it is opened and again
// (fstat) once it is. Errors say what is in the way ("it is a pipe") or
// give the system's message. Any thread.

// What a file of this mode is, in words, where only a regular file will
// do: "a symbolic link", "a folder", "a pipe", "a socket", "a device".
std::string kindOfFile(mode_t mode);

// Opens an existing regular file with `flags` (O_RDONLY, O_WRONLY |
// O_APPEND, ...; never O_CREAT): the descriptor, to be closed by the caller.
// On a failure, `systemError` (when given) is the system's error number
// (ENOENT for a missing file), or 0 when a file of another kind is there.
Expected<int> openRegularFile(const std::string& path, int flags, int* systemError = nullptr);

// What is at `path` when something other than a regular file is there
// ("it is a pipe", in openRegularFile's words), looked at with lstat;
// empty for a regular file and for nothing there.
std::string otherKindOfFileAt(const std::string& path);

// How openOwnFile opens.
struct OwnFileOpening {
  bool read = false;      // for reading too
  bool append = false;    // every write at the end
  bool truncate = false;  // emptied once the file has passed the checks
};

// Opens for writing a file that the program makes and alone writes (a lock,
// a log, a note it keeps): made 0600 where missing, whatever the umask; an
// existing one only when it is a regular file of this user with no other
// name (a hard link would carry the writes outside its folder), and set to
// 0600 before anything is written. The descriptor, to be closed by the
// caller.
Expected<int> openOwnFile(const std::string& path, OwnFileOpening how = {});

// Makes `bytes` the whole of a file of the program's own, opened as
// openOwnFile opens it.
Expected<void> writeOwnFile(const std::string& path, std::string_view bytes);

// At most `limit` bytes from the start of a regular file, opened as
// openRegularFile opens it; `systemError` as there.
Expected<std::string> readRegularFile(const std::string& path, std::size_t limit,
                                      int* systemError = nullptr);

// Makes a folder of the program's own (0700, whatever the umask) where
// missing; an existing one must be a folder itself, not a link to one.
Expected<void> makeOwnFolder(const std::string& path);

}  // namespace base
