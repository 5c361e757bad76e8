/*
 * Exercises AttributedLabel inside the widgets fixture: how plain and attributed text pick up the
 * label's font, colour and paragraph settings, when a change marks the view for drawing or a new
 * layout, and how links are added, detected, hit-tested and reported to a delegate. It also covers
 * truncation of the last line, measuring, archiving and reference drawing. Most tests build a
 * label with makeLabel, change one setting, then check the stored, rendered or drawn result.
 * pointOf turns a character index into a point by laying out the rendered text again in the
 * label's own text rectangle, so hit tests and taps are checked against the label's geometry.
 * RecordingDelegate turns each delegate callback into a string, so a tap sequence is compared with
 * one vector equality.
 */
#include "foundation/widgets/attributed_label.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/text.h"
#include "platform/ui/device_input.h"
#include "tests/foundation_widgets/widgets_fixture.h"

namespace {

using gfx::AttributedString;
using gfx::Point;
using gfx::Range;
using gfx::Rect;
using Op = AttributedLabelDelegate::Operation;

// Long enough to need more lines than the truncation and sizing tests allow at 200 points wide in
// the 16-point font.
const char* const kLong =
    "The running order tonight brings twenty-six songs from every corner of the continent, "
    "and the voting lines open as soon as the last act has left the stage.";

// Records what it is told; answers only the operations it is given.
class RecordingDelegate : public AttributedLabelDelegate {
 public:
  // answers_ decides which callbacks the label may use. The tap test gives one delegate all three
  // operations and another only the text-checking one, to see how the label falls back.
  explicit RecordingDelegate(std::vector<Op> answers) : answers_(std::move(answers)) {}
  // A linear search of answers_, so duplicate entries change nothing.
  bool respondsTo(Op op) const override {
    return std::find(answers_.begin(), answers_.end(), op) != answers_.end();
  }
  // Each callback appends one tagged string to calls, which keeps both the kind and the order of
  // every report.
  void attributedLabelDidSelectLinkWithURL(AttributedLabel&, const std::string& url) override {
    calls.push_back("url " + url);
  }
  void attributedLabelDidSelectLinkWithPhoneNumber(AttributedLabel&,
                                                   const std::string& number) override {
    calls.push_back("phone " + number);
  }
  void attributedLabelDidSelectLinkWithTextCheckingResult(
      AttributedLabel&, const AttributedLabelLinkPtr& r) override {
    // Only the numeric result type is kept. That is how the tap test tells URL, phone, date and
    // address results apart when they all arrive through this one path.
    calls.push_back("result " + std::to_string(r->resultType));
  }
  // Filled in call order and never cleared, so each delegate instance records one phase of a test.
  std::vector<std::string> calls;

