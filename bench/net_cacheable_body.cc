// deps: platform_net kvt_testkit
// A 50 MB cacheable body loaded through the connection layer with the cache
// on: the body is held for the cache only while it fits one entry, so the
// process's peak memory stays far below the body's size. Prints the peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "bench/outcome.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/test_server.h"

namespace {

constexpr std::size_t kBodySize = 50u << 20;

double peakMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

class Discard : public net::URLConnectionDelegate {
 public:
  std::size_t bytes = 0;
  bool done = false;
  bool failed = false;
  void didReceiveData(net::URLConnection&, const base::Data& d) override { bytes += d.size(); }
  void didFinishLoading(net::URLConnection&) override { done = true; }
  void didFailWithError(net::URLConnection&, const base::Error&) override { done = failed = true; }
};

void BM_CacheableBody50MB(benchmark::State& state) {
  kit::TempDir dir;
  // The device's sizes: 4 MB in memory, 20 MB on disk.
  net::URLCache::resetShared(4 << 20, 20 << 20, (dir.path() / "Cache.db").string());
  kit::TestServer server;
  // Made as it is sent, so the server holds no copy of the body.
  server.get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "max-age=3600");
    res.set_content_provider(kBodySize, "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               static const std::string block(64 * 1024, 'v');
                               std::size_t n = std::min(length, block.size());
                               (void)offset;
                               return sink.write(block.data(), n);
                             });
  });
  double before = peakMB();
  std::size_t received = 0;
  for (auto _ : state) {
    auto delegate = std::make_shared<Discard>();
    net::URLRequest request(server.url("/big"), net::CachePolicy::ReloadIgnoringLocalCacheData);
    // Far beyond the device's default reply limit: this request takes the whole body.
    request.setMaximumBodyBytes(kBodySize);
    auto connection = net::URLConnection::make(request, delegate);
    rl::RunLoop::main().runUntil([&] { return delegate->done; }, 120);
    if (delegate->failed || delegate->bytes != kBodySize) state.SkipWithError("load failed");
    received = delegate->bytes;
  }
  double after = peakMB();
  state.counters["body_MB"] = static_cast<double>(received) / (1 << 20);
  state.counters["peak_MB"] = after;
  state.counters["peak_growth_MB"] = after - before;
  std::printf("50 MB cacheable body: peak resident %.1f MB (%.1f MB above the start)\n", after,
              after - before);
  net::URLCache::resetShared(4 << 20, 20 << 20, "");
}
BENCHMARK(BM_CacheableBody50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::runAll(argc, argv); }
