/*
 * A fixed-size on/off control drawn as a coloured track with a white square knob. A tap that ends
 * inside the control flips the state and sends value changed, while setOn from code only records
 * the state and asks for a redraw.
 */
#include "platform/ui/switch.h"

#include <utility>

namespace ui {

namespace {
constexpr double kSwitchWidth = 79;
constexpr double kSwitchHeight = 27;
}  // namespace

Switch::Switch() : Switch(Rect()) {}

// Only the origin of the given frame is kept, so a switch is always 79 x 27 whatever size the
// caller passes.
Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, Size{kSwitchWidth, kSwitchHeight})) {
  setOpaque(false);
}

void Switch::setOn(bool on, bool animated) {
  (void)animated;
  on_ = on;
  setNeedsDisplay();
}

void Switch::setOnTintColor(std::optional<Color> c) {
  onTint_ = std::move(c);
  setNeedsDisplay();
}

Size Switch::sizeThatFits(Size size) const {
  (void)size;
  return Size{kSwitchWidth, kSwitchHeight};
}

void Switch::endTracking(const Touch* touch, const Event* event) {
  Control::endTracking(touch, event);
  if (!touch || !isTouchInside()) return;
  // Holds a strong reference to this control while the actions run, so a target that drops the
  // switch cannot destroy it mid-call.
  auto keep = shared();
  setOn(!on_, true);
  sendActionsForControlEvents(kControlEventValueChanged, event);
}

void Switch::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  Rect b = bounds();
  ctx.setFillColor(on_ ? onTint_.value_or(Color::rgba(0, 0.5, 1)) : Color::white(0.9));
  ctx.fillRect(b);
  // The knob is a square one point in from the edges: at 27 high it is 25 x 25, at x 1 when off or
  // x 53 (79 - 25 - 1) when on.
  double knob = b.size.height - 2;
  ctx.setFillColor(Color::whiteColor());
  ctx.fillRect(Rect(on_ ? b.maxX() - knob - 1 : b.minX() + 1, b.minY() + 1, knob, knob));
}

}  // namespace ui