 private:
  std::vector<Op> answers_;
};

class AttributedLabelTest : public widgetstest::WidgetsTest {
 protected:
  // numberOfLines 0 lets the text wrap with no line limit. Adding the label to window_ makes it
  // reachable by DeviceInput taps and window snapshots.
  std::shared_ptr<AttributedLabel> makeLabel(Rect frame = Rect(10, 100, 200, 120)) {
    auto label = std::make_shared<AttributedLabel>(frame);
    label->setFont(gfx::Font::systemFont(16));
    label->setNumberOfLines(0);
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    window_->addSubview(label);
    return label;
  }
  // A point inside the left part of the character at `index`, measured on
  // the label's own layout of its text in its text rectangle.
  Point pointOf(AttributedLabel& label, std::int64_t index) {
    // Uses the label's own text rectangle, so the frame below is laid out at the same size the
    // label draws in.
    Rect r = label.textRectForBounds(label.bounds(), label.numberOfLines());
    gfx::Framesetter fs(label.renderedAttributedText());
    // Lays out at the origin, so line origins are relative to r; r.origin is added back when the
    // point is built.
    gfx::TextFrame frame = fs.createFrame({0, 0}, r);
    for (std::size_t i = 0; i < frame.lines().size(); ++i) {
      const auto& line = frame.lines()[i];
      // Skips every line whose string range does not include the index.
      if (!line.range().contains(index)) continue;
      Point o = frame.lineOrigins()[i];
      // x0 is the leading edge of the character and x1 the offset after its whole composed
      // cluster. An emoji or a letter with a combining mark is therefore measured as one glyph,
      // not by its first code unit.
      double x0 = line.offsetForStringIndex(index);
      auto cluster = base::composedCharacterRange(label.text(), static_cast<size_t>(index));
      double x1 = line.offsetForStringIndex(static_cast<std::int64_t>(cluster.end()));
      // Taking 30 % of the way across keeps the point off the boundary with the next character,
      // and half an ascent above the baseline lands inside the glyph. Example: with x0 = 20 and x1
      // = 30, x is r.x + o.x + 23.
      return {r.origin.x + o.x + x0 + (x1 - x0) * 0.3, r.origin.y + o.y - line.ascent() / 2};
    }
    // Reached when no laid-out line holds the index, such as an index past the end. The empty
    // point lets the caller go on and fail at its own comparison.
    ADD_FAILURE() << "no line holds " << index;
    return {};
  }
};

// setText with a plain string builds attributedText from the label's font, colour, alignment,
// insets, indent and leading.
TEST_F(AttributedLabelTest, PlainTextTakesTheLabelsAttributes) {
  auto label = makeLabel();
  label->setTextColor(gfx::Color::hex(0x336699));
  label->setTextAlignment(gfx::TextAlignment::Center);
  label->setTextInsets({4, 10, 6, 12});
  label->setFirstLineIndent(5);
  label->setLeading(3);
  label->setText("Hello");
  ASSERT_TRUE(label->attributedText());
  // The qualified call reads the string kept by the base ui::Label.
  EXPECT_EQ("Hello", label->ui::Label::text());
  EXPECT_TRUE(label->links().empty());
  const auto& a = label->attributedText()->attributesAt(0);
  EXPECT_EQ(gfx::Font::systemFont(16), gfx::fontAttribute(a));
  EXPECT_EQ(gfx::Color::hex(0x336699), gfx::colorAttribute(a, gfx::kForegroundColorAttributeName));
  // Insets {4, 10, 6, 12} map top to spacing before, left to head indent, bottom to spacing after,
  // and right to a negative tail indent. The first line adds the indent of 5 to the head indent of
  // 10, giving 15.
  auto p = gfx::paragraphStyleAttribute(a);
  ASSERT_TRUE(p);
  EXPECT_EQ(gfx::TextAlignment::Center, p->alignment);
  EXPECT_EQ(3.0, p->lineSpacing);
  EXPECT_EQ(4.0, p->paragraphSpacingBefore);
  EXPECT_EQ(6.0, p->paragraphSpacing);
  EXPECT_EQ(10.0, p->headIndent);
  EXPECT_EQ(15.0, p->firstLineHeadIndent);
  EXPECT_EQ(-12.0, p->tailIndent);  // from the trailing edge

  // An attributed text keeps its own attributes except the label's keys.
  AttributedString styled("Bold", {{gfx::kFontAttributeName, gfx::Font::boldSystemFont(30)},
                                   {gfx::kKernAttributeName, base::Value(2.0)}});
  // The bold 30-point font is replaced by the label's 16-point font. The kern from the string and
  // the strike-out added by the block are both kept.
  label->setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(
      styled, [](AttributedString& s) {
        s.addAttribute(kALStrikeOutAttributeName, base::Value(true), {0, 2});
        return s;
      });
  const auto& b = label->attributedText()->attributesAt(0);
  EXPECT_EQ(gfx::Font::systemFont(16), gfx::fontAttribute(b));
  EXPECT_EQ(2.0, gfx::valueAttribute(b, gfx::kKernAttributeName).doubleValue());
  EXPECT_TRUE(gfx::valueAttribute(b, kALStrikeOutAttributeName).boolValue());
}

// A reused cell sets its texts again: only a change is drawn anew, and the
// same characters in other attributes are a change.
TEST_F(AttributedLabelTest, OnlyAChangedTextIsDrawnAnew) {
  // A plain ui::Label gets the same calls, so the attributed label's redraw behaviour is checked
  // against the platform's own.
  auto label = makeLabel();
  ui::Label plain(ui::Rect(0, 0, 100, 20));
  label->setText("Same");
  plain.setText("Same");
  // Drawing once settles both views, so later checks see only what the following setText calls
  // mark.
  ui::snapshotView(*label, 1);
  ui::snapshotView(plain, 1);
  label->setText("Same");
  plain.setText("Same");
  EXPECT_FALSE(label->needsDisplay());
  EXPECT_FALSE(plain.needsDisplay());
  plain.setText("Other");
  EXPECT_TRUE(plain.needsDisplay());
  // The same characters with a strike-out added count as a different text, so the label is marked
  // for drawing.
  label->setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(
      "Same", [](AttributedString& s) {
        s.addAttribute(kALStrikeOutAttributeName, base::Value(true), {0, 2});
        return s;
      });
  EXPECT_TRUE(label->needsDisplay());
}

// Drawing again lays the text out again only when what the layout comes
// from changed; a label drawn from its kept layout after each change draws
// what a new label with the same settings draws.
TEST_F(AttributedLabelTest, TextIsLaidOutAgainOnlyWhenItsLayoutChanges) {
  // Three lines with tail truncation at 200 wide, so kLong is cut and the kept layout includes a
  // truncated last line.
  auto label = makeLabel(Rect(0, 0, 200, 60));
  label->setNumberOfLines(3);
  label->setLineBreakMode(gfx::LineBreakMode::TruncateTail);
  label->setText(kLong);
  // This first draw builds the layout that later steps may reuse.
  ui::snapshotView(*label, 2);
  // relays says whether the change must lay the text out again, detected by frameLayoutCount
  // growing.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool relays;
  } steps[] = {
      {"nothing", [] {}, false},
      {"marked only", [&] { label->setNeedsDisplay(); }, false},
      {"moved", [&] { label->setCenter({120, 40}); }, false},
      {"same text", [&] { label->setText(kLong); }, false},
      {"fewer lines", [&] { label->setNumberOfLines(2); }, false},
      {"head truncation", [&] { label->setLineBreakMode(gfx::LineBreakMode::TruncateHead); }, false},
      {"token", [&] { label->setTruncationTokenString(std::string("...")); }, false},
      {"colour", [&] { label->setTextColor(gfx::Color::hex(0x2a9d8f)); }, true},
      {"text", [&] { label->setText(std::string("Another song, and a longer one this time")); },
       true},
      {"width", [&] { label->setBounds(Rect(0, 0, 150, 60)); }, true},
      {"height", [&] { label->setBounds(Rect(0, 0, 150, 90)); }, true},
  };
  // Each step runs on the state left by the ones before it. Moving, reusing the text, fewer lines,
  // a new truncation mode and a new token must not lay out again. Colour, text, width and height
  // changes must.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const int before = label->frameLayoutCount();
    s.change();
    auto drawn = ui::snapshotView(*label, 2);
    EXPECT_EQ(label->frameLayoutCount() > before, s.relays);
    // A new label built from the current settings gives the reference image. A stale kept layout
    // would show up as differing pixels, and a tolerance of 0 allows none.
    auto fresh = std::make_shared<AttributedLabel>(label->frame());
    fresh->setFont(label->font());
    fresh->setTextColor(label->textColor());
    fresh->setNumberOfLines(label->numberOfLines());
    fresh->setLineBreakMode(label->lineBreakMode());
    fresh->setTruncationTokenString(label->truncationTokenString());
    fresh->setText(label->attributedText());
    EXPECT_EQ(ui::countDifferentPixels(*drawn, *ui::snapshotView(*fresh, 2), 0), 0u);
  }
}

