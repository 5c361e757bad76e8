/*
 * Gesture recognition state machine and five concrete recognizers. Subclass touch handlers inspect
 * the tracked touches and call setState or fail; setState is the one gate that asks shouldBegin,
 * holds a recognition in pending_ while a required-to-fail recognizer is still Possible, makes
 * competitors sharing the touches lose, and runs the actions for every state but Possible and
 * Failed. Required and dependent recognizers point at each other weakly, and each failure makes
 * every dependent re-check its pending state. reset returns state and pending to Possible;
 * subclasses clear their own tracking in their overrides.
 */
#include "platform/ui/gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/view.h"

namespace ui {

namespace {

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A window-space vector in a view's space.
Point vectorIn(const View* view, Point v) {
  if (!view) return v;
  // Converting two window points and subtracting cancels the view's offset, leaving only the
  // linear part of the conversion: a view merely moved to (100, 50) maps the vector (30, 0) to
  // (30, 0).
  Point a = view->convertPointFrom(Point{0, 0}, nullptr);
  Point b = view->convertPointFrom(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}

Point vectorFrom(const View* view, Point v) {
  if (!view) return v;
  // The inverse of vectorIn, used by setTranslation to turn a view vector back into window space.
  Point a = view->convertPointTo(Point{0, 0}, nullptr);
  Point b = view->convertPointTo(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}

bool active(GestureState s) { return s == GestureState::Began || s == GestureState::Changed; }

}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
  // An empty action is dropped, so every entry in actions_ can be called.
  if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

double GestureRecognizer::now() { return rl::monotonicNow(); }

void GestureRecognizer::addTarget(Action action) {
  if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled) return;
  // Disabling mid-gesture first lets the actions see Cancelled, then drops the touches and returns
  // to Possible.
  if (active(state_)) setState(GestureState::Cancelled);
  touches_.clear();
  reset();
}

void GestureRecognizer::requireGestureRecognizerToFail(
    const std::shared_ptr<GestureRecognizer>& other) {
  // Null and self are ignored; duplicates are not checked, so adding the same one twice adds two
  // entries.
  if (!other || other.get() == this) return;
  requiredToFail_.push_back(other);
  // weak_from_this is empty unless this object is owned by a shared_ptr, in which case `other`
  // could never reach it as a dependent.
  other->dependents_.push_back(weak_from_this());
}

Point GestureRecognizer::centroid() const {
  // With no touches left it returns the centroid saved as the last ones left, so locations still
  // make sense in Ended actions.
  if (touches_.empty()) return lastCentroid_;
  Point sum;
  for (const auto& t : touches_) {
    sum.x += t->windowLocation().x;
    sum.y += t->windowLocation().y;
  }
  // The mean of window locations: touches at (0, 0) and (100, 40) give (50, 20).
  double n = static_cast<double>(touches_.size());
  return {sum.x / n, sum.y / n};
}

Point GestureRecognizer::locationInView(const View* view) const {
  Point p = centroid();
  return view ? view->convertPointFrom(p, nullptr) : p;
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
  // An index past the tracked touches falls back to the centroid.
  if (index >= touches_.size()) return locationInView(view);
  return touches_[index]->locationInView(view);
}

void GestureRecognizer::trackTouches(const TouchSet& touches) {
  for (const auto& t : touches)
    if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
  lastCentroid_ = centroid();
}

void GestureRecognizer::untrackTouches(const TouchSet& touches) {
  // Saved before the erase, so it is the centroid that included the leaving touches.
  lastCentroid_ = centroid();
  for (const auto& t : touches)
    touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
}

bool GestureRecognizer::isFinished() const {
  return state_ == GestureState::Ended || state_ == GestureState::Failed ||
         state_ == GestureState::Cancelled;
}

// A non-Possible pending_ is a recognized state held back until every required recognizer has
// failed.
bool GestureRecognizer::isWaitingForFailure() const { return pending_ != GestureState::Possible; }

bool GestureRecognizer::shouldBegin() {
  if (view_ && !view_->gestureRecognizerShouldBegin(*this)) return false;
  if (auto d = delegate()) return d->gestureRecognizerShouldBegin(*this);
  return true;
}

bool GestureRecognizer::canRunWith(GestureRecognizer& other) {
  // Either side's delegate may allow the pair to run together.
  if (auto d = delegate(); d && d->shouldRecognizeSimultaneously(*this, other)) return true;
  if (auto d = other.delegate(); d && d->shouldRecognizeSimultaneously(other, *this)) return true;
  return false;
}

void GestureRecognizer::beatenBy(GestureRecognizer& other) {
  (void)other;
  // A held-back recognition is discarded; an already finished recognizer keeps its state.
  pending_ = GestureState::Possible;
  if (state_ == GestureState::Possible) {
    setState(GestureState::Failed);
  } else if (active(state_)) {
    setState(GestureState::Cancelled);
  }
}

void GestureRecognizer::fail() {
  if (isFinished()) return;
  pending_ = GestureState::Possible;
  setState(GestureState::Failed);
  // With fingers still down it stays Failed, so handlers that check for Possible ignore the rest
  // of the sequence.
  if (touches_.empty()) reset();
}

void GestureRecognizer::resolvePending() {
  if (pending_ == GestureState::Possible) return;
  // The first required recognizer that exists and has not failed decides: still Possible keeps
  // waiting, any other state makes this one fail. Only when all have failed or are gone is the
  // held state applied.
  for (const auto& w : requiredToFail_) {
    auto o = w.lock();
    if (!o || o->state_ == GestureState::Failed) continue;
    if (o->state_ == GestureState::Possible) return;  // still waiting
    fail();                                           // it recognized: this one loses
    return;
  }
  GestureState s = pending_;
  pending_ = GestureState::Possible;
  // state_ is still Possible here, so setState runs its recognition checks again, including
  // shouldBegin.
  setState(s);
  // A recognition applied after the fingers have lifted, such as a tap that waited, resets at
  // once.
  if (isFinished() && touches_.empty()) reset();
}

void GestureRecognizer::setState(GestureState s) {
  // Holds a strong reference so an action that drops the last owner cannot destroy this object
  // mid-call.
  auto keep = weak_from_this().lock();
  bool recognizing =
      state_ == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended);
  if (recognizing) {
    if (!shouldBegin()) {
      s = GestureState::Failed;
    } else {
      for (const auto& w : requiredToFail_) {
        auto o = w.lock();
        if (!o || o->state_ == GestureState::Failed) continue;
        if (o->state_ == GestureState::Possible) {
          // Neither the state nor the actions change yet; resolvePending applies s once the
          // required one fails.
          pending_ = s;  // wait for it to fail
          return;
        }
        // A required recognizer that has already recognized makes this one fail.
        s = GestureState::Failed;
        break;
      }
    }
  }
  state_ = s;
  if (recognizing && s != GestureState::Failed) {
    // Others watching the same touches lose unless they may run together.
    std::vector<std::shared_ptr<GestureRecognizer>> others;
    for (const auto& t : touches_)
      for (const auto& o : t->gestureRecognizers())
        if (o.get() != this && std::find(others.begin(), others.end(), o) == others.end())
          others.push_back(o);
    for (const auto& o : others) {
      // Finished recognizers and those allowed to run simultaneously are left alone.
      if (o->isFinished() || canRunWith(*o)) continue;
      bool dependsOnThis = std::any_of(o->requiredToFail_.begin(), o->requiredToFail_.end(),
                                       [this](const auto& w) { return w.lock().get() == this; });
      // Those waiting on this one are failed by the dependents loop below rather than beaten.
      if (dependsOnThis) continue;  // handled below
      o->beatenBy(*this);
    }
    for (const auto& w : dependents_)
      if (auto d = w.lock(); d && d->state_ == GestureState::Possible) d->fail();
  }
  if (s == GestureState::Failed) {
    // A failure may release dependents that were holding back their own recognition.
    for (const auto& w : dependents_)
      if (auto d = w.lock()) d->resolvePending();
    return;
  }
  if (s == GestureState::Possible) return;
  // Iterates a copy, so an action that adds targets does not disturb the loop.
  auto actions = actions_;
  for (auto& a : actions) a(*this);
}

void GestureRecognizer::reset() {
  state_ = GestureState::Possible;
  pending_ = GestureState::Possible;
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (active(state_))
    setState(GestureState::Cancelled);
  else
    fail();
}

std::shared_ptr<rl::Timer> GestureRecognizer::startTimer(
    double seconds, std::function<void(GestureRecognizer&)> block) {
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  // The weak capture keeps a pending timer from keeping the recognizer alive; a timer firing after
  // it is gone does nothing.
  auto timer = rl::Timer::make(seconds, false, [weak, block = std::move(block)](rl::Timer&) {
    if (auto self = weak.lock()) block(*self);
  });
  rl::RunLoop::main().addTimer(timer, rl::kCommonModes);
  return timer;
}

// --- Tap ---

void TapGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  // Any new finger cancels the timeout running between taps.
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
  if (state() != GestureState::Possible || isWaitingForFailure()) return;
  // start_ is fixed by the first finger of the first tap; each later tap must begin within 45
  // points of it.
  if (taps_ == 0 && maxTouches_ == 0) start_ = centroid();
  if (taps_ > 0 && distance(centroid(), start_) > 45) return fail();
  maxTouches_ = std::max(maxTouches_, static_cast<int>(numberOfTouches()));
  // More fingers than required fails at once.
  if (maxTouches_ > numberOfTouchesRequired) fail();
}

void TapGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  if (state() != GestureState::Possible) return;
  for (const auto& t : touches()) {
    Point p = t->windowLocation();
    Point q = t->previousLocationInView(nullptr);
    (void)q;
    // Allowed drift from start_ is 10 points, or 30 once more than one finger has been down in
    // this tap.
    if (distance(p, start_) > 10 + (maxTouches_ > 1 ? 20 : 0)) return fail();
  }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
  if (state() != GestureState::Possible || isWaitingForFailure()) return;
  // A tap counts only when the ending set covers every tracked touch.
  if (touches.size() < numberOfTouches()) return;  // fingers still down
  ++taps_;
  // The tap's peak finger count must equal the requirement exactly: with 2 required and only 1
  // finger ever down, it fails.
  if (maxTouches_ != numberOfTouchesRequired) return fail();
  maxTouches_ = 0;
  if (taps_ >= numberOfTapsRequired) {
    setState(GestureState::Ended);
    return;
  }
  // The next tap must begin within 0.35 s; its touchesBegan cancels this timer, otherwise the
  // timer fails the recognizer.
  timer_ = startTimer(0.35, [](GestureRecognizer& r) { r.fail(); });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) { fail(); }

void TapGestureRecognizer::reset() {
  GestureRecognizer::reset();
  taps_ = 0;
  maxTouches_ = 0;
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
}

