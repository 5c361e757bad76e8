#include "backend/server/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cctype>
#include <cstring>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace backend {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the library's request processing (protected) on a stream of ours.
struct RouteAccess : httplib::Server {
  static bool run(httplib::Server& routes, httplib::Stream& stream, bool close, bool& closed,
                  const std::function<void(httplib::Request&)>& setup) {
    return (routes.*(&RouteAccess::process_request))(stream, close, closed, setup);
  }
  static void announce(httplib::Server& routes, const FrontLimits& limits) {
    const auto seconds = (limits.idleTime.count() + 999) / 1000;
    routes.set_keep_alive_timeout(static_cast<time_t>(std::max<long long>(1, seconds)));
    routes.set_keep_alive_max_count(limits.maxRequests);
  }
};

// A whole request read from memory. The reply's small writes (its head)
// gather in memory; a large one (a body) goes to the socket at once with
// what gathered before it, in one call, so a long reply is neither copied
// nor sent in pieces. What the socket does not take now stays in `out`,
// for the front to send as the socket drains.
class BufferStream : public httplib::Stream {
 public:
  static constexpr std::size_t kDirectBytes = 4096;

  // `direct`: the plain socket to write large pieces to at once; -1 (TLS):
  // everything is gathered.
  BufferStream(const std::string& in, std::string& out, int fd, int direct,
               const std::string& remoteIp, int remotePort, const std::string& localIp,
               int localPort)
      : in_(in), out_(out), fd_(fd), direct_(direct), remoteIp_(remoteIp), localIp_(localIp),
        remotePort_(remotePort), localPort_(localPort) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, size);
    pos_ += size;
    return static_cast<ssize_t>(size);
  }
  // A header line the reply's head gets after its status line.
  void addHeader(std::string line) { header_ = std::move(line); }
  ssize_t write(const char* ptr, size_t size) override {
    if (!header_.empty() && !wrote_ && size > 0) {
      const char* end = static_cast<const char*>(memmem(ptr, size, "\r\n", 2));
      if (end) {
        const std::size_t line = static_cast<std::size_t>(end - ptr) + 2;
        out_.append(ptr, line);
        out_ += header_;
        wrote_ = true;
        if (line < size) write(ptr + line, size - line);
        return static_cast<ssize_t>(size);
      }
    }
    wrote_ = wrote_ || size > 0;
    if (direct_ < 0 || size < kDirectBytes) {
      out_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    iovec parts[2] = {{out_.data(), out_.size()}, {const_cast<char*>(ptr), size}};
    msghdr message{};
    message.msg_iov = out_.empty() ? parts + 1 : parts;
    message.msg_iovlen = out_.empty() ? 1 : 2;
    const ssize_t n = sendmsg(direct_, &message, MSG_NOSIGNAL);
    // From here on in order behind what is left; a failed socket is found
    // again when the front sends the rest.
    direct_ = -1;
    const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (sent < out_.size()) {
      out_.erase(0, sent);
      out_.append(ptr, size);
    } else {
      const std::size_t bodySent = sent - out_.size();
      out_.assign(ptr + bodySent, size - bodySent);
    }
    return static_cast<ssize_t>(size);
  }
  // Whether the routes wrote any reply (some of it may be sent already).
  bool wrote() const { return wrote_; }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remoteIp_;
    port = remotePort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = localIp_;
    port = localPort_;
  }
  int socket() const override { return fd_; }

 private:
  const std::string& in_;
  std::string& out_;
  int fd_;
  int direct_;
  bool wrote_ = false;
  std::string header_;
  std::string remoteIp_, localIp_;
  int remotePort_, localPort_;
  size_t pos_ = 0;
};

const char* reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
  }
}

std::string lowered(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(const std::string& s) {
  auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Bytes by what they may be in a request head: a token's (a method, a
// header name) or a field value's (visible ones, space, tab and any byte
// past ASCII; never CR, LF, NUL, DEL or another control).
struct ByteClasses {
  bool token[256] = {};
  bool value[256] = {};
  constexpr ByteClasses() {
    for (int b = 0; b < 256; ++b) {
      const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
      bool mark = false;
      for (const char* m = "!#$%&'*+-.^_`|~"; *m; ++m) mark = mark || b == *m;
      token[b] = alnum || mark;
      value[b] = b == '\t' || (b >= 0x20 && b != 0x7f);
    }
  }
};
constexpr ByteClasses kBytes;

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char b : s)
    if (!kBytes.token[b]) return false;
  return true;
}

