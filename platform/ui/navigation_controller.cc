#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/base/thread.h"
#include "platform/ui/device.h"

namespace ui {

namespace {

// Height of the navigation bar and of the toolbar.
constexpr double kBarsHeight = 44;
constexpr double kTabBarHeight = 49;

// A view that hands its layout to its owner.
class HostView : public View {
 public:
  explicit HostView(const Rect& frame) : View(frame) {}
  std::function<void()> onLayout;
  void layoutSubviews() override {
    if (onLayout) onLayout();
  }
};

bool contains(const std::vector<ViewControllerPtr>& v, const ViewControllerPtr& c) {
  return std::find(v.begin(), v.end(), c) != v.end();
}

}  // namespace

NavigationController::NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::withRootViewController(
    const ViewControllerPtr& root) {
  auto nav = std::make_shared<NavigationController>();
  if (root) nav->setViewControllers({root}, false);
  return nav;
}

base::Value NavigationController::valueForKey(std::string_view key) const {
  if (key == "viewControllers") return base::Value(static_cast<std::int64_t>(stack_.size()));
  return ViewController::valueForKey(key);
}

ViewControllerPtr NavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

ViewControllerPtr NavigationController::visibleViewController() const {
  auto top = topViewController();
  if (auto p = presentedViewController()) return p;
  return top;
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
  if (!bar_) {
    bar_ = std::make_shared<NavigationBar>(
        Rect(0, 0, Screen::mainScreen().bounds().size.width, kBarsHeight));
    bar_->setAutoresizingMask(kAutoresizingFlexibleWidth);
    std::weak_ptr<ViewController> weak = sharedController();
    bar_->setBackAction([weak] {
      if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
        self->popViewControllerAnimated(true);
    });
  }
  return bar_;
}

const std::shared_ptr<Toolbar>& NavigationController::toolbar() {
  if (!toolbar_) {
    toolbar_ =
        std::make_shared<Toolbar>(Rect(0, 0, Screen::mainScreen().bounds().size.width, kBarsHeight));
    toolbar_->setHidden(toolbarHidden_);
  }
  return toolbar_;
}

void NavigationController::loadView() {
  auto host = std::make_shared<HostView>(Screen::mainScreen().applicationFrame());
  host->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  host->setClipsToBounds(true);
  host->onLayout = [this] { layout(); };
  setView(host);
  host->addSubview(navigationBar());
  host->addSubview(toolbar());
  if (auto top = topViewController()) {
    host->insertSubview(top->view(), 0);
  }
  layout();
}

Rect NavigationController::contentFrame() {
  Rect b = view()->bounds();
  double top = (!barHidden_ && !navigationBar()->isTranslucent()) ? kBarsHeight : 0;
  double bottom = toolbarHidden_ ? 0 : kBarsHeight;
  return Rect(0, top, b.size.width, std::max(0.0, b.size.height - top - bottom));
}

void NavigationController::layout() {
  if (!isViewLoaded()) return;
  Rect b = view()->bounds();
  bar_->setFrame(Rect(0, 0, b.size.width, kBarsHeight));
  bar_->setHidden(barHidden_);
  toolbar_->setFrame(Rect(0, b.size.height - kBarsHeight, b.size.width, kBarsHeight));
  toolbar_->setHidden(toolbarHidden_);
  if (auto top = topViewController(); top && top->isViewLoaded()) {
    top->viewWillLayoutSubviews();
    top->view()->setFrame(contentFrame());
    top->viewDidLayoutSubviews();
  }
}

void NavigationController::syncBar() {
  std::vector<std::shared_ptr<NavigationItem>> items;
  for (auto& vc : stack_) items.push_back(vc->navigationItem());
  navigationBar()->setItems(std::move(items));
  if (auto top = topViewController()) {
    auto it = toolbarItems_.find(top.get());
    toolbar()->setItems(it == toolbarItems_.end() ? std::vector<BarButtonItemPtr>{} : it->second);
  }
}

void NavigationController::setToolbarItems(const ViewController& vc,
                                           std::vector<BarButtonItemPtr> items) {
  toolbarItems_[&vc] = std::move(items);
  if (topViewController().get() == &vc) syncBar();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  if (barHidden_ == hidden) return;
  barHidden_ = hidden;
  if (!isViewLoaded()) return;
  if (animated) {
    View::animate(0.2, [this] { layout(); });
  } else {
    layout();
  }
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
  (void)animated;
  if (toolbarHidden_ == hidden) return;
  toolbarHidden_ = hidden;
  layout();
}

ContainerRotationAnswers& containerRotationAnswers() {
  static ContainerRotationAnswers answers;
  return answers;
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  if (const auto& answer = containerRotationAnswers().navigationShouldAutorotate) {
    return answer(*this, o);
  }
  if (auto top = topViewController()) return top->shouldAutorotateToInterfaceOrientation(o);
  return ViewController::shouldAutorotateToInterfaceOrientation(o);
}

void NavigationController::willRotateToInterfaceOrientation(InterfaceOrientation o,
                                                            double duration) {
  ViewController::willRotateToInterfaceOrientation(o, duration);
  if (const auto& answer = containerRotationAnswers().navigationWillRotate) {
    answer(*this, o, duration);
  }
}

bool TabBarController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  if (const auto& answer = containerRotationAnswers().tabBarShouldAutorotate) {
    return answer(*this, o);
  }
  return ViewController::shouldAutorotateToInterfaceOrientation(o);
}

