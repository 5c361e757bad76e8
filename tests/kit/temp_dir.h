#pragma once

#include <filesystem>

namespace kit {

// A fresh directory under the system temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets the process's umask for one scope and puts the old one back.
class UmaskScope {
 public:
  explicit UmaskScope(unsigned mask);
  ~UmaskScope();
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  unsigned saved_;
};

// For one scope, file permissions hold for the calling thread even as root:
// it puts down the capabilities that pass over them, and takes them up again
// at the end. Other threads keep theirs.
class PermissionsHold {
 public:
  PermissionsHold();
  ~PermissionsHold();
  PermissionsHold(const PermissionsHold&) = delete;
  PermissionsHold& operator=(const PermissionsHold&) = delete;

 private:
  bool dropped_ = false;
  unsigned saved_ = 0;  // the effective set's first word
};

// The permission bits of a path (the link itself for a symbolic link), or
// -1 when it does not exist.
int modeOf(const std::filesystem::path& path);

// The project's source folder (for checked-in fixtures and references).
std::filesystem::path sourceDir();

}  // namespace kit
