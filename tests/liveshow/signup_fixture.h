#pragma once

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "foundation/widgets/progress_overlay.h"
#include "liveshow/signup/kvt_signup_service.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "platform/security/keychain.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/document_script_host.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "shell/model/kvt_config.h"
#include "shell/model/kvt_model.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/ui/screens.h"
#include "tests/kit/test_ca.h"
#include "tests/kit/test_server.h"

namespace signuptest {

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Issues a client certificate for a signing request with the test CA,
// valid between the two offsets from now (seconds), followed by the CA's.
// Serials count up unless one is given.
inline std::string issueCertificate(const std::string& csrPem, const kit::TestCA& ca,
                                    long notBefore = -3600, long notAfter = 3600L * 24,
                                    long serial = 0) {
  auto bioOf = [](const std::string& text) {
    return std::unique_ptr<BIO, decltype(&BIO_free)>(
        BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  };
  auto reqBio = bioOf(csrPem);
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(
      PEM_read_bio_X509_REQ(reqBio.get(), nullptr, nullptr, nullptr), X509_REQ_free);
  if (!req) return {};
  auto caText = readText(ca.caCert);
  auto keyText = readText(ca.caKey);
  auto caBio = bioOf(caText);
  auto keyBio = bioOf(keyText);
  std::unique_ptr<X509, decltype(&X509_free)> caCert(
      PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> caKey(
      PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pub(X509_REQ_get_pubkey(req.get()),
                                                          EVP_PKEY_free);
  if (!caCert || !caKey || !pub) return {};
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  X509_set_version(cert.get(), 2);
  static long counted = 100;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial ? serial : ++counted);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
  X509_set_subject_name(cert.get(), X509_REQ_get_subject_name(req.get()));
  X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
  X509_set_pubkey(cert.get(), pub.get());
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, caCert.get(), cert.get(), nullptr, nullptr, 0);
  if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_ext_key_usage, "clientAuth")) {
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(cert.get(), caKey.get(), EVP_sha256()) <= 0) return {};
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(out.get(), cert.get());
  char* data = nullptr;
  long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(size)) + caText;
}

// What the test's screen stand-in was told.
struct FailureLog : KVTSignupServiceDelegate {
  std::vector<std::string> messages;
  void failedToSignupOrLogIn(const std::string& message) override { messages.push_back(message); }
};

// The voting platform on loopback HTTPS: a first visit registers the
// device's user and asks for a signing request, which the page posts back
// and the platform answers with the certificate chain. A device with a
// stored user sees its data again; "/signup/logout" logs out. The pages
// show one registration until the test makes another.
class VotingPlatform {
 public:
  static constexpr const char* kEmail = "viewer+1@example.org";
  static constexpr const char* kToken = "tok&en=1/2";

  explicit VotingPlatform(const kit::TestCA& ca)
      : ca_(ca), server_(kit::TestServer::Options{true, &ca, false, false}) {
    server_.get("/signup/", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(page(userData(req.get_param_value("country"), "", email_, token_) +
                           csrForm()),
                      "text/html; charset=utf-8");
    });
    server_.post("/signup/csr", [this](const httplib::Request& req, httplib::Response& res) {
      std::string csr = req.get_param_value("csr");
      std::lock_guard lock(mutex_);
      std::string chain = issueCertificate(csr, ca_, -3600, 3600L * 24, serial_);
      csrs_.push_back(csr);
      res.set_content(page(userData("DE", base::percentEscapedStrict(chain), email_, token_)),
                      "text/html; charset=utf-8");
    });
    server_.get("/signup/logout", kit::TestServer::text(
                                      page("<p class=\"alert alert-info\">Logged out</p>"), 200,
                                      "text/html; charset=utf-8"));
  }

  std::string baseURL() const { return server_.url("/signup"); }
  kit::TestServer& server() { return server_; }
  std::vector<std::string> csrs() const {
    std::lock_guard lock(mutex_);
    return csrs_;
  }
  // The pages show another registration from now on.
  void registerAnew(std::string email, std::string token) {
    std::lock_guard lock(mutex_);
    email_ = std::move(email);
    token_ = std::move(token);
  }
  // Every certificate carries this serial from now on, as a restarted
  // platform repeats the serials it issued before.
  void issueWithSerial(long serial) {
    std::lock_guard lock(mutex_);
    serial_ = serial;
  }

  static std::string page(const std::string& body) {
    return "<html><head><title>Voting</title><script>function removeFooter() {} "
           "function removeBackground() {} function submitCsr(s) {}</script></head><body>" +
           body + "</body></html>";
  }
  static std::string userData(const std::string& country, const std::string& cert,
                              const std::string& email = kEmail,
                              const std::string& token = kToken) {
    auto attribute = [](const std::string& text) {
      std::string out;
      for (char c : text) out += c == '&' ? std::string("&amp;") : std::string(1, c);
      return out;
    };
    return "<div id=\"ev_user\" data-email=\"" + attribute(email) + "\" data-token=\"" +
           attribute(token) + "\" data-country=\"" + country + "\" data-cert=\"" + cert +
           "\"></div>";
  }
  static std::string csrForm() {
    return "<form id=\"csrform\" method=\"post\" action=\"/signup/csr\" "
           "data-function=\"submitCsr\" data-argument=\"csr\" data-decode=\"uri\">"
           "<textarea name=\"csr\"></textarea></form>";
  }

 private:
  const kit::TestCA& ca_;
  kit::TestServer server_;
  mutable std::mutex mutex_;
  std::vector<std::string> csrs_;
  std::string email_ = kEmail;
  std::string token_ = kToken;
  long serial_ = 0;  // none: counted
};

