#include "platform/sim/sim_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace tks {
namespace {

TEST(SimBcd, EncodesTensInTheHighNibble) {
  EXPECT_EQ(bcd_encode(0), 0x00);
  EXPECT_EQ(bcd_encode(7), 0x07);
  EXPECT_EQ(bcd_encode(19), 0x19);
  EXPECT_EQ(bcd_encode(59), 0x59);
  EXPECT_EQ(bcd_encode(99), 0x99);
}

TEST(SimBcd, DecodesAsTheHexadecimalTextReadAsDecimal) {
  struct Case {
    uint8_t byte;
    int value;
  };
  const Case cases[] = {{0x59, 59}, {0x07, 7}, {0x00, 0}, {0x99, 99}, {0x5A, 5},
                        {0xA5, 0},  {0x0A, 0}, {0xFF, 0}, {0x20, 20}, {0x9F, 9}};
  for (const Case& c : cases) EXPECT_EQ(bcd_decode(c.byte), c.value) << std::hex << int{c.byte};
}

TEST(SimRtcRegisters, ShowTheWholeSecondsInBcd) {
  const double reading = sim_local_seconds(2001, 12, 31, 23, 59, 7, 0) + 0.99;
  const RtcDateRegisters d = sim_rtc_date_registers(reading);
  EXPECT_EQ(d.century, 0x20);
  EXPECT_EQ(d.year, 0x01);
  EXPECT_EQ(d.month, 0x12);
  EXPECT_EQ(d.day, 0x31);
  const RtcTimeRegisters t = sim_rtc_time_registers(reading, 0x01);
  EXPECT_EQ(t.hour, 0x23);
  EXPECT_EQ(t.minute, 0x59);
  EXPECT_EQ(t.second, 0x07);
  EXPECT_EQ(t.option, 0x01);

  const RtcDateRegisters century = sim_rtc_date_registers(sim_local_seconds(1999, 1, 5, 0, 0, 0, 0));
  EXPECT_EQ(century.century, 0x19);
  EXPECT_EQ(century.year, 0x99);
  EXPECT_EQ(century.month, 0x01);
  EXPECT_EQ(century.day, 0x05);
}

// A value set in hundredths must read back as set, at every hundredth and across the DOS range,
// although the double nearest to it may lie just below.
TEST(SimFields, EveryHundredthReadsBackAsSet) {
  const int16_t dates[][3] = {{1980, 1, 1}, {2001, 6, 15}, {2038, 1, 19}, {2099, 12, 31}};
  const int16_t times[][3] = {{0, 0, 0}, {10, 20, 30}, {12, 0, 0}, {23, 59, 59}};
  for (const auto& d : dates) {
    for (const auto& t : times) {
      for (int16_t h = 0; h < 100; ++h) {
        const ClockFields want{d[0], d[1], d[2], t[0], t[1], t[2], h};
        ASSERT_EQ(sim_fields_of(sim_local_seconds(want)), want)
            << sim_time_text(sim_local_seconds(want)) << " for ." << h;
      }
    }
  }
}

TEST(SimFields, TruncateHundredthsAndHandleDatesBefore1970) {
  const double v = sim_local_seconds(2000, 1, 1, 12, 34, 56, 0) + 0.789;
  EXPECT_EQ(sim_fields_of(v), (ClockFields{2000, 1, 1, 12, 34, 56, 78}));
  EXPECT_EQ(sim_whole_second_fields_of(v), (ClockFields{2000, 1, 1, 12, 34, 56, 0}));
  const double before = sim_local_seconds(1969, 12, 31, 23, 59, 59, 50);
  EXPECT_LT(before, 0);
  EXPECT_EQ(sim_fields_of(before), (ClockFields{1969, 12, 31, 23, 59, 59, 50}));
  EXPECT_EQ(sim_local_seconds(1970, 1, 1, 0, 0, 0, 0), 0.0);
  EXPECT_EQ(sim_time_text(sim_local_seconds(1996, 11, 5, 14, 5, 3, 7)), "1996-11-05 14:05:03.07");
}

TEST(SimClockReading, RunsAtItsOwnRate) {
  SimClockState c;
  sim_set_clock(c, 1000.0, 50.0);
  c.drift_ppm = 100;
  EXPECT_DOUBLE_EQ(sim_clock_reading(c, 50.0 + 86400.0), 1000.0 + 86400.0 + 8.64);
  c.drift_ppm = -250;
  EXPECT_DOUBLE_EQ(sim_clock_reading(c, 50.0 + 4000.0), 1000.0 + 4000.0 - 1.0);
  c.stopped = true;
  EXPECT_EQ(sim_clock_reading(c, 1e9), 1000.0);
}

// A DOS set gives the tick count the ticks of the new time, so that the clock then reads the time
// set cut to its tick, and the timer keeps its phase: the next tick comes when it would have come
// without the set. Set into the day's last tick, which midnight cuts short, the tick starts anew.
TEST(SimDos, ASetTakesTheTickOfTheTimeAndKeepsTheTimersPhase) {
  const double tick = 1 / kTicksPerSecond;
  const double midnight = sim_local_seconds(2001, 6, 1, 0, 0, 0, 0);
  const struct {
    double set;    // seconds since midnight
    double phase;  // of the timer in its tick when it is set
    uint32_t count;
    double next_tick;  // ticks from the set to the next change of the count
  } cases[] = {
      {36000.37, 0.3, 655440, 0.7},   // 10:00:00.37 is 655440.7 ticks: 10:00:00.32 shown
      {2000.0, 0.3, 36413, 0.7},      // 00:33:20 falls on a tick
      {50702.99, 0.3, 923124, 0.7},   // the time tick 923124 shows, though it begins at 14:05:02.9907
      {0.0, 0.95, 0, 0.05},           // midnight itself
      {86399.99, 0.5, 1573041, 0.1},  // the last tick, 0.6 ticks long: midnight 0.1 ticks on
      {86399.99, 0.8, 1573041, 0.6},  // its phase would carry it past midnight
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.set << " s at phase " << c.phase);
    SimState s;
    const double at = 500.0;
    sim_set_clock(s.dos, midnight + (65543.0 + c.phase) * tick, at);  // about 01:00:00
    sim_set_dos(s, midnight + c.set, at);
    EXPECT_EQ(sim_tick_count(s, at), c.count);
    EXPECT_DOUBLE_EQ(sim_dos_shown(s, at), midnight + c.count * tick);
    EXPECT_EQ(sim_tick_count(s, at + (c.next_tick - 0.01) * tick), c.count);
    EXPECT_NE(sim_tick_count(s, at + (c.next_tick + 0.01) * tick), c.count);
  }
}

