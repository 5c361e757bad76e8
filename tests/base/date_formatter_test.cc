/*
 * Checks DateFormatter in both directions: one fixed instant is formatted under pinned patterns,
 * locales and zones, and the text is read back to the same instant. The formatter helper sets the
 * locale and zone by hand, while DevicePin pins the device's languages, region and zone for the
 * tests that rely on defaults. Reading is checked for refusing text that is partial, padded or
 * impossible. Styles are checked to build a pattern that follows the locale.
 */
#include "platform/base/date_formatter.h"

#include <gtest/gtest.h>

#include "tests/base/device_pin.h"

namespace base {
namespace {

using testing::DevicePin;

// 2014-05-10 20:00:00 UTC, a Saturday evening.
const Date kFinal = Date::fromTimeIntervalSince1970(1399752000);

// Sets the locale and zone after construction, so the result depends only on the three arguments
// and not on the device; the zone lookup's result is used directly.
DateFormatter formatter(const char* pattern, const char* locale, const char* zone) {
  DateFormatter f(pattern);
  f.setLocale(Locale(locale));
  f.setTimeZone(*TimeZone::withName(zone));
  return f;
}

TEST(DateFormatterTest, PatternsInPinnedZonesAndLocales) {
  struct Case {
    const char* pattern;
    const char* locale;
    const char* zone;
    const char* text;
  };
  // Each zone shifts 20:00 UTC by its offset that day: Berlin +2 gives 22:00, New York -4 gives
  // 16:00, and Moscow +4 gives 00:00 on the 11th, which also moves the weekday to Sunday.
  const Case cases[] = {
      {"yyyy-MM-dd'T'HH:mm:ss'Z'", "en_US_POSIX", "UTC", "2014-05-10T20:00:00Z"},
      // The quoted Z is a literal: the text is local time, not UTC.
      {"yyyy-MM-dd'T'HH:mm:ss'Z'", "en_US_POSIX", "Europe/Berlin", "2014-05-10T22:00:00Z"},
      {"yyyy-MM-dd'T'HH:mm:ss'Z'", "ru_RU", "America/New_York", "2014-05-10T16:00:00Z"},
      {"yyyy-MM-dd HH:mm:ss", "de_DE", "Europe/Berlin", "2014-05-10 22:00:00"},
      {"yyyy-MM-dd HH:mm:ss", "ru_RU", "Europe/Moscow", "2014-05-11 00:00:00"},
      {"EEE MMM d HH:mm:ss ZZZZ yyyy", "en_US_POSIX", "UTC", "Sat May 10 20:00:00 GMT 2014"},
      {"EEE MMM d HH:mm:ss ZZZZ yyyy", "de_DE", "Europe/Berlin",
       "Sa. Mai 10 22:00:00 GMT+02:00 2014"},
      {"EEE MMM d HH:mm:ss ZZZZ yyyy", "ru_RU", "Europe/Moscow",
       "вс мая 11 00:00:00 GMT+04:00 2014"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.locale + " " + c.zone);
    DateFormatter f = formatter(c.pattern, c.locale, c.zone);
    // The formatted text must match exactly, and reading that same text must give back the very
    // same instant.
    EXPECT_EQ(f.stringFromDate(kFinal), c.text);
    auto back = f.dateFromString(c.text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, kFinal);
  }
}

TEST(DateFormatterTest, ReadsMicroblogDatesWithNumericZone) {
  // An identifier without data of its own reads English names.
  DevicePin pin({"de"}, "DE", "Europe/Berlin");
  DateFormatter f("EEE MMM d HH:mm:ss ZZZZ yyyy");
  f.setLocale(Locale("us_EN"));
  // The +0000 offset in the text fixes the instant as UTC, so the Berlin zone pinned on the device
  // does not shift the result.
  auto d = f.dateFromString("Wed Aug 27 13:08:45 +0000 2008");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->timeIntervalSince1970(), 1219842525);
}

TEST(DateFormatterTest, FailureGivesNoDate) {
  DateFormatter f = formatter("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", "UTC");
  // Each text fails for its own reason: empty, time missing, trailing words, no date at all, 30
  // February, month 13, hour 25, and a T where the pattern wants a blank.
  for (const char* text :
       {"", "2014-05-10", "2014-05-10 20:00:00 and more", "garbage", "2014-02-30 10:00:00",
        "2014-13-01 00:00:00", "2014-05-10 25:00:00", "2014-05-10T20:00:00"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(f.dateFromString(text).has_value());
  }
  // A default-constructed formatter has no pattern, so formatting gives an empty string and
  // reading gives no date.
  DateFormatter none;
  EXPECT_EQ(none.stringFromDate(kFinal), "");
  EXPECT_FALSE(none.dateFromString("2014").has_value());
}

TEST(DateFormatterTest, OnlyTextMatchingTheWholePatternIsRead) {
  struct Case {
    const char* pattern;
    const char* text;
    bool read;
  };
  // Every row is read under en_US_POSIX in UTC, so only the pattern decides. A blank in the
  // pattern takes one or more blanks in the text but never none, and any text before or after the
  // whole match fails.
  const Case cases[] = {
      {"yyyy-MM-dd'T'HH:mm:ss'Z'", "2024-01-01T00:00:00Z", true},
      {"yyyy-MM-dd'T'HH:mm:ss'Z'", "2024-01-01T00:00:00", false},  // literal Z missing
      {"yyyy-MM-dd'T'HH:mm:ss'Z'", "2024-01-01T00:00:00X", false},
      {"yyyy-MM-dd'T'HH:mm:ss'Z'", "2024-01-01 00:00:00Z", false},
      {"yyyy-MM-dd'T'HH:mm:ss'Z'", "2024-01-01T 00:00:00Z", false},
      {"yyyy-MM-dd HH:mm:ss", "2024-02-29 12:34:56", true},
      {"yyyy-MM-dd HH:mm:ss", " 2024-02-29 12:34:56", false},  // leading blank
      {"yyyy-MM-dd HH:mm:ss", "2024-02-29 12:34:56 ", false},
      {"yyyy-MM-dd HH:mm:ss", "2024- 02-29 12:34:56", false},
      {"yyyy-MM-dd HH:mm:ss", "2024-02-29  12:34:56", true},  // a blank is any run of blanks
      {"yyyy-MM-dd HH:mm:ss", "2024-02-2912:34:56", false},
      {"yyyy-M-d H:m:s", "2024-1-1 0:0:0", true},
      {"yyyyMMddHHmmss", "20240101000000", true},
      {"yyyyMMddHHmmss", " 20240101000000", false},
      {"dd.MM.yyyy", "11.05.2014", true},
      {"dd.MM.yyyy", "11.05.2014.", false},
      {"'at' HH:mm", "at 20:00", true},
      {"'at' HH:mm", "20:00", false},
      {"'it''s' HH:mm", "it's 20:00", true},
      {"EEE MMM d HH:mm:ss ZZZZ yyyy", "Sat May 10 20:00:00 GMT 2014", true},
      {"EEE MMM d HH:mm:ss ZZZZ yyyy", " Sat May 10 20:00:00 GMT 2014", false},
      {"EEE MMM d HH:mm:ss ZZZZ yyyy", "Sat May 10 20:00:00 GMT 2014 ", false},
      {"d MMM yyyy", " 10 May 2014", false},
      {"d MMM yyyy", "10 May 2014", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " | " + c.text);
    DateFormatter f = formatter(c.pattern, "en_US_POSIX", "UTC");
    EXPECT_EQ(f.dateFromString(c.text).has_value(), c.read);
  }
}

TEST(DateFormatterTest, DefaultsFollowTheDevice) {
  // German listed first with region DE gives the de_DE locale, so the weekday is German; Tokyo's
  // +9 turns 20:00 UTC into 05:00 on Sunday the 11th.
  DevicePin pin({"de", "en"}, "DE", "Asia/Tokyo");
  DateFormatter f("yyyy-MM-dd HH:mm EEEE");
  EXPECT_EQ(f.stringFromDate(kFinal), "2014-05-11 05:00 Sonntag");
  EXPECT_EQ(f.timeZone().name(), "Asia/Tokyo");
  EXPECT_EQ(f.locale().identifier(), "de_DE");
}

TEST(DateFormatterTest, Styles) {
  DevicePin pin({"en"}, "US", "UTC");
  DateFormatter f;
  // With no pattern set, the style builds one for the current locale, so the locale change at the
  // next step turns month-first into day-first.
  f.setDateStyle(DateFormatter::Style::Short);
  EXPECT_EQ(f.stringFromDate(kFinal), "5/10/14");
  f.setLocale(Locale("de_DE"));
  EXPECT_EQ(f.stringFromDate(kFinal), "10.05.14");
  f.setDateStyle(DateFormatter::Style::Long);
  f.setTimeStyle(DateFormatter::Style::Short);
  EXPECT_EQ(f.stringFromDate(kFinal), "10. Mai 2014 um 20:00");
  EXPECT_EQ(f.dateFromString("10. Mai 2014 um 20:00"), kFinal);
  // With both styles None there is no pattern, so formatting gives an empty string, as with a
  // default formatter.
  f.setDateStyle(DateFormatter::Style::None);
  f.setTimeStyle(DateFormatter::Style::None);
  EXPECT_EQ(f.dateFormat(), "");
  EXPECT_EQ(f.stringFromDate(kFinal), "");
  // The static helper is given no locale, and here it gives the pinned English US form.
  EXPECT_EQ(DateFormatter::localizedStringFromDate(kFinal, DateFormatter::Style::Medium,
                                                   DateFormatter::Style::None),
            "May 10, 2014");
}

}  // namespace
}  // namespace base
