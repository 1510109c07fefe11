#include "report/correction_series.h"

#include <cmath>

#include "report/clock_rate.h"

namespace tks {

double CorrectionSeries::predicted_at(ClockValue time) const {
  if (!prediction_start) return 0.0;
  const SeriesPoint& start = points[*prediction_start];
  return start.cumulative + (time - start.time) / adjustment_factor;
}

CorrectionSeries correction_series(const std::vector<HistoryEntry>& entries, SystemType system_type,
                                   double adjustment_factor) {
  CorrectionSeries series;
  series.adjustment_factor = adjustment_factor;
  const bool type_1 = system_type == SystemType::kType1;
  double in_effect = 0.0;  // including the time shifts
  double shifts = 0.0;
  std::optional<size_t> last_f5;
  double before = 0.0;                        // the correction in effect before this line
  std::optional<ClockValue> last_correction;  // when the clock was last corrected
  double shifted_since = 0.0;                 // time shifts since then
  for (size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    if (e.kind == LabelKind::kAutomatic && type_1) {
      in_effect = e.amount;
    } else {
      in_effect += e.amount;
    }
    if (e.kind == LabelKind::kTimeShift) shifts += e.amount;
    if (e.label == "F5") last_f5 = i;
    SeriesPoint p{e.clock_value, in_effect - shifts, std::nullopt, std::nullopt, std::nullopt, 0.0};
    if (e.kind == LabelKind::kTimeShift) {
      shifted_since += e.amount;
    } else {
      p.error_before = before - p.cumulative;
      if (last_correction) {
        // The clock's own running since it was last corrected, to the moment before this change.
        const double elapsed = e.clock_value + *p.error_before - *last_correction - shifted_since;
        const double predicted = rate_of_factor(e.factor).measured ? -elapsed / e.factor : 0.0;
        if (std::isfinite(predicted)) p.predicted_error = predicted;
        p.previous_correction = *last_correction;
      }
      last_correction = e.clock_value;
      shifted_since = 0.0;
    }
    before = p.cumulative;
    series.points.push_back(p);
  }
  if (series.points.empty() || !rate_of_factor(adjustment_factor).measured) return series;
  series.prediction_start = last_f5 ? *last_f5 : 0;
  for (size_t i = *series.prediction_start; i < series.points.size(); ++i) {
    series.points[i].predicted = series.predicted_at(series.points[i].time);
    // A factor of a few microseconds (a damaged data file) predicts beyond any number.
    if (!std::isfinite(*series.points[i].predicted)) {
      for (SeriesPoint& p : series.points) p.predicted.reset();
      series.prediction_start.reset();
      break;
    }
  }
  return series;
}

}  // namespace tks
