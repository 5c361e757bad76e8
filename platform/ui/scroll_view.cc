/*
 * Implements a scrolling view whose bounds origin is the content offset. The touch handlers turn a
 * one-finger drag into offset changes with rubber-banding, turn a release into a paged or decaying
 * target, and turn two fingers into a zoom of the delegate's zooming view. Every animated move (a
 * programmatic offset, scroll to top, deceleration) runs through startTimer: one repeating frame
 * timer whose step closure returns true when finished. Starting a new animation invalidates the
 * old one, and stopAnimation cancels it and pops the tracking mode held during deceleration.
 * Offset writes outside zooming go through setOffsetInternal, which notifies didChangeOffset and
 * the delegate's did-scroll.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace ui {

namespace {

// Interval between animation steps: one frame at 60 per second.
constexpr double kFrame = 1.0 / 60;
// Distance in window points a finger must move from its start before the touch counts as a drag
// rather than a tap.
constexpr double kSlop = 8;
// Seconds for programmatic and spring-back animations, and the shortest deceleration.
constexpr double kAnimationDuration = 0.3;
constexpr double kPagingVelocity = 200;  // points per second to turn the page
constexpr double kMinVelocity = 20;      // below it a release does not decelerate
constexpr double kStaleTouch = 0.1;      // a finger held longer than this has no velocity

// Cubic ease-out with its input clamped to 0..1, so x 0.5 gives 1 - 0.125 = 0.875. It is exactly 1
// for any x at or past 1, which the timer steps use as their end test.
double easeOut(double x) { return 1 - std::pow(1 - std::clamp(x, 0.0, 1.0), 3); }
double scrollDistance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

ScrollView::ScrollView() : ScrollView(Rect()) {}
ScrollView::ScrollView(const Rect& frame) : View(frame) {
  // Clipping hides content outside the visible offset window, and multiple touches are enabled so
  // pinches arrive with both fingers.
  setClipsToBounds(true);
  setMultipleTouchEnabled(true);
}

ScrollView::~ScrollView() {
  // Cancels a running animation and gives back the run-loop mode pushed for deceleration, so the
  // main loop is not left in tracking mode.
  if (timer_) timer_->invalidate();
  if (holdingMode_) rl::RunLoop::main().popMode();
}

void ScrollView::setContentSize(Size s) {
  // The current offset is not clamped to the new size; only layout is requested.
  contentSize_ = s;
  setNeedsLayout();
}

void ScrollView::setContentInset(EdgeInsets i) {
  contentInset_ = i;
  setNeedsLayout();
}

// The most negative offset: the leading inset lets content start that far inside the bounds.
Point ScrollView::minOffset() const { return Point{-contentInset_.left, -contentInset_.top}; }

// Content end plus trailing inset minus the visible size, never below minOffset. For example,
// content height 1000, bottom inset 20 and bounds height 500 give y 520, while content shorter
// than the bounds yields minOffset and no range.
Point ScrollView::maxOffset() const {
  Size b = bounds().size;
  Point lo = minOffset();
  return Point{std::max(lo.x, contentSize_.width + contentInset_.right - b.width),
               std::max(lo.y, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clamp(Point p) const {
  Point lo = minOffset(), hi = maxOffset();
  return Point{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

// An axis scrolls when it has range, or when bouncing is on and always-bounce is set for that
// axis.
bool ScrollView::canScrollX() const {
  if (!scrollEnabled_) return false;
  return maxOffset().x > minOffset().x || (bounces_ && alwaysBounceHorizontal_);
}

bool ScrollView::canScrollY() const {
  if (!scrollEnabled_) return false;
  return maxOffset().y > minOffset().y || (bounces_ && alwaysBounceVertical_);
}

void ScrollView::setOffsetInternal(Point p) {
  Rect b = bounds();
  // An unchanged offset returns early, so no did-scroll notification fires for a no-op.
  if (b.origin == p) return;
  setBounds(Rect(p, b.size));
  didChangeOffset();
}

void ScrollView::didChangeOffset() {
  setNeedsLayout();
  if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point p) {
  // Cancels any running animation first, so its next frame does not overwrite the new offset.
  stopAnimation();
  setOffsetInternal(p);
}

// Can be called with no timer running; the mode is popped only if this view pushed it, which keeps
// pushes and pops balanced.
void ScrollView::stopAnimation() {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  decelerating_ = false;
  if (holdingMode_) {
    holdingMode_ = false;
    rl::RunLoop::main().popMode();
  }
}

// Replaces any running timer. The closure holds only a weak reference, so it invalidates itself
// once the view is gone. A step returning true invalidates the timer, and common modes keep it
// firing while the loop is in tracking mode.
void ScrollView::startTimer(std::function<bool(double now)> step) {
  if (timer_) timer_->invalidate();
  std::weak_ptr<View> weak = shared();
  timer_ = rl::Timer::make(kFrame, true, [weak, step = std::move(step)](rl::Timer& t) {
    auto self = weak.lock();
    if (!self) {
      t.invalidate();
      return;
    }
    if (step(rl::monotonicNow())) t.invalidate();
  });
  rl::RunLoop::main().addTimer(timer_, rl::kCommonModes);
}

void ScrollView::setContentOffset(Point p, bool animated) {
  // With animation off, or disabled globally, this is the immediate set and sends no
  // end-of-animation callback.
  if (!animated || !View::areAnimationsEnabled()) {
    setContentOffset(p);
    return;
  }
  stopAnimation();
  Point from = contentOffset();
  // Already at the target: no timer starts and no did-end-scrolling-animation is sent.
  if (from == p) return;
  double start = rl::monotonicNow();
  // The last frame reaches f = 1 and lands exactly on p, then clears timer_ before notifying the
  // delegate.
  startTimer([this, from, p, start](double now) {
    double f = easeOut((now - start) / kAnimationDuration);
    setOffsetInternal(Point{from.x + (p.x - from.x) * f, from.y + (p.y - from.y) * f});
    if (f < 1) return false;
    timer_.reset();
    if (auto d = scrollDelegate()) d->scrollViewDidEndScrollingAnimation(*this);
    return true;
  });
}

// Moves each axis only as far as needed: align the far edge if the rect overruns it, then the near
// edge wins if the rect is larger than the bounds. For example, bounds x 0..100 and rect x
// 150..180 give o.x 80.
void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
  Rect b = bounds();
  Point o = b.origin;
  if (rect.maxX() > b.maxX()) o.x = rect.maxX() - b.size.width;
  if (rect.minX() < o.x) o.x = rect.minX();
  if (rect.maxY() > b.maxY()) o.y = rect.maxY() - b.size.height;
  if (rect.minY() < o.y) o.y = rect.minY();
  // Clamped to the scroll range, so a rect near the content's edge scrolls only to the limit.
  setContentOffset(clamp(o), animated);
}

// Returns false when disabled or vetoed by the delegate, otherwise true. Only y moves, to
// minOffset, and did-scroll-to-top is sent at once if already there, or else at the end of the
// animation.
bool ScrollView::scrollToTop() {
  if (!scrollsToTop_) return false;
  auto d = scrollDelegate();
  if (d && !d->scrollViewShouldScrollToTop(*this)) return false;
  stopAnimation();
  Point target{contentOffset().x, minOffset().y};
  Point from = contentOffset();
  double start = rl::monotonicNow();
  if (from == target) {
    if (d) d->scrollViewDidScrollToTop(*this);
    return true;
  }
  startTimer([this, from, target, start](double now) {
    double f = easeOut((now - start) / kAnimationDuration);
    setOffsetInternal(Point{from.x, from.y + (target.y - from.y) * f});
    if (f < 1) return false;
    timer_.reset();
    if (auto dd = scrollDelegate()) dd->scrollViewDidScrollToTop(*this);
    return true;
  });
  return true;
}

// --- Touches ---

void ScrollView::touchesBegan(const TouchSet& touches, const Event& event) {
  // Keeps the view alive for the whole handler even if a callback drops the last other reference.
  auto keep = shared();
  const auto& all = event.allTouches();
  if (passingOn_) {
    // A second finger while the first went on up the chain: it goes there too.
    Responder::touchesBegan(touches, event);
    return;
  }
  // Two or more fingers with a zooming view start a pinch; the first two touches' distance and the
  // current scale are the baseline that later moves are measured against.
  if (all.size() >= 2 && scrollDelegate() && scrollDelegate()->viewForZoomingInScrollView(*this)) {
    dragging_ = false;
    zooming_ = false;
    pinchStartDistance_ = scrollDistance(all[0]->windowLocation(), all[1]->windowLocation());
    pinchStartScale_ = zoomScale_;
    tracking_ = true;
    return;
  }
  if (all.empty()) return;
  // A new touch catches a running deceleration or animation and stops the content where it is.
  if (decelerating_ || timer_) stopAnimation();
  // Nothing to scroll: the whole sequence goes up the chain, and the start point is kept to tell a
  // tap from a drag.
  if (!canScrollX() && !canScrollY()) {
    passingOn_ = true;
    passedMoved_ = false;
    touchStart_ = all[0]->windowLocation();
    Responder::touchesBegan(touches, event);
    return;
  }
  // Drag baseline: the offset follows the finger's displacement from touchStart_, and lastPoint_
  // and lastTime_ feed the velocity estimate.
  tracking_ = true;
  dragging_ = false;
  touchStart_ = all[0]->windowLocation();
  lastPoint_ = touchStart_;
  lastTime_ = all[0]->timestamp();
  offsetStart_ = contentOffset();
  velocity_ = Point{};
}

void ScrollView::touchesMoved(const TouchSet& touches, const Event& event) {
  (void)touches;
  auto keep = shared();
  const auto& all = event.allTouches();
  if (passingOn_) {
    // Once the passed-on touch leaves the slop circle it counts as moved, which decides in
    // touchesEnded between a tap and a normal end up the chain.
    if (!all.empty() && scrollDistance(all[0]->windowLocation(), touchStart_) >= kSlop)
      passedMoved_ = true;
    Responder::touchesMoved(touches, event);
    return;
  }
  if (all.empty() || !tracking_) return;
  // The pinch scale is the baseline scale times the ratio of finger distances; for example, 100 to
  // 150 points at scale 1 gives 1.5.
  if (all.size() >= 2 && pinchStartDistance_ > 0) {
    auto d = scrollDelegate();
    ViewPtr zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!zv) return;
    if (!zooming_) {
      zooming_ = true;
      d->scrollViewWillBeginZooming(*this, zv.get());
    }
    double ratio =
        scrollDistance(all[0]->windowLocation(), all[1]->windowLocation()) / pinchStartDistance_;
    double s = pinchStartScale_ * ratio;
    // Past a limit the scale follows the fingers only weakly.
    if (s > maxZoom_) s = bouncesZoom_ ? maxZoom_ * std::sqrt(s / maxZoom_) : maxZoom_;
    // With bouncesZoom, the excess past a limit grows by its square root: max 2 and raw 8 give 2 *
    // sqrt(4) = 4, and min 1 and raw 0.25 give 0.5.
    if (s < minZoom_) s = bouncesZoom_ ? minZoom_ * std::sqrt(s / minZoom_) : minZoom_;
    // The zoom anchors at the fingers' midpoint, converted from window to view coordinates and
    // then made relative to the visible bounds.
    Point mid{(all[0]->windowLocation().x + all[1]->windowLocation().x) / 2,
              (all[0]->windowLocation().y + all[1]->windowLocation().y) / 2};
    Point anchor = convertPointFrom(mid, nullptr);
    applyZoom(s, Point{anchor.x - contentOffset().x, anchor.y - contentOffset().y});
    return;
  }
  Point p = all[0]->windowLocation();
  double t = all[0]->timestamp();
  if (!dragging_) {
    // Moves inside the slop are ignored; on the first real drag move the offset jumps by the whole
    // displacement since touchStart_.
    if (scrollDistance(p, touchStart_) < kSlop || (!canScrollX() && !canScrollY())) return;
    dragging_ = true;
    if (auto d = scrollDelegate()) d->scrollViewWillBeginDragging(*this);
  }
  // Velocity is in offset points per second, opposite to the finger's motion; equal timestamps
  // keep the previous estimate rather than divide by zero. For example, a finger moving up 10
  // points in 0.02 s gives y +500.
  if (t > lastTime_) {
    velocity_ =
        Point{-(p.x - lastPoint_.x) / (t - lastTime_), -(p.y - lastPoint_.y) / (t - lastTime_)};
  }
  lastPoint_ = p;
  lastTime_ = t;
  // An axis that cannot scroll keeps its start offset.
  Point target{canScrollX() ? offsetStart_.x - (p.x - touchStart_.x) : offsetStart_.x,
               canScrollY() ? offsetStart_.y - (p.y - touchStart_.y) : offsetStart_.y};
  Point lo = minOffset(), hi = maxOffset();
  // Rubber band: past an edge the offset moves at half the finger's rate when bouncing, else it
  // stops at the edge. For example, range 0..520 and raw 560 give 540.
  auto band = [this](double v, double a, double b) {
    if (v < a) return bounces_ ? a - (a - v) / 2 : a;
    if (v > b) return bounces_ ? b + (v - b) / 2 : b;
    return v;
  };
  setOffsetInternal(Point{band(target.x, lo.x, hi.x), band(target.y, lo.y, hi.y)});
}

void ScrollView::touchesEnded(const TouchSet& touches, const Event& event) {
  auto keep = shared();
  if (passingOn_) {
    passingOn_ = false;
    // A passed-on sequence that moved, or that has no touches, ends normally up the chain.
    if (passedMoved_ || touches.empty()) {
      Responder::touchesEnded(touches, event);
      return;
    }
    // A tap: this view's own; the view that watched it lets go without one.
    Responder::touchesCancelled(touches, event);
    contentTapped(convertPointFrom(touches[0]->windowLocation(), nullptr), *touches[0]);
    return;
  }
  if (!tracking_) return;
  tracking_ = false;
  // Ending a pinch: a scale left past a limit by bouncing snaps back about the bounds' center, and
  // the offset is pulled into range. tracking_ is already cleared, so this applyZoom clamps.
  if (pinchStartDistance_ > 0) {
    pinchStartDistance_ = 0;
    if (zooming_) {
      zooming_ = false;
      auto d = scrollDelegate();
      ViewPtr zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
      double s = std::clamp(zoomScale_, minZoom_, maxZoom_);
      if (zv && s != zoomScale_)
        applyZoom(s, Point{bounds().size.width / 2, bounds().size.height / 2});
      setOffsetInternal(clamp(contentOffset()));
      if (d) d->scrollViewDidEndZooming(*this, zv.get(), zoomScale_);
    }
    return;
  }
  if (dragging_) {
    // A finger that rested longer than kStaleTouch since its last move releases with no velocity,
    // so a stop-then-lift does not fling.
    if (!event.allTouches().empty() && event.allTouches()[0]->timestamp() - lastTime_ > kStaleTouch)
      velocity_ = Point{};
    endDrag();
    return;
  }
  // Neither pinch nor drag means a tap, reported in view coordinates, which are content
  // coordinates because the bounds origin is the offset.
  if (!touches.empty())
    contentTapped(convertPointFrom(touches[0]->windowLocation(), nullptr), *touches[0]);
}

void ScrollView::touchesCancelled(const TouchSet& touches, const Event& event) {
  auto keep = shared();
  if (passingOn_) {
    passingOn_ = false;
    Responder::touchesCancelled(touches, event);
    return;
  }
  // Cancelling resets all gesture state; a drag in progress settles with zero velocity, so it only
  // springs back into range or snaps to the nearest page.
  tracking_ = false;
  pinchStartDistance_ = 0;
  zooming_ = false;
  if (dragging_) {
    velocity_ = Point{};
    endDrag();
  }
}

void ScrollView::endDrag() {
  dragging_ = false;
  Point v = velocity_;
  Point offset = contentOffset();
  Point target;
  if (paging_) {
    Size page = bounds().size;
    // Picks a page: a release faster than kPagingVelocity goes to the next page in its direction,
    // otherwise the nearest page. For example, width 320 and offset 400 (f 1.25) give 640 at
    // velocity 300 and 320 when slow; a zero page size leaves the offset.
    auto settle = [](double off, double vel, double size) {
      if (size <= 0) return off;
      double f = off / size;
      if (vel > kPagingVelocity) return std::ceil(f) * size;
      if (vel < -kPagingVelocity) return std::floor(f) * size;
      return std::round(f) * size;
    };
    target = clamp(Point{settle(offset.x, v.x, page.width), settle(offset.y, v.y, page.height)});
  } else {
    // Exponential decay at the rate per millisecond travels v / (-1000 ln r).
    double k = -1000 * std::log(decelerationRate_);
    target = clamp(Point{offset.x + v.x / k, offset.y + v.y / k});
    // Below kMinVelocity the release does not coast; it only returns into range.
    if (std::hypot(v.x, v.y) < kMinVelocity) target = clamp(offset);
  }
  // The delegate sees velocity in points per millisecond and may move the target.
  if (auto d = scrollDelegate())
    d->scrollViewWillEndDragging(*this, Point{v.x / 1000, v.y / 1000}, &target);
  // Decelerates only when the target is at least half a point away on some axis; otherwise the
  // drag ends where it is.
  bool decelerate = std::abs(target.x - offset.x) >= 0.5 || std::abs(target.y - offset.y) >= 0.5;
  if (auto d = scrollDelegate()) d->scrollViewDidEndDragging(*this, decelerate);
  if (decelerate) beginDeceleration(v, target);
}

void ScrollView::beginDeceleration(Point velocity, Point target) {
  decelerating_ = true;
  // The tracking mode is pushed once per deceleration, so the single pop at the end or in
  // stopAnimation stays balanced.
  if (!holdingMode_) {
    holdingMode_ = true;
    rl::RunLoop::main().pushMode(rl::kTrackingMode);
  }
  if (auto d = scrollDelegate()) d->scrollViewWillBeginDecelerating(*this);
  Point from = contentOffset();
  double dist = scrollDistance(from, target);
  // The finger's speed towards the target: a release moving away from it
  // (a pull past an edge) springs back in the short animation.
  double speed = dist > 0 ? ((target.x - from.x) * velocity.x + (target.y - from.y) * velocity.y) / dist
                          : 0;
  // An ease-out cubic starts at 3 * distance / duration: match the finger.
  double duration = paging_ || speed < kMinVelocity
                        ? kAnimationDuration
                        : std::clamp(3 * dist / speed, kAnimationDuration, 2.5);
  // For example, 600 points at a speed of 1200 per second gives 1.5 s, so the curve's initial
  // speed equals the finger's.
  double start = rl::monotonicNow();
  // On the last frame the view lands on the target, clears the deceleration state and the held
  // mode, then reports did-end-decelerating.
  startTimer([this, from, target, start, duration](double now) {
    double f = easeOut((now - start) / duration);
    setOffsetInternal(Point{from.x + (target.x - from.x) * f, from.y + (target.y - from.y) * f});
    if (f < 1) return false;
    timer_.reset();
    decelerating_ = false;
    if (holdingMode_) {
      holdingMode_ = false;
      rl::RunLoop::main().popMode();
    }
    if (auto d = scrollDelegate()) d->scrollViewDidEndDecelerating(*this);
    return true;
  });
}

// --- Zoom ---

void ScrollView::applyZoom(double scale, Point anchorInBounds) {
  // Scales the zooming view about its center, placed at half the scaled size, and makes the
  // content size the scaled size. It then shifts the offset so the content point under the anchor
  // stays under it. For example, anchor 100, offset 0 and scale 1 to 2 give offset 100.
  auto d = scrollDelegate();
  ViewPtr zv = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  // Without a zooming view, or with a non-positive scale, nothing changes.
  if (!zv || scale <= 0) return;
  double old = zoomScale_;
  zoomScale_ = scale;
  Size base = zv->bounds().size;
  zv->setTransform(AffineTransform::makeScale(scale, scale));
  zv->setCenter(Point{base.width * scale / 2, base.height * scale / 2});
  contentSize_ = Size{base.width * scale, base.height * scale};
  Point o = contentOffset();
  Point content{o.x + anchorInBounds.x, o.y + anchorInBounds.y};
  double r = scale / old;
  Rect b = bounds();
  setBounds(
      Rect(Point{content.x * r - anchorInBounds.x, content.y * r - anchorInBounds.y}, b.size));
  // During a pinch the offset may leave the range; it is clamped only when no touch is tracking.
  // Bounds are set directly, so the delegate gets did-zoom rather than did-scroll.
  if (!tracking_) setBounds(Rect(clamp(bounds().origin), b.size));
  setNeedsLayout();
  if (d) d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated) {
  (void)animated;
  // Clamps to the limits and zooms about the bounds' center; a scale that is already current does
  // nothing.
  scale = std::clamp(scale, minZoom_, maxZoom_);
  if (scale == zoomScale_) return;
  applyZoom(scale, Point{bounds().size.width / 2, bounds().size.height / 2});
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
  if (rect.isEmpty()) return;
  Size b = bounds().size;
  // The scale that fits the whole rect into the bounds; for example, bounds 320x480 and rect
  // 160x160 give min(2, 3) = 2, within the limits.
  double scale = std::clamp(std::min(b.width / rect.size.width, b.height / rect.size.height),
                            minZoom_, maxZoom_);
  applyZoom(scale, Point{b.width / 2, b.height / 2});
  // Centers the rect's midpoint, scaled into content space, in the bounds, then clamps it to the
  // scroll range.
  Point o{rect.midX() * scale - b.width / 2, rect.midY() * scale - b.height / 2};
  setContentOffset(clamp(o), animated);
}

}  // namespace ui
