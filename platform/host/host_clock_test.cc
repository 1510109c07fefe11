// The host's DOS clock on a fake machine: local time, the DOS rules, a set refused for want of
// the right, sets around a daylight-saving change, and the RTC routines on the host's RTC. One
// test reads this machine's real clock; none sets it.
#include "platform/host/host_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/clock_routines.h"
#include "platform/host/fake_host_machine.h"
#include "platform/test_clock_result.h"

namespace tks {
namespace {

constexpr const char* kNotPermitted = "not permitted to set the system clock (run as root or with CAP_SYS_TIME)";

std::string dos_text(ClockDevice& c) {
  const DosDate d = c.read_dos_date();
  const DosTime t = c.read_dos_time();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", d.year, d.month, d.day, t.hour, t.minute,
                t.second, t.hundredths);
  return buf;
}

class HostClockTest : public ::testing::Test {
 protected:
  HostClock& clock() {
    clock_ = std::make_unique<HostClock>(machine_);
    return *clock_;
  }
  // The local reading as seconds of a day-numbered scale, to compare readings across sets.
  double local_at(const LocalTimeFields& f, double fraction = 0.0) {
    return static_cast<double>(utc_seconds_of(f)) + fraction;
  }

  FakeHostMachine machine_;
  std::unique_ptr<HostClock> clock_;
};

TEST_F(HostClockTest, ReadsLocalTimeInTimerTicks) {
  machine_.zone_seconds = 3600;
  HostClock& c = clock();
  // 23:30 UTC on New Year's Eve is already 00:30 on a Tuesday one hour east.
  machine_.realtime = local_at({2001, 12, 31, 23, 30, 0}, 0.37);
  EXPECT_EQ(dos_text(c), "2002-01-01 00:30:00.34");  // its tick began at .346 s
  EXPECT_EQ(c.read_dos_date().weekday, 2);
  EXPECT_EQ(c.read_tick_count(), static_cast<uint32_t>(1800.37 * kTicksPerSecond));
  // The hundredths step with the ticks, 5 or 6 at a time, and never leave their second.
  machine_.realtime = local_at({2001, 12, 31, 23, 30, 1}, 0.01);
  EXPECT_EQ(dos_text(c), "2002-01-01 00:30:01.00");
}

// The live display sleeps until the tick that brings the reading it waits for: the time told is
// the time to that tick, and once it has passed the reading shows the value.
TEST_F(HostClockTest, TellsWhenTheReadingWillReachATimeOfDay) {
  machine_.zone_seconds = 3600;
  HostClock& c = clock();
  const double midnight = local_at({2001, 12, 31, 0, 0, 0}) - 3600;  // UTC of local midnight
  const struct {
    double now;          // local seconds since midnight
    double time_of_day;  // the reading waited for
    double until;        // to the tick that brings it
  } cases[] = {
      {1800.37, 1800.40, 1800.4009557 - 1800.37},   // tick 32779 (at 1800.4009557 s) shows .40
      {1800.37, 1800.395, 1800.4009557 - 1800.37},  // a reading is in hundredths: .40 again
      {1800.37, 1800.30, 0.0},                      // shown already
      {86399.99, 86400.0, 0.01},                    // the next midnight
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.time_of_day);
    machine_.realtime = midnight + k.now;
    const std::optional<double> until = c.seconds_until_dos_time(k.time_of_day);
    ASSERT_TRUE(until.has_value());
    EXPECT_NEAR(*until, k.until, 1e-6);
    if (*until == 0.0) continue;
    if (k.time_of_day < 86400.0) {
      machine_.realtime += *until + 1e-6;
      const DosTime t = c.read_dos_time();
      const double reading = ((t.hour * 60 + t.minute) * 60 + t.second) + t.hundredths / 100.0;
      EXPECT_GE(reading + 1e-9, std::ceil(k.time_of_day * 100.0 - 1e-6) / 100.0);
      machine_.realtime -= 2e-6;
      const DosTime before = c.read_dos_time();
      EXPECT_LT(((before.hour * 60 + before.minute) * 60 + before.second) + before.hundredths / 100.0, reading);
    }
  }
}

