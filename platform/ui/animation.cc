/*
 * Computes animated values at a given time. applyTiming maps progress through a cubic timing
 * curve, and interpolate blends two values of the same kind, snapping at the midpoint otherwise.
 * Animation::endTime counts repeats and reversals. Each animation's valueAt turns the time into
 * progress within the current cycle, applying fill modes before the start and after the end;
 * BasicAnimation blends from and to, and KeyframeAnimation finds the surrounding keyframes.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/layer.h"
#include "platform/ui/layer_internal.h"

namespace ui {

namespace {

// Blends point by point only when both paths have the same sequence of element kinds; otherwise it
// switches from a to b at t 0.5.
gfx::Path lerpPath(const gfx::Path& a, const gfx::Path& b, double t) {
  const auto& ea = a.elements();
  const auto& eb = b.elements();
  bool same = ea.size() == eb.size();
  for (size_t i = 0; same && i < ea.size(); ++i) same = ea[i].op == eb[i].op;
  if (!same) return t < 0.5 ? a : b;
  gfx::Path out;
  for (size_t i = 0; i < ea.size(); ++i) {
    const auto& x = ea[i];
    const auto& y = eb[i];
    switch (x.op) {
      case gfx::Path::Op::Move:
        out.moveTo(detail::lerp(x.pts[0], y.pts[0], t));
        break;
      case gfx::Path::Op::Line:
        out.lineTo(detail::lerp(x.pts[0], y.pts[0], t));
        break;
      case gfx::Path::Op::Curve:
        out.curveTo(detail::lerp(x.pts[0], y.pts[0], t), detail::lerp(x.pts[1], y.pts[1], t),
                    detail::lerp(x.pts[2], y.pts[2], t));
        break;
      case gfx::Path::Op::Close:
        out.close();
        break;
    }
  }
  return out;
}

// Cubic bezier timing curve with control points (x1, y1), (x2, y2).
double bezierTiming(double x1, double y1, double x2, double y2, double x) {
  auto bez = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // Bisects the curve's parameter until its x matches the input; 40 halvings narrow it to about
  // 2^-40, then the y at that parameter is returned. The end points are fixed at 0 and 1.
  double lo = 0, hi = 1, s = x;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (bez(x1, x2, s) < x)
      lo = s;
    else
      hi = s;
  }
  return bez(y1, y2, s);
}

}  // namespace

double applyTiming(TimingFunction f, double t) {
  // Out-of-range progress is clamped, so curves are only evaluated on 0..1.
  t = std::clamp(t, 0.0, 1.0);
  switch (f) {
    case TimingFunction::Linear:
      return t;
    case TimingFunction::EaseIn:
      return bezierTiming(0.42, 0, 1, 1, t);
    case TimingFunction::EaseOut:
      return bezierTiming(0, 0, 0.58, 1, t);
    case TimingFunction::EaseInEaseOut:
      return bezierTiming(0.42, 0, 0.58, 1, t);
    case TimingFunction::Default:
      return bezierTiming(0.25, 0.1, 0.25, 1, t);
  }
  return t;
}

AnimValue interpolate(const AnimValue& a, const AnimValue& b, double t) {
  // Values of different kinds cannot be blended and switch at the midpoint.
  if (a.index() != b.index()) return t < 0.5 ? a : b;
  if (auto x = detail::as<double>(a)) return detail::lerp(*x, std::get<double>(b), t);
  if (auto x = detail::as<Point>(a)) return detail::lerp(*x, std::get<Point>(b), t);
  if (auto x = detail::as<Size>(a)) {
    const Size& y = std::get<Size>(b);
    return Size{detail::lerp(x->width, y.width, t), detail::lerp(x->height, y.height, t)};
  }
  if (auto x = detail::as<Rect>(a)) {
    const Rect& y = std::get<Rect>(b);
    return Rect(detail::lerp(x->origin, y.origin, t),
                Size{detail::lerp(x->size.width, y.size.width, t),
                     detail::lerp(x->size.height, y.size.height, t)});
  }
  if (auto x = detail::as<Transform3D>(a)) {
    const Transform3D& y = std::get<Transform3D>(b);
    Transform3D r;
    const double* px = &x->m11;
    const double* py = &y.m11;
    double* pr = &r.m11;
    // Treats the matrix as sixteen doubles laid out from m11 onward and blends each one.
    for (int i = 0; i < 16; ++i) pr[i] = detail::lerp(px[i], py[i], t);
    return r;
  }
  if (auto x = detail::as<Color>(a)) {
    const Color& y = std::get<Color>(b);
    // Pattern colours have no components to blend, so they switch at the midpoint.
    if (x->isPattern() || y.isPattern()) return t < 0.5 ? a : b;
    return Color::rgba(detail::lerp(x->red(), y.red(), t), detail::lerp(x->green(), y.green(), t),
                       detail::lerp(x->blue(), y.blue(), t),
                       detail::lerp(x->alpha(), y.alpha(), t));
  }
  if (auto x = detail::as<gfx::Path>(a)) return lerpPath(*x, std::get<gfx::Path>(b), t);
  return t < 0.5 ? a : b;
}

// --- Animation ---

double Animation::endTime() const {
  // A duration of zero or less is taken as 0.25 s. Runs count the first pass plus repeats, doubled
  // when reversing: duration 0.25, repeatCount 2, autoreverses gives 3x2 = 6 legs, so the end is
  // beginTime + 1.5.
  double d = duration > 0 ? duration : 0.25;
  double runs = (repeatCount > 0 ? repeatCount + 1 : 1) * (autoreverses ? 2 : 1);
  if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
  return beginTime + d * runs;
}

std::shared_ptr<Animation> BasicAnimation::clone() const {
  auto copy = std::make_shared<BasicAnimation>(keyPath_);
  // Copies the shared Animation fields through the base assignment, then the subclass's own
  // fields.
  static_cast<Animation&>(*copy) = static_cast<const Animation&>(*this);
  copy->fromValue = fromValue;
  copy->toValue = toValue;
  return copy;
}

AnimValue BasicAnimation::valueAt(double now, const AnimValue& modelValue) const {
  double d = duration > 0 ? duration : 0.25;
  // A missing from or to value falls back to the layer's model value.
  const AnimValue& from =
      std::holds_alternative<std::monostate>(fromValue) ? modelValue : fromValue;
  const AnimValue& to = std::holds_alternative<std::monostate>(toValue) ? modelValue : toValue;
  bool backwards = fillMode == FillMode::Backwards || fillMode == FillMode::Both;
  bool forwards = fillMode == FillMode::Forwards || fillMode == FillMode::Both;
  // An empty value means the animation contributes nothing at this time.
  if (now < beginTime) return backwards ? from : AnimValue{};
  double end = endTime();
  double local;
  if (now >= end) {
    if (!forwards) return {};
    // Held at the end: an even number of legs with reversal finishes back at the start, so
    // progress is 0.
    local = autoreverses ? 0 : 1;
  } else {
    double cycle = (now - beginTime) / d;
    double whole = std::floor(cycle);
    local = cycle - whole;
    // Odd cycles run backwards: with duration 1, begin 0, now 1.25, the cycle is 1.25, whole 1 is
    // odd and progress becomes 0.75.
    if (autoreverses && static_cast<long long>(whole) % 2 == 1) local = 1 - local;
  }
  return interpolate(from, to, applyTiming(timingFunction, local));
}

std::shared_ptr<Animation> KeyframeAnimation::clone() const {
  auto copy = std::make_shared<KeyframeAnimation>(keyPath_);
  static_cast<Animation&>(*copy) = static_cast<const Animation&>(*this);
  copy->values = values;
  copy->keyTimes = keyTimes;
  return copy;
}

AnimValue KeyframeAnimation::valueAt(double now, const AnimValue& modelValue) const {
  (void)modelValue;
  if (values.empty()) return {};
  double d = duration > 0 ? duration : 0.25;
  bool backwards = fillMode == FillMode::Backwards || fillMode == FillMode::Both;
  bool forwards = fillMode == FillMode::Forwards || fillMode == FillMode::Both;
  if (now < beginTime) return backwards ? values.front() : AnimValue{};
  double local;
  if (now >= endTime()) {
    if (!forwards) return {};
    local = autoreverses ? 0 : 1;
  } else {
    double cycle = (now - beginTime) / d;
    double whole = std::floor(cycle);
    local = cycle - whole;
    if (autoreverses && static_cast<long long>(whole) % 2 == 1) local = 1 - local;
  }
  // Timing shapes the whole cycle's progress before keyframes are located, not each segment.
  local = applyTiming(timingFunction, local);
  const std::size_t n = values.size();
  if (n == 1) return values.front();
  auto timeOf = [&](std::size_t i) {
    // keyTimes are used only when there is one per value; otherwise values are evenly spaced at
    // i/(n-1).
    if (keyTimes.size() == n) return keyTimes[i];
    return static_cast<double>(i) / static_cast<double>(n - 1);
  };
  if (local <= timeOf(0)) return values.front();
  for (std::size_t i = 1; i < n; ++i) {
    double t1 = timeOf(i);
    if (local <= t1) {
      double t0 = timeOf(i - 1);
      double span = t1 - t0;
      // Example: three values evenly spaced at 0, 0.5, 1 and progress 0.75 gives (0.75-0.5)/0.5 =
      // 0.5, halfway between values[1] and values[2]. Two keyframes at the same time take the
      // later value.
      return interpolate(values[i - 1], values[i], span > 0 ? (local - t0) / span : 1);
    }
  }
  return values.back();
}

}  // namespace ui
