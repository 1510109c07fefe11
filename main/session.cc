#include "main/session.h"

#include "main/clock_keeping.h"

namespace tks {

Session::Session(Platform& platform_in, Console& console_in)
    : platform(platform_in), console(console_in), clock_keeping(make_clock_keeping(platform_in.clock.get())) {}

Session::~Session() = default;

void compute_zone_days(Session& s) {
  if (s.records.clock_mode == time_mode::kStandard) s.zone_days = s.records.time_zone_hours / 24.0;
  if (s.records.clock_mode == time_mode::kDaylight) s.zone_days = (s.records.time_zone_hours + 1.0) / 24.0;
  if (s.records.clock_mode == time_mode::kUniversal) s.zone_days = 0.0;
  if (s.records.clock_mode == time_mode::kLocalMean) s.zone_days = s.records.longitude_degrees / 360.0;
}

}  // namespace tks
