/*
 * Answers calendar questions for the Gregorian calendar in a stored time zone and locale by
 * building a fresh ICU GregorianCalendar on every call, so a Calendar value holds no ICU state.
 * kFields maps each unit bit to its ICU field and to its DateComponents member. Each method walks
 * that table largest unit first, choosing rows by the asked-for unit bits or by which components
 * are set. ICU's 0-based months are converted at the boundary. ICU failures give empty components,
 * no date, or Sunday as the first weekday, never a partial result.
 */
#include "platform/base/calendar.h"

#include <unicode/gregocal.h>

#include <limits>
#include <memory>
#include <utility>

#include "platform/base/intl_support.h"

namespace base {

namespace {

// One table row: the unit bit a caller asks for, the ICU field it reads or writes, and the
// DateComponents member as a pointer-to-member, so one loop serves every unit.
struct UnitField {
  unsigned unit;
  UCalendarDateFields field;
  std::optional<long> DateComponents::*member;
};

// Largest first: the order differences are taken in.
constexpr UnitField kFields[] = {
    {kCalendarUnitEra, UCAL_ERA, &DateComponents::era},
    {kCalendarUnitYear, UCAL_YEAR, &DateComponents::year},
    {kCalendarUnitMonth, UCAL_MONTH, &DateComponents::month},
    {kCalendarUnitDay, UCAL_DATE, &DateComponents::day},
    {kCalendarUnitHour, UCAL_HOUR_OF_DAY, &DateComponents::hour},
    {kCalendarUnitMinute, UCAL_MINUTE, &DateComponents::minute},
    {kCalendarUnitSecond, UCAL_SECOND, &DateComponents::second},
    {kCalendarUnitWeekday, UCAL_DAY_OF_WEEK, &DateComponents::weekday},
};

// A new calendar per call; nullptr when ICU cannot build one for the zone and locale, and every
// caller treats that as failure.
std::unique_ptr<icu::Calendar> makeCalendar(const TimeZone& tz, const Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(tz.icu(), intl::toIcu(locale), status);
  if (U_FAILURE(status)) return nullptr;
  // The proleptic Gregorian calendar throughout, as the platform uses.
  cal->setGregorianChange(-std::numeric_limits<double>::max(), status);
  return cal;
}

// ICU months are 0-based.
long fromIcu(UCalendarDateFields f, int32_t v) { return f == UCAL_MONTH ? v + 1 : v; }
// Inverse of fromIcu, so month 1 becomes ICU 0; the value is narrowed to int32, so callers check
// it with fitsInt32 first.
int32_t toIcu(UCalendarDateFields f, long v) {
  return static_cast<int32_t>(f == UCAL_MONTH ? v - 1 : v);
}

// Accepts one above INT32_MIN through INT32_MAX.
bool fitsInt32(long v) {
  return v >= std::numeric_limits<int32_t>::min() + 1 && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

Calendar::Calendar() : timeZone_(TimeZone::defaultTimeZone()), locale_(Locale::current()) {}

Calendar::Calendar(TimeZone timeZone, Locale locale)
    : timeZone_(std::move(timeZone)), locale_(std::move(locale)) {}

int Calendar::firstWeekday() const {
  auto cal = makeCalendar(timeZone_, locale_);
  // Sunday when no calendar can be built.
  if (!cal) return 1;
  UErrorCode status = U_ZERO_ERROR;
  UCalendarDaysOfWeek d = cal->getFirstDayOfWeek(status);
  return U_SUCCESS(status) ? static_cast<int>(d) : 1;
}

// Sets the calendar to the date, then reads each asked-for field; with units year|month and a date
// in March, year is set, month is 3 (ICU 2), and the other members stay empty.
DateComponents Calendar::components(unsigned units, Date date) const {
  DateComponents out;
  auto cal = makeCalendar(timeZone_, locale_);
  if (!cal) return out;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(intl::toUDate(date), status);
  for (const auto& f : kFields) {
    if (!(units & f.unit)) continue;
    int32_t v = cal->get(f.field, status);
    // One failed read discards every field already read.
    if (U_FAILURE(status)) return DateComponents();
    out.*f.member = fromIcu(f.field, v);
  }
  return out;
}

DateComponents Calendar::components(unsigned units, Date from, Date to) const {
  DateComponents out;
  auto cal = makeCalendar(timeZone_, locale_);
  if (!cal) return out;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(intl::toUDate(from), status);
  const double target = intl::toUDate(to);
  for (const auto& f : kFields) {
    // Era and weekday are never differenced; when asked for, they are reported as 0 below.
    if (!(units & f.unit) || f.field == UCAL_DAY_OF_WEEK || f.field == UCAL_ERA) continue;
    // fieldDifference advances the calendar by the whole units it counts,
    // so the next smaller unit counts the rest.
    int32_t v = cal->fieldDifference(target, f.field, status);
    if (U_FAILURE(status)) return DateComponents();
    // From 00:00 one day to 03:00 the next, with day|hour, the day difference is 1 and moves the
    // calendar to the second midnight, so the hour difference is 3.
    out.*f.member = v;
  }
  if (units & kCalendarUnitEra) out.era = 0;
  if (units & kCalendarUnitWeekday) out.weekday = 0;
  return out;
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& c) const {
  auto cal = makeCalendar(timeZone_, locale_);
  if (!cal) return std::nullopt;
  // clear() drops the current time so no field keeps a value from it; the defaults below give year
  // 1, January 1, midnight, and set components then override them.
  cal->clear();
  // Non-lenient, so month 2 with day 30 makes getTime fail instead of rolling into March.
  cal->setLenient(false);
  cal->set(UCAL_YEAR, 1);
  cal->set(UCAL_MONTH, 0);
  cal->set(UCAL_DATE, 1);
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  for (const auto& f : kFields) {
    const auto& v = c.*f.member;
    // Weekday plays no part in building a date; era is set like the other fields.
    if (!v || f.field == UCAL_DAY_OF_WEEK) continue;
    // Narrowing a larger value would change it silently, so no date is given instead.
    if (!fitsInt32(*v)) return std::nullopt;
    cal->set(f.field, toIcu(f.field, *v));
  }
  UErrorCode status = U_ZERO_ERROR;
  const double ms = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return intl::fromUDate(ms);
}

std::optional<Date> Calendar::dateByAddingComponents(const DateComponents& c, Date date) const {
  auto cal = makeCalendar(timeZone_, locale_);
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(intl::toUDate(date), status);
  for (const auto& f : kFields) {
    const auto& v = c.*f.member;
    // Units are added largest first; in 2021, 31 January plus one month is 28 February, and one
    // more day then gives 1 March.
    if (!v || f.field == UCAL_DAY_OF_WEEK || f.field == UCAL_ERA) continue;
    if (!fitsInt32(*v)) return std::nullopt;
    cal->add(f.field, static_cast<int32_t>(*v), status);
  }
  // Status carries over from setTime and every add, so any earlier failure ends here with no date.
  const double ms = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return intl::fromUDate(ms);
}

}  // namespace base
