#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/context.h"
#include "platform/ui/layer.h"
#include "platform/ui/responder.h"
#include "platform/ui/types.h"

namespace ui {

// Option bits of the block animations.
enum AnimationOptions : unsigned {
  kAnimationOptionLayoutSubviews = 1u << 0,
  kAnimationOptionAllowUserInteraction = 1u << 1,
  kAnimationOptionBeginFromCurrentState = 1u << 2,
  kAnimationOptionRepeat = 1u << 3,
  kAnimationOptionAutoreverse = 1u << 4,
  kAnimationOptionCurveEaseInOut = 0,
  kAnimationOptionCurveEaseIn = 1u << 16,
  kAnimationOptionCurveEaseOut = 2u << 16,
  kAnimationOptionCurveLinear = 3u << 16,
  kAnimationOptionTransitionNone = 0,
  kAnimationOptionTransitionFlipFromLeft = 1u << 20,
  kAnimationOptionTransitionFlipFromRight = 2u << 20,
  kAnimationOptionTransitionCurlUp = 3u << 20,
  kAnimationOptionTransitionCurlDown = 4u << 20,
  kAnimationOptionTransitionCrossDissolve = 5u << 20,
  kAnimationOptionTransitionFlipFromTop = 6u << 20,
  kAnimationOptionTransitionFlipFromBottom = 7u << 20,
};

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
enum class AnimationTransition {
  None = 0,
  FlipFromLeft = 1,
  FlipFromRight = 2,
  CurlUp = 3,
  CurlDown = 4
};

// The did-stop delegate of begin/commit animations.
class ViewAnimationDelegate {
 public:
  virtual ~ViewAnimationDelegate() = default;
  virtual void animationWillStart(const std::string& animationID, void* context) {
    (void)animationID;
    (void)context;
  }
  virtual void animationDidStop(const std::string& animationID, bool finished, void* context) = 0;
};

// A rectangle on the screen: geometry, appearance, subviews, layout,
// drawing, hit testing and touches. Geometry lives in its layer. Views are
// held in std::shared_ptr (make them with std::make_shared); a view keeps
// its subviews, and knows its superview and window weakly. Main thread only.
class View : public Responder, public LayerDelegate {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;

  std::shared_ptr<View> shared() { return std::static_pointer_cast<View>(shared_from_this()); }

  // --- Geometry ---
  Rect frame() const;
  void setFrame(const Rect& frame);
  Rect bounds() const;
  void setBounds(const Rect& bounds);
  Point center() const;
  void setCenter(Point center);
  AffineTransform transform() const;
  void setTransform(const AffineTransform& t);

  // --- Appearance ---
  double alpha() const;
  void setAlpha(double alpha);
  bool isHidden() const;
  void setHidden(bool hidden);
  bool isOpaque() const;
  void setOpaque(bool opaque);
  std::optional<Color> backgroundColor() const;
  void setBackgroundColor(std::optional<Color> color);
  bool clipsToBounds() const;
  void setClipsToBounds(bool clips);
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // The name assistive technology reads for the view (and scripts find it by).
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  // The layer that holds the view's geometry and draws it.
  const std::shared_ptr<Layer>& layer() const { return layer_; }

  // --- Autoresizing ---
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

  // --- Hierarchy ---
  View* superview() const { return superview_; }
  std::shared_ptr<View> superviewPtr() const;
  const std::vector<ViewPtr>& subviews() const { return subviews_; }
  // The window the view is in (itself for a window), or null.
  Window* window() const;
  // Moves the view from any former superview to the top of this one.
  void addSubview(const ViewPtr& view);
  void insertSubview(const ViewPtr& view, size_t index);
  void insertSubviewAbove(const ViewPtr& view, const View* sibling);
  void insertSubviewBelow(const ViewPtr& view, const View* sibling);
  void exchangeSubviews(size_t index1, size_t index2);
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();
  bool isDescendantOfView(const View* view) const;
  // This view or the first descendant (depth first) with the tag.
  ViewPtr viewWithTag(int tag);

  // Hooks around hierarchy changes (defaults do nothing).
  virtual void didAddSubview(View* subview) { (void)subview; }
  virtual void willRemoveSubview(View* subview) { (void)subview; }
  virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
  virtual void didMoveToWindow() {}

  // --- Layout ---
  // Lays out the subviews (default: nothing beyond autoresizing).
  virtual void layoutSubviews() {}
  // Marks the view for layout; a pass runs on the main loop's next turn.
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view and its subviews now if marked.
  void layoutIfNeeded();
  // The size the view would like within `size` (default: its current size).
  virtual Size sizeThatFits(Size size) const;
  // Resizes to sizeThatFits(current size), keeping the origin.
  void sizeToFit();

