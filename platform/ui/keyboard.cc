/*
 * Simulates the on-screen keyboard's notifications: show and hide compute the on-screen frame for
 * the current orientation and an off-screen frame past a screen edge. Each then posts a
 * will-notification at once and schedules the matching did-notification on the main run loop after
 * the animation time. Only one did-notification is ever pending. A new show or hide posts it
 * early, and reset drops it.
 */
#include "platform/ui/keyboard.h"

#include "platform/base/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

namespace ui {

base::Value rectValue(const Rect& r) {
  base::Dictionary d;
  d.set("x", r.origin.x);
  d.set("y", r.origin.y);
  d.set("width", r.size.width);
  d.set("height", r.size.height);
  return base::Value(std::move(d));
}

Keyboard& Keyboard::shared() {
  // Allocated on the heap and never deleted, so it outlives static destruction and stays usable
  // from destructors that run at exit.
  static auto* keyboard = new Keyboard();  // reached from view destructors
  return *keyboard;
}

Rect Keyboard::frame() const {
  Rect screen = Screen::mainScreen().bounds();
  auto o = Application::sharedApplication()->statusBarOrientation();
  bool landscape =
      o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
  double w = screen.size.width, h = screen.size.height;
  // Portrait: a strip along the bottom, e.g. a 320×480 phone screen gives Rect(0, 264, 320, 216).
  if (!landscape) {
    double k = isPad() ? 264 : 216;
    return Rect(0, h - k, w, k);
  }
  // In landscape the keyboard lies along a long side of the portrait screen.
  double k = isPad() ? 352 : 162;
  return o == InterfaceOrientation::LandscapeRight ? Rect(w - k, 0, k, h) : Rect(0, 0, k, h);
}

namespace {
// Where the keyboard is when off screen: pushed out past its edge.
Rect offscreen(const Rect& on) {
  Rect screen = Screen::mainScreen().bounds();
  // A full-width frame is a bottom strip, so it slides down by its height. Otherwise it slides
  // right if it sits away from the left edge, else left. E.g. Rect(158, 0, 162, 480) becomes
  // Rect(320, 0, 162, 480).
  if (on.size.width == screen.size.width) return on.offsetBy(0, on.size.height);
  return on.origin.x > 0 ? on.offsetBy(on.size.width, 0) : on.offsetBy(-on.size.width, 0);
}
}  // namespace

void Keyboard::flushPending() {
  if (!pending_) return;
  rl::RunLoop::main().cancelPerform(pending_);
  pending_ = 0;
  base::NotificationCenter::defaultCenter()->post(pendingName_, std::move(pendingInfo_));
}

void Keyboard::postPair(bool show, const Rect& begin, const Rect& end) {
  // Posts any earlier did-notification first so a quick show then hide still arrives as will-show,
  // did-show, will-hide, did-hide.
  flushPending();
  base::Dictionary info;
  info.set(kKeyboardFrameBeginUserInfoKey, rectValue(begin));
  info.set(kKeyboardFrameEndUserInfoKey, rectValue(end));
  info.set(kKeyboardAnimationDurationUserInfoKey, kAnimationDuration);
  info.set(kKeyboardAnimationCurveUserInfoKey, 0);
  pendingName_ = show ? kKeyboardDidShowNotification : kKeyboardDidHideNotification;
  // A copy is kept for the later did-notification because `info` is moved into the
  // will-notification.
  pendingInfo_ = info;
  base::NotificationCenter::defaultCenter()->post(
      show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, std::move(info));
  pending_ = rl::RunLoop::main().performAfter(kAnimationDuration,
                                              [this] {
                                                pending_ = 0;
                                                base::NotificationCenter::defaultCenter()->post(
                                                    pendingName_, std::move(pendingInfo_));
                                              },
                                              {rl::kCommonModes});
}

void Keyboard::reset() {
  // Cancels the scheduled did-notification without posting it.
  if (pending_) rl::RunLoop::main().cancelPerform(pending_);
  pending_ = 0;
  visible_ = false;
  switching = false;
}

void Keyboard::show() {
  if (visible_) return;
  visible_ = true;
  Rect end = frame();
  postPair(true, offscreen(end), end);
}

void Keyboard::hide() {
  if (!visible_) return;
  visible_ = false;
  Rect begin = frame();
  postPair(false, begin, offscreen(begin));
}

}  // namespace ui
