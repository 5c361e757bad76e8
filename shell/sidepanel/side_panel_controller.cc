#include "shell/sidepanel/side_panel_controller.h"

#include <cmath>

#include "platform/gfx/context.h"
#include "platform/gfx/path.h"
#include "platform/ui/device.h"
#include "platform/ui/layer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/tab_bar_controller.h"

namespace {

constexpr unsigned kFlexibleSize = ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight;

ui::Rect withX(ui::Rect r, double x) {
  r.origin.x = x;
  return r;
}

}  // namespace

SidePanelController::SidePanelController() = default;

SidePanelController::~SidePanelController() {
  if (centerPanel_) centerPanel_->removeObserver(this);
}

// --- Geometry ---

double SidePanelController::leftVisibleWidth() {
  const double width = view()->bounds().size.width;
  if (centerPanelHidden_ && shouldResizeLeftPanel) return width;
  if (leftFixedWidth != 0) return leftFixedWidth;
  return std::floor(width * leftGapPercentage);
}

double SidePanelController::rightVisibleWidth() {
  const double width = view()->bounds().size.width;
  if (centerPanelHidden_ && shouldResizeRightPanel) return width;
  if (rightFixedWidth != 0) return rightFixedWidth;
  return std::floor(width * rightGapPercentage);
}

ui::Rect SidePanelController::adjustCenterFrame() {
  ui::Rect frame = view()->bounds();
  const bool multiple = style_ == kSidePanelMultipleActive;
  switch (state_) {
    case kSidePanelCenterVisible:
      frame.origin.x = 0;
      if (multiple) frame.size.width = view()->bounds().size.width;
      break;
    case kSidePanelLeftVisible:
      frame.origin.x = leftVisibleWidth();
      if (multiple) frame.size.width = view()->bounds().size.width - leftVisibleWidth();
      break;
    case kSidePanelRightVisible:
      frame.origin.x = -rightVisibleWidth();
      if (multiple) {
        frame.origin.x = 0;
        frame.size.width = view()->bounds().size.width - rightVisibleWidth();
      }
      break;
    default:
      break;
  }
  centerPanelRestingFrame_ = frame;
  return frame;
}

// --- View life cycle ---

void SidePanelController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto root = view();
  root->setAutoresizingMask(kFlexibleSize);
  centerPanelContainer_ = std::make_shared<ui::View>(root->bounds());
  centerPanelRestingFrame_ = centerPanelContainer_->frame();
  centerPanelHidden_ = false;
  leftPanelContainer_ = std::make_shared<ui::View>(root->bounds());
  leftPanelContainer_->setHidden(true);
  rightPanelContainer_ = std::make_shared<ui::View>(root->bounds());
  rightPanelContainer_->setHidden(true);
  configureContainers();
  root->addSubview(centerPanelContainer_);
  root->addSubview(leftPanelContainer_);
  root->addSubview(rightPanelContainer_);
  state_ = kSidePanelCenterVisible;
  swapCenter(nullptr, centerPanel_);
  root->bringSubviewToFront(centerPanelContainer_.get());
}

void SidePanelController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  layoutSideContainers(false, 0);
  layoutSidePanels();
  centerPanelContainer_->setFrame(adjustCenterFrame());
  styleContainer(*centerPanelContainer_, false, 0);
}

void SidePanelController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  adjustCenterFrame();
}

void SidePanelController::viewDidUnload() {
  ui::ViewController::viewDidUnload();
  tapView_.reset();
  centerPanelContainer_.reset();
  leftPanelContainer_.reset();
  rightPanelContainer_.reset();
}

void SidePanelController::configureContainers() {
  leftPanelContainer_->setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin |
                                           ui::kAutoresizingFlexibleHeight);
  rightPanelContainer_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin |
                                            ui::kAutoresizingFlexibleHeight);
  centerPanelContainer_->setAutoresizingMask(kFlexibleSize);
  centerPanelContainer_->setFrame(view()->bounds());
}

void SidePanelController::layoutSideContainers(bool animate, double duration) {
  ui::Rect left = view()->bounds();
  ui::Rect right = view()->bounds();
  if (style_ == kSidePanelMultipleActive) {
    const ui::Rect center = centerPanelContainer_->frame();
    left.size.width = leftVisibleWidth();
    left.origin.x = center.origin.x - left.size.width;
    right.size.width = rightVisibleWidth();
    right.origin.x = center.origin.x + center.size.width;
  }
  leftPanelContainer_->setFrame(left);
  rightPanelContainer_->setFrame(right);
  styleContainer(*leftPanelContainer_, animate, duration);
  styleContainer(*rightPanelContainer_, animate, duration);
}