  // --- Drawing ---
  // Draws the view's content in its bounds space; default draws nothing
  // (a class that keeps it draws nothing ever: its layer then keeps no
  // drawn store). Called when the view tree is rendered.
  virtual void drawRect(gfx::Context& ctx, const Rect& rect);
  // False when drawRect would draw nothing as the view stands: its layer
  // then makes no store to draw into (a view that moves or changes size
  // would make a new one each time).
  virtual bool hasContentToDraw() const { return true; }
  // True when drawRect only paints over what lies below with the normal
  // blend mode and reads no pixels back: content drawn for the first time
  // may then go straight into the frame, its store made only once it is
  // shown again unchanged (a new page is drawn once, not drawn and copied).
  // A subclass that draws otherwise answers false.
  virtual bool drawsStraightSafely() const { return false; }
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const Rect& rect);
  bool needsDisplay() const;
  void drawLayer(Layer& layer, gfx::Context& ctx) override;

  // --- Coordinates (a null view means window coordinates) ---
  Point convertPointTo(Point p, const View* view) const;
  Point convertPointFrom(Point p, const View* view) const;
  Rect convertRectTo(const Rect& r, const View* view) const;
  Rect convertRectFrom(const Rect& r, const View* view) const;

  // --- Hit testing ---
  // The deepest descendant that takes the point (in this view's space). The
  // default skips hidden, non-interactive and nearly transparent views;
  // overrides may answer any view.
  virtual ViewPtr hitTest(Point p, const Event* event);
  virtual bool pointInside(Point p, const Event* event) const;

  // --- Responder ---
  // The owning view controller, else the superview.
  std::shared_ptr<Responder> nextResponder() const override;
  // The controller whose view this is (weak).
  void setViewController(const std::shared_ptr<ViewControllerBase>& controller);
  std::shared_ptr<ViewControllerBase> viewController() const { return controller_.lock(); }
  // Resigns the first responder inside this view; true when none is left.
  bool endEditing(bool force);

  // --- Gestures ---
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return recognizers_;
  }
  // Asked before one of this view's... or any recognizer of a superview begins.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    (void)recognizer;
    return true;
  }

  // --- Block animations (on the run loop clock) ---
  // Property changes made in `animations` (frame, bounds, centre, transform,
  // alpha, background colour) take their final values at once and animate
  // on the layers; `completion` runs on the main loop when all of them have
  // stopped, with finished = false when any was interrupted.
  static void animate(double duration, double delay, unsigned options,
                      const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = nullptr);
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = nullptr);
  // A transition (flip, curl, cross dissolve) over `view`: the changes take
  // effect at once; the completion follows after `duration`.
  static void transition(const ViewPtr& view, double duration, unsigned options,
                         const std::function<void()>& animations,
                         std::function<void(bool finished)> completion = nullptr);
  // Replaces `from` with `to` in from's superview as a transition.
  static void transitionFromView(const ViewPtr& from, const ViewPtr& to, double duration,
                                 unsigned options,
                                 std::function<void(bool finished)> completion = nullptr);

  // --- Begin/commit animations ---
  static void beginAnimations(const std::string& animationID = {}, void* context = nullptr);
  static void commitAnimations();
  static void setAnimationDuration(double seconds);
  static void setAnimationDelay(double seconds);
  static void setAnimationCurve(AnimationCurve curve);
  static void setAnimationBeginsFromCurrentState(bool fromCurrent);
  static void setAnimationDelegate(std::weak_ptr<ViewAnimationDelegate> delegate);
  static void setAnimationTransition(AnimationTransition transition, const ViewPtr& view,
                                     bool cache);
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();
  // Runs `block` with animations off.
  static void performWithoutAnimation(const std::function<void()>& block);
  // True inside an animation block or between begin and commit.
  static bool isAnimating();

 protected:
  // For subclasses with a layer of their own kind.
  View(const Rect& frame, std::shared_ptr<Layer> layer);
  // Changes an animatable layer property, animating it when inside an
  // animation block (subclasses use it for their own animatable layers).
  void changeLayerValue(Layer& layer, const std::string& keyPath, const AnimValue& value);

 private:
  friend class Window;
  friend class Layer;
  // Set by the default drawRect: the layer learns which classes never draw.
  static thread_local bool defaultDrawRectRan_;
  void init(const Rect& frame);
  void resizeSubviews(Size oldSize);
  void attach(const ViewPtr& view, size_t index);
  void setWindowRecursive(Window* window);
  void layoutPass();
  void scheduleLayoutPass();

  std::shared_ptr<Layer> layer_;
  View* superview_ = nullptr;
  std::vector<ViewPtr> subviews_;
  Window* window_ = nullptr;
  std::weak_ptr<ViewControllerBase> controller_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  unsigned autoresizingMask_ = kAutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool userInteractionEnabled_ = true;
  std::string accessibilityLabel_;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  bool needsLayout_ = false;
  int tag_ = 0;
};

}  // namespace ui
