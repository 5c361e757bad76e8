/*
 * Builds paths as a flat list of Move, Line, Curve and Close elements, turning every curved shape
 * (arcs, quadratics, ellipses, rounded corners) into cubic curves as it is added. start_ holds the
 * last moveTo point, which a Close returns to. hasCurrent_ records whether any subpath has begun;
 * lineTo, curveTo and quadCurveTo begin one with moveTo when none has. addArcToPoint builds on
 * currentPoint and addArc, and contains replays the elements into a throwaway cairo context.
 */
#include "platform/gfx/path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gfx {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
// Control-point distance for a cubic approximating a quarter circle.
constexpr double kKappa = 0.5522847498307936;
}  // namespace

Path Path::rect(const Rect& r) {
  Path p;
  p.addRect(r);
  return p;
}

Path Path::ellipse(const Rect& r) {
  Path p;
  p.addEllipse(r);
  return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
  return roundedRect(r, kRectCornerAll, Size{radius, radius});
}

Path Path::roundedRect(const Rect& rect, unsigned corners, Size radii) {
  // Standardizing first keeps the clamp bounds non-negative. For example, a 40×20 rect with radius
  // 15 gets rx 15 and ry 10.
  Rect r = rect.standardized();
  double rx = std::clamp(radii.width, 0.0, r.size.width / 2);
  double ry = std::clamp(radii.height, 0.0, r.size.height / 2);
  auto rxOf = [&](unsigned c) { return (corners & c) ? rx : 0.0; };
  auto ryOf = [&](unsigned c) { return (corners & c) ? ry : 0.0; };
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  Path p;
  // The outline begins just past the top-left rounding and runs top-right, bottom-right,
  // bottom-left, top-left, so the last corner ends back here.
  p.moveTo({x0 + rxOf(kRectCornerTopLeft), y0});
  // A corner outside the mask, or with a zero radius, becomes a sharp line to the corner point.
  // Otherwise the path draws a line to where the rounding starts, then a cubic whose controls lie
  // kKappa of the way toward the corner.
  auto corner = [&](unsigned c, Point cornerPt, Point from, Point to) {
    double cx = rxOf(c), cy = ryOf(c);
    if (cx == 0 || cy == 0) {
      p.lineTo(cornerPt);
      return;
    }
    p.lineTo(from);
    Point c1{from.x + (cornerPt.x - from.x) * kKappa, from.y + (cornerPt.y - from.y) * kKappa};
    Point c2{to.x + (cornerPt.x - to.x) * kKappa, to.y + (cornerPt.y - to.y) * kKappa};
    p.curveTo(c1, c2, to);
  };
  corner(kRectCornerTopRight, {x1, y0}, {x1 - rxOf(kRectCornerTopRight), y0},
         {x1, y0 + ryOf(kRectCornerTopRight)});
  corner(kRectCornerBottomRight, {x1, y1}, {x1, y1 - ryOf(kRectCornerBottomRight)},
         {x1 - rxOf(kRectCornerBottomRight), y1});
  corner(kRectCornerBottomLeft, {x0, y1}, {x0 + rxOf(kRectCornerBottomLeft), y1},
         {x0, y1 - ryOf(kRectCornerBottomLeft)});
  corner(kRectCornerTopLeft, {x0, y0}, {x0, y0 + ryOf(kRectCornerTopLeft)},
         {x0 + rxOf(kRectCornerTopLeft), y0});
  p.close();
  return p;
}

Path Path::arc(Point center, double radius, double a0, double a1, bool clockwise) {
  Path p;
  p.addArc(center, radius, a0, a1, clockwise);
  return p;
}

void Path::moveTo(Point pt) {
  elements_.push_back({Op::Move, {pt, {}, {}}});
  start_ = pt;
  hasCurrent_ = true;
}

void Path::lineTo(Point pt) {
  if (!hasCurrent_) return moveTo(pt);
  elements_.push_back({Op::Line, {pt, {}, {}}});
}

