#include "main/universal_clock_keeping.h"

#include <cmath>

#include "common/number_text.h"
#include "common/text.h"
#include "main/dialog.h"
#include "main/notices.h"

namespace tks {
namespace {

// A clock value of a real date (from 1979-12-31 on); smaller values in these records mean
// "none yet" (0 in a new file, after F5 for the end of the measurement) and stay as they are.
constexpr ClockValue kEarliestClockValue = 211182249600.0;
// Between Universal time and any time mode lie at most a zone and a longitude: about a day.
constexpr double kMostUsableAhead = 2 * kSecondsPerDay;

bool keeps_civil_time(TimeMode m) { return m == time_mode::kStandard || m == time_mode::kDaylight; }

TimeMode civil_mode(const CivilZone& zone) { return zone.daylight ? time_mode::kDaylight : time_mode::kStandard; }

// The records that hold readings of the clock move with what it shows; the amounts (the
// correction in effect of a type-1 system, the sums) are seconds of correction and stay.
void move_shown_records(Session& s, double seconds) {
  const auto move = [seconds](double& value) {
    if (value >= kEarliestClockValue) value += seconds;
  };
  move(s.records.measurement_start);
  move(s.records.measurement_end);
  if (s.records.system_type == SystemType::kType2) move(s.records.adjustment_anchor);
}

std::string hours_text(double hours) {
  const std::string number(trim_blanks(plain_number_text(std::fabs(hours))));
  return (hours < 0 ? "-" : "+") + number;
}

std::string following_notice(const CivilZone& zone) {
  return "Following this machine's time zone: " + zone_description(zone) + ".";
}

}  // namespace

std::optional<int64_t> shown_ahead_of_universal(TimeMode m, double time_zone_hours, double longitude_degrees) {
  if (!is_time_mode(m)) return std::nullopt;
  const double ahead = mode_shift_between(time_mode::kUniversal, m, time_zone_hours, longitude_degrees);
  if (!(std::fabs(ahead) <= kMostUsableAhead)) return std::nullopt;
  return static_cast<int64_t>(std::llround(ahead));
}

bool show_clock_in(Session& s, UniversalSystemClock& clock, TimeMode m, double time_zone_hours,
                   double longitude_degrees) {
  const std::optional<int64_t> ahead = shown_ahead_of_universal(m, time_zone_hours, longitude_degrees);
  if (!ahead) return false;
  // What the records were kept in: the session's mode (a damaged one had no usable view, and
  // its records cannot be moved by a known amount).
  const std::optional<int64_t> before =
      shown_ahead_of_universal(s.records.clock_mode, s.records.time_zone_hours, s.records.longitude_degrees);
  if (before) move_shown_records(s, static_cast<double>(*ahead - *before));
  if (s.display.display_label_mode == s.records.clock_mode) s.display.display_label_mode = m;
  s.records.clock_mode = m;
  s.records.time_zone_hours = time_zone_hours;
  s.records.longitude_degrees = longitude_degrees;
  compute_zone_days(s);
  clock.show_universal_plus(*ahead);
  return true;
}

std::string zone_description(const CivilZone& zone) {
  std::string text = "UTC" + hours_text(zone.standard_hours);
  text += zone.daylight ? ", daylight time now" : ", standard time now";
  if (!zone.abbreviation.empty()) text += " (" + zone.abbreviation + ")";
  return text;
}

namespace {

class UniversalClockKeeping : public ClockKeeping {
 public:
  explicit UniversalClockKeeping(UniversalSystemClock& clock) : clock_(clock) {}

  // Takes the zone's standard offset and, for a clock keeping Standard or Daylight time, the
  // daylight-saving state of the present moment, and shows the clock accordingly. Where the
  // session's values differed (the data file's zone, a change of daylight saving since), the
  // user is to hear of it.
  void follow_machine_zone(Session& s) override {
    const CivilZone zone = clock_.zone_now();
    TimeMode mode = s.records.clock_mode;
    // Local time is the zone's; so is the time of a clock whose mode cannot be shown (a code that
    // names no mode, a Local Mean longitude that is no usable number).
    if (keeps_civil_time(mode) || !shown_ahead_of_universal(mode, zone.standard_hours, s.records.longitude_degrees)) {
      mode = civil_mode(zone);
    }
    const bool differed = mode != s.records.clock_mode || zone.standard_hours != s.records.time_zone_hours;
    show_clock_in(s, clock_, mode, zone.standard_hours, s.records.longitude_degrees);
    if (differed) s.zone_notice = following_notice(zone);
  }

  // Universal or Local Mean as asked; for Standard or Daylight the one the zone has now, with a
  // notice when that is not the one asked for. The new mode is a new way of showing the clock.
  AdjustmentOutcome change_clock_mode(Session& s, TimeMode m) override {
    s.display_offset = 0.0;
    const CivilZone zone = clock_.zone_now();
    const TimeMode shown = keeps_civil_time(m) ? civil_mode(zone) : m;
    const bool zone_differed = zone.standard_hours != s.records.time_zone_hours;
    if (!show_clock_in(s, clock_, shown, zone.standard_hours, s.records.longitude_degrees)) {
      s.zone_notice = "A longitude of" + plain_number_text(s.records.longitude_degrees) +
                      "degrees cannot be shown as Local Mean time; the mode was not changed.";
    } else if (shown != m || zone_differed) {
      s.zone_notice = following_notice(zone);
    }
    tell_zone_notice(s);
    return AdjustmentOutcome::kClocksSet;
  }

  // The machine's zone has its own rules for daylight saving time, and the clock follows them.
  AdjustmentOutcome automatic_dst_change(Session& s) override {
    follow_machine_zone(s);
    tell_zone_notice(s);
    return AdjustmentOutcome::kClocksSet;
  }

  // The machine's own zone setting is what changes on a journey (the desktop's automatic zone,
  // timedatectl); the program follows it at its next key, and no clock moves.
  void travel(Session& s) override {
    Screen& screen = s.screen();
    screen.print_line("Local time on this machine follows its time zone setting:");
    screen.print_line("  " + zone_description(clock_.zone_now()) + ".");
    screen.print_line("After crossing time zone lines set the new zone there (for example with");
    screen.print_line("timedatectl set-timezone), and TICKSMITH follows it. No change made.");
    s.console.wait_for_any_key();
  }

  // A clock on Local Mean time is shown at the new longitude.
  void change_longitude(Session& s, double longitude) override {
    if (s.records.clock_mode == time_mode::kLocalMean) {
      if (!show_clock_in(s, clock_, time_mode::kLocalMean, s.records.time_zone_hours, longitude)) {
        show_and_pause(s, "That longitude cannot be shown as Local Mean time. No change made.");
      }
      return;
    }
    s.records.longitude_degrees = longitude;
  }

  void change_time_zone(Session& s) override {
    s.screen().print_line("This machine's time zone decides: " + zone_description(clock_.zone_now()) + ".");
    s.screen().print_line("Change it there (for example with timedatectl set-timezone). No change made.");
    s.console.wait_for_any_key();
  }

 private:
  UniversalSystemClock& clock_;
};

}  // namespace

std::unique_ptr<ClockKeeping> make_universal_clock_keeping(UniversalSystemClock& clock) {
  return std::make_unique<UniversalClockKeeping>(clock);
}

}  // namespace tks
