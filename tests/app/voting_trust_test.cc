/*
 * Checks that a certificate issued by the sample back end's voting authority is accepted by the
 * device's URL loading only on the loopback ports it was set up for, and only when the certificate
 * names nothing but loopback. AuthorityServer asks the voting platform for a certificate and key
 * for a list of names, serves "ok" at /x over HTTPS on a free loopback port, and stops its
 * listening thread when destroyed. fetch runs one synchronous device request and reduces it to the
 * body or "error <code>". The test starts the servers, gives the sandboxed device per-port trust
 * anchors, and compares what fetch returns from each server.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "backend/server/sample_backend.h"
#include "platform/base/device_settings.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "tests/kit/sandbox.h"

namespace {

// An HTTPS server on 127.0.0.1 whose certificate the sample back end's
// voting authority issued for the given names.
class AuthorityServer {
 public:
  // If certification or PEM parsing fails, the constructor returns early with server_ null and
  // port_ zero, so port() reports 0 for the test's ASSERT_GT to catch, and the destructor finds no
  // joinable thread and does nothing.
  AuthorityServer(const backend::VotingPlatform& voting, const std::string& names) {
    std::string certPEM, keyPEM;
    if (!voting.certifyServer(names, &certPEM, &keyPEM)) return;
    std::unique_ptr<BIO, decltype(&BIO_free)> c(
        BIO_new_mem_buf(certPEM.data(), static_cast<int>(certPEM.size())), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> k(
        BIO_new_mem_buf(keyPEM.data(), static_cast<int>(keyPEM.size())), BIO_free);
    cert_.reset(PEM_read_bio_X509(c.get(), nullptr, nullptr, nullptr));
    key_.reset(PEM_read_bio_PrivateKey(k.get(), nullptr, nullptr, nullptr));
    if (!cert_ || !key_) return;
    // The context callback installs the parsed certificate and key; cert_ and key_ are declared
    // before server_, so they are destroyed after it and stay valid for as long as the server can
    // use them.
    server_ = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) {
      return SSL_CTX_use_certificate(&ctx, cert_.get()) == 1 &&
             SSL_CTX_use_PrivateKey(&ctx, key_.get()) == 1;
    });
    server_->Get("/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    // The port is bound before listening starts, so url() is usable as soon as the constructor
    // returns; listen_after_bind then runs the accept loop on thread_.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~AuthorityServer() {
    if (!thread_.joinable()) return;
    // Waits up to about five seconds (5000 sleeps of 1 ms) for the listen loop to report that it
    // is running, so that stop() reaches a running loop before the join.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  std::unique_ptr<X509, decltype(&X509_free)> cert_{nullptr, X509_free};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// The body as the device loads it, or "error <code>".
std::string fetch(const std::string& url) {
  std::string out;
  // The request runs on a worker thread that is joined before out is read; a nonzero error code
  // becomes "error N", otherwise the raw body bytes are returned.
  std::thread worker([&] {
    net::URLResponse response;
    base::Error error;
    base::Data data = net::URLConnection::sendSynchronousRequest(net::URLRequest(url), &response,
                                                                 &error);
    out = error.code() ? "error " + std::to_string(error.code())
                       : std::string(data.begin(), data.end());
  });
  worker.join();
  return out;
}

TEST(VotingAuthorityTrust, TheDeviceTakesItsCertificatesForLoopbackNamesOnItsServersOnly) {
  std::string why;
  auto b = backend::SampleBackend::start({}, &why);
  ASSERT_TRUE(b) << why;
  AuthorityServer loopback(b->voting(), "DNS:localhost,IP:127.0.0.1");
  AuthorityServer named(b->voting(), "DNS:voting.example,IP:127.0.0.1");
  ASSERT_GT(loopback.port(), 0);
  ASSERT_GT(named.port(), 0);
  kit::Sandbox sandbox;
  kit::Sandbox::changeDevice([&](base::DeviceSettings& d) {
    d.trustAnchors.clear();
    auto pem = std::make_shared<const std::string>(b->voting().authorityPEM());
    for (int port : {loopback.port(), named.port()})
      d.hostTrustAnchors.push_back({"127.0.0.1", port, pem});
  });
  // Built the same way fetch formats a failed load, so the comparisons below are plain string
  // matches.
  const std::string untrusted = "error " + std::to_string(net::kURLErrorServerCertificateUntrusted);

  EXPECT_EQ(fetch(loopback.url()), "ok");
  EXPECT_EQ(fetch(named.url()), untrusted) << "a certificate that also names another host";

  // Trusted for one server, the authority vouches for no other (one not
  // yet connected to: a connection made stays open).
  AuthorityServer another(b->voting(), "DNS:localhost,IP:127.0.0.1");
  // The port of another has no anchor entry, so its certificate is refused even though it carries
  // the same names as loopback's.
  EXPECT_EQ(fetch(another.url()), untrusted);
}

}  // namespace
