/*
 * Renders view trees into bitmaps and checks the result two ways. One test compares a composed
 * tree against a stored PNG through kit::expectMatchesReference. The other reads single pixels to
 * prove clipping, alpha and hidden views. makeTree builds the composed scene from a custom-drawn
 * gradient view, a bordered clipping card, an image view, a label and a rotated translucent view.
 */
#include "platform/ui/snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/gfx/context.h"
#include "platform/gfx/gradient.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "tests/kit/ui/reference.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui::Color;
using ui::Rect;

std::string referencePath(const std::string& name) {
  const char* dir = std::getenv("KVT_SOURCE_DIR");
  // A set KVT_SOURCE_DIR wins over the compiled-in directory, even when it is empty, in which case
  // the path starts at "/tests".
  std::string root = dir ? dir : KVT_UI_SOURCE_DIR;
  return root + "/tests/ui/reference/" + name;
}

class GradientView : public ui::View {
 public:
  using View::View;
  // The rect argument is ignored, so the whole width is repainted from the left edge to
  // bounds().size.width on every draw.
  void drawRect(gfx::Context& ctx, const Rect& rect) override {
    (void)rect;
    auto g = gfx::Gradient::withColors({Color::hex(0x1e3c72), Color::hex(0xf0a030)});
    ctx.drawLinearGradient(g, {0, 0}, {bounds().size.width, 0});
  }
};

// A 16x16 point checker image at scale 2.
std::shared_ptr<gfx::Image> checker() {
  // At scale 2 the bitmap is 32x32 pixels. The teal fill is overpainted white in the top-left and
  // bottom-right quadrants, giving a 2x2 checker.
  auto ctx = gfx::Context::createBitmap({16, 16}, 2);
  ctx->setFillColor(Color::hex(0x2a9d8f));
  ctx->fillRect(Rect(0, 0, 16, 16));
  ctx->setFillColor(Color::whiteColor());
  ctx->fillRect(Rect(0, 0, 8, 8));
  ctx->fillRect(Rect(8, 8, 8, 8));
  return ctx->makeImage();
}

std::shared_ptr<ui::View> makeTree() {
  auto root = std::make_shared<ui::View>(Rect(0, 0, 160, 120));
  root->setBackgroundColor(Color::white(0.95));

  auto gradient = std::make_shared<GradientView>(Rect(0, 0, 160, 30));
  root->addSubview(gradient);

  auto card = std::make_shared<ui::View>(Rect(10, 40, 140, 70));
  card->setBackgroundColor(Color::whiteColor());
  card->layer()->setCornerRadius(10);
  card->layer()->setBorderWidth(2);
  card->layer()->setBorderColor(Color::hex(0xc0392b));
  // Clipping makes the 10-point rounded corners cut through the card's subviews as well as its
  // background.
  card->setClipsToBounds(true);
  root->addSubview(card);

  auto image = std::make_shared<ui::ImageView>(checker());
  // The square 16-point image in a square 32-point frame scales by 2 under aspect fit and leaves
  // no letterbox.
  image->setFrame(Rect(8, 8, 32, 32));
  image->setContentMode(ui::ContentMode::ScaleAspectFit);
  card->addSubview(image);

  auto label = std::make_shared<ui::Label>(Rect(48, 8, 84, 20));
  label->setText("Hello, stage");
  label->setFont(gfx::Font::boldSystemFont(12));
  label->setTextColor(Color::hex(0x222222));
  card->addSubview(label);

  auto faded = std::make_shared<ui::View>(Rect(48, 36, 40, 20));
  faded->setBackgroundColor(Color::blueColor());
  faded->setAlpha(0.5);
  faded->setTransform(ui::AffineTransform::makeRotation(0.2));
  card->addSubview(faded);
  return root;
}

class SnapshotTest : public uitest::UiTest {};

TEST_F(SnapshotTest, TreeMatchesTheReference) {
  auto tree = makeTree();
  // With no scale given, the 160x120-point tree comes back as 320x240 pixels, so the default here
  // is 2 pixels per point.
  auto image = ui::snapshotView(*tree);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(320, image->pixelWidth());
  EXPECT_EQ(240, image->pixelHeight());

  kit::Budget budget;
  budget.pixels = 40;
  kit::expectMatchesReference(*image, referencePath("view_tree.png"), budget);
}

// Layout of the 40x40 white root: a 20x20 clipping view top-left holding a 40x40 red child, a
// half-transparent black square bottom-right and a hidden blue square bottom-left.
TEST_F(SnapshotTest, PixelsShowClippingAlphaAndHiddenViews) {
  auto root = std::make_shared<ui::View>(Rect(0, 0, 40, 40));
  root->setBackgroundColor(Color::whiteColor());
  auto clip = std::make_shared<ui::View>(Rect(0, 0, 20, 20));
  clip->setClipsToBounds(true);
  auto big = std::make_shared<ui::View>(Rect(0, 0, 40, 40));
  big->setBackgroundColor(Color::redColor());
  clip->addSubview(big);
  root->addSubview(clip);
  auto half = std::make_shared<ui::View>(Rect(20, 20, 20, 20));
  half->setBackgroundColor(Color::blackColor());
  half->setAlpha(0.5);
  root->addSubview(half);
  auto hidden = std::make_shared<ui::View>(Rect(0, 20, 20, 20));
  hidden->setBackgroundColor(Color::blueColor());
  hidden->setHidden(true);
  root->addSubview(hidden);

  // Scale 1 makes pixel coordinates equal point coordinates, so the probes below read the views
  // directly.
  auto image = ui::snapshotView(*root, 1);
  ASSERT_NE(nullptr, image);
  const auto& bm = *image->bitmap();
  EXPECT_EQ(Color::redColor(), bm.pixel(5, 5));
  EXPECT_EQ(Color::whiteColor(), bm.pixel(30, 5));  // clipped away
  EXPECT_EQ(Color::whiteColor(), bm.pixel(5, 30));  // hidden
  Color grey = bm.pixel(30, 30);
  // Black at alpha 0.5 over white gives red 0.5, with 0.02 allowed for rounding.
  EXPECT_NEAR(0.5, grey.red(), 0.02);
  // A default-constructed View yields no image at all.
  EXPECT_EQ(nullptr, ui::snapshotView(*std::make_shared<ui::View>(), 1));
}

}  // namespace
