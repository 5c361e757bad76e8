/*
 * Tests font metrics, text measurement, layout caching, caret hit-testing, framesetting, runs and
 * paragraph styles, truncation, emoji drawing, font warming and drawing colour. Text takes one of
 * three paths here: sizeWithFont or StringLayout for measuring, TextLine::create for a single
 * unwrapped line, or a Framesetter that builds a TextFrame of lines and origins. drawString or
 * TextFrame::draw then paints into a bitmap Context whose pixels are read back. The suite pins the
 * default fonts once before any test, and every expected family, metric and byte-exact drawing
 * depends on that pinning.
 */
#include "platform/gfx/text_layout.h"

#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <cmath>

#include "platform/gfx/string_drawing.h"
#include "platform/gfx/text_internal.h"

namespace gfx {
namespace {

class TextTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests; if pinning fails, the assertion aborts setup and every
  // test in the suite fails.
  static void SetUpTestSuite() { ASSERT_TRUE(pinDefaultFonts()); }
};

// Builds a one-entry attribute map that the tests use as the base attributes of an
// AttributedString.
Attributes withFont(const Font& f) { return {{kFontAttributeName, f}}; }

TEST_F(TextTest, FontTableAndMetrics) {
  // After pinning, each of these names resolves to the same pinned family instead of failing the
  // lookup.
  for (const char* name : {"HelveticaNeue-Light", "HelveticaNeue-Medium", "HelveticaNeue-Bold",
                           "HelveticaNeue-Italic", "Helvetica-Bold"}) {
    auto f = Font::named(name, 12);
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(f->familyName(), "DejaVu Sans");
    EXPECT_GT(f->ascender(), 0);
    EXPECT_LT(f->descender(), 0);
    // The descender is negative, so ascender minus descender is the full glyph extent; line height
    // adds the leading on top of it.
    EXPECT_DOUBLE_EQ(f->lineHeight(), f->ascender() - f->descender() + f->leading());
  }
  // An unknown name yields an empty result rather than a fallback font.
  EXPECT_FALSE(Font::named("Comic Sans", 12));
  Font f = Font::systemFont(12);
  // DejaVu Sans: 0.928 em above the baseline, 0.236 below.
  EXPECT_NEAR(f.ascender(), 11.14, 0.05);
  // At size 12 this gives 0.928 × 12 = 11.136 for the ascender and 0.236 × 12 = 2.832 for the
  // descender, which is negative here.
  EXPECT_NEAR(f.descender(), -2.83, 0.05);
  // Metrics scale linearly with size, so doubling the size doubles the line height.
  EXPECT_NEAR(f.withSize(24).lineHeight(), 2 * f.lineHeight(), 1e-6);
  EXPECT_GT(f.capHeight(), f.xHeight());
  EXPECT_GT(f.underlineThickness(), 0);
  EXPECT_GT(sizeWithFont("Wide", Font::boldSystemFont(12)).width, sizeWithFont("Wide", f).width);
}

// The metrics read from the face match the text engine's own, which lays
// text out by them: a drift would move every line.
TEST_F(TextTest, FontMetricsMatchTheTextEngines) {
  // Uses the same context that layout uses, so the fonts compared are the ones lines are actually
  // built from.
  PangoContext* context = internal::pangoContext();
  PangoFontMap* map = pango_context_get_font_map(context);
  for (const char* name : {"HelveticaNeue-Light", "HelveticaNeue-Bold", "HelveticaNeue-Italic"}) {
    for (double size : {9.5, 12.0, 18.0}) {
      Font f = Font::named(name, size).value();
      PangoFontDescription* desc = internal::newDescription(f);
      // Loading returns a new reference, which is released below together with the metrics and the
      // description.
      PangoFont* font = pango_font_map_load_font(map, context, desc);
      ASSERT_NE(font, nullptr) << name;
      PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
      // Pango reports lengths in PANGO_SCALE units per point, so each value is divided by this to
      // get points.
      const double unit = PANGO_SCALE;
      EXPECT_NEAR(f.ascender(), pango_font_metrics_get_ascent(m) / unit, 1e-3) << name << size;
      // Pango's descent is a positive distance below the baseline, while Font::descender is
      // negative, hence the sign flip.
      EXPECT_NEAR(f.descender(), -pango_font_metrics_get_descent(m) / unit, 1e-3) << name << size;
      EXPECT_NEAR(f.underlinePosition(), pango_font_metrics_get_underline_position(m) / unit, 1e-3)
          << name << size;
      EXPECT_NEAR(f.underlineThickness(), pango_font_metrics_get_underline_thickness(m) / unit,
                  1e-3)
          << name << size;
      pango_font_metrics_unref(m);
      g_object_unref(font);
      pango_font_description_free(desc);
    }
  }
}

TEST_F(TextTest, MeasuringAndWrappingPlainText) {
  Font f = Font::systemFont(12);
  // Measured heights are rounded up to whole points, so one line measures ceil(lineHeight).
  double lh = std::ceil(f.lineHeight());
  Size one = sizeWithFont("aaa bbb", f);
  EXPECT_EQ(one.height, lh);
  // Widths are rounded up to whole points as well.
  EXPECT_EQ(one.width, std::ceil(one.width));
  // An empty string measures zero by zero, not one empty line.
  EXPECT_EQ(sizeWithFont("", f), (Size{0, 0}));

  // With width one.width + 1, "aaa bbb" fits but "ccc" wraps, giving 2 lines. A height of 1.5
  // lines keeps only the 1 whole line. TruncateTail still wraps when the height is unlimited. The
  // 26 letters broken into 40-point pieces take 6 lines. The empty line between the two line feeds
  // still counts, giving 4 lines.
  struct Case {
    const char* text;
    double width, height;
    LineBreakMode mode;
    int lines;
  } cases[] = {
      {"aaa bbb ccc", one.width + 1, 1e6, LineBreakMode::WordWrap, 2},
      {"aaa bbb ccc", 1e6, 1e6, LineBreakMode::WordWrap, 1},
      {"aaa bbb ccc", one.width + 1, lh * 1.5, LineBreakMode::WordWrap, 1},  // height limit
      {"aaa bbb ccc", one.width + 1, 1e6, LineBreakMode::TruncateTail, 2},
      {"abcdefghijklmnopqrstuvwxyz", 40, 1e6, LineBreakMode::WordWrap, 6},  // long word breaks
      {"abcdefghijklmnopqrstuvwxyz", 40, 1e6, LineBreakMode::CharWrap, 6},
      {"one\ntwo\n\nfour", 1e6, 1e6, LineBreakMode::WordWrap, 4},
  };
  for (const Case& c : cases) {
    Size s = sizeWithFont(c.text, f, Size{c.width, c.height}, c.mode);
    // Because heights are whole multiples of lh, the expected height is simply the line count
    // times lh.
    EXPECT_EQ(s.height, c.lines * lh) << c.text << " " << c.width;
    EXPECT_LE(s.width, c.width) << c.text;
    EXPECT_GT(s.width, 0) << c.text;
  }
  // One line within a width: truncation shortens, clipping keeps the full width.
  Size tail = sizeWithFont("a fairly long line of text", f, 60, LineBreakMode::TruncateTail);
  EXPECT_LE(tail.width, 60);
  // Clip keeps the line's full width, so the result is clamped to exactly the 60-point box.
  EXPECT_EQ(sizeWithFont("a fairly long line of text", f, 60, LineBreakMode::Clip).width, 60);
}

TEST_F(TextTest, ATextMeasuredThenDrawnInABoxThatHoldsItIsLaidOutOnce) {
  Font f = Font::systemFont(12);
  const std::string text = "A song for the evening, sung by the sea, and a long one";
  // shared returns a shared handle, and the equality checks below compare object identity, so an
  // equal handle means the same layout is reused.
  auto measured = StringLayout::shared(text, f, Size{120, 1e9}, LineBreakMode::TruncateTail);
  // Heights are whole multiples of the rounded line height, so this division gives the line count.
  const double lines = measured->size().height / std::ceil(f.lineHeight());
  ASSERT_GT(lines, 1);
  // Any box of the width with room for every line: the same layout.
  EXPECT_EQ(StringLayout::shared(text, f, Size{120, measured->size().height},
                                 LineBreakMode::TruncateTail),
            measured);
  // Both the measured height and 500 hold every line at width 120, so both reuse the measured
  // layout.
  EXPECT_EQ(StringLayout::shared(text, f, Size{120, 500}, LineBreakMode::TruncateTail), measured);
  // A box that cuts the text, another width, mode or font: each its own,
  // as if laid out afresh.
  struct Case {
    // Each case differs from the measured layout in one way: a one-line box that cuts the text,
    // width 121, WordWrap, or a bold font.
    Size box;
    LineBreakMode mode;
    Font font;
  } cases[] = {
      {{120, f.lineHeight()}, LineBreakMode::TruncateTail, f},
      {{121, 1e9}, LineBreakMode::TruncateTail, f},
      {{120, 1e9}, LineBreakMode::WordWrap, f},
      {{120, 1e9}, LineBreakMode::TruncateTail, Font::boldSystemFont(12)},
  };
  for (const Case& c : cases) {
    auto layout = StringLayout::shared(text, c.font, c.box, c.mode);
    EXPECT_NE(layout, measured);
    // A different object, yet the same size as a StringLayout constructed directly with the same
    // arguments.
    EXPECT_EQ(layout->size(), StringLayout(text, c.font, c.box, c.mode).size());
  }
  // A box one line high yields one rounded line.
  EXPECT_EQ(StringLayout::shared(text, f, Size{120, f.lineHeight()}, LineBreakMode::TruncateTail)
                ->size()
                .height,
            std::ceil(f.lineHeight()));
  // Fonts pinned again: laid out again.
  ASSERT_TRUE(pinDefaultFonts());
  // Pinning again makes the cached layout stale, so identical arguments now give a new object.
  EXPECT_NE(StringLayout::shared(text, f, Size{120, 1e9}, LineBreakMode::TruncateTail), measured);
}

TEST_F(TextTest, IndexAndPositionRoundTripOverClusters) {
  // a, e + combining acute, an emoji pair, a flag (two regional indicators), z.
  AttributedString s("ae\u0301\U0001F600\U0001F1E9\U0001F1EAz", withFont(Font::systemFont(14)));
  // create lays the whole string out as one line, with no width to wrap at.
  TextLine line = TextLine::create(s);
  // Length counts UTF-16 units: a 1, e 1, acute 1, emoji 2, flag 4, z 1, which adds up to 10.
  EXPECT_EQ(line.range(), (Range{0, s.length()}));
  // Caret stops: 0 a 1 e+acute 3 emoji 5 flag 9 z 10.
  std::vector<std::int64_t> stops = {0, 1, 3, 5, 9, 10};
  // Starts below any offset, so the first stop passes the strictly increasing check.
  double lastX = -1;
  for (std::int64_t i : stops) {
    double x = line.offsetForStringIndex(i);
    EXPECT_GT(x, lastX) << i;
    lastX = x;
    EXPECT_EQ(line.stringIndexForPosition(x), i) << i;
    // A position just right of a stop still maps back to that stop.
    EXPECT_EQ(line.stringIndexForPosition(x + 0.2), i) << i;
  }
  // Positions inside a cluster snap to one of its edges, never inside it.
  for (std::int64_t inside : {2, 4, 6, 7, 8}) {
    double x = line.offsetForStringIndex(inside);
    std::int64_t got = line.stringIndexForPosition(x);
    EXPECT_TRUE(std::find(stops.begin(), stops.end(), got) != stops.end()) << inside;
  }
  // Positions outside the line clamp to its start or its end.
  EXPECT_EQ(line.stringIndexForPosition(-50), 0);
  EXPECT_EQ(line.stringIndexForPosition(1e4), 10);
}

TEST_F(TextTest, FrameLinesCoverTheTextWithRangesAndOrigins) {
  Font f = Font::systemFont(12);
  AttributedString s("The quick brown fox\njumps over the lazy dog \U0001F436 again", withFont(f));
  Framesetter fs(s);
  // The frame's width is 100 at origin (10, 10); the visibleRange check below shows the whole
  // string was laid out.
  TextFrame frame = fs.createFrame(Range{0, 0}, Rect(10, 10, 100, 1000));
  const auto& lines = frame.lines();
  ASSERT_GE(lines.size(), 4u);
  std::int64_t expect = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].range().location, expect) << i;
    // Lines are contiguous: each starts exactly where the previous one ended.
    expect = lines[i].range().end();
    // Trailing spaces may overhang, so only the width without them must fit; 0.5 points of
    // tolerance are allowed.
    EXPECT_LE(lines[i].width() - lines[i].trailingWhitespaceWidth(), 100.5) << i;
    if (i > 0) {
      // The emoji font's line is a little taller than the text font's.
      double step = frame.lineOrigins()[i].y - frame.lineOrigins()[i - 1].y;
      // The baseline step spans at least the font's natural height and at most half a point more.
      EXPECT_GE(step, f.ascender() - f.descender() - 0.01) << i;
      EXPECT_LE(step, f.ascender() - f.descender() + 0.5) << i;
    }
  }
  EXPECT_EQ(expect, s.length());
  EXPECT_EQ(frame.visibleRange(), (Range{0, s.length()}));
  // The first paragraph's line keeps its line feed.
  EXPECT_EQ(s.utf16()[static_cast<std::size_t>(lines[1].range().end() - 1)], u'\n');
  // Every character's caret position maps back to it.
  for (const TextLine& l : lines) {
    for (std::int64_t i = l.range().location; i < l.range().end(); ++i) {
      char16_t c = s.utf16()[static_cast<std::size_t>(i)];
      // Low surrogates have no caret stop of their own, and the line feed is skipped too.
      if ((c >= 0xDC00 && c <= 0xDFFF) || c == u'\n') continue;
      EXPECT_EQ(l.stringIndexForPosition(l.offsetForStringIndex(i)), i);
    }
  }
  // A short frame holds only the lines that fit.
  TextFrame two = fs.createFrame(Range{0, 0}, Rect(0, 0, 100, 2 * f.lineHeight() + 1));
  EXPECT_EQ(two.lines().size(), 2u);
  EXPECT_EQ(two.visibleRange().end(), lines[1].range().end());
  Range fit;
  Size sz =
      fs.suggestFrameSize(Range{0, lines[1].range().end()}, {100, Framesetter::kUnlimited}, &fit);
  // Unlike sizeWithFont, this height is not rounded up and excludes leading: it is two natural
  // line heights.
  EXPECT_NEAR(sz.height, 2 * (f.ascender() - f.descender()), 0.01);
  EXPECT_EQ(fit, (Range{0, lines[1].range().end()}));
}

