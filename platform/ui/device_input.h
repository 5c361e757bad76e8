#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/responder.h"
#include "platform/ui/types.h"

namespace ui {

// Synthetic user input for tests and the device program: taps, drags,
// pinches and typing, delivered to a window (the key window by default) as
// touch events, with the run loop clock for timestamps. While a drag lasts
// the main run loop is held in the tracking mode; each step of a drag or
// pinch runs the main loop for its share of the duration. Input is dropped
// while the application ignores interaction events. Main thread.
class DeviceInput {
 public:
  // The key window's input.
  DeviceInput();
  explicit DeviceInput(Window* window);

  // A tap (down and up) at a window point; `taps` in quick succession.
  // False when there is no window or input is ignored.
  bool tap(Point windowPoint, int taps = 1);
  // A tap at the centre of the view's visible part; false when the view is
  // not in a window.
  bool tap(const View& view, int taps = 1);
  // Down, `steps` moves to `to` over `duration` seconds, up.
  bool drag(Point from, Point to, double duration = 0.3, int steps = 10);
  // Two fingers around `center`, from `startDistance` apart to `endDistance`.
  bool pinch(Point center, double startDistance, double endDistance, double duration = 0.3,
             int steps = 10);
  // Types into the first responder when it takes text ("\b" deletes one
  // character backwards). False when nothing takes text.
  bool typeText(const std::string& text);

  // Step by step (for checks in the middle of a gesture). touchDown starts
  // holding the loop in tracking mode, touchUp/touchCancel stop it.
  bool touchDown(const std::vector<Point>& points);
  void touchMove(const std::vector<Point>& points);
  void touchUp();
  void touchCancel();
  // Runs the main loop in its current driving mode for `seconds` of clock.
  static void wait(double seconds);
  bool isTouching() const { return !touches_.empty(); }

 private:
  Window* target() const;
  void send(TouchPhase phase);

  Window* window_ = nullptr;
  TouchSet touches_;
  bool tracking_ = false;
};

}  // namespace ui
