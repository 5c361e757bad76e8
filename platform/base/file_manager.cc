/*
 * Lays out the application sandbox and backs FileManager with POSIX calls: reading, writing,
 * moving, listing and removing files, with each failure reported as a Cocoa-domain Error that
 * carries the path and the POSIX error beneath it. Every sandbox path is built from
 * Sandbox::root(), which is the device settings' sandbox root or a folder in the user's data
 * directory, and createDirectories makes them in order while refusing links. Atomic writes go to a
 * temporary file in the same folder that is then renamed over the target, with an optional test
 * hook run midway. Extended attributes use the file system's user namespace and fall back to a
 * hidden property-list side file beside the file when that namespace is unsupported or forced for
 * tests. Listings hide side files, and moves and removals take them along.
 */
#include "platform/base/file_manager.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/base/device_settings.h"
#include "platform/base/own_file.h"
#include "platform/base/plist.h"

namespace base {

namespace fs = std::filesystem;

namespace {

// New files and folders are owner-only; fchmod and chmod run again after creation so the umask
// cannot narrow these modes.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;

// Set only by setSideFileExtendedAttributesForTesting; while true, the xattr calls are skipped and
// the side file is used.
std::atomic<bool> gSideFilesForced{false};
// Guards atomicWriteHook(). writeAtomically copies the hook under the lock and calls the copy
// unlocked, so the hook can itself write atomically or be replaced.
std::mutex gHookMutex;
// Never destroyed: the standard user defaults are written at exit.
std::function<void()>& atomicWriteHook() {
  static auto* hook = new std::function<void()>();
  return *hook;
}
// Serialises read-modify-write of side files within the process.
std::mutex gSideFileMutex;

// The underlying error of fileError: the code is the errno value and the description is strerror's
// text.
Error posixError(int code) {
  return Error::withDescription(kPOSIXErrorDomain, code, std::strerror(code));
}

// Maps an errno to a Cocoa file code, with separate tables for reading and writing. For example,
// ENOENT while writing gives kFileNoSuchFileError, ENOSPC gives kFileWriteOutOfSpaceError, and any
// unlisted errno gives the Unknown code of its side.
Error fileError(int posix, const std::string& path, bool reading) {
  std::int64_t code;
  if (reading) {
    code = posix == ENOENT                       ? kFileReadNoSuchFileError
           : (posix == EACCES || posix == EPERM) ? kFileReadNoPermissionError
                                                 : kFileReadUnknownError;
  } else {
    code = posix == ENOENT                                         ? kFileNoSuchFileError
           : posix == EEXIST                                       ? kFileWriteFileExistsError
           : (posix == EACCES || posix == EPERM || posix == EROFS) ? kFileWriteNoPermissionError
           : (posix == ENOSPC || posix == EDQUOT)                  ? kFileWriteOutOfSpaceError
                                                                   : kFileWriteUnknownError;
  }
  Error e = Error::withDescription(
      kCocoaErrorDomain, code,
      std::string(reading ? "The file couldn't be read: " : "The file couldn't be saved: ") +
          std::strerror(posix) + " (" + path + ")");
  // The path is stored under kFilePathErrorKey and the raw errno survives as the underlying error,
  // so callers can test either one.
  e.mutableUserInfo().set(kFilePathErrorKey, path);
  e.setUnderlyingError(posixError(posix));
  return e;
}

// Fills *error only when the caller gave one, and always returns false, so failing branches can
// end with `return fail(...)`.
bool fail(Error* error, int posix, const std::string& path, bool reading) {
  if (error) *error = fileError(posix, path, reading);
  return false;
}

// A file of the sandbox opened to be read as the program's own files are
// (base::openRegularFile): a link is not followed, and a pipe or a device,
// which a plain open would wait on, is refused. The descriptor, or -1.
int openForReading(const std::string& path, Error* error) {
  int posix = 0;
  // A failing system call comes back through posix. When posix stays 0, only the returned text
  // explains the refusal, and it becomes kFileReadUnknownError with the path attached.
  auto opened = openRegularFile(path, O_RDONLY, &posix);
  if (opened) return *opened;
  if (posix != 0) {
    fail(error, posix, path, true);
  } else if (error) {
    *error =
        Error::withDescription(kCocoaErrorDomain, kFileReadUnknownError,
                               "The file couldn't be read: " + opened.error() + " (" + path + ")");
    error->mutableUserInfo().set(kFilePathErrorKey, path);
  }
  return -1;
}

// Seconds plus nanoseconds as one double: 10 s and 500000000 ns give 10.5 seconds after 1970.
Date dateOf(const struct statx_timestamp& t) {
  return Date::fromTimeIntervalSince1970(static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9);
}

// $HOME, else the password database's entry.
std::string homeDirectory() {
  // Only an absolute $HOME is used; an empty or relative one falls through to the password
  // database.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, and then a 16384-byte buffer is used.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // Any lookup failure yields an empty string, and Sandbox::root turns that into an empty root.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return {};
  return found->pw_dir;
}

std::string join(const std::string& a, const char* b) { return (fs::path(a) / b).string(); }

// The hidden file beside `path` that holds its extended attributes where the
// file system has none.
std::string sideFilePath(const std::string& path) {
  // For example, /a/b/photo.jpg gives /a/b/.photo.jpg.xattrs.
  fs::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + ".xattrs")).string();
}

