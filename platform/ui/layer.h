#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/gfx/context.h"
#include "platform/gfx/path.h"
#include "platform/runloop/timer.h"
#include "platform/ui/types.h"

namespace ui {

class Layer;
class View;

// A value a layer property takes: what animations interpolate between.
using AnimValue =
    std::variant<std::monostate, double, Point, Size, Rect, Transform3D, Color, gfx::Path>;

// Pacing of an animation.
enum class TimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };
// The eased fraction of an animation at linear fraction `t` (0..1).
double applyTiming(TimingFunction f, double t);

// What an animation shows outside its active time.
enum class FillMode { Removed, Forwards, Backwards, Both };

class Animation;

// Told when a layer animation starts and stops; `finished` is false when it
// was removed or replaced before its end. Main thread.
class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(Animation& animation) { (void)animation; }
  virtual void animationDidStop(Animation& animation, bool finished) = 0;
};

// A layer animation. Adding one to a layer copies it; the copy runs on the
// run loop clock. Main thread.
class Animation {
 public:
  virtual ~Animation() = default;
  virtual std::shared_ptr<Animation> clone() const = 0;

  double duration = 0.25;  // seconds; 0 means 0.25
  // Monotonic clock seconds when it starts; 0 means when added.
  double beginTime = 0;
  TimingFunction timingFunction = TimingFunction::Default;
  FillMode fillMode = FillMode::Removed;
  bool removedOnCompletion = true;
  double repeatCount = 0;  // whole runs after the first; 0 runs once
  bool autoreverses = false;
  std::weak_ptr<AnimationDelegate> delegate;
  // Called after the delegate when it stops (the view animations use it).
  std::function<void(bool finished)> didStop;

  // The value it shows for its key path at monotonic time `now`, or nothing
  // when it shows nothing then.
  virtual AnimValue valueAt(double now, const AnimValue& modelValue) const = 0;
  virtual const std::string& keyPath() const = 0;
  // The end of its active time (monotonic seconds), once added.
  double endTime() const;
};

// Interpolates one key path from a value to a value. A missing from (or to)
// value means the layer's model value.
class BasicAnimation : public Animation {
 public:
  explicit BasicAnimation(std::string keyPath = {}) : keyPath_(std::move(keyPath)) {}
  static std::shared_ptr<BasicAnimation> withKeyPath(std::string keyPath) {
    return std::make_shared<BasicAnimation>(std::move(keyPath));
  }
  std::shared_ptr<Animation> clone() const override;
  const std::string& keyPath() const override { return keyPath_; }
  void setKeyPath(std::string k) { keyPath_ = std::move(k); }

  AnimValue fromValue;
  AnimValue toValue;

  AnimValue valueAt(double now, const AnimValue& modelValue) const override;

 private:
  std::string keyPath_;
};

// Steps one key path through values, evenly spaced over the duration unless
// `keyTimes` (fractions 0..1, one per value, ascending) says otherwise;
// between two values it interpolates.
class KeyframeAnimation : public Animation {
 public:
  explicit KeyframeAnimation(std::string keyPath = {}) : keyPath_(std::move(keyPath)) {}
  static std::shared_ptr<KeyframeAnimation> withKeyPath(std::string keyPath) {
    return std::make_shared<KeyframeAnimation>(std::move(keyPath));
  }
  std::shared_ptr<Animation> clone() const override;
  const std::string& keyPath() const override { return keyPath_; }

  std::vector<AnimValue> values;
  std::vector<double> keyTimes;

  AnimValue valueAt(double now, const AnimValue& modelValue) const override;

 private:
  std::string keyPath_;
};

// Interpolation of two animatable values of the same kind; paths and
// mismatched kinds switch at the midpoint.
AnimValue interpolate(const AnimValue& a, const AnimValue& b, double t);

// Draws a layer's content (views draw through it). Main thread.
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  virtual void drawLayer(Layer& layer, gfx::Context& ctx) = 0;
};

