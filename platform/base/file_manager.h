#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/error.h"
#include "platform/base/value.h"

namespace base {

// File error codes (kCocoaErrorDomain); the POSIX error is the underlying error.
inline constexpr std::int64_t kFileNoSuchFileError = 4;
inline constexpr std::int64_t kFileReadUnknownError = 256;
inline constexpr std::int64_t kFileReadNoPermissionError = 257;
inline constexpr std::int64_t kFileReadNoSuchFileError = 260;
inline constexpr std::int64_t kFileWriteUnknownError = 512;
inline constexpr std::int64_t kFileWriteNoPermissionError = 513;
inline constexpr std::int64_t kFileWriteFileExistsError = 516;
inline constexpr std::int64_t kFileWriteOutOfSpaceError = 640;
inline constexpr const char* kFilePathErrorKey = "NSFilePath";

// Keys of FileAttributes::dictionary().
inline constexpr const char* kFileSize = "NSFileSize";
inline constexpr const char* kFileModificationDate = "NSFileModificationDate";
inline constexpr const char* kFileCreationDate = "NSFileCreationDate";
inline constexpr const char* kFileType = "NSFileType";
inline constexpr const char* kFilePosixPermissions = "NSFilePosixPermissions";
inline constexpr const char* kFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* kFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* kFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* kFileTypeUnknown = "NSFileTypeUnknown";

// The well-known folders of the sandbox, numbered as the platform numbers them.
enum class SearchPathDirectory {
  Library = 5,
  Documents = 9,
  Caches = 13,
  ApplicationSupport = 14,
};

// The application's sandbox under base::device()->sandboxRoot: Documents,
// Library, Library/Caches, Library/Application Support, Library/Preferences
// and tmp. With no root set, "kvt-sandbox" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share); empty when there is no home. Paths
// are computed on each call, so a changed device setting takes effect at
// once. Any thread.
class Sandbox {
 public:
  static std::string root();
  static std::string documentsDirectory();
  static std::string libraryDirectory();
  static std::string cachesDirectory();
  static std::string applicationSupportDirectory();
  static std::string preferencesDirectory();
  static std::string temporaryDirectory();
  // The folder's path, or empty for an unknown number.
  static std::string pathForDirectory(SearchPathDirectory directory);
  // Creates every folder above that is missing (0700); fails when the root
  // belongs to another user.
  static bool createDirectories(Error* error = nullptr);
};

struct FileAttributes {
  enum class Type { Regular, Directory, SymbolicLink, Other };
  Type type = Type::Other;
  std::uint64_t size = 0;
  Date modificationDate;
  // Birth time where the file system records it, else the earlier of the
  // modification and status-change times.
  Date creationDate;
  unsigned permissions = 0;

  // The attributes under the platform's keys (kFileSize, ...).
  Dictionary dictionary() const;
};

// A read-only memory mapping of a whole file, unmapped when the last
// reference goes. Any thread.
class MappedFile {
 public:
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(address_); }
  std::size_t size() const { return size_; }
  std::string_view view() const {
    return std::string_view(static_cast<const char*>(address_), size_);
  }

 private:
  friend class FileManager;
  MappedFile(void* address, std::size_t size) : address_(address), size_(size) {}
  void* address_;
  std::size_t size_;
};

// File system operations with errors as values. What they create is the
// user's alone: files 0600, folders 0700, whatever the umask. Stateless; any
// thread.
class FileManager {
 public:
  static bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr);
  static bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                    Error* error = nullptr);
  // Removes a file, or a folder with everything in it.
  static bool removeItemAtPath(const std::string& path, Error* error = nullptr);
  // Moves or renames; fails with kFileWriteFileExistsError when `to` exists.
  static bool moveItemAtPath(const std::string& from, const std::string& to,
                             Error* error = nullptr);
  // Attributes of the item itself (a symbolic link is not followed).
  static std::optional<FileAttributes> attributesOfItemAtPath(const std::string& path,
                                                              Error* error = nullptr);
  // Names in a folder, sorted, without "." and "..".
  static std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path,
                                                                           Error* error = nullptr);
  // Every path below a folder, relative to it, sorted; links are not followed.
  static std::optional<std::vector<std::string>> subpathsOfDirectoryAtPath(const std::string& path,
                                                                           Error* error = nullptr);

  // Reads a regular file only, opened as base::openRegularFile opens it: a
  // link in its place is not followed and a pipe or a device not waited on;
  // the error says what is there instead. A missing file is
  // kFileReadNoSuchFileError.
  static std::optional<Data> contentsAtPath(const std::string& path, Error* error = nullptr);
  static std::shared_ptr<const MappedFile> mappedContentsOfFile(const std::string& path,
                                                                Error* error = nullptr);
  // Writes the bytes. Atomically: into a temporary file beside the target,
  // flushed to disk, then renamed over it, so readers and a crash see either
  // the old or the new contents, never a mix. A replaced regular file keeps
  // its mode.
  static bool writeData(const std::string& path, std::string_view bytes, bool atomically,
                        Error* error = nullptr);
  static bool writeData(const std::string& path, const Data& bytes, bool atomically,
                        Error* error = nullptr);

  // Extended attributes by plain name ("logging.log.archived"); stored with the
  // "user." prefix, or in a hidden side file beside the item where the file
  // system has none. Side files follow moves and removals made here.
  static bool setExtendedAttribute(const std::string& path, const std::string& name,
                                   const Data& value, Error* error = nullptr);
  // The value, or nothing (with `error` set unless the attribute is just absent).
  static std::optional<Data> extendedAttribute(const std::string& path, const std::string& name,
                                               Error* error = nullptr);
  static bool hasExtendedAttribute(const std::string& path, const std::string& name);
  // Removing an absent attribute fails with ENODATA as underlying error.
  static bool removeExtendedAttribute(const std::string& path, const std::string& name,
                                      Error* error = nullptr);

  // For tests: store extended attributes in side files as if the file system
  // had none; and a hook run half-way through writing an atomic write's
  // temporary file, to simulate a crash there.
  static void setSideFileExtendedAttributesForTesting(bool on);
  static void setAtomicWriteHookForTesting(std::function<void()> hook);
};

}  // namespace base
