/*
 * Manages which controllers fill the three panels and keeps the container's state in step. Side
 * panels join as child controllers at once, but their views are added only when shown. The
 * centre's view goes straight into the centre container, with appearance calls when the container
 * is visible. Setting a centre observes its viewControllers and view, so the menu button and the
 * pan recognizer are re-applied as they change. setState keeps visiblePanel_ and the side
 * containers' touch handling in line with the state.
 */
#include <cmath>

#include "platform/gfx/context.h"
#include "platform/gfx/path.h"
#include "platform/ui/device.h"
#include "platform/ui/layer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/tab_bar_controller.h"
#include "shell/sidepanel/side_panel_controller.h"
#include "shell/sidepanel/side_panel_internal.h"

// --- Panels ---

void SidePanelController::detach(const ui::ViewControllerPtr& panel) {
  // Reverses attaching: notify, send disappearance only if the view is in a window, remove the
  // view, then leave the parent. Null does nothing.
  if (!panel) return;
  panel->willMoveToParentViewController(nullptr);
  const bool shown = panel->isViewLoaded() && panel->view()->window();
  if (shown) panel->beginAppearanceTransition(false, false);
  if (panel->isViewLoaded()) panel->view()->removeFromSuperview();
  if (shown) panel->endAppearanceTransition();
  panel->removeFromParentViewController();
}

// Adds the controller as a child only; its view goes in later, when that side is loaded.
void SidePanelController::attachSide(const ui::ViewControllerPtr& panel) {
  if (!panel) return;
  addChildViewController(panel);
  panel->didMoveToParentViewController(this);
}

// The button is placed again because it depends on a left panel existing. visiblePanel_ is
// refreshed even when the panel is unchanged.
void SidePanelController::setLeftPanel(const ui::ViewControllerPtr& panel) {
  if (panel != leftPanel_) {
    detach(leftPanel_);
    leftPanel_ = panel;
    attachSide(leftPanel_);
    placeButtonForLeftPanel();
  }
  if (state_ == kSidePanelLeftVisible) visiblePanel_ = leftPanel_;
}

void SidePanelController::setRightPanel(const ui::ViewControllerPtr& panel) {
  if (panel != rightPanel_) {
    detach(rightPanel_);
    rightPanel_ = panel;
    attachSide(rightPanel_);
  }
  if (state_ == kSidePanelRightVisible) visiblePanel_ = rightPanel_;
}

// The observers are keyed to this container and removed from the old centre before switching. The
// view observer fires at once (initial option) and again on every later view change, adding a pan
// recognizer when panning is enabled. Before the container's view loads, only the pointers change.
void SidePanelController::setCenterPanel(const ui::ViewControllerPtr& panel) {
  ui::ViewControllerPtr previous = centerPanel_;
  if (panel != previous) {
    if (previous) previous->removeObserver(this);
    centerPanel_ = panel;
    if (centerPanel_) {
      std::weak_ptr<SidePanelController> weak = weakSelf();
      centerPanel_->addObserver(this, "viewControllers", 0,
                                [weak](const std::string&, const base::Dictionary&) {
                                  if (auto self = weak.lock()) self->placeButtonForLeftPanel();
                                });
      std::weak_ptr<ui::ViewController> weakPanel = centerPanel_;
      auto onView = [weak, weakPanel](const std::string&, const base::Dictionary&) {
        auto self = weak.lock();
        auto center = weakPanel.lock();
        if (!self || !center || !center->isViewLoaded() || !self->recognizesPanGesture) return;
        self->addPanGestureToView(*center->view());
      };
      centerPanel_->addObserver(this, "view", base::kObservingOptionInitial, onView);
    }
    if (state_ == kSidePanelCenterVisible) visiblePanel_ = centerPanel_;
  }
  if (!isViewLoaded()) return;
  if (state_ == kSidePanelCenterVisible) {
    swapCenter(previous, panel);
    return;
  }
  // A side panel shows: slide the old centre off, swap, slide the new one in.
  const int previousState = state_;
  setState(kSidePanelCenterVisible);
  std::weak_ptr<SidePanelController> weak = weakSelf();
  const double width = view()->bounds().size.width;
  ui::View::animate(
      0.2,
      [weak, previousState, width] {
        auto self = weak.lock();
        if (!self) return;
        self->centerPanelRestingFrame_.origin.x =
            previousState == kSidePanelLeftVisible ? width : -width;
        self->centerPanelContainer_->setFrame(self->centerPanelRestingFrame_);
      },
      [weak, previous, panel](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->swapCenter(previous, panel);
        self->showCenterPanel(true, false);
      });
}

