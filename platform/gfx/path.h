#pragma once

#include <vector>

#include "platform/gfx/geometry.h"

namespace gfx {

// Corners of a rounded rectangle, as bits.
enum RectCorner : unsigned {
  kRectCornerTopLeft = 1,
  kRectCornerTopRight = 2,
  kRectCornerBottomLeft = 4,
  kRectCornerBottomRight = 8,
  kRectCornerAll = 15
};

// A path value made of move, line, cubic curve and close elements (arcs and
// quadratic curves are stored as cubic curves). Copyable; any thread.
class Path {
 public:
  enum class Op { Move, Line, Curve, Close };
  struct Element {
    Op op;
    Point pts[3];  // Move/Line: pts[0]; Curve: control 1, control 2, end
  };

  Path() = default;
  static Path rect(const Rect& r);
  static Path ellipse(const Rect& r);
  static Path roundedRect(const Rect& r, double radius);
  // Rounds the given corners with elliptical radii (clamped to half the sides).
  static Path roundedRect(const Rect& r, unsigned corners, Size radii);
  static Path arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

  void moveTo(Point p);
  void lineTo(Point p);
  void quadCurveTo(Point control, Point end);
  void curveTo(Point c1, Point c2, Point end);
  // Angles in radians from the x axis; `clockwise` on screen (y down). A line
  // joins the current point to the arc's start; with no current point the
  // arc starts a subpath.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  // Arc of `radius` tangent to the lines current->p1 and p1->p2 (a line to
  // p1 when they are collinear or radius is 0).
  void addArcToPoint(Point p1, Point p2, double radius);
  void addRect(const Rect& r);
  void addEllipse(const Rect& r);
  void addPath(const Path& other);
  void close();

  bool isEmpty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  // Last point, or (0, 0) when empty.
  Point currentPoint() const;
  bool hasCurrentPoint() const;
  // Bounds of all points including control points.
  Rect boundingBox() const;
  bool contains(Point p, bool evenOdd = false) const;
  Path transformed(const AffineTransform& t) const;

  bool operator==(const Path& o) const;

 private:
  std::vector<Element> elements_;
  Point start_;
  bool hasCurrent_ = false;
};

}  // namespace gfx
