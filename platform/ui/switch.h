#pragma once

#include <optional>

#include "platform/ui/control.h"

namespace ui {

// An on/off control, 79 x 27 points. A tap flips it and sends value
// changed; setting it from code sends nothing. Main thread.
class Switch : public Control {
 public:
  Switch();
  explicit Switch(const Rect& frame);

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  std::optional<Color> onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<Color> c);

  Size sizeThatFits(Size size) const override;
  void endTracking(const Touch* touch, const Event* event) override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;

 private:
  bool on_ = false;
  std::optional<Color> onTint_;
};

}  // namespace ui
