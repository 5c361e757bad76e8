#pragma once

// Shared machinery of the layer files; not part of the layer interface.

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "platform/gfx/path.h"
#include "platform/ui/layer.h"

namespace ui::detail {

// Set while presentation values are swapped in for rendering, so that the
// temporary changes neither animate nor notify.
inline bool g_presenting = false;

// An open transaction; the innermost is last in transactions().
struct TransactionFrame {
  bool disableActions = false;
  double duration = 0.25;
  std::function<void()> completion;
  std::shared_ptr<int> pending = std::make_shared<int>(0);
};
std::vector<TransactionFrame>& transactions();

inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
inline Point lerp(Point a, Point b, double t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }

inline gfx::Path roundedBounds(const Rect& r, double radius) {
  return radius > 0 ? gfx::Path::roundedRect(r, radius) : gfx::Path::rect(r);
}

// The affine transform that best stands for a 3D one on the plane z = 0:
// exact when it is affine, otherwise the projection of three points.
AffineTransform flatten(const Transform3D& t, Point origin, Size size);

template <typename T>
const T* as(const AnimValue& v) {
  return std::get_if<T>(&v);
}

}  // namespace ui::detail