TEST_F(TextTest, RunsFollowAttributesAndParagraphStyles) {
  Font f = Font::systemFont(12);
  AttributedString s("plain bold", withFont(f));
  s.addAttribute(kFontAttributeName, Font::boldSystemFont(12), Range{6, 4});
  // Range is {location, length}; striking "pl" splits the plain run, giving {0,2}, {2,4} (which is
  // "ain "), and the bold {6,4}.
  s.addAttribute("ALStrikeOutAttribute", base::Value(true), Range{0, 2});
  TextLine line = TextLine::create(s);
  ASSERT_EQ(line.runs().size(), 3u);
  EXPECT_EQ(line.runs()[0].range, (Range{0, 2}));
  EXPECT_EQ(line.runs()[1].range, (Range{2, 4}));
  EXPECT_EQ(line.runs()[2].range, (Range{6, 4}));
  EXPECT_NEAR(line.runs()[2].x, line.offsetForStringIndex(6), 1e-6);
  // The last run ends at the line's width, give or take 0.01.
  EXPECT_NEAR(line.runs()[2].x + line.runs()[2].width, line.width(), 0.01);
  // Attributes the layout does not interpret are still carried onto the runs.
  EXPECT_TRUE(valueAttribute(line.runs()[0].attributes, "ALStrikeOutAttribute").boolValue());

  // Builds a frame 200 points wide for one short word with the given style applied to the whole
  // word.
  auto frameFor = [&](ParagraphStyle ps) {
    AttributedString t("short", withFont(f));
    t.addAttribute(kParagraphStyleAttributeName, ps, Range{0, 5});
    return Framesetter(t).createFrame(Range{0, 0}, Rect(0, 0, 200, 100));
  };
  ParagraphStyle ps;
  TextFrame left = frameFor(ps);
  double w = left.lines()[0].width();
  ps.alignment = TextAlignment::Center;
  // Centring places the origin at (200 − w) / 2.
  EXPECT_NEAR(frameFor(ps).lineOrigins()[0].x, (200 - w) / 2, 0.5);
  ps.alignment = TextAlignment::Right;
  EXPECT_NEAR(frameFor(ps).lineOrigins()[0].x, 200 - w, 0.5);
  ps.alignment = TextAlignment::Left;
  ps.paragraphSpacingBefore = 7;
  ps.headIndent = 5;
  ps.firstLineHeadIndent = 5;
  TextFrame spaced = frameFor(ps);
  // paragraphSpacingBefore moves only the first baseline down, by 7 points.
  EXPECT_NEAR(spaced.lineOrigins()[0].y, left.lineOrigins()[0].y + 7, 1e-6);
  EXPECT_NEAR(spaced.lineOrigins()[0].x, 5, 1e-6);
  // The line's own offsets do not move with alignment.
  ps.alignment = TextAlignment::Center;
  TextFrame centred = frameFor(ps);
  // Alignment moves only the line origin; the line's own offsets still start at 0, and a position
  // past its width maps to index 5, the end.
  EXPECT_NEAR(centred.lines()[0].offsetForStringIndex(0), 0, 1e-6);
  EXPECT_EQ(centred.lines()[0].stringIndexForPosition(centred.lines()[0].width() + 1), 5);
}

