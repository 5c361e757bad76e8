/*
 * Turns attributed UTF-16 text into pango layouts and wraps them as TextLine and TextFrame objects
 * for measuring, hit testing, truncating and drawing. makeParagraph converts one paragraph (or one
 * piece of a long one) to UTF-8, builds index maps between bytes, UTF-16 units and characters, and
 * turns each attribute run into pango attributes and paragraph settings. fillLine reads one pango
 * line into width, ascent, descent, trailing white space width and glyph runs split at attribute
 * changes. layOut cuts a range into paragraphs at line breaks, stacks their lines with the
 * paragraph style's spacing and line heights, and stops below the height limit; createFrame and
 * suggestFrameSize both build on it. Lines share their Paragraph through a shared_ptr and hold a
 * reference on their pango line, so a line stays valid after the frame that made it is gone.
 */
#include "platform/gfx/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gfx/text_internal.h"

namespace gfx {

namespace {

// Pango units per point: lengths are multiplied by this when handed to pango and divided by it
// when read back.
constexpr double kPango = PANGO_SCALE;

// Clamps to 0..1 and scales to 16 bits, e.g. 0.5 gives lround(32767.5) = 32768 and 1.7 gives
// 65535.
guint16 channel(double c) {
  return static_cast<guint16>(std::lround(std::clamp(c, 0.0, 1.0) * 65535));
}

// Pango attributes cover byte offsets into the UTF-8 text; the list takes ownership of the
// attribute.
void insertAttr(PangoAttrList* list, PangoAttribute* a, guint start, guint end) {
  a->start_index = start;
  a->end_index = end;
  pango_attr_list_insert(list, a);
}

// The RGB attribute always goes in; an alpha attribute is added only for colours that are not
// opaque.
void insertColor(PangoAttrList* list, const Color& c, guint start, guint end, bool background) {
  insertAttr(
      list,
      background
          ? pango_attr_background_new(channel(c.red()), channel(c.green()), channel(c.blue()))
          : pango_attr_foreground_new(channel(c.red()), channel(c.green()), channel(c.blue())),
      start, end);
  if (c.alpha() < 1) {
    // An alpha too small to reach 1 after scaling is kept at 1 instead of 0, e.g. 0.000001 gives
    // 1.
    guint16 a = std::max<guint16>(1, channel(c.alpha()));
    insertAttr(list,
               background ? pango_attr_background_alpha_new(a) : pango_attr_foreground_alpha_new(a),
               start, end);
  }
}

// A run with no font attribute is measured in the 12-point system font.
Font fontOf(const Attributes& a) {
  auto f = fontAttribute(a);
  return f ? *f : Font::systemFont(12);
}

}  // namespace

// One laid-out paragraph (or one unwrapped line): the pango layout and the
// index maps between its UTF-8 text and the UTF-16 indices of the source.
struct Paragraph {
  // Owned by the paragraph and released in the destructor; every TextLine made from it keeps the
  // paragraph alive through its shared_ptr.
  PangoLayout* layout = nullptr;
  // The text handed to pango; all pango indices are byte offsets into this string.
  std::string utf8;
  std::vector<int> byteOf;          // utf16 offset (0..n16) -> byte offset
  std::vector<std::int64_t> u16Of;  // byte offset (0..nbytes) -> utf16 offset
  std::vector<int> charOf;          // utf16 offset (0..n16) -> character index
  std::int64_t base = 0;            // utf16 index of the paragraph in the source
  AttributedString text;            // the paragraph's characters (no line feed)
  // Comes from the style passed to makeParagraph, or else from the first character's attributes.
  ParagraphStyle style;

  ~Paragraph() {
    if (layout) g_object_unref(layout);
  }

