#include "platform/ui/layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

namespace ui {

namespace {

// Set while presentation values are swapped in for rendering, so that the
// temporary changes neither animate nor notify.
bool g_presenting = false;
// Layers larger than this many pixels keep no drawn store.
constexpr double kMaxStorePixels = 4.0 * 1024 * 1024;
// Set by a compositor while it redraws part of a frame (device pixels).
const Rect* g_cull = nullptr;
// The layer covering that part opaquely, until the drawing reaches it.
Layer* g_cover = nullptr;
Layer* g_coverMarked = nullptr;
// A layer covering part of it opaquely, and that part, until the drawing
// reaches it.
Layer* g_occluder = nullptr;
Rect g_occluded;

struct TransactionFrame {
  bool disableActions = false;
  double duration = 0.25;
  std::function<void()> completion;
  std::shared_ptr<int> pending = std::make_shared<int>(0);
};
std::vector<TransactionFrame>& transactions() {
  static std::vector<TransactionFrame> stack;
  return stack;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }
Point lerp(Point a, Point b, double t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }

gfx::Path lerpPath(const gfx::Path& a, const gfx::Path& b, double t) {
  const auto& ea = a.elements();
  const auto& eb = b.elements();
  bool same = ea.size() == eb.size();
  for (size_t i = 0; same && i < ea.size(); ++i) same = ea[i].op == eb[i].op;
  if (!same) return t < 0.5 ? a : b;
  gfx::Path out;
  for (size_t i = 0; i < ea.size(); ++i) {
    const auto& x = ea[i];
    const auto& y = eb[i];
    switch (x.op) {
      case gfx::Path::Op::Move:
        out.moveTo(lerp(x.pts[0], y.pts[0], t));
        break;
      case gfx::Path::Op::Line:
        out.lineTo(lerp(x.pts[0], y.pts[0], t));
        break;
      case gfx::Path::Op::Curve:
        out.curveTo(lerp(x.pts[0], y.pts[0], t), lerp(x.pts[1], y.pts[1], t),
                    lerp(x.pts[2], y.pts[2], t));
        break;
      case gfx::Path::Op::Close:
        out.close();
        break;
    }
  }
  return out;
}

// Cubic bezier timing curve with control points (x1, y1), (x2, y2).
double bezierTiming(double x1, double y1, double x2, double y2, double x) {
  auto bez = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  double lo = 0, hi = 1, s = x;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (bez(x1, x2, s) < x)
      lo = s;
    else
      hi = s;
  }
  return bez(y1, y2, s);
}

gfx::Path roundedBounds(const Rect& r, double radius) {
  return radius > 0 ? gfx::Path::roundedRect(r, radius) : gfx::Path::rect(r);
}

// The affine transform that best stands for a 3D one on the plane z = 0:
// exact when it is affine, otherwise the projection of three points.
AffineTransform flatten(const Transform3D& t, Point origin, Size size) {
  if (t.isAffine()) return t.affine();
  double w = size.width > 0 ? size.width : 1;
  double h = size.height > 0 ? size.height : 1;
  Point p0 = t.apply(origin);
  Point p1 = t.apply(Point{origin.x + w, origin.y});
  Point p2 = t.apply(Point{origin.x, origin.y + h});
  AffineTransform m;
  m.a = (p1.x - p0.x) / w;
  m.b = (p1.y - p0.y) / w;
  m.c = (p2.x - p0.x) / h;
  m.d = (p2.y - p0.y) / h;
  m.tx = p0.x - m.a * origin.x - m.c * origin.y;
  m.ty = p0.y - m.b * origin.x - m.d * origin.y;
  return m;
}

template <typename T>
const T* as(const AnimValue& v) {
  return std::get_if<T>(&v);
}

}  // namespace

using gfx::Path;

double applyTiming(TimingFunction f, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (f) {
    case TimingFunction::Linear:
      return t;
    case TimingFunction::EaseIn:
      return bezierTiming(0.42, 0, 1, 1, t);
    case TimingFunction::EaseOut:
      return bezierTiming(0, 0, 0.58, 1, t);
    case TimingFunction::EaseInEaseOut:
      return bezierTiming(0.42, 0, 0.58, 1, t);
    case TimingFunction::Default:
      return bezierTiming(0.25, 0.1, 0.25, 1, t);
  }
  return t;
}

AnimValue interpolate(const AnimValue& a, const AnimValue& b, double t) {
  if (a.index() != b.index()) return t < 0.5 ? a : b;
  if (auto x = as<double>(a)) return lerp(*x, std::get<double>(b), t);
  if (auto x = as<Point>(a)) return lerp(*x, std::get<Point>(b), t);
  if (auto x = as<Size>(a)) {
    const Size& y = std::get<Size>(b);
    return Size{lerp(x->width, y.width, t), lerp(x->height, y.height, t)};
  }
  if (auto x = as<Rect>(a)) {
    const Rect& y = std::get<Rect>(b);
    return Rect(lerp(x->origin, y.origin, t),
                Size{lerp(x->size.width, y.size.width, t), lerp(x->size.height, y.size.height, t)});
  }
  if (auto x = as<Transform3D>(a)) {
    const Transform3D& y = std::get<Transform3D>(b);
    Transform3D r;
    const double* px = &x->m11;
    const double* py = &y.m11;
    double* pr = &r.m11;
    for (int i = 0; i < 16; ++i) pr[i] = lerp(px[i], py[i], t);
    return r;
  }
  if (auto x = as<Color>(a)) {
    const Color& y = std::get<Color>(b);
    if (x->isPattern() || y.isPattern()) return t < 0.5 ? a : b;
    return Color::rgba(lerp(x->red(), y.red(), t), lerp(x->green(), y.green(), t),
                       lerp(x->blue(), y.blue(), t), lerp(x->alpha(), y.alpha(), t));
  }
  if (auto x = as<Path>(a)) return lerpPath(*x, std::get<Path>(b), t);
  return t < 0.5 ? a : b;
}

// --- Animation ---

double Animation::endTime() const {
  double d = duration > 0 ? duration : 0.25;
  double runs = (repeatCount > 0 ? repeatCount + 1 : 1) * (autoreverses ? 2 : 1);
  if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
  return beginTime + d * runs;
}

