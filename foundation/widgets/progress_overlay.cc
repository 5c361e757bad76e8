/*
 * Shows one shared heads-up overlay holding a spinner, a progress ring or an image, plus status
 * text, above the frontmost level-0 window, optionally behind a touch-blocking mask. The static
 * calls all go through sharedView(), which lazily creates the single instance kept in
 * sharedSlot(). Each show adds to activityCount_; popActivity lowers it and dismisses at zero,
 * while dismiss clears it at once. Subviews and ring layers are made on first use and dropped when
 * the fade-out finishes. While shown, keyboard and orientation notifications drive positionHUD,
 * and image shows end on a run-loop timer.
 */
#include "foundation/widgets/progress_overlay.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "foundation/widgets/progress_overlay_images.h"
#include "platform/base/text.h"
#include "platform/gfx/gradient.h"
#include "platform/gfx/string_drawing.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/window.h"

namespace {

// A radius of 14 makes each ring layer 28x28. Shows start at 1.3x and shrink to normal size, while
// dismissals shrink to 0.8x as the overlay fades over 0.15 s.
constexpr double kRingRadius = 14;
constexpr double kRingLineWidth = 6;
constexpr double kAnimationDuration = 0.15;
constexpr double kShowScale = 1.3;
constexpr double kDismissScale = 0.8;

std::shared_ptr<ProgressOverlay>& sharedSlot() {
  // Never destroyed: the view unregisters from the notification centre.
  static auto* shared = new std::shared_ptr<ProgressOverlay>();
  // resetSharedView empties this slot, and the next sharedView call fills it again.
  return *shared;
}

bool isLandscape(ui::InterfaceOrientation o) {
  return o == ui::InterfaceOrientation::LandscapeLeft ||
         o == ui::InterfaceOrientation::LandscapeRight;
}

// The keyboard's frame from a notification's user info (as ui::rectValue
// stores it).
std::optional<gfx::Rect> keyboardFrame(const base::Value& v) {
  // A non-dictionary entry gives no frame. Missing keys take whatever doubleValue yields.
  if (!v.isDictionary()) return std::nullopt;
  return gfx::Rect(v["x"].doubleValue(), v["y"].doubleValue(), v["width"].doubleValue(),
                   v["height"].doubleValue());
}

std::shared_ptr<const gfx::Image> bundleImage(const char* name,
                                              std::shared_ptr<gfx::Image> (*draw)(double)) {
  double scale = ui::Screen::mainScreen().scale();
  // An image named in ProgressOverlay.bundle at the screen's scale is preferred. Otherwise the
  // given function draws one at that scale.
  if (auto image = gfx::Image::named(std::string("ProgressOverlay.bundle/") + name, scale)) {
    return image;
  }
  return draw(scale);
}

}  // namespace

// --- Shared view and appearance ---

