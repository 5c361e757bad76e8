// deps: liveshow backend kvt_testkit
// The live show screen through a whole show night: the sample back end's
// final (26 songs among its running order) served on loopback, the screen
// in a key window on the manual clock, go-live following each page as its
// start time passes, up to the results. Prints the frame time of a page
// switch (the window drawn at scale 2 once the strip rests on the next
// page) beside raw cairo drawing the same page (background, strip band and
// the page's texts where the screen shows them), and the process's peak
// resident size over the night.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/server/sample_backend.h"
#include "bench/ratio.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "liveshow/kvt_live_show_module.h"
#include "liveshow/model/kvt_live_show_entities.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/compositor.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/model/kvt_config.h"
#include "shell/model/kvt_model.h"
#include "shell/model/kvt_modules.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/temp_dir.h"

namespace {

constexpr double kScale = 2;

long peakKB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void drain() { rl::RunLoop::main().runUntilIdle(); }
// Runs the loop for `seconds` of the manual clock.
void run(double seconds) { rl::RunLoop::main().runUntil([] { return false; }, seconds); }

// A label as the page shows it: its text, font and place in the window.
struct Text {
  std::string text;
  std::string font;
  ui::Rect rect;
  int lines = 1;
};

// What raw cairo draws for a page: the band of the strip and every visible
// label of the window.
struct Page {
  ui::Rect strip;
  std::vector<Text> texts;
  std::string kind;    // what the screen shows: artist, act, vote or results
  double frame = 0;    // seconds the window's frame took
  double raw = 0;      // seconds raw cairo took for the same page
};

std::string kindOf(const KVTLiveShowViewController& screen) {
  const int p = screen.currentPage();
  if (p < 0 || p >= static_cast<int>(screen.artists().size())) return "none";
  switch (screen.artists()[static_cast<std::size_t>(p)].kind) {
    case KVTLiveShowPage::Kind::Artist: return "artist";
    case KVTLiveShowPage::Kind::Act: return "act";
    case KVTLiveShowPage::Kind::Vote: return "vote";
    case KVTLiveShowPage::Kind::Results: return "results";
  }
  return "none";
}

void collect(const ui::View& view, const ui::View& window, Page& page) {
  if (view.isHidden() || view.alpha() <= 0) return;
  if (auto label = dynamic_cast<const ui::Label*>(&view); label && !label->text().empty()) {
    ui::Rect r = view.convertRectTo(view.bounds(), &window);
    if (r.intersects(window.bounds()))
      page.texts.push_back({label->text(), label->font().pangoDescription(), r,
                            std::max(1, label->numberOfLines())});
  }
  for (const auto& sub : view.subviews()) collect(*sub, window, page);
}

void drawRaw(const Page& page, ui::Size size) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width * kScale),
                                 static_cast<int>(size.height * kScale));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kScale, kScale);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.2);
  cairo_rectangle(cr, page.strip.minX(), page.strip.minY(), page.strip.size.width,
                  page.strip.size.height);
  cairo_fill(cr);
  for (const auto& t : page.texts) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(t.font.c_str());
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, static_cast<int>(t.rect.size.width * PANGO_SCALE));
    if (t.lines == 1) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_text(layout, t.text.c_str(), -1);
    cairo_save(cr);
    cairo_rectangle(cr, t.rect.minX(), t.rect.minY(), t.rect.size.width, t.rect.size.height);
    cairo_clip(cr);
    cairo_move_to(cr, t.rect.minX(), t.rect.minY());
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    pango_font_description_free(font);
    g_object_unref(layout);
  }
  cairo_surface_flush(surface);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// The show night's set-up: sandbox, store, device pointed at the back end,
