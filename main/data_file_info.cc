// The data-file information screen: where the clock-speed measurement and the adjustments stand,
// as the records hold them. The layout follows the system type, since the two types keep
// different records: type 1 measures against the battery clock and keeps the whole correction in
// effect, type 2 keeps the time of the last adjustment. Read-only: nothing here changes a record.
#include "main/data_file_info.h"

#include <string>

#include "common/calendar.h"
#include "common/number_text.h"
#include "main/dialog.h"

namespace tks {
namespace {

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
  const ClockValue start = s.records.measurement_start + s.records.accumulated_adjustment;
  const ClockValue end = s.records.measurement_end + s.records.accumulated_adjustment;
  screen.print_line("The system clock accuracy measurement started (F5) on " + date_of(start) + " at " +
                    time_of(start));
  screen.print_line("The adjustment made when measurement started: " + amount(s.records.adjustment_anchor, 1));
  screen.print_line("");
  screen.print_line("The most recent adjustment factor calculated (F8) on " + date_of(end) + " at " + time_of(end));
  screen.print_line("The adjustment factor is: " + amount(s.records.adjustment_factor, 0));
  screen.print_line("");
  screen.print_line("All adjustments made during this session: " + amount(s.records.accumulated_adjustment, 1));
}

void show_type_2(Session& s) {
  Screen& screen = s.screen();
  screen.print_line("Initial clock measurement date and time (F5): " + date_of(s.records.measurement_start) + "  " +
                    time_of(s.records.measurement_start));
  screen.print_line("");
  screen.print_line("Most recent clock measurement date and time (F8): " + date_of(s.records.measurement_end) + "  " +
                    time_of(s.records.measurement_end));
  screen.print_line("and accumulated adjustments : " + amount(s.records.accumulated_adjustment, 1));
  screen.print_line("");
  screen.print_line("Last adjustment date, time and amount: " + date_of(s.records.adjustment_anchor) + "  " +
                    time_of(s.records.adjustment_anchor) + "  " + amount(s.records.last_adjustment, 1));
  screen.print_line("");
  if (s.rtc_present) {
    screen.print_line("At that time DOS clock was ahead of BIOS clock by " + amount(s.records.dos_ahead_of_rtc, 2));
    screen.print_line("");
  }
  screen.print_line("The adjustment factor is: " + amount(s.records.adjustment_factor, 0));
}

}  // namespace

void show_data_file_info(Session& s) {
  clear_dialog_area(s);
  s.screen().locate(12, 1);
  if (s.records.system_type == SystemType::kType1) show_type_1(s);
  if (s.records.system_type == SystemType::kType2) show_type_2(s);
  s.screen().print_line("");
  s.console.wait_for_any_key();
}

}  // namespace tks