ProgressOverlay::Appearance& ProgressOverlay::appearance() {
  // These are process-wide defaults, read by the hud* getters only while the instance's own value
  // is unset.
  static Appearance a;
  return a;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::sharedView() {
  auto& slot = sharedSlot();
  // The overlay is sized to the main screen's bounds when it is first created.
  if (!slot) slot = std::make_shared<ProgressOverlay>(ui::Screen::mainScreen().bounds());
  return slot;
}

void ProgressOverlay::resetSharedView() {
  auto& slot = sharedSlot();
  if (!slot) return;
  // The pending dismiss timer and the observers are stopped before the views are detached, so
  // nothing can act on the overlay once the slot drops it.
  slot->setFadeOutTimer(nullptr);
  slot->unregisterNotifications();
  if (slot->overlayView_) slot->overlayView_->removeFromSuperview();
  slot->removeFromSuperview();
  slot.reset();
}

ProgressOverlay::ProgressOverlay(const gfx::Rect& frame) : View(frame) {
  // The overlay itself takes no touches, since the overlay button handles them. Starting at alpha
  // 0 keeps isVisible false until the first fade-in.
  setUserInteractionEnabled(false);
  setBackgroundColor(gfx::Color::clearColor());
  setAlpha(0);
  setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
}

ProgressOverlay::~ProgressOverlay() {
  // The timer is invalidated so it cannot fire into a destroyed view.
  if (fadeOutTimer_) fadeOutTimer_->invalidate();
  unregisterNotifications();
}

gfx::Color ProgressOverlay::hudBackgroundColor() {
  // The instance value is copied from appearance() only while unset, so a later appearance change
  // does not reach an overlay that has already cached one. The constant applies only when both are
  // empty.
  if (!hudBackgroundColor_) hudBackgroundColor_ = appearance().hudBackgroundColor;
  return hudBackgroundColor_.value_or(gfx::Color::white(0, 0.8));
}
gfx::Color ProgressOverlay::hudForegroundColor() {
  if (!hudForegroundColor_) hudForegroundColor_ = appearance().hudForegroundColor;
  return hudForegroundColor_.value_or(gfx::Color::whiteColor());
}
gfx::Color ProgressOverlay::hudStatusShadowColor() {
  if (!hudStatusShadowColor_) hudStatusShadowColor_ = appearance().hudStatusShadowColor;
  return hudStatusShadowColor_.value_or(gfx::Color::blackColor());
}
gfx::Font ProgressOverlay::hudFont() {
  if (!hudFont_) hudFont_ = appearance().hudFont;
  return hudFont_.value_or(gfx::Font::boldSystemFont(16));
}

// --- Class operations ---

void ProgressOverlay::show() { showProgress(-1, std::nullopt, kMaskTypeNone); }
// A progress of -1 selects the spinner rather than the ring. Every overload here funnels into the
// three-argument showProgress.
void ProgressOverlay::showWithStatus(const std::optional<std::string>& status) {
  showProgress(-1, status, kMaskTypeNone);
}
void ProgressOverlay::showWithMaskType(std::uint32_t maskType) {
  showProgress(-1, std::nullopt, maskType);
}
void ProgressOverlay::showWithStatus(const std::optional<std::string>& status,
                                     std::uint32_t maskType) {
  showProgress(-1, status, maskType);
}
void ProgressOverlay::showProgress(float progress) {
  showProgress(progress, std::nullopt, kMaskTypeNone);
}
void ProgressOverlay::showProgress(float progress, const std::optional<std::string>& status) {
  showProgress(progress, status, kMaskTypeNone);
}
void ProgressOverlay::showProgress(float progress, const std::optional<std::string>& status,
                                   std::uint32_t maskType) {
  // Every call counts as one more activity on the shared view, even when it is already showing.
  sharedView()->showProgressStatusMaskType(progress, status, maskType);
}
void ProgressOverlay::setStatus(const std::optional<std::string>& status) {
  sharedView()->setStatusInstance(status);
}
void ProgressOverlay::showSuccessWithStatus(const std::optional<std::string>& status) {
  showImage(successImage(), status);
}
void ProgressOverlay::showErrorWithStatus(const std::optional<std::string>& status) {
  showImage(errorImage(), status);
}
void ProgressOverlay::showImage(std::shared_ptr<const gfx::Image> image,
                                const std::optional<std::string>& status) {
  auto view = sharedView();
  // The image stays up for a time derived from the status length. See displayDurationForString.
  view->showImageStatusDuration(std::move(image), status, view->displayDurationForString(status));
}
void ProgressOverlay::popActivity() {
  auto view = sharedView();
  // A pop with nothing shown stays at zero rather than wrapping round.
  if (view->activityCount_ > 0) --view->activityCount_;
  // A dismiss happens only once the count reaches zero. For example, two shows followed by one pop
  // keep the overlay up.
  if (view->activityCount_ == 0) view->dismissInstance();
}
void ProgressOverlay::dismiss() { sharedView()->dismissInstance(); }
// This is true only at full opacity, so it is false during the fade-in.
bool ProgressOverlay::isVisible() { return sharedView()->alpha() == 1; }

std::shared_ptr<const gfx::Image> ProgressOverlay::successImage() {
  return bundleImage("success.png", widgets::drawProgressOverlaySuccessImage);
}
std::shared_ptr<const gfx::Image> ProgressOverlay::errorImage() {
  return bundleImage("error.png", widgets::drawProgressOverlayErrorImage);
}

// --- Lazily made parts ---

const std::shared_ptr<ui::Button>& ProgressOverlay::overlayView() {
  // This builds a clear full-screen button that catches touches while a mask is in use. The weak
  // capture stops the button's target from keeping the overlay alive. A touch-down posts
  // kProgressOverlayDidReceiveTouchEventNotification.
  if (!overlayView_) {
    std::weak_ptr<ProgressOverlay> weak =
        std::static_pointer_cast<ProgressOverlay>(shared_from_this());
    overlayView_ = ui::Button::withType(ui::ButtonType::Custom);
    overlayView_->setFrame(ui::Screen::mainScreen().bounds());
    overlayView_->addTarget(
        this,
        [weak](ui::Control&, const ui::Event*) {
          if (auto self = weak.lock()) self->overlayViewDidReceiveTouchEvent();
        },
        ui::kControlEventTouchDown);
    overlayView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                      ui::kAutoresizingFlexibleHeight);
    overlayView_->setBackgroundColor(gfx::Color::clearColor());
    overlayView_->setUserInteractionEnabled(true);
  }
  return overlayView_;
}

