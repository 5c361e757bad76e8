#include <gtest/gtest.h>

#include "platform/gfx/context.h"
#include "platform/gfx/gradient.h"
#include "platform/ui/compositor.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/snapshot.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui::Color;
using ui::Rect;

// Counts its drawing; fills its bounds with its colour.
class CountingView : public ui::View {
 public:
  using View::View;
  void drawRect(gfx::Context& ctx, const Rect& rect) override {
    (void)rect;
    ++draws;
    ctx.setFillColor(colour);
    ctx.fillRect(bounds());
  }
  int draws = 0;
  Color colour = Color::hex(0x336699);
};

class RenderingTest : public uitest::UiTest {};

TEST_F(RenderingTest, LayerContentIsRedrawnExactlyWhenMarked) {
  auto root = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
  auto v = std::make_shared<CountingView>(Rect(10, 10, 40, 40));
  root->addSubview(v);
  ui::snapshotView(*root, 2);
  EXPECT_EQ(v->draws, 1);

  // Moving, fading or snapshotting again composites the kept pixels.
  v->setCenter({60, 60});
  v->setAlpha(0.5);
  auto moved = ui::snapshotView(*root, 2);
  EXPECT_EQ(v->draws, 1);
  EXPECT_GT(moved->bitmap()->pixel(120, 120).alpha(), 0.4);

  // A change the layer cannot see shows only once the view is marked.
  v->setAlpha(1);
  v->colour = Color::hex(0xcc3300);
  EXPECT_NEAR(ui::snapshotView(*root, 2)->bitmap()->pixel(120, 120).blue(), 0.6, 0.01);
  v->setNeedsDisplay();
  auto marked = ui::snapshotView(*root, 2);
  EXPECT_EQ(v->draws, 2);
  EXPECT_NEAR(marked->bitmap()->pixel(120, 120).red(), 0.8, 0.01);
  ui::snapshotView(*root, 2);
  EXPECT_EQ(v->draws, 2);

  // Another size or another scale draws it again, once.
  v->setBounds(Rect(0, 0, 30, 30));
  ui::snapshotView(*root, 2);
  ui::snapshotView(*root, 2);
  EXPECT_EQ(v->draws, 3);
  ui::snapshotView(*root, 1);
  EXPECT_EQ(v->draws, 4);

  // A layer too large to keep (a long page) is drawn into each frame.
  auto page = std::make_shared<CountingView>(Rect(0, 0, 400, 3000));
  root->addSubview(page);
  ui::snapshotView(*root, 2);
  ui::snapshotView(*root, 2);
  EXPECT_EQ(page->draws, 2);
}

TEST_F(RenderingTest, LabelLaysOutTextOnlyWhenTextFontOrWidthChange) {
  auto root = std::make_shared<ui::View>(Rect(0, 0, 200, 60));
  auto label = std::make_shared<ui::Label>(Rect(0, 0, 120, 30));
  label->setText("A song for the evening, and a long one");
  root->addSubview(label);
  auto layouts = [&] {
    ui::snapshotView(*root, 2);
    return label->textLayoutCount();
  };
  int base = layouts();
  EXPECT_GT(base, 0);

  struct Step {
    const char* what;
    std::function<void()> change;
    bool relays;
  } steps[] = {
      {"nothing", [] {}, false},
      {"marked only", [&] { label->setNeedsDisplay(); }, false},
      {"colour", [&] { label->setTextColor(Color::redColor()); }, false},
      {"moved",
       [&] {
         label->setCenter({80, 30});
       },
       false},
      {"same text", [&] { label->setText("A song for the evening, and a long one"); }, false},
      {"text", [&] { label->setText("Another song"); }, true},
      {"font", [&] { label->setFont(gfx::Font::boldSystemFont(15)); }, true},
      {"width", [&] { label->setBounds(Rect(0, 0, 90, 30)); }, true},
  };
  for (const Step& s : steps) {
    int before = label->textLayoutCount();
    s.change();
    int after = layouts();
    if (s.relays) {
      EXPECT_GT(after, before) << s.what;
    } else {
      EXPECT_EQ(after, before) << s.what;
    }
  }
}

