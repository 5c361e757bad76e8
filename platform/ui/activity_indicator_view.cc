/*
 * Draws a spinner whose size follows its style and whose visibility follows animating_ and
 * hidesWhenStopped_. Starting shows it, and stopping hides it when the flag is set. Changing the
 * flag alters visibility only while stopped. drawRect paints twelve fading spokes in the chosen or
 * style colour.
 */
#include "platform/ui/activity_indicator_view.h"

#include <cmath>

namespace ui {

namespace {
double sideOf(ActivityIndicatorViewStyle s) {
  return s == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
}
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect(0, 0, sideOf(style), sideOf(style))), style_(style) {
  // Starts non-interactive, transparent and hidden, as a stopped spinner.
  setUserInteractionEnabled(false);
  setOpaque(false);
  setHidden(true);
}

ActivityIndicatorView::ActivityIndicatorView(const Rect& frame)
    : View(frame), style_(ActivityIndicatorViewStyle::White) {
  setUserInteractionEnabled(false);
  setOpaque(false);
  setHidden(true);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  // The centre is saved before resizing and restored after, so a 20-point spinner at (50,50) grows
  // to 37 points still centred there.
  Point c = center();
  setBounds(Rect(0, 0, sideOf(style), sideOf(style)));
  setCenter(c);
  setNeedsDisplay();
}

void ActivityIndicatorView::setColor(std::optional<Color> c) {
  color_ = std::move(c);
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // While animating the view stays visible whatever the flag.
  if (!animating_) setHidden(h);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size size) const {
  (void)size;
  return Size{sideOf(style_), sideOf(style_)};
}

void ActivityIndicatorView::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  // An explicit colour wins; otherwise Gray draws gray and both white styles draw white.
  Color c = color_                                       ? *color_
            : style_ == ActivityIndicatorViewStyle::Gray ? Color::grayColor()
                                                         : Color::whiteColor();
  Rect b = bounds();
  double r = std::min(b.size.width, b.size.height) / 2;
  Point mid{b.midX(), b.midY()};
  // Twelve rounded spokes, the one at twelve o'clock the strongest, fading
  // clockwise round the circle behind it.
  double width = r * 0.2;
  // For a 37-point view r is 18.5: width 3.7, and spokes run from 8.325 to 16.65, so the round cap
  // ends exactly at the edge.
  double inner = r * 0.45, outer = r - width / 2;
  ctx.setLineWidth(width);
  ctx.setLineCap(gfx::LineCap::Round);
  for (int i = 0; i < 12; ++i) {
    double a = -M_PI / 2 - i * M_PI / 6;
    // Each step takes 7% of the colour's alpha away, so the last spoke (i = 11) keeps 0.23 of it.
    ctx.setStrokeColor(c.withAlpha(c.alpha() * (1.0 - 0.07 * i)));
    ctx.beginPath();
    ctx.moveTo(Point{mid.x + std::cos(a) * inner, mid.y + std::sin(a) * inner});
    ctx.lineTo(Point{mid.x + std::cos(a) * outer, mid.y + std::sin(a) * outer});
    ctx.strokePath();
  }
}

}  // namespace ui