std::shared_ptr<Animation> BasicAnimation::clone() const {
  auto copy = std::make_shared<BasicAnimation>(keyPath_);
  static_cast<Animation&>(*copy) = static_cast<const Animation&>(*this);
  copy->fromValue = fromValue;
  copy->toValue = toValue;
  return copy;
}

AnimValue BasicAnimation::valueAt(double now, const AnimValue& modelValue) const {
  double d = duration > 0 ? duration : 0.25;
  const AnimValue& from =
      std::holds_alternative<std::monostate>(fromValue) ? modelValue : fromValue;
  const AnimValue& to = std::holds_alternative<std::monostate>(toValue) ? modelValue : toValue;
  bool backwards = fillMode == FillMode::Backwards || fillMode == FillMode::Both;
  bool forwards = fillMode == FillMode::Forwards || fillMode == FillMode::Both;
  if (now < beginTime) return backwards ? from : AnimValue{};
  double end = endTime();
  double local;
  if (now >= end) {
    if (!forwards) return {};
    local = autoreverses ? 0 : 1;
  } else {
    double cycle = (now - beginTime) / d;
    double whole = std::floor(cycle);
    local = cycle - whole;
    if (autoreverses && static_cast<long long>(whole) % 2 == 1) local = 1 - local;
  }
  return interpolate(from, to, applyTiming(timingFunction, local));
}

std::shared_ptr<Animation> KeyframeAnimation::clone() const {
  auto copy = std::make_shared<KeyframeAnimation>(keyPath_);
  static_cast<Animation&>(*copy) = static_cast<const Animation&>(*this);
  copy->values = values;
  copy->keyTimes = keyTimes;
  return copy;
}

AnimValue KeyframeAnimation::valueAt(double now, const AnimValue& modelValue) const {
  (void)modelValue;
  if (values.empty()) return {};
  double d = duration > 0 ? duration : 0.25;
  bool backwards = fillMode == FillMode::Backwards || fillMode == FillMode::Both;
  bool forwards = fillMode == FillMode::Forwards || fillMode == FillMode::Both;
  if (now < beginTime) return backwards ? values.front() : AnimValue{};
  double local;
  if (now >= endTime()) {
    if (!forwards) return {};
    local = autoreverses ? 0 : 1;
  } else {
    double cycle = (now - beginTime) / d;
    double whole = std::floor(cycle);
    local = cycle - whole;
    if (autoreverses && static_cast<long long>(whole) % 2 == 1) local = 1 - local;
  }
  local = applyTiming(timingFunction, local);
  const std::size_t n = values.size();
  if (n == 1) return values.front();
  auto timeOf = [&](std::size_t i) {
    if (keyTimes.size() == n) return keyTimes[i];
    return static_cast<double>(i) / static_cast<double>(n - 1);
  };
  if (local <= timeOf(0)) return values.front();
  for (std::size_t i = 1; i < n; ++i) {
    double t1 = timeOf(i);
    if (local <= t1) {
      double t0 = timeOf(i - 1);
      double span = t1 - t0;
      return interpolate(values[i - 1], values[i], span > 0 ? (local - t0) / span : 1);
    }
  }
  return values.back();
}

// --- Transaction ---

void Transaction::begin() {
  TransactionFrame f;
  if (!transactions().empty()) {
    f.disableActions = transactions().back().disableActions;
    f.duration = transactions().back().duration;
  }
  transactions().push_back(std::move(f));
}

void Transaction::commit() {
  if (transactions().empty()) return;
  TransactionFrame f = std::move(transactions().back());
  transactions().pop_back();
  if (f.completion && *f.pending == 0) {
    rl::RunLoop::main().perform(f.completion, {rl::kCommonModes});
  } else if (f.completion) {
    // The last stopping animation runs it; -1 marks the transaction closed.
    *f.pending = -*f.pending;
  }
}

bool Transaction::disableActions() {
  return !transactions().empty() && transactions().back().disableActions;
}
void Transaction::setDisableActions(bool disable) {
  if (transactions().empty()) begin();  // an implicit transaction until the loop turns
  transactions().back().disableActions = disable;
}
double Transaction::animationDuration() {
  return transactions().empty() ? 0.25 : transactions().back().duration;
}
void Transaction::setAnimationDuration(double seconds) {
  if (transactions().empty()) begin();
  transactions().back().duration = seconds;
}
void Transaction::setCompletionBlock(std::function<void()> block) {
  if (transactions().empty()) begin();
  transactions().back().completion = std::move(block);
}

// --- Layer ---

Layer::Layer() = default;

Layer::~Layer() {
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
  for (auto& r : animations_)
    if (r.timer) r.timer->invalidate();
}

void Layer::willChange(const std::string& keyPath, const AnimValue& oldValue,
                       const AnimValue& newValue) {
  if (g_presenting || ownerView_ || !superlayer_ || Transaction::disableActions()) return;
  if (oldValue == newValue) return;
  auto a = std::make_shared<BasicAnimation>(keyPath);
  a->fromValue = presentationValue(keyPath);
  if (std::holds_alternative<std::monostate>(a->fromValue)) a->fromValue = oldValue;
  a->toValue = newValue;
  a->duration = Transaction::animationDuration();
  if (a->duration <= 0) return;
  addAnimation(a, keyPath);
}

#define UI_SET(key, field, value)                          \
  do {                                                     \
    if (!g_presenting) {                                   \
      willChange(key, AnimValue(field), AnimValue(value)); \
      changed_ = true;                                     \
    }                                                      \
    field = value;                                         \
  } while (0)

void Layer::touch() {
  if (!g_presenting) changed_ = true;
}

