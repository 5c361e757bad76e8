/*
 * Implements the geometry values: rectangle arithmetic around a null rectangle marked by an
 * infinite origin, 2D affine transforms with x' = a x + c y + tx, and 4x4 layer transforms in
 * row-vector order. Rect methods standardize first, so a negative width or height behaves like its
 * mirrored positive rectangle, and each method either passes a null rectangle through or turns its
 * result into null. The chained helpers translated, scaled and rotated build the elementary
 * transform and concat it before the receiver, so the new step reaches points first.
 */
#include "platform/gfx/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gfx {

// Infinite origin with zero size; isNull tests only the origin, so methods that keep the origin
// unchanged also keep a null rectangle null.
Rect Rect::null() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  return Rect(inf, inf, 0, 0);
}

bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

// Min and max hold for negative sizes too: Rect(10, 0, -4, 5) has minX 6 and maxX 10, and midX is
// 8 either way.
double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::midX() const { return origin.x + size.width / 2; }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }
double Rect::midY() const { return origin.y + size.height / 2; }
double Rect::width() const { return std::abs(size.width); }
double Rect::height() const { return std::abs(size.height); }

Rect Rect::standardized() const {
  if (isNull()) return *this;
  return Rect(minX(), minY(), width(), height());
}

// Floors the min edges and ceils the max edges, so fractional edges move outwards: Rect(0.5, 1.2,
// 2, 3) becomes Rect(0, 1, 3, 4).
Rect Rect::integral() const {
  if (isNull()) return *this;
  Rect s = standardized();
  double x0 = std::floor(s.minX()), y0 = std::floor(s.minY());
  double x1 = std::ceil(s.maxX()), y1 = std::ceil(s.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Example: Rect(0, 0, 10, 4).insetBy(3, 3) has height 4 - 6 = -2 and so is null; a result of
// exactly zero size stays a rectangle, empty but not null.
Rect Rect::insetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect s = standardized();
  Rect r(s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy);
  if (r.size.width < 0 || r.size.height < 0) return null();
  return r;
}

// Each edge moves by its own inset; unlike insetBy, a result of negative size is returned as
// computed rather than as null.
Rect Rect::inset(const EdgeInsets& in) const {
  if (isNull()) return *this;
  Rect s = standardized();
  return Rect(s.origin.x + in.left, s.origin.y + in.top, s.size.width - in.left - in.right,
              s.size.height - in.top - in.bottom);
}

Rect Rect::offsetBy(double dx, double dy) const {
  if (isNull()) return *this;
  return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

Rect Rect::unionWith(const Rect& o) const {
  if (isNull()) return o.standardized();
  if (o.isNull()) return standardized();
  double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
  double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Edges that only touch give a rectangle of zero width or height, not null: Rect(0, 0, 10, 10) and
// Rect(10, 0, 5, 5) meet in Rect(10, 0, 0, 5), so intersects is true for them.
Rect Rect::intersection(const Rect& o) const {
  if (isNull() || o.isNull()) return null();
  double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
  double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
  if (x1 < x0 || y1 < y0) return null();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::intersects(const Rect& o) const {
  Rect i = intersection(o);
  return !i.isNull();
}

bool Rect::contains(Point p) const {
  if (isNull()) return false;
  return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

// Inclusive on every edge, unlike the point test, so a rectangle contains itself; a null rectangle
// on either side gives false.
bool Rect::contains(const Rect& o) const {
  if (isNull() || o.isNull()) return false;
  return o.minX() >= minX() && o.maxX() <= maxX() && o.minY() >= minY() && o.maxY() <= maxY();
}

// A negative amount counts as zero and an amount beyond the extent takes the whole side, leaving
// an empty remainder. Example: Rect(0, 0, 100, 40).divide(30, MaxX) gives slice Rect(70, 0, 30,
// 40) and remainder Rect(0, 0, 70, 40).
std::pair<Rect, Rect> Rect::divide(double amount, RectEdge edge) const {
  if (isNull()) return {null(), null()};
  Rect s = standardized();
  amount = std::max(0.0, amount);
  switch (edge) {
    case RectEdge::MinX: {
      double a = std::min(amount, s.size.width);
      return {Rect(s.origin.x, s.origin.y, a, s.size.height),
              Rect(s.origin.x + a, s.origin.y, s.size.width - a, s.size.height)};
    }
    case RectEdge::MaxX: {
      double a = std::min(amount, s.size.width);
      return {Rect(s.maxX() - a, s.origin.y, a, s.size.height),
              Rect(s.origin.x, s.origin.y, s.size.width - a, s.size.height)};
    }
    case RectEdge::MinY: {
      double a = std::min(amount, s.size.height);
      return {Rect(s.origin.x, s.origin.y, s.size.width, a),
              Rect(s.origin.x, s.origin.y + a, s.size.width, s.size.height - a)};
    }
    case RectEdge::MaxY: {
      double a = std::min(amount, s.size.height);
      return {Rect(s.origin.x, s.maxY() - a, s.size.width, a),
              Rect(s.origin.x, s.origin.y, s.size.width, s.size.height - a)};
    }
  }
  return {null(), null()};
}

AffineTransform AffineTransform::makeTranslation(double tx, double ty) {
  return {1, 0, 0, 1, tx, ty};
}
AffineTransform AffineTransform::makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
// With x' = c x - s y and y' = s x + c y, an angle of pi/2 takes (1, 0) to (0, 1), which is
// downwards on screen.
AffineTransform AffineTransform::makeRotation(double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}

bool AffineTransform::isIdentity() const { return *this == identity(); }

// Row-vector product this * o: a point goes through this first and then through o. For example
// makeScale(2, 2).concat(makeTranslation(5, 0)) maps (1, 0) to (7, 0).
AffineTransform AffineTransform::concat(const AffineTransform& o) const {
  return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
          c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

AffineTransform AffineTransform::translated(double x, double y) const {
  return makeTranslation(x, y).concat(*this);
}
AffineTransform AffineTransform::scaled(double sx, double sy) const {
  return makeScale(sx, sy).concat(*this);
}
AffineTransform AffineTransform::rotated(double angle) const {
  return makeRotation(angle).concat(*this);
}

// Inverts the 2x2 part by dividing its adjugate by the determinant and carries the translation
// back through it; a zero, infinite or NaN determinant returns the receiver unchanged.
AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return *this;
  AffineTransform r;
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  r.tx = (c * ty - d * tx) / det;
  r.ty = (b * tx - a * ty) / det;
  return r;
}

Point AffineTransform::apply(Point p) const {
  return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
}
Size AffineTransform::apply(Size s) const {
  return {a * s.width + c * s.height, b * s.width + d * s.height};
}
// Maps all four corners and takes their bounding box, so a rotation grows the box: a 10 by 10
// square turned by pi/4 covers about 14.14 by 14.14.
Rect AffineTransform::apply(const Rect& r) const {
  if (r.isNull()) return r;
  Rect s = r.standardized();
  Point p[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Point& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Transform3D Transform3D::makeTranslation(double tx, double ty, double tz) {
  Transform3D t;
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

Transform3D Transform3D::makeScale(double sx, double sy, double sz) {
  Transform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

// Normalizes the axis, then fills the upper 3x3 with the axis-angle rotation, where t = 1 - cos;
// the translation row and m44 stay as in identity.
Transform3D Transform3D::makeRotation(double angle, double x, double y, double z) {
  double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0) return identity();
  x /= len;
  y /= len;
  z /= len;
  double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  Transform3D r;
  r.m11 = t * x * x + c;
  r.m12 = t * x * y + s * z;
  r.m13 = t * x * z - s * y;
  r.m21 = t * x * y - s * z;
  r.m22 = t * y * y + c;
  r.m23 = t * y * z + s * x;
  r.m31 = t * x * z + s * y;
  r.m32 = t * y * z - s * x;
  r.m33 = t * z * z + c;
  return r;
}

// Puts a, b, c, d and tx, ty where affine() reads them back, so makeAffine(t).affine() == t.
Transform3D Transform3D::makeAffine(const AffineTransform& a) {
  Transform3D t;
  t.m11 = a.a;
  t.m12 = a.b;
  t.m21 = a.c;
  t.m22 = a.d;
  t.m41 = a.tx;
  t.m42 = a.ty;
  return t;
}

bool Transform3D::isIdentity() const { return *this == identity(); }

// Checks every entry that could feed z into x or y, carry z out, or change w; m14 and m24 count
// because apply divides by w.
bool Transform3D::isAffine() const {
  return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 &&
         m34 == 0 && m43 == 0 && m44 == 1;
}

AffineTransform Transform3D::affine() const { return {m11, m12, m21, m22, m41, m42}; }

// Row-by-column product A * B over all 16 entries; with the row-vector convention the receiver is
// applied first, as in the 2D concat.
Transform3D Transform3D::concat(const Transform3D& o) const {
  const double A[4][4] = {
      {m11, m12, m13, m14}, {m21, m22, m23, m24}, {m31, m32, m33, m34}, {m41, m42, m43, m44}};
  const double B[4][4] = {{o.m11, o.m12, o.m13, o.m14},
                          {o.m21, o.m22, o.m23, o.m24},
                          {o.m31, o.m32, o.m33, o.m34},
                          {o.m41, o.m42, o.m43, o.m44}};
  double R[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      R[i][j] = 0;
      for (int k = 0; k < 4; ++k) R[i][j] += A[i][k] * B[k][j];
    }
  }
  return {R[0][0], R[0][1], R[0][2], R[0][3], R[1][0], R[1][1], R[1][2], R[1][3],
          R[2][0], R[2][1], R[2][2], R[2][3], R[3][0], R[3][1], R[3][2], R[3][3]};
}

Transform3D Transform3D::translated(double tx, double ty, double tz) const {
  return makeTranslation(tx, ty, tz).concat(*this);
}
Transform3D Transform3D::scaled(double sx, double sy, double sz) const {
  return makeScale(sx, sy, sz).concat(*this);
}
Transform3D Transform3D::rotated(double angle, double x, double y, double z) const {
  return makeRotation(angle, x, y, z).concat(*this);
}

// Takes z as 0, so the third row and column drop out; a w of exactly 0 returns the undivided
// coordinates instead of infinities.
Point Transform3D::apply(Point p) const {
  double x = p.x * m11 + p.y * m21 + m41;
  double y = p.x * m12 + p.y * m22 + m42;
  double w = p.x * m14 + p.y * m24 + m44;
  if (w == 0) return {x, y};
  return {x / w, y / w};
}

}  // namespace gfx
