/*
 * Checks Rect arithmetic, including intersection, union, null and empty rectangles, inset, offset,
 * integral, containment and divide. It also checks the affine and 3D transforms, all with worked
 * coordinates.
 */
#include "platform/gfx/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace gfx {
namespace {

TEST(RectTest, IntersectionUnionAndNull) {
  Rect a(0, 0, 10, 10), b(5, 5, 10, 10), far(20, 20, 1, 1);
  // The two squares overlap over 5..10 on both axes.
  EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
  EXPECT_EQ(a.unionWith(b), Rect(0, 0, 15, 15));
  // Rectangles that do not meet give the null rectangle.
  EXPECT_TRUE(a.intersection(far).isNull());
  EXPECT_FALSE(a.intersects(far));
  // Touching edges meet in an empty rectangle, not null.
  EXPECT_EQ(a.intersection(Rect(10, 0, 5, 5)), Rect(10, 0, 0, 5));
  // The null rectangle is the identity for union.
  EXPECT_EQ(Rect::null().unionWith(b), b);
  EXPECT_TRUE(Rect::null().isEmpty());
  // Negative sizes are standardized first.
  EXPECT_EQ(Rect(10, 10, -10, -10).intersection(b), Rect(5, 5, 5, 5));
}

TEST(RectTest, InsetOffsetIntegralContains) {
  // Insetting moves each edge inwards: x by 2 and width by 4 gives 6; y by 3 and height by 6 gives
  // 4.
  EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(2, 3), Rect(2, 3, 6, 4));
  EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(-1, -1), Rect(-1, -1, 12, 12));
  // Insetting 6 from both sides of a width of 10 leaves a negative width, which gives null.
  EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(6, 0).isNull());
  // The insets are top, left, bottom, right: x = 2, y = 1, width 10 - 2 - 4 = 4, height 10 - 1 - 3
  // = 6.
  EXPECT_EQ(Rect(0, 0, 10, 10).inset({1, 2, 3, 4}), Rect(2, 1, 4, 6));
  EXPECT_EQ(Rect(1, 1, 2, 2).offsetBy(-1, 3), Rect(0, 4, 2, 2));
  // The origin is floored and the far edge ceiled. x runs 0.5..2.5, which gives 0..3; y runs
  // 1.2..4.1, which gives 1..5.
  EXPECT_EQ(Rect(0.5, 1.2, 2.0, 2.9).integral(), Rect(0, 1, 3, 4));
  // -0.5 floors to -1 and 0.5 ceils to 1, so the size becomes 2.
  EXPECT_EQ(Rect(-0.5, -0.5, 1, 1).integral(), Rect(-1, -1, 2, 2));
  Rect r(0, 0, 10, 10);
  EXPECT_TRUE(r.contains(Point{0, 0}));
  EXPECT_FALSE(r.contains(Point{10, 5}));  // max edge is outside
  EXPECT_TRUE(r.contains(Rect(0, 0, 10, 10)));
  // This rectangle reaches x = 11, past the right edge at 10.
  EXPECT_FALSE(r.contains(Rect(5, 5, 6, 1)));
}

TEST(RectTest, Divide) {
  Rect r(0, 0, 100, 50);
  struct Case {
    RectEdge edge;
    double amount;
    Rect slice, rest;
  } cases[] = {
      {RectEdge::MinX, 30, Rect(0, 0, 30, 50), Rect(30, 0, 70, 50)},
      {RectEdge::MaxX, 30, Rect(70, 0, 30, 50), Rect(0, 0, 70, 50)},
      {RectEdge::MinY, 10, Rect(0, 0, 100, 10), Rect(0, 10, 100, 40)},
      {RectEdge::MaxY, 10, Rect(0, 40, 100, 10), Rect(0, 0, 100, 40)},
      {RectEdge::MinX, 500, Rect(0, 0, 100, 50), Rect(100, 0, 0, 50)},
  };
  for (const Case& c : cases) {
    auto [slice, rest] = r.divide(c.amount, c.edge);
    EXPECT_EQ(slice, c.slice);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(AffineTransformTest, ComposeInvertApply) {
  AffineTransform t = AffineTransform::makeScale(2, 3).translated(1, 1);
  // Translation is applied first, then the scale.
  Point p = t.apply(Point{1, 1});
  EXPECT_DOUBLE_EQ(p.x, 4);
  EXPECT_DOUBLE_EQ(p.y, 6);
  Point back = t.inverted().apply(p);
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 1, 1e-12);
  AffineTransform singular = AffineTransform::makeScale(0, 1);
  // A singular transform has no inverse and comes back unchanged.
  EXPECT_EQ(singular.inverted(), singular);
  // A quarter turn maps (x, y) to (-y, x). The 10x20 rectangle's corners then span x -20..0 and y
  // 0..10.
  Rect box = AffineTransform::makeRotation(std::numbers::pi / 2).apply(Rect(0, 0, 10, 20));
  EXPECT_NEAR(box.minX(), -20, 1e-9);
  EXPECT_NEAR(box.width(), 20, 1e-9);
  EXPECT_NEAR(box.height(), 10, 1e-9);
}

TEST(Transform3DTest, PerspectiveKeptAndApplied) {
  Transform3D t = Transform3D::identity();
  // A non-zero m34 adds perspective, so the matrix is no longer affine.
  t.m34 = -1.0 / 500;
  EXPECT_FALSE(t.isAffine());
  Transform3D r = t.concat(Transform3D::makeRotation(std::numbers::pi / 4, 0, 1, 0));
  EXPECT_NE(r.m34, 0);
  Transform3D a = Transform3D::makeAffine(AffineTransform::makeTranslation(5, 6));
  EXPECT_TRUE(a.isAffine());
  EXPECT_EQ(a.affine(), AffineTransform::makeTranslation(5, 6));
  // A point in front of the eye grows with perspective.
  Transform3D p = Transform3D::makeTranslation(0, 0, 100).concat(t);
  Point q = p.apply(Point{10, 10});
  EXPECT_GT(q.x, 10);
  // A rotation about a zero-length axis is the identity.
  EXPECT_TRUE(Transform3D::makeRotation(1, 0, 0, 0).isIdentity());
}

}  // namespace
}  // namespace gfx