// the clock an hour before the final.
class ShowNight {
 public:
  bool start(std::string* error) {
    static const bool added = [] {
      if (KVTManagedObjectModel()->entity(KVTArtist::kEntityName)) return false;
      KVTAddModule(KVTLiveShowModule());
      return true;
    }();
    (void)added;
    backend::SampleBackend::Options o;
    o.timeZone = "UTC";
    backend_ = backend::SampleBackend::start(o, error);
    if (!backend_) return false;
    saved_ = *base::device();
    base::DeviceSettings d = saved_;
    d.sandboxRoot = (dir_.path() / "sandbox").string();
    d.bundlePath = (kit::sourceDir() / "resources").string();
    d.languages = {"en"};
    d.region = "US";
    d.timeZone = "UTC";
    d.offline = false;
    d.backendURL = backend_->baseURL();
    base::setDevice(d);
    base::Sandbox::createDirectories();
    base::UserDefaults::resetStandardUserDefaults();
    net::setReachabilitySource([](const net::ReachabilityTarget&) {
      return std::optional<std::uint32_t>(net::kReachabilityReachable);
    });
    StoreStack::cleanUp();
    StoreStack::initialize();
    ST_setDefaultManagedObjectModel(KVTManagedObjectModel());
    StoreStack::setupCoreDataStackWithInMemoryStore();
    gfx::pinDefaultFonts();
    ui::Application::resetSharedApplication();
    base::NotificationCenter::resetDefaultCenter();
    ui::Device::currentDevice().reset();

    // The clock a minute before the final, its event stored as the
    // configuration's loader would.
    auto config = nlohmann::json::parse(backend_->configDocument());
    std::tm tm{};
    if (!strptime(config["final"].get<std::string>().c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) {
      *error = "no final date in the configuration";
      return false;
    }
    showStart_ = static_cast<double>(timegm(&tm));
    clock_.clock().setNow(base::Date::fromTimeIntervalSince1970(showStart_ - 60));
    config = nlohmann::json::parse(backend_->configDocument());
    config_ = ST_createInContext(KVTConfig::kEntityName, ST_defaultContext());
    config_->setValue("etag", config["etag"].get<std::string>());
    config_->setValue("secondScreenMode", "fin");

    KVTNavigationController::initWithRootViewController(nullptr);
    screen_ = std::make_shared<KVTLiveShowViewController>();
    nav_ = KVTNavigationController::initWithRootViewController(screen_);
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    settle();
    return true;
  }

  ~ShowNight() {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    screen_.reset();
    drain();
    StoreStack::cleanUp();
    StoreStack::initialize();
    drain();
    net::setReachabilitySource({});
    base::UserDefaults::resetStandardUserDefaults();
    if (backend_) base::setDevice(saved_);
    ui::Application::resetSharedApplication();
    base::NotificationCenter::resetDefaultCenter();
    backend_.reset();
  }

  static void settle() {
    drain();
    run(1);
    drain();
  }

  double showStart() const { return showStart_; }
  double now() const { return clock_.now().timeIntervalSince1970(); }
  KVTLiveShowViewController& screen() { return *screen_; }
  const std::shared_ptr<ui::Window>& window() const { return window_; }

 private:
  kit::TempDir dir_;
  kit::ManualClockScope clock_;
  std::unique_ptr<backend::SampleBackend> backend_;
  base::DeviceSettings saved_;
  store::ManagedObjectPtr config_;
  std::shared_ptr<KVTLiveShowViewController> screen_;
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  double showStart_ = 0;
};

// What the night's page switches gave, for the raw baseline benchmark.
std::vector<Page> gPages;
ui::Size gSize;

// The whole final on go-live: the clock steps a second at a time to ten
// minutes past the results; each time the screen's page changes, the next
// frame of the window is timed.
void BM_LiveShowPageSwitch(benchmark::State& state) {
  for (auto _ : state) {
    ShowNight night;
    std::string error;
    if (!night.start(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    auto window = night.window();
    ui::Compositor compositor(window, kScale);
    compositor.render();
    gSize = window->bounds().size;
    gPages.clear();
    std::vector<double> frames;
    int page = night.screen().currentPage();
    const double end = night.showStart() + 118 * 60;
    int tick = 0;
    bool artistSeen = false;
    while (night.now() < end) {
      run(1);
      drain();
      if (night.screen().currentPage() != page) {
        page = night.screen().currentPage();
        // Let the strip's animation end so the frame shows the page at rest.
        ShowNight::settle();
        auto t0 = std::chrono::steady_clock::now();
        compositor.render();
        frames.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(compositor.frame());
        Page p;
        p.kind = kindOf(night.screen());
        // The first artist page builds what later ones reuse: apart.
        if (p.kind == "artist" && !artistSeen) {
          artistSeen = true;
          p.kind = "artist (first)";
        }
        p.frame = frames.back();
        p.strip = night.screen().horizontalTimeline()->convertRectTo(
            night.screen().horizontalTimeline()->bounds(), window.get());
        collect(*window, *window, p);
        gPages.push_back(std::move(p));
      } else if (++tick % 30 == 0) {
        compositor.render();  // the frames between switches, untimed
      }
    }
    if (frames.empty()) {
      state.SkipWithError("go-live never switched pages");
      return;
    }
    std::sort(frames.begin(), frames.end());
    double mean = 0;
    for (double f : frames) mean += f;
    mean /= static_cast<double>(frames.size());
    state.SetIterationTime(mean);
    state.counters["switches"] = static_cast<double>(frames.size());
    state.counters["last_page"] = night.screen().currentPage();
    state.counters["median_ms"] = frames[frames.size() / 2] * 1e3;
    state.counters["max_ms"] = frames.back() * 1e3;
    double raw = 0;
    for (auto& p : gPages) {
      p.raw = bench::bestSeconds([&] { drawRaw(p, gSize); }, 5);
      raw += p.raw;
    }
    raw /= static_cast<double>(gPages.size());
    double texts = 0;
    for (const auto& p : gPages) texts += static_cast<double>(p.texts.size());
    state.counters["texts_per_page"] = texts / static_cast<double>(gPages.size());
    state.counters["raw_cairo_ms"] = raw * 1e3;
    state.counters["x_raw_cairo"] = mean / raw;
  }
  state.counters["peak_rss_mb"] = static_cast<double>(peakKB()) / 1024.0;
}
BENCHMARK(BM_LiveShowPageSwitch)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Raw cairo drawing each page the night switched to, one after another.
void BM_RawCairoPage(benchmark::State& state) {
  if (gPages.empty()) {
    state.SkipWithError("no pages recorded");
    return;
  }
  size_t i = 0;
  for (auto _ : state) drawRaw(gPages[i++ % gPages.size()], gSize);
}
BENCHMARK(BM_RawCairoPage)->Unit(benchmark::kMillisecond);

}  // namespace

// The night's switches by the kind of page switched to: the screen's mean
// frame beside raw cairo's.
void printKinds() {
  std::vector<std::string> kinds;
  for (const auto& p : gPages)
    if (std::find(kinds.begin(), kinds.end(), p.kind) == kinds.end()) kinds.push_back(p.kind);
  std::printf("%-16s %8s %10s %10s %8s\n", "page", "switches", "frame_ms", "raw_ms", "ratio");
  for (const auto& kind : kinds) {
    double frame = 0, raw = 0;
    int n = 0;
    for (const auto& p : gPages)
      if (p.kind == kind) {
        frame += p.frame;
        raw += p.raw;
        ++n;
      }
    std::printf("%-16s %8d %10.3f %10.3f %7.2fx\n", kind.c_str(), n, frame / n * 1e3,
                raw / n * 1e3, frame / raw);
  }
}

int main(int argc, char** argv) {
  int status = bench::runWithRatios(argc, argv, {{"BM_LiveShowPageSwitch", "BM_RawCairoPage"}});
  printKinds();
  std::printf("peak resident memory over the show: %.1f MB\n",
              static_cast<double>(peakKB()) / 1024.0);
  return status;
}