void Path::quadCurveTo(Point c, Point end) {
  if (!hasCurrent_) moveTo(c);
  Point p0 = currentPoint();
  // The cubic's controls sit two thirds of the way from each end toward the quadratic control. For
  // example, (0,0), control (3,3) and end (6,0) give (2,2) and (4,2).
  Point c1{p0.x + 2.0 / 3 * (c.x - p0.x), p0.y + 2.0 / 3 * (c.y - p0.y)};
  Point c2{end.x + 2.0 / 3 * (c.x - end.x), end.y + 2.0 / 3 * (c.y - end.y)};
  elements_.push_back({Op::Curve, {c1, c2, end}});
}

void Path::curveTo(Point c1, Point c2, Point end) {
  if (!hasCurrent_) moveTo(c1);
  elements_.push_back({Op::Curve, {c1, c2, end}});
}

void Path::addArc(Point c, double r, double a0, double a1, bool clockwise) {
  r = std::abs(r);
  double sweep = a1 - a0;
  // Clockwise (increasing angle, y down) maps the sweep into [0, 2π] and counterclockwise into
  // [-2π, 0]. For example, 0 to -π/2 clockwise becomes 3π/2, three quarters round. A zero sweep
  // stays zero and adds no curve.
  if (clockwise) {
    if (sweep < 0) sweep = std::fmod(sweep, kTwoPi) + kTwoPi;
    sweep = std::min(sweep, kTwoPi);
  } else {
    if (sweep > 0) sweep = std::fmod(sweep, kTwoPi) - kTwoPi;
    sweep = std::max(sweep, -kTwoPi);
  }
  Point start{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
  if (hasCurrent_) {
    lineTo(start);
  } else {
    moveTo(start);
  }
  // One cubic per quarter turn or less; the 1e-9 keeps an exact quarter from rounding up to two. k
  // is the control length for a circular cubic, about kKappa for a quarter, and negative with the
  // sweep.
  int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (kTwoPi / 4) - 1e-9)));
  double step = sweep / segments;
  double k = 4.0 / 3 * std::tan(step / 4);
  double a = a0;
  for (int i = 0; i < segments; ++i) {
    double b = a + step;
    Point p0{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    Point p3{c.x + r * std::cos(b), c.y + r * std::sin(b)};
    Point c1{p0.x - k * r * std::sin(a), p0.y + k * r * std::cos(a)};
    Point c2{p3.x + k * r * std::sin(b), p3.y - k * r * std::cos(b)};
    if (sweep != 0) elements_.push_back({Op::Curve, {c1, c2, p3}});
    a = b;
  }
}

void Path::addArcToPoint(Point p1, Point p2, double radius) {
  if (!hasCurrent_) moveTo(p1);
  Point p0 = currentPoint();
  double v1x = p0.x - p1.x, v1y = p0.y - p1.y, v2x = p2.x - p1.x, v2y = p2.y - p1.y;
  double l1 = std::hypot(v1x, v1y), l2 = std::hypot(v2x, v2y);
  double cross = v1x * v2y - v1y * v2x;
  // With no current point, the move to p1 makes l1 zero, so this also ends as a plain line to p1.
  if (radius <= 0 || l1 == 0 || l2 == 0 || std::abs(cross) < 1e-12) {
    lineTo(p1);
    return;
  }
  v1x /= l1;
  v1y /= l1;
  v2x /= l2;
  v2y /= l2;
  double angle = std::acos(std::clamp(v1x * v2x + v1y * v2y, -1.0, 1.0));
  // The tangent points lie dist from p1 along each leg, and the centre lies radius/sin(angle/2)
  // along the bisector. For example, a right angle with radius 10 gives dist 10 and a centre about
  // 14.14 from p1.
  double dist = radius / std::tan(angle / 2);
  Point t1{p1.x + v1x * dist, p1.y + v1y * dist};
  Point t2{p1.x + v2x * dist, p1.y + v2y * dist};
  // Centre lies along the bisector.
  double bx = v1x + v2x, by = v1y + v2y, bl = std::hypot(bx, by);
  double cd = radius / std::sin(angle / 2);
  Point c{p1.x + bx / bl * cd, p1.y + by / bl * cd};
  double a0 = std::atan2(t1.y - c.y, t1.x - c.x);
  double a1 = std::atan2(t2.y - c.y, t2.x - c.x);
  lineTo(t1);
  addArc(c, radius, a0, a1, cross < 0);
}

