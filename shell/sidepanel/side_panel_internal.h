#pragma once

#include "platform/ui/view.h"

// What the side panel controller's files share. Main thread.
namespace side_panel_detail {

inline constexpr unsigned kFlexibleSize =
    ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight;

// `r` moved to `x`.
inline ui::Rect withX(ui::Rect r, double x) {
  r.origin.x = x;
  return r;
}

}  // namespace side_panel_detail
