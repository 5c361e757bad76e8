// The front keeping a connection for further requests, within its limits.
// The front times on the machine's clock: limits are short, and a test
// waits for what the server does (a reply, a close), never for a time.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "backend/server/http_front.h"
#include "tests/backend/backend_fixture.h"

namespace {

using backend_test::kHangMs;

using namespace std::chrono_literals;

// A front on routes that answer GET /n with the count of requests so far
// and POST /echo with the body.
struct Front {
  // routes is passed to the front by pointer; it is declared before front, so it is destroyed
  // after it.
  httplib::Server routes;
  std::unique_ptr<backend::HttpFront> front;
  std::atomic<int> count{0};

  explicit Front(backend::FrontLimits limits) {
    routes.Get("/n", [this](const httplib::Request&, httplib::Response& res) {
      // One counter for all connections, so each body shows where that GET /n came in the order
      // the front served requests; POST /echo does not count.
      res.set_content(std::to_string(++count), "text/plain");
    });
    routes.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    backend::HttpFront::Setup setup;
    setup.routes = &routes;
    setup.limits = limits;
    // On failure front stays null, and port() returns 0 so later connects fail.
    auto started = backend::HttpFront::start(std::move(setup));
    EXPECT_TRUE(started);
    if (started) front = std::move(started).value();
  }
  int port() const { return front ? front->port() : 0; }
};

backend::FrontLimits limits(std::chrono::milliseconds idle = 5000ms,
                            std::chrono::milliseconds request = 5000ms) {
  backend::FrontLimits l;
  l.idleTime = idle;
  l.requestTime = request;
  // A single worker serves one request at a time, keeping the counter's values in sending order.
  l.workers = 1;
  return l;
}

// One client connection, reading whole replies one at a time.
class Client {
 public:
  explicit Client(int port) : fd_(backend_test::connectToLoopback(port)) {}
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The next whole reply, or what came before the server closed.
  std::string reply() {
    // Fills until one reply is whole, then returns just that reply; the bytes of later pipelined
    // replies stay in buffer_ for the next call.
    std::size_t end = 0;
    while (!backend_test::wholeReply(buffer_, &end) && fill()) {
    }
    // When the server closed or went quiet mid-reply, everything received so far is returned
    // instead.
    if (!backend_test::wholeReply(buffer_, &end)) end = buffer_.size();
    std::string out = buffer_.substr(0, end);
    buffer_.erase(0, end);
    return out;
  }
  // Whether the server closes the connection with nothing more sent.
  bool closedQuietly() {
    // True only when nothing at all arrives, leftovers already in buffer_ included, and the server
    // then closes.
    while (fill()) {
    }
    return buffer_.empty() && closed_;
  }

