#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/kit/test_ca.h"

namespace kit {

// An HTTP or HTTPS server on 127.0.0.1 that a test scripts. Routes can be
// added at any time; every request is recorded before its handler runs.
// Handlers run on the server's own threads.
class TestServer {
 public:
  struct Options {
    bool https = false;
    const TestCA* ca = nullptr;      // required for https
    bool requireClientCert = false;  // https only: demand a certificate signed by the CA
    // Off by default: a connection left open by a client would hold the
    // server's shutdown for its whole idle time-out.
    bool keepAlive = false;
  };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  struct Seen {
    std::string method;
    std::string path;    // without the query
    std::string target;  // as sent, with the query
    httplib::Headers headers;
    std::string body;
    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };

  TestServer();
  explicit TestServer(Options options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(std::string_view path = "/") const;

  // Routes by method and exact path ("*" as method matches any).
  void on(const std::string& method, const std::string& path, Handler handler);
  void get(const std::string& path, Handler handler) { on("GET", path, std::move(handler)); }
  void post(const std::string& path, Handler handler) { on("POST", path, std::move(handler)); }

  std::vector<Seen> requests() const;
  int countOf(std::string_view path) const;
  void stop();

  // Common handlers.
  static Handler text(std::string body, int status = 200, std::string type = "text/plain");
  // A body sent in chunks with a pause of delayMs between them (real time).
  static Handler chunked(std::vector<std::string> chunks, int delayMs = 0,
                         std::string type = "application/octet-stream");
  // Sends the headers and the first bytes of a body of declared length, then drops the
  // connection.
  static Handler reset(std::string partialBody, std::size_t declaredLength);
  static Handler redirect(std::string location, int status = 302);
  // A body that never ends: 64 KB parts until the client goes away, or
  // `cap` bytes so that a test that takes everything still stops. The bytes
  // written are added to `*sent` when given.
  static Handler endless(std::size_t cap = std::size_t(256) << 20,
                         std::shared_ptr<std::atomic<std::size_t>> sent = nullptr,
                         std::string type = "application/octet-stream");
  // A small gzip-coded body that inflates to `inflated` zero bytes (gzip
  // members of 16 MB each).
  static Handler gzipBomb(std::size_t inflated, std::string type = "application/octet-stream");

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  void dispatch(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<Seen> seen_;
};

// A TestServer that answers each scripted path with the reply given for it
// last (404 before), and can hold its answers until the test releases them.
class ScriptedServer : public TestServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;          // empty: no body
    std::string etag;          // sent under `etagHeader`
    std::string etagHeader = "Etag";  // empty: no tag header
    std::string type = "application/json";
  };

  ScriptedServer() = default;
  explicit ScriptedServer(Options options) : TestServer(options) {}
  ~ScriptedServer();

  // Answers GET `path` with `reply` from now on.
  void answer(const std::string& path, Reply reply) { answer("GET", path, std::move(reply)); }
  void answer(const std::string& method, const std::string& path, Reply reply);
  // Answers wait until release (the destructor releases them too).
  void hold();
  void release();
  // A header of the last request: `ifAbsent` without it, "<no request>" before any.
  std::string lastHeader(const std::string& name, const std::string& ifAbsent = "") const;

 private:
  std::mutex scriptMutex_;
  std::condition_variable held_;
  bool hold_ = false;
  std::map<std::string, Reply> replies_;
};

// A socket listening on 127.0.0.1 at a free port, which goes to `port`;
// -1 when none could be made.
int listenOnLoopback(int& port);

// A one-shot server that records the exact bytes of the first request it
// gets and answers it with a fixed response (for what a parser would hide,
// such as an empty header).
class RawServer {
 public:
  explicit RawServer(std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string url(std::string_view path = "/") const;
  // The request head as received; waits for it (up to a few seconds).
  std::string request();

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable received_;
  std::string request_;
  bool done_ = false;
};

// The text coded with zlib at `level`: `windowBits` 15+16 for gzip, 15 for
// zlib, -15 for raw deflate.
std::string compressed(const std::string& text, int windowBits, int level = -1);

}  // namespace kit