const std::shared_ptr<ui::View>& ProgressOverlay::hudView() {
  if (!hudView_) {
    // The box starts with empty bounds, and updatePosition sizes it. Flexible margins keep it in
    // place as the superview resizes.
    hudView_ = std::make_shared<ui::View>(gfx::Rect());
    hudView_->layer()->setCornerRadius(10);
    hudView_->setClipsToBounds(true);
    hudView_->setBackgroundColor(hudBackgroundColor());
    hudView_->setAutoresizingMask(
        ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
        ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    addSubview(hudView_);
  }
  return hudView_;
}

const std::shared_ptr<ui::Label>& ProgressOverlay::stringLabel() {
  if (!stringLabel_) {
    stringLabel_ = std::make_shared<ui::Label>(gfx::Rect());
    stringLabel_->setBackgroundColor(gfx::Color::clearColor());
    stringLabel_->setAdjustsFontSizeToFitWidth(true);
    stringLabel_->setTextAlignment(gfx::TextAlignment::Center);
    stringLabel_->setTextColor(hudForegroundColor());
    stringLabel_->setFont(hudFont());
    stringLabel_->setShadowColor(hudStatusShadowColor());
    stringLabel_->setShadowOffset({0, -1});
    stringLabel_->setNumberOfLines(0);
  }
  // The label is attached to the current hud view whenever it has no superview.
  if (!stringLabel_->superview()) hudView()->addSubview(stringLabel_);
  return stringLabel_;
}

const std::shared_ptr<ui::ImageView>& ProgressOverlay::imageView() {
  // This is a fixed 28x28 frame that updatePosition only recentres.
  if (!imageView_) imageView_ = std::make_shared<ui::ImageView>(gfx::Rect(0, 0, 28, 28));
  if (!imageView_->superview()) hudView()->addSubview(imageView_);
  return imageView_;
}

const std::shared_ptr<ui::ActivityIndicatorView>& ProgressOverlay::spinnerView() {
  if (!spinnerView_) {
    spinnerView_ =
        std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // Hiding when stopped means stopAnimating alone removes the spinner from sight.
    spinnerView_->setHidesWhenStopped(true);
    spinnerView_->setBounds(gfx::Rect(0, 0, 37, 37));
    spinnerView_->setColor(hudForegroundColor());
  }
  if (!spinnerView_->superview()) hudView()->addSubview(spinnerView_);
  return spinnerView_;
}

const std::shared_ptr<ui::ShapeLayer>& ProgressOverlay::backgroundRingLayer() {
  if (!backgroundRingLayer_) {
    // The track is centred in the hud's bounds as they are at creation time, and updatePosition
    // repositions it afterwards. A strokeEnd of 1 draws the full circle.
    gfx::Rect b = hudView()->bounds();
    backgroundRingLayer_ = createRingLayerWithCenter({b.midX(), b.midY()}, kRingRadius,
                                                     kRingLineWidth, gfx::Color::darkGrayColor());
    backgroundRingLayer_->setStrokeEnd(1);
    hudView()->layer()->addSublayer(backgroundRingLayer_);
  }
  return backgroundRingLayer_;
}

const std::shared_ptr<ui::ShapeLayer>& ProgressOverlay::ringLayer() {
  if (!ringLayer_) {
    // The track is created first so that the white ring is added above it in sublayer order.
    backgroundRingLayer();
    gfx::Rect b = hudView()->bounds();
    ringLayer_ = createRingLayerWithCenter({b.midX(), b.midY()}, kRingRadius, kRingLineWidth,
                                           gfx::Color::whiteColor());
    hudView()->layer()->addSublayer(ringLayer_);
  }
  return ringLayer_;
}

// --- Showing ---

void ProgressOverlay::showProgressStatusMaskType(float progress,
                                                 const std::optional<std::string>& status,
                                                 std::uint32_t maskType) {
  ++activityCount_;

  // Windows are searched from the end of the list for the first one at level 0. If none matches,
  // the overlay button stays detached.
  if (!overlayView()->superview()) {
    auto windows = ui::Application::sharedApplication()->windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      if ((*it)->windowLevel() == 0) {
        (*it)->addSubview(overlayView_);
        break;
      }
    }
  }
  if (!superview()) overlayView_->addSubview(shared());

  // This cancels any pending dismissal left by an earlier image show.
  setFadeOutTimer(nullptr);
  imageView()->setHidden(true);
  maskType_ = maskType;
  progress_ = progress;
  stringLabel()->setText(status.value_or(""));
  // progress_ is already set at this point, so a non-negative value lets updatePosition create and
  // place the rings.
  updatePosition();

  if (progress >= 0) {
    imageView()->setImage(nullptr);
    imageView()->setHidden(false);
    spinnerView()->stopAnimating();
    // strokeEnd is the fraction of the circle drawn. For example, 0.25 draws a quarter starting
    // from -90°.
    ringLayer()->setStrokeEnd(progress);
  } else {
    // An indeterminate show drops any ring, so the spinner is not drawn over it.
    cancelRingLayerAnimation();
    spinnerView()->startAnimating();
  }

  // Only masked shows make the overlay button swallow touches.
  overlayView_->setUserInteractionEnabled(maskType != kMaskTypeNone);
  setAccessibility(status);

  overlayView_->setHidden(false);
  positionHUD(nullptr);

  // The fade-in and observer registration happen only when the overlay is not already fully shown.
  // The mask is copied into drawnMaskType_ only here, so a later show made while the overlay is
  // visible keeps the mask that is currently drawn.
  if (alpha() != 1) {
    registerNotifications();
    auto box = hudView();
    box->setTransform(box->transform().scaled(kShowScale, kShowScale));
    std::weak_ptr<ProgressOverlay> weak =
        std::static_pointer_cast<ProgressOverlay>(shared_from_this());
    ui::View::animate(
        kAnimationDuration, 0,
        ui::kAnimationOptionAllowUserInteraction | ui::kAnimationOptionBeginFromCurrentState,
        [&] {
          // Scaling by 1/1.3 undoes the enlargement applied just above.
          box->setTransform(box->transform().scaled(1 / kShowScale, 1 / kShowScale));
          setAlpha(1);
        },
        [weak, status](bool) {
          auto self = weak.lock();
          if (!self) return;
          self->postAccessibility(kAccessibilityScreenChangedNotification, std::nullopt);
          self->postAccessibility(kAccessibilityAnnouncementNotification, status);
        });
    drawnMaskType_ = maskType;
    setNeedsDisplay();
  }
}

