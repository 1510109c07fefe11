// Time modes on a PC whose DOS clock keeps local time itself (DOS, and the simulated PC of DOS):
// the clock is the time of its mode, so every change of what it is to show moves it, by an
// uncounted adjustment that leaves the clock-speed measurement alone and writes its history line.
#include "main/local_clock_keeping.h"

#include <cctype>
#include <cmath>
#include <string>

#include "common/calendar.h"
#include "common/number_text.h"
#include "main/adjustment.h"
#include "main/dialog.h"
#include "main/mode_change.h"
#include "main/notices.h"

namespace tks {
namespace {

bool keeps_civil_time(TimeMode m) { return m == time_mode::kStandard || m == time_mode::kDaylight; }

// 02:00 of the given Sunday in hundredths of a day (two hours is 8.33 hundredths, cut to 8).
double two_in_the_morning(DayNumber sunday) { return std::floor(sunday * 100.0 + 8.33333358168602); }

DayNumber sunday_on_or_after(DayNumber n) { return n - weekday_index(n) + 6; }

// Local standard time lies within 13 hours of Universal time either way (13 and -13 are real
// zones, kept as they are); a zone pushed past that by the lines crossed comes round the globe.
double wrapped_zone(double zone) {
  while (zone > 13) zone -= 24;
  while (zone < -13) zone += 24;
  return zone;
}

std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class LocalClockKeeping : public ClockKeeping {
 public:
  // The zone is the user's to enter; nothing else says what local time it is.
  void follow_machine_zone(Session&) override {}

  // Moves the clock by the shift to the new mode. When it could not be moved it keeps its old
  // mode; the user is told why.
  AdjustmentOutcome change_clock_mode(Session& s, TimeMode m) override {
    const TimeMode previous = s.records.clock_mode;
    const double shift = mode_shift_seconds(s, m);
    s.records.clock_mode = m;
    compute_zone_days(s);
    // The clock is to show the new mode itself: no offset on the display stays.
    s.display_offset = 0.0;
    // The mode the clock already keeps: nothing to move.
    if (shift == 0.0) return AdjustmentOutcome::kClocksSet;
    const AdjustmentResult result = adjust_uncounted(s, shift);
    tell_adjustment(s, result);
    if (!result.clocks_set()) {
      // The clock was not moved (a date DOS does not accept, or a machine that would not let us
      // set it), so it still keeps the time of its old mode. Naming the new mode now would make
      // the next shift start from a time the clock does not keep, and be wrong by the whole shift.
      s.records.clock_mode = previous;
      compute_zone_days(s);
    }
    return result.outcome;
  }

  // The U.S. rule of the year, read from the DOS clock: since 2007 from the second Sunday in
  // March to the first Sunday in November, before that from the first Sunday in April to the
  // last Sunday in October, each from 02:00 local time.
  AdjustmentOutcome automatic_dst_change(Session& s) override {
    // Only a clock keeping civil time changes with the seasons; Universal and Local Mean time do
    // not, even if a damaged data file left the automatic change switched on for them.
    if (!keeps_civil_time(s.records.clock_mode)) return AdjustmentOutcome::kClocksSet;
    const DosDate date = s.clock().read_dos_date();
    const DosTime time = s.clock().read_dos_time();
    // Compared in hundredths of a day at whole-hour resolution; the minutes do not matter.
    const double now = std::floor((day_number_of(date.year, date.month, date.day) + time.hour / 24.0) * 100.0);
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

  // The user says how many zone lines were crossed and whether the date line was; the stored
  // zone moves with them and a clock that keeps local time (Standard or Daylight) by whole hours
  // and, for the date line, by a day.
  void travel(Session& s) override {
    Screen& screen = s.screen();
    screen.print("Adjust for crossing time zone lines. Travelling westward enter negative,");
    screen.new_line();
    screen.print("travelling eastward enter positive number.");
    screen.new_line();
    const double lines = s.console.read_number("Enter the number of time zone lines crossed: ");
    screen.print("Crossed date line? ");
    screen.new_line();
    const std::string answer =
        upper_case(s.console.read_line("Answer E(astward), W(estward) or anything else for negative :"));

    s.records.time_zone_hours = wrapped_zone(s.records.time_zone_hours + lines);
    // A clock on Universal or Local Mean time does not follow the zone.
    if (s.records.clock_mode > 0) return;

    double shift = lines * 3600.0;
    // Eastward over the date line the date goes back a day, westward it goes forward.
    if (answer == "E") shift -= 86400.0;
    if (answer == "W") shift += 86400.0;
    if (std::fabs(shift) < 0.000001) return;
    tell_adjustment(s, adjust_uncounted(s, shift));
  }

  void change_longitude(Session& s, double longitude) override {
    if (s.records.clock_mode == time_mode::kLocalMean) {
      // Local mean time runs four minutes ahead for every degree eastward: a clock that keeps it
      // moves with the site.
      s.history_label = "Longitude";
      tell_adjustment(s, adjust_uncounted(s, (longitude - s.records.longitude_degrees) * 240.0));
    }
    s.records.longitude_degrees = longitude;
  }

  void change_time_zone(Session& s) override {
    std::string entry;
    if (!read_new_value(s, "Enter new time zone or press <Enter> alone for no change:", entry)) return;
    // Only the zone changes; the clock keeps whatever time it keeps.
    s.records.time_zone_hours = numeric_value_of_text(entry);
  }
};

}  // namespace

std::unique_ptr<ClockKeeping> make_local_clock_keeping() { return std::make_unique<LocalClockKeeping>(); }

}  // namespace tks
