#include "liveshow/signup/kvt_signup_view_controller.h"

#include <cmath>

#include "liveshow/live_show_support.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "platform/gfx/image.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "sdk/analytics/ana.h"

namespace {

using live_show_support::fontNamed;
using live_show_support::imageNamed;

ui::Rect contentFrame(double x) {
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  return {x, 0, 320, app.size.height - 44};
}

}  // namespace

bool KVTSignupViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTSignupViewController" || KVTBaseContentViewController::isKindOfClass(name);
}

void KVTSignupViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(KVTLocalized("menu_sign_up_to_vote_title"));
  setMenuButton();

  registrationService_ = KVTSignupService::init();
  registrationService_->setDelegate(
      std::dynamic_pointer_cast<KVTSignupViewController>(sharedController()));

  registrationWebView_ = std::make_shared<ui::WebView>(contentFrame(0));
  registrationWebView_->setBackgroundColor(ui::Color::clearColor());
  registrationWebView_->setOpaque(false);
  view()->addSubview(registrationWebView_);

  if (auto tracker = ANA::sharedInstance()->defaultTracker()) {
    tracker->sendView(std::string("registration"));
  }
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
  if (registrationService_) registrationService_->setDelegate({});
  if (registrationWebView_) registrationWebView_->setDelegate({});
}

void KVTSignupViewController::doRegister() {
  if (auto overlay = view()->viewWithTag(kErrorOverlayTag)) overlay->removeFromSuperview();
  registrationWebView_->setHidden(false);
  registrationService_->startSignup(registrationWebView_);
}

void KVTSignupViewController::adjustWhenMenuOpens(bool opens) {
  registrationWebView_->endEditing(true);
  registrationWebView_->setFrame(contentFrame(opens ? 20 : 0));
}

void KVTSignupViewController::failedToSignupOrLogIn(const std::string& message) {
  registrationWebView_->setHidden(true);
  if (view()->viewWithTag(kErrorOverlayTag)) return;

  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width;
  const double middle = (app.size.height - 44) / 2;
  auto overlay = std::make_shared<ui::View>(contentFrame(0));
  overlay->setBackgroundColor(ui::Color::clearColor());
  overlay->setTag(kErrorOverlayTag);

  const double errorY = middle - 212.5;
  auto error = std::make_shared<ui::ImageView>(
      ui::Rect(std::floor(32.5), std::floor(errorY), std::ceil(32.5 + 255) - std::floor(32.5),
               std::ceil(errorY + 255) - std::floor(errorY)));
  error->setImage(imageNamed("img_error.png"));

  auto retry = ui::Button::withType(ui::ButtonType::Custom);
  retry->setBackgroundImage(imageNamed("btn_blue.png"), ui::kControlStateNormal);
  retry->setFrame({w / 2 - 50, middle + 88, 100, 44});
  retry->setTitle(KVTLocalized("config_reloading_button_title"), ui::kControlStateNormal);
  retry->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  retry->titleLabel()->setFont(fontNamed("HelveticaNeue-Medium", 12));
  std::weak_ptr<ui::ViewController> weak = sharedController();
  retry->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        auto self = std::dynamic_pointer_cast<KVTSignupViewController>(weak.lock());
        if (self) self->doRegister();
      },
      ui::kControlEventTouchUpInside);

  auto label = std::make_shared<ui::Label>(ui::Rect(w / 2 - 125, middle, 250, 88));
  label->setBackgroundColor(ui::Color::clearColor());
  label->setTextColor(ui::Color::whiteColor());
  label->setTextAlignment(gfx::TextAlignment::Center);
  label->setFont(fontNamed("HelveticaNeue-Light", 18));
  label->setNumberOfLines(0);
  label->setText(message);

  overlay->addSubview(error);
  overlay->addSubview(retry);
  overlay->addSubview(label);
  view()->addSubview(overlay);
}
