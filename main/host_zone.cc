#include "main/host_zone.h"

#include <cmath>

#include "common/number_text.h"
#include "common/text.h"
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
  move(s.measurement_start);
  move(s.measurement_end);
  if (s.system_type == SystemType::kType2) move(s.adjustment_anchor);
}

std::string hours_text(double hours) {
  const std::string number(trim_blanks(plain_number_text(std::fabs(hours))));
  return (hours < 0 ? "-" : "+") + number;
}

std::string following_notice(const CivilZone& zone) {
  return "Following this machine's time zone: " + zone_description(zone) + ".";
}

}  // namespace

UniversalSystemClock* universal_clock(const Session& s) { return s.platform.clock->universal_system_clock(); }

std::optional<int64_t> shown_ahead_of_universal(TimeMode m, double time_zone_hours, double longitude_degrees) {
  if (!is_time_mode(m)) return std::nullopt;
  const double ahead = mode_shift_between(time_mode::kUniversal, m, time_zone_hours, longitude_degrees);
  if (!(std::fabs(ahead) <= kMostUsableAhead)) return std::nullopt;
  return static_cast<int64_t>(std::llround(ahead));
}

bool show_clock_in(Session& s, TimeMode m, double time_zone_hours, double longitude_degrees) {
  UniversalSystemClock* clock = universal_clock(s);
  const std::optional<int64_t> ahead = shown_ahead_of_universal(m, time_zone_hours, longitude_degrees);
  if (clock == nullptr || !ahead) return false;
  // What the records were kept in: the session's mode (a damaged one had no usable view, and
  // its records cannot be moved by a known amount).
  const std::optional<int64_t> before = shown_ahead_of_universal(s.clock_mode, s.time_zone_hours, s.longitude_degrees);
  if (before) move_shown_records(s, static_cast<double>(*ahead - *before));
  if (s.display.display_label_mode == s.clock_mode) s.display.display_label_mode = m;
  s.clock_mode = m;
  s.time_zone_hours = time_zone_hours;
  s.longitude_degrees = longitude_degrees;
  compute_zone_days(s);
  clock->show_universal_plus(*ahead);
  return true;
}

void follow_host_zone(Session& s) {
  UniversalSystemClock* clock = universal_clock(s);
  if (clock == nullptr) return;
  const CivilZone zone = clock->zone_now();
  TimeMode mode = s.clock_mode;
  // Local time is the zone's; so is the time of a clock whose mode cannot be shown (a code that
  // names no mode, a Local Mean longitude that is no usable number).
  if (keeps_civil_time(mode) || !shown_ahead_of_universal(mode, zone.standard_hours, s.longitude_degrees)) {
    mode = civil_mode(zone);
  }
  const bool differed = mode != s.clock_mode || zone.standard_hours != s.time_zone_hours;
  show_clock_in(s, mode, zone.standard_hours, s.longitude_degrees);
  if (differed) s.zone_notice = following_notice(zone);
}

void change_shown_mode(Session& s, TimeMode m) {
  UniversalSystemClock* clock = universal_clock(s);
  if (clock == nullptr) return;
  const CivilZone zone = clock->zone_now();
  const TimeMode shown = keeps_civil_time(m) ? civil_mode(zone) : m;
  const bool zone_differed = zone.standard_hours != s.time_zone_hours;
  if (!show_clock_in(s, shown, zone.standard_hours, s.longitude_degrees)) {
    s.zone_notice = "A longitude of" + plain_number_text(s.longitude_degrees) +
                    "degrees cannot be shown as Local Mean time; the mode was not changed.";
  } else if (shown != m || zone_differed) {
    s.zone_notice = following_notice(zone);
  }
  tell_zone_notice(s);
}

void tell_zone_notice(Session& s) {
  if (s.zone_notice.empty() || !(s.auto_mode || s.interactive_screen)) return;
  const std::string notice = std::move(s.zone_notice);
  s.zone_notice.clear();
  report_warning(s, notice);
}

std::string zone_description(const CivilZone& zone) {
  std::string text = "UTC" + hours_text(zone.standard_hours);
  text += zone.daylight ? ", daylight time now" : ", standard time now";
  if (!zone.abbreviation.empty()) text += " (" + zone.abbreviation + ")";
  return text;
}

}  // namespace tks
