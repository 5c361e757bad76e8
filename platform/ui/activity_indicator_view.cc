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
  Color c = color_                                       ? *color_
            : style_ == ActivityIndicatorViewStyle::Gray ? Color::grayColor()
                                                         : Color::whiteColor();
  Rect b = bounds();
  double r = std::min(b.size.width, b.size.height) / 2;
  Point mid{b.midX(), b.midY()};
  // Twelve spokes fading round the circle.
  for (int i = 0; i < 12; ++i) {
    double a = i * M_PI / 6;
    double w = std::max(1.0, r / 5);
    Rect spoke(mid.x + std::cos(a) * r * 0.6 - w / 2, mid.y + std::sin(a) * r * 0.6 - w / 2, w, w);
    ctx.setFillColor(c.withAlpha(c.alpha() * (0.25 + 0.75 * i / 11.0)));
    ctx.fillRect(spoke);
  }
}

}  // namespace ui
