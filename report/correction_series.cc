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
  for (size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    if (e.kind == LabelKind::kAutomatic && type_1) {
      in_effect = e.amount;
    } else {
      in_effect += e.amount;
    }
    if (e.kind == LabelKind::kTimeShift) shifts += e.amount;
    if (e.label == "F5") last_f5 = i;
    series.points.push_back(SeriesPoint{e.clock_value, in_effect - shifts, std::nullopt});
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
