#include "main/mode_change.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "main/test_pc.h"

namespace tks {
namespace {

constexpr TimeMode kModes[] = {time_mode::kStandard, time_mode::kDaylight, time_mode::kUniversal,
                               time_mode::kLocalMean};

// How far each mode's clock is ahead of Universal time, in seconds, from first principles: the
// zone's standard time, an hour more in summer, nothing, and four minutes per degree of longitude.
double ahead_of_universal(TimeMode m, double zone_hours, double longitude) {
  if (m == time_mode::kStandard) return zone_hours * 3600;
  if (m == time_mode::kDaylight) return zone_hours * 3600 + 3600;
  if (m == time_mode::kUniversal) return 0;
  return longitude * 240;
}

TEST(ModeShift, IsTheDifferenceOfTheTwoModesDistanceFromUniversalTime) {
  struct Place {
    double zone, longitude;
  } places[] = {{-5, -72.5}, {1, 13.4}, {0, 0}, {9.5, 138.6}};
  for (const Place& p : places) {
    for (const TimeMode from : kModes) {
      for (const TimeMode to : kModes) {
        TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
        Session& s = *pc.session;
        s.records.time_zone_hours = p.zone;
        s.records.longitude_degrees = p.longitude;
        s.records.clock_mode = from;
        s.display_offset = 123.0;
        mode_shift(s, to);  // replaces the offset, never adds to it
        EXPECT_NEAR(s.display_offset,
                    ahead_of_universal(to, p.zone, p.longitude) - ahead_of_universal(from, p.zone, p.longitude), 1e-6)
            << "zone " << p.zone << " from " << from << " to " << to;
      }
    }
  }
}

TEST(ModeShift, ExamplesOfTheProgramsTexts) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.records.time_zone_hours = -5;
  s.records.longitude_degrees = -72.5;
  s.records.clock_mode = time_mode::kStandard;
  EXPECT_EQ(mode_shift_seconds(s, time_mode::kUniversal), 18000.0);
  s.records.clock_mode = time_mode::kDaylight;
  EXPECT_EQ(mode_shift_seconds(s, time_mode::kLocalMean), -3000.0);
}

TEST(ModeShift, ACodeThatNamesNoModeShiftsNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<TimeMode, TimeMode> cases[] = {
      {1.0, time_mode::kStandard},  // a difference of 2 that only looks like Daylight/Universal
      {3.0, time_mode::kLocalMean},  {-9.0, time_mode::kLocalMean}, {nan, time_mode::kUniversal},
      {1e300, time_mode::kDaylight}, {time_mode::kStandard, 5.0},   {time_mode::kStandard, time_mode::kNoName}};
  for (const auto& [clock, target] : cases) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.records.time_zone_hours = -5;
    s.records.longitude_degrees = -72.5;
    s.records.clock_mode = clock;
    EXPECT_EQ(mode_shift_seconds(s, target), 0.0) << clock << " to " << target;
  }
}

TEST(ChangeClockMode, MovesTheClockUncountedAndLogsIt) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  Session& s = *pc.session;
  s.records.time_zone_hours = -5;
  s.records.history_enabled = true;
  s.history_label = "Mode";
  s.records.measurement_start = 1000.0;
  s.records.accumulated_adjustment = 7.0;
  s.display_offset = 55.0;
  change_clock_mode(s, time_mode::kDaylight);
  EXPECT_EQ(s.records.clock_mode, time_mode::kDaylight);
  EXPECT_NEAR(pc.dos_error(), 3600.0, 0.06);
  EXPECT_EQ(s.display_offset, 0.0);
  EXPECT_DOUBLE_EQ(s.zone_days, -4.0 / 24.0);
  EXPECT_NE(pc.history().find("Mode"), std::string::npos);
  EXPECT_EQ(s.records.accumulated_adjustment, 7.0 + 3600.0);  // type 1 books it, but not as drift
  EXPECT_EQ(s.records.last_adjustment, 0.0);

  // The mode the clock already keeps: only the offset is cleared.
  const std::string history = pc.history();
  s.display_offset = 55.0;
  change_clock_mode(s, time_mode::kDaylight);
  EXPECT_EQ(s.display_offset, 0.0);
  EXPECT_NEAR(pc.dos_error(), 3600.0, 0.06);
  EXPECT_EQ(pc.history(), history);
}