bool isSideFileName(const std::string& name) {
  // A side file name is "." + name + ".xattrs", so it has at least 9 characters, as in .a.xattrs.
  // A plain ".xattrs" or "..xattrs" is not matched. A user's own file that fits the pattern is
  // hidden from listings too.
  return name.size() > 8 && name[0] == '.' && name.ends_with(".xattrs");
}

// The two codes may or may not share a value depending on the platform; either one selects the
// side-file fallback.
bool unsupported(int e) { return e == ENOTSUP || e == EOPNOTSUPP; }

Dictionary readSideFile(const std::string& path) {
  Value v = PropertyListSerialization::propertyListWithContentsOfFile(sideFilePath(path));
  // Anything in the side file other than a dictionary reads as no attributes.
  return v.isDictionary() ? v.dictionary() : Dictionary();
}

bool writeSideFile(const std::string& path, const Dictionary& attributes, Error* error) {
  std::string side = sideFilePath(path);
  // When no attributes are left, the side file is deleted instead of written; a side file that is
  // already gone counts as success.
  if (attributes.empty()) {
    if (::unlink(side.c_str()) != 0 && errno != ENOENT) return fail(error, errno, side, false);
    return true;
  }
  auto xml = PropertyListSerialization::dataWithPropertyList(Value(attributes), error);
  // The side file is written atomically, so a concurrent reader sees either the old list or the
  // new one.
  return xml && FileManager::writeData(side, *xml, true, error);
}

