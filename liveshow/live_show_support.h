#pragma once

#include <memory>
#include <string>

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/types.h"

namespace ui {
class Label;
class View;
}  // namespace ui

// Helpers many of the live show's files use. A file names the ones it needs
// in its unnamed namespace (`using live_show_support::lookup;`): a unity
// batch of several such files then holds one definition, not a clash.
// Main thread.
namespace live_show_support {

// The reuse identifiers of the result and voting tables' cells.
inline constexpr const char* kDescCellId = "resultCellDesc";
inline constexpr const char* kResultCellId = "resultCell";
inline constexpr const char* kSongCellId = "resultCell";

// The text of a key in the chosen language; the key itself when missing.
std::string lookup(const char* key);
// A named font, else the system font of that size.
gfx::Font fontNamed(const char* name, double size);
// A bundle image at the main screen's scale.
std::shared_ptr<gfx::Image> imageNamed(const std::string& name);
// The main screen's application frame's width.
double appWidth();

// The pages' backdrop under text and their thin rules.
gfx::Color dark();
gfx::Color rule();
// A plain view of one colour.
std::shared_ptr<ui::View> filled(const ui::Rect& frame, const gfx::Color& color);
// White medium text of that size on clear.
std::shared_ptr<ui::Label> whiteLabel(const ui::Rect& frame, double size);

}  // namespace live_show_support