  // Every byte of a multi-byte character maps back to the UTF-16 unit where the character starts,
  // so a byte inside a character gives that character's index plus base.
  std::int64_t toU16(int byte) const {
    byte = std::clamp(byte, 0, static_cast<int>(utf8.size()));
    return base + u16Of[static_cast<std::size_t>(byte)];
  }
  // Character index (pango's log attribute index) of a byte offset.
  long toChar(int byte) const {
    byte = std::clamp(byte, 0, static_cast<int>(utf8.size()));
    return charOf[static_cast<std::size_t>(u16Of[static_cast<std::size_t>(byte)])];
  }
  // Takes a source index (base added); an index on the low half of a surrogate pair gives the byte
  // just past the pair.
  int toByte(std::int64_t u16) const {
    std::int64_t local = std::clamp<std::int64_t>(u16 - base, 0, text.length());
    return byteOf[static_cast<std::size_t>(local)];
  }
};

// The shared paragraph keeps the layout, and with it the line, alive; the line itself is
// referenced and released here.
struct TextLine::Impl {
  std::shared_ptr<Paragraph> para;
  PangoLayoutLine* line = nullptr;
  std::int64_t endIncludingBreak = 0;  // the line's range end (with its line feed)
  ~Impl() {
    if (line) pango_layout_line_unref(line);
  }
};

namespace {

// base is where the text starts in the source; singleLine gives one unwrapped line; style
// overrides the first character's paragraph style; continuation marks a later piece of a long
// paragraph and drops the first-line indent.
std::shared_ptr<Paragraph> makeParagraph(const AttributedString& text, std::int64_t base,
                                         double width, bool singleLine,
                                         const ParagraphStyle* style = nullptr,
                                         bool continuation = false) {
  auto p = std::make_shared<Paragraph>();
  p->text = text;
  p->base = base;
  const std::u16string& u = text.utf16();
  p->utf8 = toUTF8(u);
  // Index maps; a surrogate pair's second unit maps to the same byte as the first.
  p->byteOf.assign(u.size() + 1, 0);
  p->u16Of.assign(p->utf8.size() + 1, 0);
  p->charOf.assign(u.size() + 1, 0);
  {
    // UTF-8 lengths follow from the UTF-16 unit: below 0x80 one byte, below 0x800 two, else three;
    // a valid surrogate pair is four. E.g. u"aé" gives byteOf {0,1,3} and u16Of {0,1,1,2}.
    std::size_t byte = 0;
    int chars = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
      p->byteOf[i] = static_cast<int>(byte);
      p->charOf[i] = chars++;
      char16_t c = u[i];
      std::size_t len;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
          u[i + 1] <= 0xDFFF) {
        len = 4;
        // The low half of the pair points past the pair and gets the next character's index, while
        // its bytes map to the high half.
        p->byteOf[i + 1] = static_cast<int>(byte + 4);
        p->charOf[i + 1] = chars;
        for (std::size_t k = 0; k < len; ++k) p->u16Of[byte + k] = static_cast<std::int64_t>(i);
        byte += len;
        ++i;
        continue;
      }
      len = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
      for (std::size_t k = 0; k < len; ++k) p->u16Of[byte + k] = static_cast<std::int64_t>(i);
      byte += len;
    }
    // End entries make offset n16 and byte nbytes valid, so a range end maps without a special
    // case.
    p->byteOf[u.size()] = static_cast<int>(byte);
    p->charOf[u.size()] = chars;
    p->u16Of[byte] = static_cast<std::int64_t>(u.size());
  }
  if (style) {
    p->style = *style;
  } else if (text.length() > 0) {
    auto ps = paragraphStyleAttribute(text.attributesAt(0));
    if (ps) p->style = *ps;
  }

