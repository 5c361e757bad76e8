#include "tests/kit/temp_dir.h"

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

std::filesystem::path sourceDir() {
  const char* dir = std::getenv("KVT_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

}  // namespace kit
