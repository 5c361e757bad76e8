/*
 * Tests locale lookups, collation, alphabetic index sections and number formatting. Each case
 * builds a Locale from a fixed identifier. Only the first test depends on the device settings,
 * which it pins through DevicePin so that Locale::current and preferredLanguages return known
 * values.
 */
#include "platform/base/locale.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/number_formatter.h"
#include "tests/base/device_pin.h"

namespace base {
namespace {

using testing::DevicePin;

TEST(LocaleTest, CurrentAndPreferredFollowTheDevice) {
  // With languages sv and en and region SE pinned, the current identifier joins the first language
  // and the region as sv_SE. preferredLanguages returns the pinned list in its order.
  DevicePin pin({"sv", "en"}, "SE", "Europe/Stockholm");
  EXPECT_EQ(Locale::current().identifier(), "sv_SE");
  EXPECT_EQ(Locale::current().languageCode(), "sv");
  EXPECT_EQ(Locale::current().countryCode(), "SE");
  EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"sv", "en"}));
  // countryCode reads the region part of an identifier and is empty when there is none, as for
  // "de".
  EXPECT_EQ(Locale("en_US_POSIX").countryCode(), "US");
  EXPECT_EQ(Locale("de").countryCode(), "");
}

TEST(LocaleTest, DisplayNames) {
  struct Case {
    const char* locale;
    Locale::Key key;
    const char* code;
    const char* name;  // null: no name
  };
  // A null name marks codes that have no display name: the unknown region QQ, the unknown language
  // qqq and the empty code must all give nullopt rather than echo the code.
  const Case cases[] = {
      {"en_US", Locale::Key::CountryCode, "DE", "Germany"},
      {"de_DE", Locale::Key::CountryCode, "DE", "Deutschland"},
      {"ru_RU", Locale::Key::CountryCode, "DE", "Германия"},
      {"en_US", Locale::Key::LanguageCode, "sv", "Swedish"},
      {"de_DE", Locale::Key::LanguageCode, "ru", "Russisch"},
      {"en_US", Locale::Key::Identifier, "de_AT", "German (Austria)"},
      {"en_US", Locale::Key::CountryCode, "QQ", nullptr},
      {"en_US", Locale::Key::LanguageCode, "qqq", nullptr},
      {"en_US", Locale::Key::CountryCode, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.code);
    auto name = Locale(c.locale).displayName(c.key, c.code);
    if (c.name) {
      ASSERT_TRUE(name.has_value());
      EXPECT_EQ(*name, c.name);
    } else {
      // gtest evaluates this message only when the expectation fails, that is when name has a
      // value, so the dereference prints the unexpected name.
      EXPECT_FALSE(name.has_value()) << *name;
    }
  }
}

TEST(LocaleTest, IsoCodes) {
  auto languages = Locale::isoLanguageCodes();
  auto countries = Locale::isoCountryCodes();
  EXPECT_NE(std::find(languages.begin(), languages.end(), "de"), languages.end());
  EXPECT_NE(std::find(countries.begin(), countries.end(), "SE"), countries.end());
}

TEST(CollationTest, OrdersByLocale) {
  // German sorts ä with a; Swedish puts it after z.
  EXPECT_TRUE(Collator(Locale("de_DE")).less("äpfel", "birne"));
  EXPECT_FALSE(Collator(Locale("sv_SE")).less("äpple", "zebra"));
  // Primary strength ignores case, so Apple equals apple. The default strength still puts
  // lowercase first, which makes the next compare negative.
  EXPECT_EQ(Collator(Locale("en_US"), CollationStrength::Primary).compare("Apple", "apple"), 0);
  EXPECT_LT(Collator(Locale("en_US")).compare("apple", "Apple"), 0);
}