// Groups layer changes; with actions disabled, property changes of layers
// that no view owns do not animate implicitly. Begin/commit nest. Main thread.
class Transaction {
 public:
  static void begin();
  static void commit();
  static bool disableActions();
  static void setDisableActions(bool disable);
  // Duration of implicit animations (default 0.25 s).
  static double animationDuration();
  static void setAnimationDuration(double seconds);
  // Run once the animations added in this transaction have stopped (or at
  // commit when there were none).
  static void setCompletionBlock(std::function<void()> block);
};

// A rectangle of content with a position in its superlayer, a transform,
// opacity, borders, shadows and sublayers. A view keeps one for its
// geometry and drawing; layers that no view owns animate their property
// changes implicitly (see Transaction). Held in std::shared_ptr. Main thread.
class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }

  // --- Geometry ---
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& r);
  Point position() const { return position_; }
  void setPosition(Point p);
  // Fractions of the bounds, (0.5, 0.5) by default: the point at `position`.
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point p);
  double zPosition() const { return zPosition_; }
  void setZPosition(double z);
  const Transform3D& transform() const { return transform_; }
  void setTransform(const Transform3D& t);
  AffineTransform affineTransform() const { return transform_.affine(); }
  void setAffineTransform(const AffineTransform& t) { setTransform(Transform3D::makeAffine(t)); }
  // Applied to the sublayers (around this layer's centre), as for perspective.
  const Transform3D& sublayerTransform() const { return sublayerTransform_; }
  void setSublayerTransform(const Transform3D& t);
  // Bounding box in the superlayer.
  Rect frame() const;
  void setFrame(const Rect& r);

  // --- Appearance ---
  double opacity() const { return opacity_; }
  void setOpacity(double o);
  bool isHidden() const { return hidden_; }
  void setHidden(bool h);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> c);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w);
  Color borderColor() const { return borderColor_; }
  void setBorderColor(const Color& c);
  std::optional<Color> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> c);
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double o);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s);
  const std::optional<gfx::Path>& shadowPath() const { return shadowPath_; }
  void setShadowPath(std::optional<gfx::Path> p);
  // The mask's alpha limits what this layer shows (in this layer's space).
  const std::shared_ptr<Layer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask);
  // An image drawn over the bounds by the contents gravity (a content mode).
  const std::shared_ptr<const Image>& contents() const { return contents_; }
  void setContents(std::shared_ptr<const Image> image);
  ContentMode contentsGravity() const { return contentsGravity_; }
  void setContentsGravity(ContentMode m);
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }

  // --- Tree ---
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  Layer* superlayer() const { return superlayer_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
  void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& layer);
  void removeFromSuperlayer();

  // --- Coordinates ---
  // Between this layer's space and another's in the same tree (null: the root's).
  Point convertPointTo(Point p, const Layer* layer) const;
  Point convertPointFrom(Point p, const Layer* layer) const;
  Rect convertRectTo(const Rect& r, const Layer* layer) const;
  Rect convertRectFrom(const Rect& r, const Layer* layer) const;
  // This layer's space to its superlayer's (the sublayer transform included).
  AffineTransform transformToSuperlayer() const;
  bool containsPoint(Point p) const { return bounds_.contains(p); }
  // The deepest visible layer containing p (p in the superlayer's space).
  std::shared_ptr<Layer> hitTest(Point p);

  // --- Drawing ---
  // The delegate draws the content (a view's layer draws through its view).
  void setDelegate(std::weak_ptr<LayerDelegate> d) { delegate_ = std::move(d); }
  // The drawn content is kept (at the scale it was drawn for) until the
  // layer is marked, its bounds change or it is shown at another scale.
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  // Draws the layer's own content in its bounds space (default: the
  // delegate's drawing).
  virtual void drawInContext(gfx::Context& ctx);
  // Renders the layer's content and sublayers into `ctx` in this layer's
  // own space (its position and transform are not applied; its opacity is),
  // with the animated (presentation) values of now.
  void renderInContext(gfx::Context& ctx);
  // Renders it placed in its superlayer's space (position and transform).
  void renderPlaced(gfx::Context& ctx);

  // --- Animations ---
  // Adds a copy; an animation under the same key stops (finished = false).
  // An empty key gets a unique one.
  void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
  std::shared_ptr<Animation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  // The animatable property values (key paths such as "position",
  // "position.x", "bounds", "bounds.size", "opacity", "transform",
  // "transform.rotation", "transform.scale", "sublayerTransform",
  // "backgroundColor", "cornerRadius", "borderWidth", "borderColor",
  // "shadowPath", "shadowOpacity", "shadowRadius", "shadowOffset",
  // "strokeEnd", "strokeStart", "lineWidth", "path", "fillColor",
  // "strokeColor"); unknown keys give nothing and set nothing.
  virtual AnimValue valueForKeyPath(const std::string& keyPath) const;
  virtual bool setValueForKeyPath(const std::string& keyPath, const AnimValue& value);
  // The value shown now: the model value with running animations applied.
  AnimValue presentationValue(const std::string& keyPath) const;

  // The view that owns this layer, if any (set by the view).
  View* ownerView() const { return ownerView_; }
  void setOwnerView(View* v) { ownerView_ = v; }

 protected:
  // A property is about to change from `oldValue`: layers without a view
  // animate it implicitly unless actions are disabled.
  void willChange(const std::string& keyPath, const AnimValue& oldValue, const AnimValue& newValue);
  // Renders the layer's own pixels (background, contents, drawing); used by
  // renderInContext in the bounds space.
  virtual void renderContent(gfx::Context& ctx);
  // Marks that what the layer shows changed (not while presenting).
  void touch();

 private:
  struct Running {
    std::string key;
    std::shared_ptr<Animation> animation;
    std::shared_ptr<rl::Timer> timer;
  };
  void stopAnimation(Running running, bool finished);
  void finishAnimation(const Animation* animation);
  // `saved`: the caller saved the state and restores it right after.
  void renderBody(gfx::Context& ctx, bool saved);
  // Outside the area a compositor redraws, or under the layer covering it.
  bool leftOutOfFrame() const;
  void withPresentation(const std::function<void()>& body);
  void removeSublayerPointer(const Layer* layer);
  bool drawsContent() const;
  void drawContents(gfx::Context& ctx, const Rect& r);
  static void setCullRect(const Rect* deviceRect);
  // While a compositor redraws an area this layer covers with opaque
  // pixels: what would be painted under it is left out (see renderBody).
  // Marks it and its ancestors; null unmarks them. False afterwards when the
  // layer was not reached, so that the area was not painted.
  static void setCover(Layer* layer);
  static bool coverReached();
  // While a compositor redraws an area part of which (`deviceRect`, whole
  // pixels) this layer covers with opaque pixels: layers painted before it
  // leave that part out, as it would hide what they paint there. False
  // afterwards when the layer was not reached.
  static void setOccluder(Layer* layer, const Rect& deviceRect);
  static bool occluderReached();
  // Draws the content into its store when it is missing or stale.
  void displayIfNeeded(double scale);
  // Content new since it was last shown goes straight into `ctx` when its
  // view allows and it shows there as its store would; false when it was
  // not drawn.
  bool drawStraightIfNew(gfx::Context& ctx);
  friend class CompositorWalk;
  friend class Compositor;

  Rect bounds_;
  Point position_;
  Point anchorPoint_{0.5, 0.5};
  double zPosition_ = 0;
  Transform3D transform_;
  Transform3D sublayerTransform_;
  double opacity_ = 1;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  bool opaque_ = false;
  std::optional<Color> backgroundColor_;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  Color borderColor_ = Color::blackColor();
  std::optional<Color> shadowColor_ = Color::blackColor();
  double shadowOpacity_ = 0;
  double shadowRadius_ = 3;
  Size shadowOffset_{0, -3};
  std::optional<gfx::Path> shadowPath_;
  std::shared_ptr<Layer> mask_;
  std::shared_ptr<const Image> contents_;
  ContentMode contentsGravity_ = ContentMode::ScaleToFill;
  std::string name_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  Layer* superlayer_ = nullptr;
  std::weak_ptr<LayerDelegate> delegate_;
  View* ownerView_ = nullptr;
  bool needsDisplay_ = false;
  bool displayed_ = false;
  // Last drawn straight into a frame, with no store kept yet.
  bool drewStraight_ = false;
  std::shared_ptr<const Image> backing_;  // what the delegate drew, null when nothing
  // The contents as last drawn at device resolution (scaled, cut to their
  // rectangle), so a frame copies them instead of resampling them again.
  std::shared_ptr<const Image> rendition_;
  std::shared_ptr<const Image> renditionOf_;
  Size renditionSize_;
  double renditionScale_ = 0;
  // Fractions of a device pixel by which the contents' corner lies right
  // of and below the rendition's.
  Point renditionPhase_;
  double backingScale_ = 0;
  Rect backingRect_;
  // For the compositor: anything shown changed since its last frame, and
  // where the layer and its sublayers showed then (device pixels).
  bool changed_ = true;
  Rect shownRect_;
  // Where sublayers taken out since the compositor's last frame showed in
  // it: a sublayer leaving or coming changes only its own area, not all
  // that this layer shows.
  std::vector<Rect> lostDamage_;
  // Some layer of the subtree may paint outside its bounds (a shape's
  // path): where it shows is then not known.
  bool drawsOutside_ = false;
  // Some animation of this layer was within its active time at the
  // compositor's last frame.
  bool animatedLastFrame_ = false;
  // Every pixel of the rendition is opaque.
  bool renditionOpaque_ = false;
  // The layer covering a compositor's area, or one of its ancestors.
  bool coverPath_ = false;
  // Set while it draws its content as that layer.
  bool coverDraw_ = false;
  std::vector<Running> animations_;
  std::uint64_t nextKey_ = 1;
};

