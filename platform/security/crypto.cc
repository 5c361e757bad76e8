/*
 * Wraps OpenSSL for RSA keys, X.509 certificates, signing requests and PKCS#12 bundles. Key and
 * Certificate each own one OpenSSL object, take it over through adopt and free it in their
 * destructors; Identity pairs them only after the certificate's private-key check passes. Keys are
 * encoded with the OpenSSL encoder API, and certificates and requests with i2d functions or memory
 * BIOs. Decoders reject input with trailing bytes. Calls that can fail clear the OpenSSL error
 * queue, so later callers do not see stale errors.
 */
#include "platform/security/crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <climits>

namespace sec {

namespace {

// Deleters that let unique_ptr free each OpenSSL object with its own free function.
struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
struct PKeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The pointer refers into the BIO's own buffer, so the bytes are copied out before the BIO is
// freed; an empty or failed BIO gives empty data.
base::Data bioBytes(BIO* bio) {
  char* p = nullptr;
  long n = BIO_get_mem_data(bio, &p);
  if (n <= 0 || !p) return {};
  return base::Data(p, p + n);
}

std::string bioText(BIO* bio) {
  base::Data d = bioBytes(bio);
  return std::string(d.begin(), d.end());
}

template <typename T, int (*Encode)(const T*, unsigned char**)>
base::Data encodeDER(const T* object) {
  // With a null output pointer the i2d function allocates the buffer itself, which must then be
  // released with OPENSSL_free.
  unsigned char* out = nullptr;
  int n = Encode(object, &out);
  if (n <= 0) return {};
  base::Data d(out, out + n);
  OPENSSL_free(out);
  return d;
}

// The keypair selection includes the private half; the public selection takes only the public
// components.
int selectionFor(KeyClass keyClass) {
  return keyClass == KeyClass::Private ? OSSL_KEYMGMT_SELECT_KEYPAIR
                                       : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
}

// Encodes with the RSA-specific structure ("type-specific" is PKCS#1 for RSA)
// or the generic one.
base::Data encodeKey(EVP_PKEY* pkey, KeyClass keyClass, const char* format, const char* structure) {
  OSSL_ENCODER_CTX* ctx =
      OSSL_ENCODER_CTX_new_for_pkey(pkey, selectionFor(keyClass), format, structure, nullptr);
  if (!ctx) return {};
  unsigned char* out = nullptr;
  size_t len = 0;
  base::Data d;
  // A context with no encoders means the format and structure pair is unsupported for this key;
  // to_data allocates out because it starts null.
  if (OSSL_ENCODER_CTX_get_num_encoders(ctx) > 0 && OSSL_ENCODER_to_data(ctx, &out, &len) == 1) {
    d.assign(out, out + len);
  }
  OPENSSL_free(out);
  OSSL_ENCODER_CTX_free(ctx);
  return d;
}

}  // namespace

Key::~Key() { EVP_PKEY_free(pkey_); }

std::shared_ptr<const Key> Key::adopt(EVP_PKEY* pkey, KeyClass keyClass) {
  if (!pkey) return nullptr;
  // adopt takes ownership in every case, so a rejected non-RSA key is freed here rather than left
  // to the caller.
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  return std::shared_ptr<const Key>(new Key(pkey, keyClass));
}

std::shared_ptr<const Key> Key::generateRSA(int bits, unsigned long exponent) {
  // Accepts 512 to 16384 bits and an odd exponent of at least 3: 65537 passes, 65536 and 1 do not.
  if (bits < 512 || bits > 16384 || exponent < 3 || exponent % 2 == 0) return nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  if (!ctx) return nullptr;
  EVP_PKEY* pkey = nullptr;
  // OSSL_PARAM_construct_uint needs an unsigned int, so the size is copied into one.
  unsigned int ubits = static_cast<unsigned int>(bits);
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_BITS, &ubits),
                         OSSL_PARAM_construct_ulong(OSSL_PKEY_PARAM_RSA_E, &exponent),
                         OSSL_PARAM_construct_end()};
  if (EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_params(ctx, params) == 1) {
    // On failure pkey stays null, and adopt turns that into a null result.
    if (EVP_PKEY_generate(ctx, &pkey) != 1) pkey = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  return adopt(pkey, KeyClass::Private);
}