void Layer::setBounds(const Rect& r) { UI_SET("bounds", bounds_, r); }
void Layer::setPosition(Point p) { UI_SET("position", position_, p); }
void Layer::setAnchorPoint(Point p) { UI_SET("anchorPoint", anchorPoint_, p); }
void Layer::setZPosition(double z) { UI_SET("zPosition", zPosition_, z); }
void Layer::setTransform(const Transform3D& t) { UI_SET("transform", transform_, t); }
void Layer::setSublayerTransform(const Transform3D& t) {
  UI_SET("sublayerTransform", sublayerTransform_, t);
}
void Layer::setOpacity(double o) { UI_SET("opacity", opacity_, o); }
void Layer::setHidden(bool h) {
  touch();
  hidden_ = h;
}
void Layer::setMasksToBounds(bool m) {
  touch();
  masksToBounds_ = m;
}
void Layer::setBackgroundColor(std::optional<Color> c) {
  if (!g_presenting) {
    AnimValue o = backgroundColor_ ? AnimValue(*backgroundColor_) : AnimValue(Color::clearColor());
    AnimValue n = c ? AnimValue(*c) : AnimValue(Color::clearColor());
    willChange("backgroundColor", o, n);
  }
  touch();
  backgroundColor_ = std::move(c);
}
void Layer::setCornerRadius(double r) { UI_SET("cornerRadius", cornerRadius_, r); }
void Layer::setBorderWidth(double w) { UI_SET("borderWidth", borderWidth_, w); }
void Layer::setBorderColor(const Color& c) { UI_SET("borderColor", borderColor_, c); }
void Layer::setShadowColor(std::optional<Color> c) {
  touch();
  shadowColor_ = std::move(c);
}
void Layer::setShadowOpacity(double o) { UI_SET("shadowOpacity", shadowOpacity_, o); }
void Layer::setShadowRadius(double r) { UI_SET("shadowRadius", shadowRadius_, r); }
void Layer::setShadowOffset(Size s) { UI_SET("shadowOffset", shadowOffset_, s); }
void Layer::setShadowPath(std::optional<Path> p) {
  if (!g_presenting && p && shadowPath_) willChange("shadowPath", *shadowPath_, *p);
  touch();
  shadowPath_ = std::move(p);
}
void Layer::setMask(std::shared_ptr<Layer> mask) {
  touch();
  mask_ = std::move(mask);
}
void Layer::setContents(std::shared_ptr<const Image> image) {
  touch();
  contents_ = std::move(image);
}
void Layer::setContentsGravity(ContentMode m) {
  touch();
  contentsGravity_ = m;
}
void Layer::setNeedsDisplay() {
  needsDisplay_ = true;
  changed_ = true;
}

#undef UI_SET

Rect Layer::frame() const {
  Rect local(bounds_.origin.x, bounds_.origin.y, bounds_.size.width, bounds_.size.height);
  AffineTransform t = transformToSuperlayer();
  if (superlayer_ && !superlayer_->sublayerTransform_.isIdentity()) {
    // frame ignores the superlayer's sublayer transform
    Point origin{-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height};
    t = AffineTransform::makeTranslation(-bounds_.origin.x, -bounds_.origin.y)
            .concat(AffineTransform::makeTranslation(origin.x, origin.y))
            .concat(flatten(transform_, origin, bounds_.size))
            .concat(AffineTransform::makeTranslation(position_.x, position_.y));
  }
  return t.apply(local);
}

void Layer::setFrame(const Rect& r) {
  Rect f = r.standardized();
  if (transform_.isIdentity()) {
    setPosition(
        {f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height});
    setBounds(Rect(bounds_.origin, f.size));
  } else {
    setPosition({f.midX(), f.midY()});
  }
}

// --- Tree ---

void Layer::removeSublayerPointer(const Layer* layer) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == layer; });
  if (it == sublayers_.end()) return;
  if (!(*it)->shownRect_.isEmpty()) lostDamage_.push_back((*it)->shownRect_);
  (*it)->shownRect_ = Rect();
  sublayers_.erase(it);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
  if (!layer || layer.get() == this) return;
  auto keep = layer;
  if (layer->superlayer_) layer->superlayer_->removeSublayerPointer(layer.get());
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superlayer_ = this;
  keep->changed_ = true;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  if (layer && layer->superlayer_ == this) removeSublayerPointer(layer.get());
  insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  if (!layer) return;
  auto keep = layer;
  if (keep->superlayer_) keep->superlayer_->removeSublayerPointer(keep.get());
  keep->superlayer_ = nullptr;
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == sibling; });
  size_t index =
      it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1;
  insertSublayer(keep, index);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  if (!layer) return;
  auto keep = layer;
  if (keep->superlayer_) keep->superlayer_->removeSublayerPointer(keep.get());
  keep->superlayer_ = nullptr;
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == sibling; });
  size_t index = it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin());
  insertSublayer(keep, index);
}

void Layer::replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& layer) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == old; });
  if (it == sublayers_.end() || !layer) return;
  size_t index = static_cast<size_t>(it - sublayers_.begin());
  auto gone = *it;
  removeSublayerPointer(old);
  gone->superlayer_ = nullptr;
  insertSublayer(layer, index);
}

void Layer::removeFromSuperlayer() {
  if (!superlayer_) return;
  auto keep = shared_from_this();
  superlayer_->removeSublayerPointer(this);
  superlayer_ = nullptr;
}

// --- Coordinates ---

AffineTransform Layer::transformToSuperlayer() const {
  Point origin{-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height};
  AffineTransform t =
      AffineTransform::makeTranslation(-bounds_.origin.x + origin.x, -bounds_.origin.y + origin.y)
          .concat(flatten(transform_, origin, bounds_.size))
          .concat(AffineTransform::makeTranslation(position_.x, position_.y));
  if (superlayer_ && !superlayer_->sublayerTransform_.isIdentity()) {
    const Layer& s = *superlayer_;
    Point c{s.bounds_.origin.x + s.anchorPoint_.x * s.bounds_.size.width,
            s.bounds_.origin.y + s.anchorPoint_.y * s.bounds_.size.height};
    t = t.concat(AffineTransform::makeTranslation(-c.x, -c.y))
            .concat(flatten(s.sublayerTransform_, Point{-c.x, -c.y}, s.bounds_.size))
            .concat(AffineTransform::makeTranslation(c.x, c.y));
  }
  return t;
}

namespace {
AffineTransform toRoot(const Layer* l) {
  AffineTransform t;
  for (; l && l->superlayer(); l = l->superlayer()) t = t.concat(l->transformToSuperlayer());
  return t;
}
}  // namespace

Point Layer::convertPointTo(Point p, const Layer* layer) const {
  Point r = toRoot(this).apply(p);
  return layer ? toRoot(layer).inverted().apply(r) : r;
}
Point Layer::convertPointFrom(Point p, const Layer* layer) const {
  Point r = layer ? toRoot(layer).apply(p) : p;
  return toRoot(this).inverted().apply(r);
}
Rect Layer::convertRectTo(const Rect& r, const Layer* layer) const {
  AffineTransform t = toRoot(this);
  if (layer) t = t.concat(toRoot(layer).inverted());
  return t.apply(r);
}
Rect Layer::convertRectFrom(const Rect& r, const Layer* layer) const {
  AffineTransform t = layer ? toRoot(layer) : AffineTransform();
  return t.concat(toRoot(this).inverted()).apply(r);
}

