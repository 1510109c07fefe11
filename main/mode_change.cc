#include "main/mode_change.h"

#include <cmath>

#include "common/calendar.h"
#include "main/adjustment.h"
#include "main/host_zone.h"
#include "main/notices.h"

namespace tks {
namespace {

bool keeps_civil_time(TimeMode m) { return m == time_mode::kStandard || m == time_mode::kDaylight; }

}  // namespace

double mode_shift_seconds(const Session& s, TimeMode m) {
  return mode_shift_between(s.clock_mode, m, s.time_zone_hours, s.longitude_degrees);
}

void mode_shift(Session& s, TimeMode m) { s.display_offset = mode_shift_seconds(s, m); }

AdjustmentOutcome change_clock_mode(Session& s, TimeMode m) {
  if (universal_clock(s) != nullptr) {
    // The machine's clock counts Universal time: the new mode is a new way of showing it.
    s.display_offset = 0.0;
    change_shown_mode(s, m);
    return AdjustmentOutcome::kClocksSet;
  }
  const TimeMode previous = s.clock_mode;
  const double shift = mode_shift_seconds(s, m);
  s.clock_mode = m;
  compute_zone_days(s);
  // The clock is to show the new mode itself: no offset on the display stays.
  s.display_offset = 0.0;
  // The mode the clock already keeps: nothing to move.
  if (shift == 0.0) return AdjustmentOutcome::kClocksSet;
  const AdjustmentResult result = adjust_uncounted(s, shift);
  tell_adjustment(s, result);
  if (!result.clocks_set()) {
    // The clock was not moved (a date DOS does not accept, or a machine that would not let us set
    // it), so it still keeps the time of its old mode. Naming the new mode now would make the
    // next shift start from a time the clock does not keep, and be wrong by the whole shift.
    s.clock_mode = previous;
    compute_zone_days(s);
  }
  return result.outcome;
}

namespace {

// 02:00 of the given Sunday in hundredths of a day (two hours is 8.33 hundredths, cut to 8).
double two_in_the_morning(DayNumber sunday) { return std::floor(sunday * 100.0 + 8.33333358168602); }

DayNumber sunday_on_or_after(DayNumber n) { return n - weekday_index(n) + 6; }

}  // namespace

AdjustmentOutcome automatic_dst_change(Session& s) {
  if (universal_clock(s) != nullptr) {
    // The machine's zone has its own rules for daylight saving time, and the clock follows them.
    follow_host_zone(s);
    tell_zone_notice(s);
    return AdjustmentOutcome::kClocksSet;
  }
  // Only a clock keeping civil time changes with the seasons; Universal and Local Mean time do
  // not, even if a damaged data file left the automatic change switched on for them.
  if (!keeps_civil_time(s.clock_mode)) return AdjustmentOutcome::kClocksSet;
  const DosDate date = s.clock().read_dos_date();
  const DosTime time = s.clock().read_dos_time();
  // Compared in hundredths of a day at whole-hour resolution; the minutes do not matter.
  const double now = std::floor((day_number_of(date.year, date.month, date.day) + time.hour / 24.0) * 100.0);
  // The U.S. rule of the year: since 2007 from the second Sunday in March to the first Sunday in
  // November, before that from the first Sunday in April to the last Sunday in October.
  const bool since_2007 = date.year >= 2007;
  const double start =
      two_in_the_morning(sunday_on_or_after(day_number_of(date.year, since_2007 ? 3 : 4, since_2007 ? 8 : 1)));
  const double end =
      two_in_the_morning(sunday_on_or_after(day_number_of(date.year, since_2007 ? 11 : 10, since_2007 ? 1 : 25)));
  if (start <= now && now < end) return change_clock_mode(s, time_mode::kDaylight);
  if (now < start || now > end) return change_clock_mode(s, time_mode::kStandard);
  // now == end: the hour from 02:00 on the last day of daylight time comes twice. The first time
  // (daylight time) the clock is left alone; from 03:00 daylight it goes back to 02:00 standard,
  // and in that repeated hour it must not be sent forward again.
  return AdjustmentOutcome::kClocksSet;
}

}  // namespace tks
