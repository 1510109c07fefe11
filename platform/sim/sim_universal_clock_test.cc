// The simulated PC whose system clock counts Universal time, in New York: what its DOS clock and
// RTC show around both changes of 2026, and that only a set moves the system clock, by exactly
// what the shown time moved.
#include "platform/sim/sim_universal_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "common/calendar.h"
#include "platform/clock_routines.h"
#include "platform/test_clock_result.h"

namespace tks {
namespace {

constexpr double kTick = 1 / kTicksPerSecond;

// UTC seconds since 1970 of "YYYY-MM-DD HH:MM:SS" fields.
double utc(int year, int month, int day, int hour, int minute, double second) {
  return sim_local_seconds(year, month, day, hour, minute, 0, 0) + second;
}

class SimUniversalClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* zone : {"America/New_York", "Europe/London"}) {
      if (::access((std::string("/usr/share/zoneinfo/") + zone).c_str(), R_OK) != 0) {
        GTEST_SKIP() << "the zone rules (tzdata) are not installed";
      }
    }
  }

  // A PC in memory in New York whose true time is the UTC instant given.
  SimUniversalClock& pc_at(double true_utc, SimNewOptions o = {}) {
    o.universal_system_clock = true;
    o.zone_name = "America/New_York";
    o.zone_hours = -5;
    o.at_local = true_utc - 5 * 3600.0;
    clock_ = std::make_unique<SimUniversalClock>(make_sim_state(o, host_now), [this] { return host_now; });
    return *clock_;
  }

  double system() { return sim_clock_reading(clock_->pc().state().dos, clock_->pc().true_time()); }
  double rtc() { return sim_clock_reading(clock_->pc().state().rtc, clock_->pc().true_time()); }

  std::string dos_text() {
    const DosDate d = clock_->read_dos_date();
    const DosTime t = clock_->read_dos_time();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", d.year, d.month, d.day, t.hour, t.minute,
                  t.second, t.hundredths);
    return buf;
  }
  std::string rtc_text() {
    const RtcDateRegisters d = clock_->read_rtc_date().value();
    const RtcTimeRegisters t = clock_->read_rtc_time().value();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02X%02X-%02X-%02X %02X:%02X:%02X", d.century, d.year, d.month, d.day, t.hour,
                  t.minute, t.second);
    return buf;
  }

  double host_now = 1000000000.0;
  std::unique_ptr<SimUniversalClock> clock_;
};

// Instants around New York's changes of 2026: daylight time from 8 March 02:00 EST to 1 November
// 02:00 EDT, when 01:00 to 02:00 comes twice.
struct Instant {
  const char* what;
  double utc;
  const char* local;  // what the DOS clock shows in the zone's local time
  bool daylight;
};
const Instant kInstants[] = {
    {"winter", utc(2026, 1, 15, 17, 0, 0.1), "2026-01-15 12:00:00.06", false},
    {"summer", utc(2026, 7, 15, 16, 0, 0.1), "2026-07-15 12:00:00.06", true},
    {"01:59:30 before the spring change", utc(2026, 3, 8, 6, 59, 30.1), "2026-03-08 01:59:30.07", false},
    {"03:00:30 after it", utc(2026, 3, 8, 7, 0, 30.1), "2026-03-08 03:00:30.08", true},
    {"01:30 of the repeated hour, the first time", utc(2026, 11, 1, 5, 30, 0.1), "2026-11-01 01:30:00.04", true},
    {"01:30 of the repeated hour, the second time", utc(2026, 11, 1, 6, 30, 0.1), "2026-11-01 01:30:00.04", false},
};

TEST_F(SimUniversalClockTest, ShowsTheZonesLocalTimeUntilAModeIsNamedThenUniversalTimePlusIt) {
  for (const Instant& at : kInstants) {
    SCOPED_TRACE(at.what);
    SimUniversalClock& c = pc_at(at.utc);
    EXPECT_EQ(dos_text(), at.local);
    const CivilZone zone = c.zone_now();
    EXPECT_EQ(zone.standard_hours, -5);
    EXPECT_EQ(zone.daylight, at.daylight);
    EXPECT_EQ(zone.abbreviation, at.daylight ? "EDT" : "EST");
    EXPECT_NEAR(c.read_universal_time() - kDayNumberUnixEpoch * 86400.0, at.utc, 1e-4);
    // Standard time named: UTC - 5 h the year round, an hour behind the zone's in summer.
    c.show_universal_plus(-5 * 3600);
    const ClockValue shown = read_clock_value(c);
    EXPECT_NEAR(shown - c.read_universal_time(), -5 * 3600.0, kTick + 0.01);
    EXPECT_EQ(c.read_tick_count(), static_cast<uint32_t>(std::fmod(at.utc - 5 * 3600.0, 86400) * kTicksPerSecond));
  }
  // The spring gap: a minute on from 01:59:30 EST the clock shows 03:00:30 EDT.
  pc_at(utc(2026, 3, 8, 6, 59, 30.1));
  clock_->pc().advance(60);
  EXPECT_EQ(dos_text(), "2026-03-08 03:00:30.08");
}