// Setting no text must drop the text, the saved inactive copy, the active link and every link,
// including detected ones still to come.
TEST_F(AttributedLabelTest, NilClearsTextLinksAndActiveLink) {
  auto label = makeLabel();
  // Every detector bit is set, so a detection search starts for the URL in the text.
  label->setDataDetectorTypes(0xFFFFFFFFu);
  label->setText("see http://example.com/a");
  label->addLinkToURL("http://x", {0, 3});
  label->setActiveLink(label->links()[0]);
  label->setText(std::nullopt);
  EXPECT_FALSE(label->attributedText());
  EXPECT_FALSE(label->inactiveAttributedText());
  EXPECT_EQ(nullptr, label->activeLink());
  EXPECT_TRUE(label->links().empty());
  EXPECT_EQ("", label->ui::Label::text());
  // Letting pending work run shows that no detection result comes back for the cleared text.
  idle();
  EXPECT_TRUE(label->links().empty());
  // With no text there is nothing to hit, so any point yields kNotFound.
  EXPECT_EQ(gfx::kNotFound, label->characterIndexAtPoint({5, 5}));
}

// Links are kept in the order they were added and lookup prefers the latest. The inner link
// therefore shadows the outer one only on characters 5 to 7.
TEST_F(AttributedLabelTest, LastAddedLinkWinsWhereLinksOverlap) {
  auto label = makeLabel();
  label->setText("0123456789abcdef");
  label->addLinkToURL("http://outer", {0, 10});
  label->addLinkToURL("http://inner", {5, 3});
  label->addLinkToURL("http://outside", {14, 9});  // past the end: left out
  ASSERT_EQ(2u, label->links().size());
  struct Case {
    std::int64_t index;
    const char* url;
  } cases[] = {{0, "http://outer"}, {4, "http://outer"},      {5, "http://inner"},
               {7, "http://inner"}, {8, "http://outer"},      {10, nullptr},
               {-1, nullptr},       {gfx::kNotFound, nullptr}};
  // Index 10 is just past the outer range of 0 to 9. -1 and kNotFound return no link instead of
  // being treated as positions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    auto link = label->linkAtCharacterIndex(c.index);
    if (!c.url) {
      EXPECT_EQ(nullptr, link);
    } else {
      ASSERT_NE(nullptr, link);
      EXPECT_EQ(c.url, link->url);
    }
  }
  // Link attributes went over the ranges.
  auto color = gfx::colorAttribute(label->attributedText()->attributesAt(6),
                                   gfx::kForegroundColorAttributeName);
  // Index 6 lies inside both links and carries the default link style: a blue foreground and a
  // single underline.
  EXPECT_EQ(gfx::Color::blueColor(), color);
  EXPECT_EQ(1, gfx::valueAttribute(label->attributedText()->attributesAt(6),
                                   gfx::kUnderlineStyleAttributeName)
                   .intValue());
}