TEST(ChangeClockMode, AClockThatWasNotMovedKeepsItsMode) {
  // 23:30 standard time on the last day DOS accepts: an hour on is in 2100.
  TestPc pc(no_rtc(sim_at(2099, 12, 31, 23, 30, 0.0)));
  Session& s = *pc.session;
  s.records.time_zone_hours = -5;
  compute_zone_days(s);
  pc.keys.type(" ");  // for the warning's key wait
  change_clock_mode(s, time_mode::kDaylight);
  EXPECT_EQ(s.records.clock_mode, time_mode::kStandard);
  EXPECT_DOUBLE_EQ(s.zone_days, -5.0 / 24.0);
  EXPECT_EQ(s.display_offset, 0.0);
  EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
  // Universal time is five hours on, in 2100 as well; Local Mean at longitude 0 too.
  for (const TimeMode m : {time_mode::kUniversal, time_mode::kLocalMean}) {
    pc.keys.type(" ");
    change_clock_mode(s, m);
    EXPECT_EQ(s.records.clock_mode, time_mode::kStandard) << m;
  }
}

TEST(ChangeClockMode, ARefusedSetLeavesModeAndBooksAlone) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  pc.use_clock(std::make_unique<RefusingClock>(pc.state_path));
  Session& s = *pc.session;
  s.records.time_zone_hours = -5;
  s.records.history_enabled = true;
  s.records.accumulated_adjustment = 7.0;
  change_clock_mode(s, time_mode::kUniversal);
  EXPECT_EQ(s.records.clock_mode, time_mode::kStandard);
  EXPECT_EQ(s.records.accumulated_adjustment, 7.0);
  EXPECT_EQ(s.display_offset, 0.0);
  EXPECT_EQ(pc.history(), "");
}

TEST(AutomaticDstChange, FollowsTheUsCalendarRuleOfTheYear) {
  struct Case {
    const char* what;
    SimNewOptions at;  // true local standard time
    TimeMode before;   // the mode the clock keeps (a daylight clock reads an hour ahead)
    TimeMode after;
    double clock_moved;  // seconds
  } cases[] = {
      {"first Sunday in April 1998, 02:00", sim_at(1998, 4, 5, 2, 0, 0.0), time_mode::kStandard, time_mode::kDaylight,
       3600},
      {"first Sunday in April, 01:59", sim_at(1999, 4, 4, 1, 59, 0.0), time_mode::kStandard, time_mode::kStandard, 0},
      {"first Sunday in April, 02:00", sim_at(1999, 4, 4, 2, 0, 0.0), time_mode::kStandard, time_mode::kDaylight, 3600},
      {"a daylight clock before the start", sim_at(1999, 4, 4, 0, 59, 0.0), time_mode::kDaylight, time_mode::kStandard,
       -3600},
      {"April 1 itself a Sunday", sim_at(2001, 4, 1, 2, 0, 0.0), time_mode::kStandard, time_mode::kDaylight, 3600},
      {"the Saturday before", sim_at(2001, 3, 31, 23, 0, 0.0), time_mode::kStandard, time_mode::kStandard, 0},
      {"summer", sim_at(1999, 7, 1, 12, 0, 0.0), time_mode::kStandard, time_mode::kDaylight, 3600},
      {"summer, already daylight", sim_at(1999, 7, 1, 12, 0, 0.0), time_mode::kDaylight, time_mode::kDaylight, 0},
      {"last Sunday in October, 02:30 daylight", sim_at(1999, 10, 31, 1, 30, 0.0), time_mode::kDaylight,
       time_mode::kDaylight, 0},
      {"last Sunday in October, 03:00 daylight", sim_at(1999, 10, 31, 2, 0, 0.0), time_mode::kDaylight,
       time_mode::kStandard, -3600},
      {"the repeated hour, 02:30 standard", sim_at(1999, 10, 31, 2, 30, 0.0), time_mode::kStandard,
       time_mode::kStandard, 0},
      {"last Sunday in October 2001", sim_at(2001, 10, 28, 2, 0, 0.0), time_mode::kDaylight, time_mode::kStandard,
       -3600},
      {"winter", sim_at(1999, 12, 1, 12, 0, 0.0), time_mode::kDaylight, time_mode::kStandard, -3600},
      // Since 2007: the second Sunday in March to the first Sunday in November.
      {"second Sunday in March 2026, 01:59", sim_at(2026, 3, 8, 1, 59, 0.0), time_mode::kStandard, time_mode::kStandard,
       0},
      {"second Sunday in March 2026, 02:00", sim_at(2026, 3, 8, 2, 0, 0.0), time_mode::kStandard, time_mode::kDaylight,
       3600},
      {"first Sunday in April 2026", sim_at(2026, 4, 5, 12, 0, 0.0), time_mode::kDaylight, time_mode::kDaylight, 0},
      {"last Sunday in October 2026, 03:00 daylight", sim_at(2026, 10, 25, 2, 0, 0.0), time_mode::kDaylight,
       time_mode::kDaylight, 0},
      {"first Sunday in November 2026, 01:30 daylight", sim_at(2026, 11, 1, 0, 30, 0.0), time_mode::kDaylight,
       time_mode::kDaylight, 0},
      {"first Sunday in November 2026, 03:00 daylight", sim_at(2026, 11, 1, 2, 0, 0.0), time_mode::kDaylight,
       time_mode::kStandard, -3600},
      {"the repeated hour of 2026, 02:30 standard", sim_at(2026, 11, 1, 2, 30, 0.0), time_mode::kStandard,
       time_mode::kStandard, 0},
      {"March 1 2009 a Sunday: the second is the 8th", sim_at(2009, 3, 1, 12, 0, 0.0), time_mode::kStandard,
       time_mode::kStandard, 0},
      {"the last year of the old rule", sim_at(2006, 10, 29, 2, 0, 0.0), time_mode::kDaylight, time_mode::kStandard,
       -3600},
      {"a Universal clock stays Universal", sim_at(1999, 7, 1, 12, 0, 0.0), time_mode::kUniversal,
       time_mode::kUniversal, 0},
      {"a Local Mean clock stays Local Mean", sim_at(1999, 12, 1, 12, 0, 0.0), time_mode::kLocalMean,
       time_mode::kLocalMean, 0},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    // A twentieth of a second on, where the DOS clock shows the hour itself (02:00:00.01): at the
    // hour exactly it still shows the last tick before it, 01:59:59.96.
    *c.at.at_local += 0.05;
    if (c.before == time_mode::kDaylight) c.at.dos_offset = 3600;
    if (c.before == time_mode::kUniversal) c.at.dos_offset = 5 * 3600;
    TestPc pc(no_rtc(c.at));
    Session& s = *pc.session;
    s.records.time_zone_hours = -5;
    s.records.longitude_degrees = -72.5;
    s.records.clock_mode = c.before;
    s.records.force_dst_change = true;
    const double error_before = pc.dos_error();
    automatic_dst_change(s);
    EXPECT_EQ(s.records.clock_mode, c.after);
    EXPECT_NEAR(pc.dos_error() - error_before, c.clock_moved, 0.06);
    EXPECT_EQ(s.display_offset, 0.0);
  }
}

