/*
 * Renders a view's layer tree into a bitmap, encodes it as PNG and writes it to a file, and
 * compares two images pixel by pixel.
 */
#include "platform/ui/snapshot.h"

#include <cmath>
#include <cstdlib>

#include "platform/gfx/context.h"
#include "platform/ui/device.h"
#include "platform/ui/view.h"

namespace ui {

std::shared_ptr<gfx::Image> snapshotView(View& view, double scale) {
  // A non-positive scale means the main screen's scale.
  if (scale <= 0) scale = Screen::mainScreen().scale();
  // Layout runs first so the snapshot shows current positions; an empty bounds gives no image.
  view.layoutIfNeeded();
  Rect b = view.bounds();
  if (b.size.width <= 0 || b.size.height <= 0) return nullptr;
  auto ctx = gfx::Context::createBitmap(b.size, scale);
  if (!ctx) return nullptr;
  // Shifts by the bounds origin so the visible area, for a scroll view the current offset, lands
  // at the bitmap's top-left.
  ctx->translate(-b.origin.x, -b.origin.y);
  view.layer()->renderInContext(*ctx);
  return ctx->makeImage();
}

std::optional<base::Data> snapshotPNG(View& view, double scale) {
  auto image = snapshotView(view, scale);
  if (!image) return std::nullopt;
  return gfx::encodePNG(*image);
}

bool writeSnapshot(View& view, const std::string& path, double scale) {
  auto data = snapshotPNG(view, scale);
  if (!data) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data->data(), 1, data->size(), f) == data->size();
  // Closes even after a short write; success needs every byte written and a close with no error.
  return std::fclose(f) == 0 && ok;
}

size_t countDifferentPixels(const gfx::Image& a, const gfx::Image& b, int tolerance) {
  const auto& ba = a.bitmap();
  const auto& bb = b.bitmap();
  // A missing bitmap returns the largest size_t; images of different sizes count as the larger
  // one's whole pixel count.
  if (!ba || !bb) return static_cast<size_t>(-1);
  if (ba->width() != bb->width() || ba->height() != bb->height())
    return static_cast<size_t>(std::max(ba->width() * ba->height(), bb->width() * bb->height()));
  size_t diff = 0;
  for (int y = 0; y < ba->height(); ++y) {
    const std::uint32_t* ra = ba->row(y);
    const std::uint32_t* rb = bb->row(y);
    for (int x = 0; x < ba->width(); ++x) {
      // A pixel counts once if any of its four 8-bit channels differs by more than tolerance.
      for (int shift = 0; shift < 32; shift += 8) {
        int ca = static_cast<int>((ra[x] >> shift) & 0xff);
        int cb = static_cast<int>((rb[x] >> shift) & 0xff);
        if (std::abs(ca - cb) > tolerance) {
          ++diff;
          break;
        }
      }
    }
  }
  return diff;
}

}  // namespace ui
