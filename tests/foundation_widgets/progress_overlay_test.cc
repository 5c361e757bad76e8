/*
 * Tests ProgressOverlay, a shared box holding a spinner, progress rings or a result image plus an
 * optional status, shown over the front window through an overlay view. All calls go through
 * static methods on one shared instance that counts activities: repeated shows raise the count,
 * popActivity lowers it and hides at zero, and dismiss clears it. The tests step the show and fade
 * animations, and the timed dismissal after success or error, with run and idle. They check the
 * box's size and position, its response to the keyboard and orientation, mask drawing and touch
 * blocking, and the bundled images.
 */
#include "foundation/widgets/progress_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "foundation/widgets/progress_overlay_images.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/device_input.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "tests/foundation_widgets/widgets_fixture.h"

namespace {

using gfx::Point;
using gfx::Rect;

// Counts the touches that reach it.
class TouchCounter : public ui::View {
 public:
  using View::View;
  // Counts only touches that begin on this view, so a test can see whether the overlay let a tap
  // through.
  void touchesBegan(const ui::TouchSet&, const ui::Event&) override { ++began; }
  void touchesEnded(const ui::TouchSet&, const ui::Event&) override {}
  int began = 0;
};

class ProgressOverlayTest : public widgetstest::WidgetsTest {
 protected:
  // Every call returns the shared instance used by the static methods.
  std::shared_ptr<ProgressOverlay> overlay() { return ProgressOverlay::sharedView(); }
  // Fully hidden: faded out and taken out of the window.
  void expectGone() {
    EXPECT_FALSE(ProgressOverlay::isVisible());
    EXPECT_EQ(0.0, overlay()->alpha());
    EXPECT_EQ(nullptr, overlay()->superview());
    EXPECT_FALSE(overlay()->hasOverlayView());
    EXPECT_FALSE(overlay()->hasHudView());
  }
};

// A show adds the overlay view to the front window and puts the box in it with a scale-down
// animation. dismiss ends every activity at once.
TEST_F(ProgressOverlayTest, ShowAppearsOverTheFrontWindowAndAnyDismissHidesIt) {
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
  // Grows from 1.3x to 1x over 0.15 s.
  run(0.075);
  // presentationValue reads the in-flight animated transform, not the target, so halfway through
  // the scale lies between 1.3 and 1.
  auto shown = overlay()->hudView()->layer()->presentationValue("transform");
  ASSERT_TRUE(std::holds_alternative<gfx::Transform3D>(shown));
  EXPECT_GT(std::get<gfx::Transform3D>(shown).m11, 1.05);
  EXPECT_LT(std::get<gfx::Transform3D>(shown).m11, 1.25);
  // A second show while visible only adds an activity.
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
  EXPECT_EQ(2u, overlay()->activityCount());
  EXPECT_TRUE(ProgressOverlay::isVisible());
  ASSERT_TRUE(overlay()->hasOverlayView());
  EXPECT_EQ(window_.get(), overlay()->overlayView()->superview());
  EXPECT_EQ(overlay()->overlayView().get(), overlay()->superview());
  // With the black mask the overlay itself is the accessibility element.
  EXPECT_EQ(overlay().get(), overlay()->accessibilityElement());

  idle();
  // After the animation the box is back at its normal scale.
  EXPECT_NEAR(1.0, overlay()->hudView()->transform().a, 1e-9);

  ProgressOverlay::dismiss();
  EXPECT_EQ(0u, overlay()->activityCount());
  idle();
  expectGone();
}

// Each pop lowers the count by one; only reaching zero hides the overlay.
TEST_F(ProgressOverlayTest, PopActivityDismissesOnlyAtZero) {
  ProgressOverlay::show();
  ProgressOverlay::show();
  idle();
  ProgressOverlay::popActivity();
  idle();
  EXPECT_TRUE(ProgressOverlay::isVisible());
  ProgressOverlay::popActivity();
  idle();
  expectGone();
  ProgressOverlay::popActivity();  // nothing shown: stays at zero
  EXPECT_EQ(0u, overlay()->activityCount());
}

TEST_F(ProgressOverlayTest, SpinnerWithoutStatusSitsInA100PointBox) {
  ProgressOverlay::show();
  idle();
  auto box = overlay()->hudView();
  EXPECT_EQ(Rect(0, 0, 100, 100), box->bounds());
  // With no status the label frame is empty and the spinner sits at the box's middle plus half a
  // point.
  EXPECT_EQ((Point{50.5, 50.5}), overlay()->spinnerView()->center());
  EXPECT_TRUE(overlay()->spinnerView()->isAnimating());
  EXPECT_FALSE(overlay()->spinnerView()->isHidden());
  EXPECT_EQ(Rect(), overlay()->stringLabel()->frame());
  // Portrait phone: (320 / 2, floor(480 * 0.45)).
  EXPECT_EQ((Point{160, 216}), box->center());
  EXPECT_FALSE(overlay()->hasRingLayers());
  // Mask 1: the box speaks for the overlay and touches pass.
  EXPECT_EQ(box.get(), overlay()->accessibilityElement());
  // With mask 1 the overlay view takes no interaction, which lets taps fall through.
  EXPECT_FALSE(overlay()->overlayView()->isUserInteractionEnabled());
}

// The box width is the status width rounded up to an even number with a 100-point minimum, plus 12
// points each side. The height is the text height plus 80 for the spinner area.
TEST_F(ProgressOverlayTest, StatusSizesTheBox) {
  const std::string texts[] = {"OK", "Loading the latest configuration",
                               "A status long enough to wrap over several lines of the box, "
                               "so that the box grows past one hundred points in height"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ProgressOverlay::showWithStatus(text);
    gfx::Size s =
        gfx::sizeWithFont(text, overlay()->hudFont(), {200, 300}, gfx::LineBreakMode::WordWrap);
    // Example: a 131-point status gives ceil(65.5) × 2 = 132, so the box is 156 wide.
    double width = s.width > 100 ? std::ceil(s.width / 2) * 2 : 100;
    double height = s.height + 80;  // the top area holds the spinner
    // When the box is no taller than 100 points the label spans the full box width from x 0.
    // Taller boxes inset the label by 12 points.
    Rect label = height > 100 ? Rect(12, 66, width, s.height) : Rect(0, 66, width + 24, s.height);
    EXPECT_EQ(Rect(0, 0, width + 24, height), overlay()->hudView()->bounds());
    EXPECT_EQ(label, overlay()->stringLabel()->frame());
    // The spinner is centred horizontally at 40.5 from the top, above the label at y 66.
    EXPECT_EQ((Point{std::ceil((width + 24) / 2) + 0.5, 40.5}), overlay()->spinnerView()->center());
    EXPECT_EQ(text, overlay()->stringLabel()->text());
    EXPECT_EQ(text, overlay()->accessibilityLabel());
  }
  // Clearing the status brings the box back to the bare 100-point size.
  ProgressOverlay::setStatus(std::nullopt);
  EXPECT_EQ(Rect(0, 0, 100, 100), overlay()->hudView()->bounds());
}

// A progress value replaces the spinner with a background ring and a progress ring whose stroke
// end is the progress. The image view is shown but holds no image.
TEST_F(ProgressOverlayTest, ProgressShowsTwoRingsInsteadOfTheSpinner) {
  ProgressOverlay::showProgress(0.4f, "Uploading");
  idle();
  auto ring = overlay()->ringLayer();
  auto background = overlay()->backgroundRingLayer();
  // The rings are layers, not subviews, so they are the two extra sublayers of the box.
  ASSERT_EQ(2u, overlay()->hudView()->layer()->sublayers().size() -
                    overlay()->hudView()->subviews().size());
  EXPECT_NEAR(0.4, ring->strokeEnd(), 1e-6);
  EXPECT_EQ(1.0, background->strokeEnd());
  EXPECT_EQ(gfx::Color::whiteColor(), *ring->strokeColor());
  EXPECT_EQ(gfx::Color::darkGrayColor(), *background->strokeColor());
  EXPECT_EQ(6.0, ring->lineWidth());
  EXPECT_EQ(gfx::LineJoin::Bevel, ring->lineJoin());
  double w = overlay()->hudView()->bounds().size.width;
  // The ring is 28 points across, centred horizontally and 36 points from the top of the box.
  EXPECT_EQ((Point{w / 2, 36}), ring->position());
  EXPECT_EQ(28.0, ring->bounds().size.width);
  EXPECT_FALSE(overlay()->spinnerView()->isAnimating());
  EXPECT_FALSE(overlay()->imageView()->isHidden());
  EXPECT_EQ(nullptr, overlay()->imageView()->image());

  // 72 segments from the top, closed by a line back to the start.
  const auto& elements = ring->path().elements();
  // The move plus 72 lines, one every 5 degrees, the last landing back on the start.
  ASSERT_EQ(73u, elements.size());
  EXPECT_EQ(gfx::Path::Op::Move, elements.front().op);
  EXPECT_NEAR(14, elements.front().pts[0].x, 1e-9);
  EXPECT_NEAR(0, elements.front().pts[0].y, 1e-9);
  // Element 18 is 18 × 5 = 90 degrees clockwise from the top, at the right edge of the 28-point
  // square.
  EXPECT_NEAR(28, elements[18].pts[0].x, 1e-9);  // 90 degrees on: the right
  EXPECT_NEAR(14, elements[18].pts[0].y, 1e-9);
  EXPECT_EQ(elements.front().pts[0], elements.back().pts[0]);

  // Back to the spinner: the rings go.
  ProgressOverlay::showWithStatus("Working");
  EXPECT_FALSE(overlay()->hasRingLayers());
  EXPECT_TRUE(overlay()->spinnerView()->isAnimating());
}

// The cases fit 0.3 s plus 0.06 s per UTF-16 unit: 10 units give 0.9 s and the emoji's two units
// give 0.42 s. A missing or empty status gets the base 0.3 s.
TEST_F(ProgressOverlayTest, DisplayDurationCountsUtf16Units) {
  struct Case {
    std::optional<std::string> status;
    double seconds;
  } cases[] = {{std::nullopt, 0.3}, {"", 0.3}, {"0123456789", 0.9}, {"\xF0\x9F\x98\x80", 0.42}};
  for (const auto& c : cases) {
    EXPECT_NEAR(c.seconds, overlay()->displayDurationForString(c.status), 1e-9);
  }
}

// Success uses no mask and counts one activity. It shows the 28-point image instead of the spinner
// and arms a timer for its status's display time.
TEST_F(ProgressOverlayTest, SuccessShowsTheImageAndDismissesItselfAfterTheDisplayTime) {
  int announcements = 0;
  // Counts accessibility announcements of this exact status.
  base::NotificationCenter::defaultCenter()->addObserver(
      kAccessibilityAnnouncementNotification, nullptr, [&](const base::Notification& n) {
        if (n.userInfo[kAccessibilityNotificationArgumentKey].stringValue() == "0123456789") {
          ++announcements;
        }
      });
  ProgressOverlay::showSuccessWithStatus("0123456789");
  EXPECT_EQ(ProgressOverlay::kMaskTypeNone, overlay()->maskType());
  EXPECT_EQ(1u, overlay()->activityCount());
  ASSERT_NE(nullptr, overlay()->imageView()->image());
  EXPECT_EQ((gfx::Size{28, 28}), overlay()->imageView()->image()->size());
  EXPECT_FALSE(overlay()->imageView()->isHidden());
  EXPECT_FALSE(overlay()->spinnerView()->isAnimating());
  ASSERT_NE(nullptr, overlay()->fadeOutTimer());
  EXPECT_TRUE(overlay()->fadeOutTimer()->isValid());

  // A 10-unit status displays for 0.9 s, so the overlay is still up at 0.89 s and fading by 0.91
  // s.
  run(0.89);
  EXPECT_TRUE(ProgressOverlay::isVisible());
  EXPECT_GE(announcements, 1);
  run(0.02);
  EXPECT_FALSE(ProgressOverlay::isVisible());  // fading out
  idle();
  expectGone();
}

// The dismissal timer still fires while the main loop runs in tracking mode.
TEST_F(ProgressOverlayTest, TheImageTimerFiresWhileTheLoopTracks) {
  ProgressOverlay::showErrorWithStatus("No");
  rl::RunLoop::main().pushMode(rl::kTrackingMode);
  run(0.5);
  rl::RunLoop::main().popMode();
  EXPECT_FALSE(ProgressOverlay::isVisible());
}

// Showing again invalidates the timer armed by the success, so nothing hides the new show.
TEST_F(ProgressOverlayTest, AShowCancelsAPendingTimedDismissal) {
  ProgressOverlay::showSuccessWithStatus("Done");
  auto timer = overlay()->fadeOutTimer();
  ProgressOverlay::showWithStatus("Again");
  EXPECT_FALSE(timer->isValid());
  run(5);
  EXPECT_TRUE(ProgressOverlay::isVisible());
}

// Dismissing part way into the show animation still ends fully hidden.
TEST_F(ProgressOverlayTest, DismissDuringTheShowAnimationHides) {
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
  run(0.05);
  ProgressOverlay::dismiss();
  idle();
  expectGone();
}

// A show during the fade out brings alpha back to 1 and keeps the overlay and box views attached.
TEST_F(ProgressOverlayTest, AShowDuringTheFadeOutKeepsTheOverlay) {
  ProgressOverlay::show();
  idle();
  ProgressOverlay::dismiss();
  run(0.05);
  ProgressOverlay::showWithStatus("Back");
  idle();
  EXPECT_TRUE(ProgressOverlay::isVisible());
  EXPECT_EQ(1.0, overlay()->alpha());
  ASSERT_TRUE(overlay()->hasOverlayView());
  EXPECT_EQ(window_.get(), overlay()->overlayView()->superview());
  EXPECT_TRUE(overlay()->hasHudView());
}

// The black mask blocks taps and posts a touch notification with no sender; with no mask taps pass
// through.
TEST_F(ProgressOverlayTest, MaskThreeBlocksTouchesAndMaskOnePassesThem) {
  auto below = std::make_shared<TouchCounter>(window_->bounds());
  window_->addSubview(below);
  int blocked = 0;
  base::NotificationCenter::defaultCenter()->addObserver(
      kProgressOverlayDidReceiveTouchEventNotification, nullptr, [&](const base::Notification& n) {
        EXPECT_EQ(nullptr, n.sender());
        ++blocked;
      });
  ui::DeviceInput input(window_.get());

  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
  idle();
  ASSERT_TRUE(input.tap(Point{20, 400}));
  EXPECT_EQ(0, below->began);
  EXPECT_EQ(1, blocked);

  // Touches pass now, but the dimming drawn when it appeared stays.
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeNone);
  idle();
  ASSERT_TRUE(input.tap(Point{20, 400}));
  EXPECT_EQ(1, below->began);
  EXPECT_EQ(1, blocked);
  auto image = ui::snapshotView(*window_, 1);
  ASSERT_NE(nullptr, image);
  // The dimming stays at half alpha over the window even though touches now pass.
  EXPECT_NEAR(0.5, image->bitmap()->pixel(20, 400).alpha(), 0.02);