void ProgressOverlay::showImageStatusDuration(std::shared_ptr<const gfx::Image> image,
                                              const std::optional<std::string>& status,
                                              double duration) {
  // The ring is cleared before show(), so the spinner path runs. show() goes through the shared
  // view and adds one to its activity count.
  progress_ = -1;
  cancelRingLayerAnimation();
  if (!isVisible()) show();

  imageView()->setImage(std::move(image));
  imageView()->setHidden(false);
  stringLabel()->setText(status.value_or(""));
  updatePosition();
  spinnerView()->stopAnimating();
  setAccessibility(status);
  postAccessibility(kAccessibilityScreenChangedNotification, std::nullopt);
  postAccessibility(kAccessibilityAnnouncementNotification, status);

  std::weak_ptr<ProgressOverlay> weak =
      std::static_pointer_cast<ProgressOverlay>(shared_from_this());
  // This is a one-shot timer. setFadeOutTimer invalidates any earlier one, so only the latest
  // image's timer dismisses the overlay.
  auto timer = rl::Timer::make(duration, false, [weak](rl::Timer&) {
    if (auto self = weak.lock()) self->dismissInstance();
  });
  setFadeOutTimer(timer);
  // The timer is registered on the main run loop in common modes.
  rl::RunLoop::main().addTimer(timer, rl::kCommonModes);
}