std::shared_ptr<Layer> Layer::hitTest(Point p) {
  if (hidden_ || opacity_ <= 0) return nullptr;
  Point local = transformToSuperlayer().inverted().apply(p);
  if (masksToBounds_ && !bounds_.contains(local)) return nullptr;
  for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it) {
    auto keep = *it;
    if (auto hit = keep->hitTest(local)) return hit;
  }
  return bounds_.contains(local) ? shared_from_this() : nullptr;
}

// --- Key paths ---

AnimValue Layer::valueForKeyPath(const std::string& k) const {
  if (k == "position") return position_;
  if (k == "position.x") return position_.x;
  if (k == "position.y") return position_.y;
  if (k == "bounds") return bounds_;
  if (k == "bounds.size") return bounds_.size;
  if (k == "bounds.origin") return bounds_.origin;
  if (k == "bounds.size.width") return bounds_.size.width;
  if (k == "bounds.size.height") return bounds_.size.height;
  if (k == "anchorPoint") return anchorPoint_;
  if (k == "zPosition") return zPosition_;
  if (k == "opacity") return opacity_;
  if (k == "transform") return transform_;
  if (k == "transform.rotation" || k == "transform.rotation.z")
    return std::atan2(transform_.m12, transform_.m11);
  if (k == "transform.scale" || k == "transform.scale.x")
    return std::hypot(transform_.m11, transform_.m12);
  if (k == "transform.scale.y") return std::hypot(transform_.m21, transform_.m22);
  if (k == "transform.translation.x") return transform_.m41;
  if (k == "transform.translation.y") return transform_.m42;
  if (k == "sublayerTransform") return sublayerTransform_;
  if (k == "backgroundColor")
    return backgroundColor_ ? AnimValue(*backgroundColor_) : AnimValue(Color::clearColor());
  if (k == "cornerRadius") return cornerRadius_;
  if (k == "borderWidth") return borderWidth_;
  if (k == "borderColor") return borderColor_;
  if (k == "shadowColor") return shadowColor_ ? AnimValue(*shadowColor_) : AnimValue{};
  if (k == "shadowOpacity") return shadowOpacity_;
  if (k == "shadowRadius") return shadowRadius_;
  if (k == "shadowOffset") return shadowOffset_;
  if (k == "shadowPath") return shadowPath_ ? AnimValue(*shadowPath_) : AnimValue{};
  return {};
}

bool Layer::setValueForKeyPath(const std::string& k, const AnimValue& v) {
  auto d = as<double>(v);
  auto p = as<Point>(v);
  if (k == "position" && p) return setPosition(*p), true;
  if (k == "position.x" && d) return setPosition({*d, position_.y}), true;
  if (k == "position.y" && d) return setPosition({position_.x, *d}), true;
  if (k == "bounds" && as<Rect>(v)) return setBounds(std::get<Rect>(v)), true;
  if (k == "bounds.size" && as<Size>(v))
    return setBounds(Rect(bounds_.origin, std::get<Size>(v))), true;
  if (k == "bounds.origin" && p) return setBounds(Rect(*p, bounds_.size)), true;
  if (k == "bounds.size.width" && d)
    return setBounds(Rect(bounds_.origin, Size{*d, bounds_.size.height})), true;
  if (k == "bounds.size.height" && d)
    return setBounds(Rect(bounds_.origin, Size{bounds_.size.width, *d})), true;
  if (k == "anchorPoint" && p) return setAnchorPoint(*p), true;
  if (k == "zPosition" && d) return setZPosition(*d), true;
  if (k == "opacity" && d) return setOpacity(*d), true;
  if (k == "transform" && as<Transform3D>(v)) return setTransform(std::get<Transform3D>(v)), true;
  if ((k == "transform.rotation" || k == "transform.rotation.z") && d) {
    double s = std::hypot(transform_.m11, transform_.m12);
    Transform3D t =
        Transform3D::makeScale(s, s, 1)
            .concat(Transform3D::makeRotation(*d, 0, 0, 1))
            .concat(Transform3D::makeTranslation(transform_.m41, transform_.m42, transform_.m43));
    return setTransform(t), true;
  }
  if ((k == "transform.scale" || k == "transform.scale.x" || k == "transform.scale.y") && d) {
    double r = std::atan2(transform_.m12, transform_.m11);
    double sx = k == "transform.scale.y" ? std::hypot(transform_.m11, transform_.m12) : *d;
    double sy = k == "transform.scale.x" ? std::hypot(transform_.m21, transform_.m22) : *d;
    Transform3D t =
        Transform3D::makeScale(sx, sy, 1)
            .concat(Transform3D::makeRotation(r, 0, 0, 1))
            .concat(Transform3D::makeTranslation(transform_.m41, transform_.m42, transform_.m43));
    return setTransform(t), true;
  }
  if (k == "transform.translation.x" && d) {
    Transform3D t = transform_;
    t.m41 = *d;
    return setTransform(t), true;
  }
  if (k == "transform.translation.y" && d) {
    Transform3D t = transform_;
    t.m42 = *d;
    return setTransform(t), true;
  }
  if (k == "sublayerTransform" && as<Transform3D>(v))
    return setSublayerTransform(std::get<Transform3D>(v)), true;
  if (k == "backgroundColor" && as<Color>(v)) return setBackgroundColor(std::get<Color>(v)), true;
  if (k == "cornerRadius" && d) return setCornerRadius(*d), true;
  if (k == "borderWidth" && d) return setBorderWidth(*d), true;
  if (k == "borderColor" && as<Color>(v)) return setBorderColor(std::get<Color>(v)), true;
  if (k == "shadowColor" && as<Color>(v)) return setShadowColor(std::get<Color>(v)), true;
  if (k == "shadowOpacity" && d) return setShadowOpacity(*d), true;
  if (k == "shadowRadius" && d) return setShadowRadius(*d), true;
  if (k == "shadowOffset" && as<Size>(v)) return setShadowOffset(std::get<Size>(v)), true;
  if (k == "shadowPath" && as<Path>(v)) return setShadowPath(std::get<Path>(v)), true;
  return false;
}

