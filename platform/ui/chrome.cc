/*
 * Draws stretchable glossy button faces into bitmaps at the main screen's scale. barButtonFace
 * derives border and gradient colours from one base colour with mix, then hands them to
 * buttonFace. buttonFace paints an optional etch line, the border shape, and a clipped gradient
 * face with a highlight line, all from faceShape's outline. It returns the image made resizable,
 * with caps that keep corners and the point unstretched.
 */
#include "platform/ui/chrome.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/context.h"
#include "platform/gfx/gradient.h"
#include "platform/ui/device.h"

namespace ui::chrome {

// t is clamped, so t outside 0..1 cannot extrapolate. For example, a red channel of 1.0 mixed
// towards black by 0.55 becomes 0.45.
Color mix(const Color& a, const Color& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return Color::rgba(a.red() + (b.red() - a.red()) * t, a.green() + (b.green() - a.green()) * t,
                     a.blue() + (b.blue() - a.blue()) * t, a.alpha() + (b.alpha() - a.alpha()) * t);
}

namespace {

// A rounded rectangle, or one whose left side is a point.
gfx::Path faceShape(const Rect& r, double radius, double tip) {
  // Without a tip the left corners are rounded like the right ones.
  if (tip <= 0) return gfx::Path::roundedRect(r, radius);
  gfx::Path p;
  // The outline starts at the point, mid-height on the left edge. It runs to the top at `tip`,
  // rounds the two right corners and closes back to the point.
  p.moveTo(Point{r.minX(), r.midY()});
  p.lineTo(Point{r.minX() + tip, r.minY()});
  p.addArcToPoint(Point{r.maxX(), r.minY()}, Point{r.maxX(), r.maxY()}, radius);
  p.addArcToPoint(Point{r.maxX(), r.maxY()}, Point{r.minX(), r.maxY()}, radius);
  p.lineTo(Point{r.minX() + tip, r.maxY()});
  p.close();
  return p;
}

}  // namespace

std::shared_ptr<Image> barButtonFace(const Color& base, bool pressed, bool pointed) {
  const Color black = Color::blackColor(), white = Color::whiteColor();
  Color border = mix(base, black, 0.55);
  Color top = pressed ? mix(base, black, 0.25) : mix(base, white, 0.25);
  Color bottom = pressed ? mix(base, black, 0.4) : mix(base, black, 0.08);
  // Bar faces are always 30 points high with radius 5 and etched.
  return buttonFace(top, bottom, border, 5, 30, true, pointed);
}

std::shared_ptr<Image> buttonFace(const Color& top, const Color& bottom, const Color& border,
                                  double radius, double height, bool etched, bool pointed) {
  // With height 30 the tip is round(10.8) = 11, giving a width of 11 + 10 + 4 = 25. Unpointed, the
  // width is 14.
  double tip = pointed ? std::round(height * 0.36) : 0;
  double width = tip + 2 * radius + 4;
  auto ctx = gfx::Context::createBitmap({width, height}, Screen::mainScreen().scale());
  // A failed bitmap gives a null image.
  if (!ctx) return nullptr;
  double etch = etched ? 1 : 0;
  if (etched) {
    ctx->setFillColor(Color::white(1, 0.3));
    ctx->beginPath();
    // The same shape shifted down one point. The border drawn next covers all of it except the
    // bottom strip, which is left as the etch line.
    ctx->addPath(faceShape(Rect(0, 1, width, height - 1), radius, tip));
    ctx->fillPath();
  }
  // With etching, the border stops one point short of the bottom so that strip stays visible.
  Rect outer(0, 0, width, height - etch);
  ctx->setFillColor(border);
  ctx->beginPath();
  ctx->addPath(faceShape(outer, radius, tip));
  ctx->fillPath();
  // The one-point inset leaves the border showing as a ring. The radius shrinks by one to match,
  // never below zero.
  Rect face = outer.insetBy(1, 1);
  ctx->save();
  ctx->beginPath();
  ctx->addPath(faceShape(face, std::max(0.0, radius - 1), tip > 0 ? tip - 0.5 : 0));
  // Clips the gradient and the highlight line to the inner face. restore() below removes the clip.
  ctx->clip();
  ctx->drawLinearGradient(gfx::Gradient::withColors({top, bottom}), Point{0, face.minY()},
                          Point{0, face.maxY()});
  ctx->setFillColor(Color::white(1, 0.22));
  ctx->fillRect(Rect(face.minX(), face.minY(), face.size.width, 1));
  ctx->restore();
  auto image = ctx->makeImage();
  if (!image) return nullptr;
  double cap = radius + 1;
  // For height 30, vcap = floor(14.5) = 14 and the bottom cap is 15, so only one row stretches.
  // The left cap of a pointed face, 11 + 2, keeps the whole point fixed.
  double vcap = std::floor((height - 1) / 2);
  return image->resizableImage(EdgeInsets{vcap, tip > 0 ? tip + 2 : cap, height - 1 - vcap, cap});
}

}  // namespace ui::chrome
