// deps: platform_ui platform_gfx platform_runloop platform_base
// A phone screen (320x480 points at scale 2) of labels, images and a table:
// the whole frame, a frame where one label changed, and raw cairo drawing
// the same rectangles, images and text into one surface. Each screen comes
// at 200 views and at a tenth of that, so the growth shows; each frame
// prints its ratio to the raw drawing (the best of 15 draws), and the first
// frame's mean is set beside raw cairo's mean after the run, with the
// process's peak resident size.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "platform/base/device_settings.h"
#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/ui/compositor.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

namespace {

constexpr double kScale = 2;
constexpr int kRows = 10;  // table rows at full size

// Rows of two: a label or an image in each cell.
ui::Rect gridCell(int i, int count) {
  double rowHeight = 240.0 / std::max(1, (count + 1) / 2);
  return ui::Rect((i % 2) ? 162 : 2, 1 + (i / 2) * rowHeight, 156, rowHeight - 0.4);
}

std::string labelText(int i) { return "Act " + std::to_string(i) + ": a song for the evening"; }

std::shared_ptr<gfx::Image> thumbnail() {
  auto ctx = gfx::Context::createBitmap({24, 24}, kScale);
  ctx->setFillColor(gfx::Color::hex(0xe76f51));
  ctx->fillEllipse(ui::Rect(0, 0, 24, 24));
  return ctx->makeImage();
}

class Rows : public ui::TableViewDataSource {
 public:
  explicit Rows(int n) : n_(n) {}
  int numberOfRows(ui::TableView&, int) override { return n_; }
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath path) override {
    auto cell = table.dequeueReusableCell("row");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
    cell->textLabel()->setText("Entry " + std::to_string(path.row));
    cell->detailTextLabel()->setText("Semi-final " + std::to_string(path.row % 2 + 1));
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }

 private:
  int n_;
};

// The screen: `grid` labels and images over a table of `rows` rows.
struct Screen {
  std::shared_ptr<ui::View> root;
  std::vector<std::shared_ptr<ui::Label>> labels;
  std::shared_ptr<Rows> rows;
  int views = 0;

  Screen(int grid, int rowCount) {
    // Pinned again for each screen: the layouts earlier screens kept go, so
    // a first frame lays out every text, as raw cairo does.
    gfx::pinDefaultFonts();
    base::setDevice(base::DeviceSettings{});
    static auto image = thumbnail();
    root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    root->setBackgroundColor(gfx::Color::whiteColor());
    for (int i = 0; i < grid; ++i) {
      if (i % 2) {
        auto iv = std::make_shared<ui::ImageView>(image);
        iv->setFrame(gridCell(i, grid));
        iv->setContentMode(ui::ContentMode::ScaleAspectFit);
        root->addSubview(iv);
      } else {
        auto label = std::make_shared<ui::Label>(gridCell(i, grid));
        label->setText(labelText(i));
        label->setFont(gfx::Font::systemFont(4));
        root->addSubview(label);
        labels.push_back(label);
      }
    }
    rows = std::make_shared<Rows>(rowCount);
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 242, 320, 238));
    table->setRowHeight(std::max(23.8, 238.0 / std::max(1, rowCount)));
    table->setDataSource(rows);
    root->addSubview(table);
    root->layoutIfNeeded();
    views = count(*root);
  }
  static int count(ui::View& v) {
    int n = 1;
    for (const auto& s : v.subviews()) n += count(*s);
    return n;
  }
};

// Raw cairo and pango: the grid's rectangles, images and text and the
// table's rows drawn straight into one surface, laid out afresh each time.
void drawRaw(int grid, int rowCount) {
  static auto image = thumbnail();
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(320 * kScale), static_cast<int>(480 * kScale));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kScale, kScale);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const auto& bmp = *image->bitmap();
  cairo_surface_t* img = cairo_image_surface_create_for_data(const_cast<unsigned char*>(bmp.data()),
                                                             CAIRO_FORMAT_ARGB32, bmp.width(),
                                                             bmp.height(), bmp.stride());
  PangoFontDescription* small = pango_font_description_from_string("DejaVu Sans 4");
  PangoFontDescription* body = pango_font_description_from_string("DejaVu Sans Bold 18");
  auto text = [&](const std::string& s, PangoFontDescription* font, double x, double y, double w) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_text(layout, s.c_str(), -1);
    cairo_move_to(cr, x, y);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  };
  for (int i = 0; i < grid; ++i) {
    ui::Rect r = gridCell(i, grid);
    if (i % 2) {
      double side = std::min(r.size.width, r.size.height);
      cairo_save(cr);
      cairo_translate(cr, r.midX() - side / 2, r.minY() + (r.size.height - side) / 2);
      cairo_scale(cr, side / bmp.width(), side / bmp.height());
      cairo_set_source_surface(cr, img, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    } else {
      text(labelText(i), small, r.minX(), r.minY(), r.size.width);
    }
  }
  double rowHeight = std::max(23.8, 238.0 / std::max(1, rowCount));
  for (int i = 0; i < rowCount && 242 + i * rowHeight < 480; ++i) {
    double y = 242 + i * rowHeight;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, y, 320, rowHeight);
    cairo_fill(cr);
    text("Entry " + std::to_string(i), body, 10, y + 2, 270);
    text("Semi-final " + std::to_string(i % 2 + 1), small, 10, y + 16, 270);
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_rectangle(cr, 10, y + rowHeight - 1, 310, 1);
    cairo_fill(cr);
  }
  cairo_surface_flush(surface);
  pango_font_description_free(small);
  pango_font_description_free(body);
  cairo_surface_destroy(img);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

