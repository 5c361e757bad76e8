/*
 * Draws a static spinner of twelve spokes around the view's centre, each fainter than the one
 * before. The animating flag only controls visibility together with hidesWhenStopped_; drawRect
 * uses the bounds and the colour and nothing else.
 */
#include "foundation/widgets/activity_indicator_view.h"

#include <cmath>
#include <numbers>

namespace widgets {

ActivityIndicatorView::ActivityIndicatorView(Style style)
    : View(style == Style::WhiteLarge ? gfx::Rect(0, 0, 37, 37) : gfx::Rect(0, 0, 20, 20)),
      style_(style),
      color_(style == Style::Gray ? gfx::Color::grayColor() : gfx::Color::whiteColor()) {
  // The view starts hidden, which matches the initial state: not animating, with hidesWhenStopped_
  // set.
  setUserInteractionEnabled(false);
  setBackgroundColor(gfx::Color::clearColor());
  setHidden(true);
}

void ActivityIndicatorView::setColor(const gfx::Color& color) {
  color_ = color;
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // While animating, the view stays visible whatever the setting is.
  if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
  (void)rect;
  gfx::Rect b = bounds();
  // For 20×20 bounds, the radius is 10, the inner end is at 4.5 and the width is 2.2. The outer
  // end sits at 10-1.1=8.9, so the round cap stays inside the bounds.
  double radius = std::min(b.size.width, b.size.height) / 2;
  if (radius <= 0) return;
  double inner = radius * 0.45;
  double width = std::max(1.0, radius * 0.22);
  ctx.save();
  ctx.setLineWidth(width);
  ctx.setLineCap(gfx::LineCap::Round);
  for (int i = 0; i < 12; ++i) {
    // Spoke 0 points straight up, and each next one turns a further 30 degrees.
    double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 6;
    double c = std::cos(angle), s = std::sin(angle);
    // The leading spoke is solid; the ones behind it fade out.
    ctx.setStrokeColor(color_.withAlpha(color_.alpha() * (1.0 - i * 0.07)));
    ctx.beginPath();
    ctx.moveTo({b.midX() + c * inner, b.midY() + s * inner});
    ctx.lineTo({b.midX() + c * (radius - width / 2), b.midY() + s * (radius - width / 2)});
    ctx.strokePath();
  }
  ctx.restore();
}

}  // namespace widgets
