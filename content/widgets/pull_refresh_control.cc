/*
 * Draws and drives a pull-to-refresh indicator. PullGumView paints a drop whose two circles
 * stretch apart as the pull distance grows, and it recomputes its radii at every redraw.
 * PullRefreshControl pins itself above a scroll view's content and turns each forwarded content
 * offset into a frame position and a drop distance. A held pull to the threshold calls
 * beginRefreshing, which starts the spinner and has the drop run shrink until it hides; once the
 * finger lets go, the scroll view's top inset widens. endRefreshing narrows the inset again, and
 * the flags refreshing_, refreshed_ and didOffset_ carry this state between the calls.
 */
#include "content/widgets/pull_refresh_control.h"

#include <algorithm>
#include <cmath>

#include "content/content_support.h"
#include "platform/base/thread.h"
#include "platform/gfx/context.h"
#include "platform/gfx/image.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/device.h"
#include "shell/kit/text.h"

// The icon sits in the main circle; drawRect sizes and centres it on every redraw, so no frame is
// set here.
PullGumView::PullGumView() {
  setBackgroundColor(ui::Color::clearColor());
  imageView_ = std::make_shared<ui::ImageView>();
  imageView_->setImage(screen_kit::image("PullRefreshIcon"));
  addSubview(imageView_);
}

void PullGumView::setDistance(double distance) {
  // Skipping equal values avoids a redraw when scrollViewDidScroll passes the same distance again,
  // e.g. 0 for every offset above -50.
  if (distance == distance_) return;
  distance_ = distance;
  setNeedsDisplay();
}

void PullGumView::setTintColor(std::optional<ui::Color> color) {
  tintColor_ = color;
  setNeedsDisplay();
}

// Maps the distance onto 0..1 of kMaxDistance. While pulling, the main radius falls from 16 to 10
// and the trailing one from 16 to 2. While shrinking, both start from those end values so the drop
// does not jump: at distance 65, r = 10 and the trailing radius is 2 + 8 × (1 − 55/55) = 2.
void PullGumView::updateRadii() {
  // Clamping writes back into distance_, so a pull past 65 points draws as 65.
  distance_ = std::clamp(distance_, 0.0, kMaxDistance);
  const double p = distance_ / kMaxDistance;
  if (!shrinking_) {
    mainRadius_ = 16 - 6 * std::pow(p, 1.1);
    subRadius_ = 16 - 14 * std::pow(p, 1.3);
    return;
  }
  // On the shrinking curve the main radius stays large until the distance is small: 0.1^0.1 is
  // about 0.79, so the radius is still near 7.9 at p = 0.1. The trailing radius narrows linearly
  // from r at distance r to 2 at kMaxDistance, and equals r once the distance is at or below it.
  const double r = 10 * std::pow(p, 0.1);
  mainRadius_ = r;
  subRadius_ = distance_ <= r ? r
                              : 2 + std::fabs(2 - r) * (1 - (distance_ - r) / (kMaxDistance - r));
}

// Each step takes one point off and reschedules itself 2 ms later on the main queue; from the full
// 65 points that is 65 steps. The captured shared pointer keeps the view alive until the last
// step. That step hides the view, restores alpha and clears shrinking_, so scroll-driven distances
// apply again.
void PullGumView::shrink() {
  if (distance_ <= 0) {
    shrinking_ = false;
    setHidden(true);
    setAlpha(1);
    return;
  }
  shrinking_ = true;
  setDistance(distance_ - 1);
  auto self = std::static_pointer_cast<PullGumView>(shared_from_this());
  rl::mainQueue()->after(0.002, [self] { self->shrink(); });
}

