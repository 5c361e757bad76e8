/*
 * Moves the container between its states. Showing a side sets the state, loads that side's view
 * while hiding the other container, fixes the centre's resting frame, then slides or jumps the
 * centre there. In single-active style it then covers the centre with a tap view. Showing the
 * centre reverses this, and once the slide completes it hides both side containers and unloads
 * side views where allowed. Slides last in proportion to the distance left and may overshoot and
 * return.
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

// --- Showing and hiding ---

void SidePanelController::loadLeftPanel() {
  // Only one side container shows at a time. The work happens only while the left container is
  // hidden, so repeated calls during a pan cost little. The view is laid out, styled and added the
  // first time it has no superview, with appearance calls when the container is visible.
  rightPanelContainer_->setHidden(true);
  if (leftPanelContainer_->isHidden() && leftPanel_) {
    auto panelView = leftPanel_->view();
    if (!panelView->superview()) {
      layoutSidePanels();
      panelView->setAutoresizingMask(side_panel_detail::kFlexibleSize);
      stylePanel(*panelView);
      const bool visible = isVisible();
      if (visible) leftPanel_->beginAppearanceTransition(true, false);
      leftPanelContainer_->addSubview(panelView);
      if (visible) leftPanel_->endAppearanceTransition();
    }
    leftPanelContainer_->setHidden(false);
  }
}

// Mirrors loadLeftPanel, except that its appearance calls are sent whether or not the container is
// visible.
void SidePanelController::loadRightPanel() {
  leftPanelContainer_->setHidden(true);
  if (rightPanelContainer_->isHidden() && rightPanel_) {
    auto panelView = rightPanel_->view();
    if (!panelView->superview()) {
      layoutSidePanels();
      panelView->setAutoresizingMask(side_panel_detail::kFlexibleSize);
      stylePanel(*panelView);
      rightPanelContainer_->addSubview(panelView);
      rightPanel_->beginAppearanceTransition(true, false);
      rightPanel_->endAppearanceTransition();
    }
    rightPanelContainer_->setHidden(false);
  }
}

// Removes a side view only when its canUnload flag is set and the view is in a container, with
// disappearance calls around the removal. The controllers stay children.
void SidePanelController::unloadPanels() {
  if (canUnloadLeftPanel && leftPanel_ && leftPanel_->isViewLoaded() &&
      leftPanel_->view()->superview()) {
    leftPanel_->beginAppearanceTransition(false, false);
    leftPanel_->view()->removeFromSuperview();
    leftPanel_->endAppearanceTransition();
  }
  if (canUnloadRightPanel && rightPanel_ && rightPanel_->isViewLoaded() &&
      rightPanel_->view()->superview()) {
    rightPanel_->beginAppearanceTransition(false, false);
    rightPanel_->view()->removeFromSuperview();
    rightPanel_->endAppearanceTransition();
  }
}

void SidePanelController::showLeftPanel(bool animated) { showLeftPanel(animated, false); }
void SidePanelController::showRightPanel(bool animated) { showRightPanel(animated, false); }

// Brings a hidden centre back before sliding it home without a bounce.
void SidePanelController::showCenterPanel(bool animated) {
  if (centerPanelHidden_) {
    centerPanelHidden_ = false;
    unhideCenterPanel();
  }
  showCenterPanel(animated, false);
}

void SidePanelController::showLeftPanel(bool animated, bool bounce) {
  showSidePanel(true, animated, bounce);
}

void SidePanelController::showRightPanel(bool animated, bool bounce) {
  showSidePanel(false, animated, bounce);
}

// adjustCenterFrame is called for its effect on centerPanelRestingFrame_, which the jump or slide
// below uses; its return value is ignored. In single-active style a fresh tap view replaces any
// previous one, and scroll-to-top goes to the opened side only.
void SidePanelController::showSidePanel(bool left, bool animated, bool bounce) {
  if (left) {
    setState(kSidePanelLeftVisible);
    loadLeftPanel();
  } else {
    setState(kSidePanelRightVisible);
    loadRightPanel();
  }
  adjustCenterFrame();
  if (animated) {
    animateCenterPanel(bounce, nullptr);
  } else {
    centerPanelContainer_->setFrame(centerPanelRestingFrame_);
    styleContainer(*centerPanelContainer_, false, 0);
    if (style_ == kSidePanelMultipleActive) layoutSideContainers(false, 0);
  }
  if (style_ == kSidePanelSingleActive) setTapView(std::make_shared<ui::View>());
  toggleScrollsToTop(false, left, !left);
}

// Both side containers are hidden only in the slide's completion, or at once without animation, so
// the side stays visible as the centre covers it.
void SidePanelController::showCenterPanel(bool animated, bool bounce) {
  setState(kSidePanelCenterVisible);
  adjustCenterFrame();
  if (animated) {
    std::weak_ptr<SidePanelController> weak = weakSelf();
    animateCenterPanel(bounce, [weak](bool) {
      auto self = weak.lock();
      if (!self || !self->leftPanelContainer_) return;
      self->leftPanelContainer_->setHidden(true);
      self->rightPanelContainer_->setHidden(true);
      self->unloadPanels();
    });
  } else {
    centerPanelContainer_->setFrame(centerPanelRestingFrame_);
    styleContainer(*centerPanelContainer_, false, 0);
    if (style_ == kSidePanelMultipleActive) layoutSideContainers(false, 0);
    leftPanelContainer_->setHidden(true);
    rightPanelContainer_->setHidden(true);
    unloadPanels();
  }
  setTapView(nullptr);
  toggleScrollsToTop(true, false, false);
}

// Only the two states that involve the left side act; with the right open, the toggle does
// nothing.
void SidePanelController::toggleLeftPanel(ui::View* sender) {
  (void)sender;
  if (state_ == kSidePanelLeftVisible) {
    showCenterPanel(true, false);
  } else if (state_ == kSidePanelCenterVisible) {
    showLeftPanel(true, false);
  }
}

void SidePanelController::toggleRightPanel(ui::View* sender) {
  (void)sender;
  if (state_ == kSidePanelRightVisible) {
    showCenterPanel(true, false);
  } else if (state_ == kSidePanelCenterVisible) {
    showRightPanel(true, false);
  }
}

void SidePanelController::setCenterPanelHidden(bool hidden) {
  setCenterPanelHidden(hidden, false, 0);
}

void SidePanelController::setCenterPanelHidden(bool hidden, bool animated, double duration) {
  // Acts only while a side is open and the value changes; animated false forces a duration of 0.
  // Hiding slides the centre a full width toward the open side. At completion the view is removed
  // only if the centre is still marked hidden, since an unhide may have come in between.
  if (hidden == centerPanelHidden_ || state_ == kSidePanelCenterVisible) return;
  centerPanelHidden_ = hidden;
  duration = animated ? duration : 0;
  std::weak_ptr<SidePanelController> weak = weakSelf();
  if (hidden) {
    ui::View::animate(
        duration,
        [weak] {
          auto self = weak.lock();
          if (!self) return;
          ui::Rect frame = self->centerPanelContainer_->frame();
          const double width = frame.size.width;
          frame.origin.x = self->state_ == kSidePanelLeftVisible ? width : -width;
          self->centerPanelContainer_->setFrame(frame);
          if (self->shouldResizeLeftPanel || self->shouldResizeRightPanel) {
            self->layoutSidePanels();
          }
        },
        [weak](bool) {
          auto self = weak.lock();
          if (self && self->centerPanelHidden_) self->hideCenterPanel();
        });
    return;
  }
  // Unhiding puts the view back first. Then the current side is re-shown without animation inside
  // the animation block, so its frame change is what animates.
  unhideCenterPanel();
  ui::View::animate(duration, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->state_ == kSidePanelLeftVisible) {
      self->showLeftPanel(false);
    } else {
      self->showRightPanel(false);
    }
    if (self->shouldResizeLeftPanel || self->shouldResizeRightPanel) self->layoutSidePanels();
  });
}

void SidePanelController::hideCenterPanel() {
  // Only the view leaves the container; the centre controller remains a child.
  centerPanelContainer_->setHidden(true);
  if (centerPanel_ && centerPanel_->isViewLoaded()) centerPanel_->view()->removeFromSuperview();
}

void SidePanelController::unhideCenterPanel() {
  // The view is re-added only if it was removed, with the same sizing and styling as when first
  // loaded.
  centerPanelContainer_->setHidden(false);
  if (!centerPanel_) return;
  auto panelView = centerPanel_->view();
  if (!panelView->superview()) {
    panelView->setAutoresizingMask(side_panel_detail::kFlexibleSize);
    panelView->setFrame(centerPanelContainer_->bounds());
    stylePanel(*panelView);
    centerPanelContainer_->addSubview(panelView);
  }
}

// --- Slides ---

double SidePanelController::calculatedDuration() {
  // Scales maximumAnimationDuration by the share of the distance still left. Example: a pan began
  // at x 0 with resting x 256 and was released at 192, so remaining is 64, full is 256, and 0.2 ×
  // 64 / 256 = 0.05 s. When the Began x equals the resting x, or the distance is zero, the full
  // duration is used.
  const double current = centerPanelContainer_->frame().origin.x;
  const double resting = centerPanelRestingFrame_.origin.x;
  const double remaining = std::fabs(current - resting);
  const double full =
      locationBeforePan_.x == resting ? remaining : std::fabs(locationBeforePan_.x - resting);
  return full > 0 ? maximumAnimationDuration * remaining / full : maximumAnimationDuration;
}

void SidePanelController::animateCenterPanel(bool shouldBounce,
                                             std::function<void(bool)> completion) {
  // The bounce distance is a fraction of the gap still to cover, in the direction of travel. From
  // x 0 to resting 256 at 0.075 it is 19.2, so the centre overshoots to 275.2 and then returns.
  const double bounceDistance =
      (centerPanelRestingFrame_.origin.x - centerPanelContainer_->frame().origin.x) *
      bouncePercentage;
  // The bounce is dropped when the resting frame is wider than the current frame.
  if (centerPanelRestingFrame_.size.width > centerPanelContainer_->frame().size.width) {
    shouldBounce = false;
  }
  const double duration = calculatedDuration();
  std::weak_ptr<SidePanelController> weak = weakSelf();
  ui::View::animate(
      duration, 0, ui::kAnimationOptionCurveLinear | ui::kAnimationOptionLayoutSubviews,
      [weak, duration] {
        auto self = weak.lock();
        if (!self) return;
        self->centerPanelContainer_->setFrame(self->centerPanelRestingFrame_);
        self->styleContainer(*self->centerPanelContainer_, true, duration);
        if (self->style_ == kSidePanelMultipleActive) self->layoutSideContainers(false, 0);
      },
      [weak, shouldBounce, bounceDistance, completion](bool finished) {
        auto self = weak.lock();
        if (!self) return;
        if (!shouldBounce) {
          if (completion) completion(finished);
          return;
        }
        // When the centre is the target, the overshoot uncovers a side, so that side is loaded
        // first: a positive distance uncovers the left.
        if (self->state_ == kSidePanelCenterVisible) {
          if (bounceDistance > 0) {
            self->loadLeftPanel();
          } else {
            self->loadRightPanel();
          }
        }
        ui::View::animate(
            self->bounceDuration, 0, ui::kAnimationOptionCurveEaseOut,
            [weak, bounceDistance] {
              auto s = weak.lock();
              if (!s) return;
              ui::Rect frame = s->centerPanelRestingFrame_;
              frame.origin.x += bounceDistance;
              s->centerPanelContainer_->setFrame(frame);
            },
            [weak, completion](bool) {
              auto s = weak.lock();
              if (!s) return;
              // The caller's completion runs only after the return leg, so the side containers are
              // hidden once the centre has settled.
              ui::View::animate(
                  s->bounceDuration, 0, ui::kAnimationOptionCurveEaseIn,
                  [weak] {
                    if (auto s2 = weak.lock()) {
                      s2->centerPanelContainer_->setFrame(s2->centerPanelRestingFrame_);
                    }
                  },
                  completion);
            });
      });
}