// Why a header or trailer line (without its CRLF) is none, or null. A name
// is a token right up to its colon: with a space before the colon, or a
// folded line, it is refused rather than read one way here and another by
// the next reader of the same bytes.
const char* fieldFault(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return "a header line has no colon";
  if (!isToken(line.substr(0, colon)))
    return "a header name is empty or holds a character no name may hold";
  for (std::size_t i = colon + 1; i < line.size(); ++i)
    if (!kBytes.value[static_cast<unsigned char>(line[i])])
      return "a header value holds a control character";
  return nullptr;
}

// Whether a request line is "METHOD target HTTP/1.x", one space apart.
bool wellFormedRequestLine(std::string_view line) {
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 <= sp1 + 1 || !isToken(line.substr(0, sp1)))
    return false;
  for (std::size_t i = sp1 + 1; i < sp2; ++i) {
    const unsigned char b = static_cast<unsigned char>(line[i]);
    if (b <= 0x20 || b == 0x7f) return false;
  }
  const auto version = line.substr(sp2 + 1);
  return version == "HTTP/1.1" || version == "HTTP/1.0";
}

// A target in absolute form ("http://host:port/path?query"), which a server
// takes by its path, its authority standing in for the Host header: the
// authority and the target in origin form, or false for any other target.
bool splitAbsoluteForm(const std::string& target, std::string& authority, std::string& origin) {
  const auto scheme = target.find("://");
  if (scheme == std::string::npos) return false;
  const std::string name = lowered(target.substr(0, scheme));
  if (name != "http" && name != "https") return false;
  const auto start = scheme + 3;
  const auto end = target.find_first_of("/?", start);
  authority = target.substr(start, end == std::string::npos ? std::string::npos : end - start);
  origin = end == std::string::npos ? "/" : target[end] == '?' ? "/" + target.substr(end)
                                                                : target.substr(end);
  return true;
}

void addressOf(bool peer, int fd, std::string& ip, int& port) {
  sockaddr_in addr{};
  socklen_t size = sizeof addr;
  int ok = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &size)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  if (ok != 0) return;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(addr.sin_port);
}

enum class Phase { Handshake, Head, Body, Working, Writing, Lingering, Closed };
enum class Chunk { Size, Data, DataEnd, Trailer };

struct Connection {
  std::uint64_t id = 0;
  int fd = -1;
  SSL* ssl = nullptr;
  Phase phase = Phase::Head;
  Clock::time_point deadline;
  bool wantWrite = false;  // TLS: the engine waits to write, not to read
  bool anyByte = false;
  std::string remoteIp, localIp;
  int remotePort = 0, localPort = 0;

  std::string in;         // received, not yet taken
  std::size_t scanned = 0;
  std::size_t lines = 0;  // of the head, the request line included
  std::size_t trailerBytes = 0;
  httplib::Request seen;  // the head as read, for refusals
  std::string head;       // the head for the routes
  bool chunked = false;
  Chunk chunk = Chunk::Size;
  std::size_t remaining = 0;  // of the body, or of the current chunk
  std::string body;

  std::string out;
  std::size_t written = 0;
  bool linger = false;  // the client may still be sending: drain before closing

  std::size_t served = 0;  // requests answered on this connection
  bool keep = false;       // kept for another request once this reply is sent
  bool http10 = false;     // the request's version
  bool idle = false;       // kept, and no byte of the next request yet
  bool restarted = false;  // a reply was sent and the next request begun
};

// Whether the connection stays open after this request's reply, from its
// version and Connection header (tokens, any case).
bool keptAfter(const std::string& version, const std::string& connection) {
  bool close = false, keepAlive = false;
  for (std::size_t at = 0; at <= connection.size();) {
    std::size_t comma = connection.find(',', at);
    if (comma == std::string::npos) comma = connection.size();
    const std::string token = lowered(trimmed(connection.substr(at, comma - at)));
    close = close || token == "close";
    keepAlive = keepAlive || token == "keep-alive";
    at = comma + 1;
  }
  if (close) return false;
  if (version == "HTTP/1.1") return true;
  return version == "HTTP/1.0" && keepAlive;
}

}  // namespace