int gridFor(int views) { return views == 200 ? 180 : 18; }
int rowsFor(int views) { return views == 200 ? kRows : 1; }

void report(benchmark::State& state, const Screen& s, double perFrame) {
  int grid = gridFor(static_cast<int>(state.range(0)));
  double raw =
      bench::bestSeconds([&] { drawRaw(grid, rowsFor(static_cast<int>(state.range(0)))); }, 15);
  state.counters["views"] = s.views;
  state.counters["ms"] = perFrame * 1e3;
  state.counters["raw_cairo_ms"] = raw * 1e3;
  state.counters["x_raw_cairo"] = perFrame / raw;
  state.counters["peak_rss_mb"] = bench::peakResidentMB();
}

// Every view drawn again and the whole frame composited (text layouts kept).
void BM_FullFrame(benchmark::State& state) {
  int views = static_cast<int>(state.range(0));
  Screen s(gridFor(views), rowsFor(views));
  ui::Compositor warm(s.root, kScale);
  warm.render();
  std::function<void(ui::View&)> mark = [&](ui::View& v) {
    v.setNeedsDisplay();
    for (const auto& sub : v.subviews()) mark(*sub);
  };
  double total = 0;
  for (auto _ : state) {
    mark(*s.root);
    auto t0 = std::chrono::steady_clock::now();
    ui::Compositor compositor(s.root, kScale);
    compositor.render();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(compositor.frame());
  }
  report(state, s, total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FullFrame)->Arg(200)->Arg(20)->Unit(benchmark::kMillisecond);

// The first frame of a new screen: every text laid out, every view drawn.
// Only the compositor's making and first render are timed.
void BM_FirstFrame(benchmark::State& state) {
  int views = static_cast<int>(state.range(0));
  double total = 0;
  std::unique_ptr<Screen> last;
  for (auto _ : state) {
    // The screen before goes first (untimed): nothing it drew is at hand.
    last.reset();
    auto s = std::make_unique<Screen>(gridFor(views), rowsFor(views));
    auto t0 = std::chrono::steady_clock::now();
    ui::Compositor compositor(s->root, kScale);
    compositor.render();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total += took;
    state.SetIterationTime(took);
    benchmark::DoNotOptimize(compositor.frame());
    last = std::move(s);
  }
  report(state, *last, total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FirstFrame)->Arg(200)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// One label's text changes between frames.
void BM_OneLabelChanged(benchmark::State& state) {
  int views = static_cast<int>(state.range(0));
  Screen s(gridFor(views), rowsFor(views));
  ui::Compositor compositor(s.root, kScale);
  compositor.render();
  int n = 0;
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    s.labels[s.labels.size() / 2]->setText("Now playing: act " + std::to_string(++n));
    compositor.render();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(compositor.frame());
  }
  report(state, s, total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OneLabelChanged)->Arg(200)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_RawCairo(benchmark::State& state) {
  int views = static_cast<int>(state.range(0));
  for (auto _ : state) drawRaw(gridFor(views), rowsFor(views));
}
BENCHMARK(BM_RawCairo)->Arg(200)->Arg(20)->Unit(benchmark::kMillisecond);

// A one-shot snapshot (what the device's screenshots take), PNG excluded.
void BM_Snapshot(benchmark::State& state) {
  int views = static_cast<int>(state.range(0));
  Screen s(gridFor(views), rowsFor(views));
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ui::snapshotView(*s.root, kScale));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  report(state, s, total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Snapshot)->Arg(200)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithRatios(argc, argv,
                              {{"BM_FirstFrame/200", "BM_RawCairo/200"},
                               {"BM_FirstFrame/20", "BM_RawCairo/20"}});
}