void ProgressOverlay::setStatusInstance(const std::optional<std::string>& status) {
  stringLabel()->setText(status.value_or(""));
  updatePosition();
}

double ProgressOverlay::displayDurationForString(const std::optional<std::string>& status) const {
  double length = status ? static_cast<double>(base::utf16Length(*status)) : 0;
  // The time is 0.06 s per UTF-16 unit plus 0.3 s. For example, "Saved" has 5 units, which gives
  // 0.6 s, and no status gives 0.3 s.
  return 0.06 * length + 0.3;
}

void ProgressOverlay::dismissInstance() {
  // The count is cleared whatever its value, so any outstanding pops find zero and do nothing
  // further.
  activityCount_ = 0;
  auto box = hudView();
  std::weak_ptr<ProgressOverlay> weak =
      std::static_pointer_cast<ProgressOverlay>(shared_from_this());
  ui::View::animate(
      kAnimationDuration, 0,
      ui::kAnimationOptionLayoutSubviews | ui::kAnimationOptionAllowUserInteraction,
      [&] {
        box->setTransform(box->transform().scaled(kDismissScale, kDismissScale));
        setAlpha(0);
      },
      [weak](bool) {
        auto self = weak.lock();
        // A show during the fade keeps the overlay.
        if (!self || self->alpha() != 0) return;
        self->unregisterNotifications();
        self->cancelRingLayerAnimation();
        // Dropping hudView_ and overlayView_ means the next show rebuilds them from the current
        // appearance.
        if (self->hudView_) {
          self->hudView_->removeFromSuperview();
          self->hudView_.reset();
        }
        self->removeFromSuperview();
        if (self->overlayView_) {
          self->overlayView_->removeFromSuperview();
          self->overlayView_.reset();
        }
        self->accessibilityElement_ = nullptr;
        self->postAccessibility(kAccessibilityScreenChangedNotification, std::nullopt);
      });
}

void ProgressOverlay::setFadeOutTimer(std::shared_ptr<rl::Timer> timer) {
  // The old timer is always invalidated before it is replaced, including when the new one is null.
  if (fadeOutTimer_) fadeOutTimer_->invalidate();
  fadeOutTimer_ = std::move(timer);
}

void ProgressOverlay::setAccessibility(const std::optional<std::string>& status) {
  accessibilityLabel_ = status;
  // With no mask, the box is the accessibility element. With a mask, the whole overlay is.
  accessibilityElement_ = maskType_ == kMaskTypeNone ? hudView().get() : this;
}

