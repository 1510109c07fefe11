#include "main/automatic_adjustment.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/number_text.h"
#include "common/text.h"
#include "main/adjustment.h"
#include "main/mode_change.h"
#include "main/notices.h"
#include "platform/clock_routines.h"

namespace tks {
namespace {

std::string masked_amount(double value) {
  const NumberMask m = number_mask(1, 1, value);
  return format_masked(m.mask, m.value);
}

// A line that ends an automatic adjustment before any clock was touched, on a line of its own.
bool refuse_automatic_adjustment(Session& s, const std::string& text) {
  report_line(s, Gravity::kError, text);
  s.display_offset = 0.0;
  return false;
}

// A line of a command's output as the report shows it: plain ASCII, every other byte a "?", so
// that nothing it wrote reaches a terminal or a log as a control sequence.
std::string printable_output_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string shown;
  for (const char c : line) shown += c == '\t' ? ' ' : (c >= 0x20 && c <= 0x7e) ? c : '?';
  return shown;
}

// What the battery-clock command wrote, in the report of an Auto mode run (on the interactive
// screen it would only scroll the dialog away), with the count of what was left out of it.
void report_command_output(Session& s, const CommandOutput& output) {
  if (!s.auto_mode || (output.text.empty() && output.left_out == 0)) return;
  Screen& screen = s.screen();
  if (screen.cursor_column() != 1) screen.new_line();
  screen.print_line("The battery-clock command wrote:");
  std::string_view text = output.text;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    screen.print_line(printable_output_line(text.substr(0, end)));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  if (output.left_out > 0) {
    screen.print_line("(" + std::to_string(output.left_out) + " bytes more of its output left out here.)");
  }
}

}  // namespace

CommandOutcome run_battery_clock_command(Session& s) {
  // A blank command (as a new data file has it) would only start a shell that does nothing.
  const std::string& text = s.records.battery_clock_command;
  if (trim_blanks(std::string_view(text).substr(0, text.find('\0'))).empty()) return CommandOutcome{};
  s.console.show();
  std::fflush(stdout);
  Terminal* terminal = s.console.terminal();
  if (terminal != nullptr) terminal->suspend();
  // Its output is taken through a pipe, never shared with the report's.
  CommandOutput output;
  const CommandOutcome outcome =
      s.platform.command_processor->run_captured(text, kBatteryCommandTimeLimit, kBatteryCommandOutputBound, output);
  if (terminal != nullptr) terminal->resume();
  report_command_output(s, output);
  return outcome;
}

bool automatic_adjustment(Session& s) {
  Screen& screen = s.screen();
  const bool type_1 = s.records.system_type == SystemType::kType1;
  const bool type_2 = s.records.system_type == SystemType::kType2;
  // A file cut short or damaged says type 0 or anything else: which clock is the master, and
  // so what the amount means, is unknown, and nothing can be corrected.
  if (!type_1 && !type_2) {
    return refuse_automatic_adjustment(s, "The data file says system type" +
                                              plain_number_text(system_type_number(s.records)) +
                                              "; run TICKSMITH to set the system type. No clock adjustment made.");
  }
  s.history_label = "Auto";
  screen.print("Adjusting the system clock now...");
  if (type_1) {
    // The whole correction is applied to the DOS clock as the battery clock set it; a DOS clock
    // the command did not set would take it from wherever it stands.
    const CommandOutcome outcome = run_battery_clock_command(s);
    if (!outcome.succeeded()) {
      return refuse_automatic_adjustment(
          s, "The battery-clock command failed (" + outcome.describe() + "). No clock adjustment made.");
    }
  }
  const ClockValue now = read_clock_value(s.clock());
  const double amount =
      type_1 ? (now - s.records.measurement_start) / s.records.adjustment_factor + s.records.adjustment_anchor
             : (now - s.records.adjustment_anchor) / s.records.adjustment_factor;
  const AdjustmentResult result = adjust_automatically(s, amount, now);
  tell_adjustment(s, result);
  switch (result.outcome) {
    case AdjustmentOutcome::kClocksSet: break;
    case AdjustmentOutcome::kNotBooked:
    case AdjustmentOutcome::kSetRefused: return false;
    case AdjustmentOutcome::kDateRefused:
      if (s.auto_mode) {
        // Nothing was set or stored: the run ends here.
        report_line(s, Gravity::kError, "The date would be out of 1980 to 2099 range. No clock adjustment made.");
        return false;
      }
      // A date the system refused on the interactive screen: the records take an amount of 0 (the
      // type-2 interval starts again now), kept in memory like every other change of the session.
      book_automatic_adjustment(s, 0.0, now);
      break;
  }

  if (s.records.force_dst_change) {
    s.history_label = "Auto Mode";
    // The correction is made and booked whatever becomes of the change of time (a refused set
    // has said so already); only a date out of range is still to be told.
    if (automatic_dst_change(s) == AdjustmentOutcome::kDateRefused && s.auto_mode) {
      report_problem(s, "The date would be out of 1980 to 2099 range. The time mode was not changed.");
    }
  }

  screen.locate(screen.cursor_row(), 1);
  screen.print("The system clock has been adjusted by TICKSMITH.");
  screen.new_line();
  // The amount booked; on type 1 parted into the drift since the measurement began and the
  // correction in effect then (as the records hold it now, a change of time included).
  if (type_1) {
    screen.print("The amount of system clock adjustment was " +
                 masked_amount(result.amount - s.records.adjustment_anchor) + " plus " +
                 masked_amount(s.records.adjustment_anchor) + " seconds.");
  } else {
    screen.print("The amount of system clock adjustment was " + masked_amount(result.amount) + " seconds.");
  }
  screen.new_line();
  return true;
}

}  // namespace tks
