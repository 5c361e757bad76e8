/*
 * A view that draws plain or attributed text, vertically centred in its bounds, and can shrink its
 * font to fit. Every setter that changes layout bumps a generation counter and asks for a redraw.
 * Drawing rebuilds the cached attributed frame only when the generation or target rect changed.
 * Plain text reuses two layout caches keyed on text, font, box, line-break mode and alignment.
 * Measurement treats a zero width or zero line count as unbounded.
 */
#include "platform/ui/label.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/gfx/string_drawing.h"
#include "platform/gfx/text_layout.h"

namespace ui {

namespace {
// The limit used for a width or height that has no bound.
constexpr double kHuge = 1e7;
}

Label::Label() : Label(Rect()) {}

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setContentMode(ContentMode::Redraw);
}

// drawRect compares frameGeneration_ to this counter to decide whether its cached attributed frame
// is stale.
void Label::textChanged() {
  ++generation_;
  setNeedsDisplay();
}

const gfx::StringLayout& Label::plainLayout(PlainLayout& cache, const Font& font, Size box) {
  // All six inputs must match for the cached layout to be reused; any difference builds a new
  // shared layout and counts it in textLayouts_.
  if (!cache.layout || cache.text != text_ || cache.font != font || cache.box != box ||
      cache.mode != lineBreakMode_ || cache.alignment != alignment_) {
    cache.layout = gfx::StringLayout::shared(text_, font, box, lineBreakMode_, alignment_);
    cache.text = text_;
    cache.font = font;
    cache.box = box;
    cache.mode = lineBreakMode_;
    cache.alignment = alignment_;
    ++textLayouts_;
  }
  return *cache.layout;
}

void Label::setText(std::string text) {
  // A reused cell sets many of its texts again unchanged: nothing to redraw.
  if (!attributedText_ && text == text_) return;
  text_ = std::move(text);
  attributedText_.reset();
  textChanged();
}
void Label::setAttributedText(std::optional<gfx::AttributedString> text) {
  // text_ mirrors the attributed characters so emptiness checks and plain measuring work for both
  // kinds of text.
  text_ = text ? text->string() : std::string();
  attributedText_ = std::move(text);
  textChanged();
}
void Label::setAdjustsFontSizeToFitWidth(bool a) {
  adjustsFontSize_ = a;
  textChanged();
}
void Label::setMinimumFontSize(double size) {
  minimumFontSize_ = std::max(0.0, size);
  textChanged();
}
void Label::setMinimumScaleFactor(double factor) {
  minimumScaleFactor_ = std::clamp(factor, 0.0, 1.0);
  textChanged();
}

std::optional<gfx::AttributedString> Label::styled(const Font& font, const Color& color) const {
  if (!attributedText_) return std::nullopt;
  gfx::AttributedString out = *attributedText_;
  // Run fonts scale by the ratio of the requested font to the label's font, e.g. font_ 20 pt and
  // font 15 pt give 0.75, turning a 16 pt run into 12 pt. Runs with no font take `font`, and runs
  // with no colour take `color`.
  double scale = font_.pointSize() > 0 ? font.pointSize() / font_.pointSize() : 1;
  attributedText_->enumerateAttributes(gfx::Range{0, out.length()}, [&](gfx::Range r,
                                                                        const gfx::Attributes& a) {
    auto f = gfx::fontAttribute(a);
    out.addAttribute(gfx::kFontAttributeName, f ? f->withSize(f->pointSize() * scale) : font, r);
    if (!gfx::colorAttribute(a, gfx::kForegroundColorAttributeName))
      out.addAttribute(gfx::kForegroundColorAttributeName, color, r);
  });
  return out;
}

Size Label::measure(const Font& font, Size constraint, int lines) const {
  if (text_.empty()) return Size{0, 0};
  double width = constraint.width > 0 ? constraint.width : kHuge;
  // With a line count, the height allows just over that many lines; without one it is unbounded.
  double height = lines > 0 ? lines * font.lineHeight() + 0.01 : kHuge;
  if (attributedText_) {
    gfx::Framesetter fs(*styled(font, textColor_));
    // One attributed line is laid out with unlimited width so it never wraps.
    double w = lines == 1 ? gfx::Framesetter::kUnlimited : width;
    Size s = fs.suggestFrameSize(gfx::Range{0, 0}, Size{w, height});
    return Size{std::ceil(s.width), std::ceil(s.height)};
  }
  if (lines == 1) return gfx::sizeWithFont(text_, font);
  return gfx::sizeWithFont(text_, font, Size{width, height}, lineBreakMode_);
}

bool Label::fits(const Font& font, Size size) const {
  // One line fits when its unwrapped width fits. Otherwise the wrapped height must fit within both
  // the bounds and the line limit.
  if (numberOfLines_ == 1) return measure(font, Size{0, 0}, 1).width <= size.width;
  // Every line of the wrapped text must fit in the lines and the height.
  double limit = size.height;
  if (numberOfLines_ > 0) limit = std::min(limit, numberOfLines_ * font.lineHeight() + 0.01);
  return measure(font, Size{size.width, 0}, 0).height <= limit;
}

