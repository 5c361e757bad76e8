#include "liveshow/live_show_support.h"

#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

namespace live_show_support {

double appWidth() { return ui::Screen::mainScreen().applicationFrame().size.width; }

gfx::Color dark() { return gfx::Color::white(0, 0.6); }
gfx::Color rule() { return gfx::Color::white(1, 0.2); }

std::shared_ptr<ui::View> filled(const ui::Rect& frame, const gfx::Color& color) {
  auto v = std::make_shared<ui::View>(frame);
  v->setBackgroundColor(color);
  return v;
}

std::shared_ptr<ui::Label> whiteLabel(const ui::Rect& frame, double size) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(fontNamed("HelveticaNeue-Medium", size));
  l->setTextColor(gfx::Color::whiteColor());
  l->setBackgroundColor(gfx::Color::clearColor());
  return l;
}

}  // namespace live_show_support
