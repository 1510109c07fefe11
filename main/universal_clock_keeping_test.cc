// The time modes on a machine whose clock counts Universal time, with the system calls faked and
// the zone rules of America/New_York (and others) from TZ: nothing but a correction moves the
// system clock, and the clock values of the records keep the clock's own running time.
#include "main/universal_clock_keeping.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "common/data_file.h"
#include "common/file_io.h"
#include "common/scripted_keyboard.h"
#include "main/adjustment.h"
#include "main/automatic_adjustment.h"
#include "main/mode_change.h"
#include "main/setup_dialogs.h"
#include "main/travel.h"
#include "platform/clock_routines.h"
#include "platform/host/fake_host_machine.h"
#include "platform/host/host_clock.h"
#include "platform/utc_correction.h"

namespace tks {
namespace {

class NoCommands : public CommandProcessor {
 public:
  CommandOutcome run(const std::string&, std::optional<double>) override { return {}; }
};

// A session of the main program on the fake machine, in New York unless a test moves it.
class HostZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ScopedTimeZone::installed("America/New_York") || !ScopedTimeZone::installed("Asia/Tokyo") ||
        !ScopedTimeZone::installed("Europe/London")) {
      GTEST_SKIP() << "the zone rules (tzdata) are not installed";
    }
    machine.zone_from_tz = true;
    machine.rtc_present = false;
    auto host = std::make_unique<HostClock>(machine);
    clock = host.get();
    platform.clock = std::move(host);
    platform.command_processor = std::make_unique<NoCommands>();
    char pattern[] = "/tmp/tks-host-test-XXXXXX";
    directory = mkdtemp(pattern);
    session = std::make_unique<Session>(platform, console);
    Session& s = *session;
    s.data_file_path = directory + "/tksdata.dat";
    s.history_file_path = directory + "/history.tks";
    create_data_file(s.data_file_path, false);
    // What a New York user enters: zone -5, standard time; a type-2 system measuring its clock.
    s.records.system_type = SystemType::kType2;
    s.records.time_zone_hours = -5;
    s.records.longitude_degrees = -72.5;
    s.records.clock_mode = time_mode::kStandard;
    s.records.history_enabled = true;
  }
  void TearDown() override {
    if (!directory.empty()) std::filesystem::remove_all(directory);
  }

  static double utc(const LocalTimeFields& f) { return static_cast<double>(utc_seconds_of(f)); }
  // The session started at this instant: the machine's zone followed, a measurement running
  // for a day and the last correction an hour ago, by the clock as it is shown now.
  void start_at(const LocalTimeFields& utc_fields) {
    machine.realtime = utc(utc_fields);
    Session& s = *session;
    follow_machine_zone(s);
    s.zone_notice.clear();
    s.records.measurement_start = read_clock_value(*clock) - 86400;
    s.records.adjustment_anchor = read_clock_value(*clock) - 3600;
  }
  // How far the shown clock has run since the measurement began: the same whatever it shows.
  double running_time() { return read_clock_value(*clock) - session->records.measurement_start; }
  double shown_ahead() { return read_clock_value(*clock) - clock->read_universal_time(); }
  // Where the system clock was set: its reading less the time that has passed (a pause in a
  // dialog lets the fake machine's time run on, but only a set changes this).
  double kernel_setting() { return machine.realtime - machine.monotonic; }
  std::string row(int r) {
    const std::string text = screen.row_text(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  std::string history() {
    std::error_code ignored;
    return std::filesystem::exists(session->history_file_path, ignored) ? read_whole_file(session->history_file_path)
                                                                        : "";
  }

  ScopedTimeZone tz{"America/New_York"};
  FakeHostMachine machine;
  HostClock* clock = nullptr;
  Platform platform;
  Screen screen;
  ScriptedKeyboard keys;
  Console console{screen, keys, nullptr};
  std::string directory;
  std::unique_ptr<Session> session;
};

// Instants around New York's changes of 2026: daylight time from 8 March 02:00 EST to 1 November
// 02:00 EDT, when 01:00 to 02:00 comes twice.
struct Instant {
  const char* what;
  LocalTimeFields utc;
  bool daylight;
};
const Instant kInstants[] = {
    {"winter", {2026, 1, 15, 17, 0, 0}, false},
    {"summer", {2026, 7, 15, 16, 0, 0}, true},
    {"01:59:30 before the spring change", {2026, 3, 8, 6, 59, 30}, false},
    {"03:00:30 after it", {2026, 3, 8, 7, 0, 30}, true},
    {"01:30 of the repeated hour, the first time", {2026, 11, 1, 5, 30, 0}, true},
    {"01:30 of the repeated hour, the second time", {2026, 11, 1, 6, 30, 0}, false},
};

TEST_F(HostZoneTest, AModeChangeMovesNoClockAndTheRecordsMoveWithTheShownTime) {
  const struct {
    char key;
    TimeMode asked;
  } keys_pressed[] = {{'s', time_mode::kStandard},
                      {'d', time_mode::kDaylight},
                      {'u', time_mode::kUniversal},
                      {'l', time_mode::kLocalMean}};
  for (const Instant& at : kInstants) {
    for (const auto& k : keys_pressed) {
      SCOPED_TRACE(testing::Message() << at.what << ", Mode " << k.key);
      start_at(at.utc);
      Session& s = *session;
      s.display_offset = 55.0;
      const double kernel = machine.realtime;
      const double running = running_time();
      const double since_anchor = read_clock_value(*clock) - s.records.adjustment_anchor;
      EXPECT_EQ(change_clock_mode(s, k.asked), AdjustmentOutcome::kClocksSet);

      const TimeMode civil = at.daylight ? time_mode::kDaylight : time_mode::kStandard;
      const TimeMode kept = k.asked == time_mode::kStandard || k.asked == time_mode::kDaylight ? civil : k.asked;
      EXPECT_EQ(s.records.clock_mode, kept);
      const double ahead = kept == time_mode::kStandard    ? -5 * 3600.0
                           : kept == time_mode::kDaylight  ? -4 * 3600.0
                           : kept == time_mode::kUniversal ? 0.0
                                                           : -72.5 * 240;
      EXPECT_NEAR(shown_ahead(), ahead, 0.06);
      EXPECT_EQ(machine.realtime, kernel);
      EXPECT_TRUE(machine.clock_sets.empty());
      EXPECT_NEAR(running_time(), running, 0.06);
      EXPECT_NEAR(read_clock_value(*clock) - s.records.adjustment_anchor, since_anchor, 0.06);
      EXPECT_DOUBLE_EQ(s.zone_days, ahead / 86400.0);
      EXPECT_EQ(s.display_offset, 0.0);
      // Asked for the other of Standard and Daylight, the user hears what the zone has now.
      EXPECT_EQ(s.zone_notice, kept == k.asked
                                   ? ""
                                   : std::string("Following this machine's time zone: UTC-5, ") +
                                         (at.daylight ? "daylight time now (EDT)." : "standard time now (EST)."));
      EXPECT_EQ(history(), "");  // the machine's clock did not change
    }
  }
}

// The automatic change (every Auto run with the change switched on) takes the zone's state; a
// clock on Universal time stays on it. Both sides of each change and the repeated hour.
TEST_F(HostZoneTest, TheAutomaticChangeFollowsTheZoneAndMovesNoClock) {
  const struct {
    const char* what;
    LocalTimeFields from;  // UTC
    double later;          // seconds on
    TimeMode before, after;
  } cases[] = {
      {"into daylight time", {2026, 3, 8, 6, 59, 30}, 60, time_mode::kStandard, time_mode::kDaylight},
      {"daylight time on", {2026, 3, 8, 7, 0, 30}, 3600, time_mode::kDaylight, time_mode::kDaylight},
      {"into the repeated hour's second pass",
       {2026, 11, 1, 5, 30, 0},
       3600,
       time_mode::kDaylight,
       time_mode::kStandard},
      {"within the second pass", {2026, 11, 1, 6, 10, 0}, 1200, time_mode::kStandard, time_mode::kStandard},
      {"a winter night on", {2026, 1, 15, 17, 0, 0}, 86400, time_mode::kStandard, time_mode::kStandard},
      {"a clock on Universal time", {2026, 3, 8, 6, 59, 30}, 60, time_mode::kUniversal, time_mode::kUniversal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_at(c.from);
    Session& s = *session;
    if (c.before == time_mode::kUniversal) change_clock_mode(s, time_mode::kUniversal);
    ASSERT_EQ(s.records.clock_mode, c.before);
    s.records.force_dst_change = true;
    machine.advance(c.later);
    const double kernel = machine.realtime;
    EXPECT_EQ(automatic_dst_change(s), AdjustmentOutcome::kClocksSet);
    EXPECT_EQ(s.records.clock_mode, c.after);
    EXPECT_EQ(machine.realtime, kernel);
    EXPECT_TRUE(machine.clock_sets.empty());
    // The measurement's running time is the time that passed, not an hour more or less.
    EXPECT_NEAR(running_time(), 86400 + c.later, 0.06);
  }
}

// An Auto run ten days after the last correction, across the spring change (12:00 EST to 13:00
// EDT): the amount is ten days' drift (AF 86400: 10 s), not that of ten days and the hour the
// local time moved, and the report says the zone was followed.
TEST_F(HostZoneTest, AnAutoRunAcrossTheSpringChangeCorrectsTheTimeThatPassed) {
  start_at({2026, 3, 1, 17, 0, 0});  // 12:00 EST
  Session& s = *session;
  s.records.adjustment_anchor = read_clock_value(*clock);
  s.records.adjustment_factor = 86400;
  s.records.force_dst_change = true;
  store_data_file(s.data_file_path, s.records);
  machine.realtime = utc({2026, 3, 11, 17, 0, 0});  // 13:00 EDT, ten days later
  s.auto_mode = true;
  screen.set_echo(nullptr);
  // What the start of the run does after the load, then the correction.
  follow_machine_zone(s);
  tell_zone_notice(s);
  const double kernel = machine.realtime;
  ASSERT_TRUE(automatic_adjustment(s));
  EXPECT_NEAR(machine.realtime - kernel, 10.0, 0.011);
  EXPECT_NEAR(s.records.last_adjustment, 10.0, 0.001);
  EXPECT_EQ(s.records.clock_mode, time_mode::kDaylight);
  EXPECT_EQ(row(1), "Following this machine's time zone: UTC-5, daylight time now (EDT).");
  EXPECT_EQ(row(2), "The system clock has been adjusted by TICKSMITH.");
  // The booked file has the followed mode with the records it goes with.
  PersistentState stored;
  load_data_file(s.data_file_path, stored);
  EXPECT_EQ(stored.clock_mode, time_mode::kDaylight);
  EXPECT_EQ(stored.adjustment_anchor, s.records.adjustment_anchor);
  EXPECT_NE(history().find("Auto"), std::string::npos);
  EXPECT_EQ(history().find("Auto Mode"), std::string::npos);
}

// F4 of what the accessory measured: the system clock moves by exactly that correction, and so
// comes right, in either season, around the changes and in the repeated hour, for small errors
// and for an hour's. (A DOS time is read in timer ticks and set in hundredths: a set is right to
// a tick and a hundredth.)
TEST_F(HostZoneTest, F4OfAMeasuredCorrectionMovesTheClockByExactlyThatCorrection) {
  for (const Instant& at : kInstants) {
    for (const double ahead : {-2.5, 2.5, 3600.0, -3600.0, 0.37, -7200.0}) {
      SCOPED_TRACE(testing::Message() << at.what << ", clock ahead by " << ahead);
      start_at(at.utc);
      Session& s = *session;
      const double true_utc = utc(at.utc);
      machine.realtime = true_utc + ahead;
      machine.clock_sets.clear();
      // The service's time is the true one; what it measures is the clock's error.
      const std::optional<double> correction =
          utc_correction(*clock, clock->read_universal_time() - ahead, s.records.clock_mode, s.records.time_zone_hours,
                         s.records.longitude_degrees);
      ASSERT_TRUE(correction.has_value());
      EXPECT_NEAR(*correction, -ahead, 1e-4);
      s.history_label = "F4";
      const double before = machine.realtime;
      ASSERT_EQ(adjust_uncounted(s, *correction).outcome, AdjustmentOutcome::kClocksSet);
      EXPECT_NEAR(machine.realtime - before, *correction, 0.066);
      EXPECT_NEAR(machine.realtime, true_utc, 0.066);
    }
  }
}

// Travel: the machine's zone setting is what changes on a journey. The dialog says so and changes
// nothing; once the zone has changed (here TZ), the program follows it and says so once, and
// still no clock moves.
TEST_F(HostZoneTest, TravelLeavesTheClockAndTheNewZoneIsFollowed) {
  start_at({2026, 1, 15, 17, 0, 0});
  Session& s = *session;
  const double kernel = kernel_setting();
  const double running = running_time();
  keys.type(" ");
  travel_across_zones(s);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(row(12), "Local time on this machine follows its time zone setting:");
  EXPECT_EQ(row(13), "  UTC-5, standard time now (EST).");
  EXPECT_EQ(s.records.time_zone_hours, -5);
  EXPECT_EQ(kernel_setting(), kernel);

  tz.set("Europe/London");
  follow_machine_zone(s);
  EXPECT_EQ(s.zone_notice, "Following this machine's time zone: UTC+0, standard time now (GMT).");
  EXPECT_EQ(s.records.time_zone_hours, 0);
  EXPECT_EQ(s.records.clock_mode, time_mode::kStandard);
  EXPECT_NEAR(shown_ahead(), 0.0, 0.06);
  EXPECT_NEAR(running_time(), running, 0.06);
  s.zone_notice.clear();
  follow_machine_zone(s);
  EXPECT_EQ(s.zone_notice, "");  // said once
  EXPECT_EQ(kernel_setting(), kernel);
  EXPECT_TRUE(machine.clock_sets.empty());
}

TEST_F(HostZoneTest, ALongitudeChangeShowsLocalMeanTimeAtTheNewSiteAndMovesNoClock) {
  start_at({2026, 7, 15, 16, 0, 0});
  Session& s = *session;
  change_clock_mode(s, time_mode::kLocalMean);
  const double kernel = kernel_setting();
  const double running = running_time();
  keys.type("-71.1\r");  // Boston
  enter_longitude(s);
  EXPECT_EQ(s.records.longitude_degrees, -71.1);
  EXPECT_NEAR(shown_ahead(), std::round(-71.1 * 240), 0.06);
  EXPECT_NEAR(running_time(), running, 0.06);
  // A longitude no clock can show is not taken.
  keys.type("1e300\r");
  enter_longitude(s);
  EXPECT_EQ(s.records.longitude_degrees, -71.1);
  EXPECT_NEAR(shown_ahead(), std::round(-71.1 * 240), 0.06);
  EXPECT_EQ(kernel_setting(), kernel);
  EXPECT_TRUE(machine.clock_sets.empty());
}

// What a data file says is followed where the machine's zone says otherwise; once followed,
// nothing more is said.
TEST_F(HostZoneTest, TheMachinesZoneOverridesTheDataFileOnce) {
  const struct {
    const char* zone;
    LocalTimeFields at;
    TimeMode file_mode;
    double file_zone;
    TimeMode mode;
    double zone_hours;
    const char* notice;
  } cases[] = {
      {"Asia/Tokyo",
       {2026, 7, 15, 3, 0, 0},
       time_mode::kStandard,
       -5,
       time_mode::kStandard,
       9,
       "Following this machine's time zone: UTC+9, standard time now (JST)."},
      {"America/New_York",
       {2026, 7, 15, 16, 0, 0},
       time_mode::kStandard,
       -5,
       time_mode::kDaylight,
       -5,
       "Following this machine's time zone: UTC-5, daylight time now (EDT)."},
      {"America/New_York", {2026, 1, 15, 17, 0, 0}, time_mode::kStandard, -5, time_mode::kStandard, -5, ""},
      {"America/New_York", {2026, 1, 15, 17, 0, 0}, time_mode::kUniversal, -5, time_mode::kUniversal, -5, ""},
      {"Asia/Tokyo",
       {2026, 1, 15, 3, 0, 0},
       time_mode::kUniversal,
       -5,
       time_mode::kUniversal,
       9,
       "Following this machine's time zone: UTC+9, standard time now (JST)."},
      // A code that names no mode (a damaged file): the zone's local time.
      {"America/New_York",
       {2026, 1, 15, 17, 0, 0},
       4.0,
       -5,
       time_mode::kStandard,
       -5,
       "Following this machine's time zone: UTC-5, standard time now (EST)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.at.month << ", file " << c.file_mode << " " << c.file_zone);
    tz.set(c.zone);
    machine.realtime = utc(c.at);
    Session& s = *session;
    s.records.clock_mode = c.file_mode;
    s.records.time_zone_hours = c.file_zone;
    s.zone_notice.clear();
    follow_machine_zone(s);
    EXPECT_EQ(s.records.clock_mode, c.mode);
    EXPECT_EQ(s.records.time_zone_hours, c.zone_hours);
    EXPECT_EQ(s.zone_notice, c.notice);
    s.zone_notice.clear();
    follow_machine_zone(s);
    EXPECT_EQ(s.zone_notice, "");
  }
  EXPECT_TRUE(machine.clock_sets.empty());
}

}  // namespace
}  // namespace tks
