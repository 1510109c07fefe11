#include "common/calendar.h"

#include <gtest/gtest.h>

namespace tks {
namespace {

TEST(Calendar, DayNumbersOfKnownDates) {
  struct Case {
    int y, m, d;
    DayNumber n;
    int weekday;
  } cases[] = {
      {1980, 1, 1, 2444240, 1},  {2000, 1, 1, 2451545, 5},   {1979, 12, 31, 2444239, 0},
      {2000, 2, 29, 2451604, 1}, {2099, 12, 31, 2488069, 3}, {2100, 1, 1, 2488070, 4},
      {1900, 3, 1, 2415080, 3},  {-4713, 11, 24, 0, 0},      {1970, 1, 1, kDayNumberUnixEpoch, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(day_number_of(c.y, c.m, c.d), c.n);
    EXPECT_EQ(weekday_index(c.n), c.weekday);
  }
}

TEST(Calendar, DaysPastTheEndOfTheMonthCountOn) {
  EXPECT_EQ(day_number_of(1900, 2, 29), day_number_of(1900, 3, 1));
  EXPECT_EQ(day_number_of(2000, 2, 31), 2451606);
  EXPECT_EQ(date_of_day_number(2451606), (CivilDate{2000, 3, 2}));
}

TEST(Calendar, OutOfRangeMonthOrDayGivesMinusOne) {
  for (auto [m, d] : {std::pair{0, 1}, {13, 1}, {1, 0}, {1, 32}}) {
    EXPECT_EQ(day_number_of(1998, m, d), -1) << m << "/" << d;
  }
}

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

// Day after day through every year a 16-bit year holds, the dates counted by the calendar's own
// rules: both conversions agree with it on every day, across the year -4800, where the formulas
// alone would go astray, and at both ends.
TEST(Calendar, BothConversionsAgreeWithTheCalendarOnEveryDayOfTheSixteenBitYears) {
  CivilDate d{-32768, 1, 1};
  DayNumber n = -10247206;
  for (;;) {
    ASSERT_EQ(day_number_of(d.year, d.month, d.day), n) << d.year << "-" << d.month << "-" << d.day;
    ASSERT_EQ(date_of_day_number(n), d) << n;
    if (d == CivilDate{32767, 12, 31}) break;
    ++n;
    if (d.day < days_in_month(d.year, d.month)) {
      ++d.day;
    } else if (d.month < 12) {
      ++d.month;
      d.day = 1;
    } else {
      ++d.year;
      d.month = 1;
      d.day = 1;
    }
  }
  EXPECT_EQ(n, 13689325);
  EXPECT_EQ(date_of_day_number(0), (CivilDate{-4713, 11, 24}));
}

TEST(Calendar, DaysPastTheEndOfTheMonthCountOnBeforeTheYearMinus4800Too) {
  EXPECT_EQ(day_number_of(-5000, 2, 30), day_number_of(-5000, 3, 2));  // -5000: no leap year
  // February is counted with the year before, moved by a cycle; March is not moved.
  EXPECT_EQ(day_number_of(-4800, 2, 30), day_number_of(-4800, 3, 1));  // -4800: a leap year
}

TEST(Calendar, WeekdayIndexOfNegativeDayNumbersStaysInRange) {
  EXPECT_EQ(weekday_index(-1), 6);
  EXPECT_EQ(weekday_index(-7), 0);
  EXPECT_EQ(weekday_name(0), "Mon");
  EXPECT_EQ(weekday_name(6), "Sun");
}

TEST(Calendar, SplitClockValue) {
  struct Case {
    ClockValue v;
    ClockFields f;
  } cases[] = {
      {0.0, {-4713, 11, 24, 0, 0, 0, 0}},
      {211182339661.5, {1980, 1, 1, 1, 1, 1, 50}},
      {211182422399.994, {1980, 1, 1, 23, 59, 59, 99}},
      {211182422399.996, {1980, 1, 1, 24, 0, 0, 0}},  // the day is taken before the rounding
      {211813533296.789, {2000, 1, 1, 12, 34, 56, 79}},
      {211182336000.0 - 0.5, {1979, 12, 31, 23, 59, 59, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::fixed << c.v);
    EXPECT_EQ(split_clock_value(c.v), c.f);
  }
}

TEST(Calendar, SplitRoundsHundredthsHalfToEven) {
  // 0.125 s and 0.375 s are exact binary fractions: 12.5 and 37.5 hundredths.
  const ClockValue midnight = 2451545.0 * kSecondsPerDay;
  EXPECT_EQ(split_clock_value(midnight + 0.125).hundredths, 12);
  EXPECT_EQ(split_clock_value(midnight + 0.375).hundredths, 38);
}

}  // namespace
}  // namespace tks
