/*
 * Drives voting registration. startSignup hands a web view to a parser, which calls back with the
 * verified country, a request for a signing request, the issued certificate, or a logout or user
 * change. The signing request is built off the main thread from a new 2048-bit key pair stored
 * under the voting tags, then handed to the parser on the main thread. An issued PEM chain is
 * matched to that private key, bundled with the stored token as PKCS#12, imported, and saved as a
 * keychain identity plus DER files. state_ is recomputed from email, token and certificates after
 * construction and after each certificate change.
 */
#include "liveshow/signup/kvt_signup_service.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <vector>

#include "foundation/keychain/keychain_store.h"
#include "foundation/util/application_network_activity.h"
#include "foundation/util/file_manager_app_directories.h"
#include "foundation/widgets/progress_overlay.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "platform/base/error.h"
#include "platform/base/file_manager.h"
#include "platform/base/locale.h"
#include "platform/net/url_parts.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"
#include "platform/security/keychain.h"
#include "platform/ui/application.h"
#include "shell/kit/analytics.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

using signup_keychain::kEmailAccount;
using signup_keychain::kService;
using signup_keychain::kTokenAccount;
constexpr const char* kCountryAccount = "KVTCountry";
constexpr const char* kFriendlyName = "KVT Voting Certificate";
constexpr const char* kCommonName = "KVT VOTING CERT";
constexpr const char* kErrorKey = "registration_error_text";

struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
struct InfoStackFree {
  void operator()(STACK_OF(X509_INFO) * s) const { sk_X509_INFO_pop_free(s, X509_INFO_free); }
};

// Prints the reason and user info of a base::Exception, or what() for any other exception; the
// callers then treat the step as failed.
void logException(const std::exception& e) {
  if (auto* ex = dynamic_cast<const base::Exception*>(&e)) {
    std::fprintf(stderr, "Exception occurred: %s, %s\n", ex->reason().c_str(),
                 base::Value(ex->userInfo()).description().c_str());
  } else {
    std::fprintf(stderr, "Exception occurred: %s, (null)\n", e.what());
  }
}

// The private key, decoded; its stored bytes are wiped at once.
std::shared_ptr<const sec::Key> privateKeyFromKeychain() {
  auto bytes = KVTSignupService::keyDataForIdentifier(kKVTPrivateKeyTag);
  if (!bytes) return nullptr;
  auto key = sec::Key::fromPKCS1(*bytes, sec::KeyClass::Private);
  sec::cleanse(*bytes);
  return key;
}

// Every certificate of a PEM text in order; nothing when the text holds no
// readable item or a broken one.
std::optional<std::vector<std::shared_ptr<const sec::Certificate>>> readChain(
    const std::string& pem) {
  // The BIO reads straight from pem's buffer, so pem must outlive it; the deleters free the BIO
  // and the info stack on every return.
  std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!in) return std::nullopt;
  std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree> infos(
      PEM_X509_INFO_read_bio(in.get(), nullptr, nullptr, nullptr));
  if (!infos || sk_X509_INFO_num(infos.get()) == 0) return std::nullopt;
  std::vector<std::shared_ptr<const sec::Certificate>> out;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    // Items without a certificate are skipped. The up-ref gives each adopted certificate its own
    // reference, because freeing the info stack releases the stack's reference.
    if (!info->x509 || X509_up_ref(info->x509) != 1) continue;
    out.push_back(sec::Certificate::adopt(info->x509));
  }
  // If items were read but none held a certificate, the result is an empty list, not nothing.
  return out;
}

