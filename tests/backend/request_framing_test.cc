// Request heads that two readers could frame differently, so that a second
// request hides inside the first: each is refused and its connection closed
// with what came after it unread.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>
#include <string>

#include "backend/server/http_front.h"
#include "backend/server/sample_backend.h"
#include "tests/backend/backend_fixture.h"

namespace {

using backend_test::kHangMs;

// Result of one exchange: bytes holds everything received before the read stopped, and closed is
// true only when recv returned 0, an orderly close. A failed connect, a short send, a recv error
// or a timeout all leave closed false.
struct Answered {
  std::string bytes;    // everything the server sent
  bool closed = false;  // and then it closed the connection
};

// Sends `request` at once and reads until the server closes (the client
// never closes its side first) or the hang bound passes.
Answered sendAndReadToClose(int port, const std::string& request) {
  Answered out;
  const int fd = backend_test::connectToLoopback(port);
  // A failed connect returns an empty result with closed false, so the caller's expectations fail
  // instead of the test crashing.
  if (fd < 0) return out;
  // The whole request goes out in one send. A short or failed send skips reading entirely.
  // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE in the test process.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    // Each poll waits at most kHangMs for more bytes. A server that neither answers nor closes
    // ends the loop with closed still false, so a hang shows up as a failed expectation rather
    // than a stuck test.
    while (poll(&p, 1, kHangMs) > 0) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        // A negative return (an error or a reset) also ends the read, but it does not count as a
        // close.
        out.closed = n == 0;
        break;
      }
      out.bytes.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return out;
}

// Replies in `bytes`: their status lines ("HTTP/1.1 NNN ").
std::size_t statusLines(const std::string& bytes) {
  // Counts each "HTTP/1.1 " that is followed by three digits and a space. substr at at+9 may
  // return fewer than four characters near the end of the buffer, and the size check rejects that.
  // For example, "HTTP/1.1 400 Bad Request\r\n" yields the code "400 " and counts once. The same
  // text inside a body would also be counted.
  std::size_t count = 0;
  for (auto at = bytes.find("HTTP/1.1 "); at != std::string::npos;
       at = bytes.find("HTTP/1.1 ", at + 1)) {
    const std::string code = bytes.substr(at + 9, 4);
    count += code.size() == 4 && std::isdigit(static_cast<unsigned char>(code[0])) &&
             std::isdigit(static_cast<unsigned char>(code[1])) &&
             std::isdigit(static_cast<unsigned char>(code[2])) && code[3] == ' ';
  }
  return count;
}

