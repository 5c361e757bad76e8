/*
 * Declares a split-flap number display in three parts. A shared factory holds the ten digit cards
 * of an image bundle, each cut into a top and a bottom half. A digit view shows one digit through
 * three image views and changes it with a two-stage flip, forward or backward. A number view lines
 * up `digitCount` digit views, keeps a maximum value, and can count towards a target on a timer,
 * reporting changes to an optional weakly held delegate.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/runloop/timer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

// The ten digit cards of the image bundle, cut once into top and bottom
// halves and shared by every digit view. Main thread (guarded by a lock).
class FlipNumberViewImageFactory {
 public:
  // Handed out as a shared_ptr, so a caller still holding it after resetSharedInstance keeps that
  // instance alive while later calls get a new one.
  static std::shared_ptr<FlipNumberViewImageFactory> sharedInstance();
  // Drops the shared instance (tests).
  static void resetSharedInstance();
  ~FlipNumberViewImageFactory();

  const std::string& imageBundle() const { return imageBundle_; }
  // Regenerated when empty (after a memory warning).
  std::vector<std::shared_ptr<const gfx::Image>> topImages();
  std::vector<std::shared_ptr<const gfx::Image>> bottomImages();
  // The size of one half: the card's width and half its height.
  ui::Size imageSize();

  void generateImagesFromBundleNamed(const std::string& bundleName);
  void didReceiveMemoryWarning();

 private:
  // Private, so instances come only from sharedInstance.
  FlipNumberViewImageFactory() = default;
  void generateLocked(const std::string& bundleName);

  // The lock of the class comment.
  std::mutex mutex_;
  std::string imageBundle_ = "FlipNumberView";
  // One half image per digit card, with top and bottom lists filled together; an emptied list is
  // what topImages and bottomImages refill from the bundle.
  std::vector<std::shared_ptr<const gfx::Image>> top_;
  std::vector<std::shared_ptr<const gfx::Image>> bottom_;
  bool observing_ = false;
};

// Plain unsigned values, so the digit and number views store and pass them as `unsigned`;
// kFlipAnimationNone asks for no flip.
enum FlipAnimationType : unsigned {
  kFlipAnimationNone = 0,
  kFlipAnimationForward = 1,   // the top half falls down
  kFlipAnimationBackward = 2,  // the bottom half rises
};

inline constexpr const char* kFlipAnimationKey = "kFlipAnimationKey";

// One split-flap digit and its two-stage flip. Make with `create`.
class FlipNumberDigitView : public ui::View, public ui::AnimationDelegate {
 public:
  using Completion = std::function<void(bool finished)>;
  // Also has a public constructor, but `create` is the documented way to make one.
  static std::shared_ptr<FlipNumberDigitView> create();
  FlipNumberDigitView();

  unsigned value() const { return value_; }
  unsigned previousValue() const { return previousValue_; }
  unsigned animationType() const { return animationType_; }
  unsigned animationState() const { return animationState_; }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  const std::shared_ptr<ui::ImageView>& topImageView() const { return top_; }
  const std::shared_ptr<ui::ImageView>& bottomImageView() const { return bottom_; }
  const std::shared_ptr<ui::ImageView>& flipImageView() const { return flip_; }

  void setValue(unsigned digit);
  // The completion receives whether the flip ran to its end rather than being stopped.
  void setValue(unsigned digit, unsigned animationType, Completion completion);

  ui::Size sizeThatFits(ui::Size size) const override;
  void setFrame(const ui::Rect& rect) { setFrame(rect, false); }
  // The one-argument form passes false, so by default the digit is not drawn larger than its
  // images.
  void setFrame(const ui::Rect& rect, bool allowUpscaling);
  void setZDistance(unsigned distance);

  void animationDidStop(ui::Animation& animation, bool finished) override;

 private:
  void setup();
  void updateImagesAnimated(bool animated);
  void runAnimation();
  void finish(bool finished);

  // previousValue_ keeps the digit being flipped away from, for the halves still showing it during
  // the flip.
  unsigned value_ = 0;
  unsigned previousValue_ = 0;
  unsigned animationType_ = kFlipAnimationNone;
  unsigned animationState_ = 0;
  // In seconds, as the other `double` durations and intervals of this header are.
  double animationDuration_ = 0.7;
  Completion completion_;
  // The top and bottom halves at rest, plus the flap that moves during a flip.
  std::shared_ptr<ui::ImageView> top_, bottom_, flip_;
  // Filled by layout; starts empty.
  ui::Size halfSize_{};
};

class FlipNumberView;

// Optional observer of a number's changes.
class FlipNumberViewDelegate {
 public:
  virtual ~FlipNumberViewDelegate() = default;
  virtual void flipNumberViewWillChangeToValue(FlipNumberView& view, int value) {
    (void)view;
    (void)value;
  }
  virtual void flipNumberViewDidChangeValueAnimated(FlipNumberView& view, bool animated) {
    (void)view;
    (void)animated;
  }
};

// A number of several flip digits. Make with `create`.
class FlipNumberView : public ui::View {
 public:
  using Completion = std::function<void(bool finished)>;
  // Defaults to a single digit.
  static std::shared_ptr<FlipNumberView> create(unsigned digitCount = 1);
  explicit FlipNumberView(unsigned digitCount);
  ~FlipNumberView() override;

  unsigned digitCount() const { return digitCount_; }
  const std::vector<std::shared_ptr<FlipNumberDigitView>>& digitViews() const { return digits_; }
  int value() const;
  void setValue(int value);
  void setValue(int value, bool animated);
  void setValueAnimatedInCurrentDirection(int value, bool animated);
  int validValueFromValue(int value) const;

  unsigned maximumValue() const { return maximumValue_; }
  void setMaximumValue(unsigned maximum);
  unsigned animationType() const { return animationType_; }
  void setAnimationType(unsigned t) { animationType_ = t; }
  double animationDuration() const;
  void setAnimationDuration(double d);
  void setZDistance(unsigned distance);
  void setFrame(const ui::Rect& rect);
  void setDelegate(std::weak_ptr<FlipNumberViewDelegate> d) { delegate_ = std::move(d); }

  // The timed count towards a value.
  void animateToValue(int value, double duration, Completion completion = nullptr);
  void animateUpWithTimeInterval(double interval);
  void animateDownWithTimeInterval(double interval);
  void animateToNextNumber();
  void animateToPreviousNumber();
  void stopAnimation();
  bool targetMode() const { return targetMode_; }

 private:
  void build();
  void animateInDirection(unsigned type, double interval);
  void handleTimer(rl::Timer& timer);

  unsigned digitCount_;
  std::vector<std::shared_ptr<FlipNumberDigitView>> digits_;
  // Zero until setMaximumValue is called.
  unsigned maximumValue_ = 0;
  // New numbers flip forward unless told otherwise.
  unsigned animationType_ = kFlipAnimationForward;
  std::weak_ptr<FlipNumberViewDelegate> delegate_;
  // Drives the timed count of animateUpWithTimeInterval, animateDownWithTimeInterval and
  // animateToValue; stopAnimation ends it.
  std::shared_ptr<rl::Timer> animationTimer_;
  double neededInterval_ = 0;
  double intervalRest_ = 0;
  // targetMode_, targetValue_ and completion_ belong to animateToValue's count towards a value,
  // and targetMode() reports whether such a count is under way.
  bool targetMode_ = false;
  int targetValue_ = 0;
  Completion completion_;
};
