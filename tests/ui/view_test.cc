/*
 * Tests core view geometry and behaviour: autoresizing masks, frame versus bounds under
 * transforms, point and rect conversion, subview order mirrored in layers, tag lookup, deferred
 * layout, hit testing and first-responder text input. Small View subclasses count layouts, record
 * touches, redirect hit tests or collect typed text. Hit-test and text tests put views in a Window
 * and feed input through DeviceInput.
 */
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/device_input.h"
#include "platform/ui/window.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui::Point;
using ui::Rect;
using ui::View;

class ViewTest : public uitest::UiTest {};

// Compares each component within 1e-6, because transformed and proportional frames carry
// floating-point error, and names the case on failure.
void expectRect(const Rect& expected, const Rect& actual, const std::string& what) {
  EXPECT_NEAR(expected.origin.x, actual.origin.x, 1e-6) << what;
  EXPECT_NEAR(expected.origin.y, actual.origin.y, 1e-6) << what;
  EXPECT_NEAR(expected.size.width, actual.size.width, 1e-6) << what;
  EXPECT_NEAR(expected.size.height, actual.size.height, 1e-6) << what;
}

// The parent grows 100 wider and 50 taller. The child's margins are 10 left, 60 right, 20 top and
// 40 bottom. Each flexible part takes a share of the growth in proportion to its current size.
// Flexible left margin alone takes all 100 (x 110). Left margin plus width split it 10:30, giving
// x 35 and width 105. All three horizontal parts together simply double (20, 60).
TEST_F(ViewTest, AutoresizingMasksFollowTheSuperviewsSize) {
  using namespace ui;
  struct Case {
    const char* name;
    unsigned mask;
    Rect expected;  // child (10, 20, 30, 40) after the parent goes 100x100 -> 200x150
  };
  // Both side margins flexible: the left one gets 100 × 10 / 70 ≈ 14.29 of the extra width, so x ≈
  // 24.29.
  const double l = 10 + 100.0 * 10 / 70;
  // Top and bottom flexible: the top gets 50 × 20 / 60 ≈ 16.67 of the extra height, so y ≈ 36.67.
  const double t = 20 + 50.0 * 20 / 60;
  const Case cases[] = {
      {"none", kAutoresizingNone, Rect(10, 20, 30, 40)},
      {"right margin", kAutoresizingFlexibleRightMargin, Rect(10, 20, 30, 40)},
      {"left margin", kAutoresizingFlexibleLeftMargin, Rect(110, 20, 30, 40)},
      {"width", kAutoresizingFlexibleWidth, Rect(10, 20, 130, 40)},
      {"width and height", kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight,
       Rect(10, 20, 130, 90)},
      {"both side margins", kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin,
       Rect(l, 20, 30, 40)},
      {"top and bottom margins", kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin,
       Rect(10, t, 30, 40)},
      {"left margin and width", kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleWidth,
       Rect(35, 20, 105, 40)},
      {"all horizontal",
       kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleWidth |
           kAutoresizingFlexibleRightMargin,
       Rect(20, 20, 60, 40)},
      {"bottom margin", kAutoresizingFlexibleBottomMargin, Rect(10, 20, 30, 40)},
      {"top margin", kAutoresizingFlexibleTopMargin, Rect(10, 70, 30, 40)},
  };
  for (const auto& c : cases) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(Rect(10, 20, 30, 40));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(Rect(0, 0, 200, 150));
    expectRect(c.expected, child->frame(), c.name);
    // Back to the old size restores the old frame.
    parent->setBounds(Rect(0, 0, 100, 100));
    expectRect(Rect(10, 20, 30, 40), child->frame(), std::string(c.name) + " (back)");
  }
}

