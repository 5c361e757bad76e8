/*
 * Builds a throwaway certificate authority with OpenSSL. Each certificate gets its own P-256 key:
 * first a self-signed CA, then a server and a client certificate signed by it, each with its own
 * serial, a validity window and extensions. The results are written as PEM files, plus a PKCS#12
 * bundle for the client. Every OpenSSL step goes through check, so a failure surfaces as
 * std::runtime_error, while the unique_ptr owners free the keys and certificates.
 */
#include "tests/kit/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace kit {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Each message is prefixed with "test CA: " and names the step that failed.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

// The context names issuer and subject so that derived values such as the subject key identifier
// hash can be computed; X509_add_ext stores its own copy, so the built extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert newCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  Cert cert(X509_new(), X509_free);
  // Version 2 is the zero-based encoding of X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Validity starts an hour back so small clock differences do not reject a fresh certificate, and
  // it ends 30 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  // With no issuer the certificate signs itself: its issuer name is its own subject, and it is
  // marked as a CA allowed to sign certificates and CRLs.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (!issuer) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
  }
  // This comes after the public key is set, because the "hash" identifier is computed from that
  // key.
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
  return cert;
}

template <typename Write>
void writeFile(const std::filesystem::path& path, Write write) {
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "open output");
  bool ok = write(f);
  // The file is closed before the result is checked, so a failed write still releases the handle
  // before throwing.
  std::fclose(f);
  check(ok, "write output");
}

void writeCert(const std::filesystem::path& path, X509* cert) {
  writeFile(path, [&](FILE* f) { return PEM_write_X509(f, cert) == 1; });
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
  writeFile(path, [&](FILE* f) {
    // The key is written with no cipher and no passphrase, so servers and clients load it without
    // a password.
    return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
}

}  // namespace

TestCA::TestCA(const std::filesystem::path& dir) {
  caCert = dir / "ca.pem";
  caKey = dir / "ca.key";
  serverCert = dir / "server.pem";
  serverKey = dir / "server.key";
  clientCert = dir / "client.pem";
  clientKey = dir / "client.key";
  clientP12 = dir / "client.p12";

  Key authorityKey = newKey();
  Cert ca = newCert(authorityKey.get(), "KVT Test CA", nullptr, nullptr, 1);

  Key srvKey = newKey();
  Cert srv = newCert(srvKey.get(), "localhost", ca.get(), authorityKey.get(), 2);
  // 0.0.0.0 reaches this machine without being a loopback name, so a test
  // can stand it in for a remote host.
  addExtension(srv.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:0.0.0.0");
  addExtension(srv.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Adding extensions after newCert's signature changes the signed data, so the certificate must
  // be signed again with the CA key; the client block below does the same.
  check(X509_sign(srv.get(), authorityKey.get(), EVP_sha256()) > 0, "re-sign server");

  Key cliKey = newKey();
  Cert cli = newCert(cliKey.get(), "KVT Test Client", ca.get(), authorityKey.get(), 3);
  addExtension(cli.get(), ca.get(), NID_ext_key_usage, "clientAuth");
  check(X509_sign(cli.get(), authorityKey.get(), EVP_sha256()) > 0, "re-sign client");

  writeCert(caCert, ca.get());
  writeKey(caKey, authorityKey.get());
  writeCert(serverCert, srv.get());
  writeKey(serverKey, srvKey.get());
  writeCert(clientCert, cli.get());
  writeKey(clientKey, cliKey.get());

  // No extra chain is bundled, and the zero arguments leave the algorithms, iteration counts and
  // key type to OpenSSL's defaults.
  PKCS12* p12 = PKCS12_create(kP12Password, "KVT Test Client", cliKey.get(), cli.get(), nullptr, 0,
                              0, 0, 0, 0);
  check(p12 != nullptr, "PKCS#12");
  writeFile(clientP12, [&](FILE* f) { return i2d_PKCS12_fp(f, p12) == 1; });
  PKCS12_free(p12);
}

}  // namespace kit
