/*
 * Holds a centre panel and optional left and right panels, each in its own container view, and
 * reveals a side panel by moving or narrowing the centre container. The state (which panel is
 * visible) and the style (one or several active) together decide the centre frame in
 * adjustCenterFrame, which also records it as the resting frame. The side containers and the
 * panels inside them are then laid out from the widths that leftVisibleWidth and rightVisibleWidth
 * return. Appearance and rotation rerun this layout in the same order and redraw the container
 * shadows; sidePanelController finds the container from any controller nested in it.
 */
#include "shell/sidepanel/side_panel_controller.h"

#include <cmath>

#include "platform/gfx/context.h"
#include "platform/gfx/path.h"
#include "platform/ui/device.h"
#include "platform/ui/layer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/tab_bar_controller.h"
#include "shell/sidepanel/side_panel_internal.h"

SidePanelController::SidePanelController() = default;

SidePanelController::~SidePanelController() {
  // Stops the centre panel from calling back into this controller once it is gone.
  if (centerPanel_) centerPanel_->removeObserver(this);
}

// --- Geometry ---

double SidePanelController::leftVisibleWidth() {
  const double width = view()->bounds().size.width;
  // A hidden centre with resizing on gives the left panel the whole width. Otherwise a non-zero
  // fixed width wins over the percentage: a width of 320 at 0.77 gives floor(246.4), so 246.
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
  // With one active panel the centre slides and keeps its full width; with several active it is
  // narrowed so that both stay visible. For a width of 320 and a left width of 246, the centre
  // goes to x 246, and with several active its width becomes 74.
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
      // In single style the centre moves left by the right panel's width. In multiple style it
      // stays at x 0 and gives up that width on its right.
      frame.origin.x = -rightVisibleWidth();
      if (multiple) {
        frame.origin.x = 0;
        frame.size.width = view()->bounds().size.width - rightVisibleWidth();
      }
      break;
    default:
      break;
  }
  // The frame is stored as the resting frame even when the caller does not apply it; viewDidAppear
  // calls this only to refresh the stored value.
  centerPanelRestingFrame_ = frame;
  return frame;
}

// --- View life cycle ---

void SidePanelController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto root = view();
  root->setAutoresizingMask(side_panel_detail::kFlexibleSize);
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
  // The centre container is brought to the front so it covers the side containers until it is
  // moved aside.
  root->bringSubviewToFront(centerPanelContainer_.get());
}

void SidePanelController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // The side containers and panels are laid out before the centre frame is set.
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
  // These views are dropped here and rebuilt by the next viewDidLoad.
  tapView_.reset();
  centerPanelContainer_.reset();
  leftPanelContainer_.reset();
  rightPanelContainer_.reset();
}

void SidePanelController::configureContainers() {
  // The left container keeps to the left edge and the right container to the right edge, and both
  // stretch with the height.
  leftPanelContainer_->setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin |
                                           ui::kAutoresizingFlexibleHeight);
  rightPanelContainer_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin |
                                            ui::kAutoresizingFlexibleHeight);
  centerPanelContainer_->setAutoresizingMask(side_panel_detail::kFlexibleSize);
  centerPanelContainer_->setFrame(view()->bounds());
}

void SidePanelController::layoutSideContainers(bool animate, double duration) {
  ui::Rect left = view()->bounds();
  ui::Rect right = view()->bounds();
  // In multiple style the side containers sit flush beside the centre: for a centre at x 246 with
  // width 74, the left container spans x 0 to 246 and the right one starts at 320. Otherwise both
  // fill the bounds and the moving centre uncovers them.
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
  // Only panels whose view is already loaded get a frame here.
  if (rightPanel_ && rightPanel_->isViewLoaded()) {
    ui::Rect frame = rightPanelContainer_->bounds();
    if (shouldResizeRightPanel) {
      // A resized right panel is pinned to its container's right edge: for a 320-point container
      // and a 246-point visible width, it starts at x 74.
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
  // The shadow path follows the container's bounds, so it has to be redrawn after every resize.
  gfx::Path shadowPath = gfx::Path::roundedRect(container.bounds(), 0);
  if (animate) {
    auto animation = ui::BasicAnimation::withKeyPath("shadowPath");
    // When animated, the shadow moves from the old path to the new one over the rotation's
    // duration instead of jumping to it.
    if (layer.shadowPath()) animation->fromValue = *layer.shadowPath();
    animation->toValue = shadowPath;
    animation->duration = duration;
    layer.addAnimation(animation, "shadowPath");
  }
  layer.setShadowPath(shadowPath);
  layer.setShadowColor(ui::Color::blackColor());
  layer.setShadowRadius(10);
  layer.setShadowOpacity(0.75);
  // Clipping is turned off so the shadow can draw outside the container.
  container.setClipsToBounds(false);
}

void SidePanelController::stylePanel(ui::View& panel) {
  panel.layer()->setCornerRadius(6);
  panel.setClipsToBounds(true);
}

std::shared_ptr<const gfx::Image> SidePanelController::defaultImage() {
  // The image is drawn once and shared by every later call.
  static const std::shared_ptr<const gfx::Image> image = [] {
    auto ctx = gfx::Context::createBitmap({20, 13}, ui::Screen::mainScreen().scale(), false);
    // Three 20-point bars at y 0, 5 and 10, each a 1-point black line over 2 points of white; the
    // last bar ends at 13, the image's height.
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
        // The weak pointer keeps the button from holding the controller alive. The bar's view is
        // passed as the sender, which the tablet container uses as the popover's anchor.
        if (auto self = weak.lock()) self->toggleLeftPanel(sender.barView().get());
      },
      this);
}

// --- Rotation ---

bool SidePanelController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
  auto visible = visiblePanel();
  // The visible panel decides only when the flag is set and a panel is visible; otherwise every
  // orientation is allowed.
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
  // A hidden centre is pushed a full width off screen, to the right when the left panel is visible
  // and to the left otherwise.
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
    // A controller that is its own parent ends the search, so the walk cannot loop forever.
    if (next == parent) return nullptr;
    parent = next;
  }
  return nullptr;
}
