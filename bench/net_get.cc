// deps: platform_net kvt_testkit
// 200 concurrent GETs of 64 KB bodies from a loopback server: through the
// connection layer and its run loop delivery, and through plain libcurl multi.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>

#include "bench/outcome.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/test_server.h"

namespace {

// This is the number of requests started at once in each iteration, and the item count per
// iteration.
constexpr int kRequests = 200;

// The server is built on first use and never deleted, so it outlives every benchmark. Keep-alive
// lets repeated GETs reuse connections.
kit::TestServer& server() {
  static kit::TestServer* s = [] {
    auto* server = new kit::TestServer({.keepAlive = true});
    server->get("/blob", kit::TestServer::text(std::string(64 * 1024, 'x'), 200,
                                               "application/octet-stream"));
    return server;
  }();
  return *s;
}

// A finish and a failure both increment the shared count, so the wait ends once all 200 requests
// have ended, whatever their outcome.
class Counter : public net::URLConnectionDelegate {
 public:
  int* done;
  std::size_t bytes = 0;
  explicit Counter(int* d) : done(d) {}
  void didReceiveData(net::URLConnection&, const base::Data& d) override { bytes += d.size(); }
  void didFinishLoading(net::URLConnection&) override { ++*done; }
  void didFailWithError(net::URLConnection&, const base::Error&) override { ++*done; }
};

void BM_ConnectionLayer(benchmark::State& state) {
  std::string url = server().url("/blob");
  for (auto _ : state) {
    int done = 0;
    for (int i = 0; i < kRequests; ++i) {
      net::URLRequest request(url, net::CachePolicy::ReloadIgnoringLocalCacheData);
      net::URLConnection::make(request, std::make_shared<Counter>(&done));
    }
    // Callbacks are delivered on the main run loop, which runs here until the count reaches 200 or
    // 60 seconds pass.
    rl::RunLoop::main().runUntil([&] { return done == kRequests; }, 60);
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_ConnectionLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returning size * n tells libcurl that every byte was taken. Any other value would make libcurl
// abort the transfer.
size_t discard(char*, size_t size, size_t n, void* bytes) {
  *static_cast<size_t*>(bytes) += size * n;
  return size * n;
}

void BM_PlainCurlMulti(benchmark::State& state) {
  std::string url = server().url("/blob");
  CURLM* multi = curl_multi_init();
  // No more than 6 connections go to the one host. The multi handle queues the remaining
  // transfers.
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
  for (auto _ : state) {
    std::vector<CURL*> handles;
    size_t bytes = 0;
    for (int i = 0; i < kRequests; ++i) {
      CURL* e = curl_easy_init();
      curl_easy_setopt(e, CURLOPT_URL, url.c_str());
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, &bytes);
      curl_multi_add_handle(multi, e);
      handles.push_back(e);
    }
    // running starts at 1 so that the loop is entered. curl_multi_perform drives the transfers,
    // and poll waits up to 1000 ms for activity.
    int running = 1;
    while (running) {
      curl_multi_perform(multi, &running);
      if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Easy handles are made fresh in each iteration, while the multi handle and its connection
    // cache persist until curl_multi_cleanup.
    for (CURL* e : handles) {
      curl_multi_remove_handle(multi, e);
      curl_easy_cleanup(e);
    }
  }
  curl_multi_cleanup(multi);
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_PlainCurlMulti)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the ratio of the two after the table.
class RatioReporter : public bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    bench::Reporter::ReportRuns(runs);
    for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // The names carry a "/real_time" suffix because of UseRealTime. A missing name reads as 0 and
    // suppresses the ratio; for example, 120 ms against 80 ms prints 1.50x.
    double layer = times_["BM_ConnectionLayer/real_time"];
    double plain = times_["BM_PlainCurlMulti/real_time"];
    if (layer > 0 && plain > 0)
      std::printf("connection layer / plain libcurl multi: %.2fx\n", layer / plain);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return bench::exitCode();
}
