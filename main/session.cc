#include "main/session.h"

namespace tks {

void compute_zone_days(Session& s) {
  if (s.clock_mode == time_mode::kStandard) s.zone_days = s.time_zone_hours / 24.0;
  if (s.clock_mode == time_mode::kDaylight) s.zone_days = (s.time_zone_hours + 1.0) / 24.0;
  if (s.clock_mode == time_mode::kUniversal) s.zone_days = 0.0;
  if (s.clock_mode == time_mode::kLocalMean) s.zone_days = s.longitude_degrees / 360.0;
}

}  // namespace tks