// Whether the certificate is in force: checked against real time, as the
// gateway that will be shown it checks it.
bool inForce(X509* cert) {
  // notBefore must already be past and notAfter still ahead. An unreadable time compares as 0 and
  // fails both tests.
  return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

// Whether one of the chain's other certificates issued and signed it.
bool issuedByOneOf(X509* cert, const std::vector<std::shared_ptr<const sec::Certificate>>& chain) {
  for (const auto& authority : chain) {
    // Both a name match and a verified signature are required; a chain certificate that is only
    // named as the issuer is not enough.
    if (X509_check_issued(authority->native(), cert) != X509_V_OK) continue;
    EVP_PKEY* key = X509_get0_pubkey(authority->native());
    if (key && X509_verify(cert, key) == 1) return true;
  }
  return false;
}

}  // namespace

KVTSignupService::KVTSignupService() : keyChainHelper_(std::make_shared<KVTKeychainHelper>()) {
  determineAuthenticationState();
}

std::shared_ptr<KVTSignupService> KVTSignupService::init() {
  return std::make_shared<KVTSignupService>();
}

void KVTSignupService::fail() {
  if (auto d = delegate()) d->failedToSignupOrLogIn(screen_kit::localizedText(kErrorKey));
}

// --- Sign-up run ---

void KVTSignupService::startSignup(const std::shared_ptr<ui::WebView>& webView) {
  if (!isReachable() || !webView) {
    fail();
    return;
  }
  // Without an HTTPS platform no page of the run could ever be read.
  auto url = connectPlattformURL();
  if (!url || net::splitURL(*url).scheme != "https") {
    fail();
    return;
  }
  // Each run gets a fresh parser with no signing request; the request arrives later through
  // doSubmitCsr.
  parser_ = setupParser(std::nullopt);
  parser_->setDelegate(weak_from_this());
  webView->setDelegate(parser_);
  // The parser receives the locale's country, if there is one, and whether a full certificate set
  // already exists.
  parser_->loadTallyonUrl(*url, webView, retrieveCountry(), hasCertificate());
}

std::shared_ptr<KVTTallyonParser> KVTSignupService::setupParser(std::optional<std::string> csr) {
  return KVTTallyonParser::initWithCsr(std::move(csr));
}

void KVTSignupService::webViewDidStartLoad(ui::WebView&) {
  // Each page load shows the overlay and activity indicator, and a finished or failed load hides
  // them.
  showHud(true);
  if (auto app = ui::Application::sharedApplication()) showNetworkActivityIndicator(*app);
}

void KVTSignupService::webViewDidFinishLoad(ui::WebView&) {
  showHud(false);
  if (auto app = ui::Application::sharedApplication()) hideNetworkActivityIndicator(*app);
}

void KVTSignupService::didFailLoadWithError(ui::WebView&, const base::Error&) {
  showHud(false);
  if (auto app = ui::Application::sharedApplication()) hideNetworkActivityIndicator(*app);
  fail();
}

void KVTSignupService::didReceiveVerifiedCountry(const std::string& country) {
  // An empty country is a failure; a non-empty one is stored under the service's country account.
  if (country.empty()) {
    fail();
    return;
  }
  KVTSendEvent("uiAction", "state", std::string("registrationCOUNTRY"), base::Value(0));
  KeychainStore::setPassword(country, kService, kCountryAccount);
}

void KVTSignupService::startGeneratingCsr() {
  // One key pair at a time: a second request would replace the keys under
  // the first one's signing request.
  if (generating_) return;
  generating_ = true;
  showHud(true);
  KVTSendEvent("uiAction", "state", std::string("registrationCSR"), base::Value(0));
  std::weak_ptr<KVTSignupService> weak = weak_from_this();
  // Work the manual clock must wait for rather than jump over.
  auto pending = std::make_shared<rl::ExternalWork>();
  rl::globalQueue()->async([weak, pending] {
    // The sync back to the main queue makes the worker wait until the block ends, so capturing csr
    // by reference is valid.
    std::optional<std::string> csr = generateCSR();
    rl::mainQueue()->sync([&] {
      auto self = weak.lock();
      // If the service was released meanwhile, the result is dropped.
      if (!self) return;
      self->generating_ = false;
      showHud(false);
      // A failed request still reaches the parser, as nothing.
      if (!csr) self->fail();
      if (self->parser_) self->parser_->doSubmitCsr(csr);
    });
  });
}