TEST(CollationTest, IndexedSections) {
  IndexedCollation en(Locale("en_US"));
  const auto& titles = en.sectionTitles();
  // English has A to Z at 0 to 25 plus '#' at 26. '#' takes strings that start with a digit and
  // the empty string. "Émile" lands in 4, E, so an accented initial goes to its base letter's
  // section.
  ASSERT_EQ(titles.size(), 27u);
  EXPECT_EQ(titles.front(), "A");
  EXPECT_EQ(titles[25], "Z");
  EXPECT_EQ(titles.back(), "#");
  EXPECT_EQ(en.sectionForString("apple"), 0u);
  EXPECT_EQ(en.sectionForString("Zoe"), 25u);
  EXPECT_EQ(en.sectionForString("Émile"), 4u);
  EXPECT_EQ(en.sectionForString("42"), 26u);
  EXPECT_EQ(en.sectionForString(""), 26u);

  IndexedCollation ru(Locale("ru_RU"));
  EXPECT_EQ(ru.sectionTitles().front(), "А");
  // sectionForString returns an index into sectionTitles, so looking up its title gives the
  // section letter for the word.
  EXPECT_EQ(ru.sectionTitles()[ru.sectionForString("Москва")], "М");
}

TEST(NumberFormatterTest, DecimalStyleByLocale) {
  struct Case {
    const char* locale;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {"en_US", 1234567, "1,234,567"},
      {"de_DE", 1234567, "1.234.567"},
      {"ru_RU", 1234567, "1\u00a0234\u00a0567"},
      {"en_US", 1234.5678, "1,234.568"},
      {"de_DE", -0.5, "-0,5"},
      {"en_US", 999, "999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    NumberFormatter f;
    f.setNumberStyle(NumberFormatter::Style::Decimal);
    f.setLocale(Locale(c.locale));
    EXPECT_EQ(f.stringFromNumber(c.value), c.text);
  }
  NumberFormatter f;
  f.setNumberStyle(NumberFormatter::Style::Decimal);
  f.setLocale(Locale("en_US"));
  // 9007199254740993 is 2^53+1, which no double can hold exactly. The int64 overload must keep the
  // final 3 that a conversion through double would lose.
  EXPECT_EQ(f.stringFromNumber(std::int64_t{9007199254740993}), "9,007,199,254,740,993");
}

TEST(NumberFormatterTest, FractionDigitsAndGrouping) {
  NumberFormatter f;
  f.setLocale(Locale("en_US"));
  // With no style set, the output is a whole number with no grouping, rounded half to even: 1234.5
  // becomes 1234, its even neighbour.
  EXPECT_EQ(f.stringFromNumber(1234.5), "1234");  // no style: whole, half to even
  f.setNumberStyle(NumberFormatter::Style::Decimal);
  f.setMinimumFractionDigits(2);
  f.setMaximumFractionDigits(2);
  EXPECT_EQ(f.stringFromNumber(1234.5), "1,234.50");
  // 0.125 cut to two digits is a tie, and half to even keeps 0.12.
  EXPECT_EQ(f.stringFromNumber(0.125), "0.12");
  f.setUsesGroupingSeparator(false);
  EXPECT_EQ(f.stringFromNumber(1234.5), "1234.50");
  f.setMaximumFractionDigits(1);
  // Setting the maximum to 1, below the current minimum of 2, pulls the minimum down to 1, so the
  // minimum never exceeds the maximum.
  EXPECT_EQ(f.minimumFractionDigits(), 1);
}

TEST(NumberFormatterTest, ReadsOnlyWholeNumbers) {
  NumberFormatter f;
  f.setNumberStyle(NumberFormatter::Style::Decimal);
  f.setLocale(Locale("de_DE"));
  EXPECT_EQ(f.numberFromString("1.234,5"), 1234.5);
  EXPECT_EQ(f.numberFromString("-7"), -7);
  // The string must parse whole in the locale's separators. Trailing letters fail, and so does the
  // empty string.
  for (const char* bad : {"", "abc", "12abc", "1,2,3,4x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(f.numberFromString(bad).has_value());
  }
}

}  // namespace
}  // namespace base