  PangoContext* ctx = internal::pangoContext();
  p->layout = pango_layout_new(ctx);
  pango_layout_set_text(p->layout, p->utf8.c_str(), static_cast<int>(p->utf8.size()));
  PangoAttrList* list = pango_attr_list_new();
  // The first character's font becomes the layout's default font below; it sets the line height
  // when the text is empty.
  Font first = text.length() > 0 ? fontOf(text.attributesAt(0)) : Font::systemFont(12);
  // Each attribute run is converted once; its UTF-16 range becomes a byte range through byteOf.
  text.enumerateAttributes(Range{0, text.length()}, [&](Range r, const Attributes& a) {
    guint b0 = static_cast<guint>(p->byteOf[static_cast<std::size_t>(r.location)]);
    guint b1 = static_cast<guint>(p->byteOf[static_cast<std::size_t>(r.end())]);
    PangoFontDescription* d = internal::newDescription(fontOf(a));
    insertAttr(list, pango_attr_font_desc_new(d), b0, b1);
    pango_font_description_free(d);
    // Text flagged to take its colour from the context gets no foreground attribute, so the cairo
    // source set in draw colours it; other text defaults to black.
    if (!valueAttribute(a, kForegroundColorFromContextAttributeName).boolValue()) {
      insertColor(list,
                  colorAttribute(a, kForegroundColorAttributeName).value_or(Color::blackColor()),
                  b0, b1, false);
    }
    if (auto bg = colorAttribute(a, kBackgroundColorAttributeName)) {
      insertColor(list, *bg, b0, b1, true);
    }
    // Style 9 gives a double underline; any other non-zero style a single one.
    if (int u = valueAttribute(a, kUnderlineStyleAttributeName).intValue(); u != 0) {
      insertAttr(list,
                 pango_attr_underline_new(u == 9 ? PANGO_UNDERLINE_DOUBLE : PANGO_UNDERLINE_SINGLE),
                 b0, b1);
      if (auto c = colorAttribute(a, kUnderlineColorAttributeName)) {
        insertAttr(list,
                   pango_attr_underline_color_new(channel(c->red()), channel(c->green()),
                                                  channel(c->blue())),
                   b0, b1);
      }
    }
    if (valueAttribute(a, kStrikethroughStyleAttributeName).intValue() != 0) {
      insertAttr(list, pango_attr_strikethrough_new(TRUE), b0, b1);
      if (auto c = colorAttribute(a, kStrikethroughColorAttributeName)) {
        insertAttr(list,
                   pango_attr_strikethrough_color_new(channel(c->red()), channel(c->green()),
                                                      channel(c->blue())),
                   b0, b1);
      }
    }
    if (double kern = valueAttribute(a, kKernAttributeName).doubleValue(); kern != 0) {
      // Kern in points becomes letter spacing in pango units, e.g. 1.5 gives 1536.
      insertAttr(list, pango_attr_letter_spacing_new(static_cast<int>(kern * kPango)), b0, b1);
    }
    if (int sup = valueAttribute(a, kSuperscriptAttributeName).intValue(); sup != 0) {
      // Rises a third of the point size, e.g. 12 pt and sup 1 gives 3.96 pt up; a negative sup
      // lowers by the same amount.
      double rise = fontOf(a).pointSize() * 0.33 * (sup > 0 ? 1 : -1);
      insertAttr(list, pango_attr_rise_new(static_cast<int>(rise * kPango)), b0, b1);
    }
  });
  // The layout keeps its own reference to the list, so dropping ours here does not free it.
  pango_layout_set_attributes(p->layout, list);
  pango_attr_list_unref(list);
  PangoFontDescription* fd = internal::newDescription(first);
  pango_layout_set_font_description(p->layout, fd);
  pango_font_description_free(fd);

  const ParagraphStyle& s = p->style;
  // An unwrapped line returns before wrap mode, alignment, width and indent are set, since none of
  // them apply to it.
  if (singleLine) {
    pango_layout_set_single_paragraph_mode(p->layout, TRUE);
    pango_layout_set_width(p->layout, -1);
    return p;
  }
  // Only CharWrap breaks anywhere; every other mode breaks at words and falls back to characters
  // for a word wider than the line.
  pango_layout_set_wrap(p->layout, s.lineBreakMode == LineBreakMode::CharWrap
                                       ? PANGO_WRAP_CHAR
                                       : PANGO_WRAP_WORD_CHAR);
  switch (s.alignment) {
    case TextAlignment::Center:
      pango_layout_set_alignment(p->layout, PANGO_ALIGN_CENTER);
      break;
    case TextAlignment::Right:
      pango_layout_set_alignment(p->layout, PANGO_ALIGN_RIGHT);
      break;
    // Justified keeps pango's default alignment and only turns justification on.
    case TextAlignment::Justified:
      pango_layout_set_justify(p->layout, TRUE);
      break;
    default:
      pango_layout_set_alignment(p->layout, PANGO_ALIGN_LEFT);
      break;
  }
  // Widths of half kUnlimited or more count as no limit.
  if (width < Framesetter::kUnlimited / 2) {
    // A positive tail indent is measured from the leading edge, otherwise from the box's end:
    // width 200, head 10, tail -20 gives 170; tail 150 gives 140. The result is kept at least one
    // pango unit so it stays a positive width.
    double avail =
        s.tailIndent > 0 ? s.tailIndent - s.headIndent : width + s.tailIndent - s.headIndent;
    pango_layout_set_width(p->layout, std::max(1, static_cast<int>(avail * kPango)));
  } else {
    pango_layout_set_width(p->layout, -1);
  }
  // The indent is relative to the head indent, which layOut adds to every line's x; a continuation
  // piece's first line is not the paragraph's first.
  if (!continuation) {
    pango_layout_set_indent(p->layout,
                            static_cast<int>((s.firstLineHeadIndent - s.headIndent) * kPango));
  }
  return p;
}

}  // namespace

// Fills a TextLine's private fields from an Impl; both line factories below go through it.
struct TextLineAccess {
  static TextLine make(std::shared_ptr<TextLine::Impl> impl, std::int64_t rangeEnd);
};