bool writeAll(int fd, const char* p, std::size_t n) {
  // Continues after short writes and retries on EINTR. On any other error it returns false and
  // leaves errno for the caller.
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Creates one folder 0700 whatever the umask; an existing folder is kept as
// it is.
bool makeDirectory(const std::string& path, int* posix) {
  // mkdir's mode is reduced by the umask, so the later chmod restores exactly 0700. An existing
  // path fails here with EEXIST in *posix.
  if (::mkdir(path.c_str(), kDirectoryMode) != 0) {
    *posix = errno;
    return false;
  }
  ::chmod(path.c_str(), kDirectoryMode);
  return true;
}

// Every missing folder down to `path`.
bool makeDirectories(const std::string& path, int* posix) {
  struct stat st;
  // stat follows links, so a link to a folder counts as an existing folder. A file or other
  // non-folder anywhere on the way fails with EEXIST.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *posix = EEXIST;
    return false;
  }
  fs::path parent = fs::path(path).parent_path();
  // The parents are made first, top down. The check `parent != path` ends the recursion at "/",
  // whose parent is itself.
  if (!parent.empty() && parent != fs::path(path) && !makeDirectories(parent.string(), posix))
    return false;
  if (makeDirectory(path, posix)) return true;
  // EEXIST at this point means another process made the path after the stat above, which is
  // accepted only if it is a folder.
  if (*posix != EEXIST) return false;
  // Made by someone else meanwhile.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes a mkstemp file in the target's own folder, so the rename stays on one file system. For
// example, Library/x.plist is first written as Library/.x.plist.XXXXXX with the Xs replaced. The
// file is then fsynced, renamed over the target, and the folder is fsynced.
bool writeAtomically(const std::string& path, std::string_view bytes, Error* error) {
  fs::path target(path);
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return fail(error, errno, path, false);
  // Every failure after mkstemp closes and unlinks the temporary, which leaves the target
  // untouched and no temporary behind.
  auto abandon = [&](int e) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(error, e, path, false);
  };
  // A replaced file keeps its mode; a new one, or one in the place of no
  // file (a pipe, a link), is the user's alone.
  struct stat st;
  mode_t mode =
      ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : kFileMode;
  if (::fchmod(fd, mode) != 0) return abandon(errno);

  std::function<void()> hook;
  {
    std::lock_guard lock(gHookMutex);
    hook = atomicWriteHook();
  }
  // With a hook set, the bytes are written in two halves and the hook runs between them; 10 bytes
  // give 5 written, the hook, then 5 more. Meanwhile the target still holds its old contents.
  std::size_t half = hook ? bytes.size() / 2 : bytes.size();
  if (!writeAll(fd, bytes.data(), half)) return abandon(errno);
  if (hook) hook();
  if (!writeAll(fd, bytes.data() + half, bytes.size() - half)) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  // A failing close can mean the data was lost, so it fails the write. The descriptor is already
  // released, so abandon is not used here and only the temporary is unlinked.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return fail(error, e, path, false);
  }
  // rename replaces the target in one step; readers see the old file or the new one, never a mix.
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return fail(error, e, path, false);
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure to open or sync the folder is ignored, because the data is already in place under
  // the target's name.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace

std::string Sandbox::root() {
  // Each call reads a fresh settings snapshot, so a later setDevice moves every sandbox path.
  std::string root = device()->sandboxRoot;
  if (!root.empty()) return root;
  // The user's own data folder, never a shared one that another user could
  // prepare in advance.
  fs::path data;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    data = xdg;
  } else {
    std::string home = homeDirectory();
    if (home.empty()) return {};
    data = fs::path(home) / ".local" / "share";
  }
  // With no sandbox root, no absolute $XDG_DATA_HOME and no home directory, the root is empty, and
  // createDirectories then fails with ENOENT.
  return (data / "kvt-sandbox").string();
}

// Every sandbox folder is recomputed from root() on each call, with no caching.
std::string Sandbox::documentsDirectory() { return join(root(), "Documents"); }
std::string Sandbox::libraryDirectory() { return join(root(), "Library"); }
std::string Sandbox::cachesDirectory() { return join(libraryDirectory(), "Caches"); }
std::string Sandbox::applicationSupportDirectory() {
  return join(libraryDirectory(), "Application Support");
}
std::string Sandbox::preferencesDirectory() { return join(libraryDirectory(), "Preferences"); }
std::string Sandbox::temporaryDirectory() { return join(root(), "tmp"); }

std::string Sandbox::pathForDirectory(SearchPathDirectory directory) {
  switch (directory) {
    case SearchPathDirectory::Library:
      return libraryDirectory();
    case SearchPathDirectory::Documents:
      return documentsDirectory();
    case SearchPathDirectory::Caches:
      return cachesDirectory();
    case SearchPathDirectory::ApplicationSupport:
      return applicationSupportDirectory();
  }
  // A value outside the four named cases yields an empty path.
  return {};
}

