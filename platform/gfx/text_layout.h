#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gfx/attributed_string.h"
#include "platform/gfx/context.h"
#include "platform/gfx/geometry.h"

namespace gfx {

// Text layout over pango. Coordinates are points with y growing down; a line's
// origin is the left end of its baseline, relative to the top-left corner of
// the frame's rectangle. All indices are UTF-16 units of the attributed
// string the layout was made from. Text without a font attribute uses the
// system font of 12 points; without a colour, black. Paragraphs (split at
// line feeds) each follow the paragraph style of their first character.
// Lines, frames and framesetters hold the making thread's font objects: use
// them on the thread that made them (any thread may make its own). A line
// cut by truncated() keeps the original range; its runs index the cut text.

// A run of glyphs sharing one set of attributes, within a line.
struct GlyphRun {
  Range range;
  Attributes attributes;
  double x = 0;      // from the line's origin
  double width = 0;  // typographic width
  double ascent = 0;
  double descent = 0;  // positive, below the baseline
};

enum class TruncationType { Start = 0, End = 1, Middle = 2 };

class TextLine {
 public:
  // One line of the whole string, unwrapped (for truncation tokens).
  static TextLine create(const AttributedString& text);

  Range range() const { return range_; }
  const std::vector<GlyphRun>& runs() const { return runs_; }
  // Typographic bounds.
  double width() const { return width_; }
  double ascent() const { return ascent_; }
  double descent() const { return descent_; }  // positive
  double leading() const { return leading_; }
  // Width without trailing whitespace.
  double trailingWhitespaceWidth() const { return trailingWhitespace_; }

  // The string index of the caret nearest to x (from the line origin): never
  // inside a grapheme cluster (emoji pairs, combining marks).
  std::int64_t stringIndexForPosition(double x) const;
  // x of the caret before the given index, from the line origin.
  double offsetForStringIndex(std::int64_t index) const;
  // x at which to draw the line so that `flushFactor` (0 left, 0.5 centre,
  // 1 right) of the free space within `width` lies before it.
  double penOffsetForFlush(double flushFactor, double width) const;

  // This line cut to fit `width` with the token placed at the start, middle
  // or end; nullopt when not even the token fits. A line that fits already
  // is returned unchanged.
  std::optional<TextLine> truncated(double width, TruncationType type, const TextLine& token) const;

  // Draws the line with its baseline origin at `origin` (context space).
  void draw(Context& ctx, Point origin) const;

  struct Impl;

 private:
  friend struct TextLineAccess;
  std::shared_ptr<const Impl> impl_;
  Range range_;
  std::vector<GlyphRun> runs_;
  double width_ = 0, ascent_ = 0, descent_ = 0, leading_ = 0, trailingWhitespace_ = 0;
};

class TextFrame {
 public:
  const std::vector<TextLine>& lines() const { return lines_; }
  // Baseline origins of the lines, relative to the frame rectangle's top left.
  const std::vector<Point>& lineOrigins() const { return origins_; }
  // The characters that were laid out in the frame (lines that fit).
  Range visibleRange() const { return visible_; }
  const Rect& rect() const { return rect_; }
  // Draws every line at rect.origin + its origin.
  void draw(Context& ctx) const;

 private:
  friend class Framesetter;
  std::vector<TextLine> lines_;
  std::vector<Point> origins_;
  Range visible_;
  Rect rect_;
};

// Lays out an attributed string into frames. Keeps a copy of the string.
class Framesetter {
 public:
  explicit Framesetter(AttributedString text);
  const AttributedString& text() const { return text_; }

  // The lines of `range` wrapped to rect's width, as many as fit in its
  // height (a line fits when its bottom is within the height; the first line
  // is always laid out). A range of length 0 means to the end of the text.
  TextFrame createFrame(Range range, const Rect& rect) const;
  // Size the range needs within the constraints (use kUnlimited for no
  // limit); `fitRange` gets the characters that fit.
  Size suggestFrameSize(Range range, Size constraints, Range* fitRange = nullptr) const;

  static constexpr double kUnlimited = std::numeric_limits<float>::max();

 private:
  AttributedString text_;
};

}  // namespace gfx