  ProgressOverlay::dismiss();
  idle();
  // Once the overlay is dismissed, taps reach the view below again.
  ASSERT_TRUE(input.tap(Point{20, 400}));
  EXPECT_EQ(2, below->began);
}

// Types 1 and 2 draw nothing and 3 draws flat half-alpha black. With type 4, alpha grows with
// distance from the screen centre. Example: the corner is about 288 points from the centre, and
// 0.75 × 288 / 320 ≈ 0.675.
TEST_F(ProgressOverlayTest, MasksDrawWhatTheirTypeSays) {
  struct Case {
    std::uint32_t mask;
    double cornerAlpha;
    double centreAlpha;
  } cases[] = {{1, 0, 0}, {2, 0, 0}, {3, 0.5, 0.5}, {4, 0.675, 0.516}};  // 4: 0.75 * d / 320
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    ProgressOverlay::showWithMaskType(c.mask);
    idle();
    auto image = ui::snapshotView(*overlay(), 1);
    ASSERT_NE(nullptr, image);
    EXPECT_NEAR(c.cornerAlpha, image->bitmap()->pixel(0, 0).alpha(), 0.03);
    EXPECT_NEAR(c.centreAlpha, image->bitmap()->pixel(160, 20).alpha(), 0.03);
    ProgressOverlay::dismiss();
    idle();
  }
}