bool Sandbox::createDirectories(Error* error) {
  std::string top = root();
  if (top.empty()) return fail(error, ENOENT, top, false);
  if (!FileManager::createDirectoryAtPath(top, true, error)) return false;
  struct stat st;
  if (::stat(top.c_str(), &st) != 0) return fail(error, errno, top, false);
  // This is checked after creation, so a root that already existed but belongs to another user is
  // refused with EACCES and its own description.
  if (st.st_uid != ::geteuid()) {
    if (error) {
      *error = fileError(EACCES, top, false);
      error->mutableUserInfo().set(kLocalizedDescriptionKey,
                                   "The sandbox folder belongs to another user (" + top + ")");
    }
    return false;
  }
  // The sandbox's own folders, each after the one it lies in; never followed
  // where one is a link, so that nothing is written into the folder it names.
  for (const std::string& dir :
       {documentsDirectory(), libraryDirectory(), cachesDirectory(), applicationSupportDirectory(),
        preferencesDirectory(), temporaryDirectory()}) {
    struct stat own;
    // When lstat fails because the folder is absent, the code falls through to creating it.
    if (::lstat(dir.c_str(), &own) == 0 && !S_ISDIR(own.st_mode)) {
      if (error) {
        *error = fileError(ENOTDIR, dir, false);
        error->mutableUserInfo().set(kLocalizedDescriptionKey,
                                     "The sandbox folder " + dir + " is " +
                                         (S_ISLNK(own.st_mode) ? "a symbolic link" : "no folder"));
      }
      return false;
    }
    if (!FileManager::createDirectoryAtPath(dir, true, error)) return false;
  }
  return true;
}

Dictionary FileAttributes::dictionary() const {
  // Type::Other is reported as kFileTypeUnknown, and the size is stored as a signed 64-bit
  // integer.
  const char* typeName = type == Type::Regular        ? kFileTypeRegular
                         : type == Type::Directory    ? kFileTypeDirectory
                         : type == Type::SymbolicLink ? kFileTypeSymbolicLink
                                                      : kFileTypeUnknown;
  return Dictionary{{kFileType, typeName},
                    {kFileSize, static_cast<std::int64_t>(size)},
                    {kFileModificationDate, modificationDate},
                    {kFileCreationDate, creationDate},
                    {kFilePosixPermissions, permissions}};
}

MappedFile::~MappedFile() {
  // A zero-length file is never mapped and has a null address, so nothing is unmapped for it.
  if (address_ && size_) ::munmap(address_, size_);
}

bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) {
  struct stat st;
  // stat follows links: a dangling link reports no file, and a link to a folder reports a folder.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                        Error* error) {
  if (path.empty()) return fail(error, ENOENT, path, false);
  int posix = 0;
  if (withIntermediateDirectories) {
    // Trailing slashes are trimmed so that "a/b/" has no empty last component, while a lone "/" is
    // kept.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (makeDirectories(trimmed, &posix)) return true;
    return fail(error, posix, path, false);
  }
  if (!makeDirectory(path, &posix)) return fail(error, posix, path, false);
  return true;
}

bool FileManager::removeItemAtPath(const std::string& path, Error* error) {
  struct stat st;
  // lstat first, so a missing path fails with its errno instead of succeeding quietly inside
  // remove_all; a link is removed, not its target.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0)
    return fail(error, path.empty() ? ENOENT : errno, path, false);
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail(error, ec.value(), path, false);
  // For anything but a folder, the side file beside it is removed too, and a failure there is
  // ignored.
  if (!S_ISDIR(st.st_mode)) ::unlink(sideFilePath(path).c_str());
  return true;
}

bool FileManager::moveItemAtPath(const std::string& from, const std::string& to, Error* error) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return fail(error, errno, from, false);
  // An existing destination is refused with EEXIST, where rename alone would replace it.
  if (::lstat(to.c_str(), &st) == 0) return fail(error, EEXIST, to, false);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // EXDEV means the move crosses file systems. The copy keeps links as links, and a partial copy
    // is removed if the copy fails.
    if (errno != EXDEV) return fail(error, errno, from, false);
    // Another file system: copy, then remove the original.
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      fs::remove_all(to, ec);
      return fail(error, EXDEV, from, false);
    }
    // A failure to remove the original is ignored, so both copies can remain.
    fs::remove_all(from, ec);
  }
  // The side file follows the item by the same recursive move, and a failure there does not fail
  // the move.
  std::string side = sideFilePath(from);
  if (::access(side.c_str(), F_OK) == 0) {
    Error ignored;
    moveItemAtPath(side, sideFilePath(to), &ignored);
  }
  return true;
}