void ProgressOverlay::postAccessibility(const char* name,
                                        const std::optional<std::string>& argument) {
  base::Dictionary info;
  // The argument goes under the key only when present, so an empty optional posts empty user info.
  if (argument) info.set(kAccessibilityNotificationArgumentKey, *argument);
  base::NotificationCenter::defaultCenter()->post(name, std::move(info));
}

// --- Layout ---

void ProgressOverlay::updatePosition() {
  const std::string text = stringLabel()->text();
  bool hasText = !text.empty();
  // This is true when an image is set or the image view is hidden. The hidden case includes
  // progress and spinner shows, because showProgressStatusMaskType hides the image view before
  // calling here.
  bool topAreaUsed = imageView()->image() != nullptr || imageView()->isHidden();

  // With no text, the box is 100x100 and the label frame stays empty.
  double width = 100, height = 100;
  gfx::Rect labelFrame;
  if (hasText) {
    gfx::Size size =
        gfx::sizeWithFont(text, stringLabel()->font(), {200, 300}, gfx::LineBreakMode::WordWrap);
    double w = size.width, h = size.height;
    height = topAreaUsed ? h + 80 : h + 20;
    // Wide text is rounded up to an even width, for example 151 becomes 152. Anything 100 or
    // narrower keeps the minimum of 100.
    width = w > 100 ? std::ceil(w / 2) * 2 : 100;
    double y = topAreaUsed ? 66 : 9;
    // For example, w=150 and h=20 with the top area used gives a height of 100 and a width of 174,
    // with the label at (0, 66, 174, 20). With h=40 instead, the height is 120 and the label sits
    // at (12, 66, 150, 40) inside a box 174 wide.
    if (height > 100) {
      labelFrame = gfx::Rect(12, y, width, h);
      width += 24;
    } else {
      width += 24;
      labelFrame = gfx::Rect(0, y, width, h);
    }
  }

  hudView()->setBounds(gfx::Rect(0, 0, width, height));
  gfx::Point middle{width / 2, height / 2};
  imageView()->setCenter(hasText ? gfx::Point{width / 2, 36} : middle);
  stringLabel()->setHidden(false);
  stringLabel()->setFrame(labelFrame);

  // The half-point offset centres the spinner. For example, a width of 124 puts it at x 62.5.
  double spinnerX = std::ceil(width / 2) + 0.5;
  spinnerView()->setCenter(hasText ? gfx::Point{spinnerX, 40.5}
                                   : gfx::Point{spinnerX, std::ceil(height / 2) + 0.5});

  // The rings exist, and follow the image slot, only while a progress value is active.
  if (progress_ != -1) {
    gfx::Point ringCenter = hasText ? gfx::Point{width / 2, 36} : middle;
    backgroundRingLayer()->setPosition(ringCenter);
    ringLayer()->setPosition(ringCenter);
  }
}