void KVTSignupService::didReceiveCertificate(const std::string& pem) {
  // importCertificate returns false on any failure, including a thrown exception.
  if (pem.empty() || !importCertificate(pem)) {
    fail();
    return;
  }
  KVTSendEvent("uiAction", "state", std::string("registrationCERT"), base::Value(0));
  // The state reaches 2 only when both certificate files and the keychain identity exist.
  if (parser_) parser_->setHasCertificate(true);
  determineAuthenticationState();
}

void KVTSignupService::didLogoutTallyonUser() {
  // A logout also erases the email, token and country passwords, which a user change keeps.
  cleanUpKeychain();
  if (parser_) parser_->setHasCertificate(false);
}

void KVTSignupService::didChangeTallyonUser() {
  // The new registration's certificate comes for a new key pair; the old
  // one would also stand in its way, with the same issuer and perhaps serial.
  removeCertificatesAndKeys();
  if (parser_) parser_->setHasCertificate(false);
  determineAuthenticationState();
}

// --- Keys and signing request ---

void KVTSignupService::deleteKeyForIdentifier(std::string_view tag) {
  sec::Query query;
  query.itemClass = sec::ItemClass::Key;
  query.applicationTag = KVTTagData(tag);
  sec::defaultKeychain()->remove(query);
}

// A keychain error, no match, or empty data all give nothing; otherwise the first key's bytes are
// returned.
std::optional<base::Data> KVTSignupService::keyDataForIdentifier(std::string_view tag) {
  sec::Query query;
  query.itemClass = sec::ItemClass::Key;
  query.applicationTag = KVTTagData(tag);
  query.returnData = true;
  std::vector<sec::Match> matches;
  if (sec::defaultKeychain()->copyMatching(query, &matches) != sec::kSuccess || matches.empty() ||
      matches.front().data.empty()) {
    return std::nullopt;
  }
  return std::move(matches.front().data);
}

bool KVTSignupService::generateKeyPair() {
  // A pair left from an earlier run would stay beside the new one, and the
  // lookups by tag could pick either.
  deleteKeyForIdentifier(kKVTPrivateKeyTag);
  deleteKeyForIdentifier(kKVTPublicKeyTag);
  sec::Keychain::KeyPairParameters params;
  params.bits = 2048;
  // The pair is permanent so that later steps can read both keys back by their tags.
  params.permanent = true;
  params.privateTag = KVTTagData(kKVTPrivateKeyTag);
  params.publicTag = KVTTagData(kKVTPublicKeyTag);
  std::shared_ptr<const sec::Key> publicKey, privateKey;
  // The key objects returned here are discarded; later steps read the keys back by tag.
  return sec::defaultKeychain()->generateKeyPair(params, &publicKey, &privateKey) ==
         sec::kSuccess;
}

std::optional<std::string> KVTSignupService::generateCSR() {
  // The crypto library initialises itself on first use.
  try {
    // If generation fails, no request is made, and the earlier pair has already been deleted.
    if (!generateKeyPair()) return std::nullopt;
    return doGenerateCSR();
  } catch (const std::exception& e) {
    logException(e);
    return std::nullopt;
  }
}

std::optional<std::string> KVTSignupService::doGenerateCSR() {
  auto publicBytes = keyDataForIdentifier(kKVTPublicKeyTag);
  auto privateKey = privateKeyFromKeychain();
  auto country = retrieveCountry();
  // Without a locale country no request can be built.
  if (!publicBytes || !privateKey || !country) return std::nullopt;
  auto publicKey = sec::Key::fromPKCS1(*publicBytes, sec::KeyClass::Public);
  if (!publicKey) return std::nullopt;

  sec::CertificateRequest request;
  if (!request.setPublicKey(*publicKey)) return std::nullopt;
  if (!request.addSubjectEntry("emailAddress", kSupportEmail) ||
      !request.addSubjectEntry("CN", kCommonName) || !request.addSubjectEntry("C", *country)) {
    return std::nullopt;
  }
  // SHA-1 as the platform has always been sent: nothing says it takes more.
  if (!request.sign(*privateKey, sec::Digest::SHA1)) return std::nullopt;
  std::string pem = request.pem();
  if (pem.empty()) return std::nullopt;
  return pem;
}

