#include "modem/time_code.h"

#include <cmath>
#include <optional>
#include <string>

#include "common/number_text.h"
#include "modem/accessory.h"
#include "common/time_mode.h"

namespace tks {
namespace {

// MJD 0 is 1858-11-17; the day number of a civil date is its MJD + 2400001.
constexpr DayNumber kDayNumberOfMjdZero = 2400001;

// How often read_tick_clock looks at the tick count: well within one tick (55 ms), so the
// reading is taken close to the tick's start, without spinning.
constexpr double kTickPoll = 0.001;
constexpr double kMidnightPoll = 0.01;
// A zone of up to 14 hours and a longitude of up to 180 degrees (12 hours) between a clock's time
// mode and Universal time, with room to spare.
constexpr double kMostUsableShift = 2 * kSecondsPerDay;

std::string_view field_text(std::string_view line, size_t position, size_t length = 2) {
  if (position - 1 >= line.size()) return {};
  return line.substr(position - 1, length);
}

int16_t field_value(std::string_view line, size_t position) {
  return static_cast<int16_t>(std::nearbyint(numeric_value_of_text(field_text(line, position))));
}

bool all_digits(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The year of the Modified Julian Day in positions 1-5, when the line has one.
std::optional<int> mjd_year(std::string_view line) {
  const std::string_view mjd = field_text(line, 1, 5);
  if (!all_digits(mjd, 5)) return std::nullopt;
  return date_of_day_number(kDayNumberOfMjdZero + std::stoi(std::string(mjd))).year;
}

// The full year of a two-digit year: the one nearest the Modified Julian Day's year, or, for a
// line without one, 1980 to 2079 (the years a PC clock can hold).
int full_year(std::string_view line, int year_of_century) {
  if (year_of_century < 0 || year_of_century > 99) return 1900 + year_of_century;
  if (const std::optional<int> reference = mjd_year(line)) {
    int year = *reference - *reference % 100 + year_of_century;
    if (year - *reference > 50) year -= 100;
    if (*reference - year > 50) year += 100;
    return year;
  }
  return year_of_century < 80 ? 2000 + year_of_century : 1900 + year_of_century;
}

}  // namespace

TimeCodeFields time_code_fields(std::string_view line) {
  TimeCodeFields f;
  f.year = static_cast<int16_t>(full_year(line, field_value(line, 7)));
  f.month = field_value(line, 10);
  f.day = field_value(line, 13);
  f.hour = field_value(line, 16);
  f.minute = field_value(line, 19);
  f.second = field_value(line, 22);
  return f;
}

bool is_time_code(std::string_view line) {
  for (const size_t position : {7, 10, 13, 16, 19, 22}) {
    if (!all_digits(field_text(line, position), 2)) return false;
  }
  if (line[8] != '-' || line[11] != '-' || line[17] != ':' || line[20] != ':') return false;
  const TimeCodeFields f = time_code_fields(line);
  const DayNumber n = day_number_of(f.year, f.month, f.day);
  if (n < 0 || date_of_day_number(n) != CivilDate{f.year, f.month, f.day}) return false;
  return f.hour < 24 && f.minute < 60 && f.second <= 60;
}

ClockValue service_clock_value(std::string_view line) {
  const TimeCodeFields f = time_code_fields(line);
  return static_cast<double>(day_number_of(f.year, f.month, f.day)) * kSecondsPerDay + 3600.0 * f.hour +
         60.0 * f.minute + f.second;
}

double utc_shift(double clock_mode, double time_zone_hours, double longitude_degrees) {
  return mode_shift_between(clock_mode, time_mode::kUniversal, time_zone_hours, longitude_degrees);
}

float tick_seconds(ClockDevice& clock) {
  // The BIOS counts 1193180 / 65536 ticks a second; the platform's tick count runs at the
  // rate its own DOS clock keeps, so that rate turns ticks back into the clock's seconds.
  return static_cast<float>(static_cast<double>(clock.read_tick_count()) / kTicksPerSecond);
}

ClockValue read_tick_clock(ClockDevice& clock, const std::function<void()>& before_each_look) {
  while (tick_seconds(clock) > 86398.0f) clock.pause(kMidnightPoll);
  const DosDate date = clock.read_dos_date();
  const double midnight = static_cast<double>(day_number_of(date.year, date.month, date.day)) * kSecondsPerDay;
  if (before_each_look) before_each_look();
  const float first = tick_seconds(clock);
  float now = first;
  while (now == first) {
    clock.pause(kTickPoll);
    if (before_each_look) before_each_look();
    now = tick_seconds(clock);
  }
  return midnight + static_cast<double>(now);
}

std::optional<double> time_service_correction_of(const PersistentState& state, ClockValue universal,
                                                  ClockValue reading) {
  const double shift = utc_shift(state.clock_mode, state.time_zone_hours, state.longitude_degrees);
  const double correction = universal - reading - shift;
  // Between Universal time and any time mode lie at most a zone and a longitude: about a day.
  if (!std::isfinite(correction) || !(std::fabs(shift) <= kMostUsableShift)) return std::nullopt;
  return correction;
}

std::string adjustment_stored_line(double correction) {
  return "   Adjustment stored for use by TICKSMITH: " + plain_number_text(correction) + " ";
}

bool finish_time_service_call(Accessory& a, std::string_view line) {
  const ClockValue service = service_clock_value(line);
  const ClockValue now = read_tick_clock(a.clock);
  const std::optional<double> correction = time_service_correction_of(a, service, now);

  Screen& screen = a.screen();
  print_line(screen, "");
  if (!correction) {
    print_line(screen, "   The time zone or longitude in the data file is not a usable number:");
    print_line(screen, "   no adjustment stored. Set them again in TICKSMITH's Setup menu.");
    a.failure_detail = "no correction stored: the data file's time zone is" + plain_number_text(a.time_zone_hours) +
                       " hours and its longitude" + plain_number_text(a.longitude_degrees) + " degrees";
    return false;
  }
  a.time_service_correction = *correction;
  print_line(screen, kComparedLine);
  print_line(screen, adjustment_stored_line(a.time_service_correction));
  return true;
}

}  // namespace tks