namespace {

// Measures one pango line of a paragraph.
// x (pango units, from the line's start) of the caret at byte `index`,
// found in the glyph runs alone: pango's own lookup counts characters from
// the start of the paragraph on every call, which is quadratic over a long
// paragraph. An index outside the line's runs is at its start or its end.
int lineIndexToX(PangoLayoutLine* line, const char* text, int index, bool trailing) {
  int x = 0;
  for (GSList* l = line->runs; l; l = l->next) {
    auto* gi = static_cast<PangoGlyphItem*>(l->data);
    int start = gi->item->offset, end = start + gi->item->length;
    // Inside this run the glyph string gives the x from the run's start, added to the widths of
    // the runs before it.
    if (index >= start && index < end) {
      int pos = 0;
      pango_glyph_string_index_to_x(gi->glyphs, const_cast<char*>(text + start), gi->item->length,
                                    &gi->item->analysis, index - start, trailing, &pos);
      return x + pos;
    }
    x += pango_glyph_string_get_width(gi->glyphs);
  }
  // Past the runs: on a left-to-right line the end is at the full width and the start at 0; on a
  // right-to-left line the two swap.
  bool rtl = line->resolved_dir == PANGO_DIRECTION_RTL;
  bool atEnd = index >= line->start_index + line->length;
  return atEnd != rtl ? x : 0;
}

// Ascent is positive above the baseline; the range runs from the line's first character to
// rangeEnd, which for a paragraph's last line includes its line feed.
void fillLine(const std::shared_ptr<Paragraph>& para, PangoLayoutLine* line, std::int64_t rangeEnd,
              std::vector<GlyphRun>& runs, Range& range, double& width, double& ascent,
              double& descent, double& trailing) {
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  width = logical.width / kPango;
  ascent = -logical.y / kPango;
  descent = (logical.height + logical.y) / kPango;
  std::int64_t start = para->toU16(line->start_index);
  range = Range{start, rangeEnd - start};
  // Trailing white space width.
  int nAttrs = 0;
  // Log attributes are indexed by character, hence the toChar conversions before the walk.
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(para->layout, &nAttrs);
  const char* textStart = para->utf8.c_str();
  int endByte = line->start_index + line->length;
  int lastInk = endByte;
  {
    // Walks back from the line's end only, so long paragraphs stay linear.
    long charStart = para->toChar(line->start_index);
    long c = para->toChar(endByte);
    const char* at = textStart + endByte;
    while (c > charStart && c - 1 < nAttrs && attrs[c - 1].is_white) {
      --c;
      at = g_utf8_prev_char(at);
    }
    lastInk = static_cast<int>(at - textStart);
  }
  // The white space width is the distance between the carets at the last ink and at the line's
  // end; abs covers right-to-left lines.
  if (lastInk < endByte) {
    int x0 = 0, x1 = 0;
    x0 = lineIndexToX(line, textStart, lastInk, false);
    x1 = lineIndexToX(line, textStart, endByte, false);
    // At the paragraph's end the end byte lies past every run, so the line's logical width is used
    // for that caret.
    if (endByte >= static_cast<int>(para->utf8.size())) x1 = logical.width;
    trailing = std::abs(x1 - x0) / kPango;
  } else {
    trailing = 0;
  }
  // Glyph runs, split further where the source attributes change.
  runs.clear();
  for (GSList* l = line->runs; l; l = l->next) {
    auto* gi = static_cast<PangoGlyphItem*>(l->data);
    int b0 = gi->item->offset, b1 = gi->item->offset + gi->item->length;
    PangoRectangle ink, log;
    pango_glyph_string_extents(gi->glyphs, gi->item->analysis.font, &ink, &log);
    // Ascent and descent come from the run's own font, so runs in a larger font report more
    // height.
    double runAscent = -log.y / kPango, runDescent = (log.height + log.y) / kPango;
    std::int64_t u0 = para->toU16(b0) - para->base, u1 = para->toU16(b1) - para->base;
    // A pango item that covers no UTF-16 unit gives no run.
    if (u1 <= u0) continue;
    para->text.enumerateAttributes(Range{u0, u1 - u0}, [&](Range r, const Attributes& a) {
      int x0 = 0, x1 = 0;
      int rb0 = para->byteOf[static_cast<std::size_t>(r.location)];
      int rb1 = para->byteOf[static_cast<std::size_t>(r.end())];
      x0 = lineIndexToX(line, textStart, rb0, false);
      // A caret at the item's end byte would fall into the next run, so the trailing edge of the
      // item's last character is used.
      if (rb1 >= b1) {
        // End of the item: the trailing edge of its last character.
        const char* lastChar = g_utf8_prev_char(textStart + rb1);
        x1 = lineIndexToX(line, textStart, static_cast<int>(lastChar - textStart), true);
      } else {
        x1 = lineIndexToX(line, textStart, rb1, false);
      }
      GlyphRun run;
      run.range = Range{para->base + r.location, r.length};
      run.attributes = a;
      // On right-to-left text x1 can be left of x0; min and abs give the left edge and a positive
      // width.
      run.x = std::min(x0, x1) / kPango;
      run.width = std::abs(x1 - x0) / kPango;
      run.ascent = runAscent;
      run.descent = runDescent;
      runs.push_back(std::move(run));
    });
  }
}

}  // namespace

