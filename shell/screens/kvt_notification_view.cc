/*
 * Builds and drives a banner that moves between two places by mirroring its centre's y across the
 * superview's top edge. initWithFrame lays out the subviews and then applies one unanimated hide
 * step: a frame at y 0 and 45 high has centre y 22.5 and ends at centre y -22.5, fully above the
 * top. Each show call picks either the picture or the emoji label, fills both texts, flips the
 * centre once, and then schedules a second flip on the main queue after the given seconds. Because
 * every step only flips, the place depends on the steps staying in pairs.
 */
#include "shell/screens/kvt_notification_view.h"

#include "platform/gfx/image.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/device.h"
#include "shell/kit/fonts.h"

namespace {

// Negates only y, so applying it twice returns the original point.
ui::Point mirrored(ui::Point c) { return {c.x, -c.y}; }

}  // namespace

KVTNotificationView::KVTNotificationView(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<KVTNotificationView> KVTNotificationView::initWithFrame(const ui::Rect& frame) {
  auto view = std::make_shared<KVTNotificationView>(frame);
  view->setup();
  view->hide(false);
  return view;
}

void KVTNotificationView::setup() {
  const double w = bounds().size.width;
  const double h = bounds().size.height;
  // A dark backdrop one point shorter than the view, with a one-point light line along the bottom.
  auto backdrop = std::make_shared<ui::View>(ui::Rect(0, 0, w, h - 1));
  backdrop->setBackgroundColor(ui::Color::white(0, 0.85));
  addSubview(backdrop);
  auto line = std::make_shared<ui::View>(ui::Rect(0, h - 1, w, 1));
  line->setBackgroundColor(ui::Color::white(1, 0.2));
  addSubview(line);

  // The picture and the emoji label share the origin (25, 8); the show methods keep one of the two
  // hidden.
  image_ = std::make_shared<ui::ImageView>(ui::Rect(25, 8, 20, 20));
  image_->setBackgroundColor(ui::Color::clearColor());
  image_->setHidden(true);
  addSubview(image_);

  icon_ = std::make_shared<ui::Label>(ui::Rect(25, 8, 25, 25));
  icon_->setFont(screen_kit::font("AppleColorEmoji", 18));
  icon_->setBackgroundColor(ui::Color::clearColor());
  icon_->setHidden(true);
  addSubview(icon_);

  title_ = std::make_shared<ui::Label>(ui::Rect(55, 8, 250, 14));
  title_->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
  title_->setTextColor(ui::Color::whiteColor());
  title_->setBackgroundColor(ui::Color::clearColor());
  addSubview(title_);

  text_ = std::make_shared<ui::Label>(ui::Rect(55, 24, 250, 14));
  text_->setFont(screen_kit::font(screen_kit::kFontLight, 12));
  text_->setTextColor(ui::Color::whiteColor());
  text_->setBackgroundColor(ui::Color::clearColor());
  addSubview(text_);
}

void KVTNotificationView::showAndHideAfter(double seconds, bool animated,
                                           const std::string& imageName, const std::string& title,
                                           const std::string& text) {
  icon_->setHidden(true);
  image_->setHidden(false);
  // Loaded at the main screen's scale.
  image_->setImage(gfx::Image::named(imageName, ui::Screen::mainScreen().scale()));
  doShowAndHideAfter(seconds, animated, title, text);
}

void KVTNotificationView::showAndHideAfterWithIcon(double seconds, bool animated,
                                                   const std::string& iconText,
                                                   const std::string& title,
                                                   const std::string& text) {
  image_->setHidden(true);
  icon_->setHidden(false);
  icon_->setText(iconText);
  doShowAndHideAfter(seconds, animated, title, text);
}

void KVTNotificationView::doShowAndHideAfter(double seconds, bool animated,
                                             const std::string& title, const std::string& text) {
  title_->setText(title);
  text_->setText(text);
  showAndHideAfter(seconds, animated);
}

void KVTNotificationView::showAndHideAfter(double seconds, bool animated) {
  // A weak reference, so a pending animation or timer does not keep the view alive; if the view is
  // gone, the step is skipped.
  std::weak_ptr<KVTNotificationView> weak = std::static_pointer_cast<KVTNotificationView>(shared());
  // The target comes from the centre at call time, before any animation starts.
  const ui::Point target = mirrored(center());
  if (!animated) {
    setCenter(target);
    // Unanimated: the banner jumps into place, and the hide step after the delay is also
    // unanimated.
    rl::mainQueue()->after(seconds, [weak] {
      if (auto self = weak.lock()) self->hide(false);
    });
    return;
  }
  // Animated: a 0.3-second ease-in slide. The delay starts only when the slide completes, so the
  // banner stays fully shown for `seconds`.
  ui::View::animate(
      0.3, 0, ui::kAnimationOptionCurveEaseIn,
      [weak, target] {
        if (auto self = weak.lock()) self->setCenter(target);
      },
      [weak, seconds](bool) {
        rl::mainQueue()->after(seconds, [weak] {
          if (auto self = weak.lock()) self->hide(true);
        });
      });
}

// Flips the centre from wherever it is now; it does not check whether the banner is already
// hidden.
void KVTNotificationView::hide(bool animated) {
  const ui::Point target = mirrored(center());
  if (!animated) {
    setCenter(target);
    return;
  }
  std::weak_ptr<KVTNotificationView> weak = std::static_pointer_cast<KVTNotificationView>(shared());
  ui::View::animate(0.3, 0, 0, [weak, target] {
    if (auto self = weak.lock()) self->setCenter(target);
  });
}