// Traces one closed outline: over the top of the main circle (radius R, centred at c, R), down a
// curve to the trailing circle centred d + R below the top, around its bottom with radius r, and
// back up the other side. At full stretch while pulling (R 10, r 2, d 65) the lowest point is 65 +
// 10 + 2 = 77, inside the 90-point frame the control gives the drop.
void PullGumView::drawRect(gfx::Context& ctx, const ui::Rect&) {
  updateRadii();
  const double c = bounds().size.width / 2;
  const double R = mainRadius_;
  const double r = subRadius_;
  const double d = distance_;
  const double x0 = c - R;
  ctx.beginPath();
  ctx.moveTo({x0, 25});
  ctx.addArcToPoint({x0, 0}, {x0 + R, 0}, R);
  ctx.addArcToPoint({x0 + 2 * R, 0}, {x0 + 2 * R, R}, R);
  ctx.curveTo({x0 + 2 * R, 2 * R}, {x0 + R + r, 2 * R}, {x0 + R + r, d + R});
  ctx.addArcToPoint({x0 + R + r, d + R + r}, {x0 + R, d + R + r}, r);
  ctx.addArcToPoint({x0 + R - r, d + R + r}, {x0 + R - r, d + R}, r);
  ctx.curveTo({x0 + R - r, 2 * R}, {x0, 2 * R}, {x0, R});
  ctx.closePath();
  // The icon is 5 points narrower than the main circle and sits 2 points above its centre, so it
  // shrinks with the circle.
  imageView_->setFrame(ui::Rect(0, 0, 2 * R - 5, 2 * R - 5));
  imageView_->setCenter({c, R - 2});
  ctx.setFillColor(tintColor_.value_or(ui::Color::lightGrayColor()));
  ctx.fillPath();
}

// The spinner starts scaled to 0.01, so it cannot be seen until updateIndicator grows it;
// hidesWhenStopped hides it again once the end animation stops it.
PullRefreshControl::PullRefreshControl() {
  gumView_ = std::make_shared<PullGumView>();
  indicatorView_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
  indicatorView_->setHidesWhenStopped(true);
  indicatorView_->setColor(ui::Color::lightGrayColor());
  indicatorView_->setTransform(gfx::AffineTransform::makeScale(0.01, 0.01));
  addSubview(gumView_);
  addSubview(indicatorView_);
}

void PullRefreshControl::setTintColor(std::optional<ui::Color> color) {
  tintColor_ = color;
  gumView_->setTintColor(color);
  indicatorView_->setColor(color.value_or(ui::Color::lightGrayColor()));
}

// Null when the superview is not a scroll view; callers then skip frame and inset work.
ui::ScrollView* PullRefreshControl::scrollView() const {
  return dynamic_cast<ui::ScrollView*>(superview());
}

void PullRefreshControl::didMoveToSuperview() {
  ui::Control::didMoveToSuperview();
  auto* scroll = scrollView();
  if (!scroll) return;
  // Sits kHeight points above the content's top edge at full width, so a pull reveals it.
  setFrame(ui::Rect(0, -kHeight, scroll->bounds().size.width, kHeight));
  setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
  setNeedsLayout();
}

void PullRefreshControl::layoutSubviews() {
  const double w = bounds().size.width;
  // The drop's frame starts 10 points down; the spinner is centred 25 points down, the middle of
  // the 50-point control.
  gumView_->setFrame(ui::Rect(w / 2 - 15, 10, 35, 90));
  indicatorView_->setBounds(ui::Rect(0, 0, 30, 30));
  indicatorView_->setCenter({w / 2, 25});
}

