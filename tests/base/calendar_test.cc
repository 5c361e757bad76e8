#include "platform/base/calendar.h"

#include <gtest/gtest.h>

#include "tests/base/device_pin.h"

namespace base {
namespace {

using testing::DevicePin;

constexpr unsigned kYearToSecond = kCalendarUnitYear | kCalendarUnitMonth | kCalendarUnitDay |
                                   kCalendarUnitHour | kCalendarUnitMinute | kCalendarUnitSecond;
constexpr unsigned kDayToSecond =
    kCalendarUnitDay | kCalendarUnitHour | kCalendarUnitMinute | kCalendarUnitSecond;

Calendar berlin() { return Calendar(*TimeZone::withName("Europe/Berlin"), Locale("de_DE")); }

Date berlinDate(long y, long mo, long d, long h, long mi, long s) {
  DateComponents c;
  c.year = y;
  c.month = mo;
  c.day = d;
  c.hour = h;
  c.minute = mi;
  c.second = s;
  return *berlin().dateFromComponents(c);
}

TEST(CalendarTest, UnitBitsMatchThePlatform) { EXPECT_EQ(kYearToSecond, 252u); }

TEST(CalendarTest, ComponentsOfADateInItsZone) {
  // 2014-05-10 20:00:00 UTC is Saturday 22:00 in Berlin and Sunday 05:00 in Tokyo.
  const Date d = Date::fromTimeIntervalSince1970(1399752000);
  DateComponents c = berlin().components(kYearToSecond | kCalendarUnitWeekday, d);
  EXPECT_EQ(c.year, 2014);
  EXPECT_EQ(c.month, 5);
  EXPECT_EQ(c.day, 10);
  EXPECT_EQ(c.hour, 22);
  EXPECT_EQ(c.minute, 0);
  EXPECT_EQ(c.second, 0);
  EXPECT_EQ(c.weekday, 7);
  EXPECT_FALSE(c.era.has_value());
  Calendar tokyo(*TimeZone::withName("Asia/Tokyo"), Locale("en_US"));
  c = tokyo.components(kCalendarUnitDay | kCalendarUnitHour | kCalendarUnitWeekday, d);
  EXPECT_EQ(c.day, 11);
  EXPECT_EQ(c.hour, 5);
  EXPECT_EQ(c.weekday, 1);
  EXPECT_FALSE(c.year.has_value());
}

TEST(CalendarTest, DifferencesAcrossDaylightSavingChange) {
  // Berlin's clocks went from 02:00 to 03:00 on 2014-03-30.
  const Date before = berlinDate(2014, 3, 29, 12, 0, 0);
  const Date after = berlinDate(2014, 3, 30, 12, 0, 0);
  EXPECT_EQ(after.timeIntervalSinceDate(before), 23 * 3600);
  const Calendar cal = berlin();
  DateComponents c = cal.components(kDayToSecond, before, after);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 0);
  EXPECT_EQ(c.minute, 0);
  EXPECT_EQ(c.second, 0);
  EXPECT_EQ(cal.components(kCalendarUnitHour, before, after).hour, 23);

  // A countdown's units: whole days unbounded, then the rest.
  const Date later = berlinDate(2014, 5, 10, 21, 0, 15);
  c = cal.components(kDayToSecond, before, later);
  EXPECT_EQ(c.day, 42);
  EXPECT_EQ(c.hour, 9);
  EXPECT_EQ(c.minute, 0);
  EXPECT_EQ(c.second, 15);
  EXPECT_EQ(cal.components(kCalendarUnitSecond, before, later).second,
            static_cast<long>(later.timeIntervalSinceDate(before)));

