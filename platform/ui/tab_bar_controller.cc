/*
 * Hosts child controllers as tabs, with exactly one selected view above a 49-point bar pinned to
 * the bottom. loadView builds a host view whose layout closure frames the bar and the selected
 * view, and show() swaps views with appearance callbacks when the selection or list changes.
 * Rotation questions go to the shared container rotation hooks when they are set, and to the base
 * controller otherwise. selected_ indexes tabs_, and setViewControllers resets it to the first
 * tab.
 */
#include "platform/ui/tab_bar_controller.h"

#include <algorithm>

#include "platform/ui/container_internal.h"
#include "platform/ui/container_rotation.h"
#include "platform/ui/device.h"

namespace ui {

namespace {

constexpr double kTabBarHeight = 49;

}  // namespace

bool TabBarController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  // A set hook decides alone. Without one the base controller's answer is used.
  if (const auto& answer = containerRotationAnswers().tabBarShouldAutorotate) {
    return answer(*this, o);
  }
  return ViewController::shouldAutorotateToInterfaceOrientation(o);
}

void TabBarController::willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) {
  ViewController::willRotateToInterfaceOrientation(o, duration);
  if (const auto& answer = containerRotationAnswers().tabBarWillRotate) answer(*this, o, duration);
}

const ViewPtr& TabBarController::tabBar() {
  // Created on first use as a dark strip the width of the screen. loadView and the host's layout
  // closure give it its real frame.
  if (!tabBar_) {
    tabBar_ =
        std::make_shared<View>(Rect(0, 0, Screen::mainScreen().bounds().size.width, kTabBarHeight));
    tabBar_->setBackgroundColor(Color::white(0.1));
  }
  return tabBar_;
}

void TabBarController::loadView() {
  auto host = std::make_shared<detail::HostView>(Screen::mainScreen().applicationFrame());
  host->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // The closure captures the controller weakly: the controller owns the host view, which owns the
  // closure, so a strong capture would keep all three alive.
  std::weak_ptr<ViewController> weak = sharedController();
  host->onLayout = [weak] {
    auto self = std::static_pointer_cast<TabBarController>(weak.lock());
    if (!self) return;
    Rect b = self->view()->bounds();
    // Example: with bounds of 320 x 480, the bar sits at y 431 and the selected view gets 320 x
    // 431 above it. A selected controller whose view is not loaded is left alone, so layout never
    // forces it to load.
    self->tabBar()->setFrame(Rect(0, b.size.height - kTabBarHeight, b.size.width, kTabBarHeight));
    if (auto s = self->selectedViewController(); s && s->isViewLoaded())
      s->view()->setFrame(Rect(0, 0, b.size.width, b.size.height - kTabBarHeight));
  };
  setView(host);
  host->addSubview(tabBar());
  // Index 0 keeps the content view below the tab bar, which was added on top.
  if (auto s = selectedViewController()) host->insertSubview(s->view(), 0);
  host->setNeedsLayout();
  host->layoutIfNeeded();
}

ViewControllerPtr TabBarController::selectedViewController() const {
  // Null when the list is empty or the index is past its end.
  return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabBarController::setViewControllers(std::vector<ViewControllerPtr> controllers,
                                          bool animated) {
  (void)animated;
  auto old = selectedViewController();
  // Controllers that are missing from the new list are detached before the new list is built.
  for (auto& c : tabs_) {
    if (!detail::contains(controllers, c)) {
      c->willMoveToParentViewController(nullptr);
      c->removeFromParentViewController();
    }
  }
  std::vector<ViewControllerPtr> next;
  for (auto& c : controllers) {
    // Null entries and duplicates are dropped, and the first occurrence keeps its place.
    // Controllers that are already children here are not added twice.
    if (!c || detail::contains(next, c)) continue;
    if (c->parentViewController().get() != this) addChildViewController(c);
    next.push_back(c);
  }
  tabs_ = std::move(next);
  // The selection always returns to the first tab, even when the old selected controller is still
  // in the list.
  selected_ = 0;
  show(old, selectedViewController());
  // Every tab is told it moved to this parent, including tabs that were already its children.
  for (auto& c : tabs_) c->didMoveToParentViewController(this);
}

void TabBarController::setSelectedIndex(size_t index) {
  // Out-of-range indices and the current index are ignored, so no appearance callbacks fire.
  if (index >= tabs_.size() || index == selected_) return;
  auto old = selectedViewController();
  selected_ = index;
  show(old, selectedViewController());
}

void TabBarController::setSelectedViewController(const ViewControllerPtr& vc) {
  auto it = std::find(tabs_.begin(), tabs_.end(), vc);
  if (it != tabs_.end()) setSelectedIndex(static_cast<size_t>(it - tabs_.begin()));
}

void TabBarController::show(const ViewControllerPtr& from, const ViewControllerPtr& to) {
  // Before the host view loads, only the index changes. loadView inserts the selected view later.
  if (from == to || !isViewLoaded()) return;
  const bool visible = isVisible();
  // Appearance calls run only while the controller is visible, in this order: the old view begins
  // disappearing, the new view is inserted and laid out, it begins appearing, the old view is
  // removed, and then both transitions end.
  if (visible && from) from->beginAppearanceTransition(false, false);
  if (to) {
    view()->insertSubview(to->view(), 0);
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
  }
  if (visible && to) to->beginAppearanceTransition(true, false);
  // The old view is removed only if it still sits in this host view, so a view that was moved
  // elsewhere is not torn out.
  if (from && from->isViewLoaded() && from->view()->superview() == view().get())
    from->view()->removeFromSuperview();
  if (visible && from) from->endAppearanceTransition();
  if (visible && to) to->endAppearanceTransition();
}

}  // namespace ui
