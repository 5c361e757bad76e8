#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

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

bool readFile(const std::filesystem::path& path, base::Data* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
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
  if (!ok) return false;
  out.resize(static_cast<std::size_t>(len + fin));
  *plain = std::move(out);
  return true;
}

class FileBackend : public KeychainBackend {
 public:
  explicit FileBackend(std::filesystem::path dir) : dir_(std::move(dir)) {}

  Status load(base::Data* blob) override {
    blob->clear();
    std::error_code ec;
    auto file = dir_ / kFileName;
    if (!std::filesystem::exists(file, ec)) return ec ? kNotAvailable : kSuccess;
    base::Data sealed;
    if (!readFile(file, &sealed)) return kNotAvailable;
    base::Data key;
    // Without its key the file cannot be read; a new key would only hide that.
    Status s = readKey(&key);
    if (s != kSuccess) return s;
    return unseal(key, sealed, blob) ? kSuccess : kDecode;
  }

  Status save(const base::Data& blob) override {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) return kNotAvailable;
    base::Data key;
    Status s = readOrCreateKey(&key);
    if (s != kSuccess) return s;
    base::Data sealed;
    if (!seal(key, blob, &sealed)) return kAllocate;
    auto file = dir_ / kFileName;
    auto temp = dir_ / (std::string(kFileName) + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return kNotAvailable;
    bool ok = writeAll(fd, sealed);
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
      ::unlink(temp.c_str());
      return kNotAvailable;
    }
    return kSuccess;
  }

 private:
  Status readKey(base::Data* key) {
    auto path = dir_ / kKeyFileName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return kDecode;
    if (!readFile(path, key)) return kNotAvailable;
    return key->size() == kKeySize ? kSuccess : kDecode;
  }

  Status readOrCreateKey(base::Data* key) {
    auto path = dir_ / kKeyFileName;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? readKey(key) : kNotAvailable;
    base::Data fresh = randomBytes(kKeySize);
    bool ok = fresh.size() == kKeySize && writeAll(fd, fresh);
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
      ::unlink(path.c_str());
      return kNotAvailable;
    }
    *key = std::move(fresh);
    return kSuccess;
  }

  std::filesystem::path dir_;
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
