#pragma once

#include <cstdint>
#include <optional>

#include "platform/base/date.h"
#include "platform/base/locale.h"
#include "platform/base/time_zone.h"

namespace base {

// Calendar units, with the platform's bit values (year..second is 252).
enum CalendarUnit : unsigned {
  kCalendarUnitEra = 1u << 1,
  kCalendarUnitYear = 1u << 2,
  kCalendarUnitMonth = 1u << 3,
  kCalendarUnitDay = 1u << 4,
  kCalendarUnitHour = 1u << 5,
  kCalendarUnitMinute = 1u << 6,
  kCalendarUnitSecond = 1u << 7,
  kCalendarUnitWeekday = 1u << 9,
};

// The parts of a date, or of a difference between two dates. A part that was
// not asked for, or not set, is empty.
struct DateComponents {
  std::optional<long> era;
  std::optional<long> year;
  std::optional<long> month;
  std::optional<long> day;
  std::optional<long> hour;
  std::optional<long> minute;
  std::optional<long> second;
  std::optional<long> weekday;  // 1 = Sunday .. 7 = Saturday

  bool operator==(const DateComponents&) const = default;
};

// The Gregorian calendar in a time zone and locale. A plain value; any thread.
class Calendar {
 public:
  // Gregorian in the device's default time zone and current locale.
  Calendar();
  Calendar(TimeZone timeZone, Locale locale);

  // The calendar of the user's settings, read anew on each call.
  static Calendar current() { return Calendar(); }

  const TimeZone& timeZone() const { return timeZone_; }
  void setTimeZone(TimeZone tz) { timeZone_ = std::move(tz); }
  const Locale& locale() const { return locale_; }
  void setLocale(Locale l) { locale_ = std::move(l); }
  // 1 = Sunday; from the locale (Monday in Germany, Sunday in the US).
  int firstWeekday() const;

  // The asked-for units of a date in this calendar's time zone.
  DateComponents components(unsigned units, Date date) const;
  // The difference from one date to another in the asked-for units, largest
  // unit first (so with days and hours, hours run 0..23); negative when
  // `to` is earlier. Wall-clock units across a daylight-saving change count
  // calendar days, not 24-hour spans.
  DateComponents components(unsigned units, Date from, Date to) const;
  // The date the set components name (unset ones take their smallest value:
  // year 1, month 1, day 1, time 00:00:00); none when a component is out of
  // range, such as month 13 or day 32.
  std::optional<Date> dateFromComponents(const DateComponents& c) const;
  // The date plus the components (which may be negative); none on overflow.
  std::optional<Date> dateByAddingComponents(const DateComponents& c, Date date) const;

 private:
  TimeZone timeZone_;
  Locale locale_;
};

}  // namespace base
