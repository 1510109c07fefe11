#include "report/correction_series.h"

#include <gtest/gtest.h>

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
