#include "common/time_mode.h"

#include <cmath>

namespace tks {

bool is_time_mode(TimeMode m) {
  return m == time_mode::kStandard || m == time_mode::kDaylight || m == time_mode::kUniversal ||
         m == time_mode::kLocalMean;
}

double mode_shift_between(TimeMode from, TimeMode to, double time_zone_hours, double longitude_degrees) {
  if (!is_time_mode(from) || !is_time_mode(to)) return 0.0;
  const double d = std::nearbyint(to - from);
  const double tz = time_zone_hours * 3600.0;
  const double lm = longitude_degrees * 240.0;  // four minutes of time per degree
  double magnitude = 0.0;
  switch (static_cast<int>(std::fabs(d))) {
    case 1: magnitude = 3600.0; break;
    case 2: magnitude = -tz - 3600.0; break;
    case 3: magnitude = -tz; break;
    case 4: magnitude = lm; break;
    case 6: magnitude = lm - tz - 3600.0; break;
    case 7: magnitude = lm - tz; break;
    default: break;
  }
  return d < 0 ? -magnitude : magnitude;
}

}  // namespace tks
