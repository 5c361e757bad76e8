/*
 * Tests text helpers that take UTF-8 strings but count positions and ranges in UTF-16 units, where
 * a character outside the BMP takes two. The helpers cover lengths, substrings, searching,
 * comparing (plain and by locale), trimming, case, splitting and replacing, percent escaping,
 * base64 and hex. Out-of-range positions give nullopt or a not-found range rather than a clamp.
 * One test changes the device settings and puts them back when it ends, because an empty locale
 * reads from them.
 */
#include "platform/base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/base/device_settings.h"

namespace base {
namespace {

// "a" + U+1F600 (two UTF-16 units) + "é" (precomposed) + "z".
const std::string kMixed = "a\xF0\x9F\x98\x80\xC3\xA9z";

// kMixed is 1 + 2 + 1 + 1 = 5 units.
TEST(TextTest, UTF16LengthsCountSurrogatePairsTwice) {
  struct Case {
    std::string text;
    std::size_t length;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},          // é
      {"\xE2\x82\xAC", 1},      // €
      {"\xF0\x9F\x98\x80", 2},  // emoji
      {kMixed, 5},
      {"\xFF"
       "a",
       2},  // a malformed byte counts as one U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.length) << c.text;
}

// {5, 0} is the empty range at the very end, which is valid; {4, 2} would end at 6, past 5, so it
// gives nullopt.
TEST(TextTest, SubstringByUTF16Range) {
  EXPECT_EQ(substring(kMixed, {1, 2}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(substring(kMixed, {3, 2}), "\xC3\xA9z");
  EXPECT_EQ(substring(kMixed, {5, 0}), "");
  EXPECT_EQ(substringFrom(kMixed, 3), "\xC3\xA9z");
  EXPECT_EQ(substringTo(kMixed, 3), "a\xF0\x9F\x98\x80");
  // Out of range: no text rather than a crash or a clamp.
  EXPECT_EQ(substring(kMixed, {4, 2}), std::nullopt);
  EXPECT_EQ(substring(kMixed, {6, 0}), std::nullopt);
  EXPECT_EQ(substring(kMixed, {kNotFound, 1}), std::nullopt);
  EXPECT_EQ(substringFrom(kMixed, 6), std::nullopt);
  // Splitting the pair leaves a replacement character for the half.
  EXPECT_EQ(substring(kMixed, {0, 2}), "a\xEF\xBF\xBD");
}

// Positions index UTF-16 units, so units 1 and 2 are the two halves of the emoji's pair, and 5 is
// the end.
TEST(TextTest, CharacterAtAndComposedRanges) {
  EXPECT_EQ(characterAt(kMixed, 0), u'a');
  EXPECT_EQ(characterAt(kMixed, 1), char16_t(0xD83D));
  EXPECT_EQ(characterAt(kMixed, 2), char16_t(0xDE00));
  EXPECT_EQ(characterAt(kMixed, 3), char16_t(0xE9));
  EXPECT_EQ(characterAt(kMixed, 5), std::nullopt);
  // A position on the low half reports the whole pair, 1 to 2.
  EXPECT_EQ(composedCharacterRange(kMixed, 2), (Range{1, 2}));
  // "e" + combining acute is one composed character.
  EXPECT_EQ(composedCharacterRange("xe\xCC\x81y", 2), (Range{1, 2}));
  EXPECT_FALSE(composedCharacterRange("ab", 2).found());
}

TEST(TextTest, ConversionsRoundTripAndReplaceMalformedInput) {
  EXPECT_EQ(toUTF8(toUTF16(kMixed)), kMixed);
  EXPECT_EQ(toUTF16(kMixed).size(), 5u);
  EXPECT_TRUE(isValidUTF8(kMixed));
  EXPECT_FALSE(isValidUTF8("\xC3"));
  EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));  // an encoded surrogate
  // A lone high surrogate becomes U+FFFD rather than being dropped.
  EXPECT_EQ(toUTF8(u"a\xD800"), "a\xEF\xBF\xBD");
}

TEST(TextTest, RangeOfWithOptionsAndNonBMPText) {
  const std::string text = "\xF0\x9F\x98\x80 Hello hello H\xC3\xA9llo";
  // The emoji is 2 units and then a space, so "Hello" is at 3, "hello" at 9 and "Héllo" at 15, in
  // a 20-unit text.
  EXPECT_EQ(rangeOf(text, "hello"), (Range{9, 5}));
  EXPECT_EQ(rangeOf(text, "hello", kCaseInsensitiveSearch), (Range{3, 5}));
  EXPECT_EQ(rangeOf(text, "HELLO", kCaseInsensitiveSearch | kBackwardsSearch), (Range{9, 5}));
  EXPECT_EQ(rangeOf(text, "hello",
                    kCaseInsensitiveSearch | kDiacriticInsensitiveSearch | kBackwardsSearch),
            (Range{15, 5}));
  EXPECT_EQ(rangeOf(text, "Hello", kAnchoredSearch), Range::notFound());
  EXPECT_EQ(rangeOf(text, "\xF0\x9F\x98\x80", kAnchoredSearch), (Range{0, 2}));
  // Anchored together with backwards ties the match to the end, 20 - 3 = 17.
  EXPECT_EQ(rangeOf(text, "llo", kAnchoredSearch | kBackwardsSearch), (Range{17, 3}));
  // The range starts at 4, past "Hello" at 3, so even a case-insensitive search finds "hello" at
  // 9.
  EXPECT_EQ(rangeOf(text, "hello", kCaseInsensitiveSearch, Range{4, 10}), (Range{9, 5}));
  // 15 + 10 passes the 20-unit end, so nothing is searched at all.
  EXPECT_EQ(rangeOf(text, "hello", 0, Range{15, 10}), Range::notFound());  // outside
  EXPECT_EQ(rangeOf(text, ""), Range::notFound());
  EXPECT_EQ(rangeOf("", "a", kCaseInsensitiveSearch), Range::notFound());
  EXPECT_TRUE(contains(text, "H\xC3\x89LLO", kCaseInsensitiveSearch));
  EXPECT_FALSE(contains(text, "xyz", kCaseInsensitiveSearch));
}

// Searches are kept per needle and options: each text searched is its own,
// whatever was searched before (texts freed since, many needles between).
TEST(TextTest, RepeatedSearchesFindInEachNewText) {
  for (int round = 0; round < 2; ++round) {
    for (const auto& [text, found] : std::vector<std::pair<std::string, Range>>{
             {"Vote for SONG 07 now", Range{9, 4}},
             {"no match here", Range::notFound()},
             {"song", Range{0, 4}},
             {"S\xC3\xB6ng, song", Range{6, 4}}}) {
      const std::string copy = text;  // a fresh buffer each time
      EXPECT_EQ(rangeOf(copy, "song", kCaseInsensitiveSearch), found) << copy;
    }
    EXPECT_EQ(rangeOf("S\xC3\xB6ng", "song", kCaseInsensitiveSearch | kDiacriticInsensitiveSearch),
              (Range{0, 4}));
    // For example, i = 42 searches "x42y" for "42Y" and finds it at 1, 3 units long.
    for (int i = 0; i < 80; ++i)
      EXPECT_EQ(rangeOf("x" + std::to_string(i) + "y", std::to_string(i) + "Y",
                        kCaseInsensitiveSearch),
                (Range{1, std::to_string(i).size() + 1}));
  }
}

TEST(TextTest, CompareOptions) {
  struct Case {
    const char* a;
    const char* b;
    unsigned options;
    Ordering expected;
  };
  // Plain comparison is by character and case-sensitive but treats canonical equivalents as equal;
  // the literal option compares them as they are encoded. The numeric option compares digit runs
  // as numbers, so 9 < 10, 010 equals 10 and 2.10 > 2.9.
  const Case cases[] = {
      {"abc", "abd", 0, Ordering::Ascending},
      {"abc", "ABC", 0, Ordering::Descending},
      {"abc", "ABC", kCaseInsensitiveSearch, Ordering::Same},
      {"stra\xC3\x9F"
       "e",
       "STRASSE", kCaseInsensitiveSearch, Ordering::Same},
      {"caf\xC3\xA9", "cafe", kDiacriticInsensitiveSearch, Ordering::Same},
      {"caf\xC3\xA9", "cafe\xCC\x81", 0, Ordering::Same},  // canonical equivalents
      {"caf\xC3\xA9", "cafe\xCC\x81", kLiteralSearch, Ordering::Descending},
      {"a9", "a10", 0, Ordering::Descending},
      {"a9", "a10", kNumericSearch, Ordering::Ascending},
      {"a010", "a10", kNumericSearch, Ordering::Same},
      {"v2.10", "v2.9", kNumericSearch, Ordering::Descending},
      {"", "a", 0, Ordering::Ascending},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare(c.a, c.b, c.options), c.expected) << c.a << " vs " << c.b;
  EXPECT_TRUE(equalsIgnoringCase("\xC3\x84pfel", "\xC3\xA4PFEL"));
}

TEST(TextTest, LocalizedComparisonFollowsTheLocale) {
  // Swedish sorts ä after z; German sorts it with a.
  EXPECT_EQ(localizedCompare("\xC3\xA4", "z", "sv_SE"), Ordering::Descending);
  EXPECT_EQ(localizedCompare("\xC3\xA4", "z", "de_DE"), Ordering::Ascending);
  EXPECT_EQ(localizedCaseInsensitiveCompare("Apple", "apple", "en_US"), Ordering::Same);
  EXPECT_EQ(localizedStandardCompare("file9", "file10", "en_US"), Ordering::Ascending);
  // "" follows the device's locale.
  struct Restore {
    // The settings are copied in and set back by the destructor, so later tests see them unchanged
    // even if an expectation above fails.
    DeviceSettings saved = *device();
    ~Restore() { setDevice(saved); }
  } restore;
  DeviceSettings swedish = restore.saved;
  swedish.languages = {"sv"};
  swedish.region = "SE";
  setDevice(swedish);
  EXPECT_EQ(localizedCompare("\xC3\xA4", "z"), Ordering::Descending);
  // The Swedish device settings apply. "Smörgås" has 4 units before "gås", which is 3 units long.
  EXPECT_EQ(localizedRangeOf("Sm\xC3\xB6rg\xC3\xA5s", "G\xC3\x85S", kCaseInsensitiveSearch),
            (Range{4, 3}));
}

TEST(TextTest, TrimmingAndCharacterSets) {
  EXPECT_EQ(trimWhitespace(" \t a b \t"), "a b");
  // Plain whitespace trimming leaves newlines, and it stops at them here.
  EXPECT_EQ(trimWhitespace("\n a \n"), "\n a \n");
  // The wider set also counts a no-break space and U+2028.
  EXPECT_EQ(trimWhitespaceAndNewlines("\r\n\xC2\xA0 a\xE2\x80\xA8"), "a");  // NBSP, U+2028
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
  EXPECT_EQ(trim("--\xF0\x9F\x98\x80--", CharacterSet::fromString("-")), "\xF0\x9F\x98\x80");
  // Sets are matched by whole characters, so the emoji, two units long, is trimmed as one.
  EXPECT_EQ(trim("x\xF0\x9F\x98\x80yx", CharacterSet::fromString("x\xF0\x9F\x98\x80")), "y");
  EXPECT_EQ(trim("123abc456", CharacterSet::decimalDigits()), "abc");
  // Both ends are digits, which the inverted set lacks, so nothing is trimmed.
  EXPECT_EQ(trim("123abc456", CharacterSet::decimalDigits().inverted()), "123abc456");
  EXPECT_TRUE(CharacterSet::letters().contains(U'\u00E9'));
  EXPECT_FALSE(CharacterSet::alphanumerics().contains(U'-'));
  EXPECT_TRUE(CharacterSet::punctuation().contains(U'!'));
}

TEST(TextTest, CaseMapping) {
  // The German sharp s becomes two letters, so the text gets longer.
  EXPECT_EQ(uppercase("stra\xC3\x9F"
                      "e"),
            "STRASSE");
  EXPECT_EQ(lowercase("\xC3\x84PFEL"), "\xC3\xA4pfel");
  EXPECT_EQ(uppercase("i"), "I");
  // The locale argument switches to Turkish casing for i.
  EXPECT_EQ(uppercase("i", "tr"), "\xC4\xB0");  // dotted capital I
  // Each word is capitalized and the rest of it is lowercased.
  EXPECT_EQ(capitalized("hello wORLD \xC3\xA9t\xC3\xA9"), "Hello World \xC3\x89t\xC3\xA9");
}

TEST(TextTest, SplitJoinAndReplace) {
  // Empty fields are kept, including the one after the last separator.
  EXPECT_EQ(split("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(split("abc", ""), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(split("a b\tc", CharacterSet::whitespace()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
  EXPECT_EQ(join({}, ","), "");
  EXPECT_TRUE(hasPrefix("http://x", "http"));
  // An empty prefix does not count as a prefix.
  EXPECT_FALSE(hasPrefix("http", ""));
  EXPECT_TRUE(hasSuffix("a.png", ".png"));

  // Matches are replaced left to right without overlapping: the first two a's become b and the
  // third is left.
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(replaceAll("Hello HELLO", "hello", "bye", kCaseInsensitiveSearch), "bye bye");
  EXPECT_EQ(replaceAll("\xF0\x9F\x98\x80x\xF0\x9F\x98\x80", "X", "-", kCaseInsensitiveSearch),
            "\xF0\x9F\x98\x80-\xF0\x9F\x98\x80");
  EXPECT_EQ(replaceRange(kMixed, {1, 2}, ":)"), "a:)\xC3\xA9z");
  // {5, 1} reaches past the 5-unit end, so nothing is replaced.
  EXPECT_EQ(replaceRange(kMixed, {5, 1}, "x"), std::nullopt);
}

TEST(TextTest, LegacyPercentEscapingKeepsURLCharacters) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      // Reserved characters and the delimiters #, [ and ] stay as they are.
      {"a&b=c+d/e?f:g,h;i@j$k!l*m'n(o)p~q", "a&b=c+d/e?f:g,h;i@j$k!l*m'n(o)p~q"},
      {"#frag", "#frag"},
      {"[1]", "[1]"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf%C3%A9%20%F0%9F%98%80"},
      {"tab\there\n", "tab%09here%0A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEscaped(c.text), c.escaped) << c.text;
  // Callers can move single characters either way.
  EXPECT_EQ(percentEscaped("a b&c", " ", "&"), "a b%26c");
}

TEST(TextTest, StrictPercentEscapingLeavesOnlyUnreserved) {
  // Only letters, digits and - . _ ~ stay as they are; every other character is escaped.
  EXPECT_EQ(percentEscapedStrict("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percentEscapedStrict("a b&c"), "a%20b%26c");
  EXPECT_EQ(percentEscapedStrict(":!*();@/&?#[]+$,='%\""),
            "%3A%21%2A%28%29%3B%40%2F%26%3F%23%5B%5D%2B%24%2C%3D%27%25%22");
  EXPECT_EQ(percentEscapedStrict("\xE2\x80\x99"), "%E2%80%99");  // right single quote
}

TEST(TextTest, PercentUnescaping) {
  EXPECT_EQ(percentUnescaped("a%20b%2B%c3%a9"), "a b+\xC3\xA9");
  // A plus sign stays a plus sign and is not read as a space.
  EXPECT_EQ(percentUnescaped("a+b"), "a+b");
  // Escapes of the listed characters are left undecoded.
  EXPECT_EQ(percentUnescaped("a%2Fb%20", "/"), "a%2Fb ");
  EXPECT_EQ(percentUnescaped("100%"), std::nullopt);
  EXPECT_EQ(percentUnescaped("%4"), std::nullopt);
  EXPECT_EQ(percentUnescaped("%zz"), std::nullopt);
  // The bytes an escape decodes to must form valid UTF-8.
  EXPECT_EQ(percentUnescaped("%C3"), std::nullopt);  // not UTF-8
  const std::string all = "x \"%<>#[]\xC3\xA9\xF0\x9F\x98\x80";
  EXPECT_EQ(percentUnescaped(percentEscaped(all)), all);
  EXPECT_EQ(percentUnescaped(percentEscapedStrict(all)), all);
}

TEST(TextTest, Base64) {
  struct Case {
    std::string bytes;
    std::string encoded;
  };
  const Case cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE", "//4="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.encoded);
    auto decoded = base64Decode(c.encoded);
    ASSERT_TRUE(decoded) << c.encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
  }
  // Padding is required and only at the end, and line breaks and URL-safe characters are refused.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v=", "Zg==Zg==", "Z=g=", "Zm9\n", "Zm-v"})
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  // With the flag set, the CR LF between blocks is skipped.
  auto lenient = base64Decode("Zm9v\r\nYg==", true);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(std::string(lenient->begin(), lenient->end()), "foob");
}

TEST(TextTest, Hex) {
  EXPECT_EQ(hexEncode(Data{0x00, 0xAB, 0x7F}), "00ab7f");
  // true selects uppercase digits.
  EXPECT_EQ(hexEncode(Data{0x00, 0xAB}, true), "00AB");
  EXPECT_EQ(hexDecode("00aB7f"), (Data{0x00, 0xAB, 0x7F}));
  EXPECT_EQ(hexDecode(""), Data{});
  // An odd number of digits cannot be split into bytes.
  EXPECT_EQ(hexDecode("abc"), std::nullopt);
  EXPECT_EQ(hexDecode("zz"), std::nullopt);
}

}  // namespace
}  // namespace base
