/*
 * Implements views whose geometry lives in a backing layer and whose subviews are mirrored by
 * sublayers in the same order. Frame, bounds, center, transform and alpha are read from the layer
 * and written through changeLayerValue. While an animation block is open, that turns a change into
 * a layer animation. Animation blocks and begin/commit pairs push AnimationContext entries on one
 * shared stack. Each entry owns an AnimationGroup that counts the animations it started and runs
 * its completion once closed and drained. Layout requests are coalesced into a single main-loop
 * callback that lays out every window.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/base/thread.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/timer.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

// The animations of one block or begin/commit pair: its completion runs
// once the block is closed and every animation it started has stopped.
struct AnimationGroup {
  // Animations started and not yet stopped. commitAnimations also adds one entry for a transition
  // timer.
  int pending = 0;
  // Stays true only while every stopped animation has reported that it finished.
  bool finished = true;
  bool closed = false;
  // Makes the completion run at most once, whichever of closing or stopping arrives last.
  bool done = false;
  std::function<void(bool)> completion;
  // The (layer, key path) pairs this group has already animated, so a second change in the same
  // block retargets the animation instead of stacking a new one.
  std::set<std::pair<const Layer*, std::string>> animated;

  void stopped(bool f) {
    if (!f) finished = false;
    --pending;
    maybeFinish();
  }
  // All three conditions must hold: the block is closed, nothing is pending, and the completion
  // has not yet run.
  void maybeFinish() {
    if (!closed || pending > 0 || done) return;
    done = true;
    if (completion) completion(finished);
  }
};

// Settings of one open animation scope. A begin/commit pair keeps the 0.2 s default unless its
// setters change it. Each context gets a fresh group of its own, so nested blocks complete
// independently.
struct AnimationContext {
  double duration = 0.2;
  double delay = 0;
  unsigned options = 0;
  TimingFunction curve = TimingFunction::EaseInEaseOut;
  bool beginFromCurrentState = false;
  bool beginCommit = false;
  std::string animationID;
  void* context = nullptr;
  std::weak_ptr<ViewAnimationDelegate> delegate;
  AnimationTransition transition = AnimationTransition::None;
  std::shared_ptr<AnimationGroup> group = std::make_shared<AnimationGroup>();
};

// Innermost scope at the back. changeLayerValue reads only that entry.
std::vector<AnimationContext>& contexts() {
  static std::vector<AnimationContext> stack;
  return stack;
}
// One flag for the whole process. While it is false, changeLayerValue sets values without
// animating them.
bool g_animationsEnabled = true;
// Set while a layout callback is queued, so a burst of setNeedsLayout calls costs one pass.
bool g_layoutScheduled = false;

TimingFunction curveOf(unsigned options) {
  // Bits 16 and 17 of the options pick the curve. For example, options holding 2u << 16 give
  // EaseOut, and 0 gives EaseInEaseOut.
  switch ((options >> 16) & 3u) {
    case 1:
      return TimingFunction::EaseIn;
    case 2:
      return TimingFunction::EaseOut;
    case 3:
      return TimingFunction::Linear;
    default:
      return TimingFunction::EaseInEaseOut;
  }
}

TimingFunction curveOf(AnimationCurve c) {
  switch (c) {
    case AnimationCurve::EaseIn:
      return TimingFunction::EaseIn;
    case AnimationCurve::EaseOut:
      return TimingFunction::EaseOut;
    case AnimationCurve::Linear:
      return TimingFunction::Linear;
    case AnimationCurve::EaseInOut:
      break;
  }
  return TimingFunction::EaseInEaseOut;
}

// Runs `block` on the main loop after `seconds` of clock, in every common mode.
void after(double seconds, std::function<void()> block) {
  // A negative delay is clamped to zero.
  auto timer = rl::Timer::make(std::max(0.0, seconds), false,
                               [block = std::move(block)](rl::Timer&) { block(); });
  rl::RunLoop::main().addTimer(timer, rl::kCommonModes);
}

void soon(std::function<void()> block) {
  // Queued rather than run in place, so the block always runs after the current call stack
  // unwinds.
  rl::RunLoop::main().perform(std::move(block), {rl::kCommonModes});
}

// Distributes `delta` over the flexible parts of one axis, in proportion to
// their current lengths (equally when those are all zero).
void resizeAxis(double& lead, double& size, double& trail, bool flexLead, bool flexSize,
                bool flexTrail, double delta) {
  // Copies are worked on, and lead, size and trail are written back only at the end.
  double parts[3] = {lead, size, trail};
  bool flex[3] = {flexLead, flexSize, flexTrail};
  double total = 0;
  int count = 0;
  for (int i = 0; i < 3; ++i)
    if (flex[i]) {
      total += parts[i];
      ++count;
    }
  // No part is flexible.
  if (count == 0) {
    trail += delta;  // the far margin takes it
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (!flex[i]) continue;
    // Example: lead 10, size 80 and trail 10, all flexible, with delta 20 give lead 12, size 96
    // and trail 12. Flexible parts that are all zero split delta evenly: two margins each take 5
    // of a delta of 10.
    parts[i] += total > 0 ? delta * parts[i] / total : delta / count;
  }
  double sum = lead + size + trail + delta;
  lead = parts[0];
  size = parts[1];
  // trail is derived from the new total, so the three parts always sum to the old total plus
  // delta, and rounding lands on the far margin.
  trail = sum - lead - size;
}

}  // namespace

// --- Construction ---

View::View() : View(Rect()) {}

View::View(const Rect& frame) : View(frame, std::make_shared<Layer>()) {}

View::View(const Rect& frame, std::shared_ptr<Layer> layer) : layer_(std::move(layer)) {
  // A null layer is replaced, so layer_ is never null afterwards.
  if (!layer_) layer_ = std::make_shared<Layer>();
  init(frame);
}

void View::init(const Rect& frame) {
  // Gives the layer a back pointer, which the destructor clears only if it still names this view.
  layer_->setOwnerView(this);
  Rect f = frame.standardized();
  // Bounds start at the origin, so the frame's offset is carried by the position alone.
  layer_->setBounds(Rect(0, 0, f.size.width, f.size.height));
  layer_->setPosition({f.midX(), f.midY()});
}

View::~View() {
  if (layer_->ownerView() == this) layer_->setOwnerView(nullptr);
  // Recognizers and subviews outlive this view only through other owners, so their back pointers
  // are cleared here.
  for (auto& r : recognizers_) r->setView(nullptr);
  for (auto& s : subviews_) {
    s->superview_ = nullptr;
    s->setWindowRecursive(nullptr);
  }
}

// --- Geometry ---

Rect View::frame() const { return layer_->frame(); }

void View::setFrame(const Rect& frame) {
  // A negative size is standardized first.
  Rect f = frame.standardized();
  Rect b = layer_->bounds();
  Size old = b.size;
  Point anchor = layer_->anchorPoint();
  if (layer_->transform().isIdentity()) {
    // The position is the frame origin plus the anchor's share of the size. Example: frame
    // (10,20,100,50) with anchor (0.5,0.5) gives (60,45), and anchor (0,0) gives (10,20).
    changeLayerValue(
        *layer_, "position",
        Point{f.origin.x + anchor.x * f.size.width, f.origin.y + anchor.y * f.size.height});
  } else {
    // With a transform in place, the frame's center is used as the position whatever the anchor.
    changeLayerValue(*layer_, "position", Point{f.midX(), f.midY()});
  }
  // The bounds origin is kept, so only the size changes.
  changeLayerValue(*layer_, "bounds", Rect(b.origin, f.size));
  // Autoresizing and layout follow only a change of size, and they need the size from before the
  // change.
  if (old != f.size) {
    resizeSubviews(old);
    setNeedsLayout();
  }
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const Rect& bounds) {
  Size old = layer_->bounds().size;
  changeLayerValue(*layer_, "bounds", bounds.standardized());
  if (old != bounds.standardized().size) {
    resizeSubviews(old);
    setNeedsLayout();
  }
}

Point View::center() const { return layer_->position(); }
void View::setCenter(Point center) { changeLayerValue(*layer_, "position", center); }

AffineTransform View::transform() const { return layer_->transform().affine(); }
void View::setTransform(const AffineTransform& t) {
  changeLayerValue(*layer_, "transform", Transform3D::makeAffine(t));
}

double View::alpha() const { return layer_->opacity(); }
void View::setAlpha(double alpha) {
  // Example: 1.5 is stored as 1 and -0.2 as 0.
  changeLayerValue(*layer_, "opacity", std::clamp(alpha, 0.0, 1.0));
}
bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool hidden) { layer_->setHidden(hidden); }
bool View::isOpaque() const { return layer_->isOpaque(); }
void View::setOpaque(bool opaque) { layer_->setOpaque(opaque); }
std::optional<Color> View::backgroundColor() const { return layer_->backgroundColor(); }
void View::setBackgroundColor(std::optional<Color> color) {
  // Only a non-null color set inside an open block with animations enabled goes through
  // changeLayerValue. Clearing the color is always applied directly.
  if (isAnimating() && g_animationsEnabled && color) {
    changeLayerValue(*layer_, "backgroundColor", *color);
  } else {
    layer_->setBackgroundColor(std::move(color));
  }
}
bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
void View::setContentMode(ContentMode mode) {
  contentMode_ = mode;
  // The layer places its contents by the same mode, and a redisplay is requested so Redraw-style
  // content is drawn again.
  layer_->setContentsGravity(mode);
  setNeedsDisplay();
}

void View::resizeSubviews(Size oldSize) {
  // Nothing is moved when autoresizesSubviews_ is off or the size did not change.
  if (!autoresizesSubviews_) return;
  Size now = layer_->bounds().size;
  double dw = now.width - oldSize.width, dh = now.height - oldSize.height;
  if (dw == 0 && dh == 0) return;
  // The loop runs over a copy, so callbacks reached through setFrame can change subviews_ safely.
  auto subs = subviews_;
  for (auto& s : subs) {
    unsigned m = s->autoresizingMask_;
    if (m == kAutoresizingNone) continue;
    Rect f = s->frame();
    // Margins are measured against the old size, since the subview frames still fit the old
    // bounds.
    double left = f.origin.x, width = f.size.width, right = oldSize.width - f.maxX();
    double top = f.origin.y, height = f.size.height, bottom = oldSize.height - f.maxY();
    resizeAxis(left, width, right, m & kAutoresizingFlexibleLeftMargin,
               m & kAutoresizingFlexibleWidth, m & kAutoresizingFlexibleRightMargin, dw);
    resizeAxis(top, height, bottom, m & kAutoresizingFlexibleTopMargin,
               m & kAutoresizingFlexibleHeight, m & kAutoresizingFlexibleBottomMargin, dh);
    // A negative result is clamped to zero width or height.
    s->setFrame(Rect(left, top, std::max(0.0, width), std::max(0.0, height)));
  }
}

// --- Hierarchy ---

std::shared_ptr<View> View::superviewPtr() const {
  if (!superview_) return nullptr;
  // superview_ is a plain pointer. The result is null when the parent is not owned by a
  // shared_ptr.
  return std::static_pointer_cast<View>(superview_->weak_from_this().lock());
}

Window* View::window() const { return window_; }

void View::setWindowRecursive(Window* window) {
  // An unchanged window stops the walk, so a subtree already in that window gets no callbacks.
  // will runs before the assignment, and did runs after the subviews are updated.
  if (window_ == window) return;
  willMoveToWindow(window);
  window_ = window;
  for (auto& s : subviews_) s->setWindowRecursive(window);
  didMoveToWindow();
}

void View::attach(const ViewPtr& view, size_t index) {
  KVT_CHECK_MAIN_THREAD("ui::View (adding a subview)");
  // Null, this view itself and any ancestor are refused, since each would break the tree.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  // The local copy keeps the view alive while removeFromSuperview drops the old parent's
  // reference.
  ViewPtr keep = view;
  if (keep->superview_ == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), keep);
    size_t at = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // Example: with [A,B,C], moving A to index 2 erases it at 0, so index becomes 1 and the result
    // is [B,A,C]: A lands before the view that was at index 2.
    if (at < index) --index;
  } else {
    // Reparenting detaches the view from its old parent first, with that parent's callbacks.
    if (keep->superview_) keep->removeFromSuperview();
    keep->willMoveToSuperview(this);
  }
  index = std::min(index, subviews_.size());
  // Read before superview_ is set. A reorder within this view leaves it false.
  bool moved = keep->superview_ != this;
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superview_ = this;
  // Keep the layers in the order of the views.
  if (index + 1 < subviews_.size()) {
    layer_->insertSublayerBelow(keep->layer_, subviews_[index + 1]->layer_.get());
  } else if (index > 0) {
    layer_->insertSublayerAbove(keep->layer_, subviews_[index - 1]->layer_.get());
  } else {
    layer_->addSublayer(keep->layer_);
  }
  // Window, superview and layout notifications go only to views that are newly added, and not to
  // reordered ones.
  if (moved) {
    keep->setWindowRecursive(window_);
    keep->didMoveToSuperview();
    didAddSubview(keep.get());
    keep->setNeedsLayout();
    setNeedsLayout();
  }
}

void View::addSubview(const ViewPtr& view) { attach(view, subviews_.size()); }
void View::insertSubview(const ViewPtr& view, size_t index) { attach(view, index); }

void View::insertSubviewAbove(const ViewPtr& view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == sibling; });
  // An unknown sibling makes the view go on top.
  if (it == subviews_.end()) return addSubview(view);
  attach(view, static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const ViewPtr& view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == sibling; });
  if (it == subviews_.end()) return addSubview(view);
  attach(view, static_cast<size_t>(it - subviews_.begin()));
}

void View::exchangeSubviews(size_t i, size_t j) {
  // Out-of-range or equal indices are ignored.
  if (i >= subviews_.size() || j >= subviews_.size() || i == j) return;
  std::swap(subviews_[i], subviews_[j]);
  // Re-stack the layers of all subviews in view order, leaving other
  // sublayers where they are relative to them.
  for (size_t k = 1; k < subviews_.size(); ++k)
    layer_->insertSublayerAbove(subviews_[k]->layer_, subviews_[k - 1]->layer_.get());
  if (!subviews_.empty())
    layer_->insertSublayerBelow(subviews_[0]->layer_,
                                subviews_.size() > 1 ? subviews_[1]->layer_.get() : nullptr);
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // This goes through attach's reorder path, so no move callbacks fire.
  attach(*it, subviews_.size());
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  attach(*it, 0);
}

void View::removeFromSuperview() {
  KVT_CHECK_MAIN_THREAD("ui::View::removeFromSuperview");
  View* parent = superview_;
  if (!parent) return;
  // Keeps this view alive once the parent's owning pointer is erased.
  auto keep = std::static_pointer_cast<View>(weak_from_this().lock());
  parent->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  // The first responder check is needed only while in a window. It runs before the view leaves the
  // tree, while isDescendantOfView still sees the tree.
  if (window_) {
    // A first responder inside leaves with it.
    auto first = Responder::currentFirstResponder();
    if (auto v = std::dynamic_pointer_cast<View>(first); v && v->isDescendantOfView(this))
      v->resignFirstResponder();
  }
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == this; });
  ViewPtr hold;
  if (it != parent->subviews_.end()) {
    hold = *it;
    parent->subviews_.erase(it);
  }
  // The layer leaves its superlayer after the view list is updated and before the window is
  // cleared, so didMoveToWindow sees a detached view.
  layer_->removeFromSuperlayer();
  superview_ = nullptr;
  setWindowRecursive(nullptr);
  didMoveToSuperview();
  parent->setNeedsLayout();
}

bool View::isDescendantOfView(const View* view) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

ViewPtr View::viewWithTag(int tag) {
  // Depth-first search with this view first. The first match in subview order wins.
  if (tag_ == tag) return std::static_pointer_cast<View>(weak_from_this().lock());
  for (auto& s : subviews_)
    if (auto v = s->viewWithTag(tag)) return v;
  return nullptr;
}

// --- Layout ---

void View::scheduleLayoutPass() {
  if (g_layoutScheduled) return;
  g_layoutScheduled = true;
  soon([] {
    // The flag is cleared before laying out, so a setNeedsLayout during the pass queues another
    // one.
    g_layoutScheduled = false;
    for (Window* w : Application::sharedApplication()->windows()) w->layoutIfNeeded();
  });
}

void View::setNeedsLayout() {
  needsLayout_ = true;
  // A view outside any window only keeps the flag. attach marks it again once it is in a window.
  if (window_) scheduleLayoutPass();
}

void View::layoutPass() {
  // The parent's layoutSubviews runs before its subviews' pass, so they see the frames it sets.
  if (needsLayout_) {
    needsLayout_ = false;
    layoutSubviews();
  }
  auto subs = subviews_;
  for (auto& s : subs) s->layoutPass();
}

void View::layoutIfNeeded() {
  // Holds this view for the duration of the pass.
  auto keep = weak_from_this().lock();
  layoutPass();
}

Size View::sizeThatFits(Size size) const {
  (void)size;
  // Returns the current size, so sizeToFit leaves the frame alone unless overridden.
  return bounds().size;
}

void View::sizeToFit() {
  Rect f = frame();
  Size s = sizeThatFits(f.size);
  setFrame(Rect(f.origin, s));
}

// --- Drawing ---

thread_local bool View::defaultDrawRectRan_ = false;

void View::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)ctx;
  (void)rect;
  // Records, per thread, that the base implementation was the one called.
  defaultDrawRectRan_ = true;
}
void View::setNeedsDisplay() { layer_->setNeedsDisplay(); }
void View::setNeedsDisplayInRect(const Rect& rect) {
  (void)rect;
  // The rectangle is not used, and the whole layer is redisplayed.
  layer_->setNeedsDisplay();
}
bool View::needsDisplay() const { return layer_->needsDisplay(); }

void View::drawLayer(Layer& layer, gfx::Context& ctx) {
  (void)layer;
  // Drawing always covers the whole bounds.
  drawRect(ctx, bounds());
}

// --- Coordinates ---

Point View::convertPointTo(Point p, const View* view) const {
  return layer_->convertPointTo(p, view ? view->layer_.get() : nullptr);
}
Point View::convertPointFrom(Point p, const View* view) const {
  return layer_->convertPointFrom(p, view ? view->layer_.get() : nullptr);
}
Rect View::convertRectTo(const Rect& r, const View* view) const {
  return layer_->convertRectTo(r, view ? view->layer_.get() : nullptr);
}
Rect View::convertRectFrom(const Rect& r, const View* view) const {
  return layer_->convertRectFrom(r, view ? view->layer_.get() : nullptr);
}

// --- Hit testing ---

ViewPtr View::hitTest(Point p, const Event* event) {
  // A hidden view, a non-interactive one, or one with alpha below 0.01 hides its whole subtree
  // from hits.
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  if (!pointInside(p, event)) return nullptr;
  auto subs = subviews_;
  // Front-most subviews are tried first, so the topmost hit wins.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    const ViewPtr& s = *it;
    // Maps the point into the subview's space by inverting its transform to this layer.
    Point q = s->layer_->transformToSuperlayer().inverted().apply(p);
    if (auto hit = s->hitTest(q, event)) return hit;
  }
  return std::static_pointer_cast<View>(weak_from_this().lock());
}

bool View::pointInside(Point p, const Event* event) const {
  (void)event;
  return bounds().contains(p);
}

// --- Responder ---

std::shared_ptr<Responder> View::nextResponder() const {
  // The view controller comes before the superview in the chain.
  if (auto c = controller_.lock()) return c;
  return superviewPtr();
}

void View::setViewController(const std::shared_ptr<ViewControllerBase>& controller) {
  controller_ = controller;
}

bool View::endEditing(bool force) {
  auto first = Responder::currentFirstResponder();
  auto v = std::dynamic_pointer_cast<View>(first);
  // With no first responder inside this view, there is nothing to end, and the call reports
  // success.
  if (!v || !v->isDescendantOfView(this)) return true;
  (void)force;  // nothing here refuses to resign when asked
  return v->resignFirstResponder();
}

// --- Gestures ---

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // A recognizer attached elsewhere is moved, and adding it twice to the same view is ignored.
  if (View* old = recognizer->view(); old && old != this)
    old->removeGestureRecognizer(recognizer.get());
  if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
  recognizers_.push_back(recognizer);
  recognizer->setView(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                         [&](const auto& r) { return r.get() == recognizer; });
  if (it == recognizers_.end()) return;
  (*it)->setView(nullptr);
  recognizers_.erase(it);
}

// --- Animations ---

void View::changeLayerValue(Layer& layer, const std::string& keyPath, const AnimValue& value) {
  AnimValue old = layer.valueForKeyPath(keyPath);
  // An animation is made only inside an open scope, with animations enabled, and when the value
  // really changes.
  if (!contexts().empty() && g_animationsEnabled && old != value) {
    AnimationContext& c = contexts().back();
    // A zero duration sets the value with no animation.
    if (c.duration > 0) {
      auto& group = c.group;
      auto key = std::make_pair(static_cast<const Layer*>(&layer), keyPath);
      auto running = std::dynamic_pointer_cast<BasicAnimation>(layer.animationForKey(keyPath));
      if (group->animated.count(key) && running) {
        running->toValue = value;  // changed twice in one block: one animation
      } else {
        auto a = std::make_shared<BasicAnimation>(keyPath);
        // Starting from the presentation value continues from what is on screen mid-flight.
        // Otherwise the animation starts from the old model value.
        a->fromValue = c.beginFromCurrentState ? layer.presentationValue(keyPath) : old;
        a->toValue = value;
        a->duration = c.duration;
        a->beginTime = rl::monotonicNow() + c.delay;
        a->timingFunction = c.curve;
        // Only a delayed animation fills backwards, so the from value shows during the delay while
        // the model already holds the target.
        a->fillMode = c.delay > 0 ? FillMode::Backwards : FillMode::Removed;
        if (c.options & kAnimationOptionRepeat) a->repeatCount = HUGE_VAL;
        a->autoreverses = (c.options & kAnimationOptionAutoreverse) != 0;
        // Counted before the animation is added, so a stop reported during addAnimation still
        // finds it pending.
        ++group->pending;
        group->animated.insert(key);
        std::weak_ptr<AnimationGroup> weak = group;
        std::shared_ptr<AnimationGroup> strong = group;
        // Owning the group keeps it alive after its context is popped, until this animation stops.
        a->didStop = [strong](bool finished) { strong->stopped(finished); };
        layer.addAnimation(a, keyPath);
      }
    }
  }
  // The model value is always set, animated or not.
  layer.setValueForKeyPath(keyPath, value);
}

namespace {

void closeGroup(AnimationContext& c, std::function<void(bool)> completion) {
  auto group = c.group;
  // Wrapped so an empty completion is skipped.
  group->completion = [completion = std::move(completion)](bool finished) {
    if (completion) completion(finished);
  };
  // With animations still pending, the last stopped() call runs the completion.
  group->closed = true;
  if (group->pending == 0) {
    // Nothing animated: the completion still comes later, from the loop.
    group->done = true;
    auto done = group->completion;
    soon([done] { done(true); });
  }
}

}  // namespace

void View::animate(double duration, double delay, unsigned options,
                   const std::function<void()>& animations,
                   std::function<void(bool finished)> completion) {
  AnimationContext c;
  c.duration = std::max(0.0, duration);
  c.delay = std::max(0.0, delay);
  c.options = options;
  // The curve comes from the option bits described at curveOf.
  c.curve = curveOf(options);
  c.beginFromCurrentState = (options & kAnimationOptionBeginFromCurrentState) != 0;
  contexts().push_back(c);
  if (animations) animations();
  // Layout runs inside the open context, so frame changes made by layoutSubviews animate too.
  if (options & kAnimationOptionLayoutSubviews)
    for (Window* w : Application::sharedApplication()->windows()) w->layoutIfNeeded();
  // The top of the stack is this block's context, because nested blocks pop their own before
  // returning.
  AnimationContext done = std::move(contexts().back());
  contexts().pop_back();
  closeGroup(done, std::move(completion));
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool finished)> completion) {
  animate(duration, 0, 0, animations, std::move(completion));
}

void View::transition(const ViewPtr& view, double duration, unsigned options,
                      const std::function<void()>& animations,
                      std::function<void(bool finished)> completion) {
  (void)view;
  (void)options;
  // The changes are applied at once, and the completion comes after the duration with finished set
  // to true.
  performWithoutAnimation([&] {
    if (animations) animations();
  });
  after(duration, [completion = std::move(completion)] {
    if (completion) completion(true);
  });
}

void View::transitionFromView(const ViewPtr& from, const ViewPtr& to, double duration,
                              unsigned options, std::function<void(bool finished)> completion) {
  constexpr unsigned kShowHideTransitionViews = 1u << 8;
  if (from && to) {
    // Bit 8 only flips visibility. Otherwise `to` replaces `from` at the same place in the
    // hierarchy, and nothing happens when `from` has no superview.
    if (options & kShowHideTransitionViews) {
      from->setHidden(true);
      to->setHidden(false);
    } else if (View* parent = from->superview()) {
      parent->insertSubviewAbove(to, from.get());
      from->removeFromSuperview();
    }
  }
  after(duration, [completion = std::move(completion)] {
    if (completion) completion(true);
  });
}

void View::beginAnimations(const std::string& animationID, void* context) {
  AnimationContext c;
  // Marked so the setters and commitAnimations can find this entry beneath any block contexts
  // pushed after it.
  c.beginCommit = true;
  c.animationID = animationID;
  c.context = context;
  contexts().push_back(std::move(c));
}

void View::commitAnimations() {
  // The innermost begin/commit entry is removed even when block contexts sit above it.
  auto it = std::find_if(contexts().rbegin(), contexts().rend(),
                         [](const AnimationContext& c) { return c.beginCommit; });
  if (it == contexts().rend()) return;
  AnimationContext c = std::move(*it);
  contexts().erase(std::next(it).base());
  if (c.transition != AnimationTransition::None && c.duration > 0) {
    auto group = c.group;
    ++group->pending;
    // A transition holds the group open for delay plus duration through a timer.
    after(c.delay + c.duration, [group] { group->stopped(true); });
  }
  auto delegate = c.delegate;
  std::string id = c.animationID;
  void* context = c.context;
  // animationWillStart is called at commit, after the changes have been recorded.
  if (auto d = delegate.lock()) d->animationWillStart(id, context);
  closeGroup(c, [delegate, id, context](bool finished) {
    if (auto d = delegate.lock()) d->animationDidStop(id, finished, context);
  });
}

namespace {
AnimationContext* beginCommitContext() {
  // A setter called outside any begin/commit pair does nothing. Animations are built when a value
  // changes, so only changes made after a setter see its value.
  for (auto it = contexts().rbegin(); it != contexts().rend(); ++it)
    if (it->beginCommit) return &*it;
  return nullptr;
}
}  // namespace

void View::setAnimationDuration(double seconds) {
  if (auto c = beginCommitContext()) c->duration = std::max(0.0, seconds);
}
void View::setAnimationDelay(double seconds) {
  if (auto c = beginCommitContext()) c->delay = std::max(0.0, seconds);
}
void View::setAnimationCurve(AnimationCurve curve) {
  if (auto c = beginCommitContext()) c->curve = curveOf(curve);
}
void View::setAnimationBeginsFromCurrentState(bool fromCurrent) {
  if (auto c = beginCommitContext()) c->beginFromCurrentState = fromCurrent;
}
void View::setAnimationDelegate(std::weak_ptr<ViewAnimationDelegate> delegate) {
  if (auto c = beginCommitContext()) c->delegate = std::move(delegate);
}
void View::setAnimationTransition(AnimationTransition transition, const ViewPtr& view, bool cache) {
  (void)view;
  (void)cache;
  if (auto c = beginCommitContext()) c->transition = transition;
}
void View::setAnimationsEnabled(bool enabled) { g_animationsEnabled = enabled; }
bool View::areAnimationsEnabled() { return g_animationsEnabled; }

void View::performWithoutAnimation(const std::function<void()>& block) {
  // The previous setting is restored, so nested calls keep an outer disable in place.
  bool was = g_animationsEnabled;
  g_animationsEnabled = false;
  if (block) block();
  g_animationsEnabled = was;
}

// True inside any open scope, even while animations are disabled.
bool View::isAnimating() { return !contexts().empty(); }

}  // namespace ui
