/*
 * Draws the overlay's success tick and error cross as marks inside a white ring on a 28-point
 * square bitmap, and writes both at scales 1 and 2 as PNG files. ringContext strokes the ring and
 * leaves the pen set for the mark, and each drawer adds its own path.
 */
#include "foundation/widgets/progress_overlay_images.h"

#include "platform/gfx/context.h"

namespace widgets {

namespace {

constexpr double kSide = 28;

std::unique_ptr<gfx::Context> ringContext(double scale) {
  auto ctx = gfx::Context::createBitmap({kSide, kSide}, scale);
  if (!ctx) return nullptr;
  ctx->setStrokeColor(gfx::Color::whiteColor());
  ctx->setLineWidth(2.5);
  // Inset by 1.5 so that the 2.5-wide stroke, which reaches 1.25 past the path on each side, spans
  // 0.25 to 27.75 and stays inside the 28-point canvas.
  ctx->strokeEllipse(gfx::Rect(1.5, 1.5, kSide - 3, kSide - 3));
  ctx->setLineCap(gfx::LineCap::Round);
  ctx->setLineJoin(gfx::LineJoin::Round);
  // The round caps and joins and the width of 3 apply to whatever the caller strokes next.
  ctx->setLineWidth(3);
  return ctx;
}

}  // namespace

std::shared_ptr<gfx::Image> drawProgressOverlaySuccessImage(double scale) {
  auto ctx = ringContext(scale);
  if (!ctx) return nullptr;
  ctx->beginPath();
  ctx->moveTo({8, 14.5});
  ctx->lineTo({12.5, 19});
  ctx->lineTo({20.5, 9.5});
  ctx->strokePath();
  return ctx->makeImage();
}

std::shared_ptr<gfx::Image> drawProgressOverlayErrorImage(double scale) {
  auto ctx = ringContext(scale);
  if (!ctx) return nullptr;
  ctx->beginPath();
  ctx->moveTo({9.5, 9.5});
  ctx->lineTo({18.5, 18.5});
  // The second moveTo starts a separate bar, so both bars go out in one strokePath. Each bar runs
  // from 9.5 to 18.5, centred on 14 as the ring is.
  ctx->moveTo({18.5, 9.5});
  ctx->lineTo({9.5, 18.5});
  ctx->strokePath();
  return ctx->makeImage();
}

bool writeProgressOverlayImages(const std::string& folder) {
  struct Item {
    const char* name;
    std::shared_ptr<gfx::Image> (*draw)(double);
    double scale;
  };
  const Item items[] = {{"success.png", drawProgressOverlaySuccessImage, 1},
                        {"success@2x.png", drawProgressOverlaySuccessImage, 2},
                        {"error.png", drawProgressOverlayErrorImage, 1},
                        {"error@2x.png", drawProgressOverlayErrorImage, 2}};
  // The loop stops at the first failure, so files written before it stay in the folder.
  for (const Item& item : items) {
    auto image = item.draw(item.scale);
    if (!image) return false;
    auto ctx = gfx::Context::createBitmap(image->size(), item.scale);
    if (!ctx) return false;
    ctx->drawImage(*image, gfx::Point{0, 0});
    if (!ctx->writePNG(folder + "/" + item.name)) return false;
  }
  return true;
}

}  // namespace widgets
