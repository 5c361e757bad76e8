/*
 * Works out where content of a given size sits inside a bounds rectangle under each content mode.
 * The scaling modes resize it, and the other modes keep its size and only place it.
 */
#include "platform/ui/types.h"

#include <algorithm>

namespace ui {

Rect contentRect(ContentMode mode, Size content, const Rect& bounds) {
  const double bw = bounds.size.width, bh = bounds.size.height;
  const double cw = content.width, ch = content.height;
  const double x = bounds.origin.x, y = bounds.origin.y;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
      // The content is stretched to the whole bounds, so its own size plays no part.
      return bounds;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // Content with no area falls back to the bounds, which also avoids dividing by zero.
      if (cw <= 0 || ch <= 0) return bounds;
      double sx = bw / cw, sy = bh / ch;
      // Example: bounds 200x100 and content 50x50 give sx=4 and sy=2. Fit uses 2, giving 100x100
      // at (x+50, y). Fill uses 4, giving 200x200 at (x, y-50).
      double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      double w = cw * s, h = ch * s;
      return Rect(x + (bw - w) / 2, y + (bh - h) / 2, w, h);
    }
    case ContentMode::Center:
      // The content keeps its own size, so content larger than the bounds gets a negative offset
      // and spills over every side.
      return Rect(x + (bw - cw) / 2, y + (bh - ch) / 2, cw, ch);
    case ContentMode::Top:
      return Rect(x + (bw - cw) / 2, y, cw, ch);
    case ContentMode::Bottom:
      return Rect(x + (bw - cw) / 2, y + bh - ch, cw, ch);
    case ContentMode::Left:
      return Rect(x, y + (bh - ch) / 2, cw, ch);
    case ContentMode::Right:
      return Rect(x + bw - cw, y + (bh - ch) / 2, cw, ch);
    case ContentMode::TopLeft:
      return Rect(x, y, cw, ch);
    case ContentMode::TopRight:
      return Rect(x + bw - cw, y, cw, ch);
    case ContentMode::BottomLeft:
      return Rect(x, y + bh - ch, cw, ch);
    case ContentMode::BottomRight:
      return Rect(x + bw - cw, y + bh - ch, cw, ch);
  }
  // Reached only for a value outside the listed enumerators.
  return bounds;
}

}  // namespace ui