// --- Pan ---

Point PanGestureRecognizer::translationInView(const View* view) const {
  // Translation is the last centroid minus start_, mapped into the view.
  return vectorIn(view, Point{last_.x - start_.x, last_.y - start_.y});
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
  Point w = vectorFrom(view, translation);
  // Moves start_ so translationInView returns `translation` right now; setting (0, 0) makes later
  // translations incremental.
  start_ = Point{last_.x - w.x, last_.y - w.y};
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
  return vectorIn(view, velocity_);
}

void PanGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  if (state() == GestureState::Possible) {
    start_ = last_ = centroid();
    lastTime_ = now();
    velocity_ = {};
  } else {
    // Another finger shifts the centroid; keep the translation continuous.
    Point c = centroid();
    // Example: last (100, 100), new centroid (120, 100) after a second finger lands, so start_
    // shifts by (20, 0) and the translation is unchanged.
    start_ = Point{start_.x + c.x - last_.x, start_.y + c.y - last_.y};
    last_ = c;
  }
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  Point c = centroid();
  double t = now();
  // Updated only when the clock has advanced, avoiding a division by zero; 20 points over 0.05 s
  // gives 400 points per second.
  if (t > lastTime_) {
    velocity_ = Point{(c.x - last_.x) / (t - lastTime_), (c.y - last_.y) / (t - lastTime_)};
    lastTime_ = t;
  }
  last_ = c;
  size_t n = numberOfTouches();
  if (state() == GestureState::Possible) {
    // A finger count out of range keeps waiting in Possible rather than failing.
    if (n < minimumNumberOfTouches || n > maximumNumberOfTouches) return;
    // Begins once the centroid is 10 points from start_; the translation then already includes
    // those 10 points.
    if (distance(c, start_) >= 10) setState(GestureState::Began);
  } else if (active(state())) {
    setState(GestureState::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
  // Lifting only some fingers keeps the gesture going.
  if (touches.size() < numberOfTouches()) {
    // Fingers remain: the centroid moves to them.
    return;
  }
  if (active(state()))
    setState(GestureState::Ended);
  else
    fail();
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (active(state()))
    setState(GestureState::Cancelled);
  else
    fail();
}

void PanGestureRecognizer::reset() {
  GestureRecognizer::reset();
  start_ = last_ = {};
  velocity_ = {};
}

// --- Pinch ---

double PinchGestureRecognizer::distance() const {
  // Distance between the first two tracked touches; 0 with fewer than two.
  if (touches().size() < 2) return 0;
  return ui::distance(touches()[0]->windowLocation(), touches()[1]->windowLocation());
}

void PinchGestureRecognizer::setScale(double s) {
  scale_ = base_ = s;
  // Re-bases the scale: from here on scale is s times the current distance over the distance now.
  startDistance_ = distance();
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  // Recorded once, when a second finger arrives; a positive startDistance_ blocks re-recording
  // until reset.
  if (numberOfTouches() == 2 && startDistance_ <= 0) {
    startDistance_ = distance();
    lastTime_ = now();
  }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  if (numberOfTouches() != 2 || startDistance_ <= 0) return;
  double d = distance();
  // Start distance 100, now 150, base 1: scale 1.5.
  double s = base_ * d / startDistance_;
  double t = now();
  if (t > lastTime_) {
    velocity_ = (s - scale_) / (t - lastTime_);
    lastTime_ = t;
  }
  scale_ = s;
  if (state() == GestureState::Possible) {
    // Begins once the finger distance has changed by 5 points either way.
    if (std::fabs(d - startDistance_) >= 5) setState(GestureState::Began);
  } else if (active(state())) {
    setState(GestureState::Changed);
  }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  // Any lift while active ends the pinch, even of one finger; an already finished pinch is left as
  // is.
  if (active(state()))
    setState(GestureState::Ended);
  else if (state() == GestureState::Possible)
    fail();
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (active(state()))
    setState(GestureState::Cancelled);
  else
    fail();
}

void PinchGestureRecognizer::reset() {
  GestureRecognizer::reset();
  startDistance_ = 0;
  scale_ = base_ = 1;
  velocity_ = 0;
}

// --- Swipe ---

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  if (state() != GestureState::Possible) return;
  // Too many fingers fails at once; too few keeps waiting for more.
  if (static_cast<int>(numberOfTouches()) > numberOfTouchesRequired) return fail();
  start_ = centroid();
  startTime_ = now();
}

