// deps: platform_base
// Parsing a 1 MB JSON document into Value and writing it back, with the raw
// parser's own DOM parse of the same text beside it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/base/json.h"

namespace {

// A feed-like document of about 1 MB: objects with text, numbers, flags and
// nested arrays.
const std::string& document() {
  static const std::string text = [] {
    std::string s = "{\"content\":[";
    for (int i = 0; s.size() < (1 << 20); ++i) {
      if (i) s += ',';
      s += "{\"id\":" + std::to_string(100000 + i) + ",\"type\":\"News\",\"title\":\"Item " +
           std::to_string(i) +
           " \\u00e9\\n with some words\",\"score\":" + std::to_string(i * 0.37) +
           ",\"live\":" + (i % 2 ? "true" : "false") +
           ",\"tags\":[\"sf1\",\"fin\",null],\"pos\":{\"x\":" + std::to_string(i % 97) +
           ",\"y\":-" + std::to_string(i % 13) + ".5}}";
    }
    s += "]}";
    return s;
  }();
  return text;
}

void BM_ParseIntoValue(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    base::Value v = base::JSONSerialization::JSONObjectWithData(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_WriteValue(benchmark::State& state) {
  const std::string& text = document();
  base::Value v = base::JSONSerialization::JSONObjectWithData(text);
  for (auto _ : state) {
    auto out = base::JSONSerialization::dataWithJSONObject(v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseAndWriteBack(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    base::Value v = base::JSONSerialization::JSONObjectWithData(text);
    auto out = base::JSONSerialization::dataWithJSONObject(v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RawParserDOM(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto j = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RawParserDOMUnordered(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ParseIntoValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndWriteBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParserDOM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParserDOMUnordered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
