// deps: backend
// The sample back end's routes under load: each route's requests per
// second from one client in turn (sequential) and from 200 clients at once,
// beside the goal; then the process's peak resident size (server and
// clients). Each side is timed twice: with each client sending its requests
// one after another on one kept connection, as a device's URL loading does
// (a new connection only when the server closes one), which the goal is
// judged on; and with every request on a connection of its own. Each figure
// is the min/median/max of the runs; CPU time is the process's per request
// from one client.
//   bench_backend_routes [--runs N] [--only TEXT]   (routes whose name holds TEXT)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/server/sample_backend.h"
#include "platform/services/oauth.h"

namespace {

constexpr double kSequentialGoal = 5000;
constexpr double kConcurrentGoal = 15000;
constexpr int kClients = 200;
constexpr int kSequentialRequests = 2000;
constexpr int kRequestsPerClient = 25;

using Clock = std::chrono::steady_clock;

// A reply that was not the route's fails the run.
bool gWrongReply = false;

struct Route {
  std::string name;
  int status;
  // The whole request, without a Connection header; called for each one
  // (signed requests differ).
  std::function<std::string()> request;
};

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// One request on a connection of its own; the reply's status or 0.
int requestOnce(int port, std::string request) {
  request.insert(request.find("\r\n\r\n") + 2, "Connection: close\r\n");
  int fd = connectTo(port);
  int status = 0;
  if (fd >= 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[16384];
    std::string head;
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
      if (head.size() < 16) head.append(buf, static_cast<std::size_t>(std::min<ssize_t>(n, 16)));
    if (head.size() >= 12) status = std::atoi(head.c_str() + 9);
  }
  if (fd >= 0) close(fd);
  return status;
}

// A client that keeps its connection: each request after the last reply
// on it, a new connection only when the server closed the last one.
class KeptClient {
 public:
  explicit KeptClient(int port) : port_(port) {}
  ~KeptClient() { drop(); }
  // The reply's status, or 0.
  int request(const std::string& request) {
    // Once more on a new connection when a kept one turns out closed.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = fd_ < 0;
      if (fresh && (fd_ = connectTo(port_)) < 0) return 0;
      if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
        drop();
        if (fresh) return 0;
        continue;
      }
      bool any = false;
      const int status = reply(any);
      if (status || any || fresh) return status;
    }
    return 0;
  }

 private:
  int reply(bool& any) {
    in_.clear();
    std::size_t headEnd = std::string::npos;
    std::size_t whole = 0;
    char buf[16384];
    while (headEnd == std::string::npos || in_.size() < whole) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        drop();
        return 0;
      }
      any = true;
      in_.append(buf, static_cast<std::size_t>(n));
      if (headEnd == std::string::npos && (headEnd = in_.find("\r\n\r\n")) != std::string::npos) {
        std::string head = in_.substr(0, headEnd + 2);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto length = head.find("\r\ncontent-length:");
        whole = headEnd + 4 + (length == std::string::npos ? 0 : std::stoul(head.substr(length + 17)));
        closing_ = head.find("\r\nconnection: close\r\n") != std::string::npos;
      }
    }
    const int status = std::atoi(in_.c_str() + 9);
    if (closing_) drop();
    return status;
  }
  void drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  int port_;
  int fd_ = -1;
  std::string in_;
  bool closing_ = false;
};

