// The data-file information screen: where the clock-speed measurement and the adjustments stand,
// as the records hold them. The layout follows the system type, since the two types keep
// different records: type 1 measures against the battery clock and keeps the whole correction in
// effect, type 2 keeps the time of the last adjustment. Read-only: nothing here changes a record.
#include <string>

#include "common/calendar.h"
#include "common/number_text.h"
#include "main/dialog.h"
#include "main/utilities.h"

namespace tks {
namespace {

void print_line(Screen& screen, const std::string& text) {
  screen.print(text);
  screen.new_line();
}

// 1998-11-3: no blanks, no leading zeros. A value never set (0) is day 0, -4713-11-24.
std::string date_of(ClockValue v) {
  const ClockFields f = split_clock_value(v);
  return std::to_string(f.year) + "-" + std::to_string(f.month) + "-" + std::to_string(f.day);
}

// 14:5:9, the hundredths left out (after rounding to them, so 21.996 shows as 22).
std::string time_of(ClockValue v) {
  const ClockFields f = split_clock_value(v);
  return std::to_string(f.hour) + ":" + std::to_string(f.minute) + ":" + std::to_string(f.second);
}

std::string amount(double value, int16_t decimals) {
  const NumberMask m = number_mask(decimals, 1, value);
  return format_masked(m.mask, m.value);
}

void show_type_1(Session& s) {
  Screen& screen = s.screen();
  // The measurement times are battery-clock readings; the corrections in effect bring them to
  // the corrected clock's time.
  const ClockValue start = s.measurement_start + s.accumulated_adjustment;
  const ClockValue end = s.measurement_end + s.accumulated_adjustment;
  print_line(screen, "The system clock accuracy measurement started (F5) on " + date_of(start) + " at " + time_of(start));
  print_line(screen, "The adjustment made when measurement started: " + amount(s.adjustment_anchor, 1));
  print_line(screen, "");
  print_line(screen, "The most recent adjustment factor calculated (F8) on " + date_of(end) + " at " + time_of(end));
  print_line(screen, "The adjustment factor is: " + amount(s.adjustment_factor, 0));
  print_line(screen, "");
  print_line(screen, "All adjustments made during this session: " + amount(s.accumulated_adjustment, 1));
}

void show_type_2(Session& s) {
  Screen& screen = s.screen();
  print_line(screen, "Initial clock measurement date and time (F5): " + date_of(s.measurement_start) + "  " +
                         time_of(s.measurement_start));
  print_line(screen, "");
  print_line(screen, "Most recent clock measurement date and time (F8): " + date_of(s.measurement_end) + "  " +
                         time_of(s.measurement_end));
  print_line(screen, "and accumulated adjustments : " + amount(s.accumulated_adjustment, 1));
  print_line(screen, "");
  print_line(screen, "Last adjustment date, time and amount: " + date_of(s.adjustment_anchor) + "  " +
                         time_of(s.adjustment_anchor) + "  " + amount(s.last_adjustment, 1));
  print_line(screen, "");
  if (s.rtc_present) {
    print_line(screen, "At that time DOS clock was ahead of BIOS clock by " + amount(s.dos_ahead_of_rtc, 2));
    print_line(screen, "");
  }
  print_line(screen, "The adjustment factor is: " + amount(s.adjustment_factor, 0));
}

}  // namespace

void show_data_file_info(Session& s) {
  clear_dialog_area(s);
  s.screen().locate(12, 1);
  if (s.system_type == SystemType::kType1) show_type_1(s);
  if (s.system_type == SystemType::kType2) show_type_2(s);
  print_line(s.screen(), "");
  s.console.wait_for_any_key();
}

}  // namespace tks
