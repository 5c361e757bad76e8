#pragma once

#include <memory>
#include <string>

#include "platform/base/text.h"
#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/types.h"

namespace ui {
class Label;
class View;
}  // namespace ui

// Helpers many of the live show's files use. A file names the ones it needs
// in its unnamed namespace (`using live_show_support::dark;`): a unity
// batch of several such files then holds one definition, not a clash.
// Main thread.
namespace live_show_support {

// The reuse identifiers of the result and voting tables' cells.
inline constexpr const char* kDescCellId = "resultCellDesc";
inline constexpr const char* kResultCellId = "resultCell";
inline constexpr const char* kSongCellId = "resultCell";

// A bundle photo for a place of `size` points: when its pixels are exactly
// that place at the main screen's scale, it is given that scale, so frames
// copy it pixel for pixel instead of resampling it into a copy of its own.
// Null when there is no such file.
std::shared_ptr<const gfx::Image> photoNamed(const std::string& name, ui::Size size);
// The main screen's application frame's width.
double appWidth();

// The pages' backdrop under text and their thin rules.
gfx::Color dark();
gfx::Color rule();
// A plain view of one colour.
std::shared_ptr<ui::View> filled(const ui::Rect& frame, const gfx::Color& color);
// Where `phrase` first occurs in `text`, case aside (UTF-16 units), or
// not found. Kept per text and phrase: a page built again (the vote and
// results pages on each switch) does not search again.
base::Range phraseIn(const std::string& text, const std::string& phrase);
// Lays out the view tree (a page just placed in the screen) and the texts
// of its visible labels, which keep their layouts: the frame that first
// shows the page then only draws them. Call it once the page is in place.
void layOutTexts(ui::View& root);
// Stretches the faces of the buttons in the view tree to their sizes on a
// pool thread, for the frames' shared store of smoothed images: a page
// built ahead then shows its buttons as pages seen before do.
void smoothButtonFacesAhead(const ui::View& root);

}  // namespace live_show_support
