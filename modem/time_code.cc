#include "modem/time_code.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/number_text.h"
#include "common/stored_correction.h"
#include "modem/accessory.h"

namespace tks {
namespace {

// Two markers whose corrections differ by less than this measured the same clock; a leap second
// between them makes it a whole second.
constexpr double kSameSecond = 0.5;

// MJD 0 is 1858-11-17; the day number of a civil date is its MJD + 2400001.
constexpr DayNumber kDayNumberOfMjdZero = 2400001;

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

ClockFields time_code_fields(std::string_view line) {
  ClockFields f;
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
  const ClockFields f = time_code_fields(line);
  const DayNumber n = day_number_of(f.year, f.month, f.day);
  if (n < 0 || date_of_day_number(n) != CivilDate{f.year, f.month, f.day}) return false;
  return f.hour < 24 && f.minute < 60 && f.second <= 60;
}

ClockValue service_clock_value(std::string_view line) {
  const ClockFields f = time_code_fields(line);
  return static_cast<double>(day_number_of(f.year, f.month, f.day)) * kSecondsPerDay + 3600.0 * f.hour +
         60.0 * f.minute + f.second;
}

std::optional<double> measured_correction(const std::vector<MarkerReading>& markers, TimeMode clock_mode,
                                          double time_zone_hours, double longitude_degrees) {
  const bool any_corrected = std::any_of(markers.begin(), markers.end(), [](const MarkerReading& m) {
    return !m.line.empty() && m.line.back() == '#' && is_time_code(m.line);
  });
  std::vector<double> corrections;
  for (const MarkerReading& m : markers) {
    if (!is_time_code(m.line) || (any_corrected && (m.line.empty() || m.line.back() != '#'))) continue;
    const std::optional<double> c =
        correction_against(m.at, service_clock_value(m.line), clock_mode, time_zone_hours, longitude_degrees);
    if (!c) return std::nullopt;
    corrections.push_back(*c);
  }
  if (corrections.empty()) return std::nullopt;
  // A leap second during the call steps the service's time by a second the clock does not
  // count: only the markers after the last such step measure the clock as it stands now.
  auto run = corrections.end() - 1;
  while (run != corrections.begin() && std::fabs(*(run - 1) - *run) < kSameSecond) --run;
  corrections.erase(corrections.begin(), run);
  std::sort(corrections.begin(), corrections.end());
  const size_t middle = corrections.size() / 2;
  if (corrections.size() % 2 == 1) return corrections[middle];
  return (corrections[middle - 1] + corrections[middle]) / 2.0;
}

bool finish_time_service_call(Accessory& a, const std::vector<MarkerReading>& markers) {
  const std::optional<double> correction =
      measured_correction(markers, a.clock_mode, a.time_zone_hours, a.longitude_degrees);

  Screen& screen = a.screen();
  print_accessory_line(screen, "");
  if (!correction) {
    print_accessory_line(screen, "   The time zone or longitude in the data file is not a usable number:");
    print_accessory_line(screen, "   no adjustment stored. Set them again in TICKSMITH's Setup menu.");
    a.failure_detail = "no correction stored: the data file's time zone is" + plain_number_text(a.time_zone_hours) +
                       " hours and its longitude" + plain_number_text(a.longitude_degrees) + " degrees";
    return false;
  }
  a.time_service_correction = *correction;
  print_accessory_line(screen, kComparedLine);
  print_accessory_line(screen, adjustment_stored_line(a.time_service_correction));
  return true;
}

}  // namespace tks