// The Impl is moved in only after fillLine has read the paragraph and line through it.
TextLine TextLineAccess::make(std::shared_ptr<TextLine::Impl> impl, std::int64_t rangeEnd) {
  TextLine out;
  fillLine(impl->para, impl->line, rangeEnd, out.runs_, out.range_, out.width_, out.ascent_,
           out.descent_, out.trailingWhitespace_);
  out.impl_ = std::move(impl);
  return out;
}

// An unwrapped line at base 0: its ranges index `text` directly and its range covers all of it.
TextLine TextLine::create(const AttributedString& text) {
  auto para = makeParagraph(text, 0, Framesetter::kUnlimited, true);
  PangoLayoutLine* line = pango_layout_get_line_readonly(para->layout, 0);
  auto impl = std::make_shared<Impl>();
  impl->para = para;
  impl->line = pango_layout_line_ref(line);
  impl->endIncludingBreak = text.length();
  return TextLineAccess::make(std::move(impl), text.length());
}

// Without a layout every x gives the line's start. Pango returns the grapheme hit plus a trailing
// count; advancing by it gives the caret after the grapheme when x is in its second half, e.g. the
// right half of "b" in "ab" gives 2.
std::int64_t TextLine::stringIndexForPosition(double x) const {
  if (!impl_) return range_.location;
  const Paragraph& p = *impl_->para;
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(impl_->line, static_cast<int>(std::lround(x * kPango)), &index,
                               &trailing);
  const char* base = p.utf8.c_str();
  const char* at = g_utf8_offset_to_pointer(base + index, trailing);
  int byte = static_cast<int>(at - base);
  int lineEnd = impl_->line->start_index + impl_->line->length;
  // Clamping keeps the result inside this line even when x lies far to either side.
  byte = std::clamp(byte, impl_->line->start_index, lineEnd);
  return p.toU16(byte);
}

// Indices before the line are clamped to its start; an index at or past its end, its line feed
// included, gives the trailing edge of the last character, or 0 on an empty line.
double TextLine::offsetForStringIndex(std::int64_t index) const {
  if (!impl_) return 0;
  const Paragraph& p = *impl_->para;
  int byte = p.toByte(index);
  int lineEnd = impl_->line->start_index + impl_->line->length;
  if (byte >= lineEnd) {
    // After the last character: its trailing edge.
    if (lineEnd <= impl_->line->start_index) return 0;
    const char* base = p.utf8.c_str();
    int last = static_cast<int>(g_utf8_prev_char(base + lineEnd) - base);
    return lineIndexToX(impl_->line, base, last, true) / kPango;
  }
  byte = std::max(byte, impl_->line->start_index);
  return lineIndexToX(impl_->line, p.utf8.c_str(), byte, false) / kPango;
}

double TextLine::penOffsetForFlush(double flushFactor, double width) const {
  double lineWidth = width_ - trailingWhitespace_;
  double free = width - lineWidth;
  if (free <= 0) return 0;
  return std::floor(free * std::clamp(flushFactor, 0.0, 1.0) * 2 + 0.5) / 2;
}