// A layer that draws a path: filled, then stroked between strokeStart and
// strokeEnd (fractions of its length). Main thread.
class ShapeLayer : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> make() { return std::make_shared<ShapeLayer>(); }

  const gfx::Path& path() const { return path_; }
  void setPath(gfx::Path p);
  std::optional<Color> fillColor() const { return fillColor_; }
  void setFillColor(std::optional<Color> c);
  std::optional<Color> strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<Color> c);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w);
  double strokeStart() const { return strokeStart_; }
  void setStrokeStart(double s);
  double strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(double e);
  gfx::LineCap lineCap() const { return lineCap_; }
  void setLineCap(gfx::LineCap c) { lineCap_ = c; }
  gfx::LineJoin lineJoin() const { return lineJoin_; }
  void setLineJoin(gfx::LineJoin j) { lineJoin_ = j; }
  const std::vector<double>& lineDashPattern() const { return dash_; }
  void setLineDashPattern(std::vector<double> d) { dash_ = std::move(d); }

  AnimValue valueForKeyPath(const std::string& keyPath) const override;
  bool setValueForKeyPath(const std::string& keyPath, const AnimValue& value) override;

 protected:
  void renderContent(gfx::Context& ctx) override;

 private:
  gfx::Path path_;
  std::optional<Color> fillColor_ = Color::blackColor();
  std::optional<Color> strokeColor_;
  double lineWidth_ = 1;
  double strokeStart_ = 0;
  double strokeEnd_ = 1;
  gfx::LineCap lineCap_ = gfx::LineCap::Butt;
  gfx::LineJoin lineJoin_ = gfx::LineJoin::Miter;
  std::vector<double> dash_;
};

}  // namespace ui
