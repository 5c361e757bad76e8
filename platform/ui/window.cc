/*
 * Delivers touch events for a window. sendEvent sorts an event's touches by phase, hit-testing
 * each new touch and fixing the gesture recognizers that will watch it for the rest of its life.
 * deliver then hands each phase's touches first to those recognizers and then to the touched
 * views. Once a recognizer that cancels touches in view has begun, changed or ended, its touch no
 * longer reaches the view, and a view that already saw that touch begin gets touchesCancelled for
 * it. The lists active_, begun_ and cancelledForView_ are shared by both methods and are cleared
 * when a touch ends or is cancelled.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <map>

#include "platform/base/thread.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/gesture_recognizer.h"

namespace ui {

namespace {
bool contains(const std::vector<const Touch*>& v, const Touch* t) {
  return std::find(v.begin(), v.end(), t) != v.end();
}
void eraseTouch(std::vector<const Touch*>& v, const Touch* t) {
  v.erase(std::remove(v.begin(), v.end(), t), v.end());
}
// A recognizer takes its touches away from the view only while it cancels touches in view and is
// in Began, Changed or Ended; in any other state the view keeps receiving them.
bool takesTouches(const GestureRecognizer& r) {
  return r.cancelsTouchesInView() &&
         (r.state() == GestureState::Began || r.state() == GestureState::Changed ||
          r.state() == GestureState::Ended);
}
}  // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) {}

// A window is its own window_, stays hidden until makeKeyAndVisible, and is registered with the
// application until its destructor removes it.
Window::Window(const Rect& frame) : View(frame) {
  window_ = this;
  setHidden(true);
  Application::sharedApplication()->addWindow(this);
}

Window::~Window() {
  auto app = Application::sharedApplication();
  app->removeWindow(this);
}

void Window::setRootViewController(std::shared_ptr<ViewControllerBase> controller) {
  // Setting the same controller again does nothing; setting null only detaches the old one.
  if (root_ == controller) return;
  if (root_) {
    auto old = root_;
    root_ = nullptr;
    // The old view is removed only if it is still a direct subview of this window, and the old
    // controller then hears that it has no window.
    if (auto v = old->view(); v && v->superview() == this) v->removeFromSuperview();
    old->didMoveToWindow(nullptr);
  }
  root_ = std::move(controller);
  if (!root_) return;
  if (auto v = root_->view()) {
    // A full-screen window's root view starts below the status bar.
    const Screen& screen = Screen::mainScreen();
    // A window whose frame equals the screen bounds gives the root view the screen's application
    // frame; any other window gives it its own bounds, so the view always fills the window.
    v->setFrame(frame() == screen.bounds() ? screen.applicationFrame() : bounds());
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    addSubview(v);
  }
  root_->didMoveToWindow(this);
}

void Window::makeKeyAndVisible() {
  KVT_CHECK_MAIN_THREAD("ui::Window::makeKeyAndVisible");
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() { Application::sharedApplication()->setKeyWindow(this); }

bool Window::isKeyWindow() const { return Application::sharedApplication()->keyWindow() == this; }

std::shared_ptr<Responder> Window::nextResponder() const {
  return Application::sharedApplication();
}

void Window::sendEvent(const Event& event) {
  // Holds the window alive through delivery in case a handler releases it.
  auto keep = weak_from_this().lock();
  TouchSet began, moved, ended, cancelled;
  for (const auto& t : event.allTouches()) {
    switch (t->phase()) {
      case TouchPhase::Began: {
        t->setWindow(this);
        if (!t->view()) {
          // Layout runs first so the hit test sees current frames.
          layoutIfNeeded();
          t->setView(hitTest(t->windowLocation(), &event));
        }
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        // Recognizers are gathered from the hit view up through its superviews to this window,
        // innermost first, skipping disabled ones and those whose delegate refuses the touch.
        for (View* v = t->view().get(); v; v = v->superview()) {
          for (const auto& r : v->gestureRecognizers()) {
            if (!r->isEnabled()) continue;
            if (auto d = r->delegate(); d && !d->shouldReceiveTouch(*r, *t)) continue;
            recognizers.push_back(r);
          }
          if (v == this) break;
        }
        t->setGestureRecognizers(std::move(recognizers));
        active_.push_back(t);
        began.push_back(t);
        break;
      }
      case TouchPhase::Moved:
        moved.push_back(t);
        break;
      case TouchPhase::Stationary:
        break;
      case TouchPhase::Ended:
        ended.push_back(t);
        break;
      case TouchPhase::Cancelled:
        cancelled.push_back(t);
        break;
    }
  }
  // Phases go out in the fixed order Began, Moved, Ended, Cancelled; Stationary touches are never
  // delivered.
  if (!began.empty()) deliver(began, TouchPhase::Began, event);
  if (!moved.empty()) deliver(moved, TouchPhase::Moved, event);
  if (!ended.empty()) deliver(ended, TouchPhase::Ended, event);
  if (!cancelled.empty()) deliver(cancelled, TouchPhase::Cancelled, event);
  // Bookkeeping waits until after delivery, because deliver still needs begun_ to know whether an
  // ending touch's view must hear of it.
  for (const auto& t : ended) {
    eraseTouch(begun_, t.get());
    eraseTouch(cancelledForView_, t.get());
    active_.erase(std::remove(active_.begin(), active_.end(), t), active_.end());
  }
  for (const auto& t : cancelled) {
    eraseTouch(begun_, t.get());
    eraseTouch(cancelledForView_, t.get());
    active_.erase(std::remove(active_.begin(), active_.end(), t), active_.end());
  }
}

void Window::deliver(const TouchSet& touches, TouchPhase phase, const Event& event) {
  // Recognizers first, each with the touches it watches.
  std::vector<std::shared_ptr<GestureRecognizer>> order;
  std::map<GestureRecognizer*, TouchSet> per;
  for (const auto& t : touches) {
    for (const auto& r : t->gestureRecognizers()) {
      if (!r->view() || !r->isEnabled()) continue;
      // A finished recognizer still receives Ended and Cancelled so its touches get untracked, but
      // live stays false, so it gets no callback.
      if (r->isFinished() && phase != TouchPhase::Ended && phase != TouchPhase::Cancelled) continue;
      // order keeps each recognizer once, in the order it is first met, and per groups the touches
      // each one watches.
      if (!per.count(r.get())) order.push_back(r);
      per[r.get()].push_back(t);
    }
  }
  for (const auto& r : order) {
    const TouchSet& set = per[r.get()];
    bool live = !r->isFinished();
    switch (phase) {
      case TouchPhase::Began:
        r->trackTouches(set);
        if (live) r->touchesBegan(set, event);
        break;
      case TouchPhase::Moved:
        if (live) r->touchesMoved(set, event);
        break;
      case TouchPhase::Ended:
        if (live) r->touchesEnded(set, event);
        r->untrackTouches(set);
        break;
      case TouchPhase::Cancelled:
        if (live) r->touchesCancelled(set, event);
        r->untrackTouches(set);
        break;
      case TouchPhase::Stationary:
        break;
    }
  }

  // Then the views, unless a recognizer has taken the touch away.
  std::vector<ViewPtr> views;
  std::map<View*, TouchSet> byView;
  std::map<View*, TouchSet> cancelNow;
  for (const auto& t : touches) {
    View* v = t->view().get();
    if (!v) continue;
    // Once taken, a touch never returns to its view, even after the recognizer resets.
    if (contains(cancelledForView_, t.get())) continue;
    bool taken = std::any_of(t->gestureRecognizers().begin(), t->gestureRecognizers().end(),
                             [](const auto& r) { return takesTouches(*r); });
    if (taken) {
      cancelledForView_.push_back(t.get());
      // Only a view that received touchesBegan for this touch is told it was cancelled; otherwise
      // the touch is dropped silently.
      if (contains(begun_, t.get())) {
        if (!cancelNow.count(v) && !byView.count(v)) views.push_back(t->view());
        cancelNow[v].push_back(t);
      }
      continue;
    }
    if (!byView.count(v) && !cancelNow.count(v)) views.push_back(t->view());
    byView[v].push_back(t);
    if (phase == TouchPhase::Began) begun_.push_back(t.get());
  }
  for (const auto& v : views) {
    // A view hears of its taken touches before it gets the rest of this phase's touches.
    if (auto it = cancelNow.find(v.get()); it != cancelNow.end()) {
      v->touchesCancelled(it->second, event);
    }
    auto it = byView.find(v.get());
    if (it == byView.end()) continue;
    switch (phase) {
      case TouchPhase::Began:
        v->touchesBegan(it->second, event);
        break;
      case TouchPhase::Moved:
        v->touchesMoved(it->second, event);
        break;
      case TouchPhase::Ended:
        v->touchesEnded(it->second, event);
        break;
      case TouchPhase::Cancelled:
        v->touchesCancelled(it->second, event);
        break;
      case TouchPhase::Stationary:
        break;
    }
  }

  // Finished recognizers reset once they hold no touches, so they are ready for the next gesture.
  for (const auto& r : order)
    if (r->isFinished() && r->numberOfTouches() == 0) r->reset();
}

void Window::cancelAllTouches() {
  if (active_.empty()) return;
  TouchSet all = active_;
  // Each active touch is marked Cancelled and sent through sendEvent, so recognizers and views
  // hear touchesCancelled and all three lists are emptied.
  for (auto& t : all) t->setPhase(TouchPhase::Cancelled);
  sendEvent(Event(all, rl::monotonicNow()));
}

}  // namespace ui