TEST_F(TextTest, LineSpacingAndLineHeightLimits) {
  Font f = Font::systemFont(12);
  // Natural height excludes leading, and the default gap between lines equals it.
  double natural = f.ascender() - f.descender();
  auto gap = [&](ParagraphStyle ps) {
    AttributedString t("one two three four five six", withFont(f));
    t.addAttribute(kParagraphStyleAttributeName, ps, Range{0, t.length()});
    // A 40-point width forces wrapping, so a second origin exists.
    TextFrame fr = Framesetter(t).createFrame(Range{0, 0}, Rect(0, 0, 40, 500));
    return fr.lineOrigins()[1].y - fr.lineOrigins()[0].y;
  };
  ParagraphStyle ps;
  EXPECT_NEAR(gap(ps), natural, 0.01);
  ps.lineSpacing = 4;
  EXPECT_NEAR(gap(ps), natural + 4, 0.01);
  // Resets every field to its default before the next check.
  ps = {};
  ps.lineHeightMultiple = 2;
  EXPECT_NEAR(gap(ps), 2 * natural, 0.01);
  ps.maximumLineHeight = 20;
  // The maximum caps the multiplied height: 2 × about 13.97 ≈ 27.9 is capped to 20.
  EXPECT_NEAR(gap(ps), 20, 0.01);
  ps = {};
  ps.minimumLineHeight = 30;
  // The minimum raises the gap above the natural height of about 13.97.
  EXPECT_NEAR(gap(ps), 30, 0.01);
}