// Returns this line unchanged when its ink fits; without layouts it returns nothing. Otherwise
// builds new text from the line and the token and lays that out.
std::optional<TextLine> TextLine::truncated(double width, TruncationType type,
                                            const TextLine& token) const {
  if (width_ - trailingWhitespace_ <= width) return *this;
  if (!impl_ || !token.impl_) return std::nullopt;
  const Paragraph& p = *impl_->para;
  std::int64_t lo = range_.location - p.base;
  // The line's range may end after the paragraph's text, on its line feed, so hi is clamped to the
  // paragraph.
  std::int64_t hi = std::min<std::int64_t>(range_.end(), p.base + p.text.length()) - p.base;
  AttributedString lineText = p.text.substring(Range{lo, hi - lo});
  const AttributedString& tok = token.impl_->para->text;
  // Cursor positions (cluster boundaries) of the line, in its UTF-16 indices.
  std::vector<std::int64_t> stops;
  {
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(p.layout, &n);
    // Both ends are always stops; inside, only cursor positions count, and never the low half of a
    // surrogate pair.
    for (std::int64_t i = lo; i <= hi; ++i) {
      if (i > lo && i < hi) {
        long c = p.charOf[static_cast<std::size_t>(i)];
        if (c >= n || !attrs[c].is_cursor_position) continue;
        if (i > 0 && p.text.utf16()[static_cast<std::size_t>(i)] >= 0xDC00 &&
            p.text.utf16()[static_cast<std::size_t>(i)] <= 0xDFFF) {
          continue;
        }
      }
      stops.push_back(i - lo);
    }
  }
  // keep counts stops kept: End keeps the head, Start the tail, Middle splits them. Keep 5 in
  // Middle keeps 3 stops before the token and 2 after.
  auto build = [&](std::size_t keep) -> AttributedString {
    std::int64_t n = lineText.length();
    AttributedString out;
    if (type == TruncationType::End) {
      out = lineText.substring(Range{0, stops[keep]});
      out.append(tok);
    } else if (type == TruncationType::Start) {
      std::int64_t from = stops[stops.size() - 1 - keep];
      out = tok;
      out.append(lineText.substring(Range{from, n - from}));
    } else {
      // Keep about half before and half after the token.
      std::size_t before = (keep + 1) / 2, after = keep / 2;
      std::int64_t a = stops[std::min(before, stops.size() - 1)];
      std::int64_t b = stops[stops.size() - 1 - std::min(after, stops.size() - 1)];
      if (b < a) b = a;
      out = lineText.substring(Range{0, a});
      out.append(tok);
      out.append(lineText.substring(Range{b, n - b}));
    }
    return out;
  };
  // The real test: lays out the candidate and compares its ink width with `width`.
  auto fits = [&](std::size_t keep) {
    TextLine l = create(build(keep));
    return l.width_ - l.trailingWhitespace_ <= width;
  };
  // Guess the cut from this line's caret positions, then confirm it by laying
  // out only the short result: a few layouts of what shows, not a search over
  // layouts of the whole line.
  const std::size_t last = stops.size() - 1;  // keeping `last` stops is the whole line
  auto x = [&](std::size_t i) { return offsetForStringIndex(p.base + lo + stops[i]); };
  double whole = x(last);
  auto estimate = [&](std::size_t keep) {
    if (type == TruncationType::End) return x(keep);
    if (type == TruncationType::Start) return whole - x(last - keep);
    std::size_t before = std::min((keep + 1) / 2, last), after = std::min(keep / 2, last);
    return x(before) + whole - x(last - after);
  };
  // Keeping all stops never fits (checked above) and keeping none is the floor, so the search
  // finds the most stops whose caret-based estimate leaves room for the token.
  double room = width - token.width_;
  std::size_t good = 0, bad = last;
  while (bad - good > 1) {
    std::size_t mid = (good + bad) / 2;
    (estimate(mid) <= room ? good : bad) = mid;
  }
  // Shaping across the cut can make the estimate wrong either way, so real layouts step up while
  // the next candidate fits, or down until one fits, never reaching the whole line; if even the
  // token alone is too wide there is no result.
  if (fits(good)) {
    while (good + 1 < last && fits(good + 1)) ++good;
  } else {
    while (good > 0 && !fits(good)) --good;
    if (good == 0 && !fits(0)) return std::nullopt;
  }
  TextLine out = create(build(good));
  // The range is the source line's, while the runs and index queries refer to the built string.
  out.range_ = range_;
  return out;
}

void TextLine::draw(Context& ctx, Point origin) const {
  if (!impl_) return;
  // The shadow bounds pad the line's extents by 2 points on each side; origin is the baseline's
  // start.
  Rect bounds(origin.x - 2, origin.y - ascent_ - 2, width_ + 4, ascent_ + descent_ + 4);
  Color fill = ctx.fillColor();
  double alpha = ctx.alpha();
  PangoLayoutLine* line = impl_->line;
  ctx.paintWithShadow(bounds, [&](cairo_t* c) {
    cairo_save(c);
    cairo_new_path(c);
    if (alpha < 1) {
      // The group takes the context's alpha as a whole.
      cairo_push_group(c);
      // Inside the group the fill colour goes in with only its own alpha; the context's alpha is
      // applied once when the group is painted.
      cairo_set_source_rgba(c, fill.red(), fill.green(), fill.blue(), fill.alpha());
    } else {
      ctx.setSource(c, fill);
    }
    cairo_move_to(c, origin.x, origin.y);
    pango_cairo_show_layout_line(c, line);
    if (alpha < 1) {
      cairo_pop_group_to_source(c);
      cairo_paint_with_alpha(c, alpha);
    }
    cairo_restore(c);
  });
}

