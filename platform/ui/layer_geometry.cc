/*
 * Maps points and rects between a layer's own coordinates, its superlayer's and the root's, using
 * bounds origin, anchor point, transform, position and the superlayer's sublayer transform. Any 3D
 * transform is first flattened to an affine one. frame, the conversions and hitTest all build on
 * transformToSuperlayer, and toRoot chains it upward.
 */
#include "platform/ui/layer.h"
#include "platform/ui/layer_internal.h"

namespace ui {

AffineTransform detail::flatten(const Transform3D& t, Point origin, Size size) {
  if (t.isAffine()) return t.affine();
  // A zero or negative side is taken as 1 so the divisions below stay finite.
  double w = size.width > 0 ? size.width : 1;
  double h = size.height > 0 ? size.height : 1;
  // The origin and one step along each axis are projected, and the affine map through the three
  // points is solved; e.g. with origin (0,0), images (10,0), (10+w,0) and (10,2h) give a=1, b=0,
  // c=0, d=2, tx=10, ty=0.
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

Rect Layer::frame() const {
  Rect local(bounds_.origin.x, bounds_.origin.y, bounds_.size.width, bounds_.size.height);
  AffineTransform t = transformToSuperlayer();
  // Here the transform is rebuilt as transformToSuperlayer's first part only, leaving the
  // superlayer's sublayer transform out.
  if (superlayer_ && !superlayer_->sublayerTransform_.isIdentity()) {
    // frame ignores the superlayer's sublayer transform
    Point origin{-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height};
    t = AffineTransform::makeTranslation(-bounds_.origin.x, -bounds_.origin.y)
            .concat(AffineTransform::makeTranslation(origin.x, origin.y))
            .concat(detail::flatten(transform_, origin, bounds_.size))
            .concat(AffineTransform::makeTranslation(position_.x, position_.y));
  }
  return t.apply(local);
}

void Layer::setFrame(const Rect& r) {
  Rect f = r.standardized();
  // With an identity transform the position goes to the anchor point inside the new frame and its
  // size to bounds; e.g. frame (10,20,100,50) with anchor (0.5,0.5) gives position (60,45).
  // Otherwise only the position moves, to the frame's centre.
  if (transform_.isIdentity()) {
    setPosition(
        {f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height});
    setBounds(Rect(bounds_.origin, f.size));
  } else {
    setPosition({f.midX(), f.midY()});
  }
}

AffineTransform Layer::transformToSuperlayer() const {
  Point origin{-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height};
  // Order: bounds origin and anchor offset to the local origin, the transform about the anchor,
  // then the move to position.
  AffineTransform t =
      AffineTransform::makeTranslation(-bounds_.origin.x + origin.x, -bounds_.origin.y + origin.y)
          .concat(detail::flatten(transform_, origin, bounds_.size))
          .concat(AffineTransform::makeTranslation(position_.x, position_.y));
  // A superlayer's sublayer transform is applied about that superlayer's anchor point within its
  // bounds.
  if (superlayer_ && !superlayer_->sublayerTransform_.isIdentity()) {
    const Layer& s = *superlayer_;
    Point c{s.bounds_.origin.x + s.anchorPoint_.x * s.bounds_.size.width,
            s.bounds_.origin.y + s.anchorPoint_.y * s.bounds_.size.height};
    t = t.concat(AffineTransform::makeTranslation(-c.x, -c.y))
            .concat(detail::flatten(s.sublayerTransform_, Point{-c.x, -c.y}, s.bounds_.size))
            .concat(AffineTransform::makeTranslation(c.x, c.y));
  }
  return t;
}

namespace {
AffineTransform toRoot(const Layer* l) {
  AffineTransform t;
  // The loop stops at the layer with no superlayer, so the root's own transform is never included.
  for (; l && l->superlayer(); l = l->superlayer()) t = t.concat(l->transformToSuperlayer());
  return t;
}
}  // namespace

Point Layer::convertPointTo(Point p, const Layer* layer) const {
  Point r = toRoot(this).apply(p);
  // A null layer means root coordinates.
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
  // p is in the superlayer's coordinates; a layer that masks to its bounds rejects outside points
  // before any sublayer is tried.
  Point local = transformToSuperlayer().inverted().apply(p);
  if (masksToBounds_ && !bounds_.contains(local)) return nullptr;
  // Sublayers are tried from last to first, the order opposite to drawing, and each is held while
  // its hitTest runs.
  for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it) {
    auto keep = *it;
    if (auto hit = keep->hitTest(local)) return hit;
  }
  return bounds_.contains(local) ? shared_from_this() : nullptr;
}

}  // namespace ui
