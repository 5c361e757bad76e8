/*
 * Checks gfx::AttributedString in four areas. Lengths are counted in UTF-16 units, and
 * UTF-8/UTF-16 conversion puts U+FFFD in place of bad input. Attribute runs split where an
 * attribute is added and merge back when it is removed. Edits carry neighbouring attributes, and
 * out-of-range arguments throw a base::Exception named kRangeException. Each test builds its own
 * strings, so the tests share no state.
 */
#include "platform/gfx/attributed_string.h"

#include <gtest/gtest.h>

#include "platform/base/error.h"

namespace gfx {
namespace {

TEST(AttributedStringTest, CountsUTF16UnitsAndConvertsBack) {
  // e + combining acute, a thumbs-up with a skin tone (two surrogate pairs), an invalid byte.
  AttributedString s("e\u0301\U0001F44D\U0001F3FD");
  // One unit each for "e" and the combining accent, plus two surrogate pairs of two units each: 1
  // + 1 + 2 + 2 = 6.
  EXPECT_EQ(s.length(), 6);
  EXPECT_EQ(s.string(), "e\u0301\U0001F44D\U0001F3FD");
  // The 0xff byte is not valid UTF-8, so it becomes one U+FFFD between the two letters.
  EXPECT_EQ(toUTF16("a\xffz"), u"a\uFFFDz");
  EXPECT_EQ(toUTF8(u"\xD800x"), "\uFFFDx");  // lone surrogate
}

TEST(AttributedStringTest, AttributeRunsSplitAndMerge) {
  AttributedString s("hello world", {{kFontAttributeName, Font::systemFont(12)}});
  // Colouring 6..11 ("world") splits the single run into 0..6 and 6..11, which the effective
  // ranges below report.
  s.addAttribute(kForegroundColorAttributeName, Color::redColor(), Range{6, 5});
  Range eff;
  EXPECT_FALSE(colorAttribute(s.attributesAt(2, &eff), kForegroundColorAttributeName));
  EXPECT_EQ(eff, (Range{0, 6}));
  EXPECT_EQ(colorAttribute(s.attributesAt(8, &eff), kForegroundColorAttributeName),
            Color::redColor());
  EXPECT_EQ(eff, (Range{6, 5}));
  // The font covers both runs.
  s.attributeAt(kFontAttributeName, 3, &eff);
  EXPECT_EQ(eff, (Range{0, 11}));
  // Once the colour is gone, both runs hold only the font and merge into one run.
  s.removeAttribute(kForegroundColorAttributeName, Range{0, 11});
  EXPECT_EQ(s.runs().size(), 1u);
  EXPECT_EQ(s, AttributedString("hello world", {{kFontAttributeName, Font::systemFont(12)}}));
}

TEST(AttributedStringTest, EditingKeepsAttributes) {
  AttributedString s("abc", {{"k", base::Value(1)}});
  s.append(AttributedString("def", {{"k", base::Value(2)}}));
  s.replaceCharacters(Range{1, 1}, "XY");  // takes the attributes of "b"
  EXPECT_EQ(s.string(), "aXYcdef");
  // Index 2 is the "Y" just inserted, which took k=1 from the replaced "b".
  EXPECT_EQ(valueAttribute(s.attributesAt(2), "k").intValue(), 1);
  s.replaceCharacters(Range{4, 0}, "+");  // insertion takes the previous character's
  EXPECT_EQ(s.string(), "aXYc+def");
  EXPECT_EQ(valueAttribute(s.attributesAt(4), "k").intValue(), 1);
  // Removes "aXYc+", leaving the "def" appended with k=2.
  s.deleteCharacters(Range{0, 5});
  EXPECT_EQ(s.string(), "def");
  EXPECT_EQ(s.substring(Range{1, 2}).string(), "ef");
  int runs = 0;
  // All of "def" has k=2, so exactly one run is reported, covering the whole range.
  s.enumerateAttributes(Range{0, 3}, [&](Range r, const Attributes&) {
    EXPECT_EQ(r, (Range{0, 3}));
    ++runs;
  });
  EXPECT_EQ(runs, 1);
}

TEST(AttributedStringTest, RangesOutsideTheTextRaise) {
  AttributedString s("abc");
  auto raises = [](auto&& f) {
    try {
      f();
    } catch (const base::Exception& e) {
      return e.name() == base::kRangeException;
    }
    return false;
  };
  // Index 3 equals the length, which is one past the last character.
  EXPECT_TRUE(raises([&] { s.attributesAt(3); }));
  // The range 2..4 runs past the end at 3.
  EXPECT_TRUE(raises([&] { s.addAttribute("k", base::Value(1), Range{2, 2}); }));
  EXPECT_TRUE(raises([&] { s.substring(Range{-1, 1}); }));
  EXPECT_TRUE(raises([&] { AttributedString().attributesAt(0); }));
  // An empty range at the very end is accepted.
  EXPECT_NO_THROW(s.addAttribute("k", base::Value(1), Range{3, 0}));
}

}  // namespace
}  // namespace gfx
