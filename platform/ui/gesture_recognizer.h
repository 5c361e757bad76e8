#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/runloop/timer.h"
#include "platform/ui/responder.h"
#include "platform/ui/types.h"

namespace ui {

enum class GestureState {
  Possible = 0,
  Began = 1,
  Changed = 2,
  Ended = 3,
  Cancelled = 4,
  Failed = 5,
  Recognized = Ended
};

// Asked by a recognizer before it begins and when another wants to run at
// the same time. Main thread.
class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    (void)recognizer;
    return true;
  }
  virtual bool shouldRecognizeSimultaneously(GestureRecognizer& recognizer,
                                             GestureRecognizer& other) {
    (void)recognizer;
    (void)other;
    return false;
  }
  virtual bool shouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch) {
    (void)recognizer;
    (void)touch;
    return true;
  }
};

// Turns the touches of its view (and the view's subviews) into a gesture.
// The window feeds it touches before the hit view gets them; when it
// recognizes, other recognizers of the same touches fail unless either
// allows simultaneous recognition, and with cancelsTouchesInView the view
// gets touchesCancelled. Actions run on each state change past Possible.
// Main thread.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = nullptr);
  virtual ~GestureRecognizer();

  void addTarget(Action action);
  void removeAllTargets() { actions_.clear(); }
  GestureState state() const { return state_; }
  View* view() const { return view_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  // This recognizer waits until `other` has failed before it recognizes.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // The centroid of its touches, in `view`'s space (null: window).
  virtual Point locationInView(const View* view) const;
  size_t numberOfTouches() const { return touches_.size(); }
  Point locationOfTouch(size_t index, const View* view) const;

  // --- Fed by the window ---
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);
  // Back to Possible after a gesture ends or fails.
  virtual void reset();

  // Internal: attach to a view (View::addGestureRecognizer).
  void setView(View* view) { view_ = view; }
  // Whether it may begin now (delegate and view agree).
  bool shouldBegin();
  // Changes the state and tells the targets; a move to Began or Ended
  // (Recognized) first asks shouldBegin and fails instead when refused.
  void setState(GestureState state);
  // Fails, and resets at once when no touch is left (timers use it).
  void fail();
  // Fails or cancels a recognizer another has beaten.
  void beatenBy(GestureRecognizer& other);
  bool canRunWith(GestureRecognizer& other);
  const TouchSet& touches() const { return touches_; }
  // True once it has ended, failed or been cancelled (until reset).
  bool isFinished() const;
  // True when waiting for a recognizer it requires to fail.
  bool isWaitingForFailure() const;
  // Monotonic clock seconds (what touch timestamps use).
  static double now();

 protected:
  void trackTouches(const TouchSet& touches);
  void untrackTouches(const TouchSet& touches);
  // The centroid of the tracked touches in window coordinates.
  Point centroid() const;
  // A one-shot timer on the main loop in every common mode, calling
  // `block` with this recognizer while it lives.
  std::shared_ptr<rl::Timer> startTimer(double seconds,
                                        std::function<void(GestureRecognizer&)> block);

 private:
  friend class Window;
  void resolvePending();
  std::vector<Action> actions_;
  GestureState state_ = GestureState::Possible;
  View* view_ = nullptr;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
  std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
  Point lastCentroid_;
  GestureState pending_ = GestureState::Possible;
  TouchSet touches_;
};

// Recognizes taps: `numberOfTapsRequired` taps of `numberOfTouchesRequired`
// fingers, each lifted within 10 points of where it went down; the taps of
// a multi-tap follow within 0.35 s on the clock.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  int taps_ = 0;
  int maxTouches_ = 0;
  Point start_;
  std::shared_ptr<rl::Timer> timer_;
};

// Recognizes a drag: begins once the touches have moved 10 points, then
// reports the translation of their centroid and its velocity.
class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  size_t minimumNumberOfTouches = 1;
  size_t maximumNumberOfTouches = 1000;

  // Movement since it began, in `view`'s space (null: window).
  Point translationInView(const View* view) const;
  void setTranslation(Point translation, const View* view);
  // Points per second in `view`'s space, from the latest movement.
  Point velocityInView(const View* view) const;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  Point start_;  // window space centroid at the start of the translation
  Point last_;   // last centroid
  double lastTime_ = 0;
  Point velocity_;  // window space
};

// Recognizes two fingers moving apart or together: scale relative to their
// distance when it began, and its rate per second.
class PinchGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  double scale() const { return scale_; }
  void setScale(double s);
  double velocity() const { return velocity_; }

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  double distance() const;
  double startDistance_ = 0;
  double scale_ = 1;
  double base_ = 1;
  double velocity_ = 0;
  double lastTime_ = 0;
};

// Swipe direction bits.
enum SwipeDirection : unsigned {
  kSwipeDirectionRight = 1u << 0,
  kSwipeDirectionLeft = 1u << 1,
  kSwipeDirectionUp = 1u << 2,
  kSwipeDirectionDown = 1u << 3
};

// Recognizes a quick stroke of at least 50 points, mostly along one of the
// allowed directions, within 0.5 s.
class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  unsigned direction = kSwipeDirectionRight;
  int numberOfTouchesRequired = 1;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  void check(bool ended);
  Point start_;
  double startTime_ = 0;
};

// Recognizes a press held still for `minimumPressDuration` on the clock:
// begins then, reports moves as changes, ends when lifted.
class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  double minimumPressDuration = 0.5;
  double allowableMovement = 10;
  int numberOfTouchesRequired = 1;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  Point start_;
  std::shared_ptr<rl::Timer> timer_;
};

}  // namespace ui
