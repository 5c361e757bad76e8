/*
 * Draws into small bitmap contexts and reads single pixels back. It covers fills, scale,
 * save/restore, clipping, alpha, transparency layers, gradients, shadows, cap-inset image
 * stretching, paths, masks and PNG output. Pixels are read through px, which flushes pending
 * drawing first, and are compared as packed 32-bit values with alpha in the top byte. framedImage
 * and solidImage build 9x9 source images. The caching test draws each case twice and compares
 * whole bitmaps byte for byte.
 */
#include "platform/gfx/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numbers>
#include <vector>

#include "tests/kit/temp_dir.h"

namespace gfx {
namespace {

// Packed with alpha in the top byte, as alphaAt's shift by 24 reads it, then red, green and blue.
constexpr std::uint32_t kRed = 0xffff0000u;
constexpr std::uint32_t kBlue = 0xff0000ffu;

std::uint32_t px(Context& ctx, int x, int y) {
  // Drawing may still be pending, so it is flushed before the bitmap row is read.
  ctx.flush();
  return ctx.bitmap()->row(y)[x];
}

double alphaAt(Context& ctx, int x, int y) { return (px(ctx, x, y) >> 24) / 255.0; }

// 9x9 image: a 3-pixel red frame around a blue centre.
std::shared_ptr<Image> framedImage(double scale = 1.0) {
  auto b = Bitmap::create(9, 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      bool centre = x >= 3 && x < 6 && y >= 3 && y < 6;
      b->row(y)[x] = centre ? kBlue : kRed;
    }
  }
  return Image::withBitmap(b, scale);
}

TEST(ContextTest, BitmapSizeScaleAndFills) {
  // Scale 2 doubles the point size into pixels: 10.5 x 4 points gives a 21 x 8 bitmap.
  auto ctx = Context::createBitmap({10.5, 4}, 2.0);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->bitmap()->width(), 21);
  EXPECT_EQ(ctx->bitmap()->height(), 8);
  // A zero width gives no context at all.
  EXPECT_EQ(Context::createBitmap({0, 4}), nullptr);
  ctx->setFillColor(Color::redColor());
  ctx->fillRect(Rect(1, 1, 2, 2));  // pixels 2..5
  EXPECT_EQ(px(*ctx, 2, 2), kRed);
  EXPECT_EQ(px(*ctx, 5, 5), kRed);
  // The fill ends at point 3, which is pixel 6, so pixel 6 stays untouched.
  EXPECT_EQ(px(*ctx, 6, 6), 0u);
  // save/restore brings back colour and transform.
  ctx->save();
  ctx->setFillColor(Color::blueColor());
  ctx->translate(5, 0);
  ctx->restore();
  // After restore the fill is red again and the translation is gone, so point 7 lands on pixels
  // 14..15 rather than 24..25.
  ctx->fillRect(Rect(7, 0, 1, 1));
  EXPECT_EQ(px(*ctx, 14, 0), kRed);
  EXPECT_TRUE(ctx->ctm().isIdentity());
  ctx->restore();  // unmatched: harmless
  // A rectangle larger than the bitmap still clears the whole bitmap back to zero.
  ctx->clearRect(Rect(0, 0, 100, 100));
  EXPECT_EQ(px(*ctx, 2, 2), 0u);
}

TEST(ContextTest, RoundedRectsClipsAndAlpha) {
  auto ctx = Context::createBitmap({20, 20});
  ctx->setFillColor(Color::redColor());
  // Only the top-left corner is rounded, with 8x8 radii; the other three stay square.
  ctx->addPath(Path::roundedRect(Rect(0, 0, 20, 20), kRectCornerTopLeft, Size{8, 8}));
  ctx->fillPath();
  EXPECT_EQ(alphaAt(*ctx, 0, 0), 0);  // rounded corner
  EXPECT_EQ(px(*ctx, 19, 0), kRed);   // square corner
  EXPECT_EQ(px(*ctx, 10, 10), kRed);

  auto c2 = Context::createBitmap({20, 20});
  c2->save();
  // The clip covers the left half; pixels outside it stay zero even though fillAll covers
  // everything.
  c2->clipToRect(Rect(0, 0, 10, 20));
  c2->setFillColor(Color::blueColor());
  c2->fillAll();
  c2->restore();
  EXPECT_EQ(px(*c2, 5, 5), kBlue);
  EXPECT_EQ(px(*c2, 15, 5), 0u);
  // With the clip restored away, a fill at alpha 0.5 over empty pixels leaves alpha 0.5.
  c2->setAlpha(0.5);
  c2->setFillColor(Color::redColor());
  c2->fillRect(Rect(10, 0, 10, 10));
  EXPECT_NEAR(alphaAt(*c2, 15, 5), 0.5, 0.01);

  // A transparency layer applies its alpha once to overlapping shapes.
  auto c3 = Context::createBitmap({20, 20});
  // The two rectangles overlap at (7,7). Drawn each at 0.5 alpha, that pixel would reach 0.75, but
  // inside the layer it stays at 0.5.
  c3->beginTransparencyLayer(0.5);
  c3->setFillColor(Color::redColor());
  c3->fillRect(Rect(0, 0, 10, 10));
  c3->fillRect(Rect(5, 5, 10, 10));
  c3->endTransparencyLayer();
  EXPECT_NEAR(alphaAt(*c3, 7, 7), 0.5, 0.01);
}

