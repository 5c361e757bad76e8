#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/expected.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace backend {

// What one listener takes from a client before a request reaches a route.
struct FrontLimits {
  std::size_t maxHeaders = 100;             // header fields of one request
  std::size_t maxHeadBytes = 32 * 1024;     // request line, headers and chunk trailers
  std::size_t maxBodyBytes = 1024 * 1024;   // the body with its transfer coding undone
  // From a request's start to its last byte, whatever trickles in
  // meanwhile. The first request starts with its connection (the TLS
  // handshake included), a later one with its first byte, or with the
  // reply before it when it came early.
  std::chrono::milliseconds requestTime{3000};
  // To hand the whole reply over.
  std::chrono::milliseconds replyTime{5000};
  // A kept connection waiting for its next request; then it is closed.
  std::chrono::milliseconds idleTime{5000};
  // Requests on one connection; the last one's reply says it closes.
  std::size_t maxRequests = 1000;
  // Open connections; past it an idle kept one is closed first, else the
  // oldest one still being read is dropped.
  std::size_t maxConnections = 512;
  unsigned workers = 0;  // threads; 0: one per core, at least 4
};

// The accept and read layer in front of the routes of an httplib::Server,
// on 127.0.0.1 (HTTP, or HTTPS with a TLS context). A few threads each
// accept and read their connections without blocking, hold each to the
// limits above as its bytes arrive, run the routes on a request only once
// it is whole, and write the reply without blocking. A slow or idle client
// so holds no thread, and a request beyond a limit is refused before the
// rest of it is read. A connection is kept for the next request unless the
// client asks to close it (HTTP/1.1 keeps by default, HTTP/1.0 only with
// "Connection: keep-alive"), up to maxRequests and while idle for no longer
// than idleTime; requests sent ahead are answered in turn. The routes'
// keep-alive announcement is set from these limits, and a route that throws
// gets a plain 500 that says nothing of the exception.
//
// A request head is read strictly, so that no other reader of the same
// bytes can frame them otherwise: lines end with CRLF, the request line is
// "METHOD target HTTP/1.x", every header is a token name right before its
// colon and a value without controls, an HTTP/1.1 request names its Host
// exactly once (an HTTP/1.0 one at most once), and a chunked body's lines
// and trailer follow the same rules, its trailer without Content-Length or
// Transfer-Encoding. Anything else gets 400 and the connection is closed,
// with whatever came after it unread.
class HttpFront {
 public:
  // A request the front refuses itself (431, 413, 408, 400, 415, 501):
  // `head` holds what was read of it (no body), `res` the status and a
  // plain text reason, which the owner may rewrite. On one of the front's
  // threads.
  using Refused = std::function<void(const httplib::Request& head, httplib::Response& res)>;

  struct Setup {
    httplib::Server* routes = nullptr;  // outlives the front
    SSL_CTX* tls = nullptr;             // null: plain HTTP
    int port = 0;                       // 0: any free port
    FrontLimits limits;
    Refused refused;
  };

  // Listens and starts, or why not (the port cannot be bound).
  static base::Expected<std::unique_ptr<HttpFront>> start(Setup setup);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  int port() const;
  // Closes every connection and waits for the threads. Safe to call twice.
  void stop();

 private:
  struct Impl;
  explicit HttpFront(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace backend