TEST_F(RenderingTest, CompositorRedrawsOnlyWhatChanged) {
  auto root = std::make_shared<ui::View>(Rect(0, 0, 160, 120));
  root->setBackgroundColor(Color::whiteColor());
  std::vector<std::shared_ptr<CountingView>> cells;
  for (int i = 0; i < 4; ++i) {
    auto v = std::make_shared<CountingView>(Rect(10 + 40 * (i % 2), 10 + 50 * (i / 2), 30, 30));
    root->addSubview(v);
    cells.push_back(v);
  }
  ui::Compositor compositor(root, 2);
  compositor.render();
  ASSERT_EQ(compositor.damage().size(), 1u);
  EXPECT_EQ(compositor.damage()[0], Rect(0, 0, 320, 240));

  compositor.render();
  EXPECT_TRUE(compositor.damage().empty());

  cells[3]->colour = Color::hex(0x2a9d8f);
  cells[3]->setNeedsDisplay();
  compositor.render();
  ASSERT_EQ(compositor.damage().size(), 1u);
  EXPECT_TRUE(compositor.damage()[0].contains({110, 130}));
  EXPECT_LT(compositor.damage()[0].size.width * compositor.damage()[0].size.height, 80 * 80);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cells[static_cast<size_t>(i)]->draws, 1);

  // Moving a cell damages where it was and where it is; the frame matches
  // a snapshot drawn from scratch.
  cells[0]->setCenter({120, 100});
  cells[1]->setHidden(true);
  compositor.render();
  EXPECT_EQ(compositor.damage().size(), 3u);  // where cell 0 was and is, where cell 1 was
  auto fresh = ui::snapshotView(*root, 2);
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *fresh, 0), 0u);

  auto extra = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
  root->addSubview(extra);
  compositor.render();
  extra->removeFromSuperview();
  compositor.render();
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u);
}

TEST_F(RenderingTest, CompositorFramesMatchSnapshotsThroughTranslucentViews) {
  auto root = std::make_shared<ui::View>(Rect(0, 0, 200, 160));
  root->setBackgroundColor(Color::whiteColor());
  // A translucent view whose subview reaches past it, one holding a shape
  // drawn past its bounds, and views that draw nothing of their own.
  auto faded = std::make_shared<ui::View>(Rect(20, 20, 60, 40));
  faded->setBackgroundColor(Color::hex(0x264653));
  faded->setAlpha(0.5);
  auto over = std::make_shared<CountingView>(Rect(40, 20, 50, 50));
  faded->addSubview(over);
  root->addSubview(faded);
  auto shaped = std::make_shared<ui::View>(Rect(110, 30, 40, 40));
  shaped->setAlpha(0.6);
  auto shape = ui::ShapeLayer::make();
  shape->setFrame(Rect(0, 0, 40, 40));
  shape->setPath(gfx::Path::rect(Rect(-20, -20, 80, 80)));
  shape->setFillColor(Color::hex(0xe76f51));
  shaped->layer()->addSublayer(shape);
  root->addSubview(shaped);
  auto plain = std::make_shared<ui::View>(Rect(10, 100, 180, 50));
  auto empty = std::make_shared<ui::Label>(Rect(0, 0, 180, 20));
  plain->addSubview(empty);
  auto label = std::make_shared<ui::Label>(Rect(0, 25, 180, 20));
  label->setText("Twelve points");
  label->setAlpha(0.7);
  plain->addSubview(label);
  root->addSubview(plain);

  ui::Compositor compositor(root, 2);
  compositor.render();
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u);
  // Changed in part, the frame still matches one drawn whole.
  over->colour = Color::hex(0x2a9d8f);
  over->setNeedsDisplay();
  empty->setText("Now with a text");
  label->setText("");
  compositor.render();
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u);
}

