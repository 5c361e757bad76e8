/*
 * Adapts the phone terms, privacy and about screens to the tablet sheet. The panel and text are
 * placed at fixed tablet positions, and the close button is added. Terms and privacy reposition in
 * viewDidAppear, after the base class has laid them out. About does so in doLoadRestOfView and
 * replaces the frame given for its web view with a fixed one.
 */
#include "shell/settings/ipad/kvt_legal_ipad.h"

#include <cmath>

namespace {

// Rounds outward: the origin is floored and the far edges are ceiled. For example, (70.4, 10.6,
// 400.2, 99.1) gives x 70, y 10, width ceil(470.6) - 70 = 401 and height ceil(109.7) - 10 = 100.
ui::Rect legalIntegral(const ui::Rect& r) {
  const double x = std::floor(r.origin.x);
  const double y = std::floor(r.origin.y);
  return {x, y, std::ceil(r.origin.x + r.size.width) - x,
          std::ceil(r.origin.y + r.size.height) - y};
}

// The tablet's panel: 400 wide at x 70, the text 360 wide at x 90.
void placeOnTablet(ui::View& root, ui::ScrollView* scroll, ui::View* panel, ui::View* text) {
  // Leaves the layout as it is if any of the three views is missing.
  if (!scroll || !panel || !text) return;
  // Keeps the height the base class measured. The scroll content is 20 points taller than that
  // height.
  const double h = panel->frame().size.height;
  panel->setFrame(legalIntegral({70, 10, 400, h}));
  scroll->setFrame({0, 0, root.bounds().size.width, root.bounds().size.height});
  scroll->setContentSize({360, h + 20});
  text->setFrame(legalIntegral({90, 24, 360, h}));
}

}  // namespace

// --- Terms ---

bool KVTTermsViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == "KVTTermsViewControlleriPad" || KVTTermsViewController::isKindOfClass(name);
}

void KVTTermsViewControlleriPad::viewDidLoad() {
  KVTLegalTextViewController::viewDidLoad();
  // Terms shows the close button only when displayedFromVC is set; privacy and about always show
  // it.
  if (displayedFromVC()) setCustomBackButtoniPad();
}

void KVTTermsViewControlleriPad::viewDidAppear(bool animated) {
  KVTTermsViewController::viewDidAppear(animated);
  placeOnTablet(*view(), scrollView_.get(), backgroundView_.get(), text_.get());
}

// --- Privacy ---

bool KVTPrivacyViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == "KVTPrivacyViewControlleriPad" || KVTPrivacyViewController::isKindOfClass(name);
}

void KVTPrivacyViewControlleriPad::viewDidLoad() {
  KVTPrivacyViewController::viewDidLoad();
  setCustomBackButtoniPad();
}

void KVTPrivacyViewControlleriPad::viewDidAppear(bool animated) {
  KVTPrivacyViewController::viewDidAppear(animated);
  placeOnTablet(*view(), scrollView_.get(), backgroundView_.get(), text_.get());
}

// --- About ---

bool KVTAboutViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == "KVTAboutViewControlleriPad" || KVTAboutViewController::isKindOfClass(name);
}

void KVTAboutViewControlleriPad::viewDidLoad() {
  KVTAboutViewController::viewDidLoad();
  setCustomBackButtoniPad();
}

void KVTAboutViewControlleriPad::createWebView(const ui::Rect& frame) {
  (void)frame;
  KVTAboutViewController::createWebView({2, -200, 370, 20});
}

void KVTAboutViewControlleriPad::doLoadRestOfView() {
  KVTAboutViewController::doLoadRestOfView();
  // Any missing view leaves the base layout unchanged.
  if (!scrollView_ || !backgroundView_ || !body_) return;
  const double h = backgroundView_->frame().size.height;
  backgroundView_->setFrame(legalIntegral({70, 10, 400, h}));
  scrollView_->setFrame({0, 0, view()->bounds().size.width, view()->bounds().size.height});
  scrollView_->setContentSize({360, h + 20});
  const ui::Rect body = body_->frame();
  // Moves the body 70 points right and makes it 370 wide, keeping its y and height.
  body_->setFrame({body.origin.x + 70, body.origin.y, 370, body.size.height});
}
