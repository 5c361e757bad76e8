#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/own_file.h"
#include "platform/base/write_failure.h"
#include "platform/security/keychain.h"

namespace sec {

namespace {

constexpr char kMagic[] = {'K', 'V', 'K', 'C', 1};  // name and format version
constexpr std::size_t kMagicSize = sizeof(kMagic);
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr const char* kFileName = "keychain.db";
constexpr const char* kKeyFileName = "keychain.key";

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

constexpr const char* kLockFileName = "keychain.lock";

void complain(const std::filesystem::path& path, const char* why) {
  std::fprintf(stderr, "Keychain: %s %s\n", path.c_str(), why);
}

// A file of the keychain that could not be written for want of room or
// write access is the process's to hear of, not only the caller's.
void noteFailure(const std::filesystem::path& path, int error) {
  base::noteWriteFailure("the keychain", path.string(), error);
}

// A key that another user may read or change, or that is another user's:
// whatever it seals may have been read or replaced.
bool exposed(const struct stat& st) { return st.st_uid != ::geteuid() || (st.st_mode & 077) != 0; }

// Reads a whole file through a descriptor already open.
bool readAll(int fd, base::Data* out) {
  out->clear();
  std::uint8_t buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out->insert(out->end(), buf, buf + n);
  }
  OPENSSL_cleanse(buf, sizeof buf);
  return true;
}

// Creates the folder and any missing parent, each 0700 whatever the umask.
bool makeDirectories(const std::filesystem::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir && !makeDirectories(parent)) return false;
  if (::mkdir(dir.c_str(), 0700) == 0) return ::chmod(dir.c_str(), 0700) == 0;
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The keychain's own folder: made as above, and closed to others when it
// was there already (a device folder laid out by someone else's umask).
bool makePrivateDirectory(const std::filesystem::path& dir) {
  if (!makeDirectories(dir)) return false;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 077) == 0) return true;
  return ::chmod(dir.c_str(), st.st_mode & 0700) == 0;
}

// What identifies one version of the data file: every save renames a new
// file into place.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  bool operator==(const FileIdentity& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Renames `from` to `to` unless something is there already.
bool moveAside(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Writes all bytes to a fresh descriptor and flushes them to disk.
bool writeAll(int fd, const base::Data& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) == 0;
}

bool seal(const base::Data& key, const base::Data& plain, base::Data* out) {
  base::Data nonce = randomBytes(kNonceSize);
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  if (nonce.size() != kNonceSize || !ctx || plain.size() > INT_MAX) return false;
  out->assign(kMagic, kMagic + kMagicSize);
  out->insert(out->end(), nonce.begin(), nonce.end());
  std::size_t head = out->size();
  out->resize(head + plain.size() + kTagSize);
  int len = 0, fin = 0;
  const auto* aad = reinterpret_cast<const unsigned char*>(kMagic);
  bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad, kMagicSize) &&
            EVP_EncryptUpdate(ctx.get(), out->data() + head, &len, plain.data(),
                              static_cast<int>(plain.size())) &&
            EVP_EncryptFinal_ex(ctx.get(), out->data() + head + len, &fin) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                out->data() + head + plain.size()) == 1;
  return ok && static_cast<std::size_t>(len + fin) == plain.size();
}

bool unseal(const base::Data& key, const base::Data& sealed, base::Data* plain) {
  if (sealed.size() < kMagicSize + kNonceSize + kTagSize ||
      std::memcmp(sealed.data(), kMagic, kMagicSize) != 0 || sealed.size() > INT_MAX) {
    return false;
  }
  const unsigned char* nonce = sealed.data() + kMagicSize;
  const unsigned char* body = nonce + kNonceSize;
  std::size_t bodySize = sealed.size() - kMagicSize - kNonceSize - kTagSize;
  base::Data tag(body + bodySize, body + bodySize + kTagSize);
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  base::Data out(bodySize + 1);
  int len = 0, fin = 0;
  const auto* aad = reinterpret_cast<const unsigned char*>(kMagic);
  bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad, kMagicSize) &&
            EVP_DecryptUpdate(ctx.get(), out.data(), &len, body, static_cast<int>(bodySize)) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) &&
            EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &fin) == 1;
  if (!ok) {
    cleanse(out);
    return false;
  }
  out.resize(static_cast<std::size_t>(len + fin));
  *plain = std::move(out);
  return true;
}

