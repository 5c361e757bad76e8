// deps: liveshow backend kvt_testkit kvt_testkit_app
// The live show screen through a whole show night: the sample back end's
// final (26 songs among its running order) served on loopback, the screen
// in a key window on the manual clock, go-live following each page as its
// start time passes, up to the results. Prints two figures for each page
// switch beside raw cairo drawing the same page (every view's fill, image
// and text where the window shows them, in the window's order, right after
// the frame):
// - the frame: the window drawn at scale 2 once the strip rests on the
//   next page and the page was built, in wall time;
// - the whole switch, as a viewer waits for it: the main thread's CPU time
//   from the start of the run loop turn that switched the page (the strip
//   coming to rest) until the page is in place (for the vote and results
//   pages, until their table came from the back end and was built), plus
//   that of the frame; raw cairo's side in its thread's CPU time too.
// And the process's peak resident size over the night. Raw cairo finds the
// images decoded and scaled to their place, so it only copies them.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/server/sample_backend.h"
#include "bench/ratio.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "liveshow/kvt_live_show_module.h"
#include "liveshow/model/kvt_live_show_entities.h"
#include "liveshow/screens/kvt_live_show_view_controller.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/button.h"
#include "platform/ui/compositor.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/model/kvt_config.h"
#include "shell/model/kvt_model.h"
#include "shell/model/kvt_modules.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/ui/screens.h"

