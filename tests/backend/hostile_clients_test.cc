// The back end against clients that send too much or too slowly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "backend/server/sample_backend.h"
#include "backend/server/voting_platform.h"
#include "platform/base/text.h"
#include "tests/backend/backend_fixture.h"

namespace {

using backend::SampleBackend;
using backend_test::kHangMs;
using backend_test::startBackend;

// Everything the server sends until it closes or a whole reply is in (a
// kept connection stays open), or the hang bound passes.
std::string readAll(int fd) {
  // Reads in 4096-byte pieces while the reply is not yet whole and poll reports data within the
  // hang bound; a close (recv returns 0) or an error ends the loop with whatever has arrived.
  std::string reply;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (!backend_test::wholeReply(reply) && poll(&p, 1, kHangMs) > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return reply;
}

// The result of one hostile exchange: reply is empty when the connection could not be made.
struct Exchange {
  std::string reply;     // the server's whole answer
  std::size_t sent = 0;  // bytes the client got to send
  // The status line up to the first CRLF; with no CRLF in the reply, the whole reply (empty when
  // nothing came) is returned.
  std::string status() const { return reply.substr(0, reply.find("\r\n")); }
};

// Sends `head`, then `piece` up to `times` times and `tail`, but stops
// sending as soon as the server answers.
Exchange sendUntilAnswered(int port, const std::string& head, const std::string& piece,
                           std::size_t times, const std::string& tail = {}) {
  // index 0 selects head, indices 1 to times select piece, and times + 1 selects tail; with times
  // = 0 only head and tail are sent.
  Exchange out;
  int fd = backend_test::connectToLoopback(port);
  if (fd < 0) return out;
  std::size_t index = 0, offset = 0;
  auto current = [&]() -> const std::string& {
    return index == 0 ? head : index <= times ? piece : tail;
  };
  while (index <= times + 1) {
    // A finished or empty part moves on to the next, so an empty piece or tail is skipped without
    // a send.
    if (offset == current().size()) {
      ++index;
      offset = 0;
      continue;
    }
    pollfd p{fd, POLLIN | POLLOUT, 0};
    // Sending stops once the server has something to read or has failed or hung up, so sent
    // records how far the server let the client get before it answered.
    if (poll(&p, 1, kHangMs) <= 0 || (p.revents & (POLLIN | POLLERR | POLLHUP))) break;
    ssize_t n =
        send(fd, current().data() + offset, current().size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN) continue;
      break;
    }
    offset += static_cast<std::size_t>(n);
    out.sent += static_cast<std::size_t>(n);
  }
  // The answer is read only after sending stops, so it includes everything the server sent,
  // interim replies among it.
  out.reply = readAll(fd);
  close(fd);
  return out;
}

// The second field of /proc/self/statm is the resident size in pages, which is multiplied by the
// page size; an unreadable file gives 0.
std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(HostileClients, ManyOrLargeHeadersAreRefusedAndMemoryStaysFlat) {
  auto b = startBackend();
  const std::string head = "GET /api/v1/config/base HTTP/1.1\r\nHost: x\r\n";
  auto headers = [](int count, std::size_t size) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += "X-Pad-" + std::to_string(i) + ": " + std::string(size, 'p') + "\r\n";
    return text;
  };
  // At the limits, and one past them.
  EXPECT_EQ(sendUntilAnswered(b->port(), head + headers(99, 10) + "\r\n", "", 0).status(),
            "HTTP/1.1 200 OK");
  // 100 padding headers with Host are refused where 99 pass; by size, seven lines of about 4,011
  // bytes (about 28 KB) pass and nine (about 36 KB) are refused.
  EXPECT_EQ(sendUntilAnswered(b->port(), head + headers(100, 10) + "\r\n", "", 0).status(),
            "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(sendUntilAnswered(b->port(), head + headers(7, 4000) + "\r\n", "", 0).status(),
            "HTTP/1.1 200 OK");
  EXPECT_EQ(sendUntilAnswered(b->port(), head + headers(9, 4000) + "\r\n", "", 0).status(),
            "HTTP/1.1 431 Request Header Fields Too Large");

