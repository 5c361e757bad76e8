#pragma once

#include <pango/pango.h>

#include "platform/gfx/font.h"

namespace gfx::internal {

// The calling thread's pango context over the (possibly pinned) font map:
// unhinted metrics and unrounded glyph positions, so measurements do not
// depend on the output scale.
PangoContext* pangoContext();
// A new description for the font (absolute size in points); caller frees.
PangoFontDescription* newDescription(const Font& font);

}  // namespace gfx::internal
