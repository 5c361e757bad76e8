/*
 * Opens files only when they are regular files: each path is checked with lstat before opening and
 * with fstat afterwards on the open descriptor. openOwnFile creates or opens a file that must
 * belong to the effective user, have a single name and mode 0600. writeOwnFile and readRegularFile
 * build on these two, and makeOwnFolder makes or accepts a folder. Failures come back as
 * Unexpected text, with an optional errno out-parameter.
 */
#include "platform/base/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

namespace {

// Yields text such as "it is a pipe".
std::string notARegularFile(mode_t mode) { return "it is " + kindOfFile(mode); }

Unexpected<std::string> systemFailure(int error) {
  return Unexpected(std::string(std::strerror(error)));
}

// The flags every open here takes: no link followed, no wait on a pipe or
// a device, nothing handed to a child.
constexpr int kSafeOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

}  // namespace

std::string kindOfFile(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

Expected<int> openRegularFile(const std::string& path, int flags, int* systemError) {
  auto failed = [systemError](int error) {
    // `systemError` gets the errno for system failures and 0 when the path is the wrong kind, so a
    // caller can tell the two apart.
    if (systemError) *systemError = error;
    return systemFailure(error);
  };
  auto otherKind = [systemError](mode_t mode) {
    if (systemError) *systemError = 0;
    return Unexpected(notARegularFile(mode));
  };
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return failed(errno);
  // lstat reports a symbolic link as a link rather than its target.
  if (!S_ISREG(st.st_mode)) return otherKind(st.st_mode);
  // O_CREAT is stripped, so this call never creates a file.
  const int fd = ::open(path.c_str(), (flags & ~O_CREAT) | kSafeOpenFlags);
  if (fd < 0) {
    // With O_NOFOLLOW, ELOOP means the path turned into a link after the lstat.
    if (errno == ELOOP) return otherKind(S_IFLNK);
    return failed(errno);
  }
  // Something else may have taken its place since the look.
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  // fstat checks the object actually opened, not whatever the path names now.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return otherKind(st.st_mode);
  }
  return fd;
}

std::string otherKindOfFileAt(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return notARegularFile(st.st_mode);
}

Expected<int> openOwnFile(const std::string& path, OwnFileOpening how) {
  // Write access is always asked for; `read` adds read access.
  const int access = (how.read ? O_RDWR : O_WRONLY) | (how.append ? O_APPEND : 0);
  struct stat st;
  int fd = -1;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return systemFailure(errno);
    // O_EXCL fails if anything, including a link, exists by now. The 0600 mode is subject to the
    // umask and is checked again below.
    fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | kSafeOpenFlags, 0600);
    // Made by someone else meanwhile: looked at as any file that was there.
    if (fd < 0 && errno != EEXIST) return systemFailure(errno);
  }
  // Reached when lstat found something, or when creation lost a race to another file.
  if (fd < 0) {
    auto opened = openRegularFile(path, access);
    // Errors from openRegularFile pass through unchanged.
    if (!opened) return opened;
    fd = *opened;
  }
  auto refuse = [fd](std::string why) {
    ::close(fd);
    return Unexpected(std::move(why));
  };
  if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
  if (st.st_uid != ::geteuid()) return refuse("it belongs to another user");
  // A file with more than one name is refused, even if it is the user's own.
  if (st.st_nlink > 1)
    return refuse("it is a file of " + std::to_string(st.st_nlink) + " names (hard links)");
  // Any permission bits other than exactly 0600, setuid and sticky included, are reset.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return refuse(std::strerror(errno));
  // Truncation comes after every check, so a refused file is never emptied.
  if (how.truncate && ::ftruncate(fd, 0) != 0) return refuse(std::strerror(errno));
  return fd;
}

Expected<void> writeOwnFile(const std::string& path, std::string_view bytes) {
  auto opened = openOwnFile(path, {.truncate = true});
  if (!opened) return Unexpected(opened.error());
  const int fd = *opened;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Interrupted writes are retried. A write of zero bytes counts as EIO, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return systemFailure(error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A failure reported by close is returned too, after all bytes were written.
  if (::close(fd) != 0) return systemFailure(errno);
  return {};
}

Expected<std::string> readRegularFile(const std::string& path, std::size_t limit,
                                      int* systemError) {
  auto opened = openRegularFile(path, O_RDONLY, systemError);
  if (!opened) return Unexpected(opened.error());
  const int fd = *opened;
  // At most `limit` bytes are read, and a longer file is cut off silently; a limit of 0 gives an
  // empty string without reading.
  std::string text(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, text.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      if (systemError) *systemError = error;
      return systemFailure(error);
    }
    // End of file.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Drops the unused tail of the buffer.
  text.resize(got);
  return text;
}

Expected<void> makeOwnFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    ::chmod(path.c_str(), 0700);
    return {};
  }
  if (errno != EEXIST) return systemFailure(errno);
  struct stat st;
  // lstat, so a link to a folder is not taken for a folder.
  if (::lstat(path.c_str(), &st) != 0) return systemFailure(errno);
  // An existing folder is accepted with whatever owner and mode it has.
  if (S_ISDIR(st.st_mode)) return {};
  if (S_ISREG(st.st_mode)) return Unexpected(std::string("it is a file, not a folder"));
  return Unexpected(notARegularFile(st.st_mode));
}

}  // namespace base