  // Sixty requests of a thousand 8 KB headers each (480 MB in all) once
  // took the process past a gigabyte.
  const std::size_t before = residentBytes();
  // Each header line is 7 + 8000 + 2 = 8009 bytes, so 1000 of them make about 8 MB per request.
  const std::string big = "X-Big: " + std::string(8000, 'b') + "\r\n";
  for (int i = 0; i < 60; ++i) {
    auto e = sendUntilAnswered(b->port(), head, big, 1000, "\r\n");
    ASSERT_EQ(e.status(), "HTTP/1.1 431 Request Header Fields Too Large") << "request " << i;
    // The 431 must arrive before the whole header block is sent, which shows the server stops
    // reading as soon as the limit is passed.
    EXPECT_LT(e.sent, std::size_t{1000} * big.size()) << "the rest is not read";
  }
  // Resident memory may grow by less than 64 MB over the 60 refused requests.
  EXPECT_LT(residentBytes(), before + 64 * 1024 * 1024);

  // Recorded with a digest of their headers only.
  auto seen = b->requestsFor("/api/v1/config/base");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().status, 431);
  std::size_t kept = 0;
  // Only a bounded digest of the headers is stored: the kept names and values fit within
  // kMaxRecordedHeaderBytes, while headerBytes still counts the full size received, and Host is
  // among the kept headers.
  for (const auto& [name, value] : seen.back().headers) kept += name.size() + value.size();
  EXPECT_LE(kept, SampleBackend::kMaxRecordedHeaderBytes);
  EXPECT_GT(seen.back().headerBytes, kept);
  EXPECT_EQ(seen.back().header("Host"), "x");
}