AnimValue Layer::presentationValue(const std::string& keyPath) const {
  AnimValue v = valueForKeyPath(keyPath);
  double now = rl::monotonicNow();
  for (const auto& r : animations_) {
    if (r.animation->keyPath() != keyPath) continue;
    AnimValue a = r.animation->valueAt(now, v);
    if (!std::holds_alternative<std::monostate>(a)) v = a;
  }
  return v;
}

// --- Animations ---

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
  if (!animation) return;
  std::string k = key.empty() ? "__anim" + std::to_string(nextKey_++) : key;
  auto copy = animation->clone();
  if (copy->duration <= 0) copy->duration = 0.25;
  if (copy->beginTime <= 0) copy->beginTime = rl::monotonicNow();

  // Inside a transaction with a completion, this animation counts towards it.
  if (!transactions().empty() && transactions().back().completion) {
    auto pending = transactions().back().pending;
    auto completion = transactions().back().completion;
    ++*pending;
    auto inner = copy->didStop;
    copy->didStop = [pending, completion, inner](bool finished) {
      if (inner) inner(finished);
      // Negative counts belong to a committed transaction.
      if (*pending > 0)
        --*pending;
      else if (*pending < 0 && ++*pending == 0)
        completion();
    };
  }

  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const Running& r) { return r.key == k; });
  if (it != animations_.end()) {
    Running old = std::move(*it);
    animations_.erase(it);
    stopAnimation(std::move(old), false);
  }

  Running running{k, copy, nullptr};
  double end = copy->endTime();
  if (std::isfinite(end)) {
    std::weak_ptr<Layer> weak = weak_from_this();
    const Animation* id = copy.get();
    double delay = std::max(0.0, end - rl::monotonicNow());
    running.timer = rl::Timer::make(delay, false, [weak, id](rl::Timer&) {
      if (auto self = weak.lock()) self->finishAnimation(id);
    });
    rl::RunLoop::main().addTimer(running.timer, rl::kCommonModes);
  }
  animations_.push_back(running);
  changed_ = true;
  if (auto d = copy->delegate.lock()) {
    std::weak_ptr<AnimationDelegate> wd = d;
    rl::RunLoop::main().perform(
        [wd, copy] {
          if (auto dd = wd.lock()) dd->animationDidStart(*copy);
        },
        {rl::kCommonModes});
  }
}

void Layer::finishAnimation(const Animation* animation) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const Running& r) { return r.animation.get() == animation; });
  if (it == animations_.end()) return;
  Running r = *it;
  r.timer = nullptr;
  changed_ = true;
  if (r.animation->removedOnCompletion)
    animations_.erase(it);
  else
    it->timer = nullptr;
  auto anim = r.animation;
  auto keep = shared_from_this();
  if (auto d = anim->delegate.lock()) d->animationDidStop(*anim, true);
  if (anim->didStop) anim->didStop(true);
}

void Layer::stopAnimation(Running running, bool finished) {
  changed_ = true;
  if (running.timer) {
    running.timer->invalidate();
  } else if (!running.animation->removedOnCompletion) {
    return;  // already stopped and kept (fill mode): nothing more to tell
  }
  auto anim = running.animation;
  // Interrupted animations are told on the main loop, after the change that
  // interrupted them.
  rl::RunLoop::main().perform(
      [anim, finished] {
        if (auto d = anim->delegate.lock()) d->animationDidStop(*anim, finished);
        if (anim->didStop) anim->didStop(finished);
      },
      {rl::kCommonModes});
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
  for (const auto& r : animations_)
    if (r.key == key) return r.animation;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& r : animations_) keys.push_back(r.key);
  return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const Running& r) { return r.key == key; });
  if (it == animations_.end()) return;
  Running r = std::move(*it);
  animations_.erase(it);
  stopAnimation(std::move(r), false);
}

void Layer::removeAllAnimations() {
  auto all = std::move(animations_);
  animations_.clear();
  for (auto& r : all) stopAnimation(std::move(r), false);
}

// --- Rendering ---

void Layer::drawInContext(gfx::Context& ctx) {
  if (ownerView_) {
    ownerView_->drawLayer(*this, ctx);
  } else if (auto d = delegate_.lock()) {
    d->drawLayer(*this, ctx);
  }
}

void Layer::renderContent(gfx::Context& ctx) {
  if (backgroundColor_ && !backgroundColor_->isClear()) {
    ctx.setFillColor(*backgroundColor_);
    ctx.beginPath();
    ctx.addPath(roundedBounds(bounds_, cornerRadius_));
    ctx.fillPath();
  }
  if (contents_)
    drawContents(ctx, contentRect(contentsGravity_, contents_->size(), bounds_));
  else
    rendition_.reset();
  // Very large layers (a long page) draw straight into the frame each time
  // rather than keep a store of many megabytes.
  double pixels = bounds_.size.width * bounds_.size.height * ctx.scale() * ctx.scale();
  if (pixels > kMaxStorePixels && drawsContent()) {
    backing_.reset();
    displayed_ = false;
    needsDisplay_ = false;
    ctx.save();
    ctx.clipToRect(bounds_);
    drawInContext(ctx);
    ctx.restore();
    return;
  }
  if (drawStraightIfNew(ctx)) return;
  displayIfNeeded(ctx.scale());
  if (backing_) ctx.drawBackingImage(*backing_, bounds_);
}

bool Layer::drawStraightIfNew(gfx::Context& ctx) {
  const double scale = ctx.scale();
  const bool same = backingScale_ == scale && backingRect_ == bounds_;
  // Up to date, or drawn straight last time and unchanged since: shown from
  // its store (made now in the second case).
  if (!needsDisplay_ && (displayed_ || (drewStraight_ && same))) return false;
  if (!ownerView_ || !ownerView_->drawsStraightSafely() || !ctx.isPixelAligned(bounds_) ||
      !drawsContent())
    return false;
  needsDisplay_ = false;
  displayed_ = false;
  drewStraight_ = true;
  backingScale_ = scale;
  backingRect_ = bounds_;
  backing_.reset();
  ctx.save();
  ctx.clipToRect(bounds_);
  ctx.resetDrawingState();
  drawInContext(ctx);
  ctx.restore();
  return true;
}

