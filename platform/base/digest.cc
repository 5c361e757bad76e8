#include "platform/base/digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace base {

namespace {

// Digests of in-memory bytes cannot fail short of the library being broken;
// an empty result would be mistaken for a real one, so stop instead.
[[noreturn]] void digestFailed() { std::abort(); }

Data digest(const char* name, const void* bytes, std::size_t length) {
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr),
                                                     EVP_MD_free);
  if (!md) digestFailed();
  Data out(static_cast<std::size_t>(EVP_MD_get_size(md.get())));
  unsigned int size = 0;
  if (EVP_Digest(bytes, length, out.data(), &size, md.get(), nullptr) != 1) digestFailed();
  out.resize(size);
  return out;
}

}  // namespace

Data md5(const void* bytes, std::size_t length) { return digest("MD5", bytes, length); }
Data sha1(const void* bytes, std::size_t length) { return digest("SHA1", bytes, length); }
Data sha256(const void* bytes, std::size_t length) { return digest("SHA256", bytes, length); }

Data hmacSHA1(const void* key, std::size_t keyLength, const void* bytes, std::size_t length) {
  // Looking the algorithm up and preparing a key cost more than signing a
  // short text: the algorithm is fetched once, and each thread keeps its
  // last key prepared (callers sign many texts with one key) and starts
  // from it again.
  using MacContext = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!mac) digestFailed();
  struct Prepared {
    std::string key;
    MacContext ctx{nullptr, EVP_MAC_CTX_free};
  };
  thread_local Prepared prepared;
  const std::string_view keyText(static_cast<const char*>(key), keyLength);
  if (!prepared.ctx || prepared.key != keyText) {
    MacContext ctx(EVP_MAC_CTX_new(mac), EVP_MAC_CTX_free);
    if (!ctx) digestFailed();
    char digestName[] = "SHA1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    // OpenSSL refuses a null key pointer even with length 0.
    static const unsigned char kEmpty = 0;
    const auto* k = keyLength ? static_cast<const unsigned char*>(key) : &kEmpty;
    if (EVP_MAC_init(ctx.get(), k, keyLength, params) != 1) digestFailed();
    prepared.ctx = std::move(ctx);
    prepared.key.assign(keyText);
  } else if (EVP_MAC_init(prepared.ctx.get(), nullptr, 0, nullptr) != 1) {
    // No key: the prepared one again, from its start.
    digestFailed();
  }
  EVP_MAC_CTX* ctx = prepared.ctx.get();
  if (EVP_MAC_update(ctx, static_cast<const unsigned char*>(bytes), length) != 1) digestFailed();
  Data out(EVP_MAX_MD_SIZE);
  std::size_t size = 0;
  if (EVP_MAC_final(ctx, out.data(), &size, out.size()) != 1) digestFailed();
  out.resize(size);
  return out;
}

}  // namespace base
