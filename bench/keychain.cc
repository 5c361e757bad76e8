// deps: platform_security foundation_util
#include "platform/security/keychain.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/outcome.h"
#include "foundation/util/string_html.h"

namespace {

// Every item shares the service "bench" and differs only by account.
sec::Query password(const std::string& account) {
  sec::Query q;
  q.service = "bench";
  q.account = account;
  return q;
}

// Every change rewrites and flushes the sealed file; this shows its cost as
// the keychain grows.
void BM_FileKeychainSetAndRead(benchmark::State& state) {
  // The process id in the name keeps concurrent runs apart, and remove_all clears whatever an
  // earlier run with the same id left.
  auto dir =
      std::filesystem::temp_directory_path() / ("kvt-bench-keychain-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto kc = sec::Keychain::inDirectory(dir);
  // range(0) fillers of 64 bytes each set how large the keychain is while the token is replaced;
  // the arguments are 0, 100 and 1000.
  for (int i = 0; i < state.range(0); ++i) {
    sec::Query q = password("filler" + std::to_string(i));
    q.data = base::Data(64, 'x');
    kc->add(q);
  }
  std::vector<sec::Match> found;
  for (auto _ : state) {
    sec::Query item = password("token");
    item.data = base::Data(40, 't');
    // Anything but kSuccess counts as a failure, including on the first iteration, when no token
    // exists yet.
    const bool stored = kc->replace(password("token"), item) == sec::kSuccess;
    sec::Query read = password("token");
    read.returnData = true;
    if (!stored || kc->copyMatching(read, &found) != sec::kSuccess || found.empty())
      state.SkipWithError("the item was not stored and read back");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FileKeychainSetAndRead)->Arg(0)->Arg(100)->Arg(1000);

void BM_MemoryKeychainLookup(benchmark::State& state) {
  auto kc = sec::Keychain::inMemory();
  for (int i = 0; i < state.range(0); ++i) {
    sec::Query q = password("a" + std::to_string(i));
    q.data = base::Data(16, 'x');
    kc->add(q);
  }
  std::vector<sec::Match> found;
  // Reads the last account added; for example, range 10 reads "a9".
  sec::Query read = password("a" + std::to_string(state.range(0) - 1));
  read.returnData = true;
  for (auto _ : state)
    if (kc->copyMatching(read, &found) != sec::kSuccess || found.empty())
      state.SkipWithError("the item was not found");
}
BENCHMARK(BM_MemoryKeychainLookup)->Arg(10)->Arg(1000);

void BM_UnescapeTeaser(benchmark::State& state) {
  std::string html;
  for (int i = 0; i < state.range(0); ++i) {
    // Each repeat mixes named, numeric and unknown entities with tags.
    html += "<p>Tom &amp; Jerry &eacute;t&eacute; &#8364; <b>bold</b> &unknown; text</p>";
  }
  for (auto _ : state) benchmark::DoNotOptimize(stringByUnescapingFromHTML(html));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_UnescapeTeaser)->Arg(1)->Arg(100);

}  // namespace

int main(int argc, char** argv) { return bench::runAll(argc, argv); }