TEST(ContextTest, GradientsHonourExtendOptions) {
  Gradient g = Gradient::withColors({Color::redColor(), Color::blueColor()});
  // The gradient runs from x=10 to x=30. Pixel 2 lies before the start and pixel 37 after the end,
  // so each option flag decides whether it is painted.
  struct Case {
    unsigned options;
    bool before, after;
  } cases[] = {{0, false, false},
               {kGradientDrawsBeforeStartLocation, true, false},
               {kGradientDrawsAfterEndLocation, false, true},
               {kGradientDrawsBeforeStartLocation | kGradientDrawsAfterEndLocation, true, true}};
  for (const Case& c : cases) {
    auto ctx = Context::createBitmap({40, 4});
    ctx->drawLinearGradient(g, {10, 0}, {30, 0}, c.options);
    EXPECT_EQ(alphaAt(*ctx, 2, 2) > 0, c.before) << c.options;
    EXPECT_EQ(alphaAt(*ctx, 37, 2) > 0, c.after) << c.options;
    // Pixel 20 is halfway between 10 and 30, so red and blue are each near 0.5 whatever the
    // options.
    Color mid = ctx->bitmap()->pixel(20, 2);
    EXPECT_NEAR(mid.red(), 0.5, 0.06);
    EXPECT_NEAR(mid.blue(), 0.5, 0.06);
  }
  auto ctx = Context::createBitmap({40, 40});
  // The radial gradient grows from radius 0 to 10 around (20,20). (1,1) is beyond radius 10 with
  // no extend option, so it stays clear. (20,28) is 8/10 of the way out, so it is mostly blue.
  ctx->drawRadialGradient(g, {20, 20}, 0, {20, 20}, 10, 0);
  EXPECT_GT(ctx->bitmap()->pixel(20, 20).red(), 0.9);
  EXPECT_EQ(alphaAt(*ctx, 1, 1), 0);
  EXPECT_GT(ctx->bitmap()->pixel(20, 28).blue(), 0.6);
}

TEST(ContextTest, ShadowIsOffsetAndBlurred) {
  auto ctx = Context::createBitmap({40, 40});
  // Blur 0 gives a hard black copy offset 10 points. The rectangle 5..15 casts a shadow over
  // 15..25, so pixel 22 is black and pixel 30 is clear. The red fill sits above its own shadow.
  ctx->setShadow({10, 10}, 0, Color::blackColor());
  ctx->setFillColor(Color::redColor());
  ctx->fillRect(Rect(5, 5, 10, 10));
  EXPECT_EQ(px(*ctx, 7, 7), kRed);
  EXPECT_EQ(px(*ctx, 22, 22), 0xff000000u);  // hard shadow, offset down-right
  EXPECT_EQ(alphaAt(*ctx, 30, 30), 0);

  auto blurred = Context::createBitmap({40, 40});
  blurred->setShadow({0, 0}, 6, Color::blackColor());
  blurred->setFillColor(Color::redColor());
  blurred->fillRect(Rect(10, 10, 20, 20));
  // Two pixels outside the rectangle's edge, a blur of 6 leaves a partial shadow, neither empty
  // nor solid.
  double outside = alphaAt(*blurred, 8, 20);
  EXPECT_GT(outside, 0.05);
  EXPECT_LT(outside, 0.6);
  // A null colour turns the shadow off, so nothing appears beyond the 2x2 square.
  blurred->setShadow({0, 0}, 0, std::nullopt);
  blurred->fillRect(Rect(0, 0, 2, 2));
  EXPECT_EQ(alphaAt(*blurred, 3, 3), 0);
}