void SidePanelController::swapCenter(const ui::ViewControllerPtr& from,
                                     const ui::ViewControllerPtr& to) {
  // When the container is visible, the outgoing centre gets disappearance calls around detaching
  // and the incoming one gets appearance calls around being added. A null target only clears.
  // loadCenterPanel works on centerPanel_, so callers set that to the target first.
  if (from == to) return;
  // The panels appear and disappear with the container, as screens do
  // when their view joins or leaves a window.
  const bool visible = isVisible();
  if (visible && from) from->beginAppearanceTransition(false, false);
  detach(from);
  if (visible && from) from->endAppearanceTransition();
  if (!to) return;
  loadCenterPanel();
  addChildViewController(to);
  if (visible) to->beginAppearanceTransition(true, false);
  centerPanelContainer_->addSubview(to->view());
  // A centre put on screen while the container shows hears of it, as the
  // platform tells a view controller whose view joins a window.
  if (to->view()->window()) {
    to->beginAppearanceTransition(true, false);
    to->endAppearanceTransition();
  }
  to->didMoveToParentViewController(this);
  if (visible) to->endAppearanceTransition();
}

// Sizes the centre view to fill the container and follow its size.
void SidePanelController::loadCenterPanel() {
  placeButtonForLeftPanel();
  auto panelView = centerPanel_->view();
  panelView->setAutoresizingMask(side_panel_detail::kFlexibleSize);
  panelView->setFrame(centerPanelContainer_->bounds());
  stylePanel(*panelView);
}

// Needs both a left and a centre panel. For a navigation centre the button goes on its root
// screen, so it shows only at the bottom of the stack. A left item the screen already has is kept.
void SidePanelController::placeButtonForLeftPanel() {
  if (!leftPanel_ || !centerPanel_) return;
  ui::ViewControllerPtr owner = centerPanel_;
  if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(centerPanel_)) {
    if (!nav->viewControllers().empty()) owner = nav->viewControllers().front();
  }
  if (!owner->navigationItem()->leftBarButtonItem()) {
    owner->navigationItem()->setLeftBarButtonItem(leftButtonForCenterPanel());
  }
}

// --- State ---

void SidePanelController::setState(int state) {
  // A repeated state does nothing. Showing the centre disables touches on both side containers,
  // while showing a side enables only that side's container. An unknown value only updates state_.
  if (state == state_) return;
  state_ = state;
  switch (state) {
    case kSidePanelCenterVisible:
      visiblePanel_ = centerPanel_;
      if (leftPanelContainer_) leftPanelContainer_->setUserInteractionEnabled(false);
      if (rightPanelContainer_) rightPanelContainer_->setUserInteractionEnabled(false);
      break;
    case kSidePanelLeftVisible:
      visiblePanel_ = leftPanel_;
      if (leftPanelContainer_) leftPanelContainer_->setUserInteractionEnabled(true);
      break;
    case kSidePanelRightVisible:
      visiblePanel_ = rightPanel_;
      if (rightPanelContainer_) rightPanelContainer_->setUserInteractionEnabled(true);
      break;
    default:
      break;
  }
}

void SidePanelController::setStyle(int style) {
  if (style == style_) return;
  style_ = style;
  // The containers are rebuilt and laid out at once only when the view exists.
  if (isViewLoaded()) {
    configureContainers();
    layoutSideContainers(false, 0);
  }
}