TEST_F(RenderingTest, CompositorDamagesOnlyTheVisiblePartsOnceAnimationsEnd) {
  auto root = std::make_shared<ui::View>(Rect(0, 0, 160, 120));
  root->setBackgroundColor(Color::whiteColor());
  auto bar = std::make_shared<CountingView>(Rect(0, 0, 160, 20));
  root->addSubview(bar);
  // A clipping pane with a long row scrolled partly out of it.
  auto pane = std::make_shared<ui::View>(Rect(0, 20, 160, 100));
  pane->setClipsToBounds(true);
  root->addSubview(pane);
  auto row = std::make_shared<CountingView>(Rect(10, -30, 140, 200));
  pane->addSubview(row);
  auto fading = std::make_shared<CountingView>(Rect(100, 40, 30, 30));
  root->addSubview(fading);
  ui::Compositor compositor(root, 2);
  compositor.render();

  // While the fade runs every frame is composited whole; once its time is
  // over it shows its end value, even before its timer has run.
  ui::View::animate(0.3, [&] { fading->setAlpha(0.2); });
  compositor.render();
  ASSERT_EQ(compositor.damage().size(), 1u);
  EXPECT_EQ(compositor.damage()[0], Rect(0, 0, 320, 240));
  clock_.advance(0.5);
  compositor.render();
  ASSERT_FALSE(compositor.damage().empty());
  for (const Rect& d : compositor.damage()) EXPECT_LT(d.size.width * d.size.height, 320 * 240);
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u);
  compositor.render();
  EXPECT_TRUE(compositor.damage().empty());

  // Moving the row damages only the pane: the bar above stays as it was.
  row->setCenter({80, 60});
  compositor.render();
  for (const Rect& d : compositor.damage()) EXPECT_GE(d.minY(), 38) << d.minY();
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u);
  idle();
}

// A page taken out of a screen and another put in its place damage only
// where they show (cut by the pane that clips them), not all the screen; a
// view added and taken out again between two frames damages nothing.
TEST_F(RenderingTest, CompositorDamagesOnlyWhereSubviewsCameOrWent) {
  auto root = std::make_shared<ui::View>(Rect(0, 0, 160, 120));
  root->setBackgroundColor(Color::whiteColor());
  auto bar = std::make_shared<CountingView>(Rect(0, 0, 160, 20));
  root->addSubview(bar);
  auto screen = std::make_shared<ui::View>(Rect(0, 20, 160, 100));
  root->addSubview(screen);
  auto pane = std::make_shared<ui::View>(Rect(0, 10, 160, 60));
  pane->setClipsToBounds(true);
  screen->addSubview(pane);
  auto page = std::make_shared<CountingView>(Rect(10, 20, 100, 80));
  pane->addSubview(page);
  ui::Compositor compositor(root, 2);
  compositor.render();

  auto next = std::make_shared<CountingView>(Rect(20, 10, 60, 30));
  next->colour = Color::hex(0xe76f51);
  page->removeFromSuperview();
  pane->addSubview(next);
  compositor.render();
  // Where the old page showed inside the pane (x 10..110, y 50..90 of the
  // root) and where the new one shows (x 20..80, y 40..70), at scale 2.
  ASSERT_EQ(compositor.damage().size(), 1u);
  EXPECT_EQ(compositor.damage()[0], Rect(20, 80, 200, 100));
  EXPECT_EQ(bar->draws, 1);
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u);

  auto passing = std::make_shared<CountingView>(Rect(0, 0, 160, 100));
  screen->addSubview(passing);
  passing->removeFromSuperview();
  compositor.render();
  EXPECT_TRUE(compositor.damage().empty());

  // Replacing a layer and moving one to another superlayer damage where
  // each showed and shows.
  auto swapped = ui::Layer::make();
  swapped->setFrame(Rect(0, 0, 30, 30));
  swapped->setBackgroundColor(Color::hex(0x2a9d8f));
  screen->layer()->replaceSublayer(pane->layer().get(), swapped);
  compositor.render();
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u);
  root->layer()->addSublayer(swapped);
  compositor.render();
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u);
  EXPECT_EQ(bar->draws, 1);
}

// An opaque picture with a gradient and a translucent corner, made at
// one pixel per point.
std::shared_ptr<gfx::Image> backdrop(bool translucentCorner) {
  auto ctx = gfx::Context::createBitmap({40, 30}, 1, true);
  gfx::Gradient gradient({{0, Color::hex(0x264653)}, {1, Color::hex(0xe9c46a)}});
  ctx->drawLinearGradient(gradient, {0, 0}, {40, 30});
  if (translucentCorner) ctx->clearRect(Rect(0, 0, 4, 4));
  return ctx->makeImage();
}

