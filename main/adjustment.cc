#include "main/adjustment.h"

#include <cmath>
#include <cstdio>

#include "common/file_error.h"
#include "common/number_text.h"
#include "main/history_log.h"
#include "main/time_modes.h"
#include "platform/clock_sources.h"

namespace tks {
namespace {

// No clock is set while the present or the new time lies within these fractions of a day of
// midnight (00:00:04.32 and 23:59:51.36): the bounds are the single-precision values of 0.00005
// and 0.9999, widened.
constexpr double kWindowLow = static_cast<double>(0.00005f);
constexpr double kWindowHigh = static_cast<double>(0.9999f);

// Far beyond any date DOS accepts; amounts this large (or not numbers at all, from a damaged data
// file) are refused before any date arithmetic is tried on them.
constexpr double kLargestAmount = 1e13;

bool clear_of_midnight(ClockValue v) {
  const double fraction = v / kSecondsPerDay - std::floor(v / kSecondsPerDay);
  return fraction >= kWindowLow && fraction <= kWindowHigh;
}

bool is_type(const Session& s, double type) { return s.system_type == type; }
bool rtc_path(const Session& s) { return is_type(s, 2.0) && s.rtc_present; }

int16_t refuse_date(Session& s) {
  s.console.clear_area(20, 1, 320);
  if (s.auto_mode) {
    s.screen().print("The date would be out of 1980 to 2099 range. No clock adjustment made.");
    s.screen().new_line();
    throw AutoModeDateRefused();
  }
  s.screen().locate(22, 1);
  s.screen().print("WARNING: The system cannot accept this date. ");
  s.screen().new_line();
  s.console.wait_for_any_key();
  s.screen().locate(22, 1);
  s.screen().write_blanks(80);
  s.display_offset = 0.0;
  return kDateRefused;
}

int16_t refuse_set(Session& s, int16_t result) {
  const std::string reason = s.clock().last_set_failure();
  report_problem(s, "The clock was not set: " + (reason.empty() ? std::string("the new time was refused") : reason) +
                        ".");
  s.display_offset = 0.0;
  return result;
}

void append_history(Session& s, const ClockFields& target) {
  if (s.history_enabled == 0) return;
  try {
    append_to_text_file(s.history_file_path,
                        history_line(target, s.display_offset, s.adjustment_factor, s.history_label));
  } catch (const FileError& e) {
    // The clock change stands; only its record is missing.
    report_problem(s, "History not recorded: " + s.history_file_path + ": " + file_error_text(e.number()) + ".");
  }
}

const char* const kRtcStopped = "The real-time clock is not running; it was left as it is.";

}  // namespace

void report_problem(Session& s, const std::string& text) {
  Screen& screen = s.screen();
  if (s.console.terminal() == nullptr) {
    // No screen of our own (Auto mode, or before the interactive screen starts): one line of
    // output at the cursor.
    if (screen.cursor_column() != 1) screen.new_line();
    screen.print(text);
    screen.new_line();
    return;
  }
  screen.locate(22, 1);
  screen.write_blanks(160);
  screen.locate(22, 1);
  screen.print(text.substr(0, kScreenColumns));
  screen.new_line();
  s.console.wait_for_any_key();
  s.console.clear_area(22, 1, 160);
}

int16_t apply_adjustment(Session& s) {
  ClockDevice& clock = s.clock();
  const double asked = s.display_offset;
  bool with_rtc = rtc_path(s);
  double fraction = 0.0;
  if (with_rtc) {
    const double a = s.display_offset + s.dos_ahead_of_rtc;
    fraction = a - std::floor(a);
    s.display_offset = std::floor(a);
  }
  if (!(std::fabs(s.display_offset) < kLargestAmount)) return refuse_date(s);

  int16_t result = kClocksSet;
  ClockValue target = 0.0;
  for (;;) {
    const ClockValue now = read_clock_value(clock);
    target = now + s.display_offset;
    if (clear_of_midnight(now) && clear_of_midnight(target)) break;
    clock.pause(0.25);
  }
  ClockFields t = split_clock_value(target);
  if (t.year < 1980 || t.year > 2099) return refuse_date(s);

  if (with_rtc && !read_rtc_time(clock)) {
    // A stopped RTC would hold the wait for its next second forever: leave it alone this time
    // and set the DOS clock by the amount asked for, as on a machine without an RTC.
    report_problem(s, kRtcStopped);
    with_rtc = false;
    s.display_offset = asked;
  }
  if (with_rtc) {
    target = read_clock_value(clock) + s.display_offset;
    t = split_clock_value(target);
    result = clock.set_dos_date(t.year, t.month, t.day);
    if (result != kClocksSet) return refuse_set(s, result);
    set_rtc_date(clock, t.year, t.month, t.day);
    set_rtc_time(clock, t.hour, t.minute, t.second);
    const std::string rtc_failure = clock.last_set_failure();
    if (rtc_failure.empty()) {
      if (!sync_dos_to_rtc(clock, fraction)) report_problem(s, kRtcStopped);
      s.display_offset = fraction - s.dos_ahead_of_rtc + s.display_offset;
      s.dos_ahead_of_rtc = fraction;
    } else {
      // The RTC refused the new time: copying it back into the DOS clock would undo the
      // adjustment, so the DOS clock alone takes the amount asked for.
      report_problem(s, "The real-time clock was not set: " + rtc_failure + ".");
      with_rtc = false;
      s.display_offset = asked;
    }
  }
  if (!with_rtc) {
    target = read_clock_value(clock) + s.display_offset;
    t = split_clock_value(target);
    result = clock.set_dos_date(t.year, t.month, t.day);
    if (result != kClocksSet) return refuse_set(s, result);
    result = clock.set_dos_time(t.hour, t.minute, t.second, t.hundredths);
    if (result != kClocksSet) return refuse_set(s, result);
  }
  append_history(s, t);
  return result;
}

int16_t adjust_and_count(Session& s) {
  const int16_t result = apply_adjustment(s);
  if (set_was_refused(result)) return result;
  s.accumulated_adjustment += s.display_offset;
  if (is_type(s, 2.0)) {
    s.measurement_start += s.display_offset;
    s.measurement_end += s.display_offset;
    s.adjustment_anchor = read_clock_value(s.clock());
  }
  s.last_adjustment = s.display_offset;
  s.display_offset = 0.0;
  return result;
}

int16_t adjust_uncounted(Session& s) {
  const int16_t result = apply_adjustment(s);
  if (set_was_refused(result)) return result;
  s.adjustment_anchor += s.display_offset;
  if (is_type(s, 1.0)) s.accumulated_adjustment += s.display_offset;
  if (is_type(s, 2.0)) {
    s.measurement_start += s.display_offset;
    s.measurement_end += s.display_offset;
  }
  s.display_offset = 0.0;
  return result;
}

CommandOutcome run_battery_clock_command(Session& s) {
  s.console.show();
  std::fflush(stdout);
  Terminal* terminal = s.console.terminal();
  if (terminal != nullptr) terminal->suspend();
  const CommandOutcome outcome = s.platform.command_processor->run(s.battery_clock_command, kBatteryCommandTimeLimit);
  if (terminal != nullptr) terminal->resume();
  return outcome;
}

namespace {

std::string masked_amount(double value) {
  const NumberMask m = number_mask(1, 1, value);
  return format_masked(m.mask, m.value);
}

}  // namespace

bool automatic_adjustment(Session& s) {
  Screen& screen = s.screen();
  s.history_label = "Auto";
  screen.print("Adjusting the system clock now...");
  if (is_type(s, 1.0)) run_battery_clock_command(s);
  const ClockValue now = read_clock_value(s.clock());
  if (is_type(s, 1.0)) s.display_offset = (now - s.measurement_start) / s.adjustment_factor + s.adjustment_anchor;
  if (is_type(s, 2.0)) s.display_offset = (now - s.adjustment_anchor) / s.adjustment_factor;

  if (set_was_refused(apply_adjustment(s))) return false;

  if (is_type(s, 1.0)) s.accumulated_adjustment = s.display_offset;
  if (is_type(s, 2.0)) {
    s.measurement_start += s.display_offset;
    s.measurement_end += s.display_offset;
    s.adjustment_anchor = read_clock_value(s.clock());
    s.accumulated_adjustment += s.display_offset;
  }
  s.last_adjustment = s.display_offset;
  s.display_offset = 0.0;

  if (s.force_dst_change) {
    s.history_label = "Auto Mode";
    automatic_dst_change(s);
  }

  screen.locate(screen.cursor_row(), 1);
  screen.print("The system clock has been adjusted by TICKSMITH.");
  screen.new_line();
  if (is_type(s, 1.0)) {
    screen.print("The amount of system clock adjustment was " + masked_amount(s.last_adjustment - s.adjustment_anchor) +
                 " plus " + masked_amount(s.adjustment_anchor) + " seconds.");
  } else {
    screen.print("The amount of system clock adjustment was " + masked_amount(s.last_adjustment) + " seconds.");
  }
  screen.new_line();
  return true;
}

}  // namespace tks
