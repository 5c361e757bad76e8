/*
 * Keeps a stack of child controllers inside a host view, under a lazily made navigation bar and
 * over a toolbar. Every stack edit (setViewControllers, push, the pops) builds the next vector and
 * hands it to change(). change() adopts or detaches children and swaps stack_ inside the
 * "viewControllers" announcement. It then copies the stack's items to the bar and, when the top
 * changes on a loaded view, inserts the new top view, begins appearance transitions and defers
 * cleanup to a finish step. layout() places both bars and the top view from the bounds and the
 * hidden flags.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/base/thread.h"
#include "platform/ui/container_internal.h"
#include "platform/ui/container_rotation.h"
#include "platform/ui/device.h"

namespace ui {

namespace {

// Height of the navigation bar and of the toolbar.
constexpr double kBarsHeight = 44;

}  // namespace

NavigationController::NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::withRootViewController(
    const ViewControllerPtr& root) {
  auto nav = std::make_shared<NavigationController>();
  // A null root leaves the stack empty. There is no view yet, so change() finishes at once without
  // appearance calls.
  if (root) nav->setViewControllers({root}, false);
  return nav;
}

base::Value NavigationController::valueForKey(std::string_view key) const {
  // Answers with the stack's count, not the controllers; with three screens pushed this gives 3.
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
  // Made on first request, full screen width and the bars' height. The flexible width makes it
  // follow the host's width.
  if (!bar_) {
    bar_ = std::make_shared<NavigationBar>(
        Rect(0, 0, Screen::mainScreen().bounds().size.width, kBarsHeight));
    bar_->setAutoresizingMask(kAutoresizingFlexibleWidth);
    // The bar is owned by this controller, so the action holds only a weak reference. A tap after
    // the controller is gone does nothing.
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
    toolbar_ = std::make_shared<Toolbar>(
        Rect(0, 0, Screen::mainScreen().bounds().size.width, kBarsHeight));
    // Takes the current flag, so a toolbar made before any setToolbarHidden(false) starts hidden.
    toolbar_->setHidden(toolbarHidden_);
  }
  return toolbar_;
}

void NavigationController::loadView() {
  auto host = std::make_shared<detail::HostView>(Screen::mainScreen().applicationFrame());
  host->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  host->setClipsToBounds(true);
  // Each layout pass of the host re-places the bars and the top view.
  host->onLayout = [this] { layout(); };
  setView(host);
  host->addSubview(navigationBar());
  host->addSubview(toolbar());
  if (auto top = topViewController()) {
    // Index 0 puts the top view beneath the two bars added just before.
    host->insertSubview(top->view(), 0);
  }
  layout();
}

Rect NavigationController::contentFrame() {
  Rect b = view()->bounds();
  // A translucent bar lets content run under it. With bounds 320x460, an opaque shown bar and a
  // shown toolbar: top 44, height 460-44-44 = 372. The max keeps the height at 0 when the bounds
  // are shorter than both bars.
  double top = (!barHidden_ && !navigationBar()->isTranslucent()) ? kBarsHeight : 0;
  double bottom = toolbarHidden_ ? 0 : kBarsHeight;
  return Rect(0, top, b.size.width, std::max(0.0, b.size.height - top - bottom));
}

void NavigationController::layout() {
  // loadView makes bar_ and toolbar_ before it first calls this, so past this check both exist.
  if (!isViewLoaded()) return;
  Rect b = view()->bounds();
  bar_->setFrame(Rect(0, 0, b.size.width, kBarsHeight));
  bar_->setHidden(barHidden_);
  toolbar_->setFrame(Rect(0, b.size.height - kBarsHeight, b.size.width, kBarsHeight));
  toolbar_->setHidden(toolbarHidden_);
  // Only the top view is sized; the layout callbacks bracket the frame change.
  if (auto top = topViewController(); top && top->isViewLoaded()) {
    top->viewWillLayoutSubviews();
    top->view()->setFrame(contentFrame());
    top->viewDidLayoutSubviews();
  }
}

void NavigationController::syncBar() {
  std::vector<std::shared_ptr<NavigationItem>> items;
  // One item per stack entry, in order, so the bar's top item is the top controller's and its back
  // item belongs to the one below.
  for (auto& vc : stack_) items.push_back(vc->navigationItem());
  navigationBar()->setItems(std::move(items));
  if (auto top = topViewController()) {
    // Items are looked up by the controller's address; a top with none gets an empty toolbar. An
    // empty stack leaves the toolbar as it was.
    auto it = toolbarItems_.find(top.get());
    toolbar()->setItems(it == toolbarItems_.end() ? std::vector<BarButtonItemPtr>{} : it->second);
  }
}

void NavigationController::setToolbarItems(const ViewController& vc,
                                           std::vector<BarButtonItemPtr> items) {
  toolbarItems_[&vc] = std::move(items);
  // Items for a controller that is not on top wait until a later syncBar finds it on top.
  if (topViewController().get() == &vc) syncBar();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  // The flag is stored even before the view exists, so loadView's layout uses it.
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
  // The animated argument is ignored. layout() returns early while no view is loaded, and the flag
  // is still kept.
  layout();
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  // A hook installed in containerRotationAnswers overrides everything. Otherwise the top
  // controller decides, and an empty stack falls back to the base answer.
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

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> controllers,
                                              bool animated) {
  KVT_CHECK_MAIN_THREAD("ui::NavigationController::setViewControllers");
  std::vector<ViewControllerPtr> next;
  for (auto& c : controllers) {
    // Drops nulls, later duplicates, this controller itself, and controllers with another parent;
    // existing children of this one pass, so reordering works. For example {A, B, A, null} becomes
    // {A, B}.
    if (!c || detail::contains(next, c) || c.get() == this) continue;
    auto parent = c->parentViewController();
    if (parent && parent.get() != this) continue;
    next.push_back(c);
  }
  change(std::move(next), animated);
}

bool NavigationController::pushViewController(const ViewControllerPtr& vc, bool animated) {
  KVT_CHECK_MAIN_THREAD("ui::NavigationController::pushViewController");
  // Refuses any controller that already has a parent, and returns false without changing anything.
  if (!vc || vc.get() == this || detail::contains(stack_, vc) || vc->parentViewController())
    return false;
  auto next = stack_;
  next.push_back(vc);
  change(std::move(next), animated);
  return true;
}

ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated) {
  KVT_CHECK_MAIN_THREAD("ui::NavigationController::popViewControllerAnimated");
  // Returns null with nothing done for a stack of zero or one.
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
  // Nothing happens when vc is absent or already on top. For a stack A B C D, popping to B returns
  // {C, D} and leaves {A, B}.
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
  // The shared pointer captured by finish keeps this controller alive until the deferred step
  // runs.
  auto self = std::static_pointer_cast<NavigationController>(sharedController());
  auto oldTop = topViewController();
  auto newTop = next.empty() ? nullptr : next.back();
  std::vector<ViewControllerPtr> removed, added;
  // Membership diff only, so reordered controllers appear in neither list. For a stack A B C and
  // next A D: removed {B, C}, added {D}.
  for (auto& c : stack_)
    if (!detail::contains(next, c)) removed.push_back(c);
  for (auto& c : next)
    if (!detail::contains(stack_, c)) added.push_back(c);
  // Containment starts before the stack swap; the did-move calls come in finish.
  for (auto& c : added) addChildViewController(c);
  for (auto& c : removed) c->willMoveToParentViewController(nullptr);

  willChangeValueForKey("viewControllers");
  stack_ = std::move(next);
  didChangeValueForKey("viewControllers");
  syncBar();

  // The visibility is read once here, so the end calls in finish match the begin calls below.
  const bool switching = oldTop != newTop && isViewLoaded();
  const bool visible = isVisible();
  auto finish = [self, oldTop, newTop, removed, added, switching, visible, animated] {
    // The old view is removed only if a later change has not made it the top again and it still
    // sits in this host view.
    if (switching && oldTop && oldTop != self->topViewController() && oldTop->isViewLoaded() &&
        oldTop->view()->superview() == self->view().get())
      oldTop->view()->removeFromSuperview();
    if (switching && visible) {
      if (oldTop) oldTop->endAppearanceTransition();
      if (newTop) newTop->endAppearanceTransition();
    }
    for (auto& c : removed) {
      // A removed controller is detached only if it is still a child and has not been put back on
      // the stack meanwhile.
      if (c->parentViewController() == self && !detail::contains(self->stack_, c))
        c->removeFromParentViewController();
    }
    for (auto& c : added) c->didMoveToParentViewController(self.get());
    if (switching && newTop) {
      if (auto d = self->delegate()) d->didShowViewController(*self, *newTop, animated);
    }
  };
  // Without a switch, containment completes at once, with no appearance calls and no delegate
  // calls.
  if (!switching) {
    finish();
    return;
  }
  if (newTop) {
    if (auto d = delegate()) d->willShowViewController(*this, *newTop, animated);
    // view() makes the new top's view if needed; it gets the content frame before it is inserted.
    ViewPtr v = newTop->view();
    v->setFrame(contentFrame());
    if (v->superview() != view().get()) view()->insertSubview(v, 0);
  }
  if (visible) {
    // The old top begins disappearing before the new one begins appearing.
    if (oldTop) oldTop->beginAppearanceTransition(false, animated);
    if (newTop) newTop->beginAppearanceTransition(true, animated);
  }
  // The transition delay applies only when the change is both animated and on screen.
  afterTransition(animated && visible ? kTransitionDuration : 0, finish);
}

}  // namespace ui
