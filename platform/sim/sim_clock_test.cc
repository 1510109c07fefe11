// The simulated PC as the programs see it: the ClockDevice and the Speaker on a state file.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/clock_routines.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_test_fixture.h"
#include "platform/test_clock_result.h"

namespace tks {
namespace {

constexpr double kTick = 1 / kTicksPerSecond;

class SimClockTest : public SimPcTest {
 protected:
  SimClock& clock(const SimNewOptions& options) {
    make_pc(options);
    clock_ = std::make_unique<SimClock>(path_);
    return *clock_;
  }

  static std::string dos_text(SimClock& c) {
    const DosDate d = c.read_dos_date();
    const DosTime t = c.read_dos_time();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", d.year, d.month, d.day, t.hour, t.minute,
                  t.second, t.hundredths);
    return buf;
  }

  static std::string rtc_text(SimClock& c) {
    const RtcDateRegisters d = c.read_rtc_date().value();
    const RtcTimeRegisters t = c.read_rtc_time().value();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02X%02X-%02X-%02X %02X:%02X:%02X", d.century, d.year, d.month, d.day, t.hour,
                  t.minute, t.second);
    return buf;
  }

  std::unique_ptr<SimClock> clock_;
};

TEST_F(SimClockTest, ClocksStartAtTrueLocalTimePlusTheirOffsets) {
  SimNewOptions o = at("2001-12-31 12:00:00", -5);
  o.dos_offset = 2.5;
  o.rtc_offset = -30;
  o.battery_offset = 0.25;
  SimClock& c = clock(o);
  const double t = c.pc().true_time();
  EXPECT_EQ(t, sim_local_seconds(2001, 12, 31, 17, 0, 0, 0));  // UTC = local standard - zone
  // The timer stands 2.5 s ahead, 786566.8 ticks since midnight; DOS shows its whole ticks.
  EXPECT_DOUBLE_EQ(sim_clock_reading(c.pc().state().dos, t) - (t - 5 * 3600.0), 2.5);
  EXPECT_EQ(dos_text(c), "2001-12-31 12:00:02.48");
  EXPECT_EQ(rtc_text(c), "2001-12-31 11:59:30");
  const double local = t - 5 * 3600.0;
  EXPECT_DOUBLE_EQ(sim_clock_reading(c.pc().state().battery, t) - local, 0.25);
}