TEST_F(TextTest, TruncationPlacesTheTokenAndFits) {
  Font f = Font::systemFont(12);
  AttributedString s("Truncate this rather long line of text please", withFont(f));
  TextLine line = TextLine::create(s);
  Attributes tokenAttrs = withFont(f);
  tokenAttrs.emplace(kForegroundColorAttributeName, Color::redColor());
  // Only the token carries a foreground colour, so the colour attribute identifies its run after
  // truncation.
  TextLine token = TextLine::create(AttributedString("\u2026", tokenAttrs));
  auto isToken = [](const GlyphRun& r) {
    return colorAttribute(r.attributes, kForegroundColorAttributeName).has_value();
  };
  struct Case {
    TruncationType type;
    // Which run should hold the token.
    std::size_t tokenRun;  // 0 first, 1 middle, 2 last
  } cases[] = {{TruncationType::End, 2}, {TruncationType::Start, 0}, {TruncationType::Middle, 1}};
  for (const Case& c : cases) {
    auto cut = line.truncated(100, c.type, token);
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->width() - cut->trailingWhitespaceWidth(), 100);
    // Requires more than 60 points, so truncation keeps as much text as fits rather than cutting
    // early.
    EXPECT_GT(cut->width(), 60);  // keeps as much as fits
    // The cut line still reports the full source range it stands for.
    EXPECT_EQ(cut->range(), line.range());
    const auto& runs = cut->runs();
    ASSERT_FALSE(runs.empty());
    // Maps 0, 1 and 2 to the first, second and last run.
    std::size_t at = c.tokenRun == 0 ? 0 : c.tokenRun == 2 ? runs.size() - 1 : 1;
    ASSERT_LT(at, runs.size());
    EXPECT_TRUE(isToken(runs[at])) << static_cast<int>(c.type);
  }
  // Fits already: unchanged; the token alone too wide: nothing.
  EXPECT_EQ(line.truncated(1000, TruncationType::End, token)->width(), line.width());
  // A width of 1 cannot hold even the token, so no line is returned.
  EXPECT_FALSE(line.truncated(1, TruncationType::End, token));
  // Emoji are never cut in half.
  AttributedString emoji("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
                         withFont(f));
  auto cut = TextLine::create(emoji).truncated(40, TruncationType::End, token);
  ASSERT_TRUE(cut);
  for (const GlyphRun& r : cut->runs()) {
    if (!isToken(r)) {
      // Each emoji is two UTF-16 units, so an even length means no pair was split.
      EXPECT_EQ(r.range.length % 2, 0);
    }
  }
}