// ---- Framesetter ----

Framesetter::Framesetter(AttributedString text) : text_(std::move(text)) {}

namespace {

// Parallel vectors with one entry per line, in order.
struct LaidOut {
  std::vector<TextLine> lines;
  std::vector<Point> origins;
  std::vector<double> bottoms;  // y of each line's bottom
  std::vector<double> widths;   // width without trailing white space
};

// Line feed, carriage return and U+2029 end a paragraph; a CR LF pair is taken as one break below.
bool isBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029; }

// UTF-16 units of a long paragraph laid out at a time.
constexpr std::int64_t kPiece = 2048;

// Lays out every line of `range` at `width`, stacking paragraphs; stops once
// a line's bottom passes maxHeight (that line excluded, except the first).
LaidOut layOut(const AttributedString& text, Range range, double width, double maxHeight) {
  // y is the top of the next line; the first line is always kept, whatever its height.
  LaidOut out;
  const std::u16string& u = text.utf16();
  std::int64_t pos = range.location, end = range.end();
  double y = 0;
  bool first = true;
  while (pos < end) {
    std::int64_t stop = pos;
    while (stop < end && !isBreak(u[static_cast<std::size_t>(stop)])) ++stop;
    // breakEnd is past the break; a last paragraph with no break ends at stop.
    std::int64_t breakEnd = stop;
    if (stop < end) {
      breakEnd = stop + 1;
      if (u[static_cast<std::size_t>(stop)] == u'\r' && breakEnd < end &&
          u[static_cast<std::size_t>(breakEnd)] == u'\n') {
        ++breakEnd;
      }
    }
    // A long paragraph is handed to pango a piece at a time (its line
    // breaking slows down more than linearly with the paragraph's length):
    // every line but the last of a piece is final, the next piece starts
    // with that last line.
    bool wraps = width < Framesetter::kUnlimited / 2;
    std::int64_t pieceAt = pos, pieceLength = kPiece;
    std::optional<ParagraphStyle> style;
    PangoLayoutIter* iter = nullptr;
    for (;;) {
      // Unwrapped text is always one piece, since each paragraph is then one line however long.
      std::int64_t pieceEnd = wraps ? std::min(stop, pieceAt + pieceLength) : stop;
      // Never between the halves of a surrogate pair.
      if (pieceEnd < stop && u[static_cast<std::size_t>(pieceEnd - 1)] >= 0xD800 &&
          u[static_cast<std::size_t>(pieceEnd - 1)] <= 0xDBFF) {
        ++pieceEnd;
      }
      bool lastPiece = pieceEnd == stop;
      AttributedString paraText = text.substring(Range{pieceAt, pieceEnd - pieceAt});
      // Later pieces reuse the first piece's style, so a paragraph keeps one style throughout.
      auto para =
          makeParagraph(paraText, pieceAt, width, false, style ? &*style : nullptr, pieceAt > pos);
      if (!style) {
        // An empty paragraph takes its look from its line feed.
        if (paraText.length() == 0 && stop < static_cast<std::int64_t>(u.size())) {
          const Attributes& a = text.attributesAt(stop);
          PangoFontDescription* d = internal::newDescription(fontOf(a));
          pango_layout_set_font_description(para->layout, d);
          pango_font_description_free(d);
          if (auto ps = paragraphStyleAttribute(a)) para->style = *ps;
        }
        style = para->style;
        // Spacing before is added once, with the paragraph's first piece.
        y += style->paragraphSpacingBefore;
      }
      const ParagraphStyle& s = *style;
      int n = pango_layout_get_line_count(para->layout);
      // In a piece that is not the last, the final line may still change once more text follows,
      // so it is left for the next piece.
      int use = lastPiece ? n : n - 1;
      if (use <= 0) {
        // One line longer than the piece: take a longer piece.
        pieceLength *= 2;
        continue;
      }
      iter = pango_layout_get_iter(para->layout);
      for (int i = 0; i < use; ++i, pango_layout_iter_next_line(iter)) {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        bool lastOfPara = lastPiece && i == n - 1;
        // The last line of a paragraph ends after its break, so line ranges cover the whole source
        // with no gaps.
        std::int64_t lineEnd =
            lastOfPara ? breakEnd : para->toU16(line->start_index + line->length);
        auto impl = std::make_shared<TextLine::Impl>();
        impl->para = para;
        impl->line = pango_layout_line_ref(line);
        impl->endIncludingBreak = lineEnd;
        TextLine tl = TextLineAccess::make(std::move(impl), lineEnd);
        double ascent = tl.ascent(), descent = tl.descent();
        double natural = ascent + descent;
        // Multiple, then minimum, then maximum: natural 15 with multiple 1.2 gives 18, minimum 20
        // raises it to 20, maximum 19 then lowers it to 19.
        double height = natural;
        if (s.lineHeightMultiple > 0) height = natural * s.lineHeightMultiple;
        if (s.minimumLineHeight > 0) height = std::max(height, s.minimumLineHeight);
        if (s.maximumLineHeight > 0) height = std::min(height, s.maximumLineHeight);
        if (!first) y += s.lineSpacing;
        double top = y;
        // Extra height goes above the glyphs: the descent stays at the line's bottom.
        double baseline = top + height - descent;
        double bottom = top + height;
        // Lines stop at the first one whose bottom passes the limit, by more than a rounding
        // margin; a first line taller than the box is kept.
        if (!first && bottom > maxHeight + 1e-6) {
          pango_layout_iter_free(iter);
          return out;
        }
        // Pango's logical x carries the alignment offset and the first-line indent; the head
        // indent is added here.
        double x = s.headIndent + logical.x / kPango;
        out.lines.push_back(std::move(tl));
        out.origins.push_back(Point{x, baseline});
        out.bottoms.push_back(bottom);
        out.widths.push_back(x + out.lines.back().width() -
                             out.lines.back().trailingWhitespaceWidth());
        y = bottom;
        first = false;
      }
      if (lastPiece) break;
      // The piece's last line starts the next piece.
      pieceAt = para->toU16(pango_layout_iter_get_line_readonly(iter)->start_index);
      pango_layout_iter_free(iter);
      iter = nullptr;
      pieceLength = kPiece;
    }
    const ParagraphStyle& s = *style;
    pango_layout_iter_free(iter);
    // The last line's bottom takes in the spacing after, so suggested heights include it.
    y += s.paragraphSpacing;
    if (!out.bottoms.empty()) out.bottoms.back() = y;
    pos = breakEnd;
    // A break that ends the range leaves pos at end, so no empty line follows it.
    if (stop == end) break;
  }
  return out;
}

}  // namespace

