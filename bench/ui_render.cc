// deps: platform_ui platform_gfx platform_runloop platform_base
// Lays out and renders a phone screen (320x480 at scale 2) holding 200
// labels and images, and encodes it to PNG; reports the time per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/base/device_settings.h"
#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/view.h"

namespace {

// A column that stacks its subviews in rows of two on each layout.
class Grid : public ui::View {
 public:
  using View::View;
  void layoutSubviews() override {
    double y = 0;
    const auto& subs = subviews();
    for (size_t i = 0; i < subs.size(); ++i) {
      double x = (i % 2) ? 160 : 0;
      subs[i]->setFrame(ui::Rect(x + 2, y + 1, 156, 4.6));
      if (i % 2) y += 4.8;
    }
  }
};

std::shared_ptr<gfx::Image> thumbnail() {
  auto ctx = gfx::Context::createBitmap({24, 24}, 2);
  ctx->setFillColor(gfx::Color::hex(0xe76f51));
  ctx->fillEllipse(ui::Rect(0, 0, 24, 24));
  return ctx->makeImage();
}

void BM_RenderScreen(benchmark::State& state) {
  gfx::pinDefaultFonts();
  base::DeviceSettings phone;
  base::setDevice(phone);
  auto image = thumbnail();
  auto root = std::make_shared<Grid>(ui::Rect(0, 0, 320, 480));
  root->setBackgroundColor(gfx::Color::whiteColor());
  for (int i = 0; i < 200; ++i) {
    if (i % 2) {
      auto iv = std::make_shared<ui::ImageView>(image);
      iv->setContentMode(ui::ContentMode::ScaleAspectFit);
      root->addSubview(iv);
    } else {
      auto label = std::make_shared<ui::Label>();
      label->setText("Act " + std::to_string(i) + ": a song for the evening");
      label->setFont(gfx::Font::systemFont(4));
      root->addSubview(label);
    }
  }
  size_t bytes = 0;
  for (auto _ : state) {
    root->setNeedsLayout();
    auto png = ui::snapshotPNG(*root, 2);
    bytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.SetLabel("time per frame");
}
BENCHMARK(BM_RenderScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