void SwipeGestureRecognizer::check(bool ended) {
  if (state() != GestureState::Possible) return;
  if (static_cast<int>(numberOfTouches()) != numberOfTouchesRequired) {
    if (ended) fail();
    return;
  }
  // The swipe must be decided within 0.5 s of the latest touchesBegan while Possible.
  if (now() - startTime_ > 0.5) return fail();
  Point c = centroid();
  double dx = c.x - start_.x, dy = c.y - start_.y;
  unsigned dir = 0;
  // A direction needs 50 points along one axis with the other at most half of that: dx 80, dy 30
  // is right; dx 80, dy 50 is none yet.
  if (std::fabs(dx) >= 50 && std::fabs(dy) <= std::fabs(dx) / 2)
    dir = dx > 0 ? kSwipeDirectionRight : kSwipeDirectionLeft;
  else if (std::fabs(dy) >= 50 && std::fabs(dx) <= std::fabs(dy) / 2)
    dir = dy > 0 ? kSwipeDirectionDown : kSwipeDirectionUp;
  if (dir != 0) {
    // direction is a bit mask; a clear swipe not in it fails.
    if (direction & dir)
      setState(GestureState::Ended);
    else
      fail();
    return;
  }
  // Lifting without a direction fails; while moving it keeps waiting.
  if (ended) fail();
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event&) { check(false); }
void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const Event&) { check(true); }
void SwipeGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) { fail(); }
void SwipeGestureRecognizer::reset() { GestureRecognizer::reset(); }

// --- Long press ---

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  if (state() != GestureState::Possible) return;
  // Each new finger resets the reference point and restarts the timer.
  start_ = centroid();
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
  if (static_cast<int>(numberOfTouches()) > numberOfTouchesRequired) return fail();
  // The timer runs only while exactly the required fingers are down.
  if (static_cast<int>(numberOfTouches()) == numberOfTouchesRequired) {
    timer_ = startTimer(minimumPressDuration, [](GestureRecognizer& r) {
      // Fires Began only if still Possible, so earlier movement or lifting has already ruled it
      // out.
      if (r.state() == GestureState::Possible) r.setState(GestureState::Began);
    });
  }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  if (state() == GestureState::Possible) {
    // Moving more than allowableMovement from start_ before the timer fires fails the press.
    if (distance(centroid(), start_) > allowableMovement) fail();
  } else if (active(state())) {
    setState(GestureState::Changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  // Lifting before Began fails; after it, the press ends.
  if (active(state()))
    setState(GestureState::Ended);
  else
    fail();
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (active(state()))
    setState(GestureState::Cancelled);
  else
    fail();
}

void LongPressGestureRecognizer::reset() {
  GestureRecognizer::reset();
  // A timer still pending is stopped so it cannot fire into the next touch sequence.
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
}

}  // namespace ui
