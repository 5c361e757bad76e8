#include "platform/gfx/string_drawing.h"

#include <cmath>
#include <list>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "platform/base/text.h"
#include "platform/gfx/text_internal.h"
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
  bool complete = false;  // every character laid out, none cut
  double bottom = 0;      // of the last line laid out
};

// How many lines a box holds, and the height its text is laid out in.
struct Room {
  double fit;
  double height;
};

Room roomFor(const Font& font, Size box) {
  // Lines stand a font's line height apart, so the box holds that many of
  // them even where a fallback font (emoji) makes a line a little taller.
  double lh = font.lineHeight();
  double fit = std::max(1.0, std::floor((box.height + 0.02) / lh));
  return {fit, box.height < Framesetter::kUnlimited / 2 ? (fit + 1) * lh * 1.5 : box.height};
}

Block layoutBlock(const AttributedString& s, const Font& font, Size box, LineBreakMode mode) {
  Block b;
  if (s.length() == 0) return b;
  Framesetter fs(s);
  const Room room = roomFor(font, box);
  const double fit = room.fit;
  TextFrame frame = fs.createFrame(Range{0, 0}, Rect(0, 0, box.width, room.height));
  b.lines = frame.lines();
  b.origins = frame.lineOrigins();
  if (static_cast<double>(b.lines.size()) > fit) {
    b.lines.resize(static_cast<std::size_t>(fit));
    b.origins.resize(static_cast<std::size_t>(fit));
  }
  if (b.lines.empty()) return b;
  b.complete = b.lines.back().range().end() >= s.length();
  b.bottom = b.origins.back().y + b.lines.back().descent();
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

// One-line sizes the calling thread measured (a button title, a tab's, on
// every page that shows it), dropped when the fonts are pinned again or
// when there are many.
struct LineKey {
  std::string text;
  std::string font;
  double size;
  double width;  // -1: no limit
  LineBreakMode mode;
  bool operator<(const LineKey& o) const {
    return std::tie(text, font, size, width, mode) <
           std::tie(o.text, o.font, o.size, o.width, o.mode);
  }
};

std::map<LineKey, Size>& lineSizes() {
  thread_local std::map<LineKey, Size> sizes;
  thread_local int generation = -1;
  if (generation != internal::fontGeneration() || sizes.size() > 512) {
    sizes.clear();
    generation = internal::fontGeneration();
  }
  return sizes;
}

Size measureLine(std::string_view text, const Font& font, double width, LineBreakMode mode) {
  if (width < 0) {
    TextLine line = TextLine::create(styled(text, font, LineBreakMode::Clip, TextAlignment::Left));
    return {ceilWidth(line.width()), std::ceil(font.lineHeight())};
  }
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

Size cachedLine(std::string_view text, const Font& font, double width, LineBreakMode mode) {
  auto& sizes = lineSizes();
  LineKey key{std::string(text), font.fontName(), font.pointSize(), width, mode};
  if (auto it = sizes.find(key); it != sizes.end()) return it->second;
  const Size size = measureLine(text, font, width, mode);
  sizes.emplace(std::move(key), size);
  return size;
}

}  // namespace

Size sizeWithFont(std::string_view text, const Font& font) {
  if (text.empty()) return {0, 0};
  return cachedLine(text, font, -1, LineBreakMode::Clip);
}

Size sizeWithFont(std::string_view text, const Font& font, double width, LineBreakMode mode) {
  if (text.empty()) return {0, 0};
  return cachedLine(text, font, std::max(0.0, width), mode);
}

Size sizeWithFont(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
  if (text.empty()) return {0, 0};
  return StringLayout::shared(text, font, constraint, mode)->size();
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
  complete_ = b.complete;
  bottom_ = b.bottom;
}

namespace {

// What a layout is made from. A complete layout is kept under fit -1: it
// serves every box of its width that holds its lines.
struct LayoutKey {
  std::string text;
  std::string font;
  double size;
  double width;
  double fit;
  LineBreakMode mode;
  TextAlignment alignment;
  bool operator<(const LayoutKey& o) const {
    return std::tie(text, font, size, width, fit, mode, alignment) <
           std::tie(o.text, o.font, o.size, o.width, o.fit, o.mode, o.alignment);
  }
};

// The calling thread's most recently used layouts, dropped when the fonts
// are pinned again.
class LayoutCache {
 public:
  static LayoutCache& current() {
    thread_local LayoutCache cache;
    const int generation = internal::fontGeneration();
    if (cache.generation_ != generation) {
      cache.index_.clear();
      cache.order_.clear();
      cache.generation_ = generation;
    }
    return cache;
  }

  std::shared_ptr<const StringLayout> find(const LayoutKey& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  void put(LayoutKey key, std::shared_ptr<const StringLayout> layout) {
    if (auto it = index_.find(key); it != index_.end()) {
      order_.erase(it->second);
      index_.erase(it);
    }
    order_.emplace_front(key, std::move(layout));
    index_.emplace(std::move(key), order_.begin());
    if (order_.size() > kCapacity) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  static constexpr std::size_t kCapacity = 128;
  using Entry = std::pair<LayoutKey, std::shared_ptr<const StringLayout>>;
  std::list<Entry> order_;
  std::map<LayoutKey, std::list<Entry>::iterator> index_;
  int generation_ = -1;
};

}  // namespace

std::shared_ptr<const StringLayout> StringLayout::shared(std::string_view text, const Font& font,
                                                         Size box, LineBreakMode mode,
                                                         TextAlignment alignment) {
  if (text.empty()) return std::make_shared<const StringLayout>(text, font, box, mode, alignment);
  const Room room = roomFor(font, box);
  LayoutCache& cache = LayoutCache::current();
  LayoutKey key{std::string(text), font.fontName(), font.pointSize(), box.width, -1, mode, alignment};
  // A complete layout is the same in any box that holds all its lines
  // (the layout stops at the first line whose bottom leaves the room).
  if (auto whole = cache.find(key);
      whole && static_cast<double>(whole->lines_.size()) <= room.fit &&
      whole->bottom_ <= room.height + 1e-6)
    return whole;
  key.fit = room.fit;
  if (auto cut = cache.find(key)) return cut;
  auto made = std::make_shared<const StringLayout>(text, font, box, mode, alignment);
  if (made->complete_) key.fit = -1;
  cache.put(std::move(key), made);
  return made;
}

StringLayout::~StringLayout() = default;

void StringLayout::draw(Context& ctx, Point origin) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    double y = origin.y + static_cast<double>(i) * lineHeight_ + ascender_;
    lines_[i].draw(ctx, Point{origin.x + origins_[i].x, y});
  }
}

void warmFonts(const std::vector<Font>& fonts, std::string_view text, double scale) {
  if (fonts.empty() || scale <= 0 || !base::isValidUTF8(text)) return;
  // Each character once, in short runs: glyphs that fall outside a bitmap
  // are dropped before they are rasterised, so every run gets a bitmap of
  // its own size, and the runs keep those bitmaps small.
  constexpr std::size_t kRun = 24;
  std::set<std::string_view> seen;
  std::vector<std::string> runs(1);
  std::size_t inRun = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    const std::string_view ch = text.substr(i, n);
    i += n;
    if (static_cast<unsigned char>(ch[0]) < 0x20 || !seen.insert(ch).second) continue;
    if (inRun == kRun) {
      runs.emplace_back();
      inRun = 0;
    }
    runs.back() += ch;
    ++inRun;
  }
  for (const Font& font : fonts)
    for (const std::string& run : runs) {
      if (run.empty()) continue;
      const Size size = sizeWithFont(run, font);
      if (auto ctx = Context::createBitmap(size, scale)) drawString(*ctx, run, Point{0, 0}, font);
    }
}

}  // namespace gfx