TEST_F(AttributedLabelTest, HitTestingFindsEveryCharacterOfWrappedTextWithEmojiAndMarks) {
  // Top alignment (1) places the text at the label's top. The points from pointOf, which lays out
  // in the same rectangle, then land on drawn lines.
  auto label = makeLabel(Rect(10, 100, 150, 140));
  label->setVerticalAlignment(1);
  // U+1F600 takes two units, "e" + U+0301 is one character of two units.
  const std::string text =
      "Vote \xF0\x9F\x98\x80 now for Caf\x65\xCC\x81 Nord and the \xF0\x9F\x87\xB8\xF0\x9F\x87"
      "\xAA act, then call us";
  label->setText(text);
  std::int64_t emoji = 5;
  label->addLinkToURL("http://emoji", {emoji, 2});
  // cafe is the UTF-16 offset of the C in the accented word. It is counted in UTF-16 because the
  // emoji before it takes two units. The length of 5 covers the four letters, including the
  // two-unit e.
  std::int64_t cafe =
      static_cast<std::int64_t>(base::toUTF16("Vote \xF0\x9F\x98\x80 now for ").size());
  label->addLinkToPhoneNumber("555", {cafe, 5});

  // Lays out the rendered text to confirm it wraps into at least three lines, so hit testing is
  // checked across line breaks.
  gfx::Framesetter fs(label->renderedAttributedText());
  auto frame = fs.createFrame({0, 0}, label->textRectForBounds(label->bounds(), 0));
  ASSERT_GE(frame.lines().size(), 3u);  // wrapped

  std::size_t length = base::utf16Length(text);
  int checked = 0;
  // Steps one composed cluster at a time, so i always sits on a cluster's first unit. Spaces are
  // skipped.
  for (std::size_t i = 0; i < length;) {
    auto cluster = base::composedCharacterRange(text, i);
    char16_t c = *base::characterAt(text, i);
    if (c != u' ') {
      SCOPED_TRACE(i);
      Point p = pointOf(*label, static_cast<std::int64_t>(i));
      // Every non-space cluster must map back to its first unit, including the emoji and the
      // letter with a combining mark.
      EXPECT_EQ(static_cast<std::int64_t>(i), label->characterIndexAtPoint(p));
      ++checked;
    }
    i = cluster.end();
  }
  // Keeps the loop from passing while checking only a handful of characters.
  EXPECT_GE(checked, 40);

  auto onEmoji = label->linkAtPoint(pointOf(*label, emoji));
  ASSERT_NE(nullptr, onEmoji);
  EXPECT_EQ("http://emoji", onEmoji->url);
  // A point on the cluster that carries the mark must still find the phone link spanning it.
  auto onMark = label->linkAtPoint(pointOf(*label, cafe + 3));  // the accented e
  ASSERT_NE(nullptr, onMark);
  EXPECT_EQ("555", onMark->phoneNumber);

  // Outside the bounds, and below the last line.
  EXPECT_EQ(gfx::kNotFound, label->characterIndexAtPoint({-1, 10}));
  // y 139 is inside the 140-point-high label but below the last line of text, so neither a
  // character nor a link is found there.
  EXPECT_EQ(gfx::kNotFound, label->characterIndexAtPoint({5, 139}));
  EXPECT_EQ(nullptr, label->linkAtPoint({5, 139}));
}

// Detection results arrive only after idle, are appended after explicit links, and are dropped if
// the text changed before they arrived.
TEST_F(AttributedLabelTest, DetectedLinksArriveLaterAndOnlyForTheUnchangedText) {
  auto label = makeLabel();
  label->setDataDetectorTypes(0xFFFFFFFFu);
  ASSERT_NE(nullptr, label->dataDetector());
  label->setText("Vote at http://example.com/vote tonight");
  label->addLinkToURL("http://explicit", {0, 4});
  ASSERT_EQ(1u, label->links().size());
  idle();
  ASSERT_EQ(2u, label->links().size());
  EXPECT_EQ("http://explicit", label->links()[0]->url);
  EXPECT_EQ("http://example.com/vote", label->links()[1]->url);
  // The URL starts after "Vote at " (8 units) and is 23 units long.
  EXPECT_EQ((Range{8, 23}), label->links()[1]->range);
  EXPECT_EQ(gfx::Color::blueColor(), gfx::colorAttribute(label->attributedText()->attributesAt(10),
                                                         gfx::kForegroundColorAttributeName));

  // Replaced before the search answers: the old matches are dropped.
  label->setText("first http://one.example.com");
  label->setText("second text without links");
  idle();
  EXPECT_TRUE(label->links().empty());

  // Zero types removes the detector, so nothing is searched and no links appear.
  label->setDataDetectorTypes(0);
  EXPECT_EQ(nullptr, label->dataDetector());
  label->setText("http://example.com");
  idle();
  EXPECT_TRUE(label->links().empty());
}

