/*
 * Scoped test helpers: a unique temporary folder removed with its contents, a umask held for a
 * scope, and a hold that drops this thread's file-permission override capabilities so permission
 * checks apply even to root. Two small queries give a path's mode bits and the source tree.
 */
#include "tests/kit/temp_dir.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kit {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvt-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors are ignored so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

// umask returns the previous mask, saved here and restored on destruction.
UmaskScope::UmaskScope(unsigned mask) : saved_(::umask(static_cast<mode_t>(mask))) {}
UmaskScope::~UmaskScope() { ::umask(static_cast<mode_t>(saved_)); }

namespace {

// The calling thread's capabilities (the system call, not the C library's
// wrapper: it acts on this thread alone).
bool capabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3], bool set) {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(set ? SYS_capset : SYS_capget, &head, data) == 0;
}

constexpr unsigned kPermissionOverrides =
    CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH) | CAP_TO_MASK(CAP_FOWNER);

}  // namespace

PermissionsHold::PermissionsHold() {
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  // If the capabilities cannot be read, nothing is dropped and the destructor does nothing.
  if (!capabilities(data, false)) return;
  saved_ = data[0].effective;
  // Only the effective set changes, and the permitted set keeps these bits, which is what lets the
  // destructor raise them again.
  data[0].effective &= ~kPermissionOverrides;
  dropped_ = capabilities(data, true);
}

PermissionsHold::~PermissionsHold() {
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  // Reads the current sets again so only the effective word is replaced on restore.
  if (!dropped_ || !capabilities(data, false)) return;
  data[0].effective = saved_;
  capabilities(data, true);
}

int modeOf(const std::filesystem::path& path) {
  struct stat st;
  // lstat describes a symlink itself, not its target; -1 when the path is missing.
  if (::lstat(path.c_str(), &st) != 0) return -1;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
  return static_cast<int>(st.st_mode & 07777);
}

std::filesystem::path sourceDir() {
  const char* dir = std::getenv("KVT_SOURCE_DIR");
  // Without KVT_SOURCE_DIR, the working directory stands in as the source tree.
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

}  // namespace kit