// The battery clock's program copies its time to the nearest tick: at any phase of the timer, the
// clock lands within half a tick of the value, the phase kept.
TEST(SimDos, ACopyToTheNearestTickLandsWithinHalfATick) {
  const double tick = 1 / kTicksPerSecond;
  const double midnight = sim_local_seconds(2001, 6, 1, 0, 0, 0, 0);
  const double at = 500.0;
  for (const double phase : {0.0, 0.3, 0.7, 0.99}) {
    for (const double value : {36000.0, 36000.37, 36000.401, 50702.99}) {
      SCOPED_TRACE(testing::Message() << value << " s at phase " << phase);
      SimState s;
      sim_set_clock(s.dos, midnight + (65543.0 + phase) * tick, at);
      sim_set_dos_nearest(s, midnight + value, at);
      EXPECT_LE(std::fabs(sim_clock_reading(s.dos, at) - (midnight + value)), tick / 2 + 1e-9);
      // The phase, as far as a reading of some 1e9 seconds holds it (the distance around the tick).
      const double ticks = (sim_clock_reading(s.dos, at) - midnight) * kTicksPerSecond;
      const double off = std::fabs(ticks - std::floor(ticks) - phase);
      EXPECT_LT(std::min(off, 1.0 - off), 1e-5);
    }
  }
}

// The tick count and the DOS time are one counter: whatever hundredth the clock was set to, the
// count steps when the time shown does, never between.
TEST(SimDos, TickCountStepsWithTheTimeShown) {
  for (const int hundredths : {0, 3, 5, 37}) {
    SimState s;
    sim_set_dos(s, sim_local_seconds(2001, 6, 1, 10, 0, 0, hundredths), 0.0);
    uint32_t count = sim_tick_count(s, 0.0);
    double shown = sim_dos_shown(s, 0.0);
    for (double t = 0.001; t < 0.5; t += 0.001) {
      const bool time_changed = sim_dos_shown(s, t) != shown;
      EXPECT_EQ(sim_tick_count(s, t) != count, time_changed) << hundredths << " at " << t;
      count = sim_tick_count(s, t);
      shown = sim_dos_shown(s, t);
    }
  }
}