void TabBarController::willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) {
  ViewController::willRotateToInterfaceOrientation(o, duration);
  if (const auto& answer = containerRotationAnswers().tabBarWillRotate) answer(*this, o, duration);
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> controllers,
                                              bool animated) {
  KVT_CHECK_MAIN_THREAD("ui::NavigationController::setViewControllers");
  std::vector<ViewControllerPtr> next;
  for (auto& c : controllers) {
    if (!c || contains(next, c) || c.get() == this) continue;
    auto parent = c->parentViewController();
    if (parent && parent.get() != this) continue;
    next.push_back(c);
  }
  change(std::move(next), animated);
}

bool NavigationController::pushViewController(const ViewControllerPtr& vc, bool animated) {
  KVT_CHECK_MAIN_THREAD("ui::NavigationController::pushViewController");
  if (!vc || vc.get() == this || contains(stack_, vc) || vc->parentViewController()) return false;
  auto next = stack_;
  next.push_back(vc);
  change(std::move(next), animated);
  return true;
}

ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated) {
  KVT_CHECK_MAIN_THREAD("ui::NavigationController::popViewControllerAnimated");
  if (stack_.size() < 2) return nullptr;
  auto top = stack_.back();
  auto next = stack_;
  next.pop_back();
  change(std::move(next), animated);
  return top;
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(
    const ViewControllerPtr& vc, bool animated) {
  auto it = std::find(stack_.begin(), stack_.end(), vc);
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  std::vector<ViewControllerPtr> popped(it + 1, stack_.end());
  change(std::vector<ViewControllerPtr>(stack_.begin(), it + 1), animated);
  return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front(), animated);
}