void ProgressOverlay::positionHUD(const base::Notification* notification) {
  auto app = ui::Application::sharedApplication();
  ui::InterfaceOrientation orientation = app->statusBarOrientation();

  double keyboardHeight = 0;
  double duration = 0;
  if (notification) {
    const std::string& name = notification->name;
    duration = notification->userInfo[ui::kKeyboardAnimationDurationUserInfoKey].doubleValue();
    // Only show notifications carry a height, taken from the begin frame. Hide and orientation
    // notifications leave it at 0, which recentres the box.
    if (name == ui::kKeyboardWillShowNotification || name == ui::kKeyboardDidShowNotification) {
      if (auto frame = keyboardFrame(notification->userInfo[ui::kKeyboardFrameBeginUserInfoKey])) {
        keyboardHeight = isLandscape(orientation) ? frame->size.width : frame->size.height;
      }
    }
  } else {
    keyboardHeight = visibleKeyboardHeight();
  }

  gfx::Rect frame = ui::Screen::mainScreen().bounds();
  gfx::Rect statusBar = app->statusBarFrame();
  // Landscape sizes are swapped, so the rest of the layout works in portrait terms.
  if (isLandscape(orientation)) std::swap(frame.size.width, frame.size.height);
  // The status bar's thickness, whichever way the platform reports its frame.
  double statusBarHeight = std::min(statusBar.size.width, statusBar.size.height);

  double activeHeight = frame.size.height;
  // For example, a height of 480, a 20-point status bar and a 216-point keyboard give 480 + 40 -
  // 216 = 304 and a posY of 136. Without a keyboard, posY is 216.
  if (keyboardHeight > 0) activeHeight += 2 * statusBarHeight;
  activeHeight -= keyboardHeight;
  double posY = std::floor(activeHeight * 0.45);
  double posX = frame.size.width / 2;

  gfx::Point center;
  double angle = 0;
  // Each orientation mirrors the portrait position into screen space and rotates the box to match.
  switch (orientation) {
    case ui::InterfaceOrientation::PortraitUpsideDown:
      center = {posX, frame.size.height - posY};
      angle = std::numbers::pi;
      break;
    case ui::InterfaceOrientation::LandscapeLeft:
      center = {posY, posX};
      angle = -std::numbers::pi / 2;
      break;
    case ui::InterfaceOrientation::LandscapeRight:
      center = {frame.size.height - posY, posX};
      angle = std::numbers::pi / 2;
      break;
    default:
      center = {posX, posY};
      break;
  }

  if (notification) {
    // Reacting to a notification animates with the keyboard's duration. A direct call moves the
    // box at once.
    ui::View::animate(duration, 0, ui::kAnimationOptionAllowUserInteraction,
                      [&] { moveToPoint(center, angle); });
  } else {
    moveToPoint(center, angle);
  }
}

void ProgressOverlay::moveToPoint(gfx::Point point, double angle) {
  hudView()->setTransform(gfx::AffineTransform::makeRotation(angle));
  hudView()->setCenter(point);
}

double ProgressOverlay::visibleKeyboardHeight() const {
  const ui::Keyboard& keyboard = ui::Keyboard::shared();
  // The keyboard's thickness is its width in landscape, because it lies along a long side.
  if (!keyboard.isVisible()) return 0;
  // The keyboard's thickness: it lies along a long side in landscape.
  gfx::Rect frame = keyboard.frame();
  return isLandscape(ui::Application::sharedApplication()->statusBarOrientation())
             ? frame.size.width
             : frame.size.height;
}

// --- Notifications ---

void ProgressOverlay::registerNotifications() {
  // observing_ prevents duplicate observers when an overlay is shown again. The weak handler does
  // not keep the overlay alive.
  if (observing_) return;
  observing_ = true;
  auto center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<ProgressOverlay> weak =
      std::static_pointer_cast<ProgressOverlay>(shared_from_this());
  auto handler = [weak](const base::Notification& n) {
    if (auto self = weak.lock()) self->positionHUD(&n);
  };
  for (const char* name : {kStatusBarOrientationDidChangeNotification,
                           ui::kKeyboardWillHideNotification, ui::kKeyboardDidHideNotification,
                           ui::kKeyboardWillShowNotification, ui::kKeyboardDidShowNotification}) {
    center->addObserver(this, name, nullptr, handler);
  }
  // The status bar announces its orientation as an observable property.
  auto app = ui::Application::sharedApplication();
  // The app is held weakly together with the observation token, so unregistration works even after
  // the app has gone.
  observedApplication_ = app;
  orientationObservation_ = app->addObserver(
      "statusBarOrientation", 0, [weak](const std::string&, const base::Dictionary&) {
        auto self = weak.lock();
        if (!self) return;
        base::Notification n{kStatusBarOrientationDidChangeNotification, nullptr, nullptr, {}};
        self->positionHUD(&n);
      });
}

void ProgressOverlay::unregisterNotifications() {
  if (!observing_) return;
  observing_ = false;
  // Every notification-centre observation keyed by this object is removed in one call.
  base::NotificationCenter::defaultCenter()->removeObserver(static_cast<const void*>(this));
  if (auto app = observedApplication_.lock()) app->removeObserver(orientationObservation_);
  observedApplication_.reset();
  orientationObservation_ = {};
}

