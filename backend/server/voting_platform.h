#pragma once

#include <openssl/types.h>

#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/expected.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace backend {

// The sample contest's voting platform, on two HTTPS listeners of 127.0.0.1
// with a certificate authority of its own, made in memory at start:
// - the sign-up pages ("/signup/"): a device registers, is asked for a
//   certificate signing request through the pages' script contract, and
//   receives its client certificate with the authority's; "/signup/logout"
//   logs the user out;
// - the voting gateway ("/vote"), which takes a vote only from a client
//   presenting a certificate of that authority.
// Requests are handed to `record` with the status answered. Thread-safe.
class VotingPlatform {
 public:
  using Recorder = std::function<void(const httplib::Request&, int status)>;
  // Where the plain back end serves the authority's certificate.
  static constexpr const char* kAuthorityPath = "/voting/authority.pem";
  // The reply's header naming the servers the authority is for, by their
  // base addresses, separated by spaces.
  static constexpr const char* kAuthorityServersHeader = "X-Voting-Servers";

  // Makes the authority and listens, or why not.
  static base::Expected<std::unique_ptr<VotingPlatform>> start(Recorder record);
  ~VotingPlatform();
  VotingPlatform(const VotingPlatform&) = delete;
  VotingPlatform& operator=(const VotingPlatform&) = delete;

  // "https://127.0.0.1:<port>" of the sign-up pages and of the gateway.
  std::string signupBaseURL() const;
  std::string gatewayBaseURL() const;
  // The authority's certificate (PEM): what a device must trust for the
  // platform's listeners. The authority may certify loopback names only
  // (127.0.0.1, localhost), no further authority, and its key never
  // leaves memory.
  const std::string& authorityPEM() const { return authorityPEM_; }
  // Answers with the authority's certificate (PEM).
  void serveAuthority(httplib::Response& res) const;
  // The paths served (both listeners), as "METHOD path" lines for people.
  static std::vector<std::string> routes();
  // A server certificate of the authority for these subject names ("DNS:a,
  // IP:b"), with its new key, both PEM; false when it cannot be made.
  bool certifyServer(const std::string& names, std::string* certificatePEM,
                     std::string* keyPEM) const;

  // Registrations kept at most; past it the oldest is forgotten, so a
  // client registering without end cannot grow the server without end.
  static constexpr std::size_t kMaxRegistrations = 10000;
  void setRegistrationLimitForTesting(std::size_t limit);

  void stop();

 private:
  VotingPlatform() = default;
  struct Listener;
  base::Expected<void> listen(Listener& listener, bool clientCertificates);
  void signupPage(const httplib::Request& req, httplib::Response& res);
  void registerPage(const httplib::Request& req, httplib::Response& res);
  void csrPage(const httplib::Request& req, httplib::Response& res);
  void logoutPage(const httplib::Request& req, httplib::Response& res);
  void vote(const httplib::Request& req, httplib::Response& res);
  struct PlatformRoute {
    const char* method;
    const char* path;
    void (VotingPlatform::*serve)(const httplib::Request&, httplib::Response&);
    bool gateway;
  };
  static const PlatformRoute kPlatformRoutes[];
  // A client certificate for a signing request, with the authority's
  // certificate after it (PEM); empty when the request is unusable.
  std::string issue(const std::string& csrPem, std::string* why);

  Recorder record_;
  std::shared_ptr<X509> ca_;
  std::shared_ptr<EVP_PKEY> caKey_;
  std::string authorityPEM_;
  std::shared_ptr<X509> serverCert_;
  std::shared_ptr<EVP_PKEY> serverKey_;
  std::unique_ptr<Listener> pages_;
  std::unique_ptr<Listener> gateway_;
  std::mutex mutex_;
  std::map<std::string, std::string> users_;  // e-mail -> token
  std::deque<std::string> userOrder_;         // e-mails, oldest first
  std::size_t registrationLimit_ = kMaxRegistrations;
  int nextUser_ = 1;
  long nextSerial_ = 2;
};

}  // namespace backend