TEST_F(TextTest, LongParagraphBreaksAsEachLineWouldAlone) {
  // Long paragraphs are laid out in pieces: every line must still break
  // where the text from its start, laid out alone, breaks its first line.
  std::string words;
  // Builds more than 9000 bytes of repeating words, mixing a hyphenated word, a non-ASCII word and
  // a four-byte sequence so that the pieces' breaks meet varied text.
  for (int i = 0; words.size() < 9000; ++i) {
    words += (i % 7 == 0) ? "Semi-final " : (i % 5 == 0) ? "\xC3\xA9t\xC3\xA9 " : "song ";
    if (i % 11 == 0) words += "\xF0\x9F\x8E\xA4 ";
  }
  ParagraphStyle ps;
  // The indent applies only to the first line, as the origin check below confirms.
  ps.firstLineHeadIndent = 20;
  Attributes a = withFont(Font::systemFont(13));
  a.emplace(kParagraphStyleAttributeName, ps);
  AttributedString text(words, a);
  TextFrame frame = Framesetter(text).createFrame(Range{0, 0}, Rect(0, 0, 200, 1e7));
  ASSERT_GT(frame.lines().size(), 100u);
  EXPECT_EQ(frame.visibleRange().end(), text.length());
  std::int64_t expectedStart = 0;
  for (std::size_t i = 0; i < frame.lines().size(); ++i) {
    const TextLine& line = frame.lines()[i];
    ASSERT_EQ(line.range().location, expectedStart) << i;
    expectedStart = line.range().end();
    EXPECT_EQ(frame.lineOrigins()[i].x, i == 0 ? 20 : 0) << i;
    // Checks every 17th line after the first.
    if (i % 17 != 0 || i == 0) continue;
    AttributedString rest =
        text.substring(Range{line.range().location, text.length() - line.range().location});
    ParagraphStyle flat;
    // A flat style drops the first-line indent, which would otherwise narrow the lone layout's
    // first line and move its break.
    rest.addAttribute(kParagraphStyleAttributeName, flat, Range{0, rest.length()});
    TextFrame alone = Framesetter(rest).createFrame(Range{0, 0}, Rect(0, 0, 200, 1e7));
    EXPECT_EQ(alone.lines()[0].range().length, line.range().length) << "line " << i;
  }
}

