/*
 * Tests regular expressions and data detectors, whose matches report positions as UTF-16 unit
 * ranges over UTF-8 text. The shared prefix of two emoji and a space is 2 + 2 + 1 = 5 units, so
 * every position in text built on it starts from 5. The tests also cover search ranges, options,
 * pattern errors and replacement templates, and which kinds of link and phone number the detector
 * picks out.
 */
#include "platform/base/regex.h"

#include <gtest/gtest.h>

#include "platform/base/data_detector.h"

namespace base {
namespace {

// Two emoji (two UTF-16 units each) before the interesting text.
const std::string kPrefix = "\xF0\x9F\x98\x80\xF0\x9F\x8E\xB5 ";

TEST(RegexTest, MatchesAndCaptureRangesCountUTF16Units) {
  // Three groups, the third optional, so one group can take no part in a match.
  auto re = RegularExpression::create(R"((\w+)@(\w+)(x)?)");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->numberOfCaptureGroups(), 3u);
  std::string text = kPrefix + "ann@home bob@work";
  auto all = re->matches(text);
  ASSERT_EQ(all.size(), 2u);
  // "ann@home" starts after the 5-unit prefix and is 8 units long. Group 1 is "ann" at 5 and group
  // 2 is "home" at 5 + 4 = 9. The second match starts at 5 + 8 + 1 = 14.
  EXPECT_EQ(all[0].range(), (Range{5, 8}));
  EXPECT_EQ(all[0].rangeAt(1), (Range{5, 3}));
  EXPECT_EQ(all[0].rangeAt(2), (Range{9, 4}));
  EXPECT_FALSE(all[0].rangeAt(3).found());  // optional group that took no part
  EXPECT_EQ(all[1].range(), (Range{14, 8}));
  EXPECT_EQ(substring(text, all[1].rangeAt(1)), "bob");
  EXPECT_EQ(re->numberOfMatches(text), 2u);
  EXPECT_EQ(re->rangeOfFirstMatch(text), (Range{5, 8}));
  // A range limits the search; its start acts as the text's start for ^.
  EXPECT_EQ(re->rangeOfFirstMatch(text, Range{6, 16}), (Range{6, 7}));
  auto anchored = RegularExpression::create("^bob");
  EXPECT_EQ(anchored->rangeOfFirstMatch(text, Range{14, 8}), (Range{14, 3}));
  EXPECT_FALSE(anchored->firstMatch(text));
  // 20 + 10 passes the 22-unit text, so nothing is searched, and the range is not shortened to
  // fit.
  EXPECT_TRUE(re->matches(text, Range{20, 10}).empty());  // outside the text
}

TEST(RegexTest, Options) {
  auto ci = RegularExpression::create("h\xC3\xA9llo", RegularExpression::kCaseInsensitive);
  // The case-insensitive match also folds the non-ASCII letter.
  EXPECT_EQ(ci->numberOfMatches("H\xC3\x89LLO h\xC3\xA9llo"), 2u);
  auto literal = RegularExpression::create("a.b", RegularExpression::kIgnoreMetacharacters);
  EXPECT_EQ(literal->numberOfMatches("axb a.b"), 1u);
  auto lines = RegularExpression::create("^\\d+$", RegularExpression::kAnchorsMatchLines);
  // Only "12" and "34" match; "ab" has no digits.
  EXPECT_EQ(lines->numberOfMatches("12\nab\n34"), 2u);
  auto dot = RegularExpression::create("a.b", RegularExpression::kDotMatchesLineSeparators);
  EXPECT_EQ(dot->numberOfMatches("a\nb"), 1u);
  EXPECT_EQ(RegularExpression::create("a.b")->numberOfMatches("a\nb"), 0u);
}

TEST(RegexTest, InvalidPatternGivesError) {
  Error error;
  EXPECT_EQ(RegularExpression::create("(unclosed", 0, &error), nullptr);
  EXPECT_EQ(error.code(), kRegexPatternErrorCode);
  // The failing pattern comes back in the error's user info.
  EXPECT_EQ(error.userInfo()["NSInvalidValue"].string(), "(unclosed");
  // A reversed class range also fails to compile. No error argument is needed to get nullptr.
  EXPECT_EQ(RegularExpression::create("[z-a]"), nullptr);
}

TEST(RegexTest, ReplaceWithTemplate) {
  auto re = RegularExpression::create(R"((\w+)=(\d+)?)");
  std::string text = kPrefix + "a=1 b= c=3";
  // "b=" has no digits, so group 2 is empty and the result is ":b".
  EXPECT_EQ(re->replacingMatches(text, "$2:$1"), kPrefix + "1:a :b 3:c");
  EXPECT_EQ(re->replacingMatches(text, "\\$1[$0]"), kPrefix + "$1[a=1] $1[b=] $1[c=3]");
  // Digits after a group number that names no group are literal; "$x" too.
  EXPECT_EQ(re->replacingMatches("k=7", "$10$x"), "k0$x");
  // Units 9 to 11 hold "b= "; the match is just "b=", so the space stays.
  EXPECT_EQ(re->replacingMatches(text, "-", Range{9, 3}), kPrefix + "a=1 - c=3");
  // Zero-length matches between every character, surrogate pairs kept whole.
  auto empty = RegularExpression::create("");
  // An empty pattern matches before the emoji, after it and after "a", three times, and never
  // between the two halves of the pair.
  EXPECT_EQ(empty->replacingMatches("\xF0\x9F\x98\x80"
                                    "a",
                                    "|"),
            "|\xF0\x9F\x98\x80|a|");
  auto m = re->firstMatch("x=5");
  ASSERT_TRUE(m);
  EXPECT_EQ(re->replacementFor(*m, "x=5", "<$2>"), "<5>");
  // Escaping turns the template's $ and backslash into literal characters. Escaping a pattern does
  // the same for its metacharacters, so "1+1=(2)?" is found as 8 plain units at 3.
  EXPECT_EQ(RegularExpression::create("a")->replacingMatches(
                "a.b", RegularExpression::escapedTemplate("$1\\")),
            "$1\\.b");
  auto escaped = RegularExpression::create(RegularExpression::escapedPattern("1+1=(2)?"));
  EXPECT_EQ(escaped->rangeOfFirstMatch("is 1+1=(2)?"), (Range{3, 8}));
}

TEST(DataDetectorTest, LinksWithUTF16Ranges) {
  auto detector = DataDetector::create(kTextCheckingLink);
  std::string text = kPrefix +
                     "See https://example.org/a?b=c, www.contest.tv and mail me@host.de "
                     "or visit example.com/path. (http://x.org/p)";
  auto results = detector->matches(text);
  ASSERT_EQ(results.size(), 5u);
  struct Expected {
    std::string text;
    std::string url;
  };
  // Bare host names get an http scheme and mail addresses get mailto. Trailing commas, periods and
  // enclosing parentheses are left out of each link.
  const Expected expected[] = {
      {"https://example.org/a?b=c", "https://example.org/a?b=c"},
      {"www.contest.tv", "http://www.contest.tv"},
      {"me@host.de", "mailto:me@host.de"},
      {"example.com/path", "http://example.com/path"},
      {"http://x.org/p", "http://x.org/p"},
  };
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].resultType, kTextCheckingLink);
    EXPECT_EQ(substring(text, results[i].range), expected[i].text);
    EXPECT_EQ(results[i].url, expected[i].url);
  }
  // 5 units of prefix plus 4 for "See ".
  EXPECT_EQ(results[0].range.location, 9u);  // after the two emoji and "See "
  // Non-ASCII in a link is escaped in its URL.
  auto umlaut = detector->matches(
      "http://x.de/gr\xC3\xBC\xC3\x9F"
      "e");
  ASSERT_EQ(umlaut.size(), 1u);
  EXPECT_EQ(umlaut[0].url, "http://x.de/gr%C3%BC%C3%9Fe");
  EXPECT_TRUE(detector->matches("file.txt, version 1.2, no links").empty());
}

