#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"
#include "platform/security/status.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace sec {

enum class KeyClass { Public, Private };

// An RSA key, public or private. Immutable; any thread may use it.
class Key {
 public:
  // A fresh key pair (the private key; publicKey() gives its other half).
  // Null when generation fails or the parameters are unusable.
  static std::shared_ptr<const Key> generateRSA(int bits = 2048, unsigned long exponent = 65537);
  // Reads a DER RSAPublicKey or RSAPrivateKey structure (PKCS#1). Null when
  // the bytes are not one (trailing bytes included).
  static std::shared_ptr<const Key> fromPKCS1(const base::Data& der, KeyClass keyClass);
  // Takes ownership of an OpenSSL key; null for a non-RSA key.
  static std::shared_ptr<const Key> adopt(EVP_PKEY* pkey, KeyClass keyClass);

  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  KeyClass keyClass() const { return keyClass_; }
  int sizeInBits() const;
  // PKCS#1 DER of this key (RSAPrivateKey for a private key).
  base::Data pkcs1() const;
  // The public half of this key.
  std::shared_ptr<const Key> publicKey() const;
  // The modulus, big-endian without leading zeros.
  base::Data modulus() const;
  // SHA-1 of the public key's PKCS#1 DER: the same for both halves of a pair.
  base::Data publicKeyHash() const;
  // PEM text: "PRIVATE KEY" (PKCS#8, unencrypted) or "PUBLIC KEY".
  std::string pem() const;
  // DER of the same structures as pem().
  base::Data der() const;
  // Borrowed OpenSSL key, valid while this object lives.
  EVP_PKEY* native() const { return pkey_; }

 private:
  Key(EVP_PKEY* pkey, KeyClass keyClass) : pkey_(pkey), keyClass_(keyClass) {}
  EVP_PKEY* pkey_;
  KeyClass keyClass_;
};

// An X.509 certificate. Immutable; any thread may use it.
class Certificate {
 public:
  static std::shared_ptr<const Certificate> fromDER(const base::Data& der);
  // Every certificate in a PEM text, in order; empty when there are none.
  static std::vector<std::shared_ptr<const Certificate>> fromPEM(std::string_view pem);
  // Takes ownership of an OpenSSL certificate.
  static std::shared_ptr<const Certificate> adopt(X509* x509);

  ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  base::Data der() const;
  std::string pem() const;
  // The subject's common name, else its one-line form.
  std::string subjectSummary() const;
  base::Data subject() const;  // DER of the subject name
  base::Data issuer() const;   // DER of the issuer name
  base::Data serialNumber() const;
  std::shared_ptr<const Key> publicKey() const;
  // True when the private key is the other half of this certificate's key.
  bool matches(const Key& privateKey) const;
  X509* native() const { return x509_; }

 private:
  explicit Certificate(X509* x509) : x509_(x509) {}
  X509* x509_;
};

// A certificate with the private key that belongs to it: what a TLS client
// presents. Immutable; any thread may use it.
class Identity {
 public:
  // Null unless the key is private and matches the certificate.
  static std::shared_ptr<const Identity> make(std::shared_ptr<const Certificate> certificate,
                                              std::shared_ptr<const Key> privateKey);

  const std::shared_ptr<const Certificate>& certificate() const { return certificate_; }
  const std::shared_ptr<const Key>& privateKey() const { return privateKey_; }
  std::string certificatePEM() const { return certificate_->pem(); }
  std::string privateKeyPEM() const { return privateKey_->pem(); }

 private:
  Identity(std::shared_ptr<const Certificate> c, std::shared_ptr<const Key> k)
      : certificate_(std::move(c)), privateKey_(std::move(k)) {}
  std::shared_ptr<const Certificate> certificate_;
  std::shared_ptr<const Key> privateKey_;
};

enum class Digest { SHA1, SHA256 };

// A certificate signing request under construction. One thread at a time.
class CertificateRequest {
 public:
  CertificateRequest();
  ~CertificateRequest();
  CertificateRequest(const CertificateRequest&) = delete;
  CertificateRequest& operator=(const CertificateRequest&) = delete;

  bool setPublicKey(const Key& key);
  // Appends an ASCII subject entry such as "CN", "C" or "emailAddress".
  bool addSubjectEntry(const std::string& field, const std::string& value);
  bool sign(const Key& privateKey, Digest digest = Digest::SHA256);
  // The PEM text ("CERTIFICATE REQUEST"), empty before a successful sign().
  std::string pem() const;
  base::Data der() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What a PKCS#12 bundle holds.
struct PKCS12Contents {
  std::shared_ptr<const Identity> identity;
  std::vector<std::shared_ptr<const Certificate>> certificates;  // the others, in order
  std::string label;                                             // friendly name, if any
};

// Reads a PKCS#12 bundle. kAuthFailed for a wrong password, kDecode for
// bytes that are no bundle or hold no identity.
Status importPKCS12(const base::Data& bytes, const std::string& password, PKCS12Contents* out);
// Writes a bundle with the library's default algorithms; its MAC is checked
// before it is handed out.
Status exportPKCS12(const Identity& identity,
                    const std::vector<std::shared_ptr<const Certificate>>& certificates,
                    const std::string& password, const std::string& friendlyName, base::Data* out);

// Cryptographically strong random bytes; empty when the generator fails.
base::Data randomBytes(std::size_t count);

// Overwrites secret bytes in a way the compiler keeps, then empties them.
void cleanse(base::Data& secret);
void cleanse(std::string& secret);

}  // namespace sec
