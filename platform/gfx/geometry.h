#pragma once

#include <utility>

// Plain geometry values: points, sizes, rectangles, edge insets, affine and 3D
// transforms. Coordinates are points with y growing downwards. Any thread.
namespace gfx {

struct Point {
  double x = 0;
  double y = 0;
  constexpr bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  constexpr bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  constexpr bool operator==(const EdgeInsets&) const = default;
};

enum class RectEdge { MinX, MinY, MaxX, MaxY };

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  // The null rectangle: what the intersection of disjoint rectangles gives.
  static Rect null();
  constexpr bool operator==(const Rect&) const = default;

  double minX() const;
  double midX() const;
  double maxX() const;
  double minY() const;
  double midY() const;
  double maxY() const;
  double width() const;   // absolute width
  double height() const;  // absolute height

  bool isNull() const;
  // Null, or of zero width or height.
  bool isEmpty() const;
  // Same rectangle with non-negative width and height.
  Rect standardized() const;
  // Smallest rectangle of whole numbers containing this one.
  Rect integral() const;
  // Shrinks by dx on the left and right and dy on the top and bottom (grows
  // when negative); a result of negative size is null.
  Rect insetBy(double dx, double dy) const;
  Rect inset(const EdgeInsets& insets) const;
  Rect offsetBy(double dx, double dy) const;
  // Smallest rectangle containing both; a null operand is ignored.
  Rect unionWith(const Rect& other) const;
  // The common part, or null when they do not meet.
  Rect intersection(const Rect& other) const;
  bool intersects(const Rect& other) const;
  // Half-open: the min edges belong to the rectangle, the max edges do not.
  bool contains(Point p) const;
  bool contains(const Rect& other) const;
  // Splits off a slice of `amount` from `edge`; returns {slice, remainder}.
  std::pair<Rect, Rect> divide(double amount, RectEdge edge) const;
};

struct AffineTransform {
  // x' = a x + c y + tx, y' = b x + d y + ty.
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static constexpr AffineTransform identity() { return {}; }
  static AffineTransform makeTranslation(double tx, double ty);
  static AffineTransform makeScale(double sx, double sy);
  // Angle in radians; positive turns x towards y (clockwise on screen).
  static AffineTransform makeRotation(double angle);

  bool isIdentity() const;
  // t.translated(...) == translation followed by t (the platform's convention).
  AffineTransform translated(double tx, double ty) const;
  AffineTransform scaled(double sx, double sy) const;
  AffineTransform rotated(double angle) const;
  // This transform followed by `other`.
  AffineTransform concat(const AffineTransform& other) const;
  // The inverse; a singular transform is returned unchanged.
  AffineTransform inverted() const;

  Point apply(Point p) const;
  Size apply(Size s) const;  // no translation
  // Bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;

  constexpr bool operator==(const AffineTransform&) const = default;
};

// A 4x4 transform of layers, row-vector convention (p' = p * M) as the
// platform keeps it: m41..m43 translate, m34 holds the perspective term
// (usually -1 / eye distance).
struct Transform3D {
  double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

  static constexpr Transform3D identity() { return {}; }
  static Transform3D makeTranslation(double tx, double ty, double tz);
  static Transform3D makeScale(double sx, double sy, double sz);
  // Rotation by `angle` radians about the axis (x, y, z); a zero axis gives identity.
  static Transform3D makeRotation(double angle, double x, double y, double z);
  static Transform3D makeAffine(const AffineTransform& t);

  bool isIdentity() const;
  // True when it maps the plane z = 0 like an affine transform (no z terms or
  // perspective).
  bool isAffine() const;
  // The 2D part (meaningful when isAffine()).
  AffineTransform affine() const;

  Transform3D translated(double tx, double ty, double tz) const;
  Transform3D scaled(double sx, double sy, double sz) const;
  Transform3D rotated(double angle, double x, double y, double z) const;
  // This transform followed by `other`.
  Transform3D concat(const Transform3D& other) const;
  // Projects a point of the plane z = 0, dividing by w (perspective).
  Point apply(Point p) const;

  constexpr bool operator==(const Transform3D&) const = default;
};

}  // namespace gfx
