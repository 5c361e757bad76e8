/*
 * Handles the container's touch input. This covers the tap view laid over a displaced centre, the
 * pan recognizers, the delegate check that decides whether a pan may start, and the drag logic.
 * During a pan the centre sits at its resting x plus a clamped translation. On release, the
 * distance moved since Began is compared with a minimum share of the view width to finish or undo
 * the move. On non-pad devices it also switches scroll-to-top on the first scroll view in each
 * container.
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

// --- Gestures ---

void SidePanelController::setTapView(ui::ViewPtr tapView) {
  // The old tap view is removed first; passing null only removes it. The new view covers the
  // centre container and resizes with it. It is added last, so it lies above the centre panel's
  // own views, and taps and (when enabled) pans on the visible strip of centre reach the
  // container.
  if (tapView == tapView_) return;
  if (tapView_) tapView_->removeFromSuperview();
  tapView_ = std::move(tapView);
  if (!tapView_) return;
  tapView_->setFrame(centerPanelContainer_->bounds());
  tapView_->setAutoresizingMask(side_panel_detail::kFlexibleSize);
  addTapGestureToView(*tapView_);
  if (recognizesPanGesture) addPanGestureToView(*tapView_);
  centerPanelContainer_->addSubview(tapView_);
}

// Acts only on Ended, so a tap calls centerPanelTapped once.
void SidePanelController::addTapGestureToView(ui::View& target) {
  std::weak_ptr<SidePanelController> weak = weakSelf();
  auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& r) {
    auto self = weak.lock();
    if (self && r.state() == ui::GestureState::Ended) self->centerPanelTapped();
  });
  target.addGestureRecognizer(tap);
}

// Base tap behaviour: slides the centre home with no bounce.
void SidePanelController::centerPanelTapped() { showCenterPanel(true, false); }

// Allows single-finger pans only. The container becomes the delegate, so
// gestureRecognizerShouldBegin filters every pan built here, including a subclass's.
std::shared_ptr<ui::PanGestureRecognizer> SidePanelController::makePanRecognizer(
    std::function<void(ui::GestureRecognizer&)> action) {
  auto pan = std::make_shared<ui::PanGestureRecognizer>(std::move(action));
  pan->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(sharedPanel()));
  pan->minimumNumberOfTouches = 1;
  pan->maximumNumberOfTouches = 1;
  return pan;
}

void SidePanelController::addPanGestureToView(ui::View& target) {
  std::weak_ptr<SidePanelController> weak = weakSelf();
  target.addGestureRecognizer(makePanRecognizer([weak](ui::GestureRecognizer& r) {
    if (auto self = weak.lock()) self->handlePan(r);
  }));
}

// A navigation controller counts as top level only with exactly one screen, and a tab bar
// controller defers to its selected tab. Any other non-null controller counts, and null does not.
bool SidePanelController::isOnTopLevelViewController(const ui::ViewControllerPtr& root) const {
  if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root)) {
    return nav->viewControllers().size() == 1;
  }
  if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(root)) {
    return isOnTopLevelViewController(tabs->selectedViewController());
  }
  return root != nullptr;
}

// Pans on the tap view always start, since they close a side. Any other pan needs the centre at
// top level (when panningLimitedToTopViewController is set), a mostly horizontal start and a panel
// on the side being uncovered. For example, translation (30, 10) has ratio 0.33 and starts if a
// left panel exists, while (10, 10) has ratio 1 and is refused.
bool SidePanelController::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
  if (tapView_ && recognizer.view() == tapView_.get()) return true;
  if (panningLimitedToTopViewController && !isOnTopLevelViewController(centerPanel_)) {
    return false;
  }
  auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
  if (!pan) return false;
  const ui::Point t = pan->translationInView(centerPanelContainer_.get());
  if (t.x == 0 || std::fabs(t.y) / std::fabs(t.x) >= 1) return false;
  return (t.x > 0 && leftPanel_) || (t.x < 0 && rightPanel_);
}

// Clamps the raw translation. With the centre showing, movement toward a side with no panel
// becomes 0. With a side open and overpan off, moving past the open position gives 0, and moving
// beyond the side container's origin is capped there. Example with the left open: resting x 256
// and leftVisibleWidth 256, movement 20 gives 276, which is above 256, so 0.
double SidePanelController::correctMovement(double movement) {
  const double resting = centerPanelRestingFrame_.origin.x;
  const double position = resting + movement;
  if (state_ == kSidePanelCenterVisible) {
    if ((position > 0 && !leftPanel_) || (position < 0 && !rightPanel_)) return 0;
  } else if (state_ == kSidePanelRightVisible && !allowRightOverpan) {
    const ui::Rect right = rightPanelContainer_->frame();
    if (position + centerPanelRestingFrame_.size.width < right.size.width - rightVisibleWidth()) {
      return 0;
    }
    if (position > right.origin.x) return right.origin.x - resting;
  } else if (state_ == kSidePanelLeftVisible && !allowLeftOverpan) {
    const ui::Rect left = leftPanelContainer_->frame();
    if (position > leftVisibleWidth()) return 0;
    if (position < left.origin.x) return left.origin.x - resting;
  }
  return movement;
}

bool SidePanelController::validateThreshold(double movement) {
  // The minimum is the floored share of the view width: 320 × 0.15 = 48. From the centre, either
  // direction counts. With the left open only a leftward move of 48 or more counts, and with the
  // right open only a rightward one; an unknown state never passes.
  const double minimum = std::floor(view()->bounds().size.width * minimumMovePercentage);
  switch (state_) {
    case kSidePanelCenterVisible:
      return std::fabs(movement) >= minimum;
    case kSidePanelLeftVisible:
      return movement <= -minimum;
    case kSidePanelRightVisible:
      return movement >= minimum;
    default:
      return false;
  }
}

// Only Began, Changed, Ended and Cancelled act. Every phase places the centre at its resting x
// plus the clamped translation, because the translation is measured from the pan's start. While
// the centre is the state, the side being uncovered is loaded so that it is already there beneath.
void SidePanelController::handlePan(ui::GestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
  if (!pan || !centerPanelContainer_) return;
  const ui::GestureState phase = pan->state();
  if (phase != ui::GestureState::Began && phase != ui::GestureState::Changed &&
      phase != ui::GestureState::Ended && phase != ui::GestureState::Cancelled) {
    return;
  }
  // Began records where the container really was. The release compares against this, not the
  // resting frame, and they differ when a pan starts mid-slide.
  if (pan->state() == ui::GestureState::Began) {
    locationBeforePan_ = centerPanelContainer_->frame().origin;
  }
  const ui::Point translate = pan->translationInView(centerPanelContainer_.get());
  const double x = centerPanelRestingFrame_.origin.x + correctMovement(translate.x);
  centerPanelContainer_->setFrame(side_panel_detail::withX(centerPanelRestingFrame_, x));
  if (state_ == kSidePanelCenterVisible) {
    if (x > 0) {
      loadLeftPanel();
    } else if (x < 0) {
      loadRightPanel();
    }
  }
  if (pan->state() == ui::GestureState::Ended) {
    const double delta = x - locationBeforePan_.x;
    if (validateThreshold(delta)) {
      completePan(delta);
    } else {
      undoPan();
    }
  } else if (pan->state() == ui::GestureState::Cancelled) {
    undoPan();
  }
}

// From the centre, finishing opens the side the finger moved toward. From an open side, it always
// closes to the centre. The bounce follows bounceOnSidePanelOpen or bounceOnSidePanelClose.
void SidePanelController::completePan(double deltaX) {
  switch (state_) {
    case kSidePanelCenterVisible:
      if (deltaX > 0) {
        showLeftPanel(true, bounceOnSidePanelOpen);
      } else {
        showRightPanel(true, bounceOnSidePanelOpen);
      }
      break;
    case kSidePanelLeftVisible:
    case kSidePanelRightVisible:
      showCenterPanel(true, bounceOnSidePanelClose);
      break;
    default:
      break;
  }
}

// The pan never changes the state, so sliding to the current state's resting frame without a
// bounce restores what was showing.
void SidePanelController::undoPan() {
  switch (state_) {
    case kSidePanelCenterVisible:
      showCenterPanel(true, false);
      break;
    case kSidePanelLeftVisible:
      showLeftPanel(true, false);
      break;
    case kSidePanelRightVisible:
      showRightPanel(true, false);
      break;
    default:
      break;
  }
}

// --- Scroll to top ---

namespace {

// Depth-first search that switches only the first scroll view found and then stops; it returns
// whether one was found.
bool toggleScrollsToTopForView(bool on, ui::View& view) {
  if (auto* scroll = dynamic_cast<ui::ScrollView*>(&view)) {
    scroll->setScrollsToTop(on);
    return true;
  }
  for (const auto& sub : view.subviews()) {
    if (toggleScrollsToTopForView(on, *sub)) return true;
  }
  return false;
}

}  // namespace

// Needs all three containers to exist, since each is dereferenced.
void SidePanelController::toggleScrollsToTop(bool center, bool left, bool right) {
  if (ui::isPad()) return;
  toggleScrollsToTopForView(center, *centerPanelContainer_);
  toggleScrollsToTopForView(left, *leftPanelContainer_);
  toggleScrollsToTopForView(right, *rightPanelContainer_);
}