void ProgressOverlay::overlayViewDidReceiveTouchEvent() {
  base::NotificationCenter::defaultCenter()->post(kProgressOverlayDidReceiveTouchEventNotification);
}

// --- Rings ---

void ProgressOverlay::cancelRingLayerAnimation() {
  // The transaction with actions disabled stops the strokeEnd reset and the layer removals from
  // animating. The next progress show recreates both rings centred in the current box.
  ui::Transaction::begin();
  ui::Transaction::setDisableActions(true);
  hudView()->layer()->removeAllAnimations();
  if (ringLayer_) {
    ringLayer_->setStrokeEnd(0);
    ringLayer_->removeAllAnimations();
    if (ringLayer_->superlayer()) ringLayer_->removeFromSuperlayer();
    ringLayer_.reset();
  }
  if (backgroundRingLayer_) {
    if (backgroundRingLayer_->superlayer()) backgroundRingLayer_->removeFromSuperlayer();
    backgroundRingLayer_.reset();
  }
  ui::Transaction::commit();
}

std::shared_ptr<ui::ShapeLayer> ProgressOverlay::createRingLayerWithCenter(
    gfx::Point center, double radius, double lineWidth, const gfx::Color& color) {
  auto ring = ui::ShapeLayer::make();
  ui::Transaction::begin();
  ui::Transaction::setDisableActions(true);
  // The frame is a square of side 2r centred on center. The path's points are in the layer's own
  // coordinates.
  ring->setFrame(gfx::Rect(center.x - radius, center.y - radius, radius * 2, radius * 2));
  ring->setFillColor(gfx::Color::clearColor());
  ring->setStrokeColor(color);
  ring->setLineWidth(lineWidth);
  ring->setLineCap(gfx::LineCap::Butt);
  ring->setLineJoin(gfx::LineJoin::Bevel);
  ring->setPath(createCirclePathWithCenter(center, radius, 72));
  ui::Transaction::commit();
  return ring;
}

gfx::Path ProgressOverlay::createCirclePathWithCenter(gfx::Point center, double radius,
                                                      int sampleCount) const {
  gfx::Path path;
  // A non-positive count gives an empty path. With 72 samples, the points are 5° apart, begin at
  // -90° and close back to the start.
  if (sampleCount <= 0) return path;
  double step = 360.0 / sampleCount;
  gfx::Point start = pointOnCircleWithCenter(center, radius, -90);
  path.moveTo(start);
  for (int i = 1; i < sampleCount; ++i) {
    path.lineTo(pointOnCircleWithCenter(center, radius, -90 + i * step));
  }
  path.lineTo(start);
  return path;
}

gfx::Point ProgressOverlay::pointOnCircleWithCenter(gfx::Point center, double radius,
                                                    double angleInDegrees) const {
  (void)center;  // points are in the ring layer's own space
  // Degrees are converted to radians. For example, radius 14 at -90° gives (14, 0), and at 0°
  // gives (28, 14).
  double a = angleInDegrees * std::numbers::pi / 180;
  return {radius + radius * std::cos(a), radius + radius * std::sin(a)};
}

// --- Drawing ---

void ProgressOverlay::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
  (void)rect;
  gfx::Rect b = bounds();
  // Only the black and gradient masks draw anything. The gradient runs from transparent at the
  // centre to 0.75 alpha at the shorter side's length, and continues past its end.
  switch (drawnMaskType_) {
    case kMaskTypeBlack:
      ctx.setFillColor(gfx::Color::white(0, 0.5));
      ctx.fillRect(b);
      break;
    case kMaskTypeGradient: {
      gfx::Gradient gradient({{0, gfx::Color::white(0, 0)}, {1, gfx::Color::white(0, 0.75)}});
      gfx::Point c{b.midX(), b.midY()};
      double radius = std::min(b.size.width, b.size.height);
      ctx.drawRadialGradient(gradient, c, 0, c, radius, gfx::kGradientDrawsAfterEndLocation);
      break;
    }
    default:
      break;
  }
}
