#pragma once

#include "platform/gfx/font.h"

namespace screen_kit {

// The typefaces the screens draw their texts in.
inline constexpr const char* kFontLight = "HelveticaNeue-Light";
inline constexpr const char* kFontMedium = "HelveticaNeue-Medium";
inline constexpr const char* kFontBold = "HelveticaNeue-Bold";
inline constexpr const char* kFontItalic = "HelveticaNeue-Italic";
inline constexpr const char* kFontCondensedBold = "HelveticaNeue-CondensedBold";

// What stands in when the bundle lacks the named typeface.
enum class FontFallback { system, boldSystem };

// The named font of that size, else the fallback's system font of that size.
gfx::Font font(const char* name, double size, FontFallback fallback = FontFallback::system);

}  // namespace screen_kit