TEST_F(RenderingTest, CompositorFramesUnderAnOpaqueBackdropMatchSnapshots) {
  for (bool translucentCorner : {false, true}) {
    auto root = std::make_shared<ui::View>(Rect(0, 0, 160, 120));
    root->setBackgroundColor(Color::hex(0x336699));
    auto hidden = std::make_shared<CountingView>(Rect(20, 30, 40, 40));
    root->addSubview(hidden);
    // A stretched picture behind a clipping pane of translucent rows, as a
    // screen's background behind a scrolling list.
    auto picture = std::make_shared<ui::ImageView>(Rect(0, 20, 160, 100));
    picture->setImage(backdrop(translucentCorner));
    root->addSubview(picture);
    auto pane = std::make_shared<ui::View>(Rect(0, 20, 150, 100));
    pane->setClipsToBounds(true);
    root->addSubview(pane);
    std::vector<std::shared_ptr<CountingView>> rows;
    for (int i = 0; i < 4; ++i) {
      auto row = std::make_shared<CountingView>(Rect(10, 35.5 * i, 130, 30));
      row->colour = Color::rgba(0, 0, 0, 0.3 + 0.15 * i);
      pane->addSubview(row);
      rows.push_back(row);
    }
    auto label = std::make_shared<ui::Label>(Rect(20, 5, 100, 20));
    label->setText("Over the rows");
    pane->addSubview(label);

    ui::Compositor compositor(root, 2);
    int drawnUnder = 0;
    for (int step = 0; step < 6; ++step) {
      pane->setBounds(Rect(0, 13.5 * step, 150, 100));
      if (step == 3) label->setText("A new text");
      hidden->setNeedsDisplay();
      const int before = hidden->draws;
      compositor.render();
      if (step > 0) drawnUnder += hidden->draws - before;
      EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u)
          << "step " << step << (translucentCorner ? " with a translucent corner" : "");
    }
    // The view under an opaque picture is left out once the picture is
    // stored; under one that lets it show through it is drawn.
    if (translucentCorner) {
      EXPECT_GT(drawnUnder, 0);
    } else {
      EXPECT_EQ(drawnUnder, 0);
    }
  }
}

// A picture at two pixels per point with translucent stripes and an opaque
// one, each at the given size in points.
std::shared_ptr<gfx::Image> stripes(ui::Size size, bool opaque) {
  auto ctx = gfx::Context::createBitmap(size, 2, opaque);
  gfx::Gradient gradient({{0, Color::hex(0xe76f51)}, {1, Color::rgba(0.1, 0.6, 0.5, opaque ? 1 : 0.4)}});
  ctx->drawLinearGradient(gradient, {0, 0}, {size.width, size.height / 3});
  if (!opaque) ctx->clearRect(Rect(size.width / 3, 0, 2.25, size.height));
  return ctx->makeImage();
}

TEST_F(RenderingTest, ImagesOffWholePixelsShowAsDrawnStraightFrameAfterFrame) {
  // An image of 27.5 points centred in 28 (a quarter point, half a pixel,
  // off the grid), a stretched one and an opaque one on whole pixels, over
  // translucent fills, in a clipping pane that scrolls.
  auto root = std::make_shared<ui::View>(Rect(0, 0, 120, 90));
  root->setBackgroundColor(Color::hex(0x336699));
  auto pane = std::make_shared<ui::View>(Rect(0, 10, 120, 80));
  pane->setClipsToBounds(true);
  root->addSubview(pane);
  auto fill = std::make_shared<ui::View>(Rect(0, 0, 120, 200));
  fill->setBackgroundColor(Color::white(0, 0.6));
  pane->addSubview(fill);
  auto centred = std::make_shared<ui::ImageView>(Rect(8, 4, 28, 60));
  centred->setContentMode(ui::ContentMode::Top);
  centred->setClipsToBounds(true);
  centred->setImage(stripes({27.5, 90}, false));
  pane->addSubview(centred);
  auto stretched = std::make_shared<ui::ImageView>(Rect(40.25, 7.5, 30.5, 41));
  stretched->setImage(stripes({27.5, 4}, false));
  pane->addSubview(stretched);
  auto opaque = std::make_shared<ui::ImageView>(Rect(75, 12, 40, 30));
  opaque->setImage(stripes({40, 30}, true));
  pane->addSubview(opaque);

  // The same drawn straight into one bitmap.
  auto straight = [&] {
    auto ctx = gfx::Context::createBitmap(root->bounds().size, 2);
    ctx->setFillColor(Color::hex(0x336699));
    ctx->fillRect(root->bounds());
    ctx->clipToRect(pane->frame());
    ctx->translate(0, pane->frame().origin.y - pane->bounds().origin.y);
    ctx->setFillColor(Color::white(0, 0.6));
    ctx->fillRect(fill->frame());
    for (const auto& v : {centred, stretched, opaque}) {
      ctx->save();
      if (v->clipsToBounds()) ctx->clipToRect(v->frame());
      ctx->drawImage(*v->image(), ui::contentRect(v->contentMode(), v->image()->size(), v->frame()));
      ctx->restore();
    }
    return ctx->makeImage();
  };

  ui::Compositor compositor(root, 2);
  // Off by a quarter point, the clipping view's top edge and its image's
  // cross the same pixels in part.
  for (double y : {0.0, 0.0, 3.0, 7.5, 7.25, -0.25, 0.75, 20.0}) {
    pane->setBounds(Rect(0, y, 120, 80));
    compositor.render();
    EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *straight(), 0), 0u) << "at " << y;
  }
}