// Each link kind reaches the most specific operation the delegate answers, falling back to the
// text-checking result callback.
TEST_F(AttributedLabelTest, TapsReportLinksByKind) {
  auto label = makeLabel();
  label->setText("Web Tel Day Map");
  label->addLinkToURL("http://web", {0, 3});
  label->addLinkToPhoneNumber("+4912345", {4, 3});
  label->addLinkToDate(base::Date::fromTimeIntervalSinceReferenceDate(1000), {8, 3});
  label->addLinkToAddress(base::Dictionary{{"City", "Veloria"}}, {12, 3});
  ui::DeviceInput input(window_.get());
  // Taps go through the window, so the point is converted from label coordinates to window
  // coordinates with a nullptr target.
  auto tap = [&](std::int64_t index) {
    Point p = label->convertPointTo(pointOf(*label, index), nullptr);
    ASSERT_TRUE(input.tap(p));
  };

  auto full = std::make_shared<RecordingDelegate>(
      std::vector<Op>{Op::DidSelectLinkWithURL, Op::DidSelectLinkWithPhoneNumber,
                      Op::DidSelectLinkWithTextCheckingResult});
  label->setDelegate(full);
  // i + 1 taps the second character of each word, away from the spaces between links.
  for (std::int64_t i : {0, 4, 8, 12}) tap(i + 1);
  // URL and phone links use their own callbacks. Date and address links have only the general
  // callback and report types 8 and 16.
  EXPECT_EQ((std::vector<std::string>{"url http://web", "phone +4912345", "result 8", "result 16"}),
            full->calls);

  // A delegate with the general operation only gets every kind through it.
  auto general =
      std::make_shared<RecordingDelegate>(std::vector<Op>{Op::DidSelectLinkWithTextCheckingResult});
  label->setDelegate(general);
  for (std::int64_t i : {0, 4, 8, 12}) tap(i + 1);
  // With only the general operation answered, URL and phone links also arrive as results, with
  // types 32 and 2048.
  EXPECT_EQ((std::vector<std::string>{"result 32", "result 2048", "result 8", "result 16"}),
            general->calls);
  // The active link is cleared once each tap ends.
  EXPECT_EQ(nullptr, label->activeLink());
}

// Touching down on a link applies the active style and keeps the unstyled text in
// inactiveAttributedText. The style goes when the touch leaves the link or ends.
TEST_F(AttributedLabelTest, ActiveLinkStyleLastsWhileTheFingerStaysOnTheLink) {
  auto label = makeLabel();
  label->setText("Web and more words");
  label->addLinkToURL("http://web", {0, 3});
  auto delegate = std::make_shared<RecordingDelegate>(std::vector<Op>{Op::DidSelectLinkWithURL});
  label->setDelegate(delegate);
  // A copy of the idle text, compared once each touch is over.
  AttributedString before = *label->attributedText();
  ui::DeviceInput input(window_.get());

  Point on = label->convertPointTo(pointOf(*label, 1), nullptr);
  ASSERT_TRUE(input.touchDown({on}));
  ASSERT_NE(nullptr, label->activeLink());
  // Red is the active-link foreground, replacing the blue of the normal link style.
  EXPECT_EQ(gfx::Color::redColor(), gfx::colorAttribute(label->attributedText()->attributesAt(1),
                                                        gfx::kForegroundColorAttributeName));
  EXPECT_TRUE(label->inactiveAttributedText());
  // Sliding off the link drops it; lifting then reports nothing.
  input.touchMove({label->convertPointTo(pointOf(*label, 10), nullptr)});
  EXPECT_EQ(nullptr, label->activeLink());
  input.touchUp();
  EXPECT_TRUE(delegate->calls.empty());
  // The original attributes come back and the saved copy is released.
  EXPECT_EQ(before, *label->attributedText());
  EXPECT_FALSE(label->inactiveAttributedText());

  // A cancelled touch reports nothing either.
  ASSERT_TRUE(input.touchDown({on}));
  input.touchCancel();
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_EQ(before, *label->attributedText());
}