namespace {

constexpr double kScale = 2;

void drain() { rl::RunLoop::main().runUntilIdle(); }
// Runs the loop for `seconds` of the manual clock.
void run(double seconds) { rl::RunLoop::main().runUntil([] { return false; }, seconds); }

// One thing the window shows, in window points: a view's fill, an image
// (in device pixels, at its place) or a label's text.
struct Op {
  enum class Kind { Fill, Image, Text } kind = Kind::Fill;
  ui::Rect rect;
  ui::Rect clip;
  double r = 0, g = 0, b = 0, a = 1;
  std::shared_ptr<cairo_surface_t> image;
  std::string text;
  std::string font;
  int lines = 1;
  PangoAlignment align = PANGO_ALIGN_LEFT;
};

// What raw cairo draws for a page: what every visible view of the window
// shows, in drawing order.
struct Page {
  std::vector<Op> ops;
  std::size_t texts = 0;
  std::string kind;    // what the screen shows: artist, act, vote or results
  double frame = 0;    // seconds the window's frame took
  double raw = 0;      // seconds raw cairo took for the same page
  double whole = 0;    // main-thread CPU seconds of the whole switch
  double rawCpu = 0;   // CPU seconds raw cairo took for the same page
};

// Images of the views that stay from page to page (background, strip, bar),
// scaled once for raw cairo: keyed by bitmap and device size.
struct Scaled {
  std::shared_ptr<const gfx::Bitmap> bitmap;
  std::shared_ptr<cairo_surface_t> surface;
};
std::map<std::tuple<const gfx::Bitmap*, int, int>, Scaled> gScaled;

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

// The image at the device pixel size of `rect`: its own pixels when they
// already are, else scaled once here (kept for images seen again).
std::shared_ptr<cairo_surface_t> deviceSurface(const gfx::Image& image, const ui::Rect& rect) {
  const std::shared_ptr<const gfx::Bitmap>& bitmap = image.bitmap();
  const int w = static_cast<int>(std::lround(rect.size.width * kScale));
  const int h = static_cast<int>(std::lround(rect.size.height * kScale));
  if (!bitmap || w <= 0 || h <= 0) return nullptr;
  auto wrap = [](const gfx::Bitmap& b) {
    return cairo_image_surface_create_for_data(const_cast<unsigned char*>(b.data()),
                                               CAIRO_FORMAT_ARGB32, b.width(), b.height(),
                                               b.stride());
  };
  if (w == bitmap->width() && h == bitmap->height()) {
    // Holds the bitmap while the surface lives.
    auto* held = new std::shared_ptr<const gfx::Bitmap>(bitmap);
    cairo_surface_t* s = wrap(*bitmap);
    static const cairo_user_data_key_t key{};
    cairo_surface_set_user_data(s, &key, held, [](void* p) {
      delete static_cast<std::shared_ptr<const gfx::Bitmap>*>(p);
    });
    return {s, cairo_surface_destroy};
  }
  auto& scaled = gScaled[{bitmap.get(), w, h}];
  if (scaled.surface) return scaled.surface;
  cairo_surface_t* source = wrap(*bitmap);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  cairo_scale(cr, static_cast<double>(w) / bitmap->width(),
              static_cast<double>(h) / bitmap->height());
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(source);
  scaled = {bitmap, {out, cairo_surface_destroy}};
  return scaled.surface;
}

// Records what the view and its subviews show, as the compositor draws
// them: fill, image, text, then the subviews; translucency multiplies down
// and clipping views cut what lies in them.
void collect(const ui::View& view, const ui::View& window, double alpha, ui::Rect clip,
             Page& page) {
  if (view.isHidden() || view.alpha() <= 0) return;
  alpha *= view.alpha();
  const ui::Rect r = view.convertRectTo(view.bounds(), &window);
  if (view.clipsToBounds()) clip = clip.intersection(r);
  if (clip.isEmpty()) return;
  auto add = [&](Op op) {
    if (!op.rect.intersects(clip)) return false;
    op.clip = clip;
    page.ops.push_back(std::move(op));
    return true;
  };
  if (auto c = view.backgroundColor(); c && !c->isClear()) {
    Op fill;
    fill.rect = r;
    fill.r = c->red();
    fill.g = c->green();
    fill.b = c->blue();
    fill.a = c->alpha() * alpha;
    add(std::move(fill));
  }
  std::shared_ptr<const gfx::Image> image;
  ui::Rect place = r;
  if (auto imageView = dynamic_cast<const ui::ImageView*>(&view); imageView && imageView->image()) {
    image = imageView->image();
    place = view.convertRectTo(ui::contentRect(view.contentMode(), image->size(), view.bounds()),
                               &window);
  } else if (auto button = dynamic_cast<const ui::Button*>(&view)) {
    image = button->currentBackgroundImage();
  }
  if (image && place.intersects(clip)) {
    Op draw;
    draw.kind = Op::Kind::Image;
    draw.rect = place;
    draw.a = alpha;
    draw.image = deviceSurface(*image, place);
    if (draw.image) add(std::move(draw));
  }
  if (auto label = dynamic_cast<const ui::Label*>(&view); label && !label->text().empty()) {
    Op text;
    text.kind = Op::Kind::Text;
    text.rect = r;
    const ui::Color& c = label->textColor();
    text.r = c.red();
    text.g = c.green();
    text.b = c.blue();
    text.a = c.alpha() * alpha;
    text.text = label->text();
    text.font = label->font().pangoDescription();
    text.lines = std::max(1, label->numberOfLines());
    text.align = label->textAlignment() == gfx::TextAlignment::Center  ? PANGO_ALIGN_CENTER
                 : label->textAlignment() == gfx::TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                       : PANGO_ALIGN_LEFT;
    if (add(std::move(text))) ++page.texts;
  }
  for (const auto& sub : view.subviews()) collect(*sub, window, alpha, clip, page);
}

[[gnu::noinline]] void drawRaw(const Page& page, ui::Size size) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width * kScale),
                                 static_cast<int>(size.height * kScale));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kScale, kScale);
  for (const auto& op : page.ops) {
    cairo_save(cr);
    cairo_rectangle(cr, op.clip.minX(), op.clip.minY(), op.clip.size.width, op.clip.size.height);
    cairo_clip(cr);
    switch (op.kind) {
      case Op::Kind::Fill:
        cairo_set_source_rgba(cr, op.r, op.g, op.b, op.a);
        cairo_rectangle(cr, op.rect.minX(), op.rect.minY(), op.rect.size.width,
                        op.rect.size.height);
        cairo_fill(cr);
        break;
      case Op::Kind::Image:
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, op.image.get(), std::round(op.rect.minX() * kScale),
                                 std::round(op.rect.minY() * kScale));
        cairo_paint_with_alpha(cr, op.a);
        break;
      case Op::Kind::Text: {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string(op.font.c_str());
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, static_cast<int>(op.rect.size.width * PANGO_SCALE));
        pango_layout_set_alignment(layout, op.align);
        if (op.lines == 1) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_text(layout, op.text.c_str(), -1);
        cairo_rectangle(cr, op.rect.minX(), op.rect.minY(), op.rect.size.width,
                        op.rect.size.height);
        cairo_clip(cr);
        cairo_move_to(cr, op.rect.minX(), op.rect.minY());
        cairo_set_source_rgba(cr, op.r, op.g, op.b, op.a);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(font);
        g_object_unref(layout);
        break;
      }
    }
    cairo_restore(cr);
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
    // Without the bundle's pictures both sides would draw pages without them.
    if (!std::filesystem::exists(kit::sourceDir() / "resources" / "img_bg.png")) {
      *error = "no pictures in " + (kit::sourceDir() / "resources").string() +
               ": run from the source folder or set KVT_SOURCE_DIR";
      return false;
    }
    backend::SampleBackend::Options o;
    o.timeZone = "UTC";
    backend_ = backend::SampleBackend::start(o, error);
    if (!backend_) return false;
    sandbox_.emplace(kit::Sandbox::Options{backend_->baseURL()});
    kit::useAppStore(*sandbox_);
    if (!kit::resetScreens(*sandbox_)) {
      *error = "the bundled fonts could not be pinned";
      return false;
    }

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
    config_.reset();
    sandbox_.reset();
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
  kit::ManualClockScope clock_;
  std::unique_ptr<backend::SampleBackend> backend_;
  std::optional<kit::Sandbox> sandbox_;
  store::ManagedObjectPtr config_;
  std::shared_ptr<KVTLiveShowViewController> screen_;
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  double showStart_ = 0;
};

