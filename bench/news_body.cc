// deps: content kvt_testkit kvt_testkit_app
// A news body on its way to the screen, at hostile sizes:
// - the cleaner on a 5 MB article (paragraphs, links, emphasis, images) and
//   on a body with a 1 MB script element, beside the HTML parser alone
//   reading the same bytes (goal: at most 3x the parser);
// - the phone's news screen with each body, from its creation to its first
//   frame drawn at scale 2, the cleaner, the page's parse and layout
//   included. The bound it must stay within (20 s of CPU) is printed with
//   the figures.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "content/kvt_timeline_module.h"
#include "content/model/kvt_timeline_entities.h"
#include "content/news/kvt_news_detail_view_controller.h"
#include "content/news/news_body_sanitizer.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/gfx/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/compositor.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "shell/model/kvt_model.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/ui/screens.h"

namespace {

// CPU seconds from the screen's creation to its first frame (the clock's
// seconds depend on how busy a shared machine is). Most of it is the web
// view measuring the page's blocks.
constexpr double kScreenBoundSeconds = 20;
constexpr int kArticle = 0;
constexpr int kScript = 1;

const std::string& body(int which) {
  static const std::string article = [] {
    std::string s;
    for (int i = 0; s.size() < 5u * 1024 * 1024; ++i) {
      s += "<p>Paragraph " + std::to_string(i) +
           " of the long report: the <b>acts</b> rehearsed on the <a "
           "href=\"http://lumina.test/stage\">Lumina stage</a> &amp; the <em>crowd</em> sang "
           "along.</p>";
      if (i % 50 == 0) s += "<h3>Part</h3><ul><li>one</li><li>two</li></ul><img src=\"/i.png\">";
    }
    return s;
  }();
  static const std::string script = "<p>Before the show.</p><script>" +
                                    std::string(1024 * 1024, 'x') +
                                    "</script><p>After the show.</p>";
  return which == kArticle ? article : script;
}

void BM_CleanBody(benchmark::State& state) {
  const std::string& b = body(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(KVTSanitizedNewsBody(b));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_ParserOnly(benchmark::State& state) {
  const std::string& b = body(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(
        b.data(), static_cast<int>(b.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

// The timeline's entities in the application's object model, added once.
void addTimelineModule() {
  static const bool added = [] {
    KVTAddModule(KVTTimelineModule());
    return true;
  }();
  (void)added;
}

void BM_NewsScreen(benchmark::State& state) {
  addTimelineModule();
  kit::Sandbox sandbox;
  kit::useAppStore(sandbox);
  if (!kit::resetScreens(sandbox)) {
    state.SkipWithError("the bundled fonts cannot be pinned");
    return;
  }
  base::Dictionary d{{"ident", base::Value(std::string("n1"))},
                     {"title", base::Value(std::string("A long report"))},
                     {"body", base::Value(body(static_cast<int>(state.range(0))))}};
  auto news =
      std::dynamic_pointer_cast<KVTNews>(ST_importFromObject(KVTNews::kEntityName, base::Value(d)));
  for (auto _ : state) {
    auto screen = KVTNewsDetailViewController::initWithNews(news);
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window->setRootViewController(ui::NavigationController::withRootViewController(screen));
    window->makeKeyAndVisible();
    if (!rl::RunLoop::main().runUntil([&] { return screen->isRendered(); }, 600)) {
      state.SkipWithError("the body did not render");
      break;
    }
    ui::Compositor compositor(window, 2);
    compositor.render();
    benchmark::DoNotOptimize(compositor.frame());
    window->setRootViewController(nullptr);
  }
}

// At least a few runs each, so that neither side is timed on a cold heap alone.
BENCHMARK(BM_CleanBody)
    ->ArgName("script")
    ->Arg(kArticle)
    ->Arg(kScript)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK(BM_ParserOnly)
    ->ArgName("script")
    ->Arg(kArticle)
    ->Arg(kScript)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK(BM_NewsScreen)
    ->ArgName("script")
    ->Arg(kArticle)
    ->Arg(kScript)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Keeps the CPU time of each run as well.
class CPUReporter : public bench::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    bench::RatioReporter::ReportRuns(runs);
  }
  const double* cpu(const std::string& prefix) const {
    for (const auto& [name, time] : cpu_)
      if (name.compare(0, prefix.size(), prefix) == 0) return &time;
    return nullptr;
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CPUReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* arg : {"script:0", "script:1"}) {
    const double* ours = reporter.find(std::string("BM_CleanBody/") + arg);
    const double* plain = reporter.find(std::string("BM_ParserOnly/") + arg);
    if (ours && plain && *plain > 0)
      std::printf("ratio BM_CleanBody/%s / BM_ParserOnly/%s = %.2fx\n", arg, arg, *ours / *plain);
    const double* wall = reporter.find(std::string("BM_NewsScreen/") + arg);
    const double* cpu = reporter.cpu(std::string("BM_NewsScreen/") + arg);
    if (wall && cpu) {
      const double seconds = *cpu / 1e3;  // both reported in milliseconds
      std::printf(
          "news screen, %s: %.2f s of CPU to the first frame, %.2f s on the clock (bound %.0f s "
          "of CPU): %s\n",
          arg[7] == '0' ? "5 MB article" : "1 MB script", seconds, *wall / 1e3, kScreenBoundSeconds,
          seconds <= kScreenBoundSeconds ? "within" : "OVER");
    }
  }
  benchmark::Shutdown();
  return bench::exitCode();
}