TEST(ContextTest, CapInsetsKeepCapsWhileTheMiddleStretches) {
  // Caps of 3 on each side of the 9x9 image keep a 3-pixel red frame at any size. Only the blue
  // centre stretches to fill 40x20: red covers x 0..2 and 37..39 and y 0..2 and 17..19.
  auto img = framedImage()->resizableImage({3, 3, 3, 3});
  auto ctx = Context::createBitmap({40, 20});
  ctx->drawImage(*img, Rect(0, 0, 40, 20));
  struct Case {
    int x, y;
    std::uint32_t expected;
  } cases[] = {
      {0, 0, kRed},  {2, 10, kRed},  {3, 10, kBlue},  {36, 10, kBlue}, {37, 10, kRed},
      {20, 2, kRed}, {20, 3, kBlue}, {20, 16, kBlue}, {20, 17, kRed},  {39, 19, kRed},
  };
  for (const Case& c : cases) EXPECT_EQ(px(*ctx, c.x, c.y), c.expected) << c.x << "," << c.y;

  // Plain drawing scales everything; caps of a @2x image are in points.
  auto plain = Context::createBitmap({18, 18});
  // Without caps, the 9x9 image doubles to 18x18, so its 3-pixel frame becomes 6 pixels and x=4 is
  // still red.
  plain->drawImage(*framedImage(), Rect(0, 0, 18, 18));
  EXPECT_EQ(px(*plain, 4, 9), kRed);
  auto hi = Context::createBitmap({20, 20}, 2.0);
  // The @2x image is 4.5 points wide. Caps of 1.5 points are 3 of its pixels and land on 3 pixels
  // of the scale-2 context, so x=2 is red and x=3 is blue.
  hi->drawImage(*framedImage(2.0)->resizableImage({1.5, 1.5, 1.5, 1.5}), Rect(0, 0, 20, 20));
  EXPECT_EQ(px(*hi, 2, 20), kRed);
  EXPECT_EQ(px(*hi, 3, 20), kBlue);

  // One stretchable column: caps of 4 and 4.
  auto stretch = Context::createBitmap({30, 9});
  // With left cap 4, the right cap is 9 - 4 - 1 = 4 and column 4 alone stretches. Image columns
  // 0..3 land on pixels 0..3, column 4 fills 4..25, and columns 5..8 land on 26..29.
  stretch->drawImage(*framedImage()->stretchableImage(4, 0), Rect(0, 0, 30, 9));
  EXPECT_EQ(px(*stretch, 15, 4), kBlue);
  EXPECT_EQ(px(*stretch, 26, 4), kBlue);  // right cap starts with the centre's last column
  EXPECT_EQ(px(*stretch, 27, 4), kRed);
}

// A 9x9 image of one colour.
std::shared_ptr<Image> solidImage(std::uint32_t colour) {
  auto b = Bitmap::create(9, 9);
  for (int y = 0; y < 9; ++y) std::fill_n(b->row(y), 9, colour);
  return Image::withBitmap(b);
}

TEST(ContextTest, ScaledPicturesDrawnAgainShowTheirOwnPixels) {
  // Smoothed once and copied after: every drawing of a picture at a size,
  // with its caps, shows what its first did, wherever it lands on whole
  // pixels; pictures of the same size never stand in for each other.
  auto draw = [](const Image& image, Rect r, double alpha) {
    // Each draw starts from a fresh scale-2 context over an opaque background, so two draws of the
    // same case can be compared byte for byte.
    auto ctx = Context::createBitmap({50, 40}, 2.0);
    ctx->setFillColor(Color::rgba(0.2, 0.4, 0.6, 1));
    ctx->fillRect(Rect(0, 0, 50, 40));
    ctx->drawImage(image, r, alpha);
    return ctx->makeImage();
  };
  auto framed = framedImage();
  auto green = solidImage(0xff00ff00u);
  struct Case {
    std::shared_ptr<Image> image;
    Rect rect;
    double alpha;
  } cases[] = {
      {framed, Rect(2, 2, 18, 18), 1},
      {framed->resizableImage({3, 3, 3, 3}), Rect(2, 2, 18, 18), 1},
      {framed->resizableImage({3, 3, 3, 3}), Rect(2, 2, 40, 20), 0.5},
      {framed->resizableImage({2, 2, 2, 2}), Rect(2, 2, 40, 20), 1},
      {green, Rect(2, 2, 18, 18), 1},
      {framed, Rect(2, 2, 18, 18), 0.4},
  };
  std::vector<std::shared_ptr<Image>> first;
  for (const Case& c : cases) first.push_back(draw(*c.image, c.rect, c.alpha));
  // Redraws in reverse order, so each case follows different drawings than it did the first time.
  // Any stored scaled picture shown for the wrong case would change the bytes.
  for (std::size_t i = std::size(cases); i-- > 0;) {
    const auto again = draw(*cases[i].image, cases[i].rect, cases[i].alpha);
    EXPECT_EQ(std::memcmp(again->bitmap()->data(), first[i]->bitmap()->data(),
                          std::size_t(again->bitmap()->stride()) * again->bitmap()->height()),
              0)
        << "case " << i;
  }
  // Neighbouring cases differ by image, caps, size or alpha, and each must give different bytes.
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i)
    EXPECT_NE(std::memcmp(first[i]->bitmap()->data(), first[i + 1]->bitmap()->data(),
                          std::size_t(first[i]->bitmap()->stride()) * first[i]->bitmap()->height()),
              0)
        << "cases " << i << " and " << i + 1;
  // Elsewhere on whole pixels, the same pixels.
  const auto moved = draw(*framed, Rect(7, 11, 18, 18), 1);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 36; ++x)
      ASSERT_EQ(moved->bitmap()->row(22 + y)[14 + x], first[0]->bitmap()->row(4 + y)[4 + x]);
  // A picture let go and a new one of the same size: the new one shows.
  for (std::uint32_t colour : {kRed, kBlue, kRed}) {
    const auto shown = draw(*solidImage(colour), Rect(2, 2, 18, 18), 1);
    EXPECT_EQ(shown->bitmap()->row(20)[20], colour);
  }
}

