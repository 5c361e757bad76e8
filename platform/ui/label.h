#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/string_drawing.h"
#include "platform/gfx/text_layout.h"
#include "platform/ui/view.h"

namespace ui {

// A view that shows a text in one font and colour: aligned, wrapped to a
// number of lines (0: as many as fit), cut by the line break mode, and
// centred vertically. Main thread.
class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);

  const std::string& text() const { return text_; }
  // Replaces any attributed text.
  void setText(std::string text);
  // Styled text; ranges without a font or colour take the label's. Setting
  // it sets the plain text to its characters.
  const std::optional<gfx::AttributedString>& attributedText() const { return attributedText_; }
  void setAttributedText(std::optional<gfx::AttributedString> text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> c);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode m);
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int n);
  std::optional<Color> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> c);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s);

  // Shrinking the font, down to a minimum, until the text fits the width
  // (one line) or the lines (several).
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool a);
  // The smallest point size when shrinking (0: no minimum of its own).
  double minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(double size);
  // The smallest scale of the font when shrinking (0: unset); it wins
  // over the minimum font size when set.
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double factor);
  // The font the text is drawn in at the current bounds.
  Font effectiveFont() const;

  // The rectangle the text takes in `bounds` with at most `lines` lines (0: any).
  Rect textRectForBounds(const Rect& bounds, int lines) const;
  Size sizeThatFits(Size size) const override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;
  bool hasContentToDraw() const override;
  bool drawsStraightSafely() const override { return true; }

  // Times the label has laid its text out for drawing; layouts are kept
  // until the text, the font or the room for it changes (tests).
  int textLayoutCount() const { return textLayouts_; }

 private:
  // Plain text laid out in a box, with what it was laid out from.
  struct PlainLayout {
    std::string text;
    std::optional<Font> font;
    Size box;
    LineBreakMode mode = LineBreakMode::WordWrap;
    TextAlignment alignment = TextAlignment::Left;
    std::shared_ptr<const gfx::StringLayout> layout;
  };
  const gfx::StringLayout& plainLayout(PlainLayout& cache, const Font& font, Size box);
  void textChanged();

  // The attributed text with the label's font (scaled to `font`) and colour
  // filled in where it has none.
  std::optional<gfx::AttributedString> styled(const Font& font, const Color& color) const;
  Size measure(const Font& font, Size constraint, int lines) const;
  bool fits(const Font& font, Size size) const;

  std::string text_;
  std::optional<gfx::AttributedString> attributedText_;
  bool adjustsFontSize_ = false;
  double minimumFontSize_ = 0;
  double minimumScaleFactor_ = 0;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::blackColor();
  std::optional<Color> highlightedTextColor_;
  bool highlighted_ = false;
  bool enabled_ = true;
  TextAlignment alignment_ = TextAlignment::Left;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
  int numberOfLines_ = 1;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
  PlainLayout measured_;
  PlainLayout drawn_;
  // Attributed text: the frame drawn last, for the generation and rectangle.
  std::optional<gfx::TextFrame> frame_;
  std::uint64_t frameGeneration_ = 0;
  std::uint64_t generation_ = 1;
  int textLayouts_ = 0;
};

}  // namespace ui