TEST_F(TextTest, EmojiDrawInColourAtTheTextSize) {
  // Black text with an emoji the text font also has in black and white.
  auto ctx = Context::createBitmap({120, 30}, 2);
  ctx->setFillColor(Color::blackColor());
  Size size = drawString(*ctx, "ok \xF0\x9F\x98\x80 \xE2\x9D\xA4\xEF\xB8\x8F", Point{0, 0},
                         Font::systemFont(15));
  EXPECT_LT(size.width, 80);  // scaled to the text, not the font's bitmap size
  int coloured = 0;
  const Bitmap& b = *ctx->bitmap();
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      Color c = b.pixel(x, y);
      // Black or grey pixels have equal red and blue, so only opaque pixels from colour glyphs
      // pass.
      if (c.alpha() > 0.9 && std::abs(c.red() - c.blue()) > 0.4) ++coloured;
    }
  }
  EXPECT_GT(coloured, 50);
}

TEST_F(TextTest, WarmingFontsChangesNothingDrawn) {
  const Font fonts[] = {Font::boldSystemFont(18), *Font::named("HelveticaNeue-Light", 12)};
  auto draw = [&](const Font& font) {
    // Draws into a fresh bitmap and returns its raw bytes, stride × height, so comparisons are
    // byte-exact.
    auto ctx = Context::createBitmap({200, 30}, 2.0);
    drawString(*ctx, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA6 42", Point{0, 0}, font);
    ctx->flush();
    const Bitmap& b = *ctx->bitmap();
    return std::string(reinterpret_cast<const char*>(b.data()),
                       static_cast<std::size_t>(b.stride()) * static_cast<std::size_t>(b.height()));
  };
  // Drawings captured before any warming, as the baseline.
  const std::string before[] = {draw(fonts[0]), draw(fonts[1])};
  // More distinct characters than one scratch run holds, repeats, a line
  // break and an emoji; then input that must do nothing.
  std::string text = "\n\xF0\x9F\x98\x80 Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA6";
  // Adds each of the 95 printable ASCII characters twice.
  for (char c = 0x20; c < 0x7F; ++c) text += std::string(2, c);
  warmFonts({fonts[0], fonts[1]}, text, 2.0);
  // A truncated UTF-8 sequence, a zero scale, no fonts and empty text: each call must leave no
  // trace.
  warmFonts({fonts[0]}, "bad \xC3", 2.0);
  warmFonts({fonts[0]}, "ok", 0);
  warmFonts({}, "ok", 2.0);
  warmFonts({fonts[0]}, "", 2.0);
  // Warming must not change a single byte of what is drawn.
  EXPECT_EQ(draw(fonts[0]), before[0]);
  EXPECT_EQ(draw(fonts[1]), before[1]);
}

TEST_F(TextTest, DrawingInksPixelsInTheFillColour) {
  auto ctx = Context::createBitmap({100, 40}, 2.0);
  ctx->setFillColor(Color::blueColor());
  Size used = drawString(*ctx, "Hello", Rect(0, 0, 100, 40), Font::boldSystemFont(20));
  EXPECT_GT(used.width, 30);
  // Flush before reading pixels so the drawing is in the bitmap.
  ctx->flush();
  int inked = 0, blue = 0;
  const Bitmap& b = *ctx->bitmap();
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      Color c = b.pixel(x, y);
      if (c.alpha() > 0.9) {
        ++inked;
        if (c.blue() > 0.9 && c.red() < 0.1) ++blue;
      }
      // Nothing below the first line or beyond its width.
      if (c.alpha() > 0) {
        // Scale 2 doubles the pixel coordinates; the 2-pixel and 1-pixel slack allow for
        // antialiasing at the edges.
        EXPECT_LT(x, used.width * 2 + 2);
        EXPECT_LT(y, std::ceil(Font::boldSystemFont(20).lineHeight()) * 2 + 1);
      }
    }
  }
  EXPECT_GT(inked, 100);
  // Every opaque pixel is the fill colour.
  EXPECT_EQ(blue, inked);
  // Attributed colours win over the context's.
  auto c2 = Context::createBitmap({60, 30});
  AttributedString red("Hi", {{kFontAttributeName, Font::boldSystemFont(24)},
                              {kForegroundColorAttributeName, Color::redColor()}});
  // This context's fill colour is left unset, so a red pixel can come only from the attributed
  // colour.
  Framesetter(red).createFrame(Range{0, 0}, Rect(0, 0, 60, 30)).draw(*c2);
  c2->flush();
  bool sawRed = false;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 60; ++x) {
      Color c = c2->bitmap()->pixel(x, y);
      if (c.alpha() > 0.9 && c.red() > 0.9) sawRed = true;
    }
  }
  EXPECT_TRUE(sawRed);
}

}  // namespace
}  // namespace gfx