TEST_F(AttributedLabelTest, TruncationCutsTheLastDrawnLine) {
  auto label = makeLabel(Rect(0, 0, 200, 200));
  struct Case {
    int lines;
    gfx::LineBreakMode mode;
    gfx::TruncationType type;
  } cases[] = {
      {3, gfx::LineBreakMode::TruncateTail, gfx::TruncationType::End},
      {3, gfx::LineBreakMode::TruncateHead, gfx::TruncationType::End},  // several lines: tail
      {1, gfx::LineBreakMode::TruncateHead, gfx::TruncationType::Start},
      {1, gfx::LineBreakMode::TruncateMiddle, gfx::TruncationType::Middle},
      {1, gfx::LineBreakMode::TruncateTail, gfx::TruncationType::End},
  };
  for (const auto& c : cases) {
    // Gives each case its own trace key from the line count and the mode.
    SCOPED_TRACE(c.lines * 10 + static_cast<int>(c.mode));
    // One label serves all cases, and the text is set after the mode for each case.
    label->setNumberOfLines(c.lines);
    label->setLineBreakMode(c.mode);
    label->setText(kLong);
    auto cut = label->truncatedLastLine();
    ASSERT_TRUE(cut);
    EXPECT_EQ(c.type, cut->type);
    std::string text = cut->text.string();
    // The default token is a single ellipsis, three UTF-8 bytes, and it must end the cut text.
    EXPECT_EQ("\u2026", text.substr(text.size() - 3));
    // Without trailing spaces the line fits the 200-point width, yet it fills most of it at over
    // 150 points.
    EXPECT_LE(cut->line.width() - cut->line.trailingWhitespaceWidth(), 200.0);
    EXPECT_GT(cut->line.width(), 150.0);
  }

  // Word wrapping and clipping never truncate, nor does a text that fits.
  for (auto mode : {gfx::LineBreakMode::WordWrap, gfx::LineBreakMode::Clip}) {
    label->setLineBreakMode(mode);
    label->setText(kLong);
    EXPECT_FALSE(label->truncatedLastLine());
  }
  label->setLineBreakMode(gfx::LineBreakMode::TruncateTail);
  // A short text fits in the allowed lines and is not cut.
  label->setText("Short");
  EXPECT_FALSE(label->truncatedLastLine());
}

// A text with line breaks is cut at three lines. The third line, "three", gets the token, and the
// newline that ended it is not kept.
TEST_F(AttributedLabelTest, TheTokenTakesTheLastCharactersAttributesAndDropsItsLineBreak) {
  auto label = makeLabel(Rect(0, 0, 200, 200));
  label->setNumberOfLines(3);
  label->setLineBreakMode(gfx::LineBreakMode::TruncateTail);
  label->setTruncationTokenString(" [more]");
  AttributedString text("one\ntwo\nthree\nfour");
  // Range {8, 6} covers "three" and its newline, so the token placed after "three" takes green
  // from the last character.
  text.addAttribute(gfx::kForegroundColorAttributeName, gfx::Color::greenColor(), {8, 6});
  label->setText(text);
  auto cut = label->truncatedLastLine();
  ASSERT_TRUE(cut);
  // The newline between "three" and "four" is dropped before " [more]" is appended.
  EXPECT_EQ("three [more]", cut->text.string());
  EXPECT_EQ(gfx::Color::greenColor(),
            gfx::colorAttribute(cut->text.attributesAt(7), gfx::kForegroundColorAttributeName));
}

// sizeThatFits lays out no more than numberOfLines lines, with 0 meaning no limit.
TEST_F(AttributedLabelTest, SizeThatFitsMeasuresOnlyTheAllowedLines) {
  auto label = makeLabel();
  label->setText(kLong);
  label->setNumberOfLines(0);
  gfx::Size all = label->sizeThatFits({200, 0});
  label->setNumberOfLines(2);
  gfx::Size two = label->sizeThatFits({200, 0});
  label->setNumberOfLines(1);
  gfx::Size one = label->sizeThatFits({200, 0});
  double lineHeight = one.height;
  EXPECT_GT(one.width, 200);  // one line is not held to the width
  EXPECT_LE(two.width, 200);
  // Two lines measure close to twice one line; the 2-point slack allows for line spacing.
  EXPECT_NEAR(2 * lineHeight, two.height, 2);
  // kLong needs clearly more than two lines' height when lines are unlimited.
  EXPECT_GT(all.height, two.height + lineHeight);
  // Heights are rounded up to whole points.
  EXPECT_EQ(std::ceil(two.height), two.height);
}

// textRectForBounds keeps the full bounds height and only shifts the origin: 1 is top, 0 is centre
// rounded down, 2 is bottom.
TEST_F(AttributedLabelTest, VerticalAlignmentPlacesTheTextRectangle) {
  auto label = makeLabel(Rect(0, 0, 200, 100));
  label->setText("One line");
  double h = label->sizeThatFits({200, 0}).height;
  struct Case {
    int alignment;
    double y;
  } cases[] = {{1, 0}, {0, std::floor((100 - h) * 0.5)}, {2, 100 - h}};
  for (const auto& c : cases) {
    label->setVerticalAlignment(c.alignment);
    Rect r = label->textRectForBounds(label->bounds(), 0);
    EXPECT_EQ(c.y, r.origin.y) << c.alignment;
    EXPECT_EQ(100, r.size.height);
  }
  // Small labels get at least two font sizes of height.
  label->setFrame(Rect(0, 0, 200, 10));
  // A 10-point-high label still gets 32, twice the 16-point font size.
  EXPECT_EQ(32, label->textRectForBounds(label->bounds(), 0).size.height);
}

