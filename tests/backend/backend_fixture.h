#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <string>

#include "backend/server/sample_backend.h"
#include "platform/runloop/clock.h"

// What the back end's tests share (one copy, not one per file: the test
// program is compiled in batches).
namespace backend_test {

// A plain socket connected to the back end's port on loopback, or -1.
inline int connectToLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Bounds a wait against a hang only; no test times anything with it.
inline constexpr int kHangMs = 10000;

// An HTTPS client of `base` (https://host:port) that trusts the authority
// `caPEM` alone and checks the server's name, with a client certificate if
// one is given (the client keeps its own reference). Its trust is in place
// before it connects: the library's own check would read the system's
// trusted certificates between the connection and the handshake, in the
// time the server gives a request. Each wait is bounded by the hang bound.
inline std::unique_ptr<httplib::SSLClient> trustingOnly(const std::string& base,
                                                        const std::string& caPEM,
                                                        X509* cert = nullptr,
                                                        EVP_PKEY* key = nullptr) {
  const auto hostPort = base.substr(base.find("://") + 3);
  const auto colon = hostPort.rfind(':');
  const std::string host = hostPort.substr(0, colon);
  const int port = std::stoi(hostPort.substr(colon + 1));
  auto client = cert ? std::make_unique<httplib::SSLClient>(host, port, cert, key)
                     : std::make_unique<httplib::SSLClient>(host, port);
  SSL_CTX* context = client->ssl_context();
  X509_STORE* store = X509_STORE_new();
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(caPEM.data(), static_cast<int>(caPEM.size())), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> ca(
      in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  if (ca) X509_STORE_add_cert(store, ca.get());
  SSL_CTX_set_cert_store(context, store);  // the context takes it
  X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context);
  if (!X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()))
    X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size());
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  client->enable_server_certificate_verification(false);  // the context checks
  client->set_connection_timeout(kHangMs / 1000, 0);
  client->set_read_timeout(kHangMs / 1000, 0);
  client->set_write_timeout(kHangMs / 1000, 0);
  return client;
}

// Whether `reply` holds a whole final reply (after any interim ones),
// framed by its Content-Length; `end` gets where it ends.
inline bool wholeReply(const std::string& reply, std::size_t* end = nullptr) {
  for (std::size_t start = 0;;) {
    const auto headEnd = reply.find("\r\n\r\n", start);
    if (headEnd == std::string::npos) return false;
    if (reply.compare(start, 10, "HTTP/1.1 1") == 0) {
      start = headEnd + 4;
      continue;
    }
    std::string head = reply.substr(start, headEnd - start);
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t length = 0;
    const auto at = head.find("\r\ncontent-length:");
    if (at != std::string::npos) length = std::stoul(head.substr(at + 17));
    if (reply.size() < headEnd + 4 + length) return false;
    if (end) *end = headEnd + 4 + length;
    return true;
  }
}

// 2014-05-10 19:00:00 UTC: the shows are on the 13th, 15th and 17th at 21:00.
inline constexpr double kStart = 1399748400.0;

// A back end whose clock stands at kStart until a test moves it.
inline std::unique_ptr<backend::SampleBackend> startBackend(std::string timeZone = "UTC",
                                                            std::string contentDir = {}) {
  backend::SampleBackend::Options o;
  o.timeZone = std::move(timeZone);
  o.contentDir = std::move(contentDir);
  o.clock = std::make_shared<rl::ManualClock>(base::Date::fromTimeIntervalSince1970(kStart));
  std::string error;
  auto b = backend::SampleBackend::start(o, &error);
  EXPECT_TRUE(b) << error;
  return b;
}

// A back end on the process's own clock.
inline std::unique_ptr<backend::SampleBackend> startBackendNow() {
  std::string error;
  auto b = backend::SampleBackend::start({}, &error);
  EXPECT_TRUE(b) << error;
  return b;
}

inline httplib::Result get(backend::SampleBackend& b, const std::string& path,
                           httplib::Headers headers = {}) {
  httplib::Client client("127.0.0.1", b.port());
  return client.Get(path.c_str(), headers);
}

}  // namespace backend_test