TEST_F(HostClockTest, KeepsTheDosRules) {
  HostClock& c = clock();
  const struct {
    int year, month, day;
    bool accepted;
  } dates[] = {{1980, 1, 1, true},   {2099, 12, 31, true}, {2000, 2, 29, true},  {1979, 12, 31, false},
               {2100, 1, 1, false},  {1999, 2, 29, false}, {2000, 13, 1, false}, {2000, 4, 31, false},
               {2000, 0, 10, false}, {2000, 1, 0, false}};
  for (const auto& d : dates) {
    const ClockResult<> result =
        c.set_dos_date(static_cast<int16_t>(d.year), static_cast<int16_t>(d.month), static_cast<int16_t>(d.day));
    // DOS's own check gives no reason
    EXPECT_EQ(outcome_text(result), d.accepted ? "done" : "value refused") << d.year << "-" << d.month << "-" << d.day;
  }
  const struct {
    int hour, minute, second, hundredths;
    bool accepted;
  } times[] = {{0, 0, 0, 0, true},    {23, 59, 59, 99, true}, {24, 0, 0, 0, false}, {12, 60, 0, 0, false},
               {12, 0, 60, 0, false}, {12, 0, 0, 100, false}, {-1, 0, 0, 0, false}, {12, 0, 0, -1, false}};
  for (const auto& t : times) {
    const ClockResult<> result = c.set_dos_time(static_cast<int16_t>(t.hour), static_cast<int16_t>(t.minute),
                                                static_cast<int16_t>(t.second), static_cast<int16_t>(t.hundredths));
    EXPECT_EQ(outcome_text(result), t.accepted ? "done" : "value refused")
        << t.hour << ":" << t.minute << ":" << t.second << "." << t.hundredths;
  }
  EXPECT_EQ(machine_.clock_sets.size(), 5u);  // only the accepted values reached the system clock
}

TEST_F(HostClockTest, WithoutTheRightTheSetIsRefusedAndSaysWhy) {
  machine_.may_set_clock = false;
  HostClock& c = clock();
  const double before = machine_.realtime;
  EXPECT_EQ(outcome_text(c.set_dos_date(2002, 1, 2)), kNotPermitted);
  EXPECT_EQ(outcome_text(c.set_dos_time(12, 0, 0, 0)), kNotPermitted);
  EXPECT_EQ(machine_.realtime, before);
  EXPECT_EQ(machine_.refused_clock_sets, 2);
  // A later set with the right is accepted.
  machine_.may_set_clock = true;
  EXPECT_EQ(outcome_text(c.set_dos_time(12, 0, 0, 0)), "done");
}

TEST_F(HostClockTest, SetsTheLocalDateAndTimeOfDay) {
  machine_.zone_seconds = -5 * 3600;
  HostClock& c = clock();
  machine_.set_local_reading({1998, 11, 5, 14, 5, 3}, 0.789);
  // The date alone changes: the time of day runs on with its fraction.
  ASSERT_EQ(outcome_text(c.set_dos_date(1998, 12, 24)), "done");
  EXPECT_NEAR(machine_.local_reading(), local_at({1998, 12, 24, 14, 5, 3}, 0.789), 1e-6);
  // The time of day, to the hundredth, on the present date.
  ASSERT_EQ(outcome_text(c.set_dos_time(8, 0, 0, 40)), "done");
  EXPECT_NEAR(machine_.local_reading(), local_at({1998, 12, 24, 8, 0, 0}, 0.40), 1e-6);
  EXPECT_NEAR(machine_.realtime, local_at({1998, 12, 24, 13, 0, 0}, 0.40), 1e-6);  // UTC
}

