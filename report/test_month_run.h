// Test support: a month of a drifting PC run through the main program's own engine, for the
// report to read back. Day 0 a correction against the reference starts the measurement (F5, its
// dialog open for a few seconds), daily automatic adjustments follow, day 10 a correction
// computes the factor (F8), day 15 an uncounted correction (F4), day 16 an hour's shift to
// daylight time and day 17 back (Mode), day 20 a correction by hand (F2) after an automatic
// adjustment, and on day 30 the time service's correction is stored in the data file as a call
// leaves it. The clocks gain 23 ppm.
#pragma once

#include <string>

#include "main/adjustment.h"
#include "main/automatic_adjustment.h"
#include "main/measurement_dialogs.h"
#include "main/test_pc.h"
#include "report/report_figures.h"

namespace tks {

struct MonthRun {
  ReportInputs in;
  ClockValue f5_reading = 0.0;  // the DOS clock when F5's dialog ended
  ClockValue f8_reading = 0.0;  // the DOS clock when F8 computed the factor
};

inline constexpr double kMonthDriftPpm = 23.0;

namespace month_run_detail {

// The correction that sets the DOS clock right, as a time-service call would measure it.
inline double reference_correction(TestPc& pc) { return -pc.dos_error(); }

inline void counted(TestPc& pc, const char* label, double amount) {
  Session& s = *pc.session;
  s.history_label = label;
  s.display_offset = amount;
  adjust_and_count(s, s.display_offset);
}

inline void uncounted(TestPc& pc, const char* label, double amount) {
  Session& s = *pc.session;
  s.history_label = label;
  s.display_offset = amount;
  adjust_uncounted(s, s.display_offset);
}

inline void days_of_automatic_adjustments(TestPc& pc, int days) {
  for (int d = 0; d < days; ++d) {
    pc.clock->pc().advance(kSecondsPerDay);
    automatic_adjustment(*pc.session);
  }
}

}  // namespace month_run_detail

// What tksreport would read from the PC's session now.
inline ReportInputs report_inputs_of(TestPc& pc) {
  ReportInputs in;
  in.directory = pc.directory;
  in.state = pc.session->records;
  in.data_file_bytes = 512;
  in.history.files = {{kOldHistoryFileName, false, 0, ""}, {kHistoryFileName, true, 0, ""}};
  parse_history_text(kHistoryFileName, pc.history(), in.history);
  in.now = clock_value_now(pc);
  in.clock_name = "the simulated PC";
  return in;
}

// `call_applied`: whether the day-30 call's correction is then applied with F2.
inline MonthRun month_run(TestPc& pc, SystemType type, bool call_applied) {
  using namespace month_run_detail;
  Session& s = *pc.session;
  s.records.system_type = type;
  s.records.history_enabled = true;
  if (type == SystemType::kType1) s.records.battery_clock_command = "getclock" + std::string(24, ' ');
  MonthRun run;

  counted(pc, "F5", reference_correction(pc));
  pc.clock->pc().advance(7.0);  // the user reads the dialog, then keeps the factor
  pc.keys.type("\r");
  enter_adjustment_factor(s);
  run.f5_reading = clock_value_now(pc);
  days_of_automatic_adjustments(pc, 10);
  counted(pc, "F8", reference_correction(pc));
  compute_adjustment_factor(s);
  run.f8_reading = clock_value_now(pc);
  days_of_automatic_adjustments(pc, 5);
  uncounted(pc, "F4", 0.25);
  days_of_automatic_adjustments(pc, 1);
  uncounted(pc, "Mode", 3600.0);
  days_of_automatic_adjustments(pc, 1);
  uncounted(pc, "Mode", -3600.0);
  days_of_automatic_adjustments(pc, 3);
  counted(pc, "F2", reference_correction(pc));
  days_of_automatic_adjustments(pc, 10);
  s.records.time_service_correction = reference_correction(pc);
  if (call_applied) counted(pc, "F2", s.records.time_service_correction);

  run.in = report_inputs_of(pc);
  return run;
}

inline SimNewOptions month_pc(SystemType type) {
  SimNewOptions o = sim_at(1998, 11, 5, 10, 0, 0.0);
  o.zone_hours = -5;
  o.dos_drift_ppm = o.rtc_drift_ppm = o.battery_drift_ppm = kMonthDriftPpm;
  o.dos_offset = o.rtc_offset = o.battery_offset = 2.4;
  o.rtc_present = type == SystemType::kType2;
  return o;
}

}  // namespace tks