void Layer::drawContents(gfx::Context& ctx, const Rect& r) {
  const Image& image = *contents_;
  const double scale = ctx.scale();
  // Drawn upright at the context's scale, the contents are stored as they
  // land on the device pixels (with the same fractions of a pixel) and
  // copied from then on: smoothing an image shifted by half a pixel costs
  // far more than the copy.
  const std::optional<Point> at = ctx.uprightDevicePoint(r.origin);
  Point phase;
  if (at) {
    auto fraction = [](double v) {
      const double f = v - std::floor(v);
      return f < 1e-6 || f > 1 - 1e-6 ? 0.0 : f;
    };
    phase = {fraction(at->x), fraction(at->y)};
  }
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  const bool aligned = at && phase == Point{} && whole(r.size.width * scale) &&
                       whole(r.size.height * scale);
  // Already pixel for pixel on whole pixels: the image is its own
  // rendition, copied rather than blended when it is opaque.
  const bool oneToOne = image.scale() == scale && image.size() == r.size &&
                        image.orientation() == gfx::ImageOrientation::Up && !image.isResizable();
  if (oneToOne && aligned && image.bitmap()) {
    if (rendition_ != contents_ || renditionOf_ != contents_) {
      rendition_ = renditionOf_ = contents_;
      renditionSize_ = r.size;
      renditionScale_ = scale;
      renditionPhase_ = Point{};
      renditionOpaque_ = image.isOpaque();
    }
    ctx.drawBackingImage(image, r, coverDraw_ && renditionOpaque_, renditionOpaque_);
    return;
  }
  // Moving values would make a new rendition each frame. Edges off whole
  // pixels are partly covered in the rendition: a clip that covers the
  // same pixels in part would count that twice.
  if (!at || !animations_.empty() || !image.bitmap() || (!aligned && !ctx.clipIsWholePixels()) ||
      r.size.width * r.size.height * scale * scale > kMaxStorePixels) {
    rendition_.reset();
    ctx.drawImage(image, r);
    return;
  }
  const Size pixels{std::ceil(phase.x + r.size.width * scale - 1e-6),
                    std::ceil(phase.y + r.size.height * scale - 1e-6)};
  const Rect stored(r.origin.x - phase.x / scale, r.origin.y - phase.y / scale,
                    pixels.width / scale, pixels.height / scale);
  if (!rendition_ || renditionOf_ != contents_ || renditionSize_ != r.size ||
      renditionScale_ != scale || renditionPhase_ != phase) {
    rendition_.reset();
    auto c = gfx::Context::createBitmap(stored.size, scale);
    if (!c) {
      ctx.drawImage(image, r);
      return;
    }
    c->drawImage(image, Rect(phase.x / scale, phase.y / scale, r.size.width, r.size.height));
    c->flush();
    rendition_ = gfx::Image::withBitmap(c->bitmap(), scale);
    renditionOf_ = contents_;
    renditionSize_ = r.size;
    renditionScale_ = scale;
    renditionPhase_ = phase;
    renditionOpaque_ = aligned && rendition_->isOpaque();
  }
  ctx.drawBackingImage(*rendition_, stored, coverDraw_ && renditionOpaque_, renditionOpaque_);
}

void Layer::setCullRect(const Rect* deviceRect) { g_cull = deviceRect; }

void Layer::setCover(Layer* layer) {
  for (Layer* l = g_coverMarked; l; l = l->superlayer_) l->coverPath_ = false;
  g_cover = g_coverMarked = layer;
  for (Layer* l = layer; l; l = l->superlayer_) l->coverPath_ = true;
}

bool Layer::coverReached() { return g_cover == nullptr; }

void Layer::setOccluder(Layer* layer, const Rect& deviceRect) {
  g_occluder = layer;
  g_occluded = deviceRect;
}

bool Layer::occluderReached() { return g_occluder == nullptr; }

namespace {
// View classes seen to keep the default drawRect, which draws nothing
// (learnt per rendering thread).
std::unordered_set<std::type_index>& viewClassesDrawingNothing() {
  thread_local std::unordered_set<std::type_index> classes;
  return classes;
}
}  // namespace

bool Layer::drawsContent() const {
  if (!ownerView_) return !delegate_.expired();
  // These classes never draw their own content: no store to make and scan.
  const std::type_info& type = typeid(*ownerView_);
  if (type == typeid(View) || type == typeid(ImageView) || type == typeid(ScrollView)) return false;
  if (viewClassesDrawingNothing().count(std::type_index(type))) return false;
  return ownerView_->hasContentToDraw();
}

void Layer::displayIfNeeded(double scale) {
  if (!needsDisplay_ && displayed_ && backingScale_ == scale && backingRect_ == bounds_) return;
  needsDisplay_ = false;
  displayed_ = true;
  drewStraight_ = false;
  backingScale_ = scale;
  backingRect_ = bounds_;
  backing_.reset();
  if (!drawsContent() || bounds_.size.width <= 0 || bounds_.size.height <= 0) return;
  auto c = gfx::Context::createBitmap(bounds_.size, scale);
  if (!c) return;
  c->translate(-bounds_.origin.x, -bounds_.origin.y);
  c->clipToRect(bounds_);
  const bool outerDefault = View::defaultDrawRectRan_;
  View::defaultDrawRectRan_ = false;
  drawInContext(*c);
  const bool painted = c->hasPainted();
  // A view class that kept the default drawRect never draws: its layers
  // make no store from now on.
  if (ownerView_ && View::defaultDrawRectRan_ && !painted)
    viewClassesDrawingNothing().insert(std::type_index(typeid(*ownerView_)));
  View::defaultDrawRectRan_ = outerDefault;
  c->flush();
  // Nothing painted: the bitmap is still blank, no need to look.
  if (!painted) return;
  std::shared_ptr<gfx::Bitmap> pixels = c->bitmap();
  c.reset();
  // Most views draw nothing of their own: keep no store for them.
  // A row is blank when its first pixel is and every pixel equals the one
  // before it: one wide library compare per row instead of a pixel loop.
  const std::size_t rowBytes = (static_cast<std::size_t>(pixels->width()) - 1) * 4;
  for (int y = 0; y < pixels->height(); ++y) {
    const std::uint32_t* row = pixels->row(y);
    if (row[0] != 0 || std::memcmp(row, row + 1, rowBytes) != 0) {
      backing_ = gfx::Image::withBitmap(std::move(pixels), scale);
      return;
    }
  }
}