// The programs add seconds to a reading; around a daylight-saving change the fields they get may
// name an hour that happens twice or never. The clock must move by the seconds that were added.
TEST_F(HostClockTest, SetsAroundADaylightSavingChangeMoveByTheSecondsAdded) {
  machine_.zone_seconds = -5 * 3600;
  // Summer time from 2002-04-07 02:00 local standard time to 2002-10-27 02:00 summer time.
  machine_.dst_begin = local_at({2002, 4, 7, 7, 0, 0});
  machine_.dst_end = local_at({2002, 10, 27, 6, 0, 0});
  const struct {
    const char* what;
    double utc_before;
    int hour, minute, second;
    double expected_step;
  } cases[] = {
      // 01:59:58 EST + 5 s reads 02:00:03, a time the spring gap skips: 03:00:03 EDT.
      {"spring gap", local_at({2002, 4, 7, 6, 59, 58}), 2, 0, 3, 5.0},
      // 01:30 EDT, the first of the two: 01:45 is fifteen minutes on, not seventy-five.
      {"autumn, first pass", local_at({2002, 10, 27, 5, 30, 0}), 1, 45, 0, 900.0},
      // 01:30 EST, the second pass: 01:10 is twenty minutes back, in the same pass.
      {"autumn, second pass", local_at({2002, 10, 27, 6, 30, 0}), 1, 10, 0, -1200.0},
      // An ordinary time far from a change.
      {"summer", local_at({2002, 7, 1, 16, 0, 0}), 12, 0, 10, 10.0},
  };
  HostClock& c = clock();
  for (const auto& k : cases) {
    machine_.realtime = k.utc_before;
    ASSERT_EQ(outcome_text(c.set_dos_time(static_cast<int16_t>(k.hour), static_cast<int16_t>(k.minute),
                                          static_cast<int16_t>(k.second), 0)),
              "done")
        << k.what;
    EXPECT_NEAR(machine_.realtime - k.utc_before, k.expected_step, 1e-6) << k.what;
  }
  // A new date in summer keeps the local time of day the winter reading showed.
  machine_.set_local_reading({2002, 1, 15, 12, 0, 0});
  ASSERT_EQ(outcome_text(c.set_dos_date(2002, 7, 15)), "done");
  EXPECT_EQ(dos_text(c), "2002-07-15 12:00:00.00");
}

// A correction sets the date and the time together: with one clock_settime, so that the two
// cannot disagree when midnight comes between them, and with nothing set when either is refused.
TEST_F(HostClockTest, SetsTheDateAndTheTimeWithOneStep) {
  machine_.zone_seconds = -5 * 3600;
  machine_.dst_begin = local_at({2002, 4, 7, 7, 0, 0});
  machine_.dst_end = local_at({2002, 10, 27, 6, 0, 0});
  HostClock& c = clock();
  const struct {
    const char* what;
    double utc_before;
    ClockFields target;  // local
    double expected_utc;
  } cases[] = {
      // 23:59:59.95 EST, to just after midnight: the new day and its time in one step.
      {"over midnight",
       local_at({1998, 11, 6, 4, 59, 59}, 0.95),
       {1998, 11, 6, 0, 0, 1, 50},
       local_at({1998, 11, 6, 5, 0, 1}, 0.50)},
      // 01:30 EST on the second pass of the autumn hour: 01:10 is in the same pass.
      {"autumn, second pass",
       local_at({2002, 10, 27, 6, 30, 0}),
       {2002, 10, 27, 1, 10, 0, 0},
       local_at({2002, 10, 27, 6, 10, 0})},
      // From a winter reading to a summer date: the summer offset holds there.
      {"winter to summer",
       local_at({2002, 1, 15, 17, 0, 0}),
       {2002, 7, 15, 12, 0, 0, 0},
       local_at({2002, 7, 15, 16, 0, 0})},
  };
  for (const auto& k : cases) {
    machine_.realtime = k.utc_before;
    machine_.clock_sets.clear();
    // The reading the target is computed from shows the clock cut to its tick; the part cut
    // stays with the clock.
    const DosTime shown = c.read_dos_time();
    const double cut = std::fmod(machine_.local_reading(), 60.0) - (shown.second + shown.hundredths / 100.0);
    ASSERT_EQ(outcome_text(c.set_dos_date_time(k.target)), "done") << k.what;
    EXPECT_EQ(machine_.clock_sets.size(), 1u) << k.what;
    EXPECT_NEAR(machine_.realtime, k.expected_utc + cut, 1e-6) << k.what;
  }

  const double before = machine_.realtime;
  machine_.clock_sets.clear();
  const ClockFields refused[] = {
      {2100, 1, 1, 12, 0, 0, 0}, {1999, 2, 29, 12, 0, 0, 0}, {1999, 3, 1, 24, 0, 0, 0}, {1999, 3, 1, 12, 0, 0, 100}};
  for (const ClockFields& t : refused) {
    EXPECT_EQ(outcome_text(c.set_dos_date_time(t)), "value refused")
        << t.year << "-" << t.month << "-" << t.day << " " << t.hour;
  }
  EXPECT_TRUE(machine_.clock_sets.empty());  // a refused time left the date alone too
  EXPECT_EQ(machine_.realtime, before);

  machine_.may_set_clock = false;
  EXPECT_EQ(outcome_text(c.set_dos_date_time({1999, 3, 1, 12, 0, 0, 0})), kNotPermitted);
  EXPECT_EQ(machine_.refused_clock_sets, 1);
}