std::shared_ptr<const Key> Key::fromPKCS1(const base::Data& der, KeyClass keyClass) {
  if (der.empty()) return nullptr;
  EVP_PKEY* pkey = nullptr;
  // On success the decoder stores the new key in pkey.
  OSSL_DECODER_CTX* ctx = OSSL_DECODER_CTX_new_for_pkey(&pkey, "DER", "type-specific", "RSA",
                                                        selectionFor(keyClass), nullptr, nullptr);
  if (!ctx) return nullptr;
  const unsigned char* p = der.data();
  size_t left = der.size();
  // left == 0 rejects trailing bytes: a valid structure followed by 10 extra bytes leaves left at
  // 10.
  bool ok = OSSL_DECODER_from_data(ctx, &p, &left) == 1 && left == 0;
  OSSL_DECODER_CTX_free(ctx);
  ERR_clear_error();
  if (!ok) {
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  // A public-key structure decoded under the private selection would give a
  // key without its private half.
  if (keyClass == KeyClass::Private) {
    BIGNUM* d = nullptr;
    // The private exponent d is present only in a real private key.
    bool hasPrivate = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d) == 1;
    BN_clear_free(d);
    ERR_clear_error();
    if (!hasPrivate) {
      EVP_PKEY_free(pkey);
      return nullptr;
    }
  }
  auto key = adopt(pkey, keyClass);
  // The decoder also takes the generic structures; only PKCS#1 is wanted.
  if (key && key->pkcs1() != der) return nullptr;
  return key;
}

int Key::sizeInBits() const { return EVP_PKEY_get_bits(pkey_); }

// keyClass_ picks the selection, so a private key gives RSAPrivateKey and a public key gives
// RSAPublicKey.
base::Data Key::pkcs1() const { return encodeKey(pkey_, keyClass_, "DER", "type-specific"); }

base::Data Key::der() const {
  return encodeKey(pkey_, keyClass_, "DER",
                   keyClass_ == KeyClass::Private ? "PrivateKeyInfo" : "SubjectPublicKeyInfo");
}

std::string Key::pem() const {
  base::Data d =
      encodeKey(pkey_, keyClass_, "PEM",
                keyClass_ == KeyClass::Private ? "PrivateKeyInfo" : "SubjectPublicKeyInfo");
  return std::string(d.begin(), d.end());
}

std::shared_ptr<const Key> Key::publicKey() const {
  // The PKCS#1 round trip gives a separate Key object holding the same public key.
  if (keyClass_ == KeyClass::Public) return fromPKCS1(pkcs1(), KeyClass::Public);
  // Encoding under the public selection drops the private components and yields RSAPublicKey
  // bytes.
  return fromPKCS1(encodeKey(pkey_, KeyClass::Public, "DER", "type-specific"), KeyClass::Public);
}

base::Data Key::modulus() const {
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(pkey_, OSSL_PKEY_PARAM_RSA_N, &n) != 1) return {};
  // BN_num_bytes is the minimal length, so the big-endian output has no leading zero bytes.
  base::Data d(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, d.data());
  BN_free(n);
  return d;
}

base::Data Key::publicKeyHash() const {
  // Always the public structure, so a private key and its public half hash alike.
  base::Data pub = encodeKey(pkey_, KeyClass::Public, "DER", "type-specific");
  // Sized for the largest digest, then cut to the length EVP_Digest reports, 20 bytes for SHA-1.
  base::Data out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (pub.empty() ||
      EVP_Digest(pub.data(), pub.size(), out.data(), &len, EVP_sha1(), nullptr) != 1) {
    return {};
  }
  out.resize(len);
  return out;
}

Certificate::~Certificate() { X509_free(x509_); }

std::shared_ptr<const Certificate> Certificate::adopt(X509* x509) {
  if (!x509) return nullptr;
  return std::shared_ptr<const Certificate>(new Certificate(x509));
}

std::shared_ptr<const Certificate> Certificate::fromDER(const base::Data& der) {
  // The bound exists because d2i_X509 takes the length as a long.
  if (der.empty() || der.size() > LONG_MAX) return nullptr;
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  // d2i advances p past the parsed structure, so any gap to the end means trailing bytes.
  if (x && p != der.data() + der.size()) {
    X509_free(x);
    x = nullptr;
  }
  ERR_clear_error();
  return adopt(x);
}

