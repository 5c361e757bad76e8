#include "platform/ui/label.h"

#include <cmath>

#include "platform/gfx/string_drawing.h"

namespace ui {

namespace {
constexpr double kHuge = 1e7;
}

Label::Label() : Label(Rect()) {}

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setContentMode(ContentMode::Redraw);
}

void Label::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}
void Label::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}
void Label::setTextColor(const Color& c) {
  textColor_ = c;
  setNeedsDisplay();
}
void Label::setHighlightedTextColor(std::optional<Color> c) {
  highlightedTextColor_ = std::move(c);
  setNeedsDisplay();
}
void Label::setHighlighted(bool h) {
  highlighted_ = h;
  setNeedsDisplay();
}
void Label::setEnabled(bool e) {
  enabled_ = e;
  setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}
void Label::setLineBreakMode(LineBreakMode m) {
  lineBreakMode_ = m;
  setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
  numberOfLines_ = n < 0 ? 0 : n;
  setNeedsDisplay();
}
void Label::setShadowColor(std::optional<Color> c) {
  shadowColor_ = std::move(c);
  setNeedsDisplay();
}
void Label::setShadowOffset(Size s) {
  shadowOffset_ = s;
  setNeedsDisplay();
}

Rect Label::textRectForBounds(const Rect& bounds, int lines) const {
  if (text_.empty()) return Rect(bounds.origin, Size{0, 0});
  double maxHeight = bounds.size.height;
  if (lines > 0) maxHeight = std::min(maxHeight, lines * font_.lineHeight() + 0.01);
  Size s;
  if (lines == 1) {
    s = gfx::sizeWithFont(text_, font_, bounds.size.width, lineBreakMode_);
  } else {
    s = gfx::sizeWithFont(text_, font_, Size{bounds.size.width, maxHeight}, lineBreakMode_);
  }
  s.width = std::min(s.width, bounds.size.width);
  s.height = std::min(s.height, std::max(maxHeight, font_.lineHeight()));
  return Rect(bounds.origin, s);
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return Size{0, 0};
  if (numberOfLines_ == 1) return gfx::sizeWithFont(text_, font_);
  double width = size.width > 0 ? size.width : kHuge;
  double height = numberOfLines_ > 0 ? numberOfLines_ * font_.lineHeight() + 0.01 : kHuge;
  return gfx::sizeWithFont(text_, font_, Size{width, height}, lineBreakMode_);
}

void Label::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  if (text_.empty()) return;
  Rect b = bounds();
  Rect t = textRectForBounds(b, numberOfLines_);
  // Vertically centred in the bounds; the full width for the alignment.
  Rect r(b.origin.x, b.origin.y + std::floor((b.size.height - t.size.height) / 2), b.size.width,
         t.size.height);
  Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
  if (!enabled_) color = color.withAlpha(color.alpha() * 0.5);
  LineBreakMode mode = lineBreakMode_;
  if (shadowColor_ && !shadowColor_->isClear()) {
    ctx.setFillColor(*shadowColor_);
    gfx::drawString(ctx, text_, r.offsetBy(shadowOffset_.width, shadowOffset_.height), font_, mode,
                    alignment_);
  }
  ctx.setFillColor(color);
  gfx::drawString(ctx, text_, r, font_, mode, alignment_);
}

}  // namespace ui
