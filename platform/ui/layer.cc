/*
 * Implements the layer's property setters and the key-path reads and writes that animations use.
 * Most setters go through UI_SET, which asks willChange for an implicit animation, marks the layer
 * changed for the compositor, and then stores the value. The others only call touch(). While
 * detail::g_presenting is set, setters store values without animating or marking a change.
 * setValueForKeyPath goes through the public setters, so a key-path write animates like a direct
 * call.
 */
#include "platform/ui/layer.h"

#include <cmath>

#include "platform/ui/layer_internal.h"

namespace ui {

using gfx::Path;

Layer::Layer() = default;

// Sublayers can outlive this layer through other shared_ptr owners, so their raw superlayer_ back
// pointers are cleared rather than left dangling. Running animations' timers are invalidated here
// without going through stopAnimation.
Layer::~Layer() {
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
  for (auto& r : animations_)
    if (r.timer) r.timer->invalidate();
}

// Implicit animation happens only for a layer in a tree, with no owning view, outside
// presentation, with actions enabled and a real change. It starts from the presentation value, so
// a change made mid-animation continues from what is on screen. For example, if opacity is halfway
// from 1 to 0, setOpacity(1) animates 0.5 to 1. An unknown key yields monostate, which falls back
// to oldValue.
void Layer::willChange(const std::string& keyPath, const AnimValue& oldValue,
                       const AnimValue& newValue) {
  if (detail::g_presenting || ownerView_ || !superlayer_ || Transaction::disableActions()) return;
  if (oldValue == newValue) return;
  auto a = std::make_shared<BasicAnimation>(keyPath);
  a->fromValue = presentationValue(keyPath);
  if (std::holds_alternative<std::monostate>(a->fromValue)) a->fromValue = oldValue;
  a->toValue = newValue;
  a->duration = Transaction::animationDuration();
  if (a->duration <= 0) return;
  // Keyed by the key path, so a newer change to the same property replaces the running one.
  addAnimation(a, keyPath);
}

// willChange runs before the assignment, so presentationValue still sees the old model value. The
// do/while(0) makes the macro one statement.
#define UI_SET(key, field, value)                          \
  do {                                                     \
    if (!detail::g_presenting) {                           \
      willChange(key, AnimValue(field), AnimValue(value)); \
      changed_ = true;                                     \
    }                                                      \
    field = value;                                         \
  } while (0)

void Layer::touch() {
  if (!detail::g_presenting) changed_ = true;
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
// Hidden, masksToBounds, shadowColor, mask, contents and contentsGravity never animate implicitly;
// their setters only mark the change.
void Layer::setHidden(bool h) {
  touch();
  hidden_ = h;
}
void Layer::setMasksToBounds(bool m) {
  touch();
  masksToBounds_ = m;
}
// A missing colour animates as clear, so going from none to red interpolates clear to red, while
// the stored optional can still become empty.
void Layer::setBackgroundColor(std::optional<Color> c) {
  if (!detail::g_presenting) {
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
  // Only animates when both the old and the new path exist; setting a path from or to none
  // switches at once.
  if (!detail::g_presenting && p && shadowPath_) willChange("shadowPath", *shadowPath_, *p);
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
// Unlike touch(), marks the layer changed even while presenting.
void Layer::setNeedsDisplay() {
  needsDisplay_ = true;
  changed_ = true;
}

#undef UI_SET

// Derived keys come from the 2D part of the transform. For example, m11 = 0 and m12 = 2 give a
// rotation of atan2(2, 0) = π/2 and a scale.x of hypot(0, 2) = 2. Unknown keys return monostate.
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
  // An absent shadow colour reads as monostate, while an absent background colour reads as clear.
  if (k == "shadowColor") return shadowColor_ ? AnimValue(*shadowColor_) : AnimValue{};
  if (k == "shadowOpacity") return shadowOpacity_;
  if (k == "shadowRadius") return shadowRadius_;
  if (k == "shadowOffset") return shadowOffset_;
  if (k == "shadowPath") return shadowPath_ ? AnimValue(*shadowPath_) : AnimValue{};
  return {};
}

// The value's kind must match the key; otherwise it returns false and changes nothing. For
// example, "opacity" given a Point returns false.
bool Layer::setValueForKeyPath(const std::string& k, const AnimValue& v) {
  auto d = detail::as<double>(v);
  auto p = detail::as<Point>(v);
  if (k == "position" && p) return setPosition(*p), true;
  if (k == "position.x" && d) return setPosition({*d, position_.y}), true;
  if (k == "position.y" && d) return setPosition({position_.x, *d}), true;
  if (k == "bounds" && detail::as<Rect>(v)) return setBounds(std::get<Rect>(v)), true;
  if (k == "bounds.size" && detail::as<Size>(v))
    return setBounds(Rect(bounds_.origin, std::get<Size>(v))), true;
  if (k == "bounds.origin" && p) return setBounds(Rect(*p, bounds_.size)), true;
  if (k == "bounds.size.width" && d)
    return setBounds(Rect(bounds_.origin, Size{*d, bounds_.size.height})), true;
  if (k == "bounds.size.height" && d)
    return setBounds(Rect(bounds_.origin, Size{bounds_.size.width, *d})), true;
  if (k == "anchorPoint" && p) return setAnchorPoint(*p), true;
  if (k == "zPosition" && d) return setZPosition(*d), true;
  if (k == "opacity" && d) return setOpacity(*d), true;
  if (k == "transform" && detail::as<Transform3D>(v))
    return setTransform(std::get<Transform3D>(v)), true;
  // Rebuilds the transform from a uniform scale taken from the x axis, the new rotation and the
  // old translation. Anything else is dropped: with x scale 2 and y scale 3, setting the rotation
  // leaves scale 2 on both axes.
  if ((k == "transform.rotation" || k == "transform.rotation.z") && d) {
    double s = std::hypot(transform_.m11, transform_.m12);
    Transform3D t =
        Transform3D::makeScale(s, s, 1)
            .concat(Transform3D::makeRotation(*d, 0, 0, 1))
            .concat(Transform3D::makeTranslation(transform_.m41, transform_.m42, transform_.m43));
    return setTransform(t), true;
  }
  // Keeps the current rotation and translation. "transform.scale" sets both axes; each axis key
  // keeps the other axis's current length.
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
  // Edits only the translation entry and keeps every other entry of the matrix.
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
  if (k == "sublayerTransform" && detail::as<Transform3D>(v))
    return setSublayerTransform(std::get<Transform3D>(v)), true;
  // Only a Color is accepted, so a key-path write cannot clear the background back to none.
  if (k == "backgroundColor" && detail::as<Color>(v))
    return setBackgroundColor(std::get<Color>(v)), true;
  if (k == "cornerRadius" && d) return setCornerRadius(*d), true;
  if (k == "borderWidth" && d) return setBorderWidth(*d), true;
  if (k == "borderColor" && detail::as<Color>(v)) return setBorderColor(std::get<Color>(v)), true;
  if (k == "shadowColor" && detail::as<Color>(v)) return setShadowColor(std::get<Color>(v)), true;
  if (k == "shadowOpacity" && d) return setShadowOpacity(*d), true;
  if (k == "shadowRadius" && d) return setShadowRadius(*d), true;
  if (k == "shadowOffset" && detail::as<Size>(v)) return setShadowOffset(std::get<Size>(v)), true;
  if (k == "shadowPath" && detail::as<Path>(v)) return setShadowPath(std::get<Path>(v)), true;
  return false;
}

}  // namespace ui