TEST_F(ViewTest, AutoresizingReachesGrandchildrenAndCanBeTurnedOff) {
  using namespace ui;
  auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto child = std::make_shared<View>(Rect(0, 0, 100, 50));
  auto grandchild = std::make_shared<View>(Rect(0, 0, 100, 10));
  child->setAutoresizingMask(kAutoresizingFlexibleWidth);
  grandchild->setAutoresizingMask(kAutoresizingFlexibleWidth);
  parent->addSubview(child);
  child->addSubview(grandchild);
  // Child widens from 100 to 300, and that change in turn widens the grandchild to 300.
  parent->setFrame(Rect(0, 0, 300, 100));
  EXPECT_EQ(300, grandchild->frame().size.width);

  parent->setAutoresizesSubviews(false);
  // With autoresizing off on the parent, the child keeps its 300 width even though the parent
  // drops to 50.
  parent->setFrame(Rect(0, 0, 50, 100));
  EXPECT_EQ(300, child->frame().size.width);
}

TEST_F(ViewTest, FrameBoundsCentreAndTransform) {
  auto v = std::make_shared<View>(Rect(10, 20, 100, 50));
  EXPECT_EQ(Point(60, 45), v->center());
  v->setTransform(ui::AffineTransform::makeScale(2, 2));
  // Scaling by 2 about the centre (60, 45) doubles the frame to 200x100 around it, giving origin
  // (−40, −5), while bounds stay untransformed.
  expectRect(Rect(-40, -5, 200, 100), v->frame(), "scaled frame");
  EXPECT_EQ(Rect(0, 0, 100, 50), v->bounds());
  v->setTransform(ui::AffineTransform::identity());
  v->setCenter(Point(50, 50));
  // With identity again, centre (50, 50) of a 100x50 view puts its origin at (0, 25).
  expectRect(Rect(0, 25, 100, 50), v->frame(), "moved");
}

TEST_F(ViewTest, CoordinateConversionThroughBoundsAndTransforms) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto a = std::make_shared<View>(Rect(10, 10, 200, 200));
  auto b = std::make_shared<View>(Rect(20, 30, 50, 50));
  root->addSubview(a);
  a->addSubview(b);
  a->setBounds(Rect(0, 100, 200, 200));  // scrolled down by 100
  // b's origin is (20, 30) in a's bounds space. Subtracting a's bounds origin gives (20, −70), and
  // adding a's frame origin gives (30, −60) in root.
  EXPECT_EQ(Point(30, -60), b->convertPointTo(Point(0, 0), root.get()));
  EXPECT_EQ(Point(0, 0), b->convertPointFrom(Point(30, -60), root.get()));

  b->setTransform(ui::AffineTransform::makeScale(2, 2));  // about its centre (45, 55) in a
  // The scale about b's centre (45, 55) maps (20, 30) to 45 + 2 × (20 − 45) = −5 and 55 + 2 × (30
  // − 55) = 5.
  Point p = b->convertPointTo(Point(0, 0), a.get());
  EXPECT_NEAR(-5, p.x, 1e-9);
  EXPECT_NEAR(5, p.y, 1e-9);
  Point back = b->convertPointFrom(p, a.get());
  EXPECT_NEAR(0, back.x, 1e-9);
  EXPECT_NEAR(0, back.y, 1e-9);
  Rect r = b->convertRectTo(b->bounds(), a.get());
  expectRect(Rect(-5, 5, 100, 100), r, "rect in a");
}

TEST_F(ViewTest, SubviewOrderKeepsTheLayersInStep) {
  auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
  parent->addSubview(a);
  parent->addSubview(b);
  parent->insertSubview(c, 0);           // c a b
  parent->bringSubviewToFront(c.get());  // a b c
  parent->sendSubviewToBack(b.get());    // b a c
  parent->exchangeSubviews(0, 2);        // c a b
  std::vector<View*> order;
  for (auto& v : parent->subviews()) order.push_back(v.get());
  EXPECT_EQ((std::vector<View*>{c.get(), a.get(), b.get()}), order);
  // Each reorder must move the matching layer too, so sublayer i is always subview i's layer.
  ASSERT_EQ(3u, parent->layer()->sublayers().size());
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(parent->subviews()[i]->layer(), parent->layer()->sublayers()[i]) << i;

  // Moving a view to another superview takes it out of the first.
  auto other = std::make_shared<View>();
  other->addSubview(a);
  EXPECT_EQ(2u, parent->subviews().size());
  EXPECT_EQ(other.get(), a->superview());
  EXPECT_EQ(other->layer().get(), a->layer()->superlayer());
  // A view cannot be put inside itself.
  a->addSubview(other);
  // other is a's superview, so adding it under a would form a loop; the call leaves other without
  // a superview.
  EXPECT_EQ(nullptr, other->superview());
}

