/*
 * Builds and compares Color values. Every component passes through clamp01, so stored components
 * stay within 0..1. A pattern colour keeps transparent black components and carries its image.
 */
#include "platform/gfx/color.h"

#include <algorithm>
#include <cmath>

namespace gfx {

namespace {
// NaN becomes 0, so NaN never reaches a stored component.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

Color Color::rgba(double r, double g, double b, double a) {
  Color c;
  c.c_ = {clamp01(r), clamp01(g), clamp01(b), clamp01(a)};
  return c;
}

Color Color::white(double w, double a) { return rgba(w, w, w, a); }

Color Color::hex(unsigned rgb, double a) {
  // Each byte is divided by 255, so 0x3366ff gives 0.2, 0.4 and 1.0.
  return rgba(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, a);
}

Color Color::patternImage(std::shared_ptr<const Image> image) {
  Color c = clearColor();
  c.pattern_ = std::move(image);
  return c;
}

bool Color::getWhite(double* w, double* a) const {
  if (pattern_ || c_[0] != c_[1] || c_[1] != c_[2]) return false;
  if (w) *w = c_[0];
  if (a) *a = c_[3];
  return true;
}

Color Color::withAlpha(double a) const {
  Color c = *this;
  c.c_[3] = clamp01(a);
  return c;
}

bool Color::operator==(const Color& o) const {
  if (pattern_ != o.pattern_) return false;
  for (int i = 0; i < 4; ++i) {
    // 0.5 and 0.5005 compare equal, while the pattern pointers must match exactly.
    if (std::abs(c_[i] - o.c_[i]) > 1.0 / 1024) return false;
  }
  return true;
}

}  // namespace gfx