// A correction is the reading plus the amount: the system clock moves by exactly the amount,
// whatever part of its tick the reading cut and however long after the reading the set comes
// (the PC's timer keeps its phase when DOS sets the time). Nothing is lost run after run.
TEST_F(HostClockTest, ACorrectionMovesTheClockByExactlyTheAmount) {
  HostClock& c = clock();
  const struct {
    double amount, phase, delay;  // seconds; the phase within the second of the reading
  } cases[] = {{0.0, 0.37, 0.0}, {0.0, 0.999, 0.004}, {1.5, 0.02, 0.012}, {-2.25, 0.5, 0.0}, {3600.37, 0.81, 0.2}};
  for (const auto& k : cases) {
    machine_.set_local_reading({2002, 3, 4, 10, 20, 30}, k.phase);
    const double before = machine_.realtime;
    const ClockFields target = split_clock_value(read_clock_value(c) + k.amount);
    machine_.advance(k.delay);
    ASSERT_EQ(outcome_text(c.set_dos_date_time(target)), "done");
    EXPECT_NEAR(machine_.realtime - (before + k.delay), k.amount, 1e-6) << k.amount << " at ." << k.phase;
  }
  // Twenty corrections of nothing in a row leave the clock where it was.
  const double start = machine_.realtime;
  for (int run = 0; run < 20; ++run) {
    ASSERT_EQ(outcome_text(c.set_dos_date_time(split_clock_value(read_clock_value(c)))), "done");
    machine_.advance(0.013);
  }
  EXPECT_NEAR(machine_.realtime - start, 20 * 0.013, 1e-6);
}

// An RTC another program holds for good is an RTC all the same, and no time is read from it.
TEST_F(HostClockTest, AnRtcHeldElsewhereIsPresentButGivesNoTime) {
  machine_.rtc_held_elsewhere_until = 1e300;
  HostClock& c = clock();
  const std::string held = "the real-time clock (/dev/rtc0) is in use by another program";
  EXPECT_TRUE(detect_rtc(c));
  EXPECT_EQ(outcome_text(read_rtc_at_next_second(c)), held);
  EXPECT_EQ(outcome_text(sync_dos_to_rtc(c, 0.5)), held);
  EXPECT_TRUE(machine_.clock_sets.empty());
}

// The start of a type-2 system: the DOS clock set from the RTC plus the stored fraction.
TEST_F(HostClockTest, DosClockIsSetFromTheRtcAtItsSecondsEdge) {
  for (const bool interrupt : {true, false}) {
    machine_.rtc_has_update_interrupt = interrupt;
    machine_.files["/etc/adjtime"] = "0.0 0 0.0\n0\nLOCAL\n";
    machine_.rtc_writes.clear();
    HostClock& c = clock();
    machine_.set_rtc_reading({2002, 3, 4, 10, 20, 30}, 0.3);
    machine_.set_local_reading({2002, 3, 4, 10, 21, 0});  // the DOS clock half a minute off
    ASSERT_EQ(outcome_text(sync_dos_to_rtc(c, 0.5)), "done");
    // The edge found between two reads a millisecond apart, woken by the interrupt or not.
    EXPECT_NEAR(machine_.local_reading() - machine_.rtc_reading(), 0.5, 0.0006);
    // The RTC already showed the time written back: it is left alone.
    EXPECT_TRUE(machine_.rtc_writes.empty()) << interrupt;
  }
}