TEST_F(ViewTest, ViewWithTagFindsSelfOrDescendant) {
  auto root = std::make_shared<View>();
  auto child = std::make_shared<View>();
  auto deep = std::make_shared<View>();
  child->setTag(7);
  deep->setTag(9);
  root->addSubview(child);
  child->addSubview(deep);
  // deep is found through child, one level further down than the direct subviews.
  EXPECT_EQ(deep, root->viewWithTag(9));
  EXPECT_EQ(child, root->viewWithTag(7));
  EXPECT_EQ(nullptr, root->viewWithTag(3));
}

class LayoutCountingView : public View {
 public:
  using View::View;
  // Counts calls without calling the base, so only the layout passes themselves are measured.
  void layoutSubviews() override { ++layouts; }
  int layouts = 0;
};

TEST_F(ViewTest, LayoutRunsOnceOnTheNextLoopTurnOrWhenAsked) {
  auto window = std::make_shared<ui::Window>(Rect(0, 0, 320, 480));
  auto v = std::make_shared<LayoutCountingView>(Rect(0, 0, 10, 10));
  window->addSubview(v);
  idle();
  // Counted from after the first idle, since joining the window can already trigger layout.
  int base = v->layouts;
  v->setNeedsLayout();
  v->setNeedsLayout();
  // Both requests are pending but nothing runs until the loop turns, and then they run once
  // together.
  EXPECT_EQ(base, v->layouts);
  idle();
  EXPECT_EQ(base + 1, v->layouts);

  v->setFrame(Rect(0, 0, 20, 20));  // a new size asks for layout
  v->layoutIfNeeded();
  EXPECT_EQ(base + 2, v->layouts);
  // The first call cleared the pending flag, so a second call does no layout.
  v->layoutIfNeeded();
  EXPECT_EQ(base + 2, v->layouts);
}

// Takes no touches itself but answers a hit with another view, like a strip
// that forwards drags beside it to a scroller.
class ForwardingHitView : public View {
 public:
  ForwardingHitView(const Rect& frame, std::shared_ptr<View> target)
      : View(frame), target_(std::move(target)) {}
  ui::ViewPtr hitTest(Point p, const ui::Event* event) override {
    // Answers for the whole of its own bounds, even where its subviews lie, and is consulted
    // regardless of its interaction flag.
    return pointInside(p, event) ? target_ : nullptr;
  }

 private:
  std::shared_ptr<View> target_;
};

class TouchRecorder : public View {
 public:
  using View::View;
  void touchesBegan(const ui::TouchSet& t, const ui::Event& e) override {
    ++began;
    where = t.front()->locationInView(this);
    View::touchesBegan(t, e);
  }
  void touchesEnded(const ui::TouchSet&, const ui::Event&) override { ++ended; }
  int began = 0;
  int ended = 0;
  Point where;
};

