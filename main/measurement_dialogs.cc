// The two dialogs of the clock-speed measurement.
//
// F5 starts a measurement: the moment it is pressed becomes measurement_start and the counted
// corrections start again from nothing. F8 ends one (for now: the measurement goes on, and a later
// F8 measures over the longer interval): AF is the clock's running time since F5 divided by the
// corrections counted meanwhile.
//
// The two system types keep the measurement in different time scales. Type 2 corrects its master
// clock, so the stored times are readings of the corrected clock, moved along with every
// correction; accumulated_adjustment is the sum counted since F5. Type 1 never touches its master
// (the battery clock), so the stored times are battery readings, the DOS reading less the
// correction in effect; the counted part is what accumulated_adjustment has gained over
// adjustment_anchor, the correction already in effect when the measurement began.
#include "main/measurement_dialogs.h"

#include <cmath>
#include <string>

#include "common/file_io.h"
#include "common/number_text.h"
#include "main/dialog.h"
#include "main/notices.h"
#include "platform/clock_routines.h"

namespace tks {
namespace {

// Any measurement_start below 1979-12-31 00:00:00 means none was started: a fresh data file and
// a change of system type leave 0 there, and uncounted shifts move it only by seconds.
constexpr ClockValue kEarliestMeasurementStart = 211182249600.0;
// The factor when the measurement counted no correction: a clock too good to need one.
constexpr double kNoCorrectionCountedFactor = 1e15;

// A warning on row 22 of the dialog area, held until the user has read it.
void warn_on_row_22(Session& s, std::string_view text) {
  s.screen().locate(22, 1);
  s.screen().print_line(text);
  s.console.wait_for_any_key();
}

// The factor in whole seconds with thousands separators; the record keeps all its digits.
std::string shown_factor(double factor) {
  const NumberMask m = number_mask(0, 1, factor);
  return format_masked(m.mask, m.value);
}

void show_factor_explanation(Session& s) {
  Screen& screen = s.screen();
  clear_dialog_area(s);
  screen.locate(12, 1);
  screen.print_line("The adjustment factor (AF) is the number of seconds after which the clock needs");
  screen.print_line("to be adjusted by one second. A slow clock requires a positive AF, a fast one");
  screen.print_line("requires a negative AF. The less accurate the clock, the lower the absolute ");
  screen.print_line("value of the adjustment factor. AF value must never be equal to zero.");
  screen.print_line("");
  screen.print_line("The value of AF stored now is " + shown_factor(s.records.adjustment_factor));
}

// Asks until the user keeps the stored factor (Enter alone) or gives one that is not zero.
double ask_adjustment_factor(Session& s) {
  for (;;) {
    show_factor_explanation(s);
    const std::string entry = s.console.read_line("Enter new value or press <Enter> alone for no change:");
    if (entry.empty()) {
      show_and_pause(s, "No change made.");
      return s.records.adjustment_factor;
    }
    const double value = numeric_value_of_text(entry);
    if (value != 0.0) return value;
    show_and_pause(s, "The value must not be equal to zero.");
  }
}

void start_measurement(Session& s, double factor) {
  const ClockValue now = read_clock_value(s.clock());
  s.records.measurement_start = now;
  s.records.measurement_end = 0.0;
  s.records.adjustment_factor = factor;
  if (s.records.system_type == SystemType::kType1) {
    s.records.measurement_start = now - s.records.accumulated_adjustment;
    s.records.adjustment_anchor = s.records.accumulated_adjustment;
  } else if (s.records.system_type == SystemType::kType2) {
    s.records.adjustment_anchor = now;
    s.records.accumulated_adjustment = 0.0;
  }
}

// The counted corrections since F5 in the system type's own terms.
double counted_correction(const Session& s) {
  if (s.records.system_type == SystemType::kType1)
    return s.records.accumulated_adjustment - s.records.adjustment_anchor;
  return s.records.accumulated_adjustment;
}

}  // namespace

void enter_adjustment_factor(Session& s) { start_measurement(s, ask_adjustment_factor(s)); }

void store_measurement(Session& s) {
  try {
    store_data_file(s.data_file_path, s.records);
  } catch (const FileError& e) {
    report_problem(s, "Measurement not stored (error " + std::to_string(e.number()) + ", " +
                          file_error_text(e.number()) + "): Quit tries again.");
  }
}

void compute_adjustment_factor(Session& s) {
  clear_dialog_area(s);
  if (s.records.measurement_start < kEarliestMeasurementStart) {
    warn_on_row_22(s, "WARNING: F5 must be used before F8! ");
    return;
  }
  s.records.measurement_end = read_clock_value(s.clock());
  if (s.records.system_type == SystemType::kType1) s.records.measurement_end -= s.records.accumulated_adjustment;
  const double counted = counted_correction(s);
  if (counted == 0.0) {
    s.records.adjustment_factor = kNoCorrectionCountedFactor;
    return;
  }
  const double running = s.records.measurement_end - s.records.measurement_start;
  const double factor = running / counted;
  // F5 and F8 pressed within one tick of the clock measure no running time: what the two readings
  // differ by is the clock's own resolution (the tick, and the set of F8 landing on one) and the
  // single-precision time of day, not the clock's rate. The factor would be 0 or a tiny number of
  // either sign, and damaged records can give no number at all; each would make every later
  // automatic adjustment divide by next to nothing, so the factor stays as it was.
  if (!(std::fabs(running) >= 1.0 / kTicksPerSecond) || !std::isfinite(factor)) {
    warn_on_row_22(s, "WARNING: No clock running time measured since F5. AF not changed. ");
    return;
  }
  s.records.adjustment_factor = factor;
}

}  // namespace tks
