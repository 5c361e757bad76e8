/*
 * Implements the view controller: lazy view loading, an appearance state machine (Disappeared,
 * Appearing, Appeared, Disappearing) that spreads to child controllers, child containment, modal
 * presentation and dismissal, and rotation over a controller tree. Present and dismiss start the
 * will-appear and will-disappear callbacks at once and defer the did-callbacks, view removal and
 * completion through afterTransition on the main run loop. A presentation links the presenter's
 * presented_ to the presented controller's weak presenting_; coversContext_, beingPresented_ and
 * beingDismissed_ track it meanwhile. Each beginAppearanceTransition is expected to be followed by
 * endAppearanceTransition, which finishes whichever direction was begun.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/base/thread.h"
#include "platform/base/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

namespace ui {

// A non-positive delay runs the block synchronously, so a non-animated present or dismiss has
// finished, completion included, before the call returns.
void afterTransition(double seconds, std::function<void()> block) {
  if (seconds <= 0) {
    block();
    return;
  }
  rl::RunLoop::main().performAfter(seconds, std::move(block), {rl::kCommonModes});
}

// The observer is keyed by this, and the destructor removes it by the same key, so the lambda's
// captured this is not called after destruction.
ViewController::ViewController() {
  base::NotificationCenter::defaultCenter()->addObserver(
      this, kApplicationDidReceiveMemoryWarningNotification, nullptr,
      [this](const base::Notification&) { didReceiveMemoryWarning(); });
}

ViewController::~ViewController() {
  base::NotificationCenter::defaultCenter()->removeObserver(this);
}

// If an overridden loadView leaves view_ null, a plain view over the application frame is used.
// After a memory-warning unload the next call loads again, so viewDidLoad can run more than once
// per controller.
ViewPtr ViewController::view() {
  KVT_CHECK_MAIN_THREAD("ui::ViewController::view");
  if (view_) return view_;
  loadView();
  if (!view_) setView(std::make_shared<View>(Screen::mainScreen().applicationFrame()));
  viewDidLoad();
  return view_;
}

void ViewController::setView(ViewPtr view) {
  // Setting the same pointer sends no change notifications for "view".
  if (view == view_) return;
  willChangeValueForKey("view");
  // The old view's controller link is cleared only if it still names this controller, so a view
  // already taken by another controller keeps its link.
  if (view_ && view_->viewController().get() == this) view_->setViewController(nullptr);
  view_ = std::move(view);
  // shared_from_this needs this controller to be owned by a std::shared_ptr.
  if (view_)
    view_->setViewController(std::static_pointer_cast<ViewControllerBase>(shared_from_this()));
  didChangeValueForKey("view");
}

void ViewController::loadView() {
  auto v = std::make_shared<View>(Screen::mainScreen().applicationFrame());
  v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  setView(v);
}

void ViewController::didReceiveMemoryWarning() {
  // Only a loaded view outside any window is released; an on-screen view is kept.
  if (!view_ || view_->window()) return;
  viewWillUnload();
  setView(nullptr);
  viewDidUnload();
}

base::Value ViewController::valueForKey(std::string_view key) const {
  // "view" reports only whether the view is loaded, as a boolean, not the view itself.
  if (key == "view") return base::Value(view_ != nullptr);
  if (key == "title") return base::Value(title_);
  return base::Observable::valueForKey(key);
}

// Order: the view's superview when the view is in a hierarchy, else the parent controller, else
// the presenting controller, else null.
std::shared_ptr<Responder> ViewController::nextResponder() const {
  if (view_ && view_->superview()) return view_->superviewPtr();
  if (auto p = parent_.lock()) return p;
  return presenting_.lock();
}

// --- Appearance ---

std::vector<ViewControllerPtr> ViewController::appearanceChildren() const {
  std::vector<ViewControllerPtr> out;
  if (!view_) return out;
  for (const auto& c : children_) {
    // Children with no loaded view, or whose view sits outside this view (for example a child not
    // currently on screen), get no appearance callbacks.
    if (c->view_ && c->view_->isDescendantOfView(view_.get())) out.push_back(c);
  }
  return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  // Holds this controller alive while callbacks run, since one of them may drop the last outside
  // reference.
  auto keep = shared_from_this();
  if (appearing) {
    // Appearing is refused only while Appearing or Appeared, so a Disappearing controller may turn
    // back to Appearing before its transition ends.
    if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
    appearance_ = Appearance::Appearing;
    // Forces the view to load so viewWillAppear always sees a loaded view.
    view();
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
    appearance_ = Appearance::Disappearing;
    viewWillDisappear(animated);
  }
  // Stored so endAppearanceTransition passes the same flag to the did-callback.
  appearanceAnimated_ = animated;
  for (const auto& c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  auto keep = shared_from_this();
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearanceAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(appearanceAnimated_);
  } else {
    return;
  }
  // Walks all children, not appearanceChildren, so any child left mid-transition is finished even
  // if its view has since moved elsewhere.
  for (const auto& c : children_) {
    if (c->appearance_ == Appearance::Appearing || c->appearance_ == Appearance::Disappearing)
      c->endAppearanceTransition();
  }
}

void ViewController::didMoveToWindow(Window* window) {
  // A window root gets an immediate, non-animated pair; a null window means it is disappearing.
  beginAppearanceTransition(window != nullptr, false);
  endAppearanceTransition();
}

// --- Title and family ---

void ViewController::setTitle(std::string title) {
  willChangeValueForKey("title");
  title_ = std::move(title);
  didChangeValueForKey("title");
  // Also creates the navigation item on first use, with the new title.
  navigationItem()->setTitle(title_);
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem() {
  if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
  return navigationItem_;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  // Starts at the parent, so this controller never answers for itself; the first match found
  // walking up is the nearest.
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto n = std::dynamic_pointer_cast<NavigationController>(p)) return n;
  }
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto t = std::dynamic_pointer_cast<TabBarController>(p)) return t;
  }
  return nullptr;
}

void ViewController::addChildViewController(const ViewControllerPtr& child) {
  KVT_CHECK_MAIN_THREAD("ui::ViewController::addChildViewController");
  // Null, this controller itself, and a controller already a child here are ignored.
  if (!child || child.get() == this) return;
  if (child->parentViewController().get() == this) return;
  // Detaching from any former parent sends it didMoveToParentViewController(nullptr) before
  // willMove is sent here.
  child->removeFromParentViewController();
  // movingToParent_ is true only during the willMove callback; the parent link is set after it
  // returns.
  child->movingToParent_ = true;
  child->willMoveToParentViewController(this);
  child->parent_ = sharedController();
  children_.push_back(child);
  child->movingToParent_ = false;
}

void ViewController::removeFromParentViewController() {
  KVT_CHECK_MAIN_THREAD("ui::ViewController::removeFromParentViewController");
  auto parent = parent_.lock();
  if (!parent) return;
  // Keeps the child alive while it is erased from the parent's list, which may hold its last
  // strong reference.
  auto keep = sharedController();
  auto& siblings = parent->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  parent_.reset();
  movingFromParent_ = true;
  // Sent after the parent link is already reset, with movingFromParent_ true only during the
  // callback.
  didMoveToParentViewController(nullptr);
  movingFromParent_ = false;
}

// --- Modal presentation ---

ViewController* ViewController::presentationContext() {
  ViewController* root = this;
  // Climbs parents until a controller that defines a presentation context or the root; the check
  // is made before stepping up, so a starting controller that defines a context answers itself.
  while (auto p = root->parent_.lock()) {
    if (root->definesContext_) break;
    root = p.get();
  }
  return root;
}

Rect ViewController::presentedFrame(Window* window) const {
  Rect b = window->bounds();
  // On the phone every style covers the whole window bounds.
  if (!isPad()) return b;
  switch (presentationStyle_) {
    case ModalPresentationStyle::FormSheet:
      // A 540 by 620 sheet centred in the window: for bounds 1024 by 768 this gives origin
      // (floor(484 / 2), floor(148 / 2)) = (242, 74).
      return Rect(std::floor((b.size.width - 540) / 2), std::floor((b.size.height - 620) / 2), 540,
                  620);
    case ModalPresentationStyle::PageSheet:
      // A full-height page 768 wide centred horizontally; for a window exactly 768 wide its x is
      // 0.
      return Rect(std::floor((b.size.width - 768) / 2), 0, std::min(768.0, b.size.width),
                  b.size.height);
    default:
      return b;
  }
}

bool ViewController::presentViewController(const ViewControllerPtr& controller, bool animated,
                                           std::function<void()> completion) {
  KVT_CHECK_MAIN_THREAD("ui::ViewController::presentViewController");
  if (!controller || controller.get() == this) return false;
  // A controller already presented or already a child elsewhere is refused.
  if (controller->presenting_.lock() || controller->parent_.lock()) return false;
  ViewController* ctx = controller->presentationStyle_ == ModalPresentationStyle::CurrentContext
                            ? this
                            : presentationContext();
  if (ctx->presented_) return false;
  // The chosen context must have its view loaded and in a window, since the presented view is
  // added to that window.
  if (!ctx->isViewLoaded() || !ctx->view_->window()) return false;
  ctx->presentNow(controller, animated, std::move(completion));
  return true;
}

void ViewController::presentNow(const ViewControllerPtr& controller, bool animated,
                                std::function<void()> completion) {
  auto self = sharedController();
  Window* window = view_->window();
  presented_ = controller;
  controller->presenting_ = self;
  const auto style = controller->presentationStyle_;
  // Only pad form and page sheets leave the presenter visible; they get no disappear callbacks and
  // a dimming layer instead.
  const bool sheet = isPad() && (style == ModalPresentationStyle::FormSheet ||
                                 style == ModalPresentationStyle::PageSheet);
  controller->coversContext_ = !sheet;
  ViewPtr v = controller->view();
  if (style == ModalPresentationStyle::CurrentContext) {
    // Current-context presentation covers exactly the presenter's view, its bounds converted to
    // window coordinates.
    v->setFrame(view_->convertRectTo(view_->bounds(), nullptr));
  } else {
    v->setFrame(controller->presentedFrame(window));
  }
  if (sheet) {
    controller->dimmingView_ = std::make_shared<View>(window->bounds());
    controller->dimmingView_->setBackgroundColor(Color::white(0, 0.4));
    // Added before the presented view, so the dimming view lies beneath it.
    window->addSubview(controller->dimmingView_);
  }
  window->addSubview(v);
  controller->beingPresented_ = true;
  if (controller->coversContext_) beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  // The deferred block holds the presenter weakly and the presented controller strongly; the
  // presenter's view is hidden only once its transition has ended.
  std::weak_ptr<ViewController> weakSelf = self;
  afterTransition(animated ? kTransitionDuration : 0,
                  [weakSelf, controller, completion = std::move(completion)] {
                    auto ctx = weakSelf.lock();
                    if (ctx && controller->coversContext_) {
                      ctx->endAppearanceTransition();
                      if (ctx->view_) ctx->view_->setHidden(true);
                    }
                    controller->endAppearanceTransition();
                    controller->beingPresented_ = false;
                    if (completion) completion();
                  });
}

void ViewController::dismissViewControllerAnimated(bool animated,
                                                   std::function<void()> completion) {
  KVT_CHECK_MAIN_THREAD("ui::ViewController::dismissViewControllerAnimated");
  ViewControllerPtr ctx;
  ViewControllerPtr target;
  // Walks up from this controller: the first one that presents something is the context and its
  // presented controller the target; otherwise the first one that is itself presented becomes the
  // target, with its presenter as context.
  for (auto vc = sharedController(); vc; vc = vc->parent_.lock()) {
    if (vc->presented_) {
      ctx = vc;
      target = vc->presented_;
      break;
    }
    if (auto p = vc->presenting_.lock()) {
      ctx = p;
      target = vc;
      break;
    }
  }
  // With nothing to dismiss, or a dismissal already running, the completion still runs,
  // immediately.
  if (!target || target->beingDismissed_) {
    if (completion) completion();
    return;
  }
  // Whatever the target presents goes first, at once.
  if (target->presented_) target->dismissViewControllerAnimated(false);
  target->beingDismissed_ = true;
  const bool covers = target->coversContext_;
  target->beginAppearanceTransition(false, animated);
  if (covers) {
    // The presenter's view is unhidden before the transition so it shows beneath the leaving
    // controller.
    if (ctx->view_) ctx->view_->setHidden(false);
    ctx->beginAppearanceTransition(true, animated);
  }
  afterTransition(animated ? kTransitionDuration : 0,
                  [ctx, target, covers, completion = std::move(completion)] {
                    if (target->view_) target->view_->removeFromSuperview();
                    if (target->dimmingView_) target->dimmingView_->removeFromSuperview();
                    target->dimmingView_.reset();
                    ctx->presented_.reset();
                    target->presenting_.reset();
                    target->endAppearanceTransition();
                    if (covers) ctx->endAppearanceTransition();
                    target->beingDismissed_ = false;
                    if (completion) completion();
                  });
}

// --- Rotation ---

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  // The mask has bit 1 << orientation set for each supported orientation; 26 is 2 + 8 + 16
  // (portrait, landscape right, landscape left) and 30 adds 4 for upside down.
  return (supportedInterfaceOrientations() & (1u << static_cast<unsigned>(o))) != 0;
}

unsigned ViewController::supportedInterfaceOrientations() {
  return isPad() ? kInterfaceOrientationMaskAll : kInterfaceOrientationMaskAllButUpsideDown;
}

bool ViewController::rotateToInterfaceOrientation(InterfaceOrientation o, double duration) {
  if (o == orientation_) return false;
  if (!shouldAutorotate()) return false;
  // Only this controller's answers are consulted; its children are turned regardless of their own
  // masks.
  if (!(supportedInterfaceOrientations() & (1u << static_cast<unsigned>(o)))) return false;
  if (!shouldAutorotateToInterfaceOrientation(o)) return false;
  std::vector<ViewController*> all;
  // Collects this controller and all descendants depth first, parents before their children.
  std::function<void(ViewController*)> collect = [&](ViewController* vc) {
    all.push_back(vc);
    for (const auto& c : vc->children_) collect(c.get());
  };
  collect(this);
  // The old orientation is this controller's and is passed to every descendant, even one whose own
  // orientation differed.
  InterfaceOrientation from = orientation_;
  // Each phase runs across the whole tree before the next, and every orientation_ is updated
  // before any willAnimate call; duration is only passed on, nothing is animated here.
  for (auto* vc : all) vc->willRotateToInterfaceOrientation(o, duration);
  for (auto* vc : all) vc->orientation_ = o;
  for (auto* vc : all) vc->willAnimateRotationToInterfaceOrientation(o, duration);
  for (auto* vc : all) vc->didRotateFromInterfaceOrientation(from);
  return true;
}

}  // namespace ui