void Layer::withPresentation(const std::function<void()>& body) {
  // Most layers run no animation: nothing to swap (nor a clock to read).
  if (animations_.empty()) {
    body();
    return;
  }
  // Show the presentation values: swap them in, render, put the model back.
  std::vector<std::pair<std::string, AnimValue>> saved;
  bool outer = !g_presenting;
  g_presenting = true;
  double now = rl::monotonicNow();
  for (const auto& r : animations_) {
    const std::string& k = r.animation->keyPath();
    AnimValue model = valueForKeyPath(k);
    AnimValue shown = r.animation->valueAt(now, model);
    if (std::holds_alternative<std::monostate>(shown)) continue;
    saved.emplace_back(k, model);
    setValueForKeyPath(k, shown);
  }
  body();
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    setValueForKeyPath(it->first, it->second);
  if (outer) g_presenting = false;
}

bool Layer::leftOutOfFrame() const {
  // A compositor redrawing part of its frame skips what lies outside it
  // (or only touches its edge).
  if (g_cull) {
    const Rect common = g_cull->intersection(shownRect_);
    if (common.isNull() || common.size.width <= 0 || common.size.height <= 0) return true;
  }
  // Under a layer that covers the area with opaque pixels nothing shows.
  return g_cover && !coverPath_;
}

void Layer::renderPlaced(gfx::Context& ctx) {
  // Neither depends on presentation values: decided before swapping them.
  if (leftOutOfFrame()) return;
  withPresentation([&] {
    if (hidden_) return;
    ctx.save();
    Point origin{-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height};
    ctx.translate(position_.x, position_.y);
    ctx.concat(flatten(transform_, origin, bounds_.size));
    ctx.translate(origin.x - bounds_.origin.x, origin.y - bounds_.origin.y);
    // The state saved here is restored right after the body: it serves it.
    renderBody(ctx, true);
    ctx.restore();
  });
}

void Layer::renderInContext(gfx::Context& ctx) {
  withPresentation([&] { renderBody(ctx, false); });
}