// Each clock runs on at its own rate: error = offset + drift x elapsed.
TEST_F(SimClockTest, ClocksDriftAtTheirOwnRates) {
  struct Case {
    double dos_ppm, rtc_ppm, battery_ppm;
    double advance;
    double dos_error, rtc_error, battery_error;
  };
  const Case cases[] = {
      {100, 0, 0, 86400, 8.64, 0, 0},
      {0, -50, 20, 2 * 86400, 0, -8.64, 3.456},
      {-11.574, 11.574, 0, 30 * 86400, -30.0, 30.0, 0},
      {100, 100, 100, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SimNewOptions o = at("2001-06-15 12:00:00", 1);
    o.dos_drift_ppm = k.dos_ppm;
    o.rtc_drift_ppm = k.rtc_ppm;
    o.battery_drift_ppm = k.battery_ppm;
    make_pc(o);
    SimPc pc(path_);
    pc.advance(k.advance);
    const double t = pc.true_time();
    const double local = t + 3600;
    const SimState& s = pc.state();
    EXPECT_NEAR(sim_clock_reading(s.dos, t) - local, k.dos_error, 1e-3) << k.dos_ppm;
    EXPECT_NEAR(sim_clock_reading(s.rtc, t) - local, k.rtc_error, 1e-3) << k.rtc_ppm;
    EXPECT_NEAR(sim_clock_reading(s.battery, t) - local, k.battery_error, 1e-3) << k.battery_ppm;
  }
}

TEST_F(SimClockTest, DriftShowsInTheDosFieldsAndRtcRegisters) {
  SimNewOptions o = at("2001-06-15 12:00:00");
  o.dos_drift_ppm = 100;
  o.rtc_drift_ppm = 100;
  SimClock& c = clock(o);
  c.pc().advance(86400);
  // 12:00:08.64 by the DOS clock's reading, shown a whole number of ticks after the start.
  const DosTime t = c.read_dos_time();
  EXPECT_EQ(dos_text(c).substr(0, 20), "2001-06-16 12:00:08.");
  EXPECT_GT(t.hundredths, 64 - 6);
  EXPECT_LE(t.hundredths, 64);
  EXPECT_EQ(rtc_text(c), "2001-06-16 12:00:08");
}

// The DOS time is the tick count shown in hundredths: the two step together, by five or six
// hundredths a tick, and a reading of either says the same time.
TEST_F(SimClockTest, TheDosTimeIsTheTickCount) {
  SimClock& c = clock(at("2001-06-15 09:00:00"));
  ASSERT_EQ(outcome_text(c.set_dos_time(12, 0, 0, 37)), "done");
  EXPECT_EQ(dos_text(c), "2001-06-15 12:00:00.34");  // the tick that holds .37 began at .3405
  const auto shown = [&c] {
    const DosTime t = c.read_dos_time();
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  };
  int last = shown();
  uint32_t last_ticks = c.read_tick_count();
  const uint32_t first_ticks = last_ticks;
  int changes = 0;
  for (int i = 0; i < 500; ++i) {  // two seconds in steps well below a tick
    c.pause(0.004);
    const int now = shown();
    const uint32_t ticks = c.read_tick_count();
    const double by_ticks = ticks / kTicksPerSecond * 100;
    ASSERT_TRUE(now <= by_ticks && by_ticks < now + 1) << ticks << " ticks shown as " << now << " hundredths";
    if (now == last) {
      ASSERT_EQ(ticks, last_ticks) << "the tick count moved without the time";
      continue;
    }
    const int step = now - last;
    ASSERT_TRUE(step == 5 || step == 6) << "step of " << step << " hundredths at " << now;
    ASSERT_EQ(ticks, last_ticks + 1);
    last = now;
    last_ticks = ticks;
    ++changes;
  }
  EXPECT_EQ(first_ticks, 786527u);
  EXPECT_TRUE(changes == 36 || changes == 37) << changes;  // 2 s x 18.2065 ticks
}

// The case the one counter was made for: a PC set a fraction of a tick off shows the same time by
// its DOS clock and by its tick count ten seconds later.
TEST_F(SimClockTest, ATimeSetOffTheTickReadsTheSameByTheTickCount) {
  SimNewOptions o = at("2027-01-02 12:00:00.00");
  o.dos_offset = 0.05;
  SimClock& c = clock(o);
  c.pc().advance(10);
  EXPECT_EQ(dos_text(c), "2027-01-02 12:00:10.00");
  EXPECT_EQ(c.read_tick_count(), 786703u);  // 12:00:10.0074
}

TEST_F(SimClockTest, DosClockRunsIntoTheNextDay) {
  SimClock& c = clock(at("2001-12-31 09:00:00"));
  ASSERT_EQ(outcome_text(c.set_dos_time(23, 59, 59, 90)), "done");
  EXPECT_EQ(c.read_dos_date().weekday, 1);  // Monday
  c.pause(0.2);
  EXPECT_EQ(dos_text(c).substr(0, 21), "2002-01-01 00:00:00.0");
  EXPECT_EQ(c.read_dos_date().weekday, 2);
  EXPECT_LE(c.read_tick_count(), 2u);
}

TEST_F(SimClockTest, WeekdayCountsFromSunday) {
  struct Case {
    const char* at;
    int weekday;
  };
  const Case cases[] = {
      {"2000-01-01 12:00:00", 6}, {"2000-01-02 12:00:00", 0}, {"1980-01-01 12:00:00", 2}, {"2099-12-31 12:00:00", 4}};
  for (const Case& k : cases) {
    SimClock& c = clock(at(k.at));
    EXPECT_EQ(c.read_dos_date().weekday, k.weekday) << k.at;
  }
}

TEST_F(SimClockTest, DosRefusesBadDatesAndTimesAndChangesNothing) {
  SimClock& c = clock(at("2001-06-15 10:20:30.40"));
  const SimState before = c.pc().state();
  const int16_t dates[][3] = {{1979, 12, 31}, {2100, 1, 1}, {2001, 2, 29}, {2001, 13, 1}};
  for (const auto& d : dates) {
    EXPECT_EQ(outcome_text(c.set_dos_date(d[0], d[1], d[2])), "value refused") << d[0] << "-" << d[1] << "-" << d[2];
  }
  const int16_t times[][4] = {{24, 0, 0, 0}, {12, 60, 0, 0}, {12, 0, 60, 0}, {12, 0, 0, 100}};
  for (const auto& t : times) EXPECT_EQ(outcome_text(c.set_dos_time(t[0], t[1], t[2], t[3])), "value refused") << t[0];
  EXPECT_EQ(c.pc().state(), before);
  EXPECT_EQ(dos_text(c), "2001-06-15 10:20:30.38");  // 10:20:30.40 in whole ticks
}

TEST_F(SimClockTest, DosDateSetKeepsTheTimeAndTimeSetKeepsTheDate) {
  SimClock& c = clock(at("2001-06-15 10:20:30.40"));
  c.pause(0.5);
  const std::string time_before = dos_text(c).substr(11);
  ASSERT_EQ(outcome_text(c.set_dos_date(2000, 2, 29)), "done");
  EXPECT_EQ(dos_text(c), "2000-02-29 " + time_before);
  // The ticks run on in their old phase: a date set does not restart them.
  const uint32_t ticks = c.read_tick_count();
  c.pause(kTick);
  EXPECT_EQ(c.read_tick_count(), ticks + 1);

  ASSERT_EQ(outcome_text(c.set_dos_time(23, 0, 0, 5)), "done");
  EXPECT_EQ(dos_text(c), "2000-02-29 23:00:00.04");  // the tick that holds .05
  ASSERT_EQ(outcome_text(c.set_dos_date(1980, 1, 1)), "done");
  ASSERT_EQ(outcome_text(c.set_dos_date(2099, 12, 31)), "done");
  EXPECT_EQ(dos_text(c), "2099-12-31 23:00:00.04");
}

TEST_F(SimClockTest, RtcTimeSetKeepsThePhaseOfTheSecondAndTheDate) {
  SimClock& c = clock(at("1998-11-05 08:00:00.70"));
  RtcTimeRegisters r;
  r.hour = 0x23;
  r.minute = 0x59;
  r.second = 0x07;
  r.option = 0x01;
  EXPECT_EQ(outcome_text(c.set_rtc_time(r)), "done");
  EXPECT_EQ(rtc_text(c), "1998-11-05 23:59:07");
  EXPECT_EQ(c.read_rtc_time()->option, 0x01);
  c.pause(0.29);
  EXPECT_EQ(rtc_text(c), "1998-11-05 23:59:07");  // the second began at .70 and runs on
  c.pause(0.02);
  EXPECT_EQ(rtc_text(c), "1998-11-05 23:59:08");
  c.pause(52);
  EXPECT_EQ(rtc_text(c), "1998-11-06 00:00:00");
}

TEST_F(SimClockTest, RtcDateSetKeepsTheTimeOfDayAndItsFraction) {
  SimClock& c = clock(at("2001-06-15 10:20:30.60"));
  RtcDateRegisters d;
  d.century = 0x19;
  d.year = 0x98;
  d.month = 0x11;
  d.day = 0x05;
  EXPECT_EQ(outcome_text(c.set_rtc_date(d)), "done");
  EXPECT_EQ(rtc_text(c), "1998-11-05 10:20:30");
  c.pause(0.39);
  EXPECT_EQ(rtc_text(c), "1998-11-05 10:20:30");
  c.pause(0.02);
  EXPECT_EQ(rtc_text(c), "1998-11-05 10:20:31");
}

TEST_F(SimClockTest, RtcDropsWritesOfImpossibleValues) {
  SimClock& c = clock(at("2001-06-15 10:20:30"));
  const SimState before = c.pc().state();
  RtcTimeRegisters t;
  t.hour = 0x24;
  EXPECT_EQ(outcome_text(c.set_rtc_time(t)), "done");
  RtcDateRegisters d;
  d.century = 0x20;
  d.year = 0x01;
  d.month = 0x02;
  d.day = 0x29;
  EXPECT_EQ(outcome_text(c.set_rtc_date(d)), "done");
  EXPECT_EQ(c.pc().state(), before);
}

TEST_F(SimClockTest, StoppedRtcNeverMovesOn) {
  SimNewOptions o = at("2001-06-15 10:20:30");
  o.rtc_stopped = true;
  SimClock& c = clock(o);
  c.pause(5);
  c.pc().advance(3600);
  EXPECT_EQ(rtc_text(c), "2001-06-15 10:20:30");
  EXPECT_EQ(dos_text(c), "2001-06-15 11:20:34.97");  // 65634 ticks
  RtcTimeRegisters r;
  r.hour = 0x01;
  r.minute = 0x02;
  r.second = 0x03;
  EXPECT_EQ(outcome_text(c.set_rtc_time(r)), "done");
  c.pause(10);
  EXPECT_EQ(rtc_text(c), "2001-06-15 01:02:03");
}

TEST_F(SimClockTest, WithoutRtcRegistersReadZeroAndSetsDoNothing) {
  SimNewOptions o = at("2001-06-15 10:20:30");
  o.rtc_present = false;
  SimClock& c = clock(o);
  EXPECT_EQ(rtc_text(c), "0000-00-00 00:00:00");
  EXPECT_EQ(c.read_rtc_time()->option, 0);
  const SimState before = c.pc().state();
  RtcTimeRegisters t;
  t.hour = 0x12;
  EXPECT_EQ(outcome_text(c.set_rtc_time(t)), "done");
  RtcDateRegisters d;
  d.century = 0x20;
  d.year = 0x01;
  d.month = 0x01;
  d.day = 0x01;
  EXPECT_EQ(outcome_text(c.set_rtc_date(d)), "done");
  EXPECT_EQ(c.pc().state(), before);
  EXPECT_THROW(c.pc().boot(), std::runtime_error);
}

TEST_F(SimClockTest, FrozenPauseAddsExactlyItsTime) {
  SimClock& c = clock(at("2001-06-15 10:20:30"));
  const double start = c.pc().true_time();
  c.pause(1.0);
  c.pause(0.25);
  c.pause(0);
  c.pause(-5);
  EXPECT_EQ(c.pc().true_time(), start + 1.25);
  // Reading does not move frozen time.
  for (int i = 0; i < 10; ++i) c.read_dos_time();
  EXPECT_EQ(c.pc().true_time(), start + 1.25);
  EXPECT_EQ(dos_text(c), "2001-06-15 10:20:31.20");  // 22 ticks = 1.2084 s
}

// Both set the DOS clock as DOS sets it: the tick that holds the time taken.
TEST_F(SimClockTest, BatteryToDosTakesTheBatteryTimeAndBootTheRtcSecond) {
  SimNewOptions o = at("2001-06-15 10:20:30");
  o.battery_offset = 12.345;
  o.rtc_offset = -5.7;
  SimClock& c = clock(o);
  c.pc().battery_to_dos();
  EXPECT_EQ(dos_text(c), "2001-06-15 10:20:42.30");  // the tick that holds 10:20:42.345
  c.pc().boot();
  EXPECT_EQ(dos_text(c), "2001-06-15 10:20:23.95");  // the tick that holds 10:20:24.00
}

// The copy of the RTC into the DOS clock, as at every start of a type-2 system: wherever the RTC's
// second falls in the timer's tick and among the ticks, the DOS clock leads the RTC by the
// fraction within half a tick (the program latches the timer's phase at the second), and by the
// fraction itself on average (a reference call measures the DOS clock, so a lead or lag there
// would go into the RTC's correction).
TEST_F(SimClockTest, ACopyOfTheRtcLeadsItByTheFractionWithinATickAndOnAverage) {
  constexpr int kPhases = 20;
  for (const double fraction : {0.0, 0.25, 0.5, 0.9}) {
    SCOPED_TRACE(testing::Message() << "fraction " << fraction);
    double sum = 0.0;
    for (int k = 0; k < kPhases; ++k) {
      SimNewOptions o = at("2001-06-15 10:20:30");
      // Both the timer's phase at the RTC's second and where that second falls among the ticks
      // the DOS clock can show (each second is 18.2065 ticks on).
      o.rtc_offset = -0.3 - k;
      o.dos_offset = (k * 7 % kPhases) * kTick / kPhases;
      SimClock& c = clock(o);
      ASSERT_TRUE(sync_dos_to_rtc(c, fraction).done());
      const SimState& s = c.pc().state();
      const double t = c.pc().true_time();
      const double error = sim_clock_reading(s.dos, t) - sim_clock_reading(s.rtc, t) - fraction;
      EXPECT_LE(std::fabs(error), kTick / 2 + 1e-6) << "phase " << k << "/" << kPhases;
      sum += error;
    }
    EXPECT_LT(std::fabs(sum / kPhases), 0.005) << sum / kPhases;
  }
}

TEST_F(SimClockTest, SpeakerRecordsTonesWithoutMovingFrozenTime) {
  SimClock& c = clock(at("2001-06-15 10:20:30"));
  const double start = c.pc().true_time();
  SimSpeaker speaker(path_);
  speaker.tone(880, 55);
  speaker.tone(1318, 55);
  EXPECT_EQ(c.pc().tones_text(), "880 55\n1318 55\n");
  EXPECT_EQ(c.pc().true_time(), start);
  make_pc(at("2001-06-15 10:20:30"));  // a new PC has heard nothing yet
  EXPECT_EQ(c.pc().tones_text(), "");
}

}  // namespace
}  // namespace tks