// --- Certificate import ---

bool KVTSignupService::importCertificate(const std::string& pem) {
  try {
    return doImportCertificate(pem);
  } catch (const std::exception& e) {
    logException(e);
    return false;
  }
}

bool KVTSignupService::doImportCertificate(const std::string& pem) {
  // The token serves as the PKCS#12 password for both export and import.
  auto privateKey = privateKeyFromKeychain();
  auto token = tokenFromKeychain();
  if (!privateKey || !token) return false;
  auto chain = readChain(pem);
  if (!chain) return false;

  // The last certificate of the key is the client's; every one not of the
  // key is the platform's and travels with it.
  std::shared_ptr<const sec::Certificate> client;
  std::vector<std::shared_ptr<const sec::Certificate>> authorities;
  // For a chain of client, intermediate and root, the key matches the client and authorities
  // becomes intermediate then root, so the root file receives the root.
  for (const auto& cert : *chain) {
    if (X509_check_private_key(cert->native(), privateKey->native()) == 1) {
      client = cert;
    } else {
      authorities.push_back(cert);
    }
  }
  // Nothing is written before the chain proves usable, so a failure leaves
  // no file, identity or key of this run behind.
  auto failed = [&] {
    // The token is wiped on every outcome from here on. Removal also deletes the key pair the
    // request was signed with.
    sec::cleanse(*token);
    removeCertificatesAndKeys();
    return false;
  };
  if (!client) return failed();
  // A certificate out of its time, or one the chain it came with did not
  // sign, is not the platform's answer to this device.
  if (!inForce(client->native()) || !issuedByOneOf(client->native(), authorities)) return failed();

  auto identity = sec::Identity::make(client, privateKey);
  base::Data bundle;
  // The identity is exported with its authorities and imported back, and the imported identity is
  // the one added to the keychain.
  if (!identity || sec::exportPKCS12(*identity, authorities, *token, kFriendlyName, &bundle) !=
                       sec::kSuccess) {
    return failed();
  }
  sec::PKCS12Contents contents;
  sec::Status imported = sec::importPKCS12(bundle, *token, &contents);
  sec::cleanse(bundle);
  if (imported != sec::kSuccess || !contents.identity || !contents.identity->certificate()) {
    return failed();
  }
  // With no authorities only the client file is written, so hasCertificate, which also needs the
  // root file, stays false.
  if ((!authorities.empty() && !storeRootCert(*authorities.back())) || !storeClientCert(*client)) {
    return failed();
  }

  sec::Query add;
  add.itemClass = sec::ItemClass::Identity;
  add.identity = contents.identity;
  add.label = kFriendlyName;
  // Asking for the persistent reference confirms that the add produced an item.
  add.returnPersistentRef = true;
  sec::Match added;
  if (sec::defaultKeychain()->add(add, &added) != sec::kSuccess || added.persistentRef.empty()) {
    return failed();
  }
  sec::cleanse(*token);
  return true;
}

bool KVTSignupService::doStoreCertOnDisk(const sec::Certificate& cert, const std::string& path) {
  // Certificates are stored as DER, and one that encodes to nothing is not written.
  base::Data der = cert.der();
  if (der.empty()) return false;
  return base::FileManager::writeData(path, der, true);
}

bool KVTSignupService::storeRootCert(const sec::Certificate& cert) {
  auto path = supportFile(kRootCertFile);
  return path && doStoreCertOnDisk(cert, *path);
}

