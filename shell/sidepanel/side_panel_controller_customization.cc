/*
 * Specialises the side-panel container for the phone. It adds its own menu button that toggles the
 * left panel, draws panels flat and clipped, and allows only portrait unless a photo gallery
 * screen is visible in a navigation centre. As the menu starts to open, the centre screen's
 * background image is cleared and adjustWhenMenuOpens(true) is sent. When the centre comes back,
 * "img_bg.png" is put back and the menu table is hidden. Pans go through handlePanning, which
 * wraps the base handlePan with the same image switching and slides the menu table horizontally
 * with the finger.
 */
#include "shell/sidepanel/side_panel_controller_customization.h"

#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/layer.h"
#include "platform/ui/navigation_controller.h"
#include "shell/menu/kvt_menu_view_controller.h"
#include "shell/screens/kvt_base_content_view_controller.h"

namespace {

// Loads the named image at the main screen's scale; leftButtonForCenterPanel falls back to a
// zero-size frame if this yields null.
std::shared_ptr<gfx::Image> panelImage(const std::string& name) {
  return gfx::Image::named(name, ui::Screen::mainScreen().scale());
}

}  // namespace

// Only a navigation panel has a top screen. Any other panel, or null, gives null, so callers that
// cast the result simply do nothing.
ui::ViewControllerPtr SidePanelControllerCustomization::topViewController(
    const ui::ViewControllerPtr& panel) {
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(panel);
  return nav ? nav->topViewController() : nullptr;
}

// The button is sized to its normal image. Its action holds the container only weakly, so a button
// kept by a navigation item doesn't keep the container alive, and a tap after the container is
// gone does nothing.
ui::BarButtonItemPtr SidePanelControllerCustomization::leftButtonForCenterPanel() {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  auto normal = panelImage("btn_menue_default.png");
  button->setImage(normal, ui::kControlStateNormal);
  button->setImage(panelImage("btn_menue_active.png"), ui::kControlStateSelected);
  const ui::Size size = normal ? normal->size() : ui::Size{};
  button->setFrame({0, 0, size.width, size.height});
  // Named for assistive use and the device's scripts.
  button->setAccessibilityLabel("Menu");
  std::weak_ptr<SidePanelController> weak = sharedPanel();
  button->addTarget(
      this,
      [weak](ui::Control& sender, const ui::Event*) {
        if (auto self = weak.lock()) self->toggleLeftPanel(&sender);
      },
      ui::kControlEventTouchUpInside);
  return ui::BarButtonItem::withCustomView(button);
}

// Keeps the base rule unchanged: the button goes on the centre's root screen only when both panels
// exist and no left item is set yet.
void SidePanelControllerCustomization::placeButtonForLeftPanel() {
  SidePanelController::placeButtonForLeftPanel();
}

// Rotation is allowed only while the centre is a navigation controller whose visible screen is of
// the photo gallery class. supportedInterfaceOrientations follows this, so every other screen
// stays in portrait.
bool SidePanelControllerCustomization::shouldAutorotate() {
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centerPanel());
  return nav && KVTIsKindOfClass(nav->visibleViewController(), kPhotoGalleryViewControllerClass);
}

unsigned SidePanelControllerCustomization::supportedInterfaceOrientations() {
  return shouldAutorotate() ? ui::kInterfaceOrientationMaskAll
                            : ui::kInterfaceOrientationMaskPortrait;
}

ui::InterfaceOrientation
SidePanelControllerCustomization::preferredInterfaceOrientationForPresentation() {
  return ui::InterfaceOrientation::Portrait;
}

void SidePanelControllerCustomization::styleContainer(ui::View& container, bool animate,
                                                      double duration) {
  (void)animate;
  (void)duration;
  // Leaves the centre container unclipped. animate and duration are ignored, since nothing here
  // animates.
  container.setClipsToBounds(false);
}

void SidePanelControllerCustomization::stylePanel(ui::View& panel) {
  // Every panel view gets square corners and clipping, whichever container it goes into.
  panel.layer()->setCornerRadius(0);
  panel.setClipsToBounds(true);
}

