#include "report/correction_series.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tks {
namespace {

constexpr double kDay = 86400.0;
const double kStart = day_number_of(1998, 11, 5) * kDay;

HistoryEntry line(const char* label, double day, double amount, double factor = -50000) {
  HistoryEntry e;
  e.label = label;
  e.kind = label_kind(label);
  e.clock_value = kStart + day * kDay;
  e.amount = amount;
  e.factor = factor;
  return e;
}

std::vector<double> cumulative(const CorrectionSeries& s) {
  std::vector<double> v;
  for (const SeriesPoint& p : s.points) v.push_back(p.cumulative);
  return v;
}

TEST(CorrectionSeries, TypeTwoAddsEveryCorrectionAndLeavesTimeShiftsOut) {
  const std::vector<HistoryEntry> h{line("Auto", 0, -0.5),   line("F5", 1, 2.0),      line("Auto", 2, -1.728),
                                    line("Mode", 2.5, 3600), line("Auto", 3, -1.728), line("F4", 4, -0.3)};
  const CorrectionSeries s = correction_series(h, SystemType::kType2, -50000);
  const std::vector<double> c = cumulative(s);
  const std::vector<double> expected{-0.5, 1.5, 1.5 - 1.728, 1.5 - 1.728, 1.5 - 2 * 1.728, 1.2 - 2 * 1.728};
  ASSERT_EQ(c.size(), expected.size());
  for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], expected[i], 1e-9) << i;
  // The prediction starts at the F5 and grows by elapsed / factor: -1.728 s a day.
  ASSERT_EQ(s.prediction_start, std::optional<size_t>(1));
  EXPECT_FALSE(s.points[0].predicted);
  EXPECT_DOUBLE_EQ(*s.points[1].predicted, 1.5);
  EXPECT_NEAR(*s.points[5].predicted, 1.5 - 3 * 1.728, 1e-9);
}

TEST(CorrectionSeries, TypeOneAutomaticAmountsAreTheCorrectionInEffect) {
  // Each automatic adjustment applies the whole correction over the battery clock, the hour the
  // clock was moved to daylight time included; that hour is no correction of its error.
  const std::vector<HistoryEntry> h{line("F5", 0, 12),           line("Auto", 1, 10.3), line("Mode", 1.5, 3600),
                                    line("Auto", 2, 3600 + 8.6), line("F2", 2.5, 0.4),  line("Auto", 3, 3600 + 6.9)};
  const CorrectionSeries s = correction_series(h, SystemType::kType1, -50000);
  const std::vector<double> c = cumulative(s);
  const std::vector<double> expected{12, 10.3, 10.3, 8.6, 9.0, 6.9};
  ASSERT_EQ(c.size(), expected.size());
  for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], expected[i], 1e-9) << i;
}

// What each correction took off, + when the clock was ahead, beside what the factor its line names
// predicted for the time since the correction before: time shifts are no correction, and the hour
// they moved the clock is no running time of it. On type 1 an automatic adjustment also takes
// back a correction by hand (F2) made since, which the battery clock never had.
TEST(CorrectionSeries, TheErrorBeforeEachCorrectionAndWhatTheFactorPredicted) {
  const double none = std::nan("");
  const double hour = 3600.0 / kDay;
  struct Case {
    const char* what;
    SystemType type;
    std::vector<HistoryEntry> lines;
    std::vector<double> error_before, predicted_error;  // NaN: none
  } cases[] = {
      {"type 2",
       SystemType::kType2,
       {line("F5", 0, 2.0, 1e300), line("Auto", 1, -1.728), line("Mode", 1.5 + hour, 3600),
        line("Auto", 2 + hour, -1.728), line("F4", 2.5 + hour, -0.3)},
       {-2.0, 1.728, none, 1.728, 0.3},
       {none, 1.728, none, 1.728, 0.864}},
      {"type 1",
       SystemType::kType1,
       {line("F5", 0, 12, 1e300), line("Auto", 1, 10.3), line("Mode", 1.5 + hour, 3600),
        line("Auto", 2 + hour, 3600 + 8.6), line("F2", 2.5 + hour, 0.4), line("Auto", 3 + hour, 3600 + 6.9)},
       {-12, 1.7, none, 1.7, -0.4, 2.1},
       {none, 1.728, none, 1.728, 0.864, 0.864}},
      {"the factor 1E+300 predicts nothing",
       SystemType::kType2,
       {line("F5", 0, 2.0, 1e300), line("Auto", 1, 0.0, 1e300), line("F8", 2, -3.5, 1e300)},
       {-2.0, 0.0, 3.5},
       {none, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CorrectionSeries s = correction_series(c.lines, c.type, -50000);
    ASSERT_EQ(s.points.size(), c.error_before.size());
    for (size_t i = 0; i < s.points.size(); ++i) {
      const SeriesPoint& p = s.points[i];
      EXPECT_EQ(p.error_before.has_value(), !std::isnan(c.error_before[i])) << i;
      if (p.error_before) {
        EXPECT_NEAR(*p.error_before, c.error_before[i], 1e-9) << i;
      }
      EXPECT_EQ(p.predicted_error.has_value(), !std::isnan(c.predicted_error[i])) << i;
      if (p.predicted_error) {
        EXPECT_NEAR(*p.predicted_error, c.predicted_error[i], 0.001) << i;
      }
    }
  }
}

TEST(CorrectionSeries, NoPredictionWithoutAMeasurement) {
  const std::vector<HistoryEntry> h{line("Auto", 0, 0), line("Auto", 1, 0)};
  const CorrectionSeries s = correction_series(h, SystemType::kType2, 1e300);
  EXPECT_FALSE(s.prediction_start);
  EXPECT_FALSE(s.points[1].predicted);
  // Without an F5 in the history the prediction starts at the first line.
  EXPECT_EQ(correction_series(h, SystemType::kType2, -50000).prediction_start, std::optional<size_t>(0));
}

}  // namespace
}  // namespace tks