std::optional<FileAttributes> FileManager::attributesOfItemAtPath(const std::string& path,
                                                                  Error* error) {
  struct statx sx;
  // AT_SYMLINK_NOFOLLOW describes a link itself, not its target.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) !=
      0) {
    fail(error, errno, path, true);
    return std::nullopt;
  }
  FileAttributes a;
  mode_t mode = sx.stx_mode;
  a.type = S_ISREG(mode)   ? FileAttributes::Type::Regular
           : S_ISDIR(mode) ? FileAttributes::Type::Directory
           : S_ISLNK(mode) ? FileAttributes::Type::SymbolicLink
                           : FileAttributes::Type::Other;
  a.size = sx.stx_size;
  a.permissions = mode & 07777;
  a.modificationDate = dateOf(sx.stx_mtime);
  // When the file system gives no birth time, the earlier of the modification and status-change
  // times is used as the creation date.
  if (sx.stx_mask & STATX_BTIME)
    a.creationDate = dateOf(sx.stx_btime);
  else
    a.creationDate = std::min(dateOf(sx.stx_mtime), dateOf(sx.stx_ctime));
  return a;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(
    const std::string& path, Error* error) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    fail(error, ec.value(), path, true);
    return std::nullopt;
  }
  std::vector<std::string> names;
  // On an error, increment(ec) sets ec and turns the iterator into the end iterator, so the loop
  // stops and ec is checked once afterwards.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!isSideFileName(name)) names.push_back(std::move(name));
  }
  if (ec) {
    fail(error, ec.value(), path, true);
    return std::nullopt;
  }
  // Names are sorted by byte order, so results do not depend on the order the folder yields them.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<std::string>> FileManager::subpathsOfDirectoryAtPath(
    const std::string& path, Error* error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(path, ec);
  if (ec) {
    fail(error, ec.value(), path, true);
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (isSideFileName(it->path().filename().string())) continue;
    // Each path is relative to `path`: a/b/c under a gives b/c. Side files in subfolders are left
    // out as well.
    paths.push_back(fs::relative(it->path(), path, ec).string());
  }
  if (ec) {
    fail(error, ec.value(), path, true);
    return std::nullopt;
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::optional<Data> FileManager::contentsAtPath(const std::string& path, Error* error) {
  int fd = openForReading(path, error);
  if (fd < 0) return std::nullopt;
  Data out;
  // A 64 KiB buffer on the stack; the loop reads until end of file and retries on EINTR.
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      fail(error, e, path, true);
      return std::nullopt;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

std::shared_ptr<const MappedFile> FileManager::mappedContentsOfFile(const std::string& path,
                                                                    Error* error) {
  int fd = openForReading(path, error);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    fail(error, e, path, true);
    return nullptr;
  }
  // A file of size 0 yields a MappedFile with a null address. The descriptor is closed once
  // mapped, and the private read-only mapping stays valid after the close.
  auto size = static_cast<std::size_t>(st.st_size);
  void* address = nullptr;
  if (size > 0) {
    address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
      int e = errno;
      ::close(fd);
      fail(error, e, path, true);
      return nullptr;
    }
  }
  ::close(fd);
  return std::shared_ptr<const MappedFile>(new MappedFile(address, size));
}

bool FileManager::writeData(const std::string& path, std::string_view bytes, bool atomically,
                            Error* error) {
  if (path.empty()) return fail(error, ENOENT, path, false);
  if (atomically) return writeAtomically(path, bytes, error);
  bool created = true;
  // O_EXCL first tells a new file from an existing one: a new file gets 0600, while an existing
  // one is truncated and keeps its mode. A non-atomic write that fails partway leaves the file
  // truncated or partly written.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  if (fd < 0) return fail(error, errno, path, false);
  if (created) ::fchmod(fd, kFileMode);
  if (!writeAll(fd, bytes.data(), bytes.size())) {
    int e = errno;
    ::close(fd);
    return fail(error, e, path, false);
  }
  if (::close(fd) != 0) return fail(error, errno, path, false);
  return true;
}

