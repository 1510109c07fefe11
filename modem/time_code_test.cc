#include "modem/time_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

#include "modem/test_accessory.h"
#include "platform/host/fake_host_machine.h"
#include "platform/host/host_clock.h"

namespace tks {
namespace {

TEST(TimeCode, FieldsAtTheirPositions) {
  const ClockFields f = time_code_fields("50154 96-03-12 15:04:30 00 0 +.1 045.0 UTC(NIST) *");
  EXPECT_EQ(f, (ClockFields{1996, 3, 12, 15, 4, 30, 0}));
  EXPECT_EQ(service_clock_value("50154 96-03-12 15:04:30 00 0 +.1 045.0 UTC(NIST) *"), 211693446270.0);
}

TEST(TimeCode, TheCenturyComesFromTheModifiedJulianDay) {
  struct Case {
    const char* line;
    int year;
  };
  const Case cases[] = {
      {"61055 26-01-15 08:30:00 00 0 -.2 045.0 UTC(NIST) *", 2026},
      {"51543 99-12-31 23:59:59 00 0 +.3 045.0 UTC(NIST) *", 1999},
      {"51544 00-01-01 00:00:00 00 0 +.3 045.0 UTC(NIST) #", 2000},
      {"88068 99-12-31 23:59:59 00 0 +.3 045.0 UTC(NIST) *", 2099},
      {"88069 00-01-01 00:00:00 00 0 +.3 045.0 UTC(NIST) *", 2100},
      // Without a Modified Julian Day, the years a PC clock can keep.
      {"      26-01-15 08:30:00 00 0 -.2 045.0 UTC(NIST) *", 2026},
      {"xxxxx 96-03-12 15:04:30", 1996},
      {"5015  80-03-12 15:04:30", 1980},
      {"      79-03-12 15:04:30", 2079},
  };
  for (const Case& c : cases) EXPECT_EQ(time_code_fields(c.line).year, c.year) << c.line;

  // A line of 2026 is the right number of days after one of 1996.
  EXPECT_EQ(service_clock_value("61055 26-01-15 08:30:00 00 0 -.2 045.0 UTC(NIST) *"), 2461056.0 * 86400 + 8.5 * 3600);
}

TEST(TimeCode, FieldsWithoutDigitsGiveZero) {
  EXPECT_EQ(time_code_fields("50154 96-03-12 15:04"), (ClockFields{1996, 3, 12, 15, 4, 0, 0}));
  EXPECT_EQ(time_code_fields("50154 96-03-12 1"), (ClockFields{1996, 3, 12, 1, 0, 0, 0}));
  EXPECT_EQ(time_code_fields(""), (ClockFields{2000, 0, 0, 0, 0, 0, 0}));
  // A month of 0 has no day number (-1): the value is far off, and no time code (see below).
  EXPECT_EQ(service_clock_value("50154 96-00-12 15:04:30"), -86400.0 + 54270);
}

TEST(TimeCode, OnlyWellFormedLinesAreTimeCodes) {
  for (const char* good :
       {"50154 96-03-12 15:04:30 00 0 +.1 045.0 UTC(NIST) *", "61055 26-01-15 08:30:00 00 0 -.2 045.0 UTC(NIST) #",
        "xxxxx 96-03-12 15:04:30", "57203 15-06-30 23:59:60 00 1 -.2 045.0 UTC(NIST) *"}) {
    EXPECT_TRUE(is_time_code(good)) << good;
  }
  for (const char* bad :
       {"", "*", "OK", "50154 96-03-12 15:04", "50154 96-00-12 15:04:30 *", "50154 96-02-30 15:04:30 *",
        "50154 96-03-12 24:04:30 *", "50154 96-03-12 15:60:30 *", "50154 96/03/12 15:04:30 *",
        "50154 96-03-12 15:04: 3 *", "50154 9 -03-12 15:04:30 *",
        "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4\xf3\xf2\xf1\xf0\xef\xee\xed\xec\xeb\xea\xe9*"}) {
    EXPECT_FALSE(is_time_code(bad)) << bad;
  }
}

TEST(UtcShift, TheFourClockModes) {
  // Time zone -5 (U.S. Eastern), longitude 72.5 degrees west.
  EXPECT_EQ(utc_shift(-1.0, -5.0, -72.5), 18000.0);  // Standard
  EXPECT_EQ(utc_shift(0.0, -5.0, -72.5), 14400.0);   // Daylight
  EXPECT_EQ(utc_shift(2.0, -5.0, -72.5), 0.0);       // Universal
  EXPECT_EQ(utc_shift(6.0, -5.0, -72.5), 17400.0);   // Local Mean
  EXPECT_EQ(utc_shift(-1.0, 1.0, 0.0), -3600.0);
  EXPECT_EQ(utc_shift(NAN, -5.0, 0.0), 0.0);
}

struct CorrectionCase {
  const char* name;
  double clock_mode;
  double dos_offset;  // the PC clock against true local standard time
  double expected;
};

void PrintTo(const CorrectionCase& c, std::ostream* out) { *out << c.name; }

class CorrectionTest : public ::testing::TestWithParam<CorrectionCase> {};

// The service says 15:04:30 UTC on 1996-03-12; the PC is in U.S. Eastern time (-5 h), at
// 72.5 degrees west, and its clock, in the mode it keeps, reads half a second less than the
// service: 10:04:29.5 Standard, 11:04:29.5 Daylight, 15:04:29.5 Universal, 10:14:29.5 Local Mean.
TEST_P(CorrectionTest, ServiceTimeMinusClockReadingMinusModeShift) {
  const CorrectionCase& c = GetParam();
  SimNewOptions o;
  o.zone_hours = -5;
  o.at_local = sim_local_seconds(1996, 3, 12, 10, 4, 30, 0);
  o.dos_offset = c.dos_offset;
  TestAccessory t(o);
  t.a().clock_mode = c.clock_mode;
  t.a().time_zone_hours = -5;
  t.a().longitude_degrees = -72.5;
  finish_time_service_call(t.a(), {{"50154 96-03-12 15:04:30 00 0 +.1 045.0 UTC(NIST) *",
                                    read_for_comparison_at_once(*t.clock)}});
  // The tick count read at once is taken as the middle of its tick: within half a tick of the
  // timer (and the time of day a single-precision number).
  EXPECT_NEAR(t.a().time_service_correction, c.expected, 0.5 / kTicksPerSecond + 0.004);
  EXPECT_EQ(t.trimmed_row(2), "   System clock has been compared to the time standard.");
  EXPECT_EQ(t.row(3).substr(0, 43), "   Adjustment stored for use by TICKSMITH: ");
}

INSTANTIATE_TEST_SUITE_P(Modes, CorrectionTest,
                         ::testing::Values(CorrectionCase{"Standard", -1.0, -0.5, 0.5},
                                           CorrectionCase{"Daylight", 0.0, 3599.5, 0.5},
                                           CorrectionCase{"Universal", 2.0, 5 * 3600 - 0.5, 0.5},
                                           CorrectionCase{"LocalMean", 6.0, 599.5, 0.5},
                                           CorrectionCase{"TwoMinutesSlow", -1.0, -120.0, 120.0},
                                           CorrectionCase{"Fast", -1.0, 2.5, -2.5}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A damaged time zone or longitude would give a correction that is not a number or of absurd
// size, which ticksmith would take as the adjustment to apply: nothing is measured then.
TEST(Correction, AZoneOrLongitudeThatIsNoUsableNumberStoresNoCorrection) {
  const struct {
    double zone, longitude;
  } cases[] = {{std::nan(""), 0}, {1e300, 0}, {-5, std::numeric_limits<double>::infinity()}, {100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " h, " << c.longitude << " degrees");
    SimNewOptions o;
    o.at_local = sim_local_seconds(1996, 3, 12, 10, 4, 30, 0);
    TestAccessory t(o);
    t.a().clock_mode = c.longitude != 0 ? 6.0 : -1.0;  // Local Mean: the longitude; Standard: the zone
    t.a().time_zone_hours = c.zone;
    t.a().longitude_degrees = c.longitude;
    t.a().time_service_correction = 5000000000.0;  // what the call starts with
    EXPECT_FALSE(finish_time_service_call(t.a(), {{"50154 96-03-12 15:04:30 00 0 +.1 045.0 UTC(NIST) *",
                                                   read_for_comparison_at_once(*t.clock)}}));
    EXPECT_EQ(t.a().time_service_correction, 5000000000.0);
    EXPECT_EQ(t.trimmed_row(2), "   The time zone or longitude in the data file is not a usable number:");
  }
}

// On the real machine the system clock counts Universal time: the correction is its error
// against the service, the same seconds in every time mode, whatever TZ or the data file say.
TEST(HostCorrection, IsTheSystemClocksErrorAgainstUniversalTime) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    const char* zone;
    LocalTimeFields service;  // UTC
    double file_mode, file_zone;
    double clock_ahead;  // seconds the system clock is ahead of the service
  } cases[] = {
      {"New York in January", "America/New_York", {2027, 1, 15, 17, 0, 3}, -1.0, -5, 0.0},
      {"New York in July", "America/New_York", {2026, 7, 15, 16, 0, 3}, -1.0, -5, 0.0},
      {"New York in July, 2.5 s slow", "America/New_York", {2026, 7, 15, 16, 0, 3}, -1.0, -5, -2.5},
      {"New York in July, a file saying Daylight", "America/New_York", {2026, 7, 15, 16, 0, 3}, 0.0, -5, 1.25},
      {"Tokyo with a file that says -5", "Asia/Tokyo", {2026, 7, 15, 3, 0, 3}, -1.0, -5, 0.0},
      {"Tokyo, 40 s fast", "Asia/Tokyo", {2026, 1, 15, 3, 0, 3}, -1.0, -5, 40.0},
      {"UTC", "UTC", {2026, 7, 15, 3, 0, 3}, -1.0, -5, 0.0},
      {"UTC, a file keeping Universal time", "UTC", {2026, 7, 15, 3, 0, 3}, 2.0, 0, -0.75},
      {"a damaged zone in the file", "America/New_York", {2026, 7, 15, 16, 0, 3}, -1.0, nan, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!ScopedTimeZone::installed(c.zone)) GTEST_SKIP() << "the zone " << c.zone << " is not installed (tzdata)";
    ScopedTimeZone tz(c.zone);
    FakeHostMachine machine;
    machine.zone_from_tz = true;
    machine.realtime = static_cast<double>(utc_seconds_of(c.service)) + c.clock_ahead;
    HostClock clock(machine);
    Screen screen;
    ScriptedKeyboard keys;
    Console console(screen, keys, nullptr);
    Accessory a(clock, console);
    a.clock_mode = c.file_mode;
    a.time_zone_hours = c.file_zone;
    a.longitude_degrees = -72.5;
    const DayNumber day = day_number_of(c.service.year, c.service.month, c.service.day);
    char line[64];
    std::snprintf(line, sizeof line, "%05d %02d-%02d-%02d %02d:%02d:%02d 00 0 +.1 045.0 UTC(NIST) *",
                  static_cast<int>(day - 2400001), c.service.year % 100, c.service.month, c.service.day, c.service.hour,
                  c.service.minute, c.service.second);
    ASSERT_TRUE(finish_time_service_call(a, {{line, read_for_comparison_at_once(clock)}}));
    EXPECT_NEAR(a.time_service_correction, -c.clock_ahead, 1e-4);
    EXPECT_TRUE(machine.clock_sets.empty());
  }
}

// The call's correction is the median over its marker lines: the corrected ones ("#") when there
// are any, lines that are no time code left out. Service time 14:05:00 + i at marker i; the
// readings, as a PC in Universal time mode would give them, put the clock 2.5 s slow.
TEST(MeasuredCorrection, IsTheMedianOfTheMarkersThatCount) {
  const ClockValue base = 2450393.0 * 86400 + 14 * 3600 + 5 * 60;
  auto line = [](int i, char marker) {
    char text[64];
    std::snprintf(text, sizeof text, "50392 96-11-05 14:05:%02d 00 0 +.1 045.0 UTC(NIST) %c", i, marker);
    return std::string(text);
  };
  // Each case: the markers' kinds and how late (s) each was read after its arrival.
  const struct {
    const char* what;
    std::string kinds;  // '*', '#', or 'x' for a line of noise ending in '#'
    std::vector<double> late;
    double expected;
  } cases[] = {
      {"all prompt", "****######", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2.5},
      {"the tenth read late", "****######", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3}, 2.5},
      {"the default advance left out", "****######", {.2, .2, .2, .2, 0, 0, 0, 0, 0, 0}, 2.5},
      {"an even count: the middle two", "******####", {0, 0, 0, 0, 0, 0, 0.01, 0.03, 0.05, 0.07}, 2.5 - 0.04},
      {"no corrected line: all of them", "**********", {0, 0, 0, 0, 0.1, 0.1, 0.1, 0.1, 0.1, 0}, 2.5 - 0.05},
      {"noise left out", "******xx##", {0, 0, 0, 0, 0, 0, 0.2, 0.2, 0, 0}, 2.5},
      // The service's seconds 0-5 came a second before the clock's: a leap second after them.
      {"before a leap second left out", "****######", {-1, -1, -1, -1, -1, -1, 0, 0, 0.02, 0}, 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MarkerReading> markers;
    for (int i = 0; i < 10; ++i) {
      const char kind = c.kinds[static_cast<size_t>(i)];
      const std::string text = kind == 'x' ? "garbled 14:0#" : line(i, kind);
      const double arrival = base + i;
      markers.push_back({text, {arrival - 2.5 + c.late[static_cast<size_t>(i)], false}});
    }
    const std::optional<double> correction = measured_correction(markers, 2.0, -5, 0);
    ASSERT_TRUE(correction.has_value());
    EXPECT_NEAR(*correction, c.expected, 1e-4);  // day numbers in seconds: some 2e11
  }
}

TEST(ReadTickClock, ReadsAtTheStartOfATick) {
  SimNewOptions o;
  o.at_local = sim_local_seconds(1996, 3, 12, 10, 4, 30, 0) + 0.03;
  TestAccessory t(o);
  const ClockValue before = 2450155.0 * 86400 + 36270.03;
  const ClockValue v = read_tick_clock(*t.clock);
  EXPECT_GT(v, before - 0.056);
  EXPECT_LT(v, before + 0.056);
  // A tick has just begun: the next one is a whole tick away.
  const float now = tick_seconds(*t.clock);
  t.clock->pause(1.0 / kTicksPerSecond - 0.002);
  EXPECT_EQ(tick_seconds(*t.clock), now);
}

TEST(ReadTickClock, TheLastTwoSecondsBeforeMidnightAreWaitedOut) {
  SimNewOptions o;
  o.at_local = sim_local_seconds(1996, 3, 12, 23, 59, 58, 0) + 0.5;
  TestAccessory t(o);
  const ClockValue v = read_tick_clock(*t.clock);
  EXPECT_GE(v, 2450156.0 * 86400);
  EXPECT_LT(v, 2450156.0 * 86400 + 0.2);
}

// The reading for a marker that has just come in takes the tick count as it stands: frozen time
// does not move, and the value is the middle of the count's tick, within half a tick of the timer.
TEST(ReadAtOnce, TakesTheTickCountAsItStandsWithoutWaiting) {
  SimNewOptions o;
  o.at_local = sim_local_seconds(1996, 3, 12, 10, 4, 30, 0) + 0.03;
  TestAccessory t(o);
  const double true_before = t.clock->pc().true_time();
  const ComparableReading r = read_for_comparison_at_once(*t.clock);
  EXPECT_EQ(t.clock->pc().true_time(), true_before);
  EXPECT_FALSE(r.universal);
  EXPECT_EQ(r.value, 2450155.0 * 86400 + static_cast<double>(tick_seconds(*t.clock)) + 0.5 / kTicksPerSecond);
  EXPECT_NEAR(r.value, 2450155.0 * 86400 + 36270.03, 0.5 / kTicksPerSecond + 0.004);
}

// A PC whose midnight passes while it is read: at the first look at the tick count, or at the
// look at the date.
class MidnightWhileRead : public SimClock {
 public:
  MidnightWhileRead(const std::string& path, int passes_at) : SimClock(path), passes_at_(passes_at) {}
  uint32_t read_tick_count() override {
    const uint32_t count = SimClock::read_tick_count();
    if (++looks_ == passes_at_) pc().advance(0.1);
    return count;
  }
  DosDate read_dos_date() override {
    const DosDate date = SimClock::read_dos_date();
    if (++looks_ == passes_at_) pc().advance(0.1);
    return date;
  }

 private:
  int passes_at_;
  int looks_ = 0;
};

TEST(ReadAtOnce, TheDateBelongsToTheCountWhenMidnightPassesMeanwhile) {
  for (const int passes_at : {1, 2}) {
    SCOPED_TRACE(passes_at == 1 ? "after the first look at the count" : "after the look at the date");
    SimNewOptions o;
    o.at_local = sim_local_seconds(1996, 3, 12, 23, 59, 59, 98);
    TestAccessory t(o);
    MidnightWhileRead clock(t.state_path, passes_at);
    // The last tick of the old day or the first of the new, never a date and a count a day apart.
    EXPECT_NEAR(read_for_comparison_at_once(clock).value, 2450156.0 * 86400, 0.1);
  }
}

}  // namespace
}  // namespace tks