// The timed frame, apart so a profiler can collect it alone (the clobber
// after it keeps the call from becoming a jump that leaves no frame).
[[gnu::noinline]] void renderSwitchFrame(ui::Compositor& compositor) {
  compositor.render();
  benchmark::ClobberMemory();
}

// What the night's page switches gave, for the raw baseline benchmark.
std::vector<Page> gPages;
ui::Size gSize;
double gRawMean = 0;
double gWholeMean = 0;
double gRawCpuMean = 0;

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
    std::vector<double> wholes;
    int page = night.screen().currentPage();
    const double end = night.showStart() + 118 * 60;
    int tick = 0;
    bool artistSeen = false;
    while (night.now() < end) {
      // A second of the show; the turn that switches the page ends it, and
      // its start is where the viewer's wait starts.
      double turnStart = bench::threadSeconds();
      const bool switched = rl::RunLoop::main().runUntil(
          [&] {
            if (night.screen().currentPage() != page) return true;
            turnStart = bench::threadSeconds();
            return false;
          },
          1);
      if (switched) {
        page = night.screen().currentPage();
        // The vote and results pages wait for the back end: the turns until
        // their page is in place are part of the wait, and so is the vote
        // page's request at the switch (its copy loaded ahead shows meanwhile).
        auto asking = [&] {
          const auto& service = night.screen().liveShowVotingTableService();
          return service && (service->countryTableLoader()->loading() ||
                             service->votingTableLoader()->loading());
        };
        rl::RunLoop::main().runUntil(
            [&] { return night.screen().pageView() != nullptr && !asking(); }, 30);
        const double build = bench::threadSeconds() - turnStart;
        // Let the strip's animation end so the frame shows the page at rest.
        ShowNight::settle();
        const double cpu0 = bench::threadSeconds();
        auto t0 = std::chrono::steady_clock::now();
        renderSwitchFrame(compositor);
        frames.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const double frameCpu = bench::threadSeconds() - cpu0;
        benchmark::DoNotOptimize(compositor.frame());
        Page p;
        p.kind = kindOf(night.screen());
        // The first artist page builds what later ones reuse: apart.
        if (p.kind == "artist" && !artistSeen) {
          artistSeen = true;
          p.kind = "artist (first)";
        }
        p.frame = frames.back();
        p.whole = build + frameCpu;
        wholes.push_back(p.whole);
        // Raw cairo draws the same page now, while its images are at hand;
        // they are let go after (the night's memory stays the screen's).
        collect(*window, *window, 1, window->bounds(), p);
        p.raw = bench::bestSeconds([&] { drawRaw(p, gSize); }, 5);
        p.rawCpu = bench::bestThreadSeconds([&] { drawRaw(p, gSize); }, 5);
        p.ops.clear();
        std::erase_if(gScaled, [](const auto& e) { return e.second.bitmap.use_count() == 1; });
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
    for (const auto& p : gPages) raw += p.raw;
    raw /= static_cast<double>(gPages.size());
    gRawMean = raw;
    double texts = 0;
    for (const auto& p : gPages) texts += static_cast<double>(p.texts);
    state.counters["texts_per_page"] = texts / static_cast<double>(gPages.size());
    state.counters["raw_cairo_ms"] = raw * 1e3;
    state.counters["x_raw_cairo"] = mean / raw;
    double whole = 0, rawCpu = 0;
    for (const auto& p : gPages) {
      whole += p.whole;
      rawCpu += p.rawCpu;
    }
    whole /= static_cast<double>(gPages.size());
    rawCpu /= static_cast<double>(gPages.size());
    gWholeMean = whole;
    gRawCpuMean = rawCpu;
    std::sort(wholes.begin(), wholes.end());
    state.counters["whole_ms"] = whole * 1e3;
    state.counters["whole_max_ms"] = wholes.back() * 1e3;
    state.counters["raw_cairo_cpu_ms"] = rawCpu * 1e3;
    state.counters["whole_x_raw_cpu"] = whole / rawCpu;
  }
  state.counters["peak_rss_mb"] = bench::peakResidentMB();
}
BENCHMARK(BM_LiveShowPageSwitch)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Raw cairo drawing each page the night switched to: the mean of the best
// of five draws of each, taken at the switch.
void BM_RawCairoPage(benchmark::State& state) {
  if (gPages.empty()) {
    state.SkipWithError("no pages recorded");
    return;
  }
  for (auto _ : state) state.SetIterationTime(gRawMean);
}
BENCHMARK(BM_RawCairoPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole switch (main-thread CPU from the switching turn to the frame's
// end), the mean over the night's switches.
void BM_LiveShowWholeSwitch(benchmark::State& state) {
  if (gPages.empty()) {
    state.SkipWithError("no pages recorded");
    return;
  }
  for (auto _ : state) state.SetIterationTime(gWholeMean);
  state.counters["peak_rss_mb"] = bench::peakResidentMB();
}
BENCHMARK(BM_LiveShowWholeSwitch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Raw cairo drawing each page in its thread's CPU time: the mean of the
// best of five draws of each.
void BM_RawCairoPageCpu(benchmark::State& state) {
  if (gPages.empty()) {
    state.SkipWithError("no pages recorded");
    return;
  }
  for (auto _ : state) state.SetIterationTime(gRawCpuMean);
}
BENCHMARK(BM_RawCairoPageCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The night's switches by the kind of page switched to: the screen's mean
// frame beside raw cairo's, and the whole switch beside raw cairo's CPU time.
void printKinds() {
  std::vector<std::string> kinds;
  for (const auto& p : gPages)
    if (std::find(kinds.begin(), kinds.end(), p.kind) == kinds.end()) kinds.push_back(p.kind);
  std::printf("%-16s %8s %10s %10s %8s %10s %10s %8s\n", "page", "switches", "frame_ms", "raw_ms",
              "ratio", "whole_ms", "raw_cpu_ms", "ratio");
  for (const auto& kind : kinds) {
    double frame = 0, raw = 0, whole = 0, rawCpu = 0;
    int n = 0;
    for (const auto& p : gPages)
      if (p.kind == kind) {
        frame += p.frame;
        raw += p.raw;
        whole += p.whole;
        rawCpu += p.rawCpu;
        ++n;
      }
    std::printf("%-16s %8d %10.3f %10.3f %7.2fx %10.3f %10.3f %7.2fx\n", kind.c_str(), n,
                frame / n * 1e3, raw / n * 1e3, frame / raw, whole / n * 1e3, rawCpu / n * 1e3,
                whole / rawCpu);
  }
}

int main(int argc, char** argv) {
  int status = bench::runWithRatios(argc, argv,
                                    {{"BM_LiveShowPageSwitch", "BM_RawCairoPage/"},
                                     {"BM_LiveShowWholeSwitch", "BM_RawCairoPageCpu"}});
  printKinds();
  return status;
}
