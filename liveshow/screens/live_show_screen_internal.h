#pragma once

#include "platform/ui/device.h"

// What the live show screen's files share. Main thread.
namespace live_show_screen_detail {

inline ui::Rect appFrame() { return ui::Screen::mainScreen().applicationFrame(); }

}  // namespace live_show_screen_detail
