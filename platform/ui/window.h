#pragma once

#include <map>
#include <memory>

#include "platform/ui/view.h"

namespace ui {

// The root of a view tree on the screen. It places its root view
// controller's view over its bounds and delivers touch events: hit testing,
// gesture recognizers, then the hit view's responder chain. Main thread.
class Window : public View {
 public:
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  void setRootViewController(std::shared_ptr<ViewControllerBase> controller);
  std::shared_ptr<ViewControllerBase> rootViewController() const { return root_; }

  // Makes it the application's key window and shows it.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  double windowLevel() const { return level_; }
  void setWindowLevel(double level) { level_ = level; }

  // Delivers a touch event (touches in window coordinates; a Began touch
  // without a view is hit-tested here).
  void sendEvent(const Event& event);
  // Ends every touch in progress with touchesCancelled.
  void cancelAllTouches();

  // The window's next responder is the application.
  std::shared_ptr<Responder> nextResponder() const override;

 private:
  void deliver(const TouchSet& touches, TouchPhase phase, const Event& event);

  std::shared_ptr<ViewControllerBase> root_;
  double level_ = 0;
  TouchSet active_;
  // Touches whose view got touchesBegan, and those a recognizer took away.
  std::vector<const Touch*> begun_;
  std::vector<const Touch*> cancelledForView_;
};

}  // namespace ui
