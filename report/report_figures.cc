#include "report/report_figures.h"

#include <cmath>
#include <map>

namespace tks {
namespace {

// A key's history line and the stored time reckoned back to it agree when the reckoned time lies
// from a little before the line to an hour after it: the line gives the clock after the set in
// whole seconds (on type 2 the RTC's second, the DOS clock then a fraction ahead), and the
// measurement reads the clock once its dialog is done (F5 asks for the factor first).
constexpr double kReckonedBeforeLine = 2.0;
constexpr double kReckonedAfterLine = 3600.0;

// Changes that move the clock without entering the measurement: on type 1 they raise the
// correction kept in effect (adjustment_anchor) instead.
bool uncounted(const HistoryEntry& e) { return e.label == "F4" || e.kind == LabelKind::kTimeShift; }

std::optional<size_t> last_line_labelled(const std::vector<HistoryEntry>& entries, const char* label) {
  for (size_t i = entries.size(); i-- > 0;) {
    if (entries[i].label == label) return i;
  }
  return std::nullopt;
}

// The amounts of the lines after `index`: all of them, or only the uncounted ones.
double amounts_after(const std::vector<HistoryEntry>& entries, size_t index, bool only_uncounted) {
  double sum = 0.0;
  for (size_t i = index + 1; i < entries.size(); ++i) {
    if (!only_uncounted || uncounted(entries[i])) sum += entries[i].amount;
  }
  return sum;
}

// Seconds divided by the factor; 0 for a factor that is no number to divide by.
double per_factor(double seconds, double factor) {
  return std::isfinite(factor) && factor != 0.0 ? seconds / factor : 0.0;
}

// The date of a key's line when the stored time, reckoned back to the clock's reading then,
// agrees with it (a line missing from the history, or one of an earlier measurement, does not);
// otherwise the reckoned time itself, from the data file alone.
//   reckon(index): the stored time less the corrections booked after that line;
//   reckoned_alone: the same from the data file's sums.
template <typename Reckon>
MeasurementDate date_of(const std::vector<HistoryEntry>& entries, const char* label, Reckon reckon,
                        double reckoned_alone) {
  if (const std::optional<size_t> line = last_line_labelled(entries, label)) {
    const double offset = reckon(*line) - entries[*line].clock_value;
    if (offset >= -kReckonedBeforeLine && offset <= kReckonedAfterLine) {
      return MeasurementDate{entries[*line].clock_value, DateSource::kHistory};
    }
  }
  return MeasurementDate{reckoned_alone, DateSource::kDataFile};
}

bool same_amount(double written, double stored) {
  // The history writes the amount as a 32-bit float with 7 significant digits.
  return std::fabs(written - stored) <= 1e-6 * std::fabs(stored);
}

}  // namespace

MeasurementFigures measurement_figures(const PersistentState& s, const std::vector<HistoryEntry>& entries) {
  MeasurementFigures m;
  if (!(s.measurement_start >= kEarliestClockValue)) return m;
  const bool computed = s.measurement_end >= s.measurement_start;
  if (computed) {
    m.span_seconds = s.measurement_end - s.measurement_start;
    if (rate_of_factor(s.adjustment_factor).measured) m.counted_correction = m.span_seconds / s.adjustment_factor;
  }
  // The correction counted from F5 to F8, as F8 divided it into the span.
  const double counted_at_f8 = per_factor(m.span_seconds, s.adjustment_factor);

  if (s.system_type == SystemType::kType2) {
    // Every correction since moved the stored times with the clock. F5 set the start after its
    // own correction, F8 the end after its own; the counted corrections since F5 are
    // accumulated_adjustment, those since F8 that less what F8 counted. The uncounted ones (F4,
    // time shifts) only the history has.
    m.started = date_of(
        entries, "F5", [&](size_t line) { return s.measurement_start - amounts_after(entries, line, false); },
        s.measurement_start - s.accumulated_adjustment);
    if (computed) {
      m.computed = date_of(
          entries, "F8", [&](size_t line) { return s.measurement_end - amounts_after(entries, line, false); },
          s.measurement_end - (s.accumulated_adjustment - counted_at_f8));
    }
  } else if (s.system_type == SystemType::kType1) {
    // The stored times are battery-clock readings: the DOS clock read them plus the correction in
    // effect then. At F5 that was what adjustment_anchor kept, which every uncounted correction
    // has raised since; at F8 it was that plus the correction F8 counted.
    m.started = date_of(
        entries, "F5",
        [&](size_t line) { return s.measurement_start + s.adjustment_anchor - amounts_after(entries, line, true); },
        s.measurement_start + s.adjustment_anchor);
    if (computed) {
      m.computed = date_of(
          entries, "F8",
          [&](size_t line) {
            return s.measurement_end + counted_at_f8 + s.adjustment_anchor - amounts_after(entries, line, true);
          },
          s.measurement_end + counted_at_f8 + s.adjustment_anchor);
    }
  } else {
    // A system type the data file does not name: the stored times as they are.
    m.started = MeasurementDate{s.measurement_start, DateSource::kDataFile};
    if (computed) m.computed = MeasurementDate{s.measurement_end, DateSource::kDataFile};
  }
  return m;
}

LastCall last_call(const PersistentState& s, const std::vector<HistoryEntry>& entries) {
  LastCall call;
  call.correction = s.time_service_correction;
  if (!entries.empty()) call.last_change = entries.size() - 1;
  if (call.correction == kNoTimeServiceCorrection) {
    call.outcome = CallOutcome::kFailed;
    return call;
  }
  if (call.correction == 0.0) {
    call.outcome = CallOutcome::kNoCorrection;
    return call;
  }
  // The keys that apply the display offset the call left; ticksmith A applies its own amount.
  for (size_t i = entries.size(); i-- > 0;) {
    const HistoryEntry& e = entries[i];
    if ((e.kind == LabelKind::kByHand || e.kind == LabelKind::kMeasurement) && same_amount(e.amount, call.correction)) {
      call.outcome = CallOutcome::kApplied;
      call.applied_by = i;
      return call;
    }
  }
  call.outcome = s.history_enabled ? CallOutcome::kNotApplied : CallOutcome::kNotKnown;
  return call;
}

namespace {

ErrorNow error_now(const ReportInputs& in, const ClockRate& rate) {
  const PersistentState& s = in.state;
  ErrorNow e;
  if (!rate.measured) return e;
  if (s.system_type == SystemType::kType2) {
    e.applies = s.adjustment_anchor >= kEarliestClockValue;
    if (!e.applies || !in.now) return e;
    e.now = in.now;
    e.elapsed_seconds = *in.now - s.adjustment_anchor;
    e.set_back = e.elapsed_seconds < 0;
    e.due = e.elapsed_seconds / s.adjustment_factor;
  } else if (s.system_type == SystemType::kType1) {
    e.applies = s.measurement_start >= kEarliestClockValue;
    if (!e.applies || !in.now) return e;
    e.now = in.now;
    // The DOS clock reads the battery clock plus the correction in effect; the next automatic
    // adjustment sets it from the battery clock and applies the whole correction.
    const double battery = *in.now - s.accumulated_adjustment;
    e.due = (battery - s.measurement_start) / s.adjustment_factor + s.adjustment_anchor - s.accumulated_adjustment;
  }
  return e;
}

std::vector<LabelCount> label_counts(const std::vector<HistoryEntry>& entries) {
  std::map<std::string, LabelCount> by_label;
  for (const HistoryEntry& e : entries) {
    LabelCount& c = by_label[e.label];
    ++c.lines;
    c.sum += e.amount;
  }
  std::vector<LabelCount> rows;
  for (const char* label : {"Auto", "F2", "F4", "F5", "F8", "Mode", "Auto Mode", "Travel", "Longitude"}) {
    const auto it = by_label.find(label);
    const std::string name(label);
    // The rarer shifts only when there are some.
    if (it == by_label.end() && label_kind(label) == LabelKind::kTimeShift && name != "Mode" && name != "Travel") {
      continue;
    }
    rows.push_back(it == by_label.end() ? LabelCount{name, 0, 0.0}
                                        : LabelCount{name, it->second.lines, it->second.sum});
  }
  return rows;
}

}  // namespace

ReportFigures report_figures(const ReportInputs& in) {
  ReportFigures f;
  const PersistentState& s = in.state;
  f.rate = rate_of_factor(s.adjustment_factor);
  f.measurement = measurement_figures(s, in.history.entries);
  f.error_now = error_now(in, f.rate);
  f.call = last_call(s, in.history.entries);
  f.labels = label_counts(in.history.entries);
  f.check = check_factor(in.history.entries, s.system_type, s.adjustment_factor);
  if (!f.check.estimates.empty()) {
    f.checked_gain_ppm = f.rate.gain_ppm + f.check.mean_ppm;
    f.checked_factor = factor_of_rate(f.checked_gain_ppm);
  }
  return f;
}

}  // namespace tks
