#include "tools/acts_time_code.h"

#include <gtest/gtest.h>

#include "common/calendar.h"

namespace tks {
namespace {

long long utc_day(int year, int month, int day) {
  return static_cast<long long>(day_number_of(year, month, day)) - kDayNumberUnixEpoch;
}

UtcSecond at(int year, int month, int day, int hour, int minute, int second) {
  return {utc_day(year, month, day), hour * 3600 + minute * 60 + second};
}

ForcedCodes leap(int flag) {
  ForcedCodes forced;
  forced.leap = flag;
  return forced;
}

TEST(ActsTimeCode, TheLineHasEveryFieldInItsColumn) {
  // The example of the published format (its DUT1 forced: the model's is a tenth off).
  ForcedCodes dut1;
  dut1.dut1_tenths = 1;
  EXPECT_EQ(acts_time_code(at(1996, 11, 5, 14, 5, 3), 45.0, dut1), "50392 96-11-05 14:05:03 00 0 +.1 045.0 UTC(NIST) ");
  EXPECT_EQ(acts_time_code(at(1996, 11, 5, 14, 5, 3), 45.0), "50392 96-11-05 14:05:03 00 0 -.1 045.0 UTC(NIST) ");
  EXPECT_EQ(acts_time_code(at(2000, 1, 1, 0, 0, 3), 30.14), "51544 00-01-01 00:00:03 00 0 +.4 030.1 UTC(NIST) ");
  // The advance has room for 999.9 ms, and none below zero.
  EXPECT_EQ(acts_time_code(at(1996, 11, 5, 14, 5, 3), 1500.0).substr(33, 5), "999.9");
  EXPECT_EQ(acts_time_code(at(1996, 11, 5, 14, 5, 3), -3.0).substr(33, 5), "000.0");
  const ForcedCodes forced{57, 2, -8};
  EXPECT_EQ(acts_time_code(at(1996, 11, 5, 14, 5, 3), 45.0, forced),
            "50392 96-11-05 14:05:03 57 2 -.8 045.0 UTC(NIST) ");
}

TEST(ActsTimeCode, TheDaylightCodeCountsDownTheLastFortyEightDaysToAChange) {
  struct Case {
    int year, month, day, code;
  };
  const Case cases[] = {
      {1988, 3, 2, 83},   // the service's published sample: April 3 is 32 days on
      {1988, 4, 3, 51},   // the day daylight time begins
      {1988, 4, 4, 50},   //
      {1990, 4, 18, 50},  // the other published sample
      {1996, 11, 5, 0},   // after the last Sunday in October
      {1996, 10, 27, 1},  // the day it ends
      {1996, 9, 9, 49},   // 48 days before
      {1996, 9, 8, 50},   // 49 days before: no notice yet
      {2024, 1, 21, 0},   // since 2007 the second Sunday in March ...
      {2024, 1, 22, 99},  // ... 48 days before March 10
      {2024, 3, 9, 52},   //
      {2024, 11, 3, 1},   // ... to the first Sunday in November
      {2024, 11, 4, 0},   //
      {1974, 1, 6, 51},   // the year of the energy crisis
      {1966, 7, 1, 0},    // before the uniform rule
  };
  for (const Case& c : cases) {
    EXPECT_EQ(acts_dst_code(utc_day(c.year, c.month, c.day)), c.code) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(ActsTimeCode, ALeapSecondMonthHasTheFlagAndEndsWith235960) {
  EXPECT_EQ(acts_leap_flag(at(1998, 12, 1, 0, 0, 0)), 1);
  EXPECT_EQ(acts_leap_flag(at(1998, 11, 30, 23, 59, 59)), 0);
  EXPECT_EQ(acts_leap_flag(at(1998, 6, 30, 23, 59, 59)), 0);
  EXPECT_EQ(acts_leap_flag(at(1997, 6, 30, 12, 0, 0)), 1);

  UtcSecond s = at(1998, 12, 31, 23, 59, 59);
  EXPECT_EQ(acts_time_code(s, 45.0).substr(6, 22), "98-12-31 23:59:59 00 1");
  s = next_utc_second(s);
  EXPECT_EQ(acts_time_code(s, 45.0).substr(6, 22), "98-12-31 23:59:60 00 0");
  s = next_utc_second(s);
  EXPECT_EQ(acts_time_code(s, 45.0).substr(0, 28), "51179 99-01-01 00:00:00 00 0");
  // No second added at the end of a month without a leap second.
  EXPECT_EQ(next_utc_second(at(1999, 12, 31, 23, 59, 59)), at(2000, 1, 1, 0, 0, 0));
}

TEST(ActsTimeCode, AForcedFlagDecidesWhatHappensAtTheEndOfTheMonth) {
  // 2: the last minute of the month loses its 59th second.
  EXPECT_EQ(next_utc_second(at(2000, 6, 30, 23, 59, 58), leap(2)), at(2000, 7, 1, 0, 0, 0));
  EXPECT_EQ(next_utc_second(at(2000, 6, 29, 23, 59, 58), leap(2)), at(2000, 6, 29, 23, 59, 59));
  // 1: a second added in a month that had none; 0: none added in one that had.
  EXPECT_EQ(next_utc_second(at(2000, 6, 30, 23, 59, 59), leap(1)).second, 86400);
  EXPECT_EQ(next_utc_second(at(1998, 12, 31, 23, 59, 59), leap(0)), at(1999, 1, 1, 0, 0, 0));
}

TEST(ActsTimeCode, Dut1FallsBetweenLeapSecondsAndJumpsAWholeSecondAtEach) {
  EXPECT_EQ(acts_dut1_tenths(utc_day(1999, 1, 1)), 5);
  EXPECT_EQ(acts_dut1_tenths(utc_day(2005, 12, 31)), -5);
  int jumps = 0;
  for (long long day = utc_day(1972, 1, 1); day < utc_day(2040, 1, 1); ++day) {
    const int today = acts_dut1_tenths(day);
    ASSERT_LE(std::abs(today), 8) << day;
    const int change = acts_dut1_tenths(day + 1) - today;
    if (leap_second_after(day)) {
      ++jumps;
      EXPECT_EQ(change, 10) << day;
    } else {
      // Between leap seconds it only falls, a tenth at a time.
      EXPECT_TRUE(change == 0 || change == -1) << day;
    }
  }
  EXPECT_EQ(jumps, 27);
  EXPECT_EQ(acts_dut1_tenths(utc_day(1960, 1, 1)), 0);
}

TEST(ActsTimeCode, SecondsSince1970NameTheirUtcSecond) {
  EXPECT_EQ(utc_second_at(847202703), at(1996, 11, 5, 14, 5, 3));
  EXPECT_EQ(utc_second_at(0), at(1970, 1, 1, 0, 0, 0));
  EXPECT_EQ(utc_second_at(-1), at(1969, 12, 31, 23, 59, 59));
}

}  // namespace
}  // namespace tks