// Every case appends hidden to a head that must be refused. The test expects exactly one reply, a
// 400, then a close, one recorded request under the case's path, and nothing recorded for
// /smuggled.
TEST(RequestFraming, AHeadTwoReadersCouldFrameApartIsRefusedAndNothingAfterItIsRead) {
  auto b = backend_test::startBackend();
  ASSERT_TRUE(b);
  // What would be the second request; it closes, so a server that answered
  // it shows that by closing too.
  const std::string hidden = "GET /smuggled HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  // length is hidden's exact byte count. A reader that honoured the disguised Content-Length would
  // swallow hidden as the body, while one that ignored it would read hidden as a second request.
  // Because the two readers split the bytes differently, the head has to be refused.
  const std::string length = std::to_string(hidden.size());
  const std::string post = "POST /collect HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n";
  const std::string get = "GET /api/v1/config/base HTTP/1.1\r\n";
  struct Case {
    const char* what;
    std::string request;
    const char* path;  // as the refusal is recorded
  } cases[] = {
      {"a space before the colon", post + "Content-Length : " + length + "\r\n\r\n" + hidden,
       "/collect"},
      {"a bare CR in a header value",
       post + "X-Note: a\rContent-Length: " + length + "\r\n\r\n" + hidden, "/collect"},
      {"a bare LF before a Content-Length",
       post + "X-Note: a\nContent-Length: " + length + "\r\n\r\n" + hidden, "/collect"},
      {"a Content-Length in a chunked body's trailer",
       post + "Transfer-Encoding: chunked\r\n\r\n0\r\nContent-Length: " + length + "\r\n\r\n" +
           hidden,
       "/collect"},
      {"a header line without a colon", get + "Host: x\r\nContent-Length 5\r\n\r\n" + hidden,
       "/api/v1/config/base"},
      {"a NUL in a header", get + "Host: x\r\nX-Note: a" + std::string(1, '\0') + "b\r\n\r\n" + hidden,
       "/api/v1/config/base"},
      {"two Host fields", get + "Host: x\r\nHost: y\r\n\r\n" + hidden, "/api/v1/config/base"},
      {"an HTTP/1.1 request without Host", get + "\r\n" + hidden, "/api/v1/config/base"},
      {"a folded header line", get + "Host: x\r\nX-Note: a\r\n b\r\n\r\n" + hidden,
       "/api/v1/config/base"},
      {"a bare LF ending the head", get + "Host: x\n\n" + hidden, "/api/v1/config/base"},
      {"chunked coding on HTTP/1.0, which has none",
       "POST /collect HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n" + hidden,
       "/collect"},
      {"a chunk size line ending in a bare LF",
       post + "Transfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n" + hidden, "/collect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case, so that seen holds only this case's requests.
    b->clearRequests();
    const auto answered = sendAndReadToClose(b->port(), c.request);
    // rfind with position 0 is a prefix test: the reply must begin with the 400 status line.
    EXPECT_EQ(answered.bytes.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answered.bytes;
    // A second status line would mean the bytes after the refused head were parsed and answered.
    EXPECT_EQ(statusLines(answered.bytes), 1u) << answered.bytes;
    EXPECT_TRUE(answered.closed);
    const auto seen = b->requests();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(b->requestsFor("/smuggled").empty());
    // Without a recorded request there is nothing to index; the size expectation above has already
    // reported the failure.
    if (seen.empty()) continue;
    EXPECT_EQ(seen[0].path, c.path);
    EXPECT_EQ(seen[0].status, 400);
  }

  // The same bytes well framed: both requests answered, in turn.
  b->clearRequests();
  // The chunk extension ";x=y" and the trailer field X-Sum are legal, and the body "abc" ends at
  // the zero chunk. hidden then follows as a real second request, and its Connection: close makes
  // the server close after answering it.
  const auto wellFramed =
      sendAndReadToClose(b->port(), post + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n"
                                           "0\r\nX-Sum: 1\r\n\r\n" + hidden);
  EXPECT_EQ(wellFramed.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << wellFramed.bytes;
  EXPECT_EQ(statusLines(wellFramed.bytes), 2u) << wellFramed.bytes;
  EXPECT_TRUE(wellFramed.closed);
  ASSERT_EQ(b->requests().size(), 2u);
  EXPECT_EQ(b->requests()[0].body, "abc");
  EXPECT_EQ(b->requestsFor("/smuggled").size(), 1u);
  // An HTTP/1.0 request may leave out its Host.
  EXPECT_EQ(sendAndReadToClose(b->port(), "GET /api/v1/config/base HTTP/1.0\r\n\r\n")
                .bytes.rfind("HTTP/1.1 200 OK\r\n", 0),
            0u);
}

TEST(RequestFraming, ATargetInAbsoluteFormIsRoutedByItsPath) {
  auto b = backend_test::startBackend();
  ASSERT_TRUE(b);
  const std::string authority = "127.0.0.1:" + std::to_string(b->port());
  const auto origin = sendAndReadToClose(
      b->port(), "GET /api/v1/config/base HTTP/1.1\r\nHost: " + authority +
                     "\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(origin.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << origin.bytes;
  // The comparison starts at the blank line, so the two replies' headers are never compared, only
  // their bodies.
  const std::string body = origin.bytes.substr(origin.bytes.find("\r\n\r\n"));
  b->clearRequests();
  // Both letter cases of the scheme must be accepted.
  for (const std::string scheme : {"http", "HTTP"}) {
    const auto absolute = sendAndReadToClose(
        b->port(), "GET " + scheme + "://" + authority +
                       "/api/v1/config/base HTTP/1.1\r\nHost: " + authority +
                       "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(absolute.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << absolute.bytes;
    EXPECT_EQ(absolute.bytes.substr(absolute.bytes.find("\r\n\r\n")), body);
  }
  // The origin-form request was cleared before the loop, so these two are the absolute-form ones,
  // each recorded under the bare path.
  EXPECT_EQ(b->requestsFor("/api/v1/config/base").size(), 2u);
  // The authority stands for the host, and names no user.
  EXPECT_EQ(sendAndReadToClose(b->port(), "GET http://user@" + authority +
                                              "/api/v1/config/base HTTP/1.1\r\nHost: " +
                                              authority + "\r\n\r\n")
                .bytes.rfind("HTTP/1.1 400 ", 0),
            0u);
}

TEST(RequestFraming, ARouteThatThrowsGetsAPlain500) {
  httplib::Server routes;
  routes.Get("/throws", [](const httplib::Request&, httplib::Response&) {
    throw std::runtime_error("internal detail 4711");
  });
  // Builds HttpFront directly over a bare httplib route table with a single worker, rather than
  // through SampleBackend.
  backend::HttpFront::Setup setup;
  setup.routes = &routes;
  setup.limits.workers = 1;
  auto front = backend::HttpFront::start(std::move(setup));
  ASSERT_TRUE(front);
  const auto answered = sendAndReadToClose(
      (*front)->port(), "GET /throws HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answered.bytes.rfind("HTTP/1.1 500 ", 0), 0u) << answered.bytes;
  // The exception's message must not reach the client.
  EXPECT_EQ(answered.bytes.find("4711"), std::string::npos) << answered.bytes;
}

}  // namespace
