#pragma once

#include <memory>
#include <string>

#include "platform/ui/types.h"

namespace ui {

// Where a touch is in its life.
enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

// One finger on the screen. The window that delivers it updates it in place
// from began to ended or cancelled. Main thread only.
class Touch {
 public:
  TouchPhase phase() const { return phase_; }
  // Taps in quick succession at about the same place (1 for a first tap).
  int tapCount() const { return tapCount_; }
  // Monotonic clock seconds of the last change.
  double timestamp() const { return timestamp_; }
  // The view the touch began in (the hit-tested view); it keeps it.
  const ViewPtr& view() const { return view_; }
  Window* window() const { return window_; }
  // In `view`'s coordinates; null means the window's.
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;
  // Window coordinates.
  Point windowLocation() const { return location_; }
  // The recognizers this touch is delivered to.
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return recognizers_;
  }

  // Set by the window and the device input.
  void setPhase(TouchPhase phase) { phase_ = phase; }
  void setTapCount(int count) { tapCount_ = count; }
  void setTimestamp(double t) { timestamp_ = t; }
  void setLocation(Point windowPoint);
  void setView(ViewPtr view) { view_ = std::move(view); }
  void setWindow(Window* window) { window_ = window; }
  void setGestureRecognizers(std::vector<std::shared_ptr<GestureRecognizer>> r) {
    recognizers_ = std::move(r);
  }

 private:
  TouchPhase phase_ = TouchPhase::Began;
  int tapCount_ = 1;
  double timestamp_ = 0;
  Point location_;
  Point previous_;
  bool located_ = false;
  ViewPtr view_;
  Window* window_ = nullptr;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
};

// A touch event: every touch on the screen at one moment. Main thread only.
class Event {
 public:
  enum class Type { Touches, Motion, RemoteControl };
  explicit Event(TouchSet touches = {}, double timestamp = 0, Type type = Type::Touches)
      : touches_(std::move(touches)), timestamp_(timestamp), type_(type) {}
  Type type() const { return type_; }
  double timestamp() const { return timestamp_; }
  const TouchSet& allTouches() const { return touches_; }
  // The touches that belong to a view.
  TouchSet touchesForView(const View* view) const;

 private:
  TouchSet touches_;
  double timestamp_;
  Type type_;
};

// Something that handles events and can be first responder: views, view
// controllers, the application. Unhandled touches go up the chain through
// nextResponder(). Main thread only.
class Responder : public std::enable_shared_from_this<Responder> {
 public:
  virtual ~Responder();

  // The next responder in the chain, or null at its end.
  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  // Becomes first responder when it may and the current one resigns.
  virtual bool becomeFirstResponder();
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // The process's first responder, if any.
  static std::shared_ptr<Responder> currentFirstResponder();

  // By default each passes the touches on to the next responder.
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);
};

// A responder that takes typed text (text fields and views): the device
// input types into the first responder when it is one.
class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual bool hasText() const = 0;
  // UTF-8 text; "\n" is the return key.
  virtual void insertText(const std::string& text) = 0;
  virtual void deleteBackward() = 0;
};

// What the window and views need of a view controller: its (lazily made)
// view. View controllers derive from it; a controller's view answers the
// controller as its next responder.
class ViewControllerBase : public Responder {
 public:
  virtual ViewPtr view() = 0;
  // Told by a window when the controller becomes or stops being its root
  // (the view has been added or removed).
  virtual void didMoveToWindow(Window* window) { (void)window; }
};

}  // namespace ui
