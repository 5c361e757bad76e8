/*
 * Synthesizes touch and text input: each gesture fills touches_ with shared Touch objects, and
 * send stamps them all with one phase and one monotonic clock time before handing a single Event
 * to the target window. touchDown pushes the main loop's tracking mode and touchUp or touchCancel
 * pops it, guarded by tracking_ so a pop only follows a push; tap sends its phases without
 * pushing. drag and pinch interpolate linearly, waiting between steps so timers and velocities see
 * real elapsed clock time.
 */
#include "platform/ui/device_input.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

bool ignoring() { return Application::sharedApplication()->isIgnoringInteractionEvents(); }

// Splits UTF-8 text into code points (a malformed byte stands alone).
std::vector<std::string> codePoints(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Length from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4, anything
    // else 1; the clamp lets a sequence cut off at the end take only the bytes left. Example:
    // bytes C3 A9, C3 >> 5 is 6, so one two-byte piece.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    n = std::min(n, text.size() - i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

DeviceInput::DeviceInput() = default;
DeviceInput::DeviceInput(Window* window) : window_(window) {}

Window* DeviceInput::target() const {
  return window_ ? window_ : Application::sharedApplication()->keyWindow();
}

void DeviceInput::wait(double seconds) {
  if (seconds <= 0) {
    rl::RunLoop::main().runUntil([] { return true; }, 0);
    return;
  }
  rl::RunLoop::main().runUntil([] { return false; }, seconds);
}

void DeviceInput::send(TouchPhase phase) {
  Window* w = target();
  if (!w || touches_.empty()) return;
  double now = rl::monotonicNow();
  for (auto& t : touches_) {
    t->setPhase(phase);
    t->setTimestamp(now);
  }
  w->sendEvent(Event(touches_, now));
}

bool DeviceInput::touchDown(const std::vector<Point>& points) {
  // Refuses while a gesture is in progress, so touches_ never mixes two gestures and each mode
  // push keeps its single matching pop.
  if (points.empty() || !touches_.empty() || !target() || ignoring()) return false;
  for (Point p : points) {
    auto t = std::make_shared<Touch>();
    t->setLocation(p);
    touches_.push_back(t);
  }
  // The mode is pushed before Began is sent, so handlers of that first event already run in
  // tracking mode.
  rl::RunLoop::main().pushMode(rl::kTrackingMode);
  tracking_ = true;
  send(TouchPhase::Began);
  return true;
}

void DeviceInput::touchMove(const std::vector<Point>& points) {
  if (touches_.empty()) return;
  for (size_t i = 0; i < touches_.size() && i < points.size(); ++i)
    touches_[i]->setLocation(points[i]);
  send(TouchPhase::Moved);
}

void DeviceInput::touchUp() {
  if (touches_.empty()) return;
  send(TouchPhase::Ended);
  // Touches are dropped only after the Ended event has been delivered.
  touches_.clear();
  if (tracking_) {
    rl::RunLoop::main().popMode();
    tracking_ = false;
  }
}

void DeviceInput::touchCancel() {
  if (touches_.empty()) return;
  send(TouchPhase::Cancelled);
  touches_.clear();
  if (tracking_) {
    rl::RunLoop::main().popMode();
    tracking_ = false;
  }
}

bool DeviceInput::tap(Point windowPoint, int taps) {
  Window* w = target();
  if (!w || ignoring() || !touches_.empty()) return false;
  // Each tap is a fresh one-touch set with tap count 1, 2, ...; taps of zero or less still tap
  // once. With taps = 2: Began and Ended at count 1, then again at count 2, with no wait between.
  for (int i = 1; i <= std::max(1, taps); ++i) {
    auto t = std::make_shared<Touch>();
    t->setLocation(windowPoint);
    t->setTapCount(i);
    touches_ = {t};
    send(TouchPhase::Began);
    send(TouchPhase::Ended);
    touches_.clear();
  }
  return true;
}

bool DeviceInput::tap(const View& view, int taps) {
  Window* w = view.window();
  if (!w) return false;
  // The view's window becomes the fixed target only when none was given, so later calls go there
  // rather than to the key window.
  if (!window_) window_ = w;
  // The view's bounds in window coordinates, clipped to the window; a view wholly outside it gets
  // no tap.
  Rect visible = view.convertRectTo(view.bounds(), nullptr).intersection(w->bounds());
  if (visible.isNull() || visible.isEmpty()) return false;
  return tap(Point{visible.midX(), visible.midY()}, taps);
}

bool DeviceInput::drag(Point from, Point to, double duration, int steps) {
  if (!touchDown({from})) return false;
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    wait(duration / steps);
    // f runs from 1/steps up to 1, so the last move lands exactly on `to`. Defaults: ten waits of
    // 0.03 s, moves at 10%, 20%, ... 100% of the way.
    double f = static_cast<double>(i) / steps;
    touchMove({Point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}});
  }
  touchUp();
  return true;
}

bool DeviceInput::pinch(Point center, double startDistance, double endDistance, double duration,
                        int steps) {
  auto pair = [center](double d) {
    // Two points d apart on a horizontal line through center: d = 100 at (200, 300) gives (150,
    // 300) and (250, 300).
    return std::vector<Point>{Point{center.x - d / 2, center.y}, Point{center.x + d / 2, center.y}};
  };
  if (!touchDown(pair(startDistance))) return false;
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    wait(duration / steps);
    double f = static_cast<double>(i) / steps;
    touchMove(pair(startDistance + (endDistance - startDistance) * f));
  }
  touchUp();
  return true;
}

bool DeviceInput::typeText(const std::string& text) {
  if (ignoring()) return false;
  auto first = Responder::currentFirstResponder();
  auto* input = dynamic_cast<KeyInput*>(first.get());
  if (!input) return false;
  for (const auto& cp : codePoints(text)) {
    // Text goes to the responder one code point per call, so a "\b" in the middle deletes what was
    // inserted just before it.
    if (cp == "\b")
      input->deleteBackward();
    else
      input->insertText(cp);
  }
  return true;
}

}  // namespace ui
