// deps: platform_gfx
// Image decoding and text layout costs of the graphics layer.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

#include "bench/ratio.h"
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
  for (auto _ : state) {
    auto image = gfx::Image::withData(file);
    if (!image) state.SkipWithError("the JPEG did not decode");
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeJPEG);

// A download of a progressive JPEG fed in 16 KiB pieces, with an image made
// after each; its ratio to decoding the whole file at once.
void BM_ProgressiveFeed(benchmark::State& state) {
  auto file = *gfx::encodeJPEG(
      *photo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))), 0.8, true);
  base::Data received;
  received.reserve(file.size());
  int updates = 0;
  bool whole = false;
  auto feed = [&] {
    gfx::IncrementalImageSource src;
    received.clear();
    updates = 0;
    for (std::size_t at = 0; at < file.size(); at += 16384) {
      std::size_t end = std::min(at + 16384, file.size());
      received.insert(received.end(), file.begin() + static_cast<long>(at),
                      file.begin() + static_cast<long>(end));
      src.update(received, end == file.size());
      auto image = src.createImage();
      whole = end == file.size() && image != nullptr;
      benchmark::DoNotOptimize(image);
      ++updates;
    }
  };
  for (auto _ : state) {
    feed();
    if (!whole) state.SkipWithError("the whole file made no image");
  }
  double once =
      bench::bestSeconds([&] { benchmark::DoNotOptimize(gfx::Image::withData(file)); }, 5);
  double fed = bench::bestSeconds(feed, 3);
  state.counters["updates"] = updates;
  state.counters["x_one_shot"] = fed / once;
}
BENCHMARK(BM_ProgressiveFeed)->Args({2400, 1600})->Args({640, 960})->Unit(benchmark::kMillisecond);

// Peak memory of decoding files whose headers claim 8000 x 8000 pixels (256 MB
// of pixels, more for a multi-scan JPEG's coefficients): each decoded in a
// child process whose peak resident size is compared with that of a child
// that decodes nothing.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// kind 0: JPEG, 1: progressive JPEG, 2: PNG, 3: interlaced PNG, 4: GIF.
base::Data hostile(int kind) {
  auto small = gfx::Image::withBitmap(photo(16, 16)->bitmap());
  base::Data d;
  if (kind <= 1) {
    d = *gfx::encodeJPEG(*small, 0.8, kind == 1);
    for (std::size_t i = 2; i + 9 < d.size(); ++i) {
      if (d[i] == 0xFF && (d[i + 1] == 0xC0 || d[i + 1] == 0xC2)) {
        d[i + 5] = d[i + 7] = 0x1f;
        d[i + 6] = d[i + 8] = 0x40;
        break;
      }
    }
  } else if (kind <= 3) {
    // The IHDR of a small PNG made to claim 8000 x 8000 (interlaced for 3),
    // its checksum recomputed so that only the size can refuse it.
    d = *gfx::encodePNG(*small);
    d[16] = d[20] = 0;
    d[17] = d[21] = 0;
    d[18] = d[22] = 0x1f;
    d[19] = d[23] = 0x40;
    d[28] = kind == 3 ? 1 : 0;
    std::uint32_t c = crc32(&d[12], 17);
    for (int i = 0; i < 4; ++i) d[29 + i] = static_cast<std::uint8_t>(c >> (24 - 8 * i));
  } else {
    d = {'G',  'I',  'F',  '8',  '9',  'a',  0x40, 0x1f, 0x40, 0x1f, 0x80, 0,
         0,    0,    0,    0,    0xff, 0xff, 0xff, ',',  0,    0,    0,    0,
         0x40, 0x1f, 0x40, 0x1f, 0,    2,    2,    0x44, 0x01, 0,    ';'};
  }
  return d;
}

// The child's peak, or -1 when it did not finish its work.
long childPeakKB(const std::function<void()>& work) {
  pid_t pid = fork();
  if (pid == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

void BM_HostileHeaderPeakMemory(benchmark::State& state) {
  base::Data file = hostile(static_cast<int>(state.range(0)));
  long idle = 0, peak = 0;
  for (auto _ : state) {
    idle = childPeakKB([] {});
    peak = childPeakKB([&] { benchmark::DoNotOptimize(gfx::Image::withData(file)); });
    if (idle < 0 || peak < 0) state.SkipWithError("a decoding child did not finish");
  }
  state.counters["extra_peak_KB"] = static_cast<double>(std::max(0L, peak - idle));
  static const char* kNames[] = {"jpeg", "progressive jpeg", "png", "interlaced png", "gif"};
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_HostileHeaderPeakMemory)->DenseRange(0, 4)->Iterations(3);

// Measuring a long text: 100,000 characters beside 10,000.
void BM_MeasureText(benchmark::State& state) {
  gfx::pinDefaultFonts();
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) {
    text += "The quick brown fox jumps over the lazy dog. ";
  }
  text.resize(static_cast<std::size_t>(state.range(0)));
  gfx::AttributedString s(text, {{gfx::kFontAttributeName, gfx::Font::systemFont(12)}});
  for (auto _ : state) {
    gfx::Framesetter fs(s);
    benchmark::DoNotOptimize(
        fs.suggestFrameSize(gfx::Range{0, 0}, {280, gfx::Framesetter::kUnlimited}));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MeasureText)->Arg(100000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A one-line label cut at its end: 2,500 characters beside 250.
void BM_TruncatedLabel(benchmark::State& state) {
  gfx::pinDefaultFonts();
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "Song title, artist; ";
  text.resize(static_cast<std::size_t>(state.range(0)));
  auto font = gfx::Font::systemFont(17);
  for (auto _ : state) {
    benchmark::DoNotOptimize(gfx::sizeWithFont(text, font, 280, gfx::LineBreakMode::TruncateTail));
  }
}
BENCHMARK(BM_TruncatedLabel)->Arg(2500)->Arg(250)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) { return bench::runAll(argc, argv); }
