#pragma once

#include <pango/pango.h>

#include "platform/gfx/font.h"

namespace gfx::internal {

// The calling thread's pango context over the (possibly pinned) font map:
// unhinted metrics and unrounded glyph positions, so measurements do not
// depend on the output scale.
PangoContext* pangoContext();
// Changes each time the fonts are pinned again: what was measured before
// no longer holds.
int fontGeneration();
// A new description for the font (absolute size in points); caller frees.
PangoFontDescription* newDescription(const Font& font);

}  // namespace gfx::internal