TEST_F(ProgressOverlayTest, KeyboardAndOrientationMoveTheBox) {
  ProgressOverlay::show();
  idle();
  // The keyboard's will-show carries its 216-point frame.
  ui::Keyboard::shared().show();
  // floor((480 + 2 * 20 - 216) * 0.45)
  EXPECT_EQ((Point{160, 136}), overlay()->hudView()->center());
  idle();  // did-show
  EXPECT_EQ((Point{160, 136}), overlay()->hudView()->center());
  ui::Keyboard::shared().hide();
  // Without the keyboard the centre is back at floor(480 × 0.45) = 216.
  EXPECT_EQ((Point{160, 216}), overlay()->hudView()->center());
  idle();

  struct Case {
    ui::InterfaceOrientation orientation;
    Point center;
    double angle;
  } cases[] = {
      {ui::InterfaceOrientation::LandscapeLeft, {144, 240}, -std::numbers::pi / 2},
      {ui::InterfaceOrientation::LandscapeRight, {320 - 144, 240}, std::numbers::pi / 2},
      {ui::InterfaceOrientation::PortraitUpsideDown, {160, 480 - 216}, std::numbers::pi},
      {ui::InterfaceOrientation::Portrait, {160, 216}, 0},
  };
  // In landscape, 144 is floor(320 × 0.45) measured from the matching side, and the box turns a
  // quarter turn each way. Upside down mirrors y: 480 - 216.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    ui::Application::sharedApplication()->setStatusBarOrientation(c.orientation);
    idle();
    EXPECT_EQ(c.center, overlay()->hudView()->center());
    auto expected = gfx::AffineTransform::makeRotation(c.angle);
    auto t = overlay()->hudView()->transform();
    // Only a and b are compared, the cosine and sine of the rotation.
    EXPECT_NEAR(expected.a, t.a, 1e-9);
    EXPECT_NEAR(expected.b, t.b, 1e-9);
  }

  // Hidden: the box no longer follows.
  ProgressOverlay::dismiss();
  idle();
  // Once dismissed, an orientation change must not bring the box back.
  ui::Application::sharedApplication()->setStatusBarOrientation(
      ui::InterfaceOrientation::LandscapeLeft);
  EXPECT_FALSE(overlay()->hasHudView());
}