void Layer::renderBody(gfx::Context& ctx, bool saved) {
  if (hidden_ || opacity_ <= 0.001) return;
  if (leftOutOfFrame()) return;
  // Under a layer that covers the area with opaque pixels nothing shows:
  // what is painted before it is left out, and its ancestors paint only
  // what lies above it (their borders).
  bool under = false;
  bool covers = false;
  if (g_cover) {
    if (g_cover == this) {
      g_cover = nullptr;
      covers = true;
    } else {
      under = true;
    }
  }
  if (!saved) ctx.save();
  bool group = opacity_ < 0.999;
  if (group) {
    // The group's scratch surface spans the clip: in a compositor's frame,
    // keep it to where the subtree shows rather than the damaged area.
    if (g_cull && !drawsOutside_) ctx.clipToDeviceRect(shownRect_);
    ctx.beginTransparencyLayer(opacity_);
  }

  if (!under && shadowOpacity_ > 0 && shadowColor_ && !shadowColor_->isClear()) {
    std::optional<Path> shape = shadowPath_;
    if (!shape && backgroundColor_ && !backgroundColor_->isClear())
      shape = roundedBounds(bounds_, cornerRadius_);
    if (shape) {
      ctx.save();
      // Only the shadow shows: the shape itself is clipped away.
      Rect big = shape->boundingBox().insetBy(-10000, -10000);
      ctx.beginPath();
      ctx.addRect(big);
      ctx.addPath(*shape);
      ctx.clip(true);
      Color c = shadowColor_->withAlpha(shadowColor_->alpha() * shadowOpacity_);
      ctx.setShadow(shadowOffset_, shadowRadius_, c);
      ctx.setFillColor(Color::blackColor());
      ctx.beginPath();
      ctx.addPath(*shape);
      ctx.fillPath();
      ctx.restore();
    }
  }

  if (mask_) {
    auto mctx = gfx::Context::createBitmap(bounds_.size, ctx.scale());
    if (mctx) {
      mctx->translate(-bounds_.origin.x, -bounds_.origin.y);
      mask_->renderPlaced(*mctx);
      auto img = mctx->makeImage();
      if (img) ctx.clipToMask(bounds_, *img);
    }
  }

  if (masksToBounds_) {
    ctx.beginPath();
    ctx.addPath(roundedBounds(bounds_, cornerRadius_));
    ctx.clip();
  }
  if (!under) {
    if (g_occluder == this) g_occluder = nullptr;
    coverDraw_ = covers;
    // What an opaque layer drawn later hides is not painted first.
    const Rect hidden = g_occluder ? shownRect_.intersection(g_occluded) : Rect::null();
    if (hidden.isNull() || hidden.size.width <= 0 || hidden.size.height <= 0) {
      renderContent(ctx);
    } else if (hidden != shownRect_) {
      ctx.save();
      ctx.clipOutDeviceRect(g_occluded);
      renderContent(ctx);
      ctx.restore();
    }
    coverDraw_ = false;
  }

  if (!sublayers_.empty()) {
    // Each sublayer restores what it changes: only a sublayer transform
    // needs a state of its own.
    const bool transformed = !sublayerTransform_.isIdentity();
    if (transformed) {
      ctx.save();
      Point c{bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
              bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
      ctx.translate(c.x, c.y);
      ctx.concat(flatten(sublayerTransform_, Point{-c.x, -c.y}, bounds_.size));
      ctx.translate(-c.x, -c.y);
    }
    // Most layers never set a z position: their order is the tree's, drawn
    // with no copy of the list; each one drawn is held while it draws, in
    // case drawing changes the tree.
    if (std::any_of(sublayers_.begin(), sublayers_.end(),
                    [](const auto& l) { return l->zPosition_ != 0; })) {
      auto order = sublayers_;
      std::stable_sort(order.begin(), order.end(),
                       [](const auto& a, const auto& b) { return a->zPosition_ < b->zPosition_; });
      for (auto& s : order) s->renderPlaced(ctx);
    } else {
      for (std::size_t i = 0; i < sublayers_.size(); ++i) {
        if (sublayers_[i]->leftOutOfFrame()) continue;
        std::shared_ptr<Layer> s = sublayers_[i];
        s->renderPlaced(ctx);
      }
    }
    if (transformed) ctx.restore();
  }

  if (borderWidth_ > 0) {
    ctx.setStrokeColor(borderColor_);
    ctx.setLineWidth(borderWidth_);
    Rect inner = bounds_.insetBy(borderWidth_ / 2, borderWidth_ / 2);
    ctx.beginPath();
    ctx.addPath(roundedBounds(inner, std::max(0.0, cornerRadius_ - borderWidth_ / 2)));
    ctx.strokePath();
  }

  if (group) ctx.endTransparencyLayer();
  if (!saved) ctx.restore();
}

// --- ShapeLayer ---

void ShapeLayer::setPath(Path p) {
  touch();
  willChange("path", path_, p);
  path_ = std::move(p);
}
void ShapeLayer::setFillColor(std::optional<Color> c) {
  touch();
  if (c && fillColor_) willChange("fillColor", *fillColor_, *c);
  fillColor_ = std::move(c);
}
void ShapeLayer::setStrokeColor(std::optional<Color> c) {
  touch();
  if (c && strokeColor_) willChange("strokeColor", *strokeColor_, *c);
  strokeColor_ = std::move(c);
}
void ShapeLayer::setLineWidth(double w) {
  touch();
  willChange("lineWidth", lineWidth_, w);
  lineWidth_ = w;
}
void ShapeLayer::setStrokeStart(double s) {
  touch();
  willChange("strokeStart", strokeStart_, s);
  strokeStart_ = s;
}
void ShapeLayer::setStrokeEnd(double e) {
  touch();
  willChange("strokeEnd", strokeEnd_, e);
  strokeEnd_ = e;
}

AnimValue ShapeLayer::valueForKeyPath(const std::string& k) const {
  if (k == "path") return path_;
  if (k == "fillColor") return fillColor_ ? AnimValue(*fillColor_) : AnimValue{};
  if (k == "strokeColor") return strokeColor_ ? AnimValue(*strokeColor_) : AnimValue{};
  if (k == "lineWidth") return lineWidth_;
  if (k == "strokeStart") return strokeStart_;
  if (k == "strokeEnd") return strokeEnd_;
  return Layer::valueForKeyPath(k);
}

bool ShapeLayer::setValueForKeyPath(const std::string& k, const AnimValue& v) {
  auto d = as<double>(v);
  if (k == "path" && as<Path>(v)) return setPath(std::get<Path>(v)), true;
  if (k == "fillColor" && as<Color>(v)) return setFillColor(std::get<Color>(v)), true;
  if (k == "strokeColor" && as<Color>(v)) return setStrokeColor(std::get<Color>(v)), true;
  if (k == "lineWidth" && d) return setLineWidth(*d), true;
  if (k == "strokeStart" && d) return setStrokeStart(*d), true;
  if (k == "strokeEnd" && d) return setStrokeEnd(*d), true;
  return Layer::setValueForKeyPath(k, v);
}

namespace {

// The part of a path between fractions `from` and `to` of its length
// (curves measured by flattening).
Path trimPath(const Path& path, double from, double to) {
  if (from <= 0 && to >= 1) return path;
  std::vector<std::vector<Point>> subpaths;
  Point cur, start;
  for (const auto& e : path.elements()) {
    switch (e.op) {
      case Path::Op::Move:
        cur = start = e.pts[0];
        subpaths.push_back({cur});
        break;
      case Path::Op::Line:
        if (subpaths.empty()) subpaths.push_back({cur});
        subpaths.back().push_back(e.pts[0]);
        cur = e.pts[0];
        break;
      case Path::Op::Curve: {
        if (subpaths.empty()) subpaths.push_back({cur});
        for (int i = 1; i <= 16; ++i) {
          double t = i / 16.0, u = 1 - t;
          Point p{u * u * u * cur.x + 3 * u * u * t * e.pts[0].x + 3 * u * t * t * e.pts[1].x +
                      t * t * t * e.pts[2].x,
                  u * u * u * cur.y + 3 * u * u * t * e.pts[0].y + 3 * u * t * t * e.pts[1].y +
                      t * t * t * e.pts[2].y};
          subpaths.back().push_back(p);
        }
        cur = e.pts[2];
        break;
      }
      case Path::Op::Close:
        if (!subpaths.empty()) subpaths.back().push_back(start);
        cur = start;
        break;
    }
  }
  double total = 0;
  for (const auto& sp : subpaths)
    for (size_t i = 1; i < sp.size(); ++i)
      total += std::hypot(sp[i].x - sp[i - 1].x, sp[i].y - sp[i - 1].y);
  Path out;
  if (total <= 0 || to <= from) return out;
  double a = from * total, b = to * total, pos = 0;
  for (const auto& sp : subpaths) {
    bool drawing = false;
    for (size_t i = 1; i < sp.size(); ++i) {
      Point p = sp[i - 1], q = sp[i];
      double len = std::hypot(q.x - p.x, q.y - p.y);
      double s0 = std::max(a, pos), s1 = std::min(b, pos + len);
      if (len > 0 && s1 > s0) {
        Point x = lerp(p, q, (s0 - pos) / len);
        Point y = lerp(p, q, (s1 - pos) / len);
        if (!drawing) out.moveTo(x);
        out.lineTo(y);
        drawing = true;
      } else {
        drawing = false;
      }
      pos += len;
    }
  }
  return out;
}

}  // namespace

void ShapeLayer::renderContent(gfx::Context& ctx) {
  Layer::renderContent(ctx);
  if (path_.isEmpty()) return;
  if (fillColor_ && !fillColor_->isClear()) {
    ctx.setFillColor(*fillColor_);
    ctx.beginPath();
    ctx.addPath(path_);
    ctx.fillPath();
  }
  if (strokeColor_ && !strokeColor_->isClear() && lineWidth_ > 0) {
    Path stroke =
        trimPath(path_, std::clamp(strokeStart_, 0.0, 1.0), std::clamp(strokeEnd_, 0.0, 1.0));
    if (stroke.isEmpty()) return;
    ctx.setStrokeColor(*strokeColor_);
    ctx.setLineWidth(lineWidth_);
    ctx.setLineCap(lineCap_);
    ctx.setLineJoin(lineJoin_);
    if (!dash_.empty()) ctx.setLineDash(0, dash_);
    ctx.beginPath();
    ctx.addPath(stroke);
    ctx.strokePath();
    if (!dash_.empty()) ctx.setLineDash(0, {});
  }
}

}  // namespace ui
