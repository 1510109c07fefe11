// The clock's corrections over time, as the picture and the table show them: one point per
// history line, with the cumulative correction after it and the correction the factor predicts.
//
// The cumulative correction is the correction in effect over the master clock:
// - type 2: every correction stays in the RTC, so it is the sum of the amounts;
// - type 1: an automatic adjustment sets the DOS clock from the battery clock and applies the
//   whole correction since the measurement began, so its amount is the correction in effect;
//   the other changes add to it until the next one.
// Time shifts (Mode, Auto Mode, Travel, Longitude) move the clock to another time, which is no
// correction of its error: they are left out (on type 1 they stay in every later automatic
// amount, and are taken out of those too).
//
// The prediction starts at the last F5 in the history (the start of the measurement the factor
// belongs to; the first line when there is none) and grows by elapsed time / factor.
//
// Each correction also gives the clock's error just before it: what it took off the correction in
// effect (+: the clock was ahead). A correction by hand against a reference measures that error;
// an automatic one applies what the factor predicts. Beside it stands the error the factor then
// in effect (the factor its history line gives) predicted for the time since the correction
// before, when the clock was last set: the two agree as long as the factor holds.
#pragma once

#include <optional>
#include <vector>

#include "common/data_file.h"
#include "report/history_reader.h"

namespace tks {

struct SeriesPoint {
  ClockValue time = 0.0;
  double cumulative = 0.0;          // seconds, after this line's change
  std::optional<double> predicted;  // seconds, from the prediction's start on
  // Seconds, for a correction (none for a time shift, which corrects no error):
  std::optional<double> error_before;     // the clock's error just before it, + ahead
  std::optional<double> predicted_error;  // what the factor in effect predicted (from the second on)
  ClockValue previous_correction = 0.0;   // when the interval of the prediction began
};

struct CorrectionSeries {
  std::vector<SeriesPoint> points;  // one per entry, in the same order
  std::optional<size_t> prediction_start;
  double adjustment_factor = 0.0;
  // The prediction at a time from its start on (the cumulative correction at the start plus
  // elapsed / factor).
  double predicted_at(ClockValue time) const;
};

CorrectionSeries correction_series(const std::vector<HistoryEntry>& entries, SystemType system_type,
                                   double adjustment_factor);

}  // namespace tks