// A null image means the menu is opening: the background is cleared and adjustWhenMenuOpens gets
// true. Any non-null image restores the background and passes false. Nothing happens unless the
// centre's top screen is a KVTBaseContentViewController.
void SidePanelControllerCustomization::adjustImage(std::shared_ptr<const gfx::Image> image) {
  auto screen =
      std::dynamic_pointer_cast<KVTBaseContentViewController>(topViewController(centerPanel()));
  if (!screen) return;
  if (screen->background()) screen->background()->setImage(image);
  screen->adjustWhenMenuOpens(image == nullptr);
}

// Acts only when the left panel is a navigation controller whose top screen is the menu. It passes
// false as hideTable's second argument, where handlePanning passes true.
void SidePanelControllerCustomization::hideMenuTable(bool hide) {
  auto menu = std::dynamic_pointer_cast<KVTMenuViewController>(topViewController(leftPanel()));
  if (menu) menu->hideTable(hide, false);
}

// The state is read before toggling because the base call changes it: starting from state 1, the
// menu is opening, so the background is cleared. The menu table is un-hidden whatever the starting
// state.
void SidePanelControllerCustomization::toggleLeftPanel(ui::View* sender) {
  const int before = state();
  SidePanelController::toggleLeftPanel(sender);
  if (before == kSidePanelCenterVisible) adjustImage(nullptr);
  hideMenuTable(false);
}

// The base call has already set state 1 and started the slide, so the background and the hidden
// table are applied as the slide begins, not when it ends.
void SidePanelControllerCustomization::showCenterPanel(bool animated) {
  SidePanelController::showCenterPanel(animated);
  adjustImage(panelImage("img_bg.png"));
  hideMenuTable(true);
}

// Routes taps through the overridden showCenterPanel so that closing by tap also restores the
// background and hides the menu table. The base version calls the two-argument overload and skips
// both.
void SidePanelControllerCustomization::centerPanelTapped() { showCenterPanel(true); }

// Replaces the base action so that pans reach handlePanning; makePanRecognizer still makes the
// container the delegate. If the shared controller is not this subclass, the cast fails and the
// pan is ignored.
void SidePanelControllerCustomization::addPanGestureToView(ui::View& target) {
  std::weak_ptr<SidePanelController> weak = sharedPanel();
  target.addGestureRecognizer(makePanRecognizer([weak](ui::GestureRecognizer& r) {
    auto self = std::dynamic_pointer_cast<SidePanelControllerCustomization>(weak.lock());
    if (self) self->handlePanning(r);
  }));
}

// Order matters. The background is cleared before handlePan, while the state is still 1. It is
// restored afterwards only if the pan ended with the centre still showing, whether undone or
// closed. The menu table then tracks the finger from a frame taken at Began.
void SidePanelControllerCustomization::handlePanning(ui::GestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
  if (!pan) return;
  const ui::GestureState phase = pan->state();
  if (phase == ui::GestureState::Failed || phase == ui::GestureState::Possible) return;
  if (state() == kSidePanelCenterVisible) adjustImage(nullptr);
  handlePan(recognizer);
  if (phase == ui::GestureState::Ended && state() == kSidePanelCenterVisible) {
    adjustImage(panelImage("img_bg.png"));
  }
  auto menu = std::dynamic_pointer_cast<KVTMenuViewController>(topViewController(leftPanel()));
  if (!menu || !menu->tableView()) return;
  // Recorded once per pan, so every Changed and Ended frame is measured from the frame the menu
  // gave at Began for the then-current state.
  if (phase == ui::GestureState::Began) {
    menuTableViewStart_ = menu->tableViewFrameForAnimation(state() == kSidePanelCenterVisible);
  }
  const ui::Point t = pan->translationInView(menu->view().get());
  ui::Rect frame = menuTableViewStart_;
  // Example: a start x of 10 and a translation of 100 give 10 + 100 + 206 - 235 = 81.
  frame.origin.x = menuTableViewStart_.origin.x + t.x + 206 - 235;
  menu->tableView()->setFrame(frame);
  // At the end, the table is told to hide if the centre is still the state, and to show otherwise.
  if (phase == ui::GestureState::Ended) {
    menu->hideTable(state() == kSidePanelCenterVisible, true);
  }
}