Font Label::effectiveFont() const {
  if (!adjustsFontSize_ || text_.empty()) return font_;
  Size size = bounds().size;
  double pt = font_.pointSize();
  // A scale factor wins over a minimum font size, which is capped at the current size; without
  // either the floor is 1 pt.
  double minimum = minimumScaleFactor_ > 0 ? pt * minimumScaleFactor_
                   : minimumFontSize_ > 0  ? std::min(minimumFontSize_, pt)
                                           : 1;
  // Steps down by half points. E.g. 17 pt with factor 0.5 tries 17, 16.5 … 9, then returns 8.5
  // untried if nothing larger fits.
  for (double s = pt; s > minimum; s -= 0.5) {
    Font f = font_.withSize(s);
    if (fits(f, size)) return f;
  }
  return font_.withSize(minimum);
}
void Label::setFont(const Font& font) {
  font_ = font;
  textChanged();
}
void Label::setTextColor(const Color& c) {
  textColor_ = c;
  textChanged();
}
void Label::setHighlightedTextColor(std::optional<Color> c) {
  highlightedTextColor_ = std::move(c);
  textChanged();
}
void Label::setHighlighted(bool h) {
  highlighted_ = h;
  textChanged();
}
void Label::setEnabled(bool e) {
  enabled_ = e;
  textChanged();
}
void Label::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  textChanged();
}
void Label::setLineBreakMode(LineBreakMode m) {
  lineBreakMode_ = m;
  textChanged();
}
void Label::setNumberOfLines(int n) {
  // Negative counts become 0, which means unlimited lines.
  numberOfLines_ = n < 0 ? 0 : n;
  textChanged();
}
void Label::setShadowColor(std::optional<Color> c) {
  shadowColor_ = std::move(c);
  // The shadow enters neither cached layout, so the generation is left unchanged.
  setNeedsDisplay();
}
void Label::setShadowOffset(Size s) {
  shadowOffset_ = s;
  setNeedsDisplay();
}

Rect Label::textRectForBounds(const Rect& bounds, int lines) const {
  if (text_.empty()) return Rect(bounds.origin, Size{0, 0});
  if (attributedText_) {
    Font f = effectiveFont();
    Size s = measure(f, bounds.size, lines);
    s.width = std::min(s.width, bounds.size.width);
    s.height = std::min(s.height, std::max(bounds.size.height, f.lineHeight()));
    return Rect(bounds.origin, s);
  }
  double maxHeight = bounds.size.height;
  // The text rect is cut to the line limit but kept at least one line tall, and never wider than
  // the bounds.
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
  // Measured with font_, not the shrunk effective font.
  if (attributedText_) return measure(font_, size, numberOfLines_);
  if (numberOfLines_ == 1) return gfx::sizeWithFont(text_, font_);
  double width = size.width > 0 ? size.width : kHuge;
  double height = numberOfLines_ > 0 ? numberOfLines_ * font_.lineHeight() + 0.01 : kHuge;
  return gfx::sizeWithFont(text_, font_, Size{width, height}, lineBreakMode_);
}

bool Label::hasContentToDraw() const {
  // Subclasses may draw more than the text.
  return !text_.empty() || typeid(*this) != typeid(Label);
}

void Label::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  if (text_.empty()) return;
  Font font = effectiveFont();
  Rect b = bounds();
  Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
  // Disabled text is drawn at half its colour's alpha.
  if (!enabled_) color = color.withAlpha(color.alpha() * 0.5);
  if (attributedText_) {
    Size t = measure(font, b.size, numberOfLines_);
    t.height = std::min(t.height, std::max(b.size.height, font.lineHeight()));
    // Vertically centred in the bounds; the full width for the alignment.
    Rect r(b.origin.x, b.origin.y + std::floor((b.size.height - t.height) / 2), b.size.width,
           t.height);
    // The frame is rebuilt when the text changed (generation) or the centred rect moved or
    // resized.
    if (!frame_ || frameGeneration_ != generation_ || frame_->rect() != r.standardized()) {
      auto text = styled(font, color);
      // Because styled keeps colours already set on runs, the highlighted colour is laid over the
      // whole range so it replaces them.
      if (highlighted_ && highlightedTextColor_)
        text->addAttribute(gfx::kForegroundColorAttributeName, color,
                           gfx::Range{0, text->length()});
      frame_ = gfx::Framesetter(*text).createFrame(gfx::Range{0, 0}, r);
      frameGeneration_ = generation_;
      ++textLayouts_;
    }
    frame_->draw(ctx);
    return;
  }
  double maxHeight = b.size.height;
  if (numberOfLines_ > 0)
    maxHeight = std::min(maxHeight, numberOfLines_ * font.lineHeight() + 0.01);
  // measured_ holds the layout in the bounds-wide, line-limited box; its size sets the centred
  // rect r.
  Size t = plainLayout(measured_, font, Size{b.size.width, maxHeight}).size();
  t.height = std::min(t.height, std::max(b.size.height, font.lineHeight()));
  // Vertically centred in the bounds; the full width for the alignment.
  Rect r(b.origin.x, b.origin.y + std::floor((b.size.height - t.height) / 2), b.size.width,
         t.height);
  // One line shows the same cut in either box: the measured layout will do.
  const gfx::StringLayout& layout =
      numberOfLines_ == 1 ? *measured_.layout : plainLayout(drawn_, font, r.size);
  // The shadow is drawn first, at the offset, so the text lies on top of it.
  if (shadowColor_ && !shadowColor_->isClear()) {
    ctx.setFillColor(*shadowColor_);
    layout.draw(ctx, Point{r.origin.x + shadowOffset_.width, r.origin.y + shadowOffset_.height});
  }
  ctx.setFillColor(color);
  layout.draw(ctx, r.origin);
}

}  // namespace ui