// A type-2 correction ends with the DOS clock copied from the RTC it has just set: exactly the
// carried fraction ahead of the second the write began, however late the update interrupt wakes
// the wait (milliseconds in a virtual machine), and with no 0.40 s rule for small fractions.
// The RTC moves by the whole seconds written and keeps the phase of its second, whether a write
// restarts the second half a second later (a PC's CMOS clock) or only changes the count (QEMU's).
TEST_F(HostClockTest, AfterTheRtcIsWrittenTheDosClockLeadsItByTheFractionExactly) {
  for (const bool keeps_phase : {false, true}) {
    for (const double latency : {20e-6, 0.015}) {
      machine_.rtc_set_keeps_phase = keeps_phase;
      machine_.rtc_interrupt_latency = latency;
      for (const double fraction : {0.0, 0.25, 0.5, 0.93}) {
        SCOPED_TRACE(testing::Message() << (keeps_phase ? "count only" : "divider reset") << ", interrupt "
                                        << latency * 1000 << " ms late, fraction " << fraction);
        HostClock& c = clock();
        machine_.set_rtc_reading({2002, 3, 4, 10, 20, 30}, 0.3);
        const double edge = machine_.monotonic + 0.7;  // where the RTC's seconds begin
        ASSERT_EQ(outcome_text(read_rtc_at_next_second(c)), "done");
        ASSERT_EQ(outcome_text(write_rtc_time(c, 10, 20, 35)), "done");
        ASSERT_EQ(outcome_text(sync_dos_to_rtc(c, fraction)), "done");
        // How far the RTC's second has run, against the time since one of its old edges.
        const double phase = machine_.rtc_reading() - std::floor(machine_.rtc_reading());
        const double since_edge = std::fmod(machine_.monotonic - edge, 1.0);
        EXPECT_NEAR(std::remainder(phase - since_edge, 1.0), 0.0, 1e-4);
        EXPECT_NEAR(machine_.local_reading() - machine_.rtc_reading(), fraction, 1e-3);
      }
    }
  }
}

// apply_adjustment's order on a type-2 system: wait for the RTC's second, set the dates, set the
// RTC to the new whole second, copy it into the DOS clock with the carried fraction.
TEST_F(HostClockTest, RtcAdjustmentMovesTheRtcByTheWholeSecondsAsked) {
  machine_.zone_seconds = 3600;  // RTC kept in UTC (no /etc/adjtime)
  HostClock& c = clock();
  machine_.set_rtc_reading({2002, 3, 4, 9, 20, 30}, 0.7);
  machine_.set_local_reading({2002, 3, 4, 10, 20, 31}, 0.1);
  const double rtc_base = machine_.rtc_reading(), base_at = machine_.monotonic;
  ASSERT_EQ(outcome_text(read_rtc_at_next_second(c)), "done");
  const ClockFields target = split_clock_value(read_clock_value(c) + 2.0);
  ASSERT_EQ(outcome_text(c.set_dos_date(target.year, target.month, target.day)), "done");
  EXPECT_EQ(outcome_text(write_rtc_date(c, target.year, target.month, target.day)), "done");
  EXPECT_EQ(outcome_text(write_rtc_time(c, target.hour, target.minute, target.second)), "done");
  ASSERT_EQ(outcome_text(sync_dos_to_rtc(c, 0.5)), "done");
  // The DOS clock read 31.4 s at the RTC's 31 s; the target 33.4 s sets the RTC to 33 s, and it
  // starts that second at the moment it was asked to.
  const double rtc_moved = machine_.rtc_reading() - (rtc_base + machine_.monotonic - base_at);
  EXPECT_NEAR(rtc_moved, 2.0, 1e-4);
  EXPECT_NEAR(machine_.local_reading() - 3600 - machine_.rtc_reading(), 0.5, 0.001);
}

// ---- The DOS clock shown in a time mode, with the zone rules of TZ (the C library's).

#define REQUIRE_ZONE(zone) \
  if (!ScopedTimeZone::installed(zone)) GTEST_SKIP() << "the zone " << (zone) << " is not installed (tzdata)"

class HostClockInAZoneTest : public HostClockTest {
 protected:
  void SetUp() override { machine_.zone_from_tz = true; }
  static double utc(const LocalTimeFields& f, double fraction = 0.0) {
    return static_cast<double>(utc_seconds_of(f)) + fraction;
  }
};