TEST(HostileClients, BodiesOverTheLimitAreRefusedAsTheyArriveWhateverTheirCoding) {
  auto b = startBackend();
  const std::string post = "POST /collect HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n";
  // 64 KB pieces, each framed as a chunk: the hex size line "10000\r\n", the data, then CRLF.
  const std::string piece(64 * 1024, 'c');
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  const std::string chunk = size + piece + "\r\n";

  // 64 MB announced chunk by chunk: the answer comes once the limit is
  // passed, and the sending stops long before the end.
  auto streamed = sendUntilAnswered(b->port(), post + "Transfer-Encoding: chunked\r\n\r\n", chunk,
                                    1024, "0\r\n\r\n");
  EXPECT_EQ(streamed.status(), "HTTP/1.1 413 Payload Too Large");
  // 1024 chunks make about 64 MB; the client must have been stopped before a quarter of that,
  // about 16 MB.
  EXPECT_LT(streamed.sent, std::size_t{1024} * chunk.size() / 4);
  // Never finished: the refusal does not wait for the rest.
  auto unfinished =
      sendUntilAnswered(b->port(), post + "Transfer-Encoding: chunked\r\n\r\n", chunk, 17);
  // Seventeen chunks and no final zero chunk; the expected 413 puts the limit under their
  // 1,114,112 data bytes.
  EXPECT_EQ(unfinished.status(), "HTTP/1.1 413 Payload Too Large");
  auto seen = b->requestsFor("/collect");
  ASSERT_EQ(seen.size(), 2u);
  // A refused body is not kept (bodySize 0), but its headers are recorded.
  EXPECT_EQ(seen[0].status, 413);
  EXPECT_EQ(seen[0].bodySize, 0u);
  EXPECT_EQ(seen[0].header("Transfer-Encoding"), "chunked");

  // Each request below is sent whole in one go, with no piece or tail.
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      // One chunk announced past the limit, none of it sent.
      {post + "Transfer-Encoding: chunked\r\n\r\n200000\r\n", "HTTP/1.1 413 Payload Too Large"},
      {post + "Content-Length: 50000000\r\n\r\n", "HTTP/1.1 413 Payload Too Large"},
      // Framing the back end cannot take at face value.
      {post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", "HTTP/1.1 400 Bad Request"},
      {post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 Bad Request"},
      {post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
      // A coded body could unpack past the limit.
      {post + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd",
       "HTTP/1.1 415 Unsupported Media Type"},
      // Within the limit, chunked or not, the body is taken whole.
      {post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4;x=y\r\ndefg\r\n0\r\nT: 1\r\n\r\n",
       "HTTP/1.1 200 OK"},
      {post + "Content-Length: 4\r\nExpect: 100-continue\r\n\r\nabcd", "HTTP/1.1 100 Continue"},
  };
  // The 100-continue case expects the interim status: status() reads the first line, while readAll
  // goes on past it (wholeReply skips 1xx replies) until the final reply has come.
  for (const auto& c : cases)
    EXPECT_EQ(sendUntilAnswered(b->port(), c.request, "", 0).status(), c.status) << c.request;
  seen = b->requestsFor("/collect");
  // Every request, refused or not, is recorded: the two streamed ones plus one per case.
  ASSERT_EQ(seen.size(), 2u + std::size(cases));
  // The chunked case is second to last: "abc" and "defg" are joined, and the chunk extension
  // ";x=y" and the trailer "T: 1" are left out of the body.
  EXPECT_EQ(seen[seen.size() - 2].body, "abcdefg");
  EXPECT_EQ(seen[seen.size() - 2].header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(seen.back().body, "abcd");
  // The Expect case is recorded with its final status, 200, not the interim 100.
  EXPECT_EQ(seen.back().status, 200);
  for (const auto& r : seen) EXPECT_FALSE(r.header("Content-Type").empty());
}

// Connections that send `prefix` and then one byte a time, until the
// server drops them.
class Tricklers {
 public:
  // Each connection gets the prefix at once; the send result is ignored, and a failed connect
  // leaves -1 in fds_.
  Tricklers(int port, int count, const std::string& prefix, std::string bytes)
      : bytes_(std::move(bytes)) {
    for (int i = 0; i < count; ++i) {
      fds_.push_back(backend_test::connectToLoopback(port));
      if (!prefix.empty()) (void)!send(fds_.back(), prefix.data(), prefix.size(), MSG_NOSIGNAL);
    }
    thread_ = std::thread([this] { run(); });
  }
  // done_ ends run's loop before the join, and the sockets are closed only after the thread that
  // uses them has stopped.
  ~Tricklers() {
    done_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  // The connections the server has dropped, waiting for all of them up to
  // the hang bound.
  int dropped() {
    // Polls every 50 ms, up to kHangMs / 50 = 200 times (10 s), returning early once every
    // connection counts as dropped.
    for (int i = 0; i < kHangMs / 50 && dropped_ < static_cast<int>(fds_.size()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return dropped_;
  }
  std::string firstReply() {
    std::lock_guard lock(mutex_);
    return firstReply_;
  }

 private:
  // Every 100 ms, each open connection is checked with a non-blocking recv: data means the server
  // answered (the first such bytes are kept), and 0 or an error other than EAGAIN means it closed.
  // Otherwise one more byte is sent, cycling through bytes_ by step. A connection counts as
  // dropped once it answered, closed or failed a send.
  void run() {
    std::vector<bool> open(fds_.size(), true);
    for (std::size_t step = 0; !done_ && dropped_ < static_cast<int>(fds_.size()); ++step) {
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (!open[i]) continue;
        char buf[512];
        ssize_t n = recv(fds_[i], buf, sizeof buf, MSG_DONTWAIT);
        bool gone = n == 0 || (n < 0 && errno != EAGAIN);
        if (n > 0) {
          std::lock_guard lock(mutex_);
          if (firstReply_.empty()) firstReply_.assign(buf, static_cast<std::size_t>(n));
        }
        // Reached only on EAGAIN, meaning the server has said nothing yet; a failed one-byte send
        // also counts as a drop.
        if (!gone && n <= 0)
          gone = send(fds_[i], &bytes_[step % bytes_.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0;
        if (gone || n > 0) {
          open[i] = false;
          ++dropped_;
        }
      }
      // The trickle's pace, not a measurement.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string bytes_;
  std::vector<int> fds_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<int> dropped_{0};
  // Guards firstReply_, which run writes and the test thread reads through firstReply().
  std::mutex mutex_;
  std::string firstReply_;
};

TEST(HostileClients, TricklingConnectionsNeitherHoldWorkersNorStay) {
  auto b = startBackend();
  // The trickled bytes hold no CR or LF, so the header line never ends and each connection can
  // only be ended by the server.
  Tricklers slow(b->port(), 100, "GET /api/v1/config/base HTTP/1.1\r\n", "X-Slow: abcdefgh");
  httplib::Client client("127.0.0.1", b->port());
  client.set_connection_timeout(kHangMs / 1000, 0);
  client.set_read_timeout(kHangMs / 1000, 0);
  for (int i = 0; i < 20; ++i) {
    auto res = client.Get("/api/v1/config/base");
    ASSERT_TRUE(res) << "request " << i;
    EXPECT_EQ(res->status, 200);
  }
  // Each is dropped a few seconds after it connected, told why.
  EXPECT_EQ(slow.dropped(), 100);
  EXPECT_EQ(slow.firstReply().rfind("HTTP/1.1 408 Request Timeout", 0), 0u) << slow.firstReply();
  std::map<int, int> statuses;
  for (const auto& r : b->requestsFor("/api/v1/config/base")) ++statuses[r.status];
  // Each trickler is recorded once with 408, next to the 20 ordinary requests served meanwhile.
  EXPECT_EQ(statuses, (std::map<int, int>{{200, 20}, {408, 100}}));
}

// A client certificate from the voting platform, as a device gets one.
struct VoterIdentity {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
};

// Registers through the signup pages, trusting only the voting authority, and takes the email and
// token from the page. It then makes a P-256 key and a SHA-256-signed request with that common
// name, posts it as a form, and reads back the issued certificate. A failure at any step returns
// an identity with null members, which the caller's ASSERT catches.
VoterIdentity signUp(const backend::VotingPlatform& voting) {
  VoterIdentity id;
  auto pages = backend_test::trustingOnly(voting.signupBaseURL(), voting.authorityPEM());
  auto registered = pages->Get("/signup/register?country=DE");
  std::smatch m;
  if (!registered ||
      !std::regex_search(registered->body, m,
                         std::regex("data-email=\"([^\"]+)\" data-token=\"([^\"]+)\"")))
    return id;
  id.key.reset(EVP_EC_gen("P-256"));
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(X509_REQ_new(), X509_REQ_free);
  X509_NAME* name = X509_REQ_get_subject_name(req.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("KVT VOTING CERT"), -1, -1, 0);
  X509_REQ_set_pubkey(req.get(), id.key.get());
  X509_REQ_sign(req.get(), id.key.get(), EVP_sha256());
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509_REQ(out.get(), req.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  const std::string csr(data, static_cast<std::size_t>(size));
  auto issued = pages->Post("/signup/csr",
                            "email=" + base::percentEscapedStrict(m[1].str()) +
                                "&token=" + m[2].str() + "&csr=" + base::percentEscapedStrict(csr),
                            "application/x-www-form-urlencoded");
  std::smatch c;
  if (!issued || !std::regex_search(issued->body, c, std::regex("data-cert=\"([^\"]+)\"")))
    return id;
  // Passing false keeps '+' as '+', a character that base64 inside PEM uses.
  const std::string chain = httplib::detail::decode_url(c[1].str(), false);
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(chain.data(), static_cast<int>(chain.size())), BIO_free);
  // Only the first certificate in the returned chain is read.
  id.cert.reset(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
  return id;
}

TEST(HostileClients, TheVotingGatewayServesBesideStalledHandshakes) {
  auto b = backend_test::startBackendNow();
  const auto& voting = b->voting();
  auto id = signUp(voting);
  ASSERT_TRUE(id.cert && id.key);
  // The port follows the first colon after the scheme; stoi stops at any path that follows it.
  auto hostPort = voting.gatewayBaseURL().substr(std::string("https://").size());
  const int port = std::stoi(hostPort.substr(hostPort.find(':') + 1));
  // The first bytes of a TLS hello, one at a time.
  Tricklers slow(port, 100, "", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
  auto gateway = backend_test::trustingOnly(voting.gatewayBaseURL(), voting.authorityPEM(),
                                            id.cert.get(), id.key.get());
  // Ten votes over the client certificate must succeed while 100 connections sit partway into a
  // TLS hello.
  for (int i = 0; i < 10; ++i) {
    auto res = gateway->Post("/vote", "ddi=07", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << "vote " << i;
    EXPECT_EQ(res->body, "Vote 07 - valid vote");
  }
  EXPECT_EQ(slow.dropped(), 100);
}

}  // namespace