  // Backwards gives negative parts; the same dates in UTC differ by 23 hours.
  c = cal.components(kDayToSecond, after, before);
  EXPECT_EQ(c.day, -1);
  EXPECT_EQ(c.hour, 0);
  Calendar utc(TimeZone::gmt(), Locale("en_US"));
  c = utc.components(kCalendarUnitDay | kCalendarUnitHour, before, after);
  EXPECT_EQ(c.day, 0);
  EXPECT_EQ(c.hour, 23);
}

TEST(CalendarTest, DatesFromComponents) {
  EXPECT_EQ(berlinDate(2014, 5, 10, 22, 0, 0).timeIntervalSince1970(), 1399752000);
  DateComponents c;
  c.year = 2001;
  Calendar utc(TimeZone::gmt(), Locale("en_US"));
  EXPECT_EQ(utc.dateFromComponents(c)->timeIntervalSinceReferenceDate(), 0);

  struct Bad {
    long month, day, hour;
  };
  for (const Bad& b : {Bad{13, 1, 0}, Bad{4, 31, 0}, Bad{2, 29, 0}, Bad{1, 1, 24}, Bad{0, 1, 0}}) {
    SCOPED_TRACE(b.month * 10000 + b.day * 100 + b.hour);
    DateComponents bad;
    bad.year = 2014;
    bad.month = b.month;
    bad.day = b.day;
    bad.hour = b.hour;
    EXPECT_FALSE(utc.dateFromComponents(bad).has_value());
  }
  DateComponents huge;
  huge.year = 1L << 40;
  EXPECT_FALSE(utc.dateFromComponents(huge).has_value());
}

TEST(CalendarTest, AddingComponentsKeepsWallClockAcrossDaylightSaving) {
  DateComponents oneDay;
  oneDay.day = 1;
  auto d = berlin().dateByAddingComponents(oneDay, berlinDate(2014, 3, 29, 12, 0, 0));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, berlinDate(2014, 3, 30, 12, 0, 0));
}

TEST(CalendarTest, CurrentCalendarFollowsTheDevice) {
  DevicePin pin({"de"}, "DE", "Europe/Berlin");
  EXPECT_EQ(Calendar::current().timeZone().name(), "Europe/Berlin");
  EXPECT_EQ(Calendar::current().firstWeekday(), 2);
  DevicePin us({"en"}, "US", "America/Chicago");
  EXPECT_EQ(Calendar::current().timeZone().name(), "America/Chicago");
  EXPECT_EQ(Calendar::current().firstWeekday(), 1);
}

TEST(TimeZoneTest, ByNameAndByOffset) {
  auto berlin = TimeZone::withName("Europe/Berlin");
  ASSERT_TRUE(berlin.has_value());
  const Date winter = Date::fromTimeIntervalSince1970(1388577600);  // 2014-01-01 12:00 UTC
  const Date summer = Date::fromTimeIntervalSince1970(1404216000);  // 2014-07-01 12:00 UTC
  EXPECT_EQ(berlin->secondsFromGMT(winter), 3600);
  EXPECT_EQ(berlin->secondsFromGMT(summer), 7200);
  EXPECT_FALSE(berlin->isDaylightSavingTime(winter));
  EXPECT_TRUE(berlin->isDaylightSavingTime(summer));

  EXPECT_FALSE(TimeZone::withName("Nowhere/Atlantis").has_value());
  EXPECT_FALSE(TimeZone::withName("").has_value());

  struct Case {
    int seconds;
    const char* name;
  };
  for (const Case& c : {Case{0, "GMT"}, Case{3600, "GMT+0100"}, Case{-12600, "GMT-0330"},
                        Case{20700, "GMT+0545"}}) {
    auto tz = TimeZone::forSecondsFromGMT(c.seconds);
    ASSERT_TRUE(tz.has_value());
    EXPECT_EQ(tz->name(), c.name);
    EXPECT_EQ(tz->secondsFromGMT(summer), c.seconds);
  }
  EXPECT_FALSE(TimeZone::forSecondsFromGMT(19 * 3600).has_value());
  EXPECT_FALSE(TimeZone::forSecondsFromGMT(-19 * 3600).has_value());
}

TEST(TimeZoneTest, DefaultFollowsTheDevice) {
  {
    DevicePin pin({"en"}, "US", "America/New_York");
    EXPECT_EQ(TimeZone::defaultTimeZone().name(), "America/New_York");
  }
  DevicePin pin({"en"}, "US", "Not/AZone");
  EXPECT_EQ(TimeZone::defaultTimeZone().name(), "GMT");
}

}  // namespace
}  // namespace base