TEST_F(RenderingTest, PicturesRepeatedOnTheSameFractionsOfAPixelShareWhatTheyShow) {
  // One picture stretched to one size in a row, on three fractions of a
  // pixel in turn, and once at another size: each shows as drawn straight.
  auto root = std::make_shared<ui::View>(Rect(0, 0, 120, 40));
  root->setBackgroundColor(Color::hex(0x336699));
  auto picture = stripes({27.5, 4}, false);
  std::vector<std::shared_ptr<ui::ImageView>> views;
  for (int i = 0; i < 7; ++i) {
    auto v = std::make_shared<ui::ImageView>(
        Rect(2 + 16.5 * i, 3.25 + 0.25 * (i % 3), i == 6 ? 11.75 : 10.5, 7.25));
    v->setImage(picture);
    root->addSubview(v);
    views.push_back(v);
  }
  auto straight = [&] {
    auto ctx = gfx::Context::createBitmap(root->bounds().size, 2);
    ctx->setFillColor(Color::hex(0x336699));
    ctx->fillRect(root->bounds());
    for (const auto& v : views) ctx->drawImage(*picture, v->frame());
    return ctx->makeImage();
  };
  ui::Compositor compositor(root, 2);
  compositor.render();
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *straight(), 0), 0u);
  // Moved onto another fraction, one shows what it shows there.
  views[0]->setFrame(Rect(2, 3.5, 10.5, 7.25));
  compositor.render();
  EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *straight(), 0), 0u);
}

TEST_F(RenderingTest, WhatAnOpaquePictureHidesIsNotPaintedBeforeIt) {
  // Pages swapped over an opaque backdrop, as a paging screen's: each has a
  // translucent panel, a view wholly under an opaque photo (new with its
  // page, shown pixel for pixel) and one partly under it, and a label over
  // the photo.
  auto root = std::make_shared<ui::View>(Rect(0, 0, 160, 200));
  auto backdropView = std::make_shared<ui::ImageView>(root->bounds());
  backdropView->setImage(backdrop(false));
  root->addSubview(backdropView);
  std::shared_ptr<ui::View> page;
  std::shared_ptr<CountingView> hidden, across;
  ui::Compositor compositor(root, 2);
  for (int n = 0; n < 4; ++n) {
    if (page) page->removeFromSuperview();
    page = std::make_shared<ui::View>(Rect(0, 20, 160, 180));
    auto panel = std::make_shared<ui::View>(Rect(10, 10, 140, 160));
    panel->setBackgroundColor(Color::white(0, 0.2 + 0.1 * n));
    page->addSubview(panel);
    hidden = std::make_shared<CountingView>(Rect(30, 50, 40, 30));
    page->addSubview(hidden);
    across = std::make_shared<CountingView>(Rect(90 - 10 * n, 30, 60, 50));
    across->colour = Color::rgba(0.9, 0.5, 0.1, 0.5);
    page->addSubview(across);
    auto photo = std::make_shared<ui::ImageView>(Rect(15, 40, 130, 60));
    photo->setImage(stripes({130, 60}, true));
    page->addSubview(photo);
    auto label = std::make_shared<ui::Label>(Rect(20, 70, 120, 20));
    label->setText("Page " + std::to_string(n));
    page->addSubview(label);
    // Half the time the page comes in a step off the grid, where the photo
    // covers no whole pixels the same way and is drawn as usual.
    root->addSubview(page);
    if (n == 2) page->setFrame(Rect(0.25, 20, 160, 180));
    compositor.render();
    EXPECT_EQ(hidden->draws, n == 2 ? 1 : 0) << "page " << n;
    EXPECT_EQ(across->draws, 1) << "page " << n;
    EXPECT_EQ(ui::countDifferentPixels(*compositor.image(), *ui::snapshotView(*root, 2), 0), 0u)
        << "page " << n;
  }
}

