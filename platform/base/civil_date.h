#pragma once

#include <chrono>
#include <cstdint>

namespace base {

// A day of the proleptic Gregorian calendar, with no zone: the UTC day of a
// time. Years run from -32767 to 32767 (what <chrono> holds).
struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;

  constexpr bool operator==(const CivilDate&) const = default;
};

// A real day: month 1 to 12, and a day that month has in that year.
constexpr bool isValidCivilDate(int year, int month, int day) {
  // <chrono> keeps the fields in narrow types; out-of-range values would
  // wrap into valid ones.
  if (year < static_cast<int>(std::chrono::year::min()) ||
      year > static_cast<int>(std::chrono::year::max()) || month < 1 || month > 12 || day < 1 ||
      day > 31)
    return false;
  return std::chrono::year_month_day(std::chrono::year(year),
                                     std::chrono::month(static_cast<unsigned>(month)),
                                     std::chrono::day(static_cast<unsigned>(day)))
      .ok();
}

// Days since 1970-01-01 (negative before it). Month 1 to 12, day 1 to 31;
// a day past the month's end counts on into the next month.
constexpr std::int64_t daysFromCivil(int year, int month, int day) {
  const std::chrono::sys_days days{std::chrono::year(year) /
                                   std::chrono::month(static_cast<unsigned>(month)) /
                                   std::chrono::day(static_cast<unsigned>(day))};
  return days.time_since_epoch().count();
}

constexpr std::int64_t daysFromCivil(const CivilDate& date) {
  return daysFromCivil(date.year, date.month, date.day);
}

// The day that many days after 1970-01-01.
constexpr CivilDate civilFromDays(std::int64_t days) {
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

}  // namespace base
