// The figures of a report, worked out once from the data file, the history and the clock, so that
// the text report and the JSON object say the same things.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "report/clock_rate.h"
#include "report/factor_check.h"
#include "report/history_reader.h"

namespace tks {

// A measurement_start below the clock value of 1979-12-31 00:00:00 means no measurement started.
constexpr double kEarliestClockValue = 211182249600.0;
// What tksmodem and tksntp store when a call failed: "no correction".
constexpr double kNoTimeServiceCorrection = 5000000000.0;

struct ReportInputs {
  std::string directory;  // as the user named it, for the heading
  PersistentState state;
  size_t data_file_bytes = 0;
  HistoryLog history;
  std::optional<ClockValue> now;  // the DOS clock read through the platform
  std::string clock_name;         // "the simulated PC", "this machine"
  std::string clock_problem;      // why the clock could not be read, or ""
};

// Where a date of the measurement comes from.
enum class DateSource {
  kHistory,   // the time of the F5 or F8 line in the history
  kDataFile,  // the stored time less the corrections booked since, as the data file has them
};

struct MeasurementDate {
  ClockValue at = 0.0;  // as the clock read when the user pressed the key
  DateSource from = DateSource::kDataFile;
};

// The measurement as the user made it. The data file keeps its times in the clock's own scale:
// on type 2 every correction since (counted or not, the automatic ones included) has moved the
// stored measurement_start and measurement_end with the clock, so that their difference to a
// later reading stays the clock's own running time; on type 1 they are battery-clock readings.
// Either way the stored values are no dates the user ever saw.
struct MeasurementFigures {
  std::optional<MeasurementDate> started;    // F5; none when no measurement was started
  std::optional<MeasurementDate> computed;   // F8; none before a factor was computed from it
  double span_seconds = 0.0;                 // the clock's own running from F5 to F8, when computed
  std::optional<double> counted_correction;  // seconds counted from F5 to F8, when the factor is a rate
};

MeasurementFigures measurement_figures(const PersistentState& state, const std::vector<HistoryEntry>& entries);

// What became of the correction the last time-service call stored (record 27). ticksmith shows it
// as the display offset at every start until the next call replaces it, so a correction applied
// once is still offered: applied again, it would put a right clock that far wrong.
enum class CallOutcome {
  kNoCorrection,  // 0: no call yet, or one that found the clock right
  kFailed,        // the failure value
  kApplied,       // a history line applied it (F2, F4, F5 or F8 with that amount): it is in the clock
  kNotApplied,    // history recording is on and no line applied it
  kNotKnown,      // history recording is off: whether it was applied cannot be told
};

struct LastCall {
  CallOutcome outcome = CallOutcome::kNoCorrection;
  double correction = 0.0;
  std::optional<size_t> applied_by;   // the history line that applied it
  std::optional<size_t> last_change;  // the last clock change the history has, any label
};

LastCall last_call(const PersistentState& state, const std::vector<HistoryEntry>& entries);

// The error the clock has now, from the factor and the time since the last correction.
struct ErrorNow {
  bool applies = false;  // a measured rate and a known system type
  std::optional<ClockValue> now;
  bool set_back = false;         // type 2: the clock reads before the last correction
  double elapsed_seconds = 0.0;  // type 2: since the last correction
  double due = 0.0;              // what ticksmith A would correct now; the error is -due
};

struct LabelCount {
  std::string label;
  int lines = 0;
  double sum = 0.0;
};

struct ReportFigures {
  ClockRate rate;
  MeasurementFigures measurement;
  ErrorNow error_now;
  LastCall call;
  std::vector<LabelCount> labels;  // the rows of the history's table, in the order shown
  FactorCheck check;
  double checked_gain_ppm = 0.0;  // the rate the corrections by hand found, with estimates
  double checked_factor = 0.0;    // the factor that would correct it
};

ReportFigures report_figures(const ReportInputs& in);

}  // namespace tks
