#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fntest {

// A loopback stand-in for the social network's Graph and REST hosts. It
// takes request bodies as they are (the SDK's multipart bodies end without
// a closing delimiter, which general-purpose servers refuse), answers each
// request from the handler of its method and path, and records what it
// got. One connection at a time, closed after each answer.
class GraphServer {
 public:
  struct Request {
    std::string method;
    std::string path;                            // without the query
    std::string target;                          // with the query
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    // A query parameter, still percent-encoded.
    std::string param(const std::string& key) const {
      auto q = target.find('?');
      if (q == std::string::npos) return {};
      // Prefixing '&' lets the first parameter match like the rest and stops "id" matching inside
      // "uid". For target "/me?a=1&b=2" and key "b": query is "&a=1&b=2", the match is at 4, and
      // the value starts at 7.
      std::string query = "&" + target.substr(q + 1);
      auto at = query.find("&" + key + "=");
      if (at == std::string::npos) return {};
      at += key.size() + 2;
      // For the last parameter find gives npos, and npos minus at still reaches past the end, so
      // substr takes the rest: "2" in the example above.
      return query.substr(at, query.find('&', at) - at);
    }
    // True even for an empty value ("a="), which param cannot tell apart from a missing key.
    bool hasParam(const std::string& key) const {
      auto q = target.find('?');
      return q != std::string::npos &&
             ("&" + target.substr(q + 1)).find("&" + key + "=") != std::string::npos;
    }
  };
  struct Reply {
    int status = 200;
    std::string contentType = "text/javascript; charset=UTF-8";
    std::string body;
  };
  using Handler = std::function<void(const Request&, Reply&)>;

  GraphServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0)
      throw std::runtime_error("graph server could not listen");
    // addr's port was left zero, so the kernel picked a free one; getsockname reads it back.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, once listener_ and port_ are set, since serve reads both.
    thread_ = std::thread([this] { serve(); });
  }
  ~GraphServer() {
    // serve checks stop_ only between polls, so join waits for any request being handled to
    // finish, then at most one 50 ms poll.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  GraphServer(const GraphServer&) = delete;
  GraphServer& operator=(const GraphServer&) = delete;

  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // The path is matched exactly, without the query; a later route for the same method and path
    // replaces the earlier one.
    routes_[method + " " + path] = std::move(handler);
  }
  // A fixed JSON (or other) answer.
  static Handler json(std::string body, int status = 200) {
    return [body, status](const Request&, Reply& r) {
      r.status = status;
      r.body = body;
    };
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can read it while the server keeps recording.
    return seen_;
  }
  int countOf(const std::string& path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : seen_) n += r.path == path;
    return n;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms timeout is what lets the loop notice stop_; timeouts and poll errors both just
      // loop.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      handle(fd);
      ::close(fd);
    }
  }
  static bool readMore(int fd, std::string& buffer) {
    pollfd p{fd, POLLIN, 0};
    // Gives up after 5 s without data, or when the peer closes or errors.
    if (::poll(&p, 1, 5000) <= 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  static void sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      // MSG_NOSIGNAL keeps a client that closed early from raising SIGPIPE in the test process; a
      // failed send just ends the reply.
      ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  void handle(int fd) {
    std::string buffer;
    std::size_t headEnd;
    // A client that closes or stalls before the blank line ending the head gets no answer and is
    // not recorded.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!readMore(fd, buffer)) return;
    Request req;
    std::string head = buffer.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    auto sp1 = requestLine.find(' ');
    auto sp2 = requestLine.find(' ', sp1 + 1);
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.path = req.target.substr(0, req.target.find('?'));
    // With no header lines lineEnd is npos, pos starts at the end, and header parsing is skipped.
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // A repeated header keeps only its last value.
        req.headers[name] = value;
      }
      pos = end + 2;
    }
    std::size_t length = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end())
      length = std::stoul(it->second);
    // A client that sent Expect waits for this interim reply before sending the body; it is sent
    // whatever the Expect value.
    if (auto it = req.headers.find("expect"); it != req.headers.end() && length > 0)
      sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    // Bytes read past the head are the start of the body.
    std::string body = buffer.substr(headEnd + 4);
    while (body.size() < length) {
      // A short body is kept as received; each stalled read costs at most 5 s.
      if (!readMore(fd, body)) break;
    }
    // Bytes past Content-Length are dropped; without that header the body is empty.
    req.body = body.substr(0, length);
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Recorded before routing, so unrouted requests show up in requests() and countOf too.
      seen_.push_back(req);
      auto it = routes_.find(req.method + " " + req.path);
      // The handler is copied out and called after the lock is released, so a handler may call on,
      // requests or countOf without deadlocking.
      if (it != routes_.end()) handler = it->second;
    }
    Reply reply;
    if (handler) {
      handler(req, reply);
    } else {
      reply.status = 404;
      reply.body = R"({"error":{"message":"unknown path","code":803}})";
    }
    // The reason phrase is a fixed "X"; Connection: close matches the socket being closed after
    // each answer.
    sendAll(fd, "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " +
                    reply.contentType + "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + reply.body);
  }

  int listener_ = -1;
  int port_ = 0;
  // Written by the destructor and read by the serve thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  std::vector<Request> seen_;
};

}  // namespace fntest