void PullRefreshControl::scrollViewDidScroll(ui::ScrollView& scroll) {
  const double y = scroll.contentOffset().y;
  // After a refresh ends, refreshed_ blocks a new trigger until the content is back at the top
  // (offset 0 or more); only then is a hidden drop shown again, 0.3 s later.
  if (refreshed_ && y >= 0) {
    refreshed_ = false;
    if (gumView_->isHidden()) {
      auto gum = gumView_;
      rl::mainQueue()->after(0.3, [gum] { gum->setHidden(false); });
    }
  }
  // Triggers only while the finger holds the view and the offset is at or past -115. At -115 the
  // drop distance computed below is -50 + 115 = 65, exactly kMaxDistance, so the refresh fires as
  // the drop is fully stretched.
  if (!refreshing_ && !refreshed_ && y <= kThreshold && scroll.isTracking()) {
    beginRefreshing();
    sendActionsForControlEvents(ui::kControlEventValueChanged);
  }
  double distance = 0;
  ui::Rect f = frame();
  // Past -50 the control's top follows the offset, pinning it to the visible top edge; offset -80
  // puts it at -80 with distance 30. Otherwise it rests at -50 with distance 0.
  if (y < -kHeight) {
    f.origin.y = y;
    distance = -kHeight - y;
  } else {
    f.origin.y = -kHeight;
  }
  setFrame(f);
  // While shrinking, the drop runs its own distance down, so scroll values are ignored.
  if (!gumView_->shrinking()) gumView_->setDistance(distance);
  // The inset widens once per refresh, after the finger lets go, so the spinner stays in view
  // while the owner reloads; didOffset_ tells endRefreshing to narrow it.
  if (!scroll.isDragging() && refreshing_ && !didOffset_) {
    didOffset_ = true;
    setInsetOpen(true);
  }
}

// A second call while refreshing does nothing. Bringing the control to the front keeps the spinner
// above the scroll view's other subviews.
void PullRefreshControl::beginRefreshing() {
  if (refreshing_) return;
  refreshing_ = true;
  refreshed_ = false;
  if (auto* parent = superview()) parent->bringSubviewToFront(this);
  updateIndicator();
  gumView_->shrink();
}

// Guarded by refreshed_, so repeated calls do nothing until the content has returned to the top.
// The inset is narrowed only if this refresh widened it.
void PullRefreshControl::endRefreshing() {
  if (refreshed_) return;
  refreshing_ = false;
  refreshed_ = true;
  if (auto* parent = superview()) parent->bringSubviewToFront(this);
  updateIndicator();
  if (didOffset_) setInsetOpen(false);
  didOffset_ = false;
  // The offset is observed: a table already back at the top settles now,
  // as it would on the offset change the narrowed inset makes.
  if (auto* scroll = scrollView()) scrollViewDidScroll(*scroll);
}

// Opening records the scroll view weakly in widened_. Closing takes the view from there rather
// than from the current superview, and does nothing if none was recorded or it is gone. The change
// is ±50 points on the top inset, animated over 0.3 s.
void PullRefreshControl::setInsetOpen(bool open) {
  std::shared_ptr<ui::ScrollView> scroll;
  if (open) {
    if (auto* parent = scrollView())
      scroll = std::static_pointer_cast<ui::ScrollView>(parent->shared());
    widened_ = scroll;
  } else {
    scroll = widened_.lock();
    widened_.reset();
  }
  if (!scroll) return;
  const double delta = open ? kHeight : -kHeight;
  auto change = [scroll, delta] {
    ui::View::animate(0.3, [scroll, delta] {
      ui::EdgeInsets inset = scroll->contentInset();
      inset.top += delta;
      scroll->setContentInset(inset);
    });
  };
  // At once on the main thread, so the inset never lags a scroll that
  // follows in the same turn.
  if (base::isMainThread())
    change();
  else
    rl::mainQueue()->async(change);
}

// Start: the spinner animates at once and, after 0.1 s, grows to 0.7 scale over 0.4 s. End: it
// shrinks back to 0.01 over 0.3 s and stops only when that animation completes, so
// hidesWhenStopped does not hide it mid-shrink.
void PullRefreshControl::updateIndicator() {
  if (refreshing_) {
    indicatorView_->startAnimating();
    auto indicator = indicatorView_;
    rl::mainQueue()->after(0.1, [indicator] {
      ui::View::animate(0.4, [indicator] {
        indicator->setTransform(gfx::AffineTransform::makeScale(0.7, 0.7));
      });
    });
  } else {
    auto indicator = indicatorView_;
    ui::View::animate(
        0.3,
        [indicator] { indicator->setTransform(gfx::AffineTransform::makeScale(0.01, 0.01)); },
        [indicator](bool) { indicator->stopAnimating(); });
  }
}