// Runs flagged to take their colour from context draw in the label's text colour, and the rendered
// text follows later colour changes.
TEST_F(AttributedLabelTest, ContextColouredRunsDrawInTheTextColour) {
  auto label = makeLabel();
  AttributedString text("ab", {{gfx::kForegroundColorFromContextAttributeName, base::Value(true)},
                               {gfx::kKernAttributeName, base::Value(1.0)}});
  label->setText(text);
  label->setTextColor(gfx::Color::redColor());
  const auto& a = label->renderedAttributedText().attributesAt(0);
  EXPECT_EQ(gfx::Color::redColor(), gfx::colorAttribute(a, gfx::kForegroundColorAttributeName));
  // The flag is gone from the rendered text once it becomes a real colour; other attributes such
  // as kern pass through.
  EXPECT_TRUE(gfx::valueAttribute(a, gfx::kForegroundColorFromContextAttributeName).isAbsent());
  EXPECT_EQ(1.0, gfx::valueAttribute(a, gfx::kKernAttributeName).doubleValue());
  // Changing the colour after setText updates the rendered copy without setting the text again.
  label->setTextColor(gfx::Color::blueColor());
  EXPECT_EQ(gfx::Color::blueColor(),
            gfx::colorAttribute(label->renderedAttributedText().attributesAt(1),
                                gfx::kForegroundColorAttributeName));
}

// Shrinking the font to fit happens at drawing: the stored text and links stay as they were set.
TEST_F(AttributedLabelTest, ShrinkingToFitKeepsTextAndLinks) {
  auto label = makeLabel(Rect(0, 0, 120, 30));
  label->setNumberOfLines(1);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setText("A title far too wide for its label");
  label->addLinkToURL("http://a", {0, 1});
  AttributedString before = *label->attributedText();
  auto image = ui::snapshotView(*label, 1);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(before, *label->attributedText());
  EXPECT_EQ(1u, label->links().size());
  // Shrunk, the whole text fits: ink reaches close to the right edge only.
  int rightmost = -1;
  // Scans for the rightmost column with clearly visible ink, meaning alpha over 0.3.
  for (int x = 0; x < 120; ++x)
    for (int y = 0; y < 30; ++y)
      if (image->bitmap()->pixel(x, y).alpha() > 0.3) rightmost = std::max(rightmost, x);
  // Ink past 80 of the 120 points shows the shrunken line still spans most of the label.
  EXPECT_GT(rightmost, 80);
  EXPECT_LT(rightmost, 120);
}