TEST(AutomaticDstChange, BackAtThreeLandsInTheRepeatedHourAndStaysThere) {
  TestPc pc(no_rtc([] {
    SimNewOptions o = sim_at(1999, 10, 31, 2, 0, 0.05);  // 03:00 daylight time, its first tick
    o.dos_offset = 3600;
    return o;
  }()));
  Session& s = *pc.session;
  s.records.time_zone_hours = -5;
  s.records.clock_mode = time_mode::kDaylight;
  automatic_dst_change(s);
  ASSERT_EQ(s.records.clock_mode, time_mode::kStandard);
  EXPECT_EQ(pc.clock->read_dos_time().hour, 2);
  pc.clock->pc().advance(1800);  // the next adjustment, at 02:30 standard time
  automatic_dst_change(s);
  EXPECT_EQ(s.records.clock_mode, time_mode::kStandard);
  EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
}

TEST(ZoneDays, IsTheClocksModeFromUniversalTimeInDays) {
  const std::pair<TimeMode, double> cases[] = {{time_mode::kStandard, -5.0 / 24},
                                               {time_mode::kDaylight, -4.0 / 24},
                                               {time_mode::kUniversal, 0.0},
                                               {time_mode::kLocalMean, -0.2013888888888889}};
  for (const auto& [mode, days] : cases) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.records.time_zone_hours = -5;
    s.records.longitude_degrees = -72.5;
    s.records.clock_mode = mode;
    compute_zone_days(s);
    EXPECT_DOUBLE_EQ(s.zone_days, days) << mode;
    // The same as the shift from the clock's mode to Universal time, in days and turned round.
    EXPECT_NEAR(s.zone_days, -mode_shift_seconds(s, time_mode::kUniversal) / 86400.0, 1e-12) << mode;
  }
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.zone_days = 0.25;
  s.records.clock_mode = 4.0;
  compute_zone_days(s);
  EXPECT_EQ(s.zone_days, 0.25);
}

}  // namespace
}  // namespace tks