// The keyboard height reads 0 before the keyboard shows. A window at a higher level does not take
// the overlay from the normal-level window.
TEST_F(ProgressOverlayTest, AVisibleKeyboardRaisesTheBox) {
  EXPECT_EQ(0.0, overlay()->visibleKeyboardHeight());
  auto alertWindow = std::make_shared<ui::Window>(window_->bounds());
  alertWindow->setWindowLevel(1);
  ui::Keyboard::shared().show();
  idle();
  EXPECT_EQ(216.0, overlay()->visibleKeyboardHeight());
  ProgressOverlay::show();
  EXPECT_EQ(window_.get(), overlay()->overlayView()->superview());  // the normal level
  EXPECT_EQ((Point{160, 136}), overlay()->hudView()->center());
  // In landscape the keyboard's thickness is its width.
  ui::Application::sharedApplication()->setStatusBarOrientation(
      ui::InterfaceOrientation::LandscapeLeft);
  // In landscape the reported height is 162.
  EXPECT_EQ(162.0, overlay()->visibleKeyboardHeight());
}

// The appearance value is stored in the overlay on first read and later appearance changes do not
// replace it. Cleared appearance falls back to white foreground and a bold 16-point font, and a
// setter overrides either.
TEST_F(ProgressOverlayTest, AppearanceFillsUnsetColoursOnce) {
  ProgressOverlay::appearance().hudBackgroundColor = gfx::Color::redColor();
  EXPECT_EQ(gfx::Color::redColor(), overlay()->hudBackgroundColor());
  ProgressOverlay::appearance().hudBackgroundColor = gfx::Color::blueColor();
  EXPECT_EQ(gfx::Color::redColor(), overlay()->hudBackgroundColor());  // stored
  ProgressOverlay::appearance() = {};
  EXPECT_EQ(gfx::Color::white(1), overlay()->hudForegroundColor());
  EXPECT_EQ(gfx::Font::boldSystemFont(16), overlay()->hudFont());
  overlay()->setHudForegroundColor(gfx::Color::greenColor());
  EXPECT_EQ(gfx::Color::greenColor(), overlay()->hudForegroundColor());
}