// encodeWithCoder stores the base label's state and every attributed-label setting, text and link.
// initWithCoder rebuilds a label from them.
TEST_F(AttributedLabelTest, ArchiveRoundTrip) {
  auto label = makeLabel();
  label->setDataDetectorTypes(kAttributedLabelDetectLink);
  label->setShadowRadius(2);
  label->setHighlightedShadowRadius(3);
  label->setHighlightedShadowOffset({1, 2});
  label->setHighlightedShadowColor(gfx::Color::grayColor());
  label->setFirstLineIndent(4);
  label->setLeading(5);
  label->setLineHeightMultiple(1.5);
  label->setTextInsets({1, 2, 3, 4});
  label->setVerticalAlignment(2);
  label->setTruncationTokenString("...");
  label->setFont(gfx::Font::boldSystemFont(13));
  label->setTextColor(gfx::Color::hex(0x336699));
  label->setBackgroundColor(gfx::Color::hex(0xffe08a));
  label->setShadowColor(gfx::Color::grayColor());
  label->setTextAlignment(gfx::TextAlignment::Right);
  label->setLineBreakMode(gfx::LineBreakMode::TruncateMiddle);
  label->setNumberOfLines(3);
  label->setText("Tap \xF0\x9F\x98\x80 here");
  // A date link with a time zone and a duration, whose extra fields must survive the archive.
  label->addLinkToDate(base::Date::fromTimeIntervalSinceReferenceDate(500), "Europe/Stockholm",
                       3600, {4, 2});
  label->addLinkToAddress(base::Dictionary{{"Street", "Main"}}, {7, 4});

  base::KeyedArchiver archiver;
  label->encodeWithCoder(archiver);
  base::KeyedUnarchiver coder(archiver.encodedData());
  ASSERT_TRUE(coder.valid());
  auto copy = AttributedLabel::initWithCoder(coder);
  // The platform label's state comes first in the archive and back with it.
  const base::Value root = base::KeyedUnarchiver::unarchiveObjectWithData(archiver.encodedData());
  ASSERT_TRUE(root.isDictionary());
  EXPECT_EQ("frame", root.dictionary().begin()->first);
  EXPECT_EQ(label->frame(), copy->frame());
  EXPECT_EQ(label->backgroundColor(), copy->backgroundColor());
  EXPECT_EQ("Tap \xF0\x9F\x98\x80 here", copy->ui::Label::text());
  EXPECT_EQ(label->font().fontName(), copy->font().fontName());
  EXPECT_EQ(13, copy->font().pointSize());
  EXPECT_EQ(gfx::Color::hex(0x336699), copy->textColor());
  EXPECT_EQ(gfx::Color::grayColor(), copy->shadowColor());
  EXPECT_EQ(gfx::TextAlignment::Right, copy->textAlignment());
  EXPECT_EQ(gfx::LineBreakMode::TruncateMiddle, copy->lineBreakMode());
  EXPECT_EQ(3, copy->numberOfLines());
  EXPECT_EQ(label->dataDetectorTypes(), copy->dataDetectorTypes());
  // A non-zero detector type list must give the copy a detector.
  EXPECT_NE(nullptr, copy->dataDetector());
  EXPECT_EQ(2, copy->shadowRadius());
  EXPECT_EQ(3, copy->highlightedShadowRadius());
  EXPECT_EQ((gfx::Size{1, 2}), copy->highlightedShadowOffset());
  EXPECT_EQ(gfx::Color::grayColor(), copy->highlightedShadowColor());
  EXPECT_EQ(4, copy->firstLineIndent());
  EXPECT_EQ(5, copy->leading());
  EXPECT_EQ(1.5, copy->lineHeightMultiple());
  EXPECT_EQ((gfx::EdgeInsets{1, 2, 3, 4}), copy->textInsets());
  EXPECT_EQ(2, copy->verticalAlignment());
  EXPECT_EQ("...", copy->truncationTokenString());
  EXPECT_EQ(label->linkAttributes(), copy->linkAttributes());
  EXPECT_EQ(label->activeLinkAttributes(), copy->activeLinkAttributes());
  ASSERT_TRUE(copy->attributedText());
  EXPECT_EQ(*label->attributedText(), *copy->attributedText());
  EXPECT_EQ(label->ui::Label::text(), copy->ui::Label::text());
  ASSERT_EQ(2u, copy->links().size());
  EXPECT_EQ(base::kTextCheckingDate, copy->links()[0]->resultType);
  EXPECT_EQ("Europe/Stockholm", copy->links()[0]->timeZone);
  EXPECT_EQ(3600, copy->links()[0]->duration);
  EXPECT_EQ(base::Date::fromTimeIntervalSinceReferenceDate(500), copy->links()[0]->date);
  EXPECT_EQ("Main", copy->links()[1]->addressComponents["Street"].stringValue());

  // An empty archive gives the defaults; a damaged text is left out.
  base::KeyedArchiver damaged;
  // The run claims 9 units of a 2-unit string, which makes the stored text unusable. The copy
  // leaves the text out and keeps defaults elsewhere.
  damaged.encode(
      "attributedText",
      base::Dictionary{{"string", "ab"}, {"runs", base::Array{base::Dictionary{{"length", 9}}}}});
  auto plain = AttributedLabel::initWithCoder(base::KeyedUnarchiver(damaged.encodedData()));
  EXPECT_FALSE(plain->attributedText());
  EXPECT_EQ(0u, plain->dataDetectorTypes());
  EXPECT_EQ(0, plain->verticalAlignment());
}

// Reference image of a label with two links, a struck-out price and a filled, stroked, rounded
// background on one word, drawn over white.
TEST_F(AttributedLabelTest, SnapshotWithLinksStrikeOutAndBackground) {
  auto screen = std::make_shared<ui::View>(Rect(0, 0, 240, 110));
  screen->setBackgroundColor(gfx::Color::whiteColor());
  auto label = std::make_shared<AttributedLabel>(Rect(10, 10, 220, 90));
  label->setFont(gfx::Font::systemFont(15));
  label->setNumberOfLines(0);
  label->setVerticalAlignment(1);
  // No shadow, so the reference shows only the text styling.
  label->setShadowColor(std::nullopt);
  AttributedString text(
      "Read the terms of use and the privacy notice. Old price 2 EUR, now free for voters.", {});
  label->setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(
      text, [](AttributedString& s) {
        // Ranges count UTF-16 units in this all-ASCII text: 56 plus 5 covers "2 EUR", and 67 plus
        // 4 covers "free".
        s.addAttribute(kALStrikeOutAttributeName, base::Value(true), {56, 5});
        s.addAttributes({{kALBackgroundFillColorAttributeName, gfx::Color::hex(0xffe08a)},
                         {kALBackgroundStrokeColorAttributeName, gfx::Color::hex(0xc08000)},
                         {kALBackgroundLineWidthAttributeName, base::Value(1.0)},
                         {kALBackgroundCornerRadiusAttributeName, base::Value(4.0)}},
                        {67, 4});
        return s;
      });
  // 9 plus 12 covers "terms of use", and 30 plus 14 covers "privacy notice".
  label->addLinkToURL("http://example.com/terms", {9, 12});
  label->addLinkToURL("http://example.com/privacy", {30, 14});
  screen->addSubview(label);
  // Compares the whole screen, label included, with the stored reference image.
  expectMatchesReference(*screen, "attributed_label.png");
}

}  // namespace
