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

// The project's source folder (for checked-in fixtures and references).
std::filesystem::path sourceDir();

}  // namespace kit