// Compares the bundled success and error images at 1x and 2x with the ones drawn in code, with a
// tolerance of 2. Setting KVT_UPDATE_REFERENCES rewrites the bundle first.
TEST_F(ProgressOverlayTest, BundleImagesAreTheDrawnOnes) {
  std::string folder = (kit::sourceDir() / "resources" / "ProgressOverlay.bundle").string();
  if (std::getenv("KVT_UPDATE_REFERENCES")) {
    ASSERT_TRUE(widgets::writeProgressOverlayImages(folder));
  }
  for (double scale : {1.0, 2.0}) {
    auto success = gfx::Image::named("ProgressOverlay.bundle/success.png", scale);
    auto error = gfx::Image::named("ProgressOverlay.bundle/error.png", scale);
    ASSERT_NE(nullptr, success);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ((gfx::Size{28, 28}), success->size());
    EXPECT_EQ(0u, ui::countDifferentPixels(*success,
                                           *widgets::drawProgressOverlaySuccessImage(scale), 2));
    EXPECT_EQ(0u,
              ui::countDifferentPixels(*error, *widgets::drawProgressOverlayErrorImage(scale), 2));
  }
}

// Reference image of the status box with the black mask over a simple screen with a title and a
// coloured card.
TEST_F(ProgressOverlayTest, SnapshotOverAScreen) {
  auto screen = std::make_shared<ui::View>(window_->bounds());
  screen->setBackgroundColor(gfx::Color::hex(0xf4f1ea));
  auto title = std::make_shared<ui::Label>(Rect(20, 40, 280, 30));
  title->setText("Tonight's running order");
  title->setFont(gfx::Font::boldSystemFont(18));
  screen->addSubview(title);
  auto card = std::make_shared<ui::View>(Rect(20, 90, 280, 120));
  card->setBackgroundColor(gfx::Color::hex(0x2a9d8f));
  screen->addSubview(card);
  window_->addSubview(screen);

  ProgressOverlay::showWithStatus("Loading", ProgressOverlay::kMaskTypeBlack);
  idle();
  expectMatchesReference(*window_, "progress_overlay.png");
}

}  // namespace