// One thread's connections. Each thread accepts, reads, answers (running
// the routes itself) and writes; the listening socket wakes one of them for
// each new connection.
struct Loop {
  std::thread thread;
  int wakeFd = -1;    // to stop
  int acceptFd = -1;  // an epoll set of the listening socket, woken alone
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
  std::uint64_t nextId = 1;
  // Idle kept connections as of the last turn, for other threads to ask
  // this one to close one (`shed`) when the process is at its limit.
  std::atomic<std::size_t> idleCount{0};
  std::atomic<std::size_t> shed{0};

  ~Loop() {
    if (wakeFd >= 0) close(wakeFd);
    if (acceptFd >= 0) close(acceptFd);
  }
  void signal() {
    std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
  }
};

struct HttpFront::Impl {
  Setup setup;
  int listenFd = -1;
  int port = 0;
  std::vector<std::unique_ptr<Loop>> loops;
  std::atomic<std::size_t> open{0};  // connections of every loop
  std::atomic<bool> stopping{false};
  bool stopped = false;

  ~Impl() {
    if (listenFd >= 0) close(listenFd);
  }

  void closeConnection(Connection& c) {
    if (c.phase == Phase::Closed) return;
    if (c.ssl) {
      if (c.phase == Phase::Writing || c.phase == Phase::Lingering) SSL_shutdown(c.ssl);
      SSL_free(c.ssl);
      c.ssl = nullptr;
      ERR_clear_error();
    }
    close(c.fd);
    c.phase = Phase::Closed;
  }

