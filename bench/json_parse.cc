// deps: platform_base
// Parsing a 1 MB JSON document into Value and writing it back, with the raw
// parser's own DOM parse and dump of the same text beside them; the run ends
// with the ratios of ours to theirs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/child_process.h"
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

void BM_RawParserDump(benchmark::State& state) {
  const std::string& text = document();
  auto j = nlohmann::ordered_json::parse(text);
  for (auto _ : state) {
    std::string out = j.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ParseIntoValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndWriteBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParserDOM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParserDOMUnordered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawParserDump)->Unit(benchmark::kMillisecond);

}  // namespace

// Each benchmark runs in a fresh process of its own: one that runs after
// others inherits their heap, and a text grown step by step (the raw dump
// does not reserve) is several times faster or slower depending on it. The
// peak is the process's resident high-water mark, the document included.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto figures = bench::runEachInFreshProcess(
      {"BM_ParseIntoValue", "BM_WriteValue", "BM_ParseAndWriteBack", "BM_RawParserDOM",
       "BM_RawParserDOMUnordered", "BM_RawParserDump"});
  auto ratio = [&](const char* label, const std::string& ours, const std::string& theirs) {
    auto a = figures.find(ours), b = figures.find(theirs);
    if (a == figures.end() || b == figures.end()) return;
    std::printf("%-44s %.2fx   peak %.1f MB vs %.1f MB\n", label,
                a->second.seconds / b->second.seconds, a->second.peakMB, b->second.peakMB);
  };
  std::printf(
      "\nTime against the raw parser on the same document, each in a fresh process\n"
      "(1.00x = as fast), with each process's peak resident memory:\n");
  ratio("parse into Value / raw parse (ordered):", "BM_ParseIntoValue", "BM_RawParserDOM");
  ratio("parse into Value / raw parse (unordered):", "BM_ParseIntoValue",
        "BM_RawParserDOMUnordered");
  ratio("write Value / raw dump:", "BM_WriteValue", "BM_RawParserDump");
  ratio("write Value / parse into Value:", "BM_WriteValue", "BM_ParseIntoValue");
  benchmark::Shutdown();
  return bench::exitCode();
}
