/*
 * Test helpers that build RSA keys and X.509 certificates with OpenSSL. testKey caches up to three
 * keys behind a mutex, so every caller asking for the same index shares one key. makeCertificate
 * builds a one-year certificate whose issuer name and signing key come from an optional issuer, so
 * a chain is built by passing an earlier Issued as the issuer of the next.
 */
#pragma once

#include <openssl/x509.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "platform/security/crypto.h"

namespace fixtures {

// A few RSA keys made once per test run (1024 bits keeps the suite quick).
inline std::shared_ptr<const sec::Key> testKey(int index) {
  static std::mutex mutex;
  static std::array<std::shared_ptr<const sec::Key>, 3> keys;
  std::lock_guard lock(mutex);
  // at() throws std::out_of_range for any index outside 0..2; a negative index becomes a huge
  // size_t and throws too.
  auto& key = keys.at(static_cast<std::size_t>(index));
  // Generated on first request while the lock is held, so concurrent first calls for one index
  // produce a single key.
  if (!key) key = sec::Key::generateRSA(1024);
  return key;
}

struct Issued {
  std::shared_ptr<const sec::Certificate> certificate;
  std::shared_ptr<const sec::Key> key;
};

// A certificate for `key` named `commonName`, signed by `issuer` (self-signed
// without one).
inline Issued makeCertificate(const std::string& commonName, std::shared_ptr<const sec::Key> key,
                              const Issued* issuer, long serial) {
  X509* x = X509_new();
  // The version field is zero-based, so 2 makes an X.509 v3 certificate.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  // Valid from now for 3600 × 24 × 365 = 31,536,000 seconds, one 365-day year.
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  X509_set_pubkey(x, key->native());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->certificate->native()) : name);
  X509_sign(x, issuer ? issuer->key->native() : key->native(), EVP_sha256());
  // The pair keeps the subject's key, not the issuer's, so the result can sign the next
  // certificate in a chain.
  return {sec::Certificate::adopt(x), key};
}

}  // namespace fixtures
