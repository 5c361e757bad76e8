#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/notification_center.h"
#include "platform/runloop/timer.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

// Posted (object nil) when a touch lands on the mask of a touch-blocking showing.
inline constexpr const char* kProgressOverlayDidReceiveTouchEventNotification =
    "ProgressOverlayDidReceiveTouchEventNotification";

// Accessibility notices the overlay posts on the default centre; the
// announcement carries its text under kAccessibilityNotificationArgumentKey.
inline constexpr const char* kAccessibilityScreenChangedNotification =
    "UIAccessibilityScreenChangedNotification";
inline constexpr const char* kAccessibilityAnnouncementNotification =
    "UIAccessibilityAnnouncementNotification";
inline constexpr const char* kAccessibilityNotificationArgumentKey = "argument";

// Posted when the status bar turns; the keyboard's notifications (see
// platform/ui/keyboard.h) also move the box.
inline constexpr const char* kStatusBarOrientationDidChangeNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

// The application's one progress overlay: a dark rounded box in the middle of
// the screen with a spinner, a progress ring or a status image and optional
// text, over a mask that can dim the screen and swallow its touches. Driven
// through the class operations, which act on the shared view. Main thread.
class ProgressOverlay : public ui::View {
 public:
  // What the mask does (the value the show operations take).
  enum MaskType : std::uint32_t {
    kMaskTypeNone = 1,      // nothing drawn, touches pass
    kMaskTypeClear = 2,     // nothing drawn, touches blocked
    kMaskTypeBlack = 3,     // black at alpha 0.5, touches blocked
    kMaskTypeGradient = 4,  // radial darkening, touches blocked
  };

  // Values that every overlay takes when its own are unset (the class's
  // appearance); nullopt falls back to the built-in default.
  struct Appearance {
    std::optional<gfx::Color> hudBackgroundColor;
    std::optional<gfx::Color> hudForegroundColor;
    std::optional<gfx::Color> hudStatusShadowColor;
    std::optional<gfx::Font> hudFont;
  };
  static Appearance& appearance();

  // The shared view, made on first use over the main screen's bounds.
  static std::shared_ptr<ProgressOverlay> sharedView();
  // Drops the shared view (tests start from a fresh one).
  static void resetSharedView();

  // --- Class operations (on the shared view) ---
  static void show();
  static void showWithStatus(const std::optional<std::string>& status);
  static void showWithMaskType(std::uint32_t maskType);
  static void showWithStatus(const std::optional<std::string>& status, std::uint32_t maskType);
  static void showProgress(float progress);
  static void showProgress(float progress, const std::optional<std::string>& status);
  static void showProgress(float progress, const std::optional<std::string>& status,
                           std::uint32_t maskType);
  static void setStatus(const std::optional<std::string>& status);
  static void showSuccessWithStatus(const std::optional<std::string>& status);
  static void showErrorWithStatus(const std::optional<std::string>& status);
  static void showImage(std::shared_ptr<const gfx::Image> image,
                        const std::optional<std::string>& status);
  static void popActivity();
  static void dismiss();
  static bool isVisible();

  // The bundle's "ProgressOverlay.bundle/success.png" and ".../error.png"
  // (drawn in code when the bundle lacks them).
  static std::shared_ptr<const gfx::Image> successImage();
  static std::shared_ptr<const gfx::Image> errorImage();

  // --- Instance operations ---
  void showProgressStatusMaskType(float progress, const std::optional<std::string>& status,
                                  std::uint32_t maskType);
  void showImageStatusDuration(std::shared_ptr<const gfx::Image> image,
                               const std::optional<std::string>& status, double duration);
  void dismissInstance();
  void setStatusInstance(const std::optional<std::string>& status);
  // 0.06 s per UTF-16 unit of the status plus 0.3 s.
  double displayDurationForString(const std::optional<std::string>& status) const;
  // Places the box for the orientation and keyboard; null means now, unanimated.
  void positionHUD(const base::Notification* notification);
  void updatePosition();
  void moveToPoint(gfx::Point point, double angle);
  void registerNotifications();
  void overlayViewDidReceiveTouchEvent();
  void cancelRingLayerAnimation();
  std::shared_ptr<ui::ShapeLayer> createRingLayerWithCenter(gfx::Point center, double radius,
                                                            double lineWidth,
                                                            const gfx::Color& color);
  gfx::Path createCirclePathWithCenter(gfx::Point center, double radius, int sampleCount) const;
  gfx::Point pointOnCircleWithCenter(gfx::Point center, double radius, double angleInDegrees) const;

