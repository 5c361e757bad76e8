#include "platform/gfx/string_drawing.h"

#include <cmath>

#include "platform/gfx/text_layout.h"

namespace gfx {

namespace {

AttributedString styled(std::string_view text, const Font& font, LineBreakMode mode,
                        TextAlignment alignment) {
  ParagraphStyle ps;
  ps.lineBreakMode = mode;
  ps.alignment = alignment;
  Attributes a;
  a.emplace(kFontAttributeName, font);
  a.emplace(kParagraphStyleAttributeName, ps);
  a.emplace(kForegroundColorFromContextAttributeName, base::Value(true));
  return AttributedString(text, std::move(a));
}

bool truncates(LineBreakMode m) {
  return m == LineBreakMode::TruncateHead || m == LineBreakMode::TruncateMiddle ||
         m == LineBreakMode::TruncateTail;
}

TruncationType truncationType(LineBreakMode m) {
  return m == LineBreakMode::TruncateHead     ? TruncationType::Start
         : m == LineBreakMode::TruncateMiddle ? TruncationType::Middle
                                              : TruncationType::End;
}

double ceilWidth(double w) { return std::ceil(w - 1e-6); }

// The lines to show of `text` in a box, the last one truncated when the mode
// asks and text remains.
struct Block {
  std::vector<TextLine> lines;
  std::vector<Point> origins;
  double height = 0;
};

Block layoutBlock(const AttributedString& s, const Font& font, Size box, LineBreakMode mode) {
  Block b;
  if (s.length() == 0) return b;
  Framesetter fs(s);
  // Lines stand a font's line height apart, so the box holds that many of
  // them even where a fallback font (emoji) makes a line a little taller.
  double lh = font.lineHeight();
  double fit = std::max(1.0, std::floor((box.height + 0.02) / lh));
  double room = box.height < Framesetter::kUnlimited / 2 ? (fit + 1) * lh * 1.5 : box.height;
  TextFrame frame = fs.createFrame(Range{0, 0}, Rect(0, 0, box.width, room));
  b.lines = frame.lines();
  b.origins = frame.lineOrigins();
  if (static_cast<double>(b.lines.size()) > fit) {
    b.lines.resize(static_cast<std::size_t>(fit));
    b.origins.resize(static_cast<std::size_t>(fit));
  }
  if (b.lines.empty()) return b;
  if (truncates(mode) && b.lines.back().range().end() < s.length()) {
    TextLine& last = b.lines.back();
    std::int64_t at = std::max<std::int64_t>(last.range().location, last.range().end() - 1);
    AttributedString token("\u2026", s.attributesAt(std::min(at, s.length() - 1)));
    // Force the cut: treat the rest of the text as part of the last line.
    AttributedString rest =
        s.substring(Range{last.range().location, s.length() - last.range().location});
    for (std::int64_t i = 0; i < rest.length(); ++i) {
      char16_t c = rest.utf16()[static_cast<std::size_t>(i)];
      if (c == u'\n' || c == u'\r') rest.replaceCharacters(Range{i, 1}, " ");
    }
    TextLine whole = TextLine::create(rest);
    auto cut = whole.truncated(box.width, truncationType(mode), TextLine::create(token));
    if (cut) {
      double flush = 0;
      if (auto ps = paragraphStyleAttribute(s.attributesAt(0))) {
        flush = ps->alignment == TextAlignment::Center  ? 0.5
                : ps->alignment == TextAlignment::Right ? 1.0
                                                        : 0.0;
      }
      b.origins.back().x = cut->penOffsetForFlush(flush, box.width);
      last = *cut;
    }
  }
  // Whole lines of the font's line height.
  b.height = static_cast<double>(b.lines.size()) * std::ceil(font.lineHeight());
  return b;
}

}  // namespace

Size sizeWithFont(std::string_view text, const Font& font) {
  if (text.empty()) return {0, 0};
  TextLine line = TextLine::create(styled(text, font, LineBreakMode::Clip, TextAlignment::Left));
  return {ceilWidth(line.width()), std::ceil(font.lineHeight())};
}

Size sizeWithFont(std::string_view text, const Font& font, double width, LineBreakMode mode) {
  if (text.empty()) return {0, 0};
  AttributedString s = styled(text, font, mode, TextAlignment::Left);
  TextLine line = TextLine::create(s);
  double w = line.width();
  if (w > width && truncates(mode)) {
    AttributedString token("\u2026", s.attributesAt(0));
    if (auto cut = line.truncated(width, truncationType(mode), TextLine::create(token))) {
      w = cut->width() - cut->trailingWhitespaceWidth();
    }
  }
  return {std::min(ceilWidth(w), std::max(0.0, width)), std::ceil(font.lineHeight())};
}

Size sizeWithFont(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
  if (text.empty()) return {0, 0};
  AttributedString s = styled(text, font, mode, TextAlignment::Left);
  Block b = layoutBlock(s, font, constraint, mode);
  double w = 0;
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    w = std::max(w, b.origins[i].x + b.lines[i].width() - b.lines[i].trailingWhitespaceWidth());
  }
  return {std::min(ceilWidth(w), constraint.width), b.height};
}

Size drawString(Context& ctx, std::string_view text, Point point, const Font& font) {
  if (text.empty()) return {0, 0};
  TextLine line = TextLine::create(styled(text, font, LineBreakMode::Clip, TextAlignment::Left));
  double lh = std::ceil(font.lineHeight());
  // The baseline sits where the font's ascender puts it within the line box.
  line.draw(ctx, Point{point.x, point.y + font.ascender()});
  return {ceilWidth(line.width()), lh};
}

Size drawString(Context& ctx, std::string_view text, const Rect& rect, const Font& font,
                LineBreakMode mode, TextAlignment alignment) {
  if (text.empty()) return {0, 0};
  Rect r = rect.standardized();
  StringLayout layout(text, font, r.size, mode, alignment);
  layout.draw(ctx, r.origin);
  return layout.size();
}

StringLayout::StringLayout(std::string_view text, const Font& font, Size box, LineBreakMode mode,
                           TextAlignment alignment)
    : lineHeight_(std::ceil(font.lineHeight())), ascender_(font.ascender()) {
  if (text.empty()) return;
  Block b = layoutBlock(styled(text, font, mode, alignment), font, box, mode);
  double w = 0;
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    w = std::max(w, b.origins[i].x + b.lines[i].width() - b.lines[i].trailingWhitespaceWidth());
  }
  lines_ = std::move(b.lines);
  origins_ = std::move(b.origins);
  size_ = {std::min(ceilWidth(w), box.width), b.height};
}

StringLayout::~StringLayout() = default;

void StringLayout::draw(Context& ctx, Point origin) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    double y = origin.y + static_cast<double>(i) * lineHeight_ + ascender_;
    lines_[i].draw(ctx, Point{origin.x + origins_[i].x, y});
  }
}

}  // namespace gfx