TEST_F(RenderingTest, LabelsOffWholePixelsShowTheSameDrawnStraightAsFromTheirStores) {
  // Labels a fraction of a pixel off the grid, in sizes that end part way
  // through a pixel and cut through their glyphs, over a gradient, a
  // translucent band and plain colour, one in a pane whose clip is off the
  // grid too (drawn through its store there).
  auto root = std::make_shared<ui::View>(Rect(0, 0, 160, 120));
  root->setBackgroundColor(Color::hex(0x336699));
  auto backdrop = std::make_shared<ui::ImageView>(Rect(0, 0, 160, 30));
  backdrop->setImage(stripes({160, 30}, false));
  root->addSubview(backdrop);
  auto band = std::make_shared<CountingView>(Rect(0, 30, 160, 50));
  band->colour = Color::rgba(0.9, 0.5, 0.3, 0.6);
  root->addSubview(band);
  auto pane = std::make_shared<ui::View>(Rect(0, 90.3, 160, 20.2));
  pane->setClipsToBounds(true);
  root->addSubview(pane);
  struct Spec {
    Rect frame;
    double size;
    Color colour;
    ui::TextAlignment alignment;
    int lines;
  };
  const Spec specs[] = {
      {Rect(3.3, 2.7, 70.4, 9.3), 12, Color::blackColor(), ui::TextAlignment::Left, 1},
      {Rect(80.25, 5.1, 60.6, 20.45), 9, Color::rgba(1, 1, 1, 0.7), ui::TextAlignment::Center, 1},
      {Rect(10.6, 33.35, 50.3, 40.3), 11, Color::hex(0x2a9d8f), ui::TextAlignment::Right, 0},
      {Rect(70.15, 41.8, 80.9, 11.1), 14, Color::rgba(0, 0, 0, 0.5), ui::TextAlignment::Left, 1},
      {Rect(12.4, 3.3, 120.3, 13.35), 13, Color::whiteColor(), ui::TextAlignment::Left, 1},
  };
  std::vector<std::shared_ptr<ui::Label>> labels;
  for (std::size_t i = 0; i < std::size(specs); ++i) {
    const Spec& s = specs[i];
    auto label = std::make_shared<ui::Label>(s.frame);
    label->setText(i == 2 ? "Three lines of a longer text that wraps" : "Gjy Ågot ellipsized text");
    label->setFont(gfx::Font::systemFont(s.size));
    label->setTextColor(s.colour);
    label->setTextAlignment(s.alignment);
    label->setNumberOfLines(s.lines);
    (i == 4 ? pane : root)->addSubview(label);
    labels.push_back(label);
  }
  // An opaque picture over part of two of them: what lies below is drawn
  // with the part it hides cut out of the clip.
  auto picture = std::make_shared<ui::ImageView>(Rect(40, 45, 40, 40));
  picture->setImage(stripes({40, 40}, true));
  root->addSubview(picture);

  // Drawn straight in the first frame; from the stores they make then in a
  // frame of another compositor, and in a snapshot.
  ui::Compositor first(root, 2);
  first.render();
  ui::Compositor again(root, 2);
  again.render();
  EXPECT_EQ(ui::countDifferentPixels(*first.image(), *again.image(), 0), 0u);
  EXPECT_EQ(ui::countDifferentPixels(*first.image(), *ui::snapshotView(*root, 2), 0), 0u);

  // A label drawn straight that changes is drawn again where it was.
  labels[0]->setText("Changed");
  labels[3]->setTextColor(Color::hex(0xe76f51));
  band->colour = Color::rgba(0.2, 0.8, 0.3, 0.5);
  band->setNeedsDisplay();
  first.render();
  EXPECT_EQ(ui::countDifferentPixels(*first.image(), *ui::snapshotView(*root, 2), 0), 0u);
  ui::Compositor third(root, 2);
  third.render();
  EXPECT_EQ(ui::countDifferentPixels(*first.image(), *third.image(), 0), 0u);
}

}  // namespace
