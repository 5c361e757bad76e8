/*
 * Resolves a named typeface at a size, falling back to the plain or bold system font of that size
 * when the name isn't found.
 */
#include "shell/kit/fonts.h"

namespace screen_kit {

gfx::Font font(const char* name, double size, FontFallback fallback) {
  if (auto named = gfx::Font::named(name, size)) return *named;
  return fallback == FontFallback::boldSystem ? gfx::Font::boldSystemFont(size)
                                              : gfx::Font::systemFont(size);
}

}  // namespace screen_kit