class FileBackend : public KeychainBackend {
 public:
  explicit FileBackend(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~FileBackend() override {
    if (lockFd_ >= 0) ::close(lockFd_);
  }

  Status lock() override {
    if (lockFd_ < 0) {
      if (!makePrivateDirectory(dir_)) {
        complain(dir_, "cannot be created");
        return kNotAvailable;
      }
      auto path = dir_ / kLockFileName;
      lockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
      if (lockFd_ < 0) {
        noteFailure(path, errno);
        complain(path, "cannot be opened");
        return kNotAvailable;
      }
      struct stat st;
      if (::fstat(lockFd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(lockFd_);
        lockFd_ = -1;
        complain(path, "is not a regular file");
        return kNotAvailable;
      }
    }
    while (::flock(lockFd_, LOCK_EX) != 0) {
      if (errno != EINTR) return kNotAvailable;
    }
    return kSuccess;
  }

  void unlock() override { ::flock(lockFd_, LOCK_UN); }

  bool changedSinceLastAccess() override { return !(current() == known_); }

  Status load(base::Data* blob) override {
    blob->clear();
    auto file = dir_ / kFileName;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) {
      if (errno != ENOENT) return kNotAvailable;
      known_ = FileIdentity{};
      // A key in the way would stop the first save.
      return keyInTheWay() ? kDecode : kSuccess;
    }
    // A folder, a pipe or a link where the file belongs holds no keychain:
    // it cannot be read, as a file that fails to decode, and is never opened.
    if (!S_ISREG(st.st_mode)) return kDecode;
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? kDecode : kNotAvailable;
    base::Data sealed;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool ok = regular && readAll(fd, &sealed);
    ::close(fd);
    if (!ok) return regular ? kNotAvailable : kDecode;
    base::Data key;
    // Without its key the file cannot be read; a new key would only hide that.
    Status s = readKey(&key, true);
    if (s != kSuccess) return s;
    ok = unseal(key, sealed, blob);
    cleanse(key);
    if (!ok) return kDecode;
    known_ = identityOf(st);
    return kSuccess;
  }

  Status setAside(std::string* file, std::string* movedTo, std::string* error) override {
    // The file and its key go aside together, under a name nothing has yet:
    // a key that does not open the file may be what is damaged. Links are
    // moved themselves, never followed.
    const auto data = dir_ / kFileName;
    const auto key = dir_ / kKeyFileName;
    struct stat st;
    const bool hasData = ::lstat(data.c_str(), &st) == 0;
    const bool hasKey = ::lstat(key.c_str(), &st) == 0;
    // Without a data file, the key in its way is what is damaged.
    if (file) *file = (hasData ? data : key).string();
    auto failed = [&](int err) {
      if (error) *error = std::strerror(err);
      return kNotAvailable;
    };
    for (int n = 1; n < 1000; ++n) {
      const std::string suffix = n == 1 ? ".damaged" : ".damaged-" + std::to_string(n);
      const auto dataAside = dir_ / (std::string(kFileName) + suffix);
      const auto keyAside = dir_ / (std::string(kKeyFileName) + suffix);
      if (::lstat(dataAside.c_str(), &st) == 0 || ::lstat(keyAside.c_str(), &st) == 0) continue;
      if (hasKey && !moveAside(key, keyAside)) return failed(errno);
      if (hasKey) closeToOthers(keyAside);
      if (hasData && !moveAside(data, dataAside)) {
        const int err = errno;
        if (hasKey) moveAside(keyAside, key);
        return failed(err);
      }
      known_ = FileIdentity{};
      if (movedTo) *movedTo = (hasData ? dataAside : keyAside).string();
      return kSuccess;
    }
    if (error) *error = "every name to move it to is taken";
    return kNotAvailable;
  }

  Status save(const base::Data& blob) override {
    auto file = dir_ / kFileName;
    // Failures name the keychain file: the temporary one is its next version.
    auto failed = [&](int error) {
      noteFailure(file, error);
      return kNotAvailable;
    };
    if (!makePrivateDirectory(dir_)) return failed(errno);
    base::Data key;
    Status s = readOrCreateKey(&key);
    if (s != kSuccess) return s;
    base::Data sealed;
    bool sealedOk = seal(key, blob, &sealed);
    cleanse(key);
    if (!sealedOk) return kAllocate;
    auto temp = dir_ / (std::string(kFileName) + ".tmp");
    // Whatever a crash or someone else left under the temporary name goes;
    // a link there is removed, never followed.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return failed(errno);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failed(errno);
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, sealed);
    struct stat st;
    ok = ok && ::fstat(fd, &st) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      ::unlink(temp.c_str());
      return failed(error);
    }
    known_ = identityOf(st);
    return kSuccess;
  }

  std::optional<Problem> problem() override {
    const auto data = dir_ / kFileName;
    struct stat st;
    // The lock and the temporary file hold nothing of the keychain: what
    // is in their place is not this keychain's to move.
    const auto lockFile = dir_ / kLockFileName;
    if (::lstat(lockFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return Problem{
          data.string(),
          "cannot be used: its lock file " + lockFile.string() + " is " + base::kindOfFile(st.st_mode),
          false};
    const auto temp = dir_ / (std::string(kFileName) + ".tmp");
    if (::lstat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return Problem{data.string(),
                     "cannot be written: its temporary file " + temp.string() + " is a folder",
                     false};
    // A key that others could read may have been read: what it seals is no
    // secret any more, and is not used again.
    const auto key = dir_ / kKeyFileName;
    if (::lstat(key.c_str(), &st) == 0 && S_ISREG(st.st_mode) && exposed(st)) {
      const std::string who = st.st_uid != ::geteuid() ? "belongs to another user"
                                                       : "can be read or changed by other users";
      if (!dataFileExists()) return Problem{key.string(), "cannot be trusted: it " + who, true};
      return Problem{data.string(), "cannot be trusted: its key " + key.string() + " " + who, true};
    }
    return std::nullopt;
  }

 private:
  FileIdentity current() const {
    struct stat st;
    if (::lstat((dir_ / kFileName).c_str(), &st) != 0) return FileIdentity{};
    return identityOf(st);
  }

  bool dataFileExists() const {
    struct stat st;
    return ::lstat((dir_ / kFileName).c_str(), &st) == 0;
  }

  // A key set aside stays closed to others from now on.
  static void closeToOthers(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
      ::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
  }

  bool keyInTheWay() const {
    struct stat st;
    return ::lstat((dir_ / kKeyFileName).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  }

  // The key, from a file that only this user can read.
  Status readKey(base::Data* key, bool dataExists) {
    auto path = dir_ / kKeyFileName;
    // A folder, a pipe or a link (even to a good key) is never read: the
    // data beside it cannot be read, as with a lost key.
    auto notAFile = [&] {
      complain(path, "is not a regular file; the keychain file cannot be read");
      return kDecode;
    };
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kDecode : kNotAvailable;
    if (!S_ISREG(st.st_mode)) return notAFile();
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? notAFile() : errno == ENOENT ? kDecode : kNotAvailable;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return statted ? notAFile() : kNotAvailable;
    }
    if (exposed(st)) {
      ::close(fd);
      complain(path, st.st_uid != ::geteuid()
                         ? "belongs to another user; refusing it"
                         : "can be read or changed by other users; refusing it");
      return kNotAvailable;
    }
    bool ok = readAll(fd, key);
    ::close(fd);
    if (!ok) return kNotAvailable;
    if (key->size() == kKeySize) return kSuccess;
    cleanse(*key);
    if (dataExists) complain(path, "does not hold a key; the keychain file cannot be read");
    return kDecode;
  }

  Status readOrCreateKey(base::Data* key) {
    auto path = dir_ / kKeyFileName;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      bool dataExists = dataFileExists();
      Status s = readKey(key, dataExists);
      if (s != kDecode || dataExists) return s;
      // Only a crash during the very first save leaves a key file without
      // a key and no data: nothing is sealed with it, so it is replaced.
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
          ::unlink(path.c_str()) != 0)
        return kDecode;
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
      noteFailure(path, errno);
      return kNotAvailable;
    }
    base::Data fresh = randomBytes(kKeySize);
    bool ok = ::fchmod(fd, 0600) == 0 && fresh.size() == kKeySize && writeAll(fd, fresh);
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      cleanse(fresh);
      ::unlink(path.c_str());
      noteFailure(path, error);
      return kNotAvailable;
    }
    *key = std::move(fresh);
    return kSuccess;
  }

  std::filesystem::path dir_;
  int lockFd_ = -1;
  FileIdentity known_;
};

class MemoryBackend : public KeychainBackend {
 public:
  Status load(base::Data* blob) override {
    *blob = blob_;
    return kSuccess;
  }
  Status save(const base::Data& blob) override {
    blob_ = blob;
    return kSuccess;
  }

 private:
  base::Data blob_;
};

// A device without a directory has no keychain.
class UnavailableBackend : public KeychainBackend {
 public:
  Status load(base::Data*) override { return kNotAvailable; }
  Status save(const base::Data&) override { return kNotAvailable; }
};

}  // namespace

std::unique_ptr<KeychainBackend> makeFileBackend(std::filesystem::path directory) {
  if (directory.empty()) return std::make_unique<UnavailableBackend>();
  return std::make_unique<FileBackend>(std::move(directory));
}

std::unique_ptr<KeychainBackend> makeMemoryBackend() { return std::make_unique<MemoryBackend>(); }

}  // namespace sec
