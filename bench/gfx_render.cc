// deps: platform_gfx
// Image decoding and text layout costs of the graphics layer.
#include <benchmark/benchmark.h>

#include <random>

#include "platform/gfx/context.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_source.h"
#include "platform/gfx/string_drawing.h"
#include "platform/gfx/text_layout.h"

namespace {

std::shared_ptr<gfx::Image> photo(int w, int h) {
  auto b = gfx::Bitmap::create(w, h);
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b->row(y)[x] = 0xff000000u | ((x * 255 / w) << 16) | (rng() & 0x3f);
  }
  return gfx::Image::withBitmap(b);
}

void BM_DecodeJPEG(benchmark::State& state) {
  auto file = *gfx::encodeJPEG(*photo(640, 960), 0.8);
  for (auto _ : state) benchmark::DoNotOptimize(gfx::Image::withData(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeJPEG);

// A download of a progressive JPEG fed in 16 KiB chunks, decoding each time.
void BM_ProgressiveFeed(benchmark::State& state) {
  auto file = *gfx::encodeJPEG(*photo(640, 960), 0.8, true);
  for (auto _ : state) {
    gfx::IncrementalImageSource src;
    for (std::size_t n = 16384;; n += 16384) {
      bool done = n >= file.size();
      src.update(
          base::Data(file.begin(), file.begin() + static_cast<long>(std::min(n, file.size()))),
          done);
      benchmark::DoNotOptimize(src.createImage());
      if (done) break;
    }
  }
}
BENCHMARK(BM_ProgressiveFeed)->Unit(benchmark::kMillisecond);

void BM_LayoutParagraph(benchmark::State& state) {
  gfx::pinDefaultFonts();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "The quick brown fox jumps over the lazy dog. ";
  gfx::AttributedString s(text, {{gfx::kFontAttributeName, gfx::Font::systemFont(12)}});
  for (auto _ : state) {
    gfx::Framesetter fs(s);
    benchmark::DoNotOptimize(fs.createFrame(gfx::Range{0, 0}, gfx::Rect(0, 0, 280, 10000)));
  }
}
BENCHMARK(BM_LayoutParagraph)->Unit(benchmark::kMicrosecond);

// 200 one-line labels drawn into a 320x480 bitmap at scale 2.
void BM_DrawLabels(benchmark::State& state) {
  gfx::pinDefaultFonts();
  auto font = *gfx::Font::named("HelveticaNeue-Medium", 12);
  for (auto _ : state) {
    auto ctx = gfx::Context::createBitmap({320, 480}, 2.0);
    ctx->setFillColor(gfx::Color::blackColor());
    for (int i = 0; i < 200; ++i) {
      gfx::drawString(*ctx, "Label number " + std::to_string(i),
                      gfx::Rect((i % 2) * 160, (i / 2) * 4.8, 150, 16), font,
                      gfx::LineBreakMode::TruncateTail);
    }
    benchmark::DoNotOptimize(ctx->encodePNG());
  }
}
BENCHMARK(BM_DrawLabels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
