#include "platform/sim/sim_text.h"

#include <gtest/gtest.h>

namespace tks {
namespace {

TEST(SimTimeText, ReadsDateTimeAndAnyFraction) {
  const auto t = parse_sim_time_text(" 1996-11-05 14:05:03.25 ");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->year, 1996);
  EXPECT_EQ(t->month, 11);
  EXPECT_EQ(t->day, 5);
  EXPECT_EQ(t->hour, 14);
  EXPECT_EQ(t->minute, 5);
  EXPECT_EQ(t->second, 3);
  EXPECT_EQ(t->fraction_digits, "25");
  EXPECT_DOUBLE_EQ(t->fraction(), 0.25);
  EXPECT_TRUE(t->is_valid());
  EXPECT_DOUBLE_EQ(parse_sim_time_text("1996-11-05 14:05:03.5")->fraction(), 0.5);
  EXPECT_EQ(parse_sim_time_text("1996-11-05 14:05:03")->fraction(), 0.0);
  EXPECT_DOUBLE_EQ(parse_sim_time_text("1996-11-05  14:05:03.125")->fraction(), 0.125);
}

TEST(SimTimeText, RefusesOtherShapes) {
  for (const char* text :
       {"", "1996-11-05", "1996-11-05 14:05", "96-11-05 14:05:03", "1996-11-05T14:05:03", "1996-11-05 14:05:03.",
        "1996-11-05 14:05:03x", "1996-11-05 14:05:03.5.5", "1996-1-05 14:05:03", "1996/11/05 14:05:03"}) {
    EXPECT_FALSE(parse_sim_time_text(text)) << text;
  }
}

TEST(SimTimeText, ValidOnlyForRealDatesAndTimesOfDay) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {{"2000-02-29 00:00:00", true},  {"2001-02-29 00:00:00", false}, {"2001-04-31 12:00:00", false},
                        {"2001-12-31 23:59:59", true},  {"2001-12-31 24:00:00", false}, {"2001-12-31 23:60:00", false},
                        {"2001-12-31 23:59:60", false}, {"2001-00-10 12:00:00", false}, {"0000-01-01 12:00:00", false},
                        {"2150-06-01 12:00:00", true}};
  for (const Case& c : cases) {
    const auto t = parse_sim_time_text(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->is_valid(), c.valid) << c.text;
  }
}

TEST(SimDuration, ReadsSecondsMinutesHoursDays) {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {{"90", 90},    {"90s", 90},    {"15m", 900}, {"2h", 7200},       {"10d", 864000},
                        {"0.5s", 0.5}, {"1.5h", 5400}, {"0", 0},     {" 30d ", 2592000}, {".25", 0.25}};
  for (const Case& c : cases) {
    const auto d = parse_sim_duration(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_DOUBLE_EQ(*d, c.seconds) << c.text;
  }
  for (const char* bad : {"", "s", "-5", "-1m", "5x", "5 m", "1w", "0x10", "inf", "nan", "5ms"}) {
    EXPECT_FALSE(parse_sim_duration(bad)) << bad;
  }
}

TEST(SimNumber, ReadsPlainDecimalsOnly) {
  EXPECT_EQ(parse_sim_number("-5"), -5.0);
  EXPECT_EQ(parse_sim_number("+2.5"), 2.5);
  EXPECT_EQ(parse_sim_number("1e3"), 1000.0);
  for (const char* bad : {"", "five", "0x1p3", "1,5", "infinity", "1e999"}) {
    EXPECT_FALSE(parse_sim_number(bad)) << bad;
  }
}

TEST(SimErrorText, SignAndThreeDecimals) {
  EXPECT_EQ(sim_error_text(8.64), "+8.640");
  EXPECT_EQ(sim_error_text(-0.25), "-0.250");
  EXPECT_EQ(sim_error_text(0), "+0.000");
  EXPECT_EQ(sim_error_text(-0.0001), "+0.000");
  EXPECT_EQ(sim_error_text(-518.4), "-518.400");
  EXPECT_EQ(sim_error_text(1234567.8916), "+1234567.892");
}

}  // namespace
}  // namespace tks
