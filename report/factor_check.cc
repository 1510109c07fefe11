#include "report/factor_check.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tks {
namespace {

// The history gives the floor of the factor with 15 significant digits.
bool same_factor(double written, double adjustment_factor) {
  const double expected = std::floor(adjustment_factor);
  return std::fabs(written - expected) <= 1e-12 * std::max(1.0, std::fabs(expected));
}

}  // namespace

bool FactorCheck::factor_is_off() const { return !estimates.empty() && std::fabs(mean_ppm) >= kFactorTolerancePpm; }

bool FactorCheck::estimates_disagree() const {
  return estimates.size() >= 2 && spread_ppm > std::max(kFactorTolerancePpm, std::fabs(mean_ppm));
}

FactorCheck check_factor(const std::vector<HistoryEntry>& entries, SystemType system_type, double adjustment_factor) {
  FactorCheck check;
  const bool type_1 = system_type == SystemType::kType1;
  std::optional<size_t> reference;
  int automatic_since = 0;  // automatic adjustments since the last correction by hand
  double last_auto_factor = 0.0;
  double shifts_since = 0.0;  // time shifts since the reference: the clock moved, its error did not
  double f4_in_effect = 0.0;  // type 1: F4 corrections since the measurement began

  for (size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    switch (e.kind) {
      case LabelKind::kAutomatic:
        ++automatic_since;
        last_auto_factor = e.factor;
        break;
      case LabelKind::kTimeShift: shifts_since += e.amount; break;
      case LabelKind::kMeasurement:
        // The clock was set right. On type 1 only F5 starts the interval (F8 keeps the start and
        // computes a new factor over it).
        if (!type_1 || e.label == "F5") {
          reference = i;
          shifts_since = 0.0;
          f4_in_effect = 0.0;
        }
        automatic_since = 0;
        break;
      case LabelKind::kByHand: {
        if (reference && automatic_since > 0) {
          const HistoryEntry& r = entries[*reference];
          // The clock's own running from the reference to just before this correction.
          const double interval = (e.clock_value - e.amount) - r.clock_value - shifts_since;
          if (interval >= kShortestCheckedInterval) {
            FactorEstimate estimate;
            estimate.entry = i;
            estimate.reference = *reference;
            estimate.interval_seconds = interval;
            estimate.error_seconds = -(e.amount + (type_1 ? f4_in_effect : 0.0));
            estimate.off_ppm = estimate.error_seconds / interval * 1e6;
            if (same_factor(last_auto_factor, adjustment_factor)) {
              check.estimates.push_back(estimate);
            } else {
              ++check.earlier_factor_estimates;
            }
          }
        }
        if (type_1) {
          if (e.label == "F4") f4_in_effect += e.amount;
        } else {
          reference = i;
          shifts_since = 0.0;
        }
        automatic_since = 0;
        break;
      }
      case LabelKind::kUnknown: break;
    }
  }

  const size_t n = check.estimates.size();
  if (n == 0) return check;
  double sum = 0.0;
  check.lowest_ppm = check.highest_ppm = check.estimates.front().off_ppm;
  for (const FactorEstimate& e : check.estimates) {
    sum += e.off_ppm;
    check.lowest_ppm = std::min(check.lowest_ppm, e.off_ppm);
    check.highest_ppm = std::max(check.highest_ppm, e.off_ppm);
  }
  check.mean_ppm = sum / static_cast<double>(n);
  if (n >= 2) {
    double squares = 0.0;
    for (const FactorEstimate& e : check.estimates)
      squares += (e.off_ppm - check.mean_ppm) * (e.off_ppm - check.mean_ppm);
    check.spread_ppm = std::sqrt(squares / static_cast<double>(n - 1));
  }
  return check;
}

}  // namespace tks