 private:
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    // A poll timeout returns false without setting closed_, so a connection still open after the
    // hang bound fails closedQuietly.
    if (poll(&p, 1, kHangMs) <= 0) return false;
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string buffer_;
  bool closed_ = false;
};

std::string get(const std::string& version = "HTTP/1.1", const std::string& extra = {}) {
  return "GET /n " + version + "\r\nHost: x\r\n" + extra + "\r\n";
}

// body takes everything after the blank line; says matches only a whole header line, name and
// value exact.
std::string body(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

bool says(const std::string& reply, const std::string& header) {
  return reply.find("\r\n" + header + "\r\n") != std::string::npos;
}

TEST(KeptConnections, FollowingRequestsAreAnsweredInTurnWhetherSentAheadOrInPieces) {
  Front f(limits());
  Client c(f.port());
  ASSERT_TRUE(c.send(get()));
  auto first = c.reply();
  EXPECT_EQ(body(first), "1") << first;
  EXPECT_FALSE(says(first, "Connection: close")) << first;
  // An idle limit of 5000 ms appears as timeout=5, and max=1000 comes from the limit count that
  // limits() leaves unchanged.
  EXPECT_TRUE(says(first, "Keep-Alive: timeout=5, max=1000")) << first;
  ASSERT_TRUE(c.send(get()));
  EXPECT_EQ(body(c.reply()), "2");

  // Two whole requests and half of a third in one send, a body among them.
  const std::string post = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
  const std::string third = get();
  // third.substr(0, 12) is "GET /n HTTP/"; the rest of it is sent only after two replies have come
  // back.
  ASSERT_TRUE(c.send(post + get() + third.substr(0, 12)));
  EXPECT_EQ(body(c.reply()), "hello");
  // 3, not 4: the POST in between does not count.
  EXPECT_EQ(body(c.reply()), "3");
  ASSERT_TRUE(c.send(third.substr(12)));
  EXPECT_EQ(body(c.reply()), "4");
  // Chunked, then another.
  ASSERT_TRUE(
      c.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
             "3\r\nabc\r\n0\r\n\r\n" +
             get()));
  EXPECT_EQ(body(c.reply()), "abc");
  EXPECT_EQ(body(c.reply()), "5");
}

TEST(KeptConnections, TheClientDecidesWhetherItsConnectionIsKept) {
  Front f(limits());
  struct Case {
    std::string request;
    bool kept;
  } cases[] = {
      {get("HTTP/1.1"), true},
      {get("HTTP/1.1", "Connection: close\r\n"), false},
      {get("HTTP/1.1", "Connection: Keep-Alive, Close\r\n"), false},
      {get("HTTP/1.1", "Connection: keep-alive\r\n"), true},
      {get("HTTP/1.0"), false},
      {get("HTTP/1.0", "Connection: keep-alive\r\n"), true},
      {get("HTTP/1.0", "Connection: Keep-Alive\r\n"), true},
  };
  // HTTP/1.1 connections are kept unless any Connection token is close, in any case; HTTP/1.0
  // connections are closed unless keep-alive is asked for, and then the reply must say keep-alive.
  for (const auto& k : cases) {
    Client c(f.port());
    ASSERT_TRUE(c.send(k.request));
    auto reply = c.reply();
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_EQ(says(reply, "Connection: close"), !k.kept) << k.request << reply;
    if (k.request.find("HTTP/1.0") != std::string::npos) {
      EXPECT_EQ(says(reply, "Connection: keep-alive"), k.kept) << k.request << reply;
    }
    if (k.kept) {
      ASSERT_TRUE(c.send(get()));
      EXPECT_EQ(c.reply().rfind("HTTP/1.1 200", 0), 0u) << k.request;
    } else {
      EXPECT_TRUE(c.closedQuietly()) << k.request;
    }
  }
}

TEST(KeptConnections, AConnectionIsClosedAfterItsLastRequestWithWhatWasSentAheadUnanswered) {
  auto l = limits();
  l.maxRequests = 3;
  Front f(l);
  Client one(f.port());
  // With maxRequests 3, the first two replies leave the connection open and the third announces
  // the close.
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(one.send(get()));
    EXPECT_FALSE(says(one.reply(), "Connection: close")) << i;
  }
  ASSERT_TRUE(one.send(get()));
  EXPECT_TRUE(says(one.reply(), "Connection: close"));
  EXPECT_TRUE(one.closedQuietly());

  Client ahead(f.port());
  // Four requests sent at once: the counter goes on from 3, the third reply carries the close, and
  // the fourth request gets no reply at all.
  ASSERT_TRUE(ahead.send(get() + get() + get() + get()));
  EXPECT_EQ(body(ahead.reply()), "4");
  EXPECT_EQ(body(ahead.reply()), "5");
  auto last = ahead.reply();
  EXPECT_EQ(body(last), "6");
  EXPECT_TRUE(says(last, "Connection: close"));
  EXPECT_TRUE(ahead.closedQuietly());
}

TEST(KeptConnections, AnIdleConnectionIsClosedAfterItsLimit) {
  // After the 100 ms idle limit the connection is closed with nothing sent, since no new request
  // had begun.
  Front f(limits(100ms, 5000ms));
  Client c(f.port());
  ASSERT_TRUE(c.send(get()));
  EXPECT_EQ(body(c.reply()), "1");
  EXPECT_TRUE(c.closedQuietly());
}

TEST(KeptConnections, ASlowFollowingRequestIsHeldToTheRequestTime) {
  // Idle far longer than a request may take: the refusal shows which
  // limit held the half-sent request.
  Front f(limits(kHangMs * 1ms, 200ms));
  Client c(f.port());
  ASSERT_TRUE(c.send(get()));
  EXPECT_EQ(body(c.reply()), "1");
  ASSERT_TRUE(c.send("GET /n HTTP/1.1\r\nHo"));
  EXPECT_EQ(c.reply().rfind("HTTP/1.1 408 Request Timeout", 0), 0u);
  EXPECT_TRUE(c.closedQuietly());
}

// With two connections allowed, the newcomer is served by closing the idle connection rather than
// the one partway through a request, which then completes as request 3.
TEST(KeptConnections, AtTheConnectionLimitAnIdleOneGoesFirst) {
  auto l = limits();
  l.maxConnections = 2;
  Front f(l);
  Client idle(f.port());
  ASSERT_TRUE(idle.send(get()));
  EXPECT_EQ(body(idle.reply()), "1");
  Client reading(f.port());
  ASSERT_TRUE(reading.send("GET /n HTTP/1.1\r\n"));
  Client newcomer(f.port());
  ASSERT_TRUE(newcomer.send(get()));
  EXPECT_EQ(body(newcomer.reply()), "2");
  EXPECT_TRUE(idle.closedQuietly());
  ASSERT_TRUE(reading.send("Host: x\r\n\r\n"));
  EXPECT_EQ(body(reading.reply()), "3");
}

}  // namespace