TEST_F(HostClockInAZoneTest, TheZoneNowIsItsStandardOffsetAndDaylightState) {
  const struct {
    const char* zone;
    LocalTimeFields at;  // UTC
    double standard_hours;
    bool daylight;
    const char* abbreviation;
  } cases[] = {
      {"America/New_York", {2026, 1, 15, 17, 0, 0}, -5, false, "EST"},
      {"America/New_York", {2026, 7, 15, 16, 0, 0}, -5, true, "EDT"},
      {"America/New_York", {2026, 3, 8, 6, 59, 59}, -5, false, "EST"},  // 01:59:59 EST
      {"America/New_York", {2026, 3, 8, 7, 0, 0}, -5, true, "EDT"},     // 03:00 EDT
      {"America/New_York", {2026, 11, 1, 5, 30, 0}, -5, true, "EDT"},   // 01:30, the first time
      {"America/New_York", {2026, 11, 1, 6, 30, 0}, -5, false, "EST"},  // 01:30, the second time
      {"Asia/Tokyo", {2026, 7, 15, 3, 0, 0}, 9, false, "JST"},
      {"Asia/Kolkata", {2026, 7, 15, 3, 0, 0}, 5.5, false, "IST"},
      {"UTC", {2026, 7, 15, 3, 0, 0}, 0, false, "UTC"},
  };
  HostClock& c = clock();
  for (const auto& k : cases) {
    if (!ScopedTimeZone::installed(k.zone)) continue;
    SCOPED_TRACE(testing::Message() << k.zone << " " << k.at.month << "-" << k.at.day << " " << k.at.hour << ":"
                                    << k.at.minute);
    ScopedTimeZone tz(k.zone);
    machine_.realtime = utc(k.at);
    const CivilZone zone = c.zone_now();
    EXPECT_EQ(zone.standard_hours, k.standard_hours);
    EXPECT_EQ(zone.daylight, k.daylight);
    EXPECT_EQ(zone.abbreviation, k.abbreviation);
  }
}

// Shown in one mode, the DOS clock runs on evenly through a daylight-saving change, and a set
// moves the system clock by exactly the seconds the fields moved: also in the repeated hour,
// where the zone's local time would have named two instants.
TEST_F(HostClockInAZoneTest, ShownInAModeASetMovesTheSystemClockByWhatTheFieldsMoved) {
  REQUIRE_ZONE("America/New_York");
  ScopedTimeZone tz("America/New_York");
  const struct {
    const char* what;
    LocalTimeFields utc_before;
    int64_t ahead;
    const char* shown;  // the DOS clock before the set
    int hour, minute, second;
    double step;
  } cases[] = {
      {"daylight time, repeated hour, first pass",
       {2026, 11, 1, 5, 30, 0},
       -4 * 3600,
       "2026-11-01 01:30:00.00",
       2,
       30,
       0,
       3600},
      {"daylight time, past the change", {2026, 11, 1, 6, 30, 0}, -4 * 3600, "2026-11-01 02:30:00.00", 1, 30, 0, -3600},
      {"standard time, repeated hour, second pass",
       {2026, 11, 1, 6, 30, 0},
       -5 * 3600,
       "2026-11-01 01:30:00.00",
       1,
       45,
       0,
       900},
      {"standard time through the spring gap",
       {2026, 3, 8, 6, 59, 58},
       -5 * 3600,
       "2026-03-08 01:59:58.00",
       2,
       30,
       0,
       1802},
      {"universal time", {2026, 7, 15, 16, 0, 0}, 0, "2026-07-15 16:00:00.00", 15, 59, 57, -3},
      {"local mean time at 72.5 degrees west", {2026, 7, 15, 16, 0, 0}, -17400, "2026-07-15 11:10:00.00", 11, 10, 2, 2},
  };
  HostClock& c = clock();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c.show_universal_plus(k.ahead);
    machine_.realtime = utc(k.utc_before);
    EXPECT_EQ(dos_text(c), k.shown);
    // A minute on, the reading is a minute on, whatever the zone did meanwhile.
    machine_.advance(60);
    EXPECT_NEAR(static_cast<double>(c.read_tick_count()) / kTicksPerSecond,
                std::fmod(utc(k.utc_before) + static_cast<double>(k.ahead) + 60, 86400.0), 0.06);
    machine_.advance(-60);
    ASSERT_EQ(outcome_text(c.set_dos_time(static_cast<int16_t>(k.hour), static_cast<int16_t>(k.minute),
                                          static_cast<int16_t>(k.second), 0)),
              "done");
    EXPECT_EQ(machine_.realtime - utc(k.utc_before), k.step);
  }
}