  void refuse(Connection& c, int status, const std::string& why) {
    httplib::Response res;
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
    if (setup.refused) setup.refused(c.seen, res);
    std::string text = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers)
      if (lowered(name) != "content-length" && lowered(name) != "connection")
        text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (c.seen.method != "HEAD") text += res.body;
    c.out = std::move(text);
    c.written = 0;
    c.keep = false;
    c.linger = true;
    c.phase = Phase::Writing;
    c.deadline = Clock::now() + setup.limits.replyTime;
    flush(c);
  }

  // Whether the reply is sent; false when the socket takes no more now.
  void flush(Connection& c) {
    while (c.written < c.out.size()) {
      const char* data = c.out.data() + c.written;
      const std::size_t size = c.out.size() - c.written;
      ssize_t n;
      if (c.ssl) {
        n = SSL_write(c.ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
        if (n <= 0) {
          int e = SSL_get_error(c.ssl, static_cast<int>(n));
          ERR_clear_error();
          if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            c.wantWrite = e == SSL_ERROR_WANT_WRITE;
            return;
          }
          return closeConnection(c);
        }
      } else {
        n = send(c.fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            c.wantWrite = true;
            return;
          }
          return closeConnection(c);
        }
      }
      c.written += static_cast<std::size_t>(n);
    }
    if (c.keep) return startNext(c);
    // Closing with unread bytes would reset the connection, and the client
    // could lose the reply: it is told the end and drained a moment first.
    if (c.linger && !c.ssl) {
      shutdown(c.fd, SHUT_WR);
      c.phase = Phase::Lingering;
      c.deadline = Clock::now() + std::chrono::seconds(1);
      return;
    }
    closeConnection(c);
  }

  // Ready for the next request on a kept connection, whose bytes may be in
  // already (sent ahead).
  void startNext(Connection& c) {
    c.phase = Phase::Head;
    c.scanned = 0;
    c.lines = 0;
    c.trailerBytes = 0;
    c.seen = httplib::Request();
    c.chunked = false;
    c.chunk = Chunk::Size;
    c.remaining = 0;
    // A large reply's buffer is not held while the connection waits.
    if (c.out.capacity() > 64 * 1024) std::string().swap(c.out);
    c.out.clear();
    c.written = 0;
    c.keep = false;
    c.restarted = true;
    c.idle = c.in.empty();
    c.anyByte = !c.idle;
    c.deadline = Clock::now() + (c.idle ? setup.limits.idleTime : setup.limits.requestTime);
  }

  // Answers the requests already received, one after another.
  void pump(Connection& c) {
    do {
      c.restarted = false;
      advance(c);
    } while (c.restarted && c.phase == Phase::Head && !c.in.empty());
  }

  void dispatch(Connection& c) {
    std::string request = std::move(c.head);
    if (c.chunked) {
      // Framed again as one chunk: the routes see the coding the client sent.
      if (!c.body.empty()) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", c.body.size());
        request += size + c.body + "\r\n";
      }
      request += "0\r\n\r\n";
    } else {
      request += c.body;
    }
    c.body.clear();
    c.body.shrink_to_fit();
    ++c.served;
    // Told to the client in the reply's head.
    c.keep = c.keep && c.served < setup.limits.maxRequests && !stopping;
    if (!c.keep) {
      c.linger = !c.in.empty();
      c.in.clear();
      c.in.shrink_to_fit();
    }
    c.phase = Phase::Working;
    // Answered here: every byte of the request is in, so the routes never
    // wait on the client.
    std::string reply;
    BufferStream stream(request, reply, c.fd, c.ssl ? -1 : c.fd, c.remoteIp, c.remotePort,
                        c.localIp, c.localPort);
    // The library announces a kept connection in HTTP/1.1 terms only.
    if (c.keep && c.http10) stream.addHeader("Connection: keep-alive\r\n");
    bool closed = false;
    const SSL* ssl = c.ssl;
    RouteAccess::run(*setup.routes, stream, !c.keep, closed,
                     [ssl](httplib::Request& req) { req.ssl = ssl; });
    if (!stream.wrote()) return closeConnection(c);
    c.out = std::move(reply);
    c.written = 0;
    c.phase = Phase::Writing;
    c.deadline = Clock::now() + setup.limits.replyTime;
    flush(c);
  }

  // Takes the head once it is whole; false when the connection was refused.
  bool takeHead(Connection& c, std::size_t end) {
    const std::string text = c.in.substr(0, end);
    c.in.erase(0, end);
    // Every line was checked as it arrived (see advance).
    std::size_t at = text.find("\r\n");
    std::string line = text.substr(0, at);
    const auto sp1 = line.find(' ');
    const auto sp2 = line.rfind(' ');
    std::string authority, origin;
    const bool absolute = splitAbsoluteForm(line.substr(sp1 + 1, sp2 - sp1 - 1), authority, origin);
    if (absolute) {
      if (authority.empty() || authority.find('@') != std::string::npos) {
        refuse(c, 400, "the request target's authority is empty or names a user");
        return false;
      }
      // The routes see the path, and the authority as the request's host.
      line = line.substr(0, sp1 + 1) + origin + line.substr(sp2);
    }
    std::size_t hosts = 0;
    std::vector<std::string> contentLengths;
    std::string transferCoding, contentCoding, connection;
    bool hasTransferCoding = false;
    std::string forRoutes = line + "\r\n";
    if (absolute) forRoutes += "Host: " + authority + "\r\n";
    for (at += 2; at < text.size();) {
      auto next = text.find("\r\n", at);
      if (next == std::string::npos) next = text.size();
      const std::string header = text.substr(at, next - at);
      at = next + 2;
      if (header.empty()) break;
      auto colon = header.find(':');
      std::string name = colon == std::string::npos ? "" : header.substr(0, colon);
      std::string value = colon == std::string::npos ? "" : trimmed(header.substr(colon + 1));
      const std::string key = lowered(name);
      if (key == "content-length") contentLengths.push_back(value);
      if (key == "transfer-encoding") {
        transferCoding += (hasTransferCoding ? "," : "") + value;
        hasTransferCoding = true;
      }
      if (key == "content-encoding") contentCoding += value;
      if (key == "host") ++hosts;
      if (key == "connection") connection += (connection.empty() ? "" : ",") + value;
      // Answered here, before the body is read.
      if (key == "expect" || (absolute && key == "host")) continue;
      forRoutes += header + "\r\n";
    }
    forRoutes += "\r\n";
    c.head = std::move(forRoutes);
    const std::string version = line.substr(line.rfind(' ') + 1);
    c.http10 = version == "HTTP/1.0";
    // Which host a request is for must not depend on who reads it.
    if (hosts > 1 || (hosts == 0 && !c.http10)) {
      refuse(c, 400, hosts ? "a request may name its Host only once"
                           : "an HTTP/1.1 request must name its Host");
      return false;
    }
    c.keep = keptAfter(version, connection);

    bool hasBody = false;
    // An HTTP/1.0 peer may not know the coding, so its framing is faulty.
    if (hasTransferCoding && c.http10) {
      refuse(c, 400, "an HTTP/1.0 request cannot have a Transfer-Encoding");
      return false;
    }
    if (hasTransferCoding) {
      if (!contentLengths.empty()) {
        refuse(c, 400, "a request cannot have both a Content-Length and a Transfer-Encoding");
        return false;
      }
      if (lowered(trimmed(transferCoding)) != "chunked") {
        refuse(c, 501, "only the chunked transfer coding is taken, not \"" +
                           transferCoding.substr(0, 80) + "\"");
        return false;
      }
      c.chunked = true;
      hasBody = true;
    } else if (!contentLengths.empty()) {
      const std::string& first = contentLengths.front();
      bool valid = !first.empty() && first.size() <= 18 &&
                   first.find_first_not_of("0123456789") == std::string::npos;
      for (const auto& other : contentLengths) valid = valid && other == first;
      if (!valid) {
        refuse(c, 400, "the Content-Length is malformed");
        return false;
      }
      c.remaining = std::stoull(first);
      if (c.remaining > setup.limits.maxBodyBytes) {
        refuse(c, 413, "the body is larger than " + std::to_string(setup.limits.maxBodyBytes) +
                           " bytes; nothing was read");
        return false;
      }
      hasBody = c.remaining > 0;
    }
    // A coded body could unpack to any size past the limit.
    const std::string coding = lowered(trimmed(contentCoding));
    if (hasBody && !coding.empty() && coding != "identity") {
      refuse(c, 415, "bodies are taken without a content coding, not \"" +
                         contentCoding.substr(0, 80) + "\"");
      return false;
    }
    if (hasBody) {
      for (const auto& [name, value] : c.seen.headers)
        if (lowered(name) == "expect" && lowered(value) == "100-continue") {
          c.out = "HTTP/1.1 100 Continue\r\n\r\n";
          c.written = 0;
          sendInterim(c);
          break;
        }
    }
    c.phase = Phase::Body;
    return true;
  }

  // The interim reply is short: what the socket does not take now is dropped,
  // and the client sends its body after its own wait.
  void sendInterim(Connection& c) {
    if (c.ssl) {
      SSL_write(c.ssl, c.out.data(), static_cast<int>(c.out.size()));
      ERR_clear_error();
    } else {
      (void)!send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    }
    c.out.clear();
  }

  // Goes as far as the received bytes allow.
  void advance(Connection& c) {
    const FrontLimits& limits = setup.limits;
    if (c.phase == Phase::Head) {
      std::size_t end = 0;
      for (std::size_t nl; (nl = c.in.find('\n', c.scanned)) != std::string::npos;) {
        const std::size_t lineStart = c.scanned;
        c.scanned = nl + 1;
        // Lines end with CRLF alone: a bare LF or CR is where two readers
        // of the same bytes could part ways.
        if (nl == lineStart || c.in[nl - 1] != '\r')
          return refuse(c, 400, "a line of the request head does not end with CRLF");
        const std::string_view line(c.in.data() + lineStart, nl - 1 - lineStart);
        if (c.lines == 0) {
          // The request line: enough to name the request in a refusal.
          auto sp1 = line.find(' ');
          auto sp2 = line.rfind(' ');
          if (sp1 != std::string::npos) {
            c.seen.method = line.substr(0, sp1);
            c.seen.target = line.substr(sp1 + 1, sp2 > sp1 ? sp2 - sp1 - 1 : std::string::npos);
            c.seen.path = httplib::detail::decode_url(c.seen.target.substr(0, c.seen.target.find('?')), false);
          }
          if (!wellFormedRequestLine(line)) return refuse(c, 400, "the request line is malformed");
        } else if (line.empty()) {
          end = c.scanned;
          break;
        } else {
          // Kept as they arrive, to name what a refusal was for.
          auto colon = line.find(':');
          if (colon != std::string::npos && colon > 0)
            c.seen.headers.emplace(line.substr(0, colon), trimmed(std::string(line.substr(colon + 1))));
          if (const char* fault = fieldFault(line)) return refuse(c, 400, fault);
        }
        ++c.lines;
        if (c.lines > limits.maxHeaders + 1) {
          return refuse(c, 431, "a request may carry at most " + std::to_string(limits.maxHeaders) +
                                    " header fields");
        }
        if (c.scanned > limits.maxHeadBytes) break;
      }
      if ((end ? end : c.in.size()) > limits.maxHeadBytes) {
        return refuse(c, 431, "the request line and headers may take at most " +
                                  std::to_string(limits.maxHeadBytes) + " bytes");
      }
      if (!end) return;
      if (!takeHead(c, end)) return;
    }
    if (c.phase != Phase::Body) return;
    if (!c.chunked) {
      const std::size_t take = std::min(c.remaining, c.in.size());
      c.body.append(c.in, 0, take);
      c.in.erase(0, take);
      c.remaining -= take;
      if (c.remaining == 0) dispatch(c);
      return;
    }
    std::size_t at = 0;
    while (c.phase == Phase::Body) {
      if (c.chunk == Chunk::Data) {
        const std::size_t take = std::min(c.remaining, c.in.size() - at);
        c.body.append(c.in, at, take);
        at += take;
        c.remaining -= take;
        if (c.remaining > 0) break;
        c.chunk = Chunk::DataEnd;
      } else if (c.chunk == Chunk::DataEnd) {
        if (c.in.size() - at < 2) break;
        if (c.in.compare(at, 2, "\r\n") != 0) return refuse(c, 400, "a chunk does not end with CRLF");
        at += 2;
        c.chunk = Chunk::Size;
      } else {
        auto nl = c.in.find('\n', at);
        const std::size_t longest = c.chunk == Chunk::Size ? 1024 : limits.maxHeadBytes;
        if (nl == std::string::npos) {
          if (c.in.size() - at > longest) return refuse(c, 400, "a chunk line is too long");
          break;
        }
        const std::size_t lineStart = at;
        at = nl + 1;
        if (nl == lineStart || c.in[nl - 1] != '\r')
          return refuse(c, 400, "a line of the chunked body does not end with CRLF");
        const std::string_view line(c.in.data() + lineStart, nl - 1 - lineStart);
        if (c.chunk == Chunk::Trailer) {
          c.trailerBytes += line.size() + 2;
          if (c.trailerBytes + c.scanned > limits.maxHeadBytes)
            return refuse(c, 431, "the chunked body's trailer is too large");
          if (line.empty()) {
            c.in.erase(0, at);
            return dispatch(c);
          }
          if (const char* fault = fieldFault(line)) return refuse(c, 400, fault);
          // The body's framing is settled by its head; a trailer that says
          // otherwise may be read so by someone else.
          const std::string name = lowered(std::string(line.substr(0, line.find(':'))));
          if (name == "content-length" || name == "transfer-encoding")
            return refuse(c, 400, "a trailer may not carry " + name);
          continue;
        }
        // Hex digits, then nothing or (after blanks) ";" and extensions.
        std::size_t digits = 0;
        while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])))
          ++digits;
        std::size_t rest = line.find_first_not_of(" \t", digits);
        bool wellFormed = digits > 0 && digits <= 15 &&
                          (rest == std::string_view::npos || line[rest] == ';');
        for (std::size_t i = digits; wellFormed && i < line.size(); ++i)
          wellFormed = kBytes.value[static_cast<unsigned char>(line[i])];
        if (!wellFormed) return refuse(c, 400, "a chunk size is malformed");
        c.remaining = std::stoull(std::string(line.substr(0, digits)), nullptr, 16);
        // Counted as it is announced: nothing past the limit is read.
        if (c.body.size() + c.remaining > limits.maxBodyBytes) {
          return refuse(c, 413, "the body is larger than " + std::to_string(limits.maxBodyBytes) +
                                    " bytes; the rest was not read");
        }
        c.chunk = c.remaining == 0 ? Chunk::Trailer : Chunk::Data;
      }
    }
    c.in.erase(0, at);
  }

  void readable(Connection& c) {
    char buf[64 * 1024];
    // A bound per turn, so one fast client does not starve the others.
    for (int turn = 0; turn < 16; ++turn) {
      ssize_t n;
      if (c.ssl) {
        n = SSL_read(c.ssl, buf, sizeof buf);
        if (n <= 0) {
          int e = SSL_get_error(c.ssl, static_cast<int>(n));
          ERR_clear_error();
          if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            c.wantWrite = e == SSL_ERROR_WANT_WRITE;
            return;
          }
          return closeConnection(c);
        }
      } else {
        n = recv(c.fd, buf, sizeof buf, 0);
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
          return closeConnection(c);
        }
        if (n == 0) return closeConnection(c);
      }
      c.wantWrite = false;
      if (c.phase == Phase::Lingering) continue;  // drained and dropped
      if (c.idle) {
        // The next request starts now: its time counts from here.
        c.idle = false;
        c.deadline = Clock::now() + setup.limits.requestTime;
      }
      c.anyByte = true;
      c.in.append(buf, static_cast<std::size_t>(n));
      pump(c);
      if (c.phase != Phase::Head && c.phase != Phase::Body) return;
      // Answered and waiting: the socket is asked again once it has bytes
      // (the TLS engine may hold some already).
      if (c.idle && !c.ssl) return;
    }
  }

  void handshake(Connection& c) {
    int r = SSL_accept(c.ssl);
    if (r == 1) {
      c.phase = Phase::Head;
      c.wantWrite = false;
      readable(c);
      return;
    }
    int e = SSL_get_error(c.ssl, r);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      c.wantWrite = e == SSL_ERROR_WANT_WRITE;
      c.anyByte = true;
      return;
    }
    closeConnection(c);
  }

  // The idle kept connection idle longest, or (not `idleOnly`) else the
  // oldest one still being read.
  Connection* leastNeeded(Loop& loop, bool idleOnly) {
    Connection* idlest = nullptr;
    Connection* oldest = nullptr;
    for (auto& [id, c] : loop.connections) {
      if (c->phase == Phase::Head && c->idle) {
        if (!idlest || c->deadline < idlest->deadline) idlest = c.get();
        continue;
      }
      const bool reading = c->phase == Phase::Handshake || c->phase == Phase::Head ||
                           c->phase == Phase::Body || c->phase == Phase::Lingering;
      if (reading && (!oldest || c->id < oldest->id)) oldest = c.get();
    }
    return idlest || idleOnly ? idlest : oldest;
  }

  void accept(Loop& loop) {
    auto& connections = loop.connections;
    for (int i = 0; i < 64; ++i) {
      sockaddr_in peer{};
      socklen_t peerSize = sizeof peer;
      int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerSize,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (open >= setup.limits.maxConnections) {
        // Room for the newcomer at the cost of an idle kept connection, this
        // thread's or another's, else of the oldest one still sending.
        Connection* victim = leastNeeded(loop, true);
        if (!victim) {
          Loop* other = nullptr;
          for (auto& l : loops)
            if (l.get() != &loop && l->idleCount > l->shed) other = l.get();
          if (other) {
            ++other->shed;
            other->signal();
          } else {
            victim = leastNeeded(loop, false);
            if (!victim) {
              close(fd);
              continue;
            }
          }
        }
        if (victim) {
          closeConnection(*victim);
          connections.erase(victim->id);
          --open;
        }
      }
      auto c = std::make_unique<Connection>();
      c->id = loop.nextId++;
      c->fd = fd;
      c->deadline = Clock::now() + setup.limits.requestTime;
      // The peer from accept itself, and the local end is the listening
      // address: no calls to ask for either.
      char peerIp[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &peer.sin_addr, peerIp, sizeof peerIp);
      c->remoteIp = peerIp;
      c->remotePort = ntohs(peer.sin_port);
      c->localIp = "127.0.0.1";
      c->localPort = port;
      if (setup.tls) {
        c->ssl = SSL_new(setup.tls);
        if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) {
          if (c->ssl) SSL_free(c->ssl);
          ERR_clear_error();
          close(fd);
          continue;
        }
        SSL_set_mode(c->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_set_accept_state(c->ssl);
        c->phase = Phase::Handshake;
      }
      Connection& added = *connections.emplace(c->id, std::move(c)).first->second;
      ++open;
      // A client's request mostly arrives with its connection: read at
      // once rather than after another wait.
      if (!setup.tls) readable(added);
    }
  }

  void expire(Connection& c, Clock::time_point now) {
    if (c.phase == Phase::Working || c.phase == Phase::Closed || now < c.deadline) return;
    const bool reading = c.phase == Phase::Head || c.phase == Phase::Body;
    if (reading && c.anyByte) {
      refuse(c, 408, "the request did not arrive whole within " +
                         std::to_string(setup.limits.requestTime.count()) + " ms");
      // Told once, without waiting for the client to read it.
      if (c.phase != Phase::Closed) closeConnection(c);
      return;
    }
    closeConnection(c);
  }

  void run(Loop& loop) {
    auto& connections = loop.connections;
    // A client gone mid-reply must not end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::vector<pollfd> fds;
    std::vector<Connection*> order;
    while (!stopping) {
      fds.clear();
      order.clear();
      fds.push_back({loop.acceptFd, POLLIN, 0});
      fds.push_back({loop.wakeFd, POLLIN, 0});
      auto now = Clock::now();
      auto next = Clock::time_point::max();
      std::size_t idle = 0;
      for (auto& [id, c] : connections) {
        if (c->phase == Phase::Head && c->idle) ++idle;
        short events = 0;
        switch (c->phase) {
          case Phase::Handshake:
          case Phase::Head:
          case Phase::Body:
          case Phase::Lingering: events = c->wantWrite ? POLLOUT : POLLIN; break;
          case Phase::Writing: events = c->wantWrite || !c->ssl ? POLLOUT : POLLIN; break;
          default: break;
        }
        if (c->phase != Phase::Working) next = std::min(next, c->deadline);
        if (!events) continue;
        fds.push_back({c->fd, events, 0});
        order.push_back(c.get());
      }
      int timeout = -1;
      if (next != Clock::time_point::max()) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
      }
      loop.idleCount = idle;
      int n = poll(fds.data(), fds.size(), timeout);
      if (n < 0 && errno != EINTR) break;
      if (stopping) break;
      if (fds[1].revents) {
        std::uint64_t count = 0;
        (void)!::read(loop.wakeFd, &count, sizeof count);
        // Another thread took a newcomer past the limit on this one's idle
        // connections.
        for (std::size_t s = loop.shed.exchange(0); s > 0; --s)
          if (Connection* victim = leastNeeded(loop, false)) closeConnection(*victim);
      }
      for (std::size_t i = 0; i < order.size(); ++i) {
        Connection& c = *order[i];
        if (!fds[i + 2].revents || c.phase == Phase::Closed) continue;
        if (c.phase == Phase::Handshake) {
          handshake(c);
        } else if (c.phase == Phase::Writing) {
          c.wantWrite = false;
          flush(c);
          if (c.phase == Phase::Head) {
            pump(c);
            if (c.ssl && c.phase == Phase::Head) readable(c);
          }
        } else {
          readable(c);
        }
      }
      if (fds[0].revents) {
        epoll_event ready[4];
        (void)epoll_wait(loop.acceptFd, ready, 4, 0);
        accept(loop);
      }
      now = Clock::now();
      for (auto it = connections.begin(); it != connections.end();) {
        expire(*it->second, now);
        if (it->second->phase == Phase::Closed) {
          it = connections.erase(it);
          --open;
        } else {
          ++it;
        }
      }
    }
    for (auto& [id, c] : connections) closeConnection(*c);
    open -= connections.size();
    connections.clear();
  }
};