TEST(ContextTest, PathsArcsAndMasks) {
  Path p;
  p.moveTo({0, 0});
  // Joins the two lines by an arc of radius 5 tangent to both; the following lineTo ends the path
  // at (10,10).
  p.addArcToPoint({10, 0}, {10, 10}, 5);
  p.lineTo({10, 10});
  Rect box = p.boundingBox();
  EXPECT_NEAR(box.maxX(), 10, 1e-9);
  EXPECT_NEAR(p.currentPoint().y, 10, 1e-9);
  Path circle = Path::arc({0, 0}, 10, 0, 2 * std::numbers::pi, true);
  circle.close();
  // (0,9) is 9 from the centre, inside radius 10; (8,8) is about 11.3 away, outside it.
  EXPECT_TRUE(circle.contains({0, 9}));
  EXPECT_FALSE(circle.contains({8, 8}));
  // Half circle clockwise on screen (y down) goes through the bottom.
  Path half = Path::arc({0, 0}, 10, 0, std::numbers::pi, true);
  EXPECT_NEAR(half.boundingBox().maxY(), 10, 1e-9);
  EXPECT_NEAR(half.boundingBox().minY(), 0, 1e-9);

  // The 2x1 mask has its first pixel opaque and its second left zero. Stretched over the 20x10
  // rectangle, it admits the left half and blocks the right half.
  auto mask = Bitmap::create(2, 1);
  mask->row(0)[0] = 0xff000000u;
  auto ctx = Context::createBitmap({20, 10});
  ctx->save();
  ctx->clipToMask(Rect(0, 0, 20, 10), *Image::withBitmap(mask));
  ctx->setFillColor(Color::redColor());
  ctx->fillAll();
  ctx->restore();
  EXPECT_EQ(px(*ctx, 2, 5), kRed);
  EXPECT_EQ(alphaAt(*ctx, 18, 5), 0);
}

TEST(ContextTest, ImageFromContextAndPNGFile) {
  auto ctx = Context::createBitmap({4, 3}, 2.0);
  // The @2x framed image tiles from the origin over a 4x3-point, 8x6-pixel bitmap. Pixel (0,0)
  // falls in its red frame and pixel (4,4) in its blue centre.
  ctx->setFillColor(Color::patternImage(framedImage(2.0)));
  ctx->fillAll();
  auto img = ctx->makeImage();
  EXPECT_EQ(img->scale(), 2);
  EXPECT_EQ(img->size(), (Size{4, 3}));
  // Pattern colours tile their image from the origin.
  EXPECT_EQ(img->bitmap()->row(0)[0], kRed);
  EXPECT_EQ(img->bitmap()->row(4)[4], kBlue);
  kit::TempDir dir;
  std::string path = (dir.path() / "out.png").string();
  ASSERT_TRUE(ctx->writePNG(path));
  auto back = Image::withContentsOfFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bitmap()->row(4)[4], kBlue);
  // Writing into a directory that does not exist reports failure.
  EXPECT_FALSE(ctx->writePNG((dir.path() / "no/such/dir.png").string()));
}

}  // namespace
}  // namespace gfx