bool KVTSignupService::storeClientCert(const sec::Certificate& cert) {
  auto path = supportFile(kClientCertFile);
  return path && doStoreCertOnDisk(cert, *path);
}

// The path is the application support directory plus the name; without that directory, storing
// fails and the existence checks report false.
std::optional<std::string> KVTSignupService::supportFile(const char* name) {
  auto dir = applicationSupportDirectory();
  if (!dir) return std::nullopt;
  return *dir + "/" + name;
}

// --- State ---

std::optional<std::string> KVTSignupService::emailFromKeychain() {
  return KeychainStore::passwordForService(kService, kEmailAccount);
}

std::optional<std::string> KVTSignupService::tokenFromKeychain() {
  return KeychainStore::passwordForService(kService, kTokenAccount);
}

std::optional<base::Data> KVTSignupService::identityFromKeychain() const {
  return keyChainHelper_->persistentIdentityFromKeychain(kKVTPrivateKeyTag);
}

// state_ is 0 when either password is missing, 1 when both are non-empty without a full
// certificate set, and 2 with one. If either is present but empty, state_ keeps its previous
// value.
void KVTSignupService::determineAuthenticationState() {
  auto email = emailFromKeychain();
  auto token = tokenFromKeychain();
  if (!email || !token) {
    state_ = 0;
  } else if (!email->empty() && !token->empty()) {
    state_ = hasCertificate() ? 2 : 1;
  }
}

bool KVTSignupService::hasCertificate() const {
  auto client = supportFile(kClientCertFile);
  auto root = supportFile(kRootCertFile);
  // Only the presence of the two files and the identity is checked, not the files' contents.
  return client && root && base::FileManager::fileExistsAtPath(*client) &&
         base::FileManager::fileExistsAtPath(*root) && identityFromKeychain().has_value();
}

std::optional<std::string> KVTSignupService::connectPlattformURL() {
  auto config = screen_kit::storedConfig();
  if (!config) return std::nullopt;
  auto url = config->connectPlatform();
  // Only a URL that splits as valid is returned; startSignup further requires https.
  if (!url || !net::splitURL(*url).valid) return std::nullopt;
  return url;
}

std::optional<std::string> KVTSignupService::retrieveCountry() {
  // Both the parser and the signing request use the locale's country code, not the stored one.
  std::string code = base::Locale::current().countryCode();
  if (code.empty()) return std::nullopt;
  return code;
}

// --- Removal ---

void KVTSignupService::removeCertificatesAndKeys() {
  for (const char* name : {kClientCertFile, kRootCertFile}) {
    if (auto path = supportFile(name)) base::FileManager::removeItemAtPath(*path);
  }
  // This runs before the keys are deleted, because the identity is found by the private key's tag.
  deletePersistentRef();
  deleteKeyForIdentifier(kKVTPrivateKeyTag);
  deleteKeyForIdentifier(kKVTPublicKeyTag);
}

void KVTSignupService::deletePersistentRef() {
  auto ref = identityFromKeychain();
  // Nothing is removed when no identity is found.
  if (!ref) return;
  sec::Query query;
  query.itemClass = sec::ItemClass::Identity;
  query.persistentRef = *ref;
  sec::defaultKeychain()->remove(query);
}

void KVTSignupService::cleanUpKeychain() {
  removeCertificatesAndKeys();
  // Once these three passwords are gone, the next determineAuthenticationState gives 0.
  for (const char* account : {kEmailAccount, kTokenAccount, kCountryAccount}) {
    KeychainStore::deletePasswordForService(kService, account);
  }
}

// --- Environment ---

bool KVTSignupService::isReachable() { return screen_kit::internetReachable(); }

// Page loads and key generation each pair a show with a dismiss of the same black-masked overlay.
void KVTSignupService::showHud(bool show) {
  if (show) {
    ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
  } else {
    ProgressOverlay::dismiss();
  }
}