// A zero length means up to the end of the text; a range outside the text gives an empty frame
// with an empty visible range at the clamped location.
TextFrame Framesetter::createFrame(Range range, const Rect& rect) const {
  if (range.length == 0) range = Range{range.location, text_.length() - range.location};
  TextFrame f;
  f.rect_ = rect.standardized();
  if (range.location < 0 || range.end() > text_.length() || range.length <= 0) {
    f.visible_ = Range{std::clamp<std::int64_t>(range.location, 0, text_.length()), 0};
    return f;
  }
  LaidOut l = layOut(text_, range, f.rect_.size.width, f.rect_.size.height);
  f.lines_ = std::move(l.lines);
  f.origins_ = std::move(l.origins);
  // The visible range ends where the last laid-out line ends, including its line feed.
  std::int64_t end = f.lines_.empty() ? range.location : f.lines_.back().range().end();
  f.visible_ = Range{range.location, end - range.location};
  return f;
}

// Same range rules as createFrame; the size is the widest line's ink edge and the lowest bottom,
// with spacing after.
Size Framesetter::suggestFrameSize(Range range, Size constraints, Range* fitRange) const {
  if (range.length == 0) range = Range{range.location, text_.length() - range.location};
  if (range.location < 0 || range.end() > text_.length() || range.length <= 0) {
    if (fitRange) *fitRange = Range{std::clamp<std::int64_t>(range.location, 0, text_.length()), 0};
    return {};
  }
  LaidOut l = layOut(text_, range, constraints.width, constraints.height);
  double w = 0, h = 0;
  for (std::size_t i = 0; i < l.lines.size(); ++i) {
    w = std::max(w, l.widths[i]);
    h = std::max(h, l.bottoms[i]);
  }
  if (fitRange) {
    std::int64_t end = l.lines.empty() ? range.location : l.lines.back().range().end();
    *fitRange = Range{range.location, end - range.location};
  }
  // The width is capped at the constraint, e.g. lines to 130 with width 120 give 120; the height
  // is not capped, since the first line is kept even when taller.
  return {std::min(w, constraints.width), h};
}

// Origins are baselines relative to the frame's top-left, so the frame moves as a whole with
// rect_.
void TextFrame::draw(Context& ctx) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    lines_[i].draw(ctx, Point{rect_.origin.x + origins_[i].x, rect_.origin.y + origins_[i].y});
  }
}

}  // namespace gfx