// The live display sleeps for the host seconds this tells: the wait ends just after the tick that
// brings the reading asked for, whatever the clock's drift, the time's speed and the set's phase;
// frozen time cannot tell.
TEST(SimDos, TellsTheHostSecondsUntilAReading) {
  const struct {
    double drift_ppm, speed;
    int hundredths_set;
  } cases[] = {{0, 1, 0}, {100, 1, 37}, {-37, 10, 5}, {250, 0.5, 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.drift_ppm << " ppm, speed " << c.speed);
    SimState s;
    s.time_flow = SimTimeFlow::kReal;
    s.speed = c.speed;
    s.true_utc = 1000.0;
    s.anchor_host = 50.0;
    s.dos.drift_ppm = c.drift_ppm;
    const double midnight = sim_local_seconds(2001, 6, 1, 0, 0, 0, 0);
    sim_set_dos(s, midnight + 36000 + c.hundredths_set / 100.0, s.true_utc);
    const auto shown_at_host = [&](double host) { return sim_fields_of(sim_dos_shown(s, sim_true_time(s, host))); };
    for (const double wanted : {36000.40, 36000.395, 36001.0, 36003.55}) {
      const std::optional<double> wait = sim_host_seconds_until_dos_time(s, 50.0, wanted);
      ASSERT_TRUE(wait.has_value());
      const auto reading = [](const ClockFields& f) {
        return f.hour * 3600.0 + f.minute * 60 + f.second + f.hundredths / 100.0;
      };
      const double wanted_hundredths = std::ceil(wanted * 100 - 1e-6) / 100;
      EXPECT_GE(reading(shown_at_host(50.0 + *wait + 1e-7)) + 1e-9, wanted_hundredths) << wanted;
      if (*wait > 0) {
        EXPECT_LT(reading(shown_at_host(50.0 + *wait - 1e-6)), wanted_hundredths) << wanted;
      }
    }
    EXPECT_EQ(sim_host_seconds_until_dos_time(s, 50.0, 36000.0), 0.0);  // shown already
    s.time_flow = SimTimeFlow::kFrozen;
    EXPECT_FALSE(sim_host_seconds_until_dos_time(s, 50.0, 36001.0).has_value());
  }
}

TEST(SimStateFile, RoundTripsEveryValueExactly) {
  SimState s;
  s.time_flow = SimTimeFlow::kReal;
  s.speed = 60;
  s.zone_hours = -5.5;
  s.true_utc = 1007164800.0 + 1.0 / 3.0;
  s.anchor_host = 1712345678.123456789;
  s.dos = {1007146800.1, 1007164800.0 / 7.0, 100, false};
  s.rtc = {-12345.678, 0.1, -33.3, true};
  s.rtc_present = false;
  s.rtc_option = 255;
  s.battery = {3e9, 2e9, 1e-3, false};
  EXPECT_EQ(parse_sim_state(format_sim_state(s)), s);
  EXPECT_EQ(parse_sim_state(format_sim_state(SimState{})), SimState{});
  s.universal_system_clock = true;
  s.zone_name = "America/New_York";
  EXPECT_EQ(parse_sim_state(format_sim_state(s)), s);
}

TEST(SimStateFile, AFileOfAnEarlierVersionStillLoads) {
  SimState s;
  s.dos = {1007146800.1, 1007164800.0, 100, false};
  std::string text = format_sim_state(s);
  text += "dos_phase=1007146800.1000000238\n";
  EXPECT_EQ(parse_sim_state(text), s);
}

TEST(SimStateFile, RefusesBrokenFiles) {
  const std::string good = format_sim_state(SimState{});
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string cases[] = {
      "",
      replaced("speed=1\n", ""),                       // a key missing
      replaced("speed=1\n", "speed=1\nspeed=2\n"),     // a key twice
      replaced("speed=1\n", "speed=fast\n"),           // not a number
      replaced("speed=1\n", "speed=1\nwhatever=1\n"),  // unknown key
      replaced("time=frozen", "time=thawed"),
      replaced("rtc=present", "rtc=maybe"),
      replaced("rtc_option=0", "rtc_option=256"),
      replaced("speed=1\n", "speed 1\n"),
      good + "system_clock=utc\n",     // a Universal-time clock without its zone
      good + "tz=America/New_York\n",  // a zone without one
      good + "system_clock=utc\ntz=\n",
      good + "system_clock=gps\ntz=America/New_York\n",
  };
  for (const std::string& text : cases) {
    EXPECT_THROW(parse_sim_state(text), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace tks