std::vector<std::shared_ptr<const Certificate>> Certificate::fromPEM(std::string_view pem) {
  std::vector<std::shared_ptr<const Certificate>> out;
  if (pem.empty() || pem.size() > INT_MAX) return out;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return out;
  // Reads every PEM block in the text; entries without a certificate, such as keys, are skipped
  // below.
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
  ERR_clear_error();
  if (!infos) return out;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (!info->x509) continue;
    out.push_back(adopt(info->x509));
    // Clearing the field hands the certificate to the wrapper, so pop_free below does not free it
    // too.
    info->x509 = nullptr;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return out;
}

base::Data Certificate::der() const { return encodeDER<X509, i2d_X509>(x509_); }

std::string Certificate::pem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), x509_) != 1) return {};
  return bioText(bio.get());
}

std::string Certificate::subjectSummary() const {
  X509_NAME* name = X509_get_subject_name(x509_);
  // Starting from -1 finds the first common-name entry.
  int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (i >= 0) {
    ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    unsigned char* utf8 = nullptr;
    // On success ASN1_STRING_to_UTF8 allocates the buffer, which is freed once it has been copied
    // into the string.
    int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n >= 0) {
      std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
      OPENSSL_free(utf8);
      return out;
    }
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) return {};
  // Removing ESC_MSB leaves bytes above 0x7F unescaped in the one-line form.
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  return bioText(bio.get());
}

base::Data Certificate::subject() const {
  return encodeDER<X509_NAME, i2d_X509_NAME>(X509_get_subject_name(x509_));
}

base::Data Certificate::issuer() const {
  return encodeDER<X509_NAME, i2d_X509_NAME>(X509_get_issuer_name(x509_));
}

base::Data Certificate::serialNumber() const {
  return encodeDER<ASN1_INTEGER, i2d_ASN1_INTEGER>(X509_get0_serialNumber(x509_));
}

std::shared_ptr<const Key> Certificate::publicKey() const {
  // X509_get_pubkey returns a new reference that adopt takes over; a non-RSA key gives null.
  return Key::adopt(X509_get_pubkey(x509_), KeyClass::Public);
}

bool Certificate::matches(const Key& privateKey) const {
  // A public key can never match.
  if (privateKey.keyClass() != KeyClass::Private) return false;
  bool ok = X509_check_private_key(x509_, privateKey.native()) == 1;
  ERR_clear_error();
  return ok;
}

std::shared_ptr<const Identity> Identity::make(std::shared_ptr<const Certificate> certificate,
                                               std::shared_ptr<const Key> privateKey) {
  if (!certificate || !privateKey || !certificate->matches(*privateKey)) return nullptr;
  return std::shared_ptr<const Identity>(
      new Identity(std::move(certificate), std::move(privateKey)));
}

struct CertificateRequest::State {
  // X509_REQ_new can return null, so every method checks req before using it.
  X509_REQ* req = X509_REQ_new();
  bool signed_ = false;
  ~State() { X509_REQ_free(req); }
};

CertificateRequest::CertificateRequest() : state_(std::make_unique<State>()) {}
CertificateRequest::~CertificateRequest() = default;

bool CertificateRequest::setPublicKey(const Key& key) {
  if (!state_->req) return false;
  // Any change voids an earlier signature, so pem() and der() stay empty until sign() succeeds
  // again.
  state_->signed_ = false;
  return X509_REQ_set_pubkey(state_->req, key.native()) == 1;
}

bool CertificateRequest::addSubjectEntry(const std::string& field, const std::string& value) {
  if (!state_->req) return false;
  state_->signed_ = false;
  X509_NAME* name = X509_REQ_get_subject_name(state_->req);
  bool ok = X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(value.c_str()),
                                       static_cast<int>(value.size()), -1, 0) == 1;
  ERR_clear_error();
  return ok;
}

bool CertificateRequest::sign(const Key& privateKey, Digest digest) {
  if (!state_->req || privateKey.keyClass() != KeyClass::Private) return false;
  const EVP_MD* md = digest == Digest::SHA1 ? EVP_sha1() : EVP_sha256();
  // X509_REQ_sign returns the signature length, which is positive on success.
  state_->signed_ = X509_REQ_sign(state_->req, privateKey.native(), md) > 0;
  ERR_clear_error();
  return state_->signed_;
}