TEST(DataDetectorTest, PhoneNumbers) {
  auto detector = DataDetector::create(kTextCheckingPhoneNumber);
  std::string text = kPrefix + "Call +49 30 1234567 or (030) 555-0199, not 12345 or 2014-05-10.";
  auto results = detector->matches(text);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].resultType, kTextCheckingPhoneNumber);
  EXPECT_EQ(results[0].phoneNumber, "+49 30 1234567");
  // 5 units of prefix plus 5 for "Call " gives 10; the number itself is 14 units.
  EXPECT_EQ(results[0].range, (Range{10, 14}));
  EXPECT_EQ(results[1].phoneNumber, "(030) 555-0199");
  EXPECT_EQ(substring(text, results[1].range), "(030) 555-0199");
}

TEST(DataDetectorTest, LinksWinOverNumbersAndTypesSelect) {
  std::string text = "http://x.org/1234567890 and 0800 1234567";
  auto all = DataDetector::create(kTextCheckingAllTypes)->matches(text);
  // The digits inside the link do not become a phone number as well.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].resultType, kTextCheckingLink);
  EXPECT_EQ(all[1].resultType, kTextCheckingPhoneNumber);
  EXPECT_EQ(all[1].phoneNumber, "0800 1234567");
  EXPECT_TRUE(
      DataDetector::create(kTextCheckingAddress | kTextCheckingDate)->matches(text).empty());
  // A search range restricts the results.
  auto inRange = DataDetector::create(kTextCheckingAllTypes)->matches(text, Range{24, 16});
  ASSERT_EQ(inRange.size(), 1u);
  EXPECT_EQ(inRange[0].resultType, kTextCheckingPhoneNumber);
}

}  // namespace
}  // namespace base
