#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "liveshow/signup/kvt_keychain_helper.h"
#include "liveshow/signup/kvt_tallyon_parser.h"
#include "platform/base/value.h"
#include "platform/security/crypto.h"

// The sign-up screen: hears every failure as one localized message.
class KVTSignupServiceDelegate {
 public:
  virtual ~KVTSignupServiceDelegate() = default;
  virtual void failedToSignupOrLogIn(const std::string& message) = 0;
};

// Enrols the device with the voting platform: keeps the user's e-mail, token
// and verified country in the keychain, makes an RSA key pair and a signed
// certificate request for the platform's page, and keeps the certificate
// the page returns as a keychain identity plus two certificate files in
// Application Support. Also wipes all of that (first launch, logout).
// Main thread; only the key pair and request are made on a global queue.
class KVTSignupService : public KVTTallyonParserDelegate,
                         public std::enable_shared_from_this<KVTSignupService> {
 public:
  // File names in Application Support.
  static constexpr const char* kClientCertFile = "tmp_kvt_c_file";
  static constexpr const char* kRootCertFile = "tmp_kvt_r_file";
  // The signing request's e-mail entry: the organiser's voting support.
  static constexpr const char* kSupportEmail = "voting-support@luminasong.example";

  KVTSignupService();
  static std::shared_ptr<KVTSignupService> init();

  int state() const { return state_; }
  void setState(int state) { state_ = state; }
  const std::shared_ptr<KVTTallyonParser>& parser() const { return parser_; }
  std::shared_ptr<KVTSignupServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTSignupServiceDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<KVTKeychainHelper>& keyChainHelper() const { return keyChainHelper_; }
  // Whether a key pair and request are being made now.
  bool isGeneratingCsr() const { return generating_; }

  // Starts a sign-up run in the view: a new page driver loads the page.
  void startSignup(const std::shared_ptr<ui::WebView>& webView);
  // Removes every item the sign-up ever stored.
  void cleanUpKeychain();

  // --- Page driver delegate ---
  bool respondsTo(Operation op) const override { return op != Operation::DidAbortParser; }
  void didReceiveCertificate(const std::string& pem) override;
  void didReceiveVerifiedCountry(const std::string& country) override;
  void startGeneratingCsr() override;
  void didLogoutTallyonUser() override;
  void didChangeTallyonUser() override;
  void webViewDidStartLoad(ui::WebView& view) override;
  void webViewDidFinishLoad(ui::WebView& view) override;
  void didFailLoadWithError(ui::WebView& view, const base::Error& error) override;

  // --- Internal steps, open for tests ---
  static void deleteKeyForIdentifier(std::string_view tag);
  static std::optional<base::Data> keyDataForIdentifier(std::string_view tag);
  // Replaces the key pair under the two tags by a new one.
  static bool generateKeyPair();
  // Makes a key pair and its signing request; any thread.
  static std::optional<std::string> generateCSR();
  static std::optional<std::string> doGenerateCSR();
  bool importCertificate(const std::string& pem);
  bool doImportCertificate(const std::string& pem);
  static bool doStoreCertOnDisk(const sec::Certificate& cert, const std::string& path);
  static bool storeRootCert(const sec::Certificate& cert);
  static bool storeClientCert(const sec::Certificate& cert);
  static std::optional<std::string> emailFromKeychain();
  static std::optional<std::string> tokenFromKeychain();
  std::optional<base::Data> identityFromKeychain() const;
  void determineAuthenticationState();
  bool hasCertificate() const;
  static std::optional<std::string> connectPlattformURL();
  static std::optional<std::string> retrieveCountry();
  void removeCertificatesAndKeys();
  void deletePersistentRef();
  std::shared_ptr<KVTTallyonParser> setupParser(std::optional<std::string> csr);
  static bool isReachable();
  static void showHud(bool show);
  // A file of Application Support, or nothing when the folder cannot be made.
  static std::optional<std::string> supportFile(const char* name);

 private:
  void fail();

  int state_ = 0;
  std::shared_ptr<KVTTallyonParser> parser_;
  std::weak_ptr<KVTSignupServiceDelegate> delegate_;
  std::shared_ptr<KVTKeychainHelper> keyChainHelper_;
  bool generating_ = false;
};
