#include "platform/base/civil_date.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct CivilCase {
  CivilDate date;
  std::int64_t days;
};

// Day counts worked out by hand from 365-day years and the leap rule.
// clang-format off
constexpr CivilCase kCivilCases[] = {
    {{1970, 1, 1}, 0},
    {{1969, 12, 31}, -1},
    {{1900, 3, 1}, -25508},    // 1900 has no 29 February
    {{1972, 2, 29}, 789},      // the first leap day after 1970
    {{2000, 2, 29}, 11016},    // divisible by 400: a leap year
    {{2001, 1, 1}, 11323},     // the reference date
    {{2014, 5, 10}, 16200},
    {{0, 1, 1}, -719528},      // year 0 is a leap year
    {{0, 2, 29}, -719469},
    {{0, 3, 1}, -719468},
    {{-1, 12, 31}, -719529},
    {{9999, 12, 31}, 2932896},
    {{10000, 1, 1}, 2932897},
};
// clang-format on

TEST(CivilDateTest, DaysAndBack) {
  for (const auto& c : kCivilCases) {
    SCOPED_TRACE(::testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day);
    EXPECT_EQ(daysFromCivil(c.date), c.days);
    EXPECT_EQ(civilFromDays(c.days), c.date);
    EXPECT_TRUE(isValidCivilDate(c.date.year, c.date.month, c.date.day));
  }
}

TEST(CivilDateTest, RoundTripsEveryDayAcrossLeapYears) {
  // 1899-03-01 to 1904-03-01 takes in 1900 (no leap day) and 1904 (one).
  for (std::int64_t d = daysFromCivil(1899, 3, 1); d <= daysFromCivil(1904, 3, 1); ++d) {
    const CivilDate date = civilFromDays(d);
    ASSERT_TRUE(isValidCivilDate(date.year, date.month, date.day)) << d;
    ASSERT_EQ(daysFromCivil(date), d);
  }
  for (std::int64_t d : {daysFromCivil(0, 1, 1) - 1, std::int64_t{-1}, daysFromCivil(9999, 12, 31)})
    EXPECT_EQ(daysFromCivil(civilFromDays(d)), d);
}

TEST(CivilDateTest, ValidDates) {
  struct Case {
    int year, month, day;
    bool valid;
  };
  constexpr Case kCases[] = {
      {2014, 2, 28, true},
      {2014, 2, 29, false},
      {2014, 2, 30, false},
      {2012, 2, 29, true},
      {1900, 2, 29, false},
      {2000, 2, 29, true},
      {2014, 4, 31, false},
      {2014, 12, 31, true},
      {2014, 0, 1, false},
      {2014, 13, 1, false},
      {2014, 1, 0, false},
      {2014, 1, 32, false},
      // The fields must not wrap into valid ones in <chrono>'s narrow types.
      {2014, 257, 1, false},
      {2014, 1, 257, false},
      {2014, -255, 1, false},
      {65536 + 2014, 1, 1, false},
      {0, 1, 1, true},
      {-1, 12, 31, true},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(isValidCivilDate(c.year, c.month, c.day), c.valid)
        << c.year << "-" << c.month << "-" << c.day;
}

}  // namespace
}  // namespace base