// The RTC is shown as the DOS clock is, whether it keeps UTC or local time: copying it into the
// DOS clock (every start of a type-2 system) then leaves the system clock where it was, in any
// mode.
TEST_F(HostClockInAZoneTest, TheRtcIsShownInTheDosClocksMode) {
  REQUIRE_ZONE("America/New_York");
  ScopedTimeZone tz("America/New_York");
  const LocalTimeFields instants[] = {
      {2026, 7, 15, 16, 0, 0}, {2026, 1, 15, 17, 0, 0}, {2026, 11, 1, 5, 30, 0}, {2026, 11, 1, 6, 30, 0}};
  const int64_t views[] = {-4 * 3600, -5 * 3600, 0, -17400};
  for (const char* adjtime : {"0.0 0 0.0\n0\nUTC\n", "0.0 0 0.0\n0\nLOCAL\n"}) {
    machine_.files["/etc/adjtime"] = adjtime;
    for (const LocalTimeFields& at : instants) {
      for (const int64_t ahead : views) {
        SCOPED_TRACE(testing::Message() << adjtime << at.month << "-" << at.day << " " << at.hour << ":" << at.minute
                                        << " shown " << ahead);
        HostClock& c = clock();
        c.show_universal_plus(ahead);
        // The system clock half a second ahead of the RTC, as the data file says.
        machine_.realtime = utc(at, 0.5);
        const LocalTimeFields rtc_fields = std::string(adjtime).find("LOCAL") != std::string::npos ? fields_of_tm([&] {
          tm t{};
          const time_t instant = utc_seconds_of(at);
          ::localtime_r(&instant, &t);
          return t;
        }())
                                                                                                   : at;
        machine_.set_rtc_reading(rtc_fields);
        const DosDate d = c.read_dos_date();
        const DosTime t = c.read_dos_time();
        const RtcTimeRegisters rt = c.read_rtc_time().value();
        const RtcDateRegisters rd = c.read_rtc_date().value();
        EXPECT_EQ(bcd_decode(rd.day), d.day);
        EXPECT_EQ(bcd_decode(rt.hour), t.hour);
        EXPECT_EQ(bcd_decode(rt.minute), t.minute);
        EXPECT_EQ(bcd_decode(rt.second), t.second);
        const double setting_before = machine_.realtime - machine_.monotonic;
        ASSERT_EQ(outcome_text(sync_dos_to_rtc(c, 0.5)), "done");
        // The RTC ran on while it was waited for; the system clock is again half a second ahead.
        EXPECT_NEAR(machine_.realtime - machine_.monotonic, setting_before, 1e-3);
        EXPECT_TRUE(machine_.rtc_writes.empty());
      }
    }
  }
}

// The real machine, read only.
TEST(HostClockOnThisMachine, ShowsLocalTime) {
  HostClock c(real_host_system_calls());
  const time_t before = ::time(nullptr);
  const DosDate d = c.read_dos_date();
  const DosTime t = c.read_dos_time();
  const time_t after = ::time(nullptr);
  tm early{}, late{};
  ::localtime_r(&before, &early);
  ::localtime_r(&after, &late);
  const int seconds = (t.hour * 60 + t.minute) * 60 + t.second;
  EXPECT_GE(seconds, (early.tm_hour * 60 + early.tm_min) * 60 + early.tm_sec - (early.tm_mday == d.day ? 0 : 86400));
  EXPECT_LE(seconds, (late.tm_hour * 60 + late.tm_min) * 60 + late.tm_sec + (late.tm_mday == d.day ? 0 : 86400));
  EXPECT_EQ(d.year, late.tm_year + 1900);
}

}  // namespace
}  // namespace tks
