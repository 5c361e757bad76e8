#pragma once

#include <string_view>

#include "platform/gfx/attributed_string.h"
#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"

// Measuring and drawing plain strings in one font, as labels and buttons do.
// Heights are whole lines of the font's line height; widths are rounded up
// to whole points. Any thread (each call is independent).
namespace gfx {

// One line, no limit.
Size sizeWithFont(std::string_view text, const Font& font);
// One line within `width`: the line break mode decides what is cut.
Size sizeWithFont(std::string_view text, const Font& font, double width, LineBreakMode mode);
// Wrapped within `constraint` (width and height; use a huge value for no
// limit): as many whole lines as fit in the height, at least one. Word and
// character wrap wrap; clip and truncation modes also wrap, and truncate the
// last line that fits.
Size sizeWithFont(std::string_view text, const Font& font, Size constraint, LineBreakMode mode);

// Draws one line at `point` (top-left of the line box) in the context's fill
// colour; returns its size.
Size drawString(Context& ctx, std::string_view text, Point point, const Font& font);
// Draws wrapped within `rect` from its top, aligned; returns the size used.
Size drawString(Context& ctx, std::string_view text, const Rect& rect, const Font& font,
                LineBreakMode mode = LineBreakMode::WordWrap,
                TextAlignment alignment = TextAlignment::Left);

}  // namespace gfx