// A correction is the reading plus the amount, set as date and time at once. Shown in a mode
// (Universal time plus whole seconds, as ticksmith shows it) the system clock moves by the amount
// (to the hundredth the fields hold), on either side of a change and in its repeated hour.
TEST_F(SimUniversalClockTest, ACorrectionInAModeMovesTheSystemClockByExactlyItsAmount) {
  for (const Instant& at : kInstants) {
    for (const double amount : {2.5, -2.5, 3600.0, -3600.0, 0.37, -7200.0, 45.0}) {
      SCOPED_TRACE(testing::Message() << at.what << ", by " << amount);
      SimNewOptions o;
      o.dos_offset = 0.123;
      o.dos_drift_ppm = 40;
      SimUniversalClock& c = pc_at(at.utc, o);
      c.show_universal_plus(-5 * 3600);
      const ClockValue reading = read_clock_value(c);
      const double before = system();
      ASSERT_EQ(outcome_text(c.set_dos_date_time(split_clock_value(reading + amount))), "done");
      EXPECT_NEAR(system() - before, amount, 0.0101);
      EXPECT_NEAR(read_clock_value(c) - reading, amount, kTick + 0.0101);
    }
  }
}

// Shown in the zone's local time the fields are the zone's: a set keeps the side of the repeated
// hour the reading was on, runs on through the spring gap at the reading's offset, and across a
// change takes the zone's offset of the new time, as the real machine's C library does.
TEST_F(SimUniversalClockTest, ACorrectionInLocalTimeTakesTheFieldsAsTheZoneShowsThem) {
  const struct {
    const char* what;
    double from_utc;
    double amount;
    double step;  // of the system clock
  } cases[] = {
      {"the repeated hour's first pass", utc(2026, 11, 1, 5, 30, 0.1), 2.5, 2.5},
      {"its second pass", utc(2026, 11, 1, 6, 30, 0.1), 2.5, 2.5},
      {"into the gap from 01:59:30 EST", utc(2026, 3, 8, 6, 59, 30.1), 45, 45},
      {"03:00:30 EDT back to 01:00:30 EST", utc(2026, 3, 8, 7, 0, 30.1), -7200, -3600},
      {"a summer day", utc(2026, 7, 15, 16, 0, 0.1), -3600, -3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimUniversalClock& clock = pc_at(c.from_utc);
    const ClockValue reading = read_clock_value(clock);
    const double before = system();
    ASSERT_EQ(outcome_text(clock.set_dos_date_time(split_clock_value(reading + c.amount))), "done");
    EXPECT_NEAR(system() - before, c.step, 0.0101);
  }
}

TEST_F(SimUniversalClockTest, DosRefusesBadDatesAndTimesAndNothingMoves) {
  SimUniversalClock& c = pc_at(utc(2026, 7, 15, 16, 0, 0));
  const double before = system();
  EXPECT_EQ(outcome_text(c.set_dos_date(1979, 12, 31)), "value refused");
  EXPECT_EQ(outcome_text(c.set_dos_date(2100, 1, 1)), "value refused");
  EXPECT_EQ(outcome_text(c.set_dos_date(2026, 2, 29)), "value refused");
  EXPECT_EQ(outcome_text(c.set_dos_time(24, 0, 0, 0)), "value refused");
  EXPECT_EQ(outcome_text(c.set_dos_date_time({2100, 1, 1, 0, 0, 0, 0})), "value refused");
  EXPECT_EQ(outcome_text(c.set_dos_date_time({2026, 7, 15, 12, 60, 0, 0})), "value refused");
  EXPECT_EQ(system(), before);
  // The date alone moves the clock by whole days, the time alone puts it at the instant named.
  ASSERT_EQ(outcome_text(c.set_dos_date(2026, 7, 17)), "done");
  EXPECT_EQ(system() - before, 2 * 86400.0);
  ASSERT_EQ(outcome_text(c.set_dos_time(13, 0, 0, 50)), "done");  // 13:00:00.50 EDT
  EXPECT_NEAR(system(), utc(2026, 7, 17, 17, 0, 0.5), 1e-6);
}

TEST_F(SimUniversalClockTest, TheRtcCountsUtcAndIsShownAsTheDosClockIs) {
  SimNewOptions o;
  o.rtc_offset = -30.25;
  SimUniversalClock& c = pc_at(utc(2026, 7, 15, 16, 0, 0), o);
  EXPECT_EQ(rtc_text(), "2026-07-15 11:59:29");  // EDT
  c.show_universal_plus(-5 * 3600);
  EXPECT_EQ(rtc_text(), "2026-07-15 10:59:29");  // EST
  // A write changes the count and keeps the second's phase.
  const double phase = rtc() - std::floor(rtc());
  EXPECT_EQ(outcome_text(c.set_rtc_time({0x12, 0x00, 0x00, 0})), "done");
  EXPECT_EQ(rtc_text(), "2026-07-15 12:00:00");
  EXPECT_NEAR(rtc(), utc(2026, 7, 15, 17, 0, 0) + phase, 1e-6);
  EXPECT_EQ(outcome_text(c.set_rtc_date({0x20, 0x27, 0x01, 0x02})), "done");
  EXPECT_EQ(rtc_text(), "2027-01-02 12:00:00");
  EXPECT_NEAR(rtc(), utc(2027, 1, 2, 17, 0, 0) + phase, 1e-6);
  // The copy into the DOS clock just after the RTC's second began: the system clock the fraction
  // ahead of that second, exactly.
  SimUniversalClock& copied = pc_at(utc(2026, 11, 1, 5, 30, 0.7), o);  // in the repeated hour
  ASSERT_EQ(outcome_text(copied.wait_rtc_update(3)), "done");
  const RtcTimeRegisters r = copied.read_rtc_time().value();
  ASSERT_EQ(outcome_text(copied.set_dos_time_after_rtc_second(static_cast<int16_t>(bcd_decode(r.hour)),
                                                              static_cast<int16_t>(bcd_decode(r.minute)),
                                                              static_cast<int16_t>(bcd_decode(r.second)), 0.25)),
            "done");
  EXPECT_NEAR(system() - rtc(), 0.25, 1e-5);
}

TEST_F(SimUniversalClockTest, ANewZoneChangesOnlyWhatTheClocksShow) {
  SimUniversalClock& c = pc_at(utc(2026, 7, 15, 16, 0, 0.1));
  const double before = system();
  c.pc().update([](SimState& s, double) { s.zone_name = "Europe/London"; });
  EXPECT_EQ(dos_text(), "2026-07-15 17:00:00.06");
  EXPECT_EQ(c.zone_now().abbreviation, "BST");
  EXPECT_EQ(c.zone_now().standard_hours, 0);
  EXPECT_EQ(system(), before);
}

TEST_F(SimUniversalClockTest, TellsTheHostSecondsUntilAReadingInRealTime) {
  EXPECT_FALSE(pc_at(utc(2026, 7, 15, 16, 0, 0.1)).seconds_until_dos_time(43201).has_value());  // frozen
  SimNewOptions o;
  o.time_flow = SimTimeFlow::kReal;
  o.speed = 4;
  o.dos_drift_ppm = 500;
  SimUniversalClock& c = pc_at(utc(2026, 7, 15, 16, 0, 0.1), o);
  const std::optional<double> wait = c.seconds_until_dos_time(43201.0);  // 12:00:01.00 EDT
  ASSERT_TRUE(wait.has_value());
  // The second begins then, not a moment sooner; the tick that began just before it shows it.
  host_now += *wait - 1e-6;
  EXPECT_EQ(dos_text(), "2026-07-15 12:00:00.99");
  host_now += 2e-6;
  EXPECT_EQ(dos_text(), "2026-07-15 12:00:01.00");
  EXPECT_EQ(c.seconds_until_dos_time(43201.0), 0.0);
  // A tenth within the second comes with the first tick that shows it.
  const std::optional<double> tenth = c.seconds_until_dos_time(43201.1);
  ASSERT_TRUE(tenth.has_value());
  host_now += *tenth - 1e-6;
  EXPECT_EQ(dos_text(), "2026-07-15 12:00:01.05");
  host_now += 2e-6;
  EXPECT_EQ(dos_text(), "2026-07-15 12:00:01.10");
}

TEST_F(SimUniversalClockTest, TheBatteryCommandAndThePowerOnSetTheSystemClock) {
  SimNewOptions o;
  o.battery_offset = 2.0;
  o.rtc_offset = -30.75;
  SimUniversalClock& c = pc_at(utc(2026, 7, 15, 16, 0, 0.1), o);
  const double t = c.pc().true_time();
  c.pc().battery_to_dos();
  EXPECT_NEAR(system() - t, 2.0, 1e-6);  // the battery's standard time less the zone: exact
  c.pc().boot();
  EXPECT_EQ(system(), std::floor(rtc()));
}

TEST_F(SimUniversalClockTest, RefusesAPcWithoutSuchAClockOrWithAZoneThatIsNone) {
  SimNewOptions o;
  EXPECT_THROW(SimUniversalClock(make_sim_state(o, 0.0)), std::runtime_error);
  o.universal_system_clock = true;
  o.zone_name = "Nowhere/Atlantis";
  EXPECT_THROW(SimUniversalClock(make_sim_state(o, 0.0)), std::runtime_error);
}

}  // namespace
}  // namespace tks