void SidePanelController::layoutSidePanels() {
  if (rightPanel_ && rightPanel_->isViewLoaded()) {
    ui::Rect frame = rightPanelContainer_->bounds();
    if (shouldResizeRightPanel) {
      frame.origin.x = rightPanelContainer_->bounds().size.width - rightVisibleWidth();
      frame.size.width = rightVisibleWidth();
    }
    rightPanel_->view()->setFrame(frame);
  }
  if (leftPanel_ && leftPanel_->isViewLoaded()) {
    ui::Rect frame = leftPanelContainer_->bounds();
    if (shouldResizeLeftPanel) frame.size.width = leftVisibleWidth();
    leftPanel_->view()->setFrame(frame);
  }
}

// --- Styling ---

void SidePanelController::styleContainer(ui::View& container, bool animate, double duration) {
  auto& layer = *container.layer();
  gfx::Path shadowPath = gfx::Path::roundedRect(container.bounds(), 0);
  if (animate) {
    auto animation = ui::BasicAnimation::withKeyPath("shadowPath");
    if (layer.shadowPath()) animation->fromValue = *layer.shadowPath();
    animation->toValue = shadowPath;
    animation->duration = duration;
    layer.addAnimation(animation, "shadowPath");
  }
  layer.setShadowPath(shadowPath);
  layer.setShadowColor(ui::Color::blackColor());
  layer.setShadowRadius(10);
  layer.setShadowOpacity(0.75);
  container.setClipsToBounds(false);
}

void SidePanelController::stylePanel(ui::View& panel) {
  panel.layer()->setCornerRadius(6);
  panel.setClipsToBounds(true);
}

std::shared_ptr<const gfx::Image> SidePanelController::defaultImage() {
  static const std::shared_ptr<const gfx::Image> image = [] {
    auto ctx = gfx::Context::createBitmap({20, 13}, ui::Screen::mainScreen().scale(), false);
    for (double y : {0.0, 5.0, 10.0}) {
      ctx->setFillColor(ui::Color::blackColor());
      ctx->fillRect({0, y, 20, 1});
      ctx->setFillColor(ui::Color::whiteColor());
      ctx->fillRect({0, y + 1, 20, 2});
    }
    return std::shared_ptr<const gfx::Image>(ctx->makeImage());
  }();
  return image;
}

ui::BarButtonItemPtr SidePanelController::leftButtonForCenterPanel() {
  std::weak_ptr<SidePanelController> weak = weakSelf();
  return ui::BarButtonItem::withImage(
      defaultImage(), ui::BarButtonItemStyle::Plain,
      [weak](ui::BarButtonItem& sender) {
        if (auto self = weak.lock()) self->toggleLeftPanel(sender.barView().get());
      },
      this);
}

// --- Panels ---

void SidePanelController::detach(const ui::ViewControllerPtr& panel) {
  if (!panel) return;
  panel->willMoveToParentViewController(nullptr);
  const bool shown = panel->isViewLoaded() && panel->view()->window();
  if (shown) panel->beginAppearanceTransition(false, false);
  if (panel->isViewLoaded()) panel->view()->removeFromSuperview();
  if (shown) panel->endAppearanceTransition();
  panel->removeFromParentViewController();
}

void SidePanelController::attachSide(const ui::ViewControllerPtr& panel) {
  if (!panel) return;
  addChildViewController(panel);
  panel->didMoveToParentViewController(this);
}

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

void SidePanelController::loadCenterPanel() {
  placeButtonForLeftPanel();
  auto panelView = centerPanel_->view();
  panelView->setAutoresizingMask(kFlexibleSize);
  panelView->setFrame(centerPanelContainer_->bounds());
  stylePanel(*panelView);
}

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
  if (isViewLoaded()) {
    configureContainers();
    layoutSideContainers(false, 0);
  }
}

// --- Showing and hiding ---

void SidePanelController::loadLeftPanel() {
  rightPanelContainer_->setHidden(true);
  if (leftPanelContainer_->isHidden() && leftPanel_) {
    auto panelView = leftPanel_->view();
    if (!panelView->superview()) {
      layoutSidePanels();
      panelView->setAutoresizingMask(kFlexibleSize);
      stylePanel(*panelView);
      const bool visible = isVisible();
      if (visible) leftPanel_->beginAppearanceTransition(true, false);
      leftPanelContainer_->addSubview(panelView);
      if (visible) leftPanel_->endAppearanceTransition();
    }
    leftPanelContainer_->setHidden(false);
  }
}

void SidePanelController::loadRightPanel() {
  leftPanelContainer_->setHidden(true);
  if (rightPanelContainer_->isHidden() && rightPanel_) {
    auto panelView = rightPanel_->view();
    if (!panelView->superview()) {
      layoutSidePanels();
      panelView->setAutoresizingMask(kFlexibleSize);
      stylePanel(*panelView);
      rightPanelContainer_->addSubview(panelView);
      rightPanel_->beginAppearanceTransition(true, false);
      rightPanel_->endAppearanceTransition();
    }
    rightPanelContainer_->setHidden(false);
  }
}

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
  centerPanelContainer_->setHidden(true);
  if (centerPanel_ && centerPanel_->isViewLoaded()) centerPanel_->view()->removeFromSuperview();
}