void NavigationController::change(std::vector<ViewControllerPtr> next, bool animated) {
  auto self = std::static_pointer_cast<NavigationController>(sharedController());
  auto oldTop = topViewController();
  auto newTop = next.empty() ? nullptr : next.back();
  std::vector<ViewControllerPtr> removed, added;
  for (auto& c : stack_)
    if (!contains(next, c)) removed.push_back(c);
  for (auto& c : next)
    if (!contains(stack_, c)) added.push_back(c);
  for (auto& c : added) addChildViewController(c);
  for (auto& c : removed) c->willMoveToParentViewController(nullptr);

  willChangeValueForKey("viewControllers");
  stack_ = std::move(next);
  didChangeValueForKey("viewControllers");
  syncBar();

  const bool switching = oldTop != newTop && isViewLoaded();
  const bool visible = isVisible();
  auto finish = [self, oldTop, newTop, removed, added, switching, visible, animated] {
    if (switching && oldTop && oldTop != self->topViewController() && oldTop->isViewLoaded() &&
        oldTop->view()->superview() == self->view().get())
      oldTop->view()->removeFromSuperview();
    if (switching && visible) {
      if (oldTop) oldTop->endAppearanceTransition();
      if (newTop) newTop->endAppearanceTransition();
    }
    for (auto& c : removed) {
      if (c->parentViewController() == self && !contains(self->stack_, c))
        c->removeFromParentViewController();
    }
    for (auto& c : added) c->didMoveToParentViewController(self.get());
    if (switching && newTop) {
      if (auto d = self->delegate()) d->didShowViewController(*self, *newTop, animated);
    }
  };
  if (!switching) {
    finish();
    return;
  }
  if (newTop) {
    if (auto d = delegate()) d->willShowViewController(*this, *newTop, animated);
    ViewPtr v = newTop->view();
    v->setFrame(contentFrame());
    if (v->superview() != view().get()) view()->insertSubview(v, 0);
  }
  if (visible) {
    if (oldTop) oldTop->beginAppearanceTransition(false, animated);
    if (newTop) newTop->beginAppearanceTransition(true, animated);
  }
  afterTransition(animated && visible ? kTransitionDuration : 0, finish);
}

// --- Tab bar controller ---

const ViewPtr& TabBarController::tabBar() {
  if (!tabBar_) {
    tabBar_ =
        std::make_shared<View>(Rect(0, 0, Screen::mainScreen().bounds().size.width, kTabBarHeight));
    tabBar_->setBackgroundColor(Color::white(0.1));
  }
  return tabBar_;
}

void TabBarController::loadView() {
  auto host = std::make_shared<HostView>(Screen::mainScreen().applicationFrame());
  host->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  std::weak_ptr<ViewController> weak = sharedController();
  host->onLayout = [weak] {
    auto self = std::static_pointer_cast<TabBarController>(weak.lock());
    if (!self) return;
    Rect b = self->view()->bounds();
    self->tabBar()->setFrame(Rect(0, b.size.height - kTabBarHeight, b.size.width, kTabBarHeight));
    if (auto s = self->selectedViewController(); s && s->isViewLoaded())
      s->view()->setFrame(Rect(0, 0, b.size.width, b.size.height - kTabBarHeight));
  };
  setView(host);
  host->addSubview(tabBar());
  if (auto s = selectedViewController()) host->insertSubview(s->view(), 0);
  host->setNeedsLayout();
  host->layoutIfNeeded();
}

ViewControllerPtr TabBarController::selectedViewController() const {
  return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabBarController::setViewControllers(std::vector<ViewControllerPtr> controllers,
                                          bool animated) {
  (void)animated;
  auto old = selectedViewController();
  for (auto& c : tabs_) {
    if (!contains(controllers, c)) {
      c->willMoveToParentViewController(nullptr);
      c->removeFromParentViewController();
    }
  }
  std::vector<ViewControllerPtr> next;
  for (auto& c : controllers) {
    if (!c || contains(next, c)) continue;
    if (c->parentViewController().get() != this) addChildViewController(c);
    next.push_back(c);
  }
  tabs_ = std::move(next);
  selected_ = 0;
  show(old, selectedViewController());
  for (auto& c : tabs_) c->didMoveToParentViewController(this);
}

void TabBarController::setSelectedIndex(size_t index) {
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
  if (from == to || !isViewLoaded()) return;
  const bool visible = isVisible();
  if (visible && from) from->beginAppearanceTransition(false, false);
  if (to) {
    view()->insertSubview(to->view(), 0);
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
  }
  if (visible && to) to->beginAppearanceTransition(true, false);
  if (from && from->isViewLoaded() && from->view()->superview() == view().get())
    from->view()->removeFromSuperview();
  if (visible && from) from->endAppearanceTransition();
  if (visible && to) to->endAppearanceTransition();
}

}  // namespace ui
