#include "tests/kit/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kit {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvt-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

UmaskScope::UmaskScope(unsigned mask) : saved_(::umask(static_cast<mode_t>(mask))) {}
UmaskScope::~UmaskScope() { ::umask(static_cast<mode_t>(saved_)); }

int modeOf(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::filesystem::path sourceDir() {
  const char* dir = std::getenv("KVT_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

}  // namespace kit
