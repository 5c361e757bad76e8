#include "platform/ui/chrome.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/context.h"
#include "platform/gfx/gradient.h"
#include "platform/ui/device.h"

namespace ui::chrome {

Color mix(const Color& a, const Color& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return Color::rgba(a.red() + (b.red() - a.red()) * t, a.green() + (b.green() - a.green()) * t,
                     a.blue() + (b.blue() - a.blue()) * t, a.alpha() + (b.alpha() - a.alpha()) * t);
}

std::shared_ptr<Image> buttonFace(const Color& top, const Color& bottom, const Color& border,
                                  double radius, double height, bool etched) {
  double width = 2 * radius + 4;
  auto ctx = gfx::Context::createBitmap({width, height}, Screen::mainScreen().scale());
  if (!ctx) return nullptr;
  double etch = etched ? 1 : 0;
  if (etched) {
    ctx->setFillColor(Color::white(1, 0.3));
    ctx->beginPath();
    ctx->addPath(gfx::Path::roundedRect(Rect(0, 1, width, height - 1), radius));
    ctx->fillPath();
  }
  Rect outer(0, 0, width, height - etch);
  ctx->setFillColor(border);
  ctx->beginPath();
  ctx->addPath(gfx::Path::roundedRect(outer, radius));
  ctx->fillPath();
  Rect face = outer.insetBy(1, 1);
  ctx->save();
  ctx->beginPath();
  ctx->addPath(gfx::Path::roundedRect(face, std::max(0.0, radius - 1)));
  ctx->clip();
  ctx->drawLinearGradient(gfx::Gradient::withColors({top, bottom}), Point{0, face.minY()},
                          Point{0, face.maxY()});
  ctx->setFillColor(Color::white(1, 0.22));
  ctx->fillRect(Rect(face.minX(), face.minY(), face.size.width, 1));
  ctx->restore();
  auto image = ctx->makeImage();
  if (!image) return nullptr;
  double cap = radius + 1;
  double vcap = std::floor((height - 1) / 2);
  return image->resizableImage(EdgeInsets{vcap, cap, height - 1 - vcap, cap});
}

}  // namespace ui::chrome
