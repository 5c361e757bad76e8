#include "tests/kit/test_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <stdexcept>

namespace kit {

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) {
  if (options.https) {
    if (!options.ca) throw std::invalid_argument("https test server needs a CA");
    // A CA file makes the server demand client certificates signed by it; nullptr asks for none.
    const char* clientCA = options.requireClientCert ? options.ca->caCert.c_str() : nullptr;
    server_ = std::make_unique<httplib::SSLServer>(options.ca->serverCert.c_str(),
                                                   options.ca->serverKey.c_str(), clientCA);
    scheme_ = "https";
  } else {
    server_ = std::make_unique<httplib::Server>();
    scheme_ = "http";
  }
  if (!server_->is_valid()) throw std::runtime_error("test server set-up failed");
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res);
  };
  // Routes are looked up in dispatch rather than registered with httplib, so they can be added or
  // replaced while the server runs.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Patch(".*", handler);
  server_->Options(".*", handler);
  server_->set_keep_alive_max_count(options.keepAlive ? 100 : 1);
  // Enough workers that idle kept-alive connections never starve new ones.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The OS picks a free port; a non-positive result means binding failed.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server could not bind");
  // The socket already listens; connections wait in its backlog until the loop runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  // A second call returns at once because the thread is no longer joinable; the loop below gives
  // the accept loop up to about 5 seconds (5000 × 1 ms) to start.
  if (!thread_.joinable()) return;
  // A stop before the accept loop has started would be missed by it.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  thread_.join();
}

ScriptedServer::~ScriptedServer() {
  // Released first: a handler waiting on held_ would otherwise never return, and stopping would
  // wait on it.
  release();
  stop();
}

void ScriptedServer::answer(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(scriptMutex_);
  const std::string key = method + " " + path;
  // The route is registered once per key. Later calls only replace the stored reply, which the
  // handler looks up by key at request time, so the latest answer is the one sent.
  if (!replies_.count(key)) {
    on(method, path, [this, key](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(scriptMutex_);
      // The wait releases scriptMutex_ while hold_ is set, so answer and release can still run; a
      // reply replaced during a hold is the one sent.
      held_.wait(lock, [&] { return !hold_; });
      const Reply& r = replies_[key];
      res.status = r.status;
      if (!r.etag.empty() && !r.etagHeader.empty()) res.set_header(r.etagHeader, r.etag);
      if (!r.body.empty()) res.set_content(r.body, r.type);
    });
  }
  replies_[key] = std::move(reply);
}

void ScriptedServer::hold() {
  std::lock_guard lock(scriptMutex_);
  hold_ = true;
}

void ScriptedServer::release() {
  {
    std::lock_guard lock(scriptMutex_);
    hold_ = false;
  }
  held_.notify_all();
}

std::string ScriptedServer::lastHeader(const std::string& name, const std::string& ifAbsent) const {
  auto seen = requests();
  if (seen.empty()) return "<no request>";
  return seen.back().hasHeader(name) ? seen.back().header(name) : ifAbsent;
}

std::string TestServer::url(std::string_view path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TestServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back({method, path, std::move(handler)});
}

std::vector<TestServer::Seen> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

int TestServer::countOf(std::string_view path) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  // Only the query-less path is compared, so /a?x=1 and /a both count for "/a".
  for (const auto& s : seen_) n += s.path == path;
  return n;
}

void TestServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The request is recorded even when no route matches, so a test can also see requests that got
    // the 404.
    seen_.push_back({req.method, req.path, req.target, req.headers, req.body});
    // The latest matching route wins, so a test can replace a route.
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if ((it->method == "*" || it->method == req.method) && it->path == req.path) {
        handler = it->handler;
        break;
      }
    }
  }
  if (!handler) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  // The handler runs on a copy taken after mutex_ is released, so it may itself call on or
  // requests without deadlocking.
  handler(req, res);
}

TestServer::Handler TestServer::text(std::string body, int status, std::string type) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, type);
  };
}

