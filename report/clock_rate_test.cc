#include "report/clock_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tks {
namespace {

TEST(ClockRate, TheFactorInTheUnitsPeopleUse) {
  struct Case {
    double factor;
    bool measured;
    double ppm, seconds_a_day, minutes_a_year;
  } cases[] = {
      {-43478.26, true, 23.0, 1.9872, 12.097},  // a fast clock needs a negative factor
      {86400, true, -11.574, -1.0, -6.0874},    // loses a second a day
      {-1e6, true, 1.0, 0.0864, 0.52595},
      {1e300, false, 0, 0, 0},  // no measurement
      {1e15, false, 0, 0, 0},   // a measurement that counted nothing
      {0, false, 0, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ClockRate r = rate_of_factor(c.factor);
    EXPECT_EQ(r.measured, c.measured) << c.factor;
    EXPECT_NEAR(r.gain_ppm, c.ppm, 1e-3) << c.factor;
    EXPECT_NEAR(r.seconds_per_day(), c.seconds_a_day, 1e-4) << c.factor;
    EXPECT_NEAR(r.minutes_per_year(), c.minutes_a_year, 1e-3) << c.factor;
  }
}

TEST(ClockRate, DescribesGainingAndLosing) {
  EXPECT_EQ(describe_rate(23.0), "gains 23.000 ppm (1.987 s a day, 12.10 min a year)");
  EXPECT_EQ(describe_rate(-11.574), "loses 11.574 ppm (1.000 s a day, 6.09 min a year)");
  EXPECT_EQ(describe_rate(0.0001), "keeps time (less than 0.001 ppm)");
}

TEST(ClockRate, FactorOfARateIsTheInverse) {
  EXPECT_NEAR(factor_of_rate(23.0), -43478.26, 0.01);
  EXPECT_NEAR(rate_of_factor(factor_of_rate(-7.5)).gain_ppm, -7.5, 1e-12);
  EXPECT_EQ(factor_of_rate(0.0), 1e300);
}

}  // namespace
}  // namespace tks