HttpFront::HttpFront(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

base::Expected<std::unique_ptr<HttpFront>> HttpFront::start(Setup setup) {
  auto impl = std::make_unique<Impl>();
  impl->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (impl->listenFd < 0) return base::Unexpected("cannot open a socket");
  // Address reuse only: with port sharing a second listener on a taken port
  // would bind too and quietly take half of the first one's requests.
  int yes = 1;
  setsockopt(impl->listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(setup.port));
  if (setup.port < 0 || setup.port > 65535 ||
      bind(impl->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(impl->listenFd, 256) != 0) {
    return base::Unexpected("cannot listen on 127.0.0.1 port " + std::to_string(setup.port));
  }
  std::string ip;
  addressOf(false, impl->listenFd, ip, impl->port);
  if (setup.limits.workers == 0)
    setup.limits.workers = std::max(4u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < setup.limits.workers; ++i) {
    auto loop = std::make_unique<Loop>();
    loop->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    loop->acceptFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event listening{};
    listening.events = EPOLLIN | EPOLLEXCLUSIVE;
    if (loop->wakeFd < 0 || loop->acceptFd < 0 ||
        epoll_ctl(loop->acceptFd, EPOLL_CTL_ADD, impl->listenFd, &listening) != 0)
      return base::Unexpected("cannot watch the listening socket");
    impl->loops.push_back(std::move(loop));
  }
  RouteAccess::announce(*setup.routes, setup.limits);
  // The library would name a route's exception in a header of the reply.
  setup.routes->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res = httplib::Response();
        res.status = 500;
        res.set_content("the request could not be answered\n", "text/plain; charset=utf-8");
      });
  impl->setup = std::move(setup);
  Impl* raw = impl.get();
  for (auto& loop : raw->loops) {
    Loop* l = loop.get();
    l->thread = std::thread([raw, l] { raw->run(*l); });
  }
  return std::unique_ptr<HttpFront>(new HttpFront(std::move(impl)));
}

HttpFront::~HttpFront() { stop(); }

int HttpFront::port() const { return impl_->port; }

void HttpFront::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->stopping = true;
  for (auto& loop : impl_->loops) loop->signal();
  for (auto& loop : impl_->loops) loop->thread.join();
}

}  // namespace backend