std::string get(const std::string& target, const std::string& extra = {}) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// A signed GET as a client makes it: what the route and credentials give
// the signature is worked out once; each request gets its own nonce and
// timestamp and so its own signature, which the back end checks in full.
std::function<std::string()> signedGet(int port, const std::string& target) {
  const services::oauth::Credentials credentials{"kvt-sample-key", "kvt-sample-secret",
                                                 "sample-token", "sample-token-secret"};
  const std::string host = "127.0.0.1:" + std::to_string(port);
  auto signer = std::make_shared<services::oauth::RequestSigner>(
      "GET", "http://" + host + target, services::oauth::Parameters{}, credentials);
  return [signer, host, target] {
    const std::string header = signer->authorizationHeader(services::oauth::makeNonce(),
                                                            std::to_string(std::time(nullptr)));
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: " + header +
           "\r\n\r\n";
  };
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Requests per second of `clients` clients, each sending `each` requests in
// turn, on a kept connection or each on a new one; 0 when a reply was not
// the route's. `cpu`: the process's CPU time per request in microseconds
// (server and client): less swayed by a busy machine than the rate.
double measure(int port, const Route& route, bool kept, int clients, int each,
               double* cpu = nullptr) {
  std::atomic<bool> wrong{false};
  const double cpuStart = cpuSeconds();
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      KeptClient client(port);
      for (int i = 0; i < each; ++i) {
        const int status =
            kept ? client.request(route.request()) : requestOnce(port, route.request());
        if (status != route.status) wrong = true;
      }
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (cpu) *cpu = (cpuSeconds() - cpuStart) / (clients * each) * 1e6;
  if (wrong) {
    std::fprintf(stderr, "%s: a reply was not %d\n", route.name.c_str(), route.status);
    gWrongReply = true;
  }
  return wrong ? 0 : clients * each / seconds;
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }

  std::string error;
  auto backend = backend::SampleBackend::start({}, &error);
  if (!backend) {
    std::fprintf(stderr, "bench_backend_routes: %s\n", error.c_str());
    return 1;
  }
  const int port = backend->port();
  auto plain = [](std::string target, std::string extra = {}) {
    return [target, extra] { return get(target, extra); };
  };
  std::vector<Route> routes = {
      {"GET /", 200, plain("/")},
      {"GET /api/v1/config/base", 200, plain("/api/v1/config/base", "If-None-Match: \r\n")},
      {"GET /images/{name}", 200, plain("/images/lumina_logo.png")},
      {"GET /feed/xml/latest", 200, plain("/feed/xml/latest?_=Qm3xTr8Lp2&format=json&per_page=20")},
      {"GET /twitter/.../user_timeline.json", 200,
       signedGet(port, "/twitter/1.1/statuses/user_timeline.json?screen_name=kvt_fan")},
      {"GET /twitter/.../users/show.json", 200,
       signedGet(port, "/twitter/1.1/users/show.json?screen_name=kvt_fan")},
      {"GET /media/photos/{name}", 200, plain("/media/photos/photo_01.jpg")},
      {"GET /watch?v={id}", 200, plain("/watch?v=abc")},
      {"GET /api/v1/musicshop", 200, plain("/api/v1/musicshop", "If-None-Match: \r\n")},
      {"GET /api/v1/liveshow/artists/sf1", 200, plain("/api/v1/liveshow/artists/sf1")},
      {"GET /api/v1/liveshow/artists/fin", 200, plain("/api/v1/liveshow/artists/fin")},
      {"GET /api/v1/liveshow/runOrders/fin", 200, plain("/api/v1/liveshow/runOrders/fin")},
      {"GET /api/v1/liveshow/results/fin", 200, plain("/api/v1/liveshow/results/fin")},
      {"GET /api/v1/liveshow/votingTable/fin", 200, plain("/api/v1/liveshow/votingTable/fin")},
      {"GET /api/v1/liveshow/votingConfig/sf1", 200, plain("/api/v1/liveshow/votingConfig/sf1")},
      {"GET /graph/me", 200, plain("/graph/me?access_token=bench")},
      {"POST /collect", 200,
       [] {
         const std::string body = "v=1&t=appview&cd=Timeline";
         return "POST /collect HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                "application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
       }},
  };

  std::printf("requests per second, %d runs (min / median / max); goal: >= %.0f from one client, "
              ">= %.0f from %d clients, each on a kept connection\n",
              runs, kSequentialGoal, kConcurrentGoal, kClients);
  std::printf("%-38s %-9s %26s %26s  %s\n", "route", "requests", "one client", "200 clients",
              "CPU us/request");
  bool allMet = true;
  for (const auto& route : routes) {
    if (route.name.find(only) == std::string::npos) continue;
    // [0]: on a kept connection; [1]: each on a connection of its own.
    std::vector<double> sequential[2], concurrent[2], cpu[2];
    for (int r = 0; r < runs; ++r) {
      for (int fresh = 0; fresh < 2; ++fresh) {
        double perRequest = 0;
        sequential[fresh].push_back(
            measure(port, route, !fresh, 1, kSequentialRequests, &perRequest));
        cpu[fresh].push_back(perRequest);
        concurrent[fresh].push_back(measure(port, route, !fresh, kClients, kRequestsPerClient));
        backend->clearRequests();
      }
    }
    for (int fresh = 0; fresh < 2; ++fresh) {
      const Spread s = spread(sequential[fresh]), c = spread(concurrent[fresh]),
                   u = spread(cpu[fresh]);
      const bool met = s.median >= kSequentialGoal && c.median >= kConcurrentGoal;
      if (!fresh) allMet = allMet && met;
      std::printf("%-38s %-9s %7.0f /%7.0f /%7.0f  %7.0f /%7.0f /%7.0f  %5.0f  %s\n",
                  fresh ? "" : route.name.c_str(), fresh ? "each new" : "kept", s.min, s.median,
                  s.max, c.min, c.median, c.max, u.median,
                  fresh ? "" : met ? "goal met" : "BELOW GOAL");
    }
    std::fflush(stdout);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident size: %.1f MB (server and clients in one process)\n",
              usage.ru_maxrss / 1024.0);
  std::printf("%s\n", allMet ? "every route meets the goal (medians)"
                             : "some routes are below the goal (medians)");
  backend->stop();
  if (gWrongReply) std::fprintf(stderr, "some replies were wrong: exit status 1\n");
  return gWrongReply ? 1 : 0;
}