bool FileManager::writeData(const std::string& path, const Data& bytes, bool atomically,
                            Error* error) {
  return writeData(path,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   atomically, error);
}

bool FileManager::setExtendedAttribute(const std::string& path, const std::string& name,
                                       const Data& value, Error* error) {
  // The file must exist. The system attribute name is "user." + name, while the side file stores
  // the bare name.
  if (::access(path.c_str(), F_OK) != 0) return fail(error, errno, path, false);
  if (!gSideFilesForced) {
    std::string key = "user." + name;
    if (::setxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) == 0) return true;
    if (!unsupported(errno)) return fail(error, errno, path, false);
  }
  // Held across the read and the write of the side file, so two setters in this process cannot
  // drop each other's keys.
  std::lock_guard lock(gSideFileMutex);
  Dictionary attributes = readSideFile(path);
  attributes.set(name, Value(value));
  return writeSideFile(path, attributes, error);
}

std::optional<Data> FileManager::extendedAttribute(const std::string& path, const std::string& name,
                                                   Error* error) {
  if (!gSideFilesForced) {
    std::string key = "user." + name;
    for (;;) {
      // A zero-size call returns the value's length. ENODATA or missing support falls through to
      // the side file, so an attribute stored there earlier is still found.
      ssize_t n = ::getxattr(path.c_str(), key.c_str(), nullptr, 0);
      if (n < 0) {
        if (unsupported(errno) || errno == ENODATA) break;
        fail(error, errno, path, true);
        return std::nullopt;
      }
      Data value(static_cast<std::size_t>(n));
      ssize_t got = ::getxattr(path.c_str(), key.c_str(), value.data(), value.size());
      if (got < 0 && errno == ERANGE) continue;  // grew between the two calls
      if (got < 0) {
        if (errno == ENODATA) break;
        fail(error, errno, path, true);
        return std::nullopt;
      }
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
  }
  // Only the side-file path checks that the file exists, so a missing file is reported even where
  // the system call failed for lack of support.
  if (::access(path.c_str(), F_OK) != 0) {
    fail(error, errno, path, true);
    return std::nullopt;
  }
  std::lock_guard lock(gSideFileMutex);
  Dictionary attributes = readSideFile(path);
  // A name that is missing or not stored as data reads as no value, and *error is left untouched.
  if (const Value* v = attributes.find(name); v && v->isData()) return v->data();
  return std::nullopt;
}

bool FileManager::hasExtendedAttribute(const std::string& path, const std::string& name) {
  // Any failure, a missing file included, counts as the attribute being absent.
  return extendedAttribute(path, name).has_value();
}

bool FileManager::removeExtendedAttribute(const std::string& path, const std::string& name,
                                          Error* error) {
  if (!gSideFilesForced) {
    std::string key = "user." + name;
    if (::removexattr(path.c_str(), key.c_str()) == 0) return true;
    if (!unsupported(errno) && errno != ENODATA) return fail(error, errno, path, false);
  }
  std::lock_guard lock(gSideFileMutex);
  Dictionary attributes = readSideFile(path);
  // A name found in neither place fails with a bare POSIX ENODATA error, not a Cocoa file error.
  if (!attributes.remove(name)) {
    if (error) *error = posixError(ENODATA);
    return false;
  }
  return writeSideFile(path, attributes, error);
}

// Takes effect for the next call on any thread, because the flag is atomic.
void FileManager::setSideFileExtendedAttributesForTesting(bool on) { gSideFilesForced = on; }

void FileManager::setAtomicWriteHookForTesting(std::function<void()> hook) {
  // Takes the same lock writeAtomically uses to copy the hook, so a write that is already running
  // keeps the hook it copied.
  std::lock_guard lock(gHookMutex);
  atomicWriteHook() = std::move(hook);
}

}  // namespace base