  // --- State ---
  const std::shared_ptr<ui::Button>& overlayView();
  const std::shared_ptr<ui::View>& hudView();
  const std::shared_ptr<ui::Label>& stringLabel();
  const std::shared_ptr<ui::ImageView>& imageView();
  const std::shared_ptr<ui::ActivityIndicatorView>& spinnerView();
  const std::shared_ptr<ui::ShapeLayer>& backgroundRingLayer();
  const std::shared_ptr<ui::ShapeLayer>& ringLayer();
  // Without creating them.
  bool hasOverlayView() const { return overlayView_ != nullptr; }
  bool hasHudView() const { return hudView_ != nullptr; }
  bool hasRingLayers() const { return ringLayer_ || backgroundRingLayer_; }
  const std::shared_ptr<rl::Timer>& fadeOutTimer() const { return fadeOutTimer_; }
  std::uint32_t maskType() const { return maskType_; }
  std::uint32_t activityCount() const { return activityCount_; }
  float progress() const { return progress_; }
  double visibleKeyboardHeight() const;

  gfx::Color hudBackgroundColor();
  void setHudBackgroundColor(std::optional<gfx::Color> c) { hudBackgroundColor_ = std::move(c); }
  gfx::Color hudForegroundColor();
  void setHudForegroundColor(std::optional<gfx::Color> c) { hudForegroundColor_ = std::move(c); }
  gfx::Color hudStatusShadowColor();
  void setHudStatusShadowColor(std::optional<gfx::Color> c) {
    hudStatusShadowColor_ = std::move(c);
  }
  gfx::Font hudFont();
  void setHudFont(std::optional<gfx::Font> f) { hudFont_ = std::move(f); }

  // Accessibility: which view currently speaks for the overlay (the box for
  // mask 1, else the overlay itself) and what it says.
  ui::View* accessibilityElement() const { return accessibilityElement_; }
  const std::optional<std::string>& accessibilityLabel() const { return accessibilityLabel_; }

  void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

  explicit ProgressOverlay(const gfx::Rect& frame);
  ~ProgressOverlay() override;

 private:
  void setFadeOutTimer(std::shared_ptr<rl::Timer> timer);
  void setAccessibility(const std::optional<std::string>& status);
  void postAccessibility(const char* name, const std::optional<std::string>& argument);
  void unregisterNotifications();

  std::shared_ptr<ui::Button> overlayView_;
  std::shared_ptr<ui::View> hudView_;
  std::shared_ptr<ui::Label> stringLabel_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::ActivityIndicatorView> spinnerView_;
  std::shared_ptr<ui::ShapeLayer> backgroundRingLayer_;
  std::shared_ptr<ui::ShapeLayer> ringLayer_;
  std::shared_ptr<rl::Timer> fadeOutTimer_;
  std::uint32_t maskType_ = kMaskTypeNone;
  // The mask drawn: taken when the overlay appears, kept while it stays.
  std::uint32_t drawnMaskType_ = kMaskTypeNone;
  std::uint32_t activityCount_ = 0;
  float progress_ = -1;
  std::optional<gfx::Color> hudBackgroundColor_;
  std::optional<gfx::Color> hudForegroundColor_;
  std::optional<gfx::Color> hudStatusShadowColor_;
  std::optional<gfx::Font> hudFont_;
  ui::View* accessibilityElement_ = nullptr;
  std::optional<std::string> accessibilityLabel_;
  bool observing_ = false;
  base::Observation orientationObservation_;
  std::weak_ptr<ui::Application> observedApplication_;
};
