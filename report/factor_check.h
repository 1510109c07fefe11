// The check of the adjustment factor against what the user saw afterwards.
//
// Between two automatic adjustments the factor is the only thing that keeps the clock right. A
// correction made by hand after one (F2 or F4, typically the time service's correction) is the
// error the factor left: the clock ran for some time with only the factor's corrections, and was
// then found that far off. That error over that time is how far the factor is off, in ppm.
//
// Where the interval starts depends on the system type:
// - type 2 (the RTC is the master and keeps every correction): at the previous correction made by
//   hand or measurement (F2, F4, F5, F8), when the clock was last set right;
// - type 1 (the battery clock is the master and is never corrected; every automatic adjustment
//   sets the DOS clock from it and applies the whole correction since the measurement began): at
//   the measurement's start (F5). The F4 corrections made since are part of every later automatic
//   adjustment, so they are added to the error found; F2 corrections are gone at the next one.
#pragma once

#include <cstddef>
#include <vector>

#include "common/data_file.h"
#include "report/history_reader.h"

namespace tks {

// A factor off by less than this leaves about 0.09 s a day, half a minute a year: about what a
// correction by eye or by the time service resolves over a few days.
constexpr double kFactorTolerancePpm = 1.0;
// Intervals shorter than this say more about how exactly the correction was read than about the
// clock.
constexpr double kShortestCheckedInterval = 3600.0;

struct FactorEstimate {
  size_t entry = 0;      // the correction by hand
  size_t reference = 0;  // where the interval starts
  double interval_seconds = 0.0;
  double error_seconds = 0.0;  // the error the factor left over the interval (+: the clock was ahead)
  double off_ppm = 0.0;        // the clock gains this much more than the factor corrects
};

struct FactorCheck {
  std::vector<FactorEstimate> estimates;  // of the factor in effect now
  int earlier_factor_estimates = 0;       // hand corrections that checked a factor since replaced
  double mean_ppm = 0.0;
  double spread_ppm = 0.0;  // the sample standard deviation, with two or more estimates
  double lowest_ppm = 0.0;
  double highest_ppm = 0.0;
  bool factor_is_off() const;       // the mean is beyond the tolerance
  bool estimates_disagree() const;  // the spread is larger than the mean and the tolerance
};

FactorCheck check_factor(const std::vector<HistoryEntry>& entries, SystemType system_type, double adjustment_factor);

}  // namespace tks
