/*
 * Tests the HTML string helpers. These cover the escape tables, entity unescaping with tag
 * stripping, ASCII and plain escaping, cutting text at a word boundary, and percent-escaping every
 * character outside letters, digits and ._~.
 */
#include "foundation/util/string_html.h"

#include <gtest/gtest.h>

namespace {

TEST(StringHTMLTest, Tables) {
  // Sizes are in bytes, so dividing by the entry size gives the entry counts: 253 in the full
  // table and 33 in the short one.
  EXPECT_EQ(htmlEscapeTableFullSize() / sizeof(HTMLEscapeMap), 253u);
  EXPECT_EQ(htmlEscapeTableShortSize() / sizeof(HTMLEscapeMap), 33u);
  const HTMLEscapeMap* full = htmlEscapeTableFull();
  EXPECT_STREQ(full[0].escapeSequence, "&quot;");
  EXPECT_STREQ(full[252].escapeSequence, "&diams;");
  EXPECT_EQ(full[252].unit, 9830);
  // Entries in the full table must stay in strictly rising order of code unit.
  for (std::size_t i = 1; i < 253; ++i) EXPECT_LT(full[i - 1].unit, full[i].unit) << i;
}

TEST(StringHTMLTest, Unescaping) {
  // &#0; and &#65535; stay as text, while 65534 decodes. Malformed, negative, unknown and overlong
  // names stay as text, and so does an entity missing its ';'. Two references forming a surrogate
  // pair join into one character. Text from '<' to the next '>' is removed, but "<>" and an
  // unclosed '<' stay.
  const std::pair<const char*, const char*> cases[] = {
      {"<p>Tom &amp; Jerry</p>", "Tom & Jerry"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#0;", "&#0;"},
      {"&#65535;", "&#65535;"},
      {"&#65534;", "\xEF\xBF\xBE"},
      {"&#12a;", "&#12a;"},
      {"&#x;", "&#x;"},
      {"&#-65;", "&#-65;"},
      {"&amp", "&amp"},
      {"&verylongname;", "&verylongname;"},
      {"&thetasym;", "\xCF\x91"},  // ten characters
      {"a & b &lt; c", "a & b < c"},
      {"&unknown;", "&unknown;"},
      {"&lt;b&gt;not a tag&lt;/b&gt;", "<b>not a tag</b>"},
      {"&eacute;&euro;&nbsp;&apos;", "é€\xC2\xA0'"},
      {"x &amp;amp; y", "x &amp; y"},  // one pass only
      {"&#xD83D;&#xDE00;", "😀"},       // two units make one character
      {"a <br/>b<>c", "a b<>c"},
      {"<<b>>text", ">text"},
      {"<a href=\"x\">link</a> and <unclosed", "link and <unclosed"},
      {"no entities", "no entities"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(stringByUnescapingFromHTML(in), out) << in;
}

// ASCII escaping uses a named entity where the table has one and a decimal reference otherwise,
// writing characters beyond 16 bits as two surrogate units. The plain variant escapes only the
// short table's characters, so Ω and é pass through.
TEST(StringHTMLTest, Escaping) {
  EXPECT_EQ(stringByEscapingForAsciiHTML("é and €"), "&eacute; and &euro;");
  EXPECT_EQ(stringByEscapingForAsciiHTML("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
  EXPECT_EQ(stringByEscapingForAsciiHTML("\xE2\x82\xBF"), "&#8383;");  // no entity
  EXPECT_EQ(stringByEscapingForAsciiHTML("😀"), "&#55357;&#56832;");
  EXPECT_EQ(stringByEscapingForHTML("Ω é — <x>"), "Ω é &mdash; &lt;x&gt;");
  EXPECT_EQ(stringByEscapingForHTML(""), "");
  // Round trip of everything the full table names.
  EXPECT_EQ(stringByUnescapingFromHTML(stringByEscapingForAsciiHTML("ÆØÅ ™ ∞ ♦")), "ÆØÅ ™ ∞ ♦");
}

// A text that fits within max comes back unchanged, inner double spaces included. Otherwise a
// shorter prefix that ends at a word is returned, which may be empty. Empty text or a max of 0
// gives an empty string.
TEST(StringHTMLTest, CuttingAtWords) {
  struct Case {
    const char* text;
    std::size_t max;
    const char* out;
  };
  const Case cases[] = {
      {"one two three", 10, "one two"},
      {"one two three", 5, ""},
      {"one two three", 6, "one"},
      {"one two three", 100, "one two three"},
      {"one  two", 100, "one  two"},
      {"ééé ü", 6, "ééé"},
      {"", 3, ""},
      {"one two three", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stringByCuttingExceptLastWordWithLength(c.text, c.max), c.out)
        << c.text << " / " << c.max;
  }
}

// Everything except ASCII letters, digits and . _ ~ is percent-encoded, including '-', '/', '+',
// '=', space and newline. Non-ASCII characters are encoded as their UTF-8 bytes.
TEST(StringHTMLTest, SafePercentEscaping) {
  const std::pair<const char*, const char*> cases[] = {
      {"a+b=c/d", "a%2Bb%3Dc%2Fd"},
      {"$ é$", "%24%20%C3%A9%24"},
      {"100% sure", "100%25%20sure"},
      {"-----BEGIN X-----\nAB/+=\n", "%2D%2D%2D%2D%2DBEGIN%20X%2D%2D%2D%2D%2D%0AAB%2F%2B%3D%0A"},
      {"a&b,c:d;e?f@g#h", "a%26b%2Cc%3Ad%3Be%3Ff%40g%23h"},
      {"<\"\t\">", "%3C%22%09%22%3E"},
      {"safe._~", "safe._~"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(stringByAddingSafePercentEscapesUsingEncoding(in, StringEncoding::UTF8), out) << in;
  }
}

}  // namespace
