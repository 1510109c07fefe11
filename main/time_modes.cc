#include "main/time_modes.h"

#include <cmath>

#include "common/calendar.h"
#include "main/adjustment.h"

namespace tks {

double mode_shift_seconds(const Session& s, TimeMode m) {
  const double d = std::nearbyint(m - s.clock_mode);
  const double tz = s.time_zone_hours * 3600.0;
  const double lm = s.longitude_degrees * 240.0;  // four minutes of time per degree
  double magnitude = 0.0;
  switch (static_cast<int>(std::fabs(d))) {
    case 1: magnitude = 3600.0; break;
    case 2: magnitude = -tz - 3600.0; break;
    case 3: magnitude = -tz; break;
    case 4: magnitude = lm; break;
    case 6: magnitude = lm - tz - 3600.0; break;
    case 7: magnitude = lm - tz; break;
    default: magnitude = 0.0; break;
  }
  return d < 0 ? -magnitude : magnitude;
}

void mode_shift(Session& s, TimeMode m) { s.display_offset = mode_shift_seconds(s, m); }

void change_clock_mode(Session& s, TimeMode m) {
  mode_shift(s, m);
  s.clock_mode = m;
  compute_zone_days(s);
  if (s.display_offset != 0.0) adjust_uncounted(s);
  s.display_offset = 0.0;
}

namespace {

// 02:00 of the given Sunday in hundredths of a day (two hours is 8.33 hundredths, cut to 8).
double two_in_the_morning(DayNumber sunday) { return std::floor(sunday * 100.0 + 8.33333358168602); }

DayNumber sunday_on_or_after(DayNumber n) { return n - weekday_index(n) + 6; }

}  // namespace

void automatic_dst_change(Session& s) {
  const DosDate date = s.clock().read_dos_date();
  const DosTime time = s.clock().read_dos_time();
  const double now = std::floor((day_number_of(date.year, date.month, date.day) + time.hour / 24.0) * 100.0);
  const double start = two_in_the_morning(sunday_on_or_after(day_number_of(date.year, 4, 1)));
  const double end = two_in_the_morning(sunday_on_or_after(day_number_of(date.year, 10, 25)));
  if (start <= now && now < end) {
    change_clock_mode(s, time_mode::kDaylight);
  } else if (now < start || now > end) {
    change_clock_mode(s, time_mode::kStandard);
  }
}

void compute_zone_days(Session& s) {
  if (s.clock_mode == time_mode::kStandard) s.zone_days = s.time_zone_hours / 24.0;
  if (s.clock_mode == time_mode::kDaylight) s.zone_days = (s.time_zone_hours + 1.0) / 24.0;
  if (s.clock_mode == time_mode::kUniversal) s.zone_days = 0.0;
  if (s.clock_mode == time_mode::kLocalMean) s.zone_days = s.longitude_degrees / 360.0;
}

}  // namespace tks
