#include "main/mode_change.h"

#include "main/clock_keeping.h"

namespace tks {

double mode_shift_seconds(const Session& s, TimeMode m) {
  return mode_shift_between(s.records.clock_mode, m, s.records.time_zone_hours, s.records.longitude_degrees);
}

void mode_shift(Session& s, TimeMode m) { s.display_offset = mode_shift_seconds(s, m); }

AdjustmentOutcome change_clock_mode(Session& s, TimeMode m) { return s.clock_keeping->change_clock_mode(s, m); }

AdjustmentOutcome automatic_dst_change(Session& s) { return s.clock_keeping->automatic_dst_change(s); }

}  // namespace tks