// The overlay covers the strip's whole row and sits above it. Any point in the overlay resolves to
// the strip, even at x 10, far left of the strip at x 100.
TEST_F(ViewTest, HitTestOverrideOnANonInteractiveView) {
  auto window = std::make_shared<ui::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto strip = std::make_shared<TouchRecorder>(Rect(100, 15, 50, 50));
  auto overlay = std::make_shared<ForwardingHitView>(Rect(0, 15, 320, 50), strip);
  overlay->setUserInteractionEnabled(false);
  window->addSubview(strip);
  window->addSubview(overlay);

  // Beside the strip, inside the overlay: the override answers the strip.
  EXPECT_EQ(strip, window->hitTest(Point(10, 30), nullptr));
  EXPECT_EQ(strip, window->hitTest(Point(120, 30), nullptr));
  // Outside the overlay: the window itself.
  EXPECT_EQ(window, window->hitTest(Point(10, 200), nullptr));

  ui::DeviceInput input;
  ASSERT_TRUE(input.tap(Point(10, 30)));
  EXPECT_EQ(1, strip->began);
  EXPECT_EQ(1, strip->ended);
  // The tap at (10, 30) reaches the strip at local (10 − 100, 30 − 15) = (−90, 15).
  EXPECT_EQ(Point(-90, 15), strip->where);

  // Without the override a non-interactive view lets the touch through.
  auto plain = std::make_shared<View>(Rect(0, 300, 320, 100));
  auto below = std::make_shared<View>(Rect(0, 300, 320, 100));
  // below sits under the overlay, and plain goes on top with the same frame, so it is the first
  // candidate at (10, 350).
  window->insertSubviewBelow(below, overlay.get());
  window->addSubview(plain);
  plain->setUserInteractionEnabled(false);
  EXPECT_EQ(below, window->hitTest(Point(10, 350), nullptr));
  plain->setUserInteractionEnabled(true);
  EXPECT_EQ(plain, window->hitTest(Point(10, 350), nullptr));
  plain->setHidden(true);
  EXPECT_EQ(below, window->hitTest(Point(10, 350), nullptr));
  plain->setHidden(false);
  plain->setAlpha(0.005);
  // Disabled, hidden and nearly transparent each make plain skip the hit, which then falls through
  // to below.
  EXPECT_EQ(below, window->hitTest(Point(10, 350), nullptr));
}

TEST_F(ViewTest, HitTestHonoursTransformsAndSuperviewBounds) {
  auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
  auto box = std::make_shared<View>(Rect(50, 50, 20, 20));
  root->addSubview(box);
  // The 20x20 box centred at (60, 60) grows to 60x60, so (35, 35) hits it only through the
  // transform.
  box->setTransform(ui::AffineTransform::makeScale(3, 3));  // covers (30, 30)-(90, 90)
  EXPECT_EQ(box, root->hitTest(Point(35, 35), nullptr));
  // A subview outside its superview's bounds is not reached.
  auto small = std::make_shared<View>(Rect(0, 0, 10, 10));
  auto outside = std::make_shared<View>(Rect(20, 20, 10, 10));
  root->addSubview(small);
  small->addSubview(outside);
  EXPECT_EQ(root, root->hitTest(Point(150, 150), nullptr));
  // outside spans 20 to 30 in root but lies beyond small's 10x10 bounds, so (25, 25) never reaches
  // it.
  EXPECT_NE(outside, root->hitTest(Point(25, 25), nullptr));
}

class Field : public View, public ui::KeyInput {
 public:
  using View::View;
  // Returning true is what lets becomeFirstResponder succeed and typed text be routed here.
  bool canBecomeFirstResponder() const override { return true; }
  bool hasText() const override { return !text.empty(); }
  void insertText(const std::string& t) override { text += t; }
  void deleteBackward() override {
    if (text.empty()) return;
    // Drop one UTF-8 code point.
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    text.erase(i);
  }
  std::string text;
};

TEST_F(ViewTest, FirstResponderTakesTypedTextAndLeavesWithItsView) {
  auto window = std::make_shared<ui::Window>(Rect(0, 0, 320, 480));
  auto field = std::make_shared<Field>(Rect(0, 0, 100, 30));
  window->addSubview(field);
  ui::DeviceInput input(window.get());
  // With no first responder in the window, typing is refused.
  EXPECT_FALSE(input.typeText("x"));  // nobody takes text yet
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(input.typeText("Grüße\b!"));
  // The backspace in the typed text removes the "e" before "!" is inserted.
  EXPECT_EQ("Grüß!", field->text);
  field->removeFromSuperview();
  // Leaving the view tree also ends first-responder status.
  EXPECT_FALSE(field->isFirstResponder());
}

}  // namespace