std::string CertificateRequest::pem() const {
  if (!state_->signed_) return {};
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509_REQ(bio.get(), state_->req) != 1) return {};
  return bioText(bio.get());
}

base::Data CertificateRequest::der() const {
  if (!state_->signed_) return {};
  return encodeDER<X509_REQ, i2d_X509_REQ>(state_->req);
}

Status importPKCS12(const base::Data& bytes, const std::string& password, PKCS12Contents* out) {
  if (!out) return kParam;
  if (bytes.empty() || bytes.size() > LONG_MAX) return kDecode;
  const unsigned char* p = bytes.data();
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size()));
  if (!p12) {
    ERR_clear_error();
    return kDecode;
  }
  // The MAC is checked first, so a wrong password gives kAuthFailed rather than kDecode; a bundle
  // without a MAC skips this check.
  if (PKCS12_mac_present(p12) &&
      PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) != 1) {
    PKCS12_free(p12);
    ERR_clear_error();
    return kAuthFailed;
  }
  EVP_PKEY* pkey = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cas = nullptr;
  // The outputs are wrapped below whatever ok is, so everything returned is freed by the wrappers
  // on every path.
  int ok = PKCS12_parse(p12, password.c_str(), &pkey, &cert, &cas);
  ERR_clear_error();
  std::string label;
  if (ok == 1 && cert) {
    int len = 0;
    unsigned char* alias = X509_alias_get0(cert, &len);
    if (alias && len > 0) label.assign(reinterpret_cast<char*>(alias), static_cast<size_t>(len));
  }
  PKCS12_free(p12);
  PKCS12Contents contents;
  // A non-RSA key comes back null here, so Identity::make fails and the call returns kDecode.
  auto key = Key::adopt(pkey, KeyClass::Private);
  auto certificate = Certificate::adopt(cert);
  for (int i = 0; cas && i < sk_X509_num(cas); ++i) {
    contents.certificates.push_back(Certificate::adopt(sk_X509_value(cas, i)));
  }
  sk_X509_free(cas);  // the certificates now belong to the wrappers
  // Checked only after wrapping, so the objects parsed so far are freed when this returns.
  if (ok != 1) return kDecode;
  contents.identity = Identity::make(certificate, key);
  if (!contents.identity) return kDecode;
  contents.label = std::move(label);
  *out = std::move(contents);
  return kSuccess;
}

Status exportPKCS12(const Identity& identity,
                    const std::vector<std::shared_ptr<const Certificate>>& certificates,
                    const std::string& password, const std::string& friendlyName, base::Data* out) {
  if (!out) return kParam;
  STACK_OF(X509)* cas = sk_X509_new_null();
  if (!cas) return kAllocate;
  for (const auto& c : certificates) {
    // The stack only borrows the certificates; sk_X509_free frees the stack and leaves them with
    // their wrappers.
    if (c && sk_X509_push(cas, c->native()) <= 0) {
      sk_X509_free(cas);
      return kAllocate;
    }
  }
  // The zero arguments leave the key and certificate algorithms, iteration counts and key type to
  // the library defaults.
  PKCS12* p12 = PKCS12_create(
      password.c_str(), friendlyName.empty() ? nullptr : friendlyName.c_str(),
      identity.privateKey()->native(), identity.certificate()->native(), cas, 0, 0, 0, 0, 0);
  sk_X509_free(cas);
  Status status = kAllocate;
  if (p12) {
    status = kDecode;
    // The MAC is verified with the same password before the bytes are handed out; a mismatch gives
    // kDecode.
    if (PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) == 1) {
      unsigned char* der = nullptr;
      int n = i2d_PKCS12(p12, &der);
      if (n > 0) {
        // out is written only when serialization produces bytes.
        out->assign(der, der + n);
        status = kSuccess;
      }
      OPENSSL_free(der);
    }
    PKCS12_free(p12);
  }
  ERR_clear_error();
  return status;
}

void cleanse(base::Data& secret) {
  // The bytes are overwritten before clear(), because clear() alone would leave them in the
  // buffer.
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

void cleanse(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

base::Data randomBytes(std::size_t count) {
  base::Data d(count);
  // RAND_bytes takes an int count, so larger requests give empty data.
  if (count > INT_MAX || RAND_bytes(d.data(), static_cast<int>(count)) != 1) return {};
  return d;
}

}  // namespace sec