void SidePanelController::unhideCenterPanel() {
  centerPanelContainer_->setHidden(false);
  if (!centerPanel_) return;
  auto panelView = centerPanel_->view();
  if (!panelView->superview()) {
    panelView->setAutoresizingMask(kFlexibleSize);
    panelView->setFrame(centerPanelContainer_->bounds());
    stylePanel(*panelView);
    centerPanelContainer_->addSubview(panelView);
  }
}

// --- Slides ---

double SidePanelController::calculatedDuration() {
  const double current = centerPanelContainer_->frame().origin.x;
  const double resting = centerPanelRestingFrame_.origin.x;
  const double remaining = std::fabs(current - resting);
  const double full =
      locationBeforePan_.x == resting ? remaining : std::fabs(locationBeforePan_.x - resting);
  return full > 0 ? maximumAnimationDuration * remaining / full : maximumAnimationDuration;
}

void SidePanelController::animateCenterPanel(bool shouldBounce,
                                             std::function<void(bool)> completion) {
  const double bounceDistance =
      (centerPanelRestingFrame_.origin.x - centerPanelContainer_->frame().origin.x) *
      bouncePercentage;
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

// --- Gestures ---

void SidePanelController::setTapView(ui::ViewPtr tapView) {
  if (tapView == tapView_) return;
  if (tapView_) tapView_->removeFromSuperview();
  tapView_ = std::move(tapView);
  if (!tapView_) return;
  tapView_->setFrame(centerPanelContainer_->bounds());
  tapView_->setAutoresizingMask(kFlexibleSize);
  addTapGestureToView(*tapView_);
  if (recognizesPanGesture) addPanGestureToView(*tapView_);
  centerPanelContainer_->addSubview(tapView_);
}

void SidePanelController::addTapGestureToView(ui::View& target) {
  std::weak_ptr<SidePanelController> weak = weakSelf();
  auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& r) {
    auto self = weak.lock();
    if (self && r.state() == ui::GestureState::Ended) self->centerPanelTapped();
  });
  target.addGestureRecognizer(tap);
}

void SidePanelController::centerPanelTapped() { showCenterPanel(true, false); }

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

bool SidePanelController::isOnTopLevelViewController(const ui::ViewControllerPtr& root) const {
  if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root)) {
    return nav->viewControllers().size() == 1;
  }
  if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(root)) {
    return isOnTopLevelViewController(tabs->selectedViewController());
  }
  return root != nullptr;
}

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

void SidePanelController::handlePan(ui::GestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
  if (!pan || !centerPanelContainer_) return;
  const ui::GestureState phase = pan->state();
  if (phase != ui::GestureState::Began && phase != ui::GestureState::Changed &&
      phase != ui::GestureState::Ended && phase != ui::GestureState::Cancelled) {
    return;
  }
  if (pan->state() == ui::GestureState::Began) {
    locationBeforePan_ = centerPanelContainer_->frame().origin;
  }
  const ui::Point translate = pan->translationInView(centerPanelContainer_.get());
  const double x = centerPanelRestingFrame_.origin.x + correctMovement(translate.x);
  centerPanelContainer_->setFrame(withX(centerPanelRestingFrame_, x));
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

void SidePanelController::toggleScrollsToTop(bool center, bool left, bool right) {
  if (ui::isPad()) return;
  toggleScrollsToTopForView(center, *centerPanelContainer_);
  toggleScrollsToTopForView(left, *leftPanelContainer_);
  toggleScrollsToTopForView(right, *rightPanelContainer_);
}

// --- Rotation ---

bool SidePanelController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
  auto visible = visiblePanel();
  if (shouldDelegateAutorotateToVisiblePanel && visible) {
    return visible->shouldAutorotateToInterfaceOrientation(o);
  }
  return true;
}

void SidePanelController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o,
                                                                    double duration) {
  (void)o;
  centerPanelContainer_->setFrame(adjustCenterFrame());
  layoutSideContainers(true, duration);
  layoutSidePanels();
  styleContainer(*centerPanelContainer_, true, duration);
  if (centerPanelHidden_) {
    ui::Rect frame = centerPanelContainer_->frame();
    frame.origin.x = state_ == kSidePanelLeftVisible ? frame.size.width : -frame.size.width;
    centerPanelContainer_->setFrame(frame);
  }
}

// --- Finding the container ---

std::shared_ptr<SidePanelController> sidePanelController(const ui::ViewController& controller) {
  ui::ViewControllerPtr parent = controller.parentViewController();
  while (parent) {
    if (auto panel = std::dynamic_pointer_cast<SidePanelController>(parent)) return panel;
    ui::ViewControllerPtr next = parent->parentViewController();
    if (next == parent) return nullptr;
    parent = next;
  }
  return nullptr;
}