void Path::addRect(const Rect& r) {
  // Not standardized: one negative side reverses the direction of travel.
  moveTo(r.origin);
  lineTo({r.origin.x + r.size.width, r.origin.y});
  lineTo({r.origin.x + r.size.width, r.origin.y + r.size.height});
  lineTo({r.origin.x, r.origin.y + r.size.height});
  close();
}

void Path::addEllipse(const Rect& rect) {
  Rect r = rect.standardized();
  double cx = r.midX(), cy = r.midY(), rx = r.size.width / 2, ry = r.size.height / 2;
  double kx = rx * kKappa, ky = ry * kKappa;
  // Starts at the rightmost point and adds four quarter cubics, the lower half first on screen.
  moveTo({cx + rx, cy});
  curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  close();
}

void Path::addPath(const Path& other) {
  // Replays the elements through the public methods so that start_ and hasCurrent_ follow the
  // other path's subpaths.
  for (const Element& e : other.elements_) {
    switch (e.op) {
      case Op::Move:
        moveTo(e.pts[0]);
        break;
      case Op::Line:
        lineTo(e.pts[0]);
        break;
      case Op::Curve:
        curveTo(e.pts[0], e.pts[1], e.pts[2]);
        break;
      case Op::Close:
        close();
        break;
    }
  }
}

void Path::close() {
  if (!hasCurrent_) return;
  elements_.push_back({Op::Close, {}});
}

bool Path::hasCurrentPoint() const { return hasCurrent_; }

Point Path::currentPoint() const {
  // The last element gives the point. After a Close it is start_, the last moveTo's point.
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    switch (it->op) {
      case Op::Move:
      case Op::Line:
        return it->pts[0];
      case Op::Curve:
        return it->pts[2];
      case Op::Close:
        return start_;
    }
  }
  return {};
}

Rect Path::boundingBox() const {
  Rect box = Rect::null();
  for (const Element& e : elements_) {
    // A Close carries no points, so an empty path yields Rect::null().
    int n = e.op == Op::Curve ? 3 : (e.op == Op::Close ? 0 : 1);
    for (int i = 0; i < n; ++i) box = box.unionWith(Rect(e.pts[i], Size{}));
  }
  return box;
}

bool Path::contains(Point p, bool evenOdd) const {
  if (elements_.empty()) return false;
  // The 1×1 surface only supplies a context. cairo_in_fill tests the point in user space, so the
  // surface size does not limit it.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  for (const Element& e : elements_) {
    switch (e.op) {
      case Op::Move:
        cairo_move_to(cr, e.pts[0].x, e.pts[0].y);
        break;
      case Op::Line:
        cairo_line_to(cr, e.pts[0].x, e.pts[0].y);
        break;
      case Op::Curve:
        cairo_curve_to(cr, e.pts[0].x, e.pts[0].y, e.pts[1].x, e.pts[1].y, e.pts[2].x, e.pts[2].y);
        break;
      case Op::Close:
        cairo_close_path(cr);
        break;
    }
  }
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  bool in = cairo_in_fill(cr, p.x, p.y);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return in;
}

Path Path::transformed(const AffineTransform& t) const {
  // Moving every control point is exact for affine maps of cubics. start_ is mapped too, so a
  // later close or currentPoint agrees.
  Path p = *this;
  for (Element& e : p.elements_) {
    for (Point& pt : e.pts) pt = t.apply(pt);
  }
  p.start_ = t.apply(start_);
  return p;
}

bool Path::operator==(const Path& o) const {
  // Compares ops and all three point slots exactly; start_ and hasCurrent_ are not compared.
  if (elements_.size() != o.elements_.size()) return false;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const Element &a = elements_[i], &b = o.elements_[i];
    if (a.op != b.op) return false;
    for (int k = 0; k < 3; ++k) {
      if (!(a.pts[k] == b.pts[k])) return false;
    }
  }
  return true;
}

}  // namespace gfx