TestServer::Handler TestServer::chunked(std::vector<std::string> chunks, int delayMs,
                                        std::string type) {
  return [=](const httplib::Request&, httplib::Response& res) {
    // The position lives in a shared_ptr made per response, because httplib calls the provider
    // repeatedly. With chunks {"a","b"} and delayMs 100, "a" goes at once and "b" 100 ms later,
    // and the third call ends the body.
    auto index = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(type, [=](std::size_t, httplib::DataSink& sink) {
      if (*index >= chunks.size()) {
        sink.done();
        return true;
      }
      if (*index > 0 && delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      const std::string& c = chunks[(*index)++];
      return sink.write(c.data(), c.size());
    });
  };
}

TestServer::Handler TestServer::reset(std::string partialBody, std::size_t declaredLength) {
  return [=](const httplib::Request&, httplib::Response& res) {
    // Content-Length is declaredLength, but only partialBody is written before the provider
    // returns false and httplib aborts the connection. With "abc" and 10, the client gets 3 of 10
    // bytes.
    res.set_content_provider(declaredLength, "application/octet-stream",
                             [=](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write(partialBody.data(), partialBody.size());
                               return false;  // drops the connection mid-body
                             });
  };
}

TestServer::Handler TestServer::redirect(std::string location, int status) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
  };
}

TestServer::Handler TestServer::endless(std::size_t cap,
                                        std::shared_ptr<std::atomic<std::size_t>> sent,
                                        std::string type) {
  return [=](const httplib::Request&, httplib::Response& res) {
    auto written = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(type, [=](std::size_t, httplib::DataSink& sink) {
      static const std::string part(64 * 1024, 'x');
      // The cap is checked before each write, so the total can exceed it by up to one block: cap
      // 100000 sends two blocks, 131072 bytes.
      if (*written >= cap) {
        sink.done();
        return true;
      }
      *written += part.size();
      // sent adds up across every response from this handler, while written counts per response.
      if (sent) *sent += part.size();
      return sink.write(part.data(), part.size());
    });
  };
}

std::string compressed(const std::string& text, int windowBits, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer for the worst case, so one Z_FINISH call ends the stream and
  // total_out gives the real length.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TestServer::Handler TestServer::gzipBomb(std::size_t inflated, std::string type) {
  constexpr std::size_t kMember = std::size_t(16) << 20;
  // Built once per process: 16 MiB of zeros compressed as one gzip member.
  static const std::string member =
      compressed(std::string(kMember, '\0'), 15 + 16, Z_BEST_COMPRESSION);
  std::string body;
  // The member count is rounded up: 40 MiB gives 3 members and 48 MiB in all, and 0 gives an empty
  // body. The members are simply concatenated, which gzip permits.
  for (std::size_t n = 0; n < (inflated + kMember - 1) / kMember; ++n) body += member;
  return [=](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(body, type);
  };
}

int listenOnLoopback(int& port) {
  // Binding the zeroed port lets the kernel choose one, which getsockname then reads back;
  // SOCK_CLOEXEC keeps the socket out of child processes.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

RawServer::RawServer(std::string response) {
  listener_ = listenOnLoopback(port_);
  if (listener_ < 0) throw std::runtime_error("raw server could not listen");
  thread_ = std::thread([this, response] {
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    std::string got;
    char buf[4096];
    // Reading stops at the blank line that ends the head; body bytes that arrived in the same
    // reads are kept, and later ones are never read.
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    // MSG_NOSIGNAL turns a vanished peer into an error result instead of a SIGPIPE for the test
    // process.
    if (send(c, response.data(), response.size(), MSG_NOSIGNAL) < 0) {
      // The client went away; what it sent is still recorded.
    }
    close(c);
    // The request is recorded after the reply is sent and the socket closed, so request() returns
    // only once the exchange is over.
    std::lock_guard lock(mutex_);
    request_ = got;
    done_ = true;
    received_.notify_all();
  });
}

RawServer::~RawServer() {
  // Shutting down the listener lets an accept still waiting for a client return, so the thread can
  // be joined.
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  thread_.join();
}

std::string RawServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string RawServer::request() {
  std::unique_lock lock(mutex_);
  // The result is an empty string when nothing was recorded within 5 seconds.
  received_.wait_for(lock, std::chrono::seconds(5), [&] { return done_; });
  return request_;
}

}  // namespace kit
