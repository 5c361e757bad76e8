// deps: sdk_friendnet platform_base
// The Friendnet SDK's JSON reader and writer on a 1 MB document, beside the
// platform's JSON in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/outcome.h"
#include "platform/base/json.h"
#include "sdk/friendnet/json/json.h"

namespace {

// About 1 MB of feed-like JSON: objects with strings, numbers, escapes and
// nested arrays.
const std::string& document() {
  // Built once, on the first call, as a function-local static, so every benchmark reads the same
  // text and the build happens outside their timed loops.
  static const std::string doc = [] {
    std::string s = "{\"data\":[";
    // The size is checked before each record is added, so the text passes 1,048,576 bytes by up to
    // one record and then gets the closing "]}".
    for (int i = 0; s.size() < 1024 * 1024; ++i) {
      if (i) s += ",";
      // The id is a quoted string (i = 0 gives "100000"), the score comes from std::to_string of a
      // double (i = 3 gives 0.750000), and verified is true for odd i.
      s += "{\"id\":\"" + std::to_string(100000 + i) + "\",\"name\":\"Person \\u00e9 " +
           std::to_string(i) + "\",\"score\":" + std::to_string(i * 0.25) +
           ",\"verified\":" + (i % 2 ? "true" : "false") +
           ",\"tags\":[\"a\",\"b\\n\",null],\"place\":{\"lat\":52.52,\"lon\":13.405}}";
    }
    s += "]}";
    return s;
  }();
  return doc;
}

void BM_FNJsonParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    FNJsonParser parser;
    auto value = parser.objectWithString(doc);
    // A null result reports the benchmark as errored instead of timing a failed parse as if it had
    // succeeded.
    if (!value) state.SkipWithError("the document did not parse");
    benchmark::DoNotOptimize(value);
  }
  // The throughput counts the input's bytes for each iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_FNJsonParse)->Unit(benchmark::kMillisecond);

void BM_PlatformJsonParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto value = base::JSONSerialization::JSONObjectWithData(std::string_view(doc));
    if (!value.isDictionary()) state.SkipWithError("the document did not parse");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_PlatformJsonParse)->Unit(benchmark::kMillisecond);

void BM_FNJsonWrite(benchmark::State& state) {
  // Parsed once before the loop, so only the writer's work is timed.
  FNJsonParser parser;
  auto value = parser.objectWithString(document());
  if (!value) state.SkipWithError("the document did not parse");
  for (auto _ : state) {
    FNJsonWriter writer;
    auto text = writer.stringWithObject(*value);
    if (!text) state.SkipWithError("the value was not written");
    benchmark::DoNotOptimize(text);
  }
  // Measured against the input document's size, not the length of the written text, so both
  // writers report on the same byte count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_FNJsonWrite)->Unit(benchmark::kMillisecond);

void BM_PlatformJsonWrite(benchmark::State& state) {
  // The platform value is also built once, outside the timed loop.
  auto value = base::JSONSerialization::JSONObjectWithData(std::string_view(document()));
  for (auto _ : state) {
    auto text = base::JSONSerialization::dataWithJSONObject(value);
    if (!text) state.SkipWithError("the value was not written");
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_PlatformJsonWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runAll(argc, argv); }
