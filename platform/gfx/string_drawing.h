#pragma once

#include <memory>
#include <string_view>
#include <vector>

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

// Loads each font, the fallback fonts the characters of `text` need and
// their glyphs at `scale` pixels per point, by drawing every distinct
// character of `text` once in each font into small scratch bitmaps: the
// first frame that shows them then finds them ready. Call it on the thread
// that draws the frames, before they are drawn; invalid UTF-8 does nothing.
void warmFonts(const std::vector<Font>& fonts, std::string_view text, double scale);

class TextLine;

// Text laid out once in a box (as the wrapped drawString lays it out) for
// measuring and drawing again without laying it out again; labels keep one.
// The text's colour comes from the context when drawn. Thread of its maker.
class StringLayout {
 public:
  StringLayout(std::string_view text, const Font& font, Size box, LineBreakMode mode,
               TextAlignment alignment = TextAlignment::Left);
  ~StringLayout();
  StringLayout(const StringLayout&) = delete;
  StringLayout& operator=(const StringLayout&) = delete;

  // The same layout, from the calling thread's cache of recent layouts when
  // one was made from the same text, font, width, mode and alignment and
  // fits the box the same way (a text measured and then drawn, or shown on
  // many screens, is laid out once).
  static std::shared_ptr<const StringLayout> shared(std::string_view text, const Font& font,
                                                    Size box, LineBreakMode mode,
                                                    TextAlignment alignment = TextAlignment::Left);

  // What drawString returns for the same arguments.
  Size size() const { return size_; }
  // Draws with the box's top-left corner at `origin`.
  void draw(Context& ctx, Point origin) const;

 private:
  std::vector<TextLine> lines_;
  std::vector<Point> origins_;
  double lineHeight_ = 0;
  double ascender_ = 0;
  Size size_;
  // Every character was laid out and none cut: the layout holds for any box
  // of the same width with room for its lines.
  bool complete_ = false;
  // The bottom of the last line as laid out.
  double bottom_ = 0;
};

}  // namespace gfx
