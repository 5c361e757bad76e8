/*
 * Runs the sign-up-to-vote screen: loading makes the sign-up service and a transparent web view
 * filling the view, and each appearance re-registers the screen as the service's delegate and
 * restarts the run in that view. A reported failure hides the page under one tagged error overlay
 * whose retry starts the run again; a retry or new appearance first removes that overlay.
 */
#include "liveshow/signup/kvt_signup_view_controller.h"

#include <cmath>

#include "liveshow/live_show_support.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "platform/gfx/image.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/load_error_view.h"
#include "shell/kit/text.h"

namespace {

// A strip 320 wide and as tall as the application frame less 44, starting at x; for example, a
// frame 548 high gives a strip 504 high.
ui::Rect contentFrame(double x) {
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  return {x, 0, 320, app.size.height - 44};
}

// The page fills the screen it is shown in (the tablet's is wider than the
// phone's), `x` from its left edge.
ui::Rect pageFrame(const ui::View& view, double x) {
  const ui::Size size = view.bounds().size;
  return {x, 0, size.width, size.height};
}

}  // namespace

bool KVTSignupViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTSignupViewController" || KVTBaseContentViewController::isKindOfClass(name);
}

void KVTSignupViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("menu_sign_up_to_vote_title"));
  setMenuButton();

  registrationService_ = KVTSignupService::init();
  registrationService_->setDelegate(
      std::dynamic_pointer_cast<KVTSignupViewController>(sharedController()));

  registrationWebView_ = std::make_shared<ui::WebView>(pageFrame(*view(), 0));
  registrationWebView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                            ui::kAutoresizingFlexibleHeight);
  registrationWebView_->setBackgroundColor(ui::Color::clearColor());
  registrationWebView_->setOpaque(false);
  view()->addSubview(registrationWebView_);

  KVTSendView("registration");
}

void KVTSignupViewController::viewDidAppear(bool animated) {
  KVTBaseContentViewController::viewDidAppear(animated);
  // Disappearing clears it: a screen shown again (after a modal screen
  // covered it) must hear of its failures again.
  registrationService_->setDelegate(
      std::dynamic_pointer_cast<KVTSignupViewController>(sharedController()));
  doRegister();
}

void KVTSignupViewController::viewWillDisappear(bool animated) {
  KVTBaseContentViewController::viewWillDisappear(animated);
  // Clearing the delegates keeps failures and page events from reaching the screen while it is
  // hidden; viewDidAppear sets the service's delegate again.
  if (registrationService_) registrationService_->setDelegate({});
  if (registrationWebView_) registrationWebView_->setDelegate({});
}

void KVTSignupViewController::doRegister() {
  // A retry starts from a clean screen: any overlay from an earlier failure goes, and the page
  // shows again.
  if (auto overlay = view()->viewWithTag(kErrorOverlayTag)) overlay->removeFromSuperview();
  registrationWebView_->setHidden(false);
  registrationService_->startSignup(registrationWebView_);
}

void KVTSignupViewController::adjustWhenMenuOpens(bool opens) {
  registrationWebView_->endEditing(true);
  // An opening menu shifts the page 20 to the right at full size; endEditing first closes any
  // keyboard.
  registrationWebView_->setFrame(pageFrame(*view(), opens ? 20 : 0));
}

void KVTSignupViewController::failedToSignupOrLogIn(const std::string& message) {
  registrationWebView_->setHidden(true);
  // Repeated failures keep the first overlay instead of stacking another.
  if (view()->viewWithTag(kErrorOverlayTag)) return;

  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width;
  // The vertical middle of the content; for example, an application frame 548 high gives 252.
  const double middle = (app.size.height - 44) / 2;
  // The retry holds the controller weakly, so the overlay does not keep the screen alive; once the
  // screen is gone, a tap does nothing.
  std::weak_ptr<ui::ViewController> weak = sharedController();
  screen_kit::LoadErrorLayout layout{
      w,
      middle,
      32.5,
      message,
      [weak] {
        auto self = std::dynamic_pointer_cast<KVTSignupViewController>(weak.lock());
        if (self) self->doRegister();
      },
      this};
  auto overlay = screen_kit::makeLoadErrorView(contentFrame(0), kErrorOverlayTag, layout);
  view()->addSubview(overlay);
}