// A sandbox, an in-memory keychain and store with a configuration that
// points at the loopback platform, a German device that trusts the test CA,
// and the page-script host that answers the driver's scripts.
class SignupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.emplace();
    kit::Sandbox::changeDevice([this](base::DeviceSettings& d) {
      d.idiom = base::Idiom::Phone;
      d.region = "DE";
      d.trustAnchors = {ca_.caCert.string()};
    });
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
    kit::resetOverlay(*sandbox_);
    kit::resetServices(*sandbox_);
    net::CookieStorage::resetShared();
    kit::useAppStore(*sandbox_);
    config_ = std::dynamic_pointer_cast<KVTConfig>(
        ST_createInContext(KVTConfig::kEntityName, ST_defaultContext()));
    config_->setValue("etag", "v1");
    config_->setValue("secondScreenMode", "sf1");
    config_->setValue("connectPlatform", platform_.baseURL());

    auto host = std::make_shared<ui::DocumentScriptHost>();
    host->defineFunction("hasErrorFlash", ui::DocumentScriptHost::anyElement("p", "alert-error"));
    host->defineFunction("didLogOut",
                         ui::DocumentScriptHost::anyElement("p", "alert-info", "Logged out"));
    ui::WebView::setSharedPageScriptHost(host);

    window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    web_ = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 436));
    window_->addSubview(web_);
  }

  void TearDown() override {
    drain();
    ui::WebView::setSharedPageScriptHost(nullptr);
    window_.reset();
    web_.reset();
    sandbox_.reset();
  }

  static void drain() { rl::RunLoop::main().runUntilIdle(); }
  template <typename P>
  static bool waitFor(P predicate, double seconds = 60) {
    return rl::RunLoop::main().runUntil(predicate, seconds);
  }

  // A service with the failure log as its screen.
  std::shared_ptr<KVTSignupService> makeService() {
    auto service = KVTSignupService::init();
    service->setDelegate(failures_);
    return service;
  }

  // Runs a whole sign-up until the certificate is installed.
  std::shared_ptr<KVTSignupService> enrol() {
    auto service = makeService();
    service->startSignup(web_);
    EXPECT_TRUE(waitFor([&] { return service->state() == 2; }));
    drain();
    return service;
  }

  static std::string support(const char* name) {
    return KVTSignupService::supportFile(name).value_or("");
  }
  static bool fileThere(const char* name) {
    return base::FileManager::fileExistsAtPath(support(name));
  }
  // How many keys the keychain holds under a tag.
  static size_t keysTagged(std::string_view tag) {
    sec::Query q;
    q.itemClass = sec::ItemClass::Key;
    q.applicationTag = KVTTagData(tag);
    q.matchAll = true;
    std::vector<sec::Match> found;
    sec::defaultKeychain()->copyMatching(q, &found);
    return found.size();
  }

  // Waits end on what the sign-up does, not on how fast the machine is: the
  // clock moves only while nothing is on its way.
  kit::ManualClockScope clock_;
  kit::TempDir dir_;
  kit::TestCA ca_{dir_.path()};
  VotingPlatform platform_{ca_};
  std::optional<kit::Sandbox> sandbox_;
  std::shared_ptr<KVTConfig> config_;
  std::shared_ptr<FailureLog> failures_ = std::make_shared<FailureLog>();
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::WebView> web_;
};

}  // namespace signuptest
