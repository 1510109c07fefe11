#include "report/factor_check.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tks {
namespace {

constexpr double kDay = 86400.0;
const double kStart = day_number_of(1998, 11, 5) * kDay + 3 * 3600.0;
constexpr double kFactor = -55555.0;  // corrects a clock gaining 18 ppm

// A history line `day` days after the start; the clock value is the time after the change. (Later
// lines do not carry the change along: the few seconds that leaves out of a days-long interval
// are within the tolerance below.)
HistoryEntry line(const char* label, double day, double amount, double factor = kFactor) {
  HistoryEntry e;
  e.label = label;
  e.kind = label_kind(label);
  e.clock_value = kStart + day * kDay + amount;
  e.amount = amount;
  e.factor = std::floor(factor);
  return e;
}

// `days` daily automatic adjustments after `from`, each the factor's correction of a day.
void daily_autos(std::vector<HistoryEntry>& h, double from, int days, double factor = kFactor) {
  for (int d = 1; d <= days; ++d) h.push_back(line("Auto", from + d, kDay / factor, factor));
}

// The error a clock 5 ppm faster than the factor says has after `days` days.
double five_ppm_error(double days) { return 5e-6 * days * kDay; }

constexpr double kPpmTolerance = 1e-4;

TEST(FactorCheck, TypeTwoCorrectionByHandAfterAutomaticOnesMeasuresTheFactorsError) {
  std::vector<HistoryEntry> h{line("F5", 0, 2.4)};
  daily_autos(h, 0, 10);
  h.push_back(line("F4", 10.01, -five_ppm_error(10.01)));
  const FactorCheck c = check_factor(h, SystemType::kType2, kFactor);
  ASSERT_EQ(c.estimates.size(), 1u);
  EXPECT_EQ(c.estimates[0].entry, 11u);
  EXPECT_EQ(c.estimates[0].reference, 0u);
  EXPECT_NEAR(c.estimates[0].interval_seconds, 10.01 * kDay, 10.0);
  EXPECT_NEAR(c.estimates[0].off_ppm, 5.0, kPpmTolerance);
  EXPECT_NEAR(c.mean_ppm, 5.0, kPpmTolerance);
  EXPECT_TRUE(c.factor_is_off());
  EXPECT_FALSE(c.estimates_disagree());
}

TEST(FactorCheck, TypeTwoIntervalsStartAtTheLastCorrectionByHand) {
  // The first F4 set the clock right: the second measures only the 10 days after it.
  std::vector<HistoryEntry> h{line("F5", 0, 0)};
  daily_autos(h, 0, 10);
  h.push_back(line("F4", 10.5, -five_ppm_error(10.5)));
  daily_autos(h, 10.5, 10);
  h.push_back(line("F2", 20.5, -five_ppm_error(10.0) / 2));  // 2.5 ppm over those 10 days
  const FactorCheck c = check_factor(h, SystemType::kType2, kFactor);
  ASSERT_EQ(c.estimates.size(), 2u);
  EXPECT_NEAR(c.estimates[1].off_ppm, 2.5, kPpmTolerance);
  EXPECT_NEAR(c.mean_ppm, 3.75, kPpmTolerance);
  EXPECT_NEAR(c.spread_ppm, std::sqrt(2 * 1.25 * 1.25), kPpmTolerance);
  EXPECT_DOUBLE_EQ(c.lowest_ppm, c.estimates[1].off_ppm);
  EXPECT_DOUBLE_EQ(c.highest_ppm, c.estimates[0].off_ppm);
}

TEST(FactorCheck, TypeOneCountsFromTheMeasurementsStartAndKeepsTheF4s) {
  // Type 1: every automatic adjustment reapplies the whole correction from the battery clock.
  // An F2 is gone at the next one, so the error after 20 days is the whole 20 days' error; an F4
  // stays in every later one, so after it only the rest is found.
  std::vector<HistoryEntry> f2{line("F5", 0, 0)};
  daily_autos(f2, 0, 10);
  f2.push_back(line("F2", 10.5, -five_ppm_error(10.5)));
  daily_autos(f2, 10.5, 10);
  f2.push_back(line("F2", 20.5, -five_ppm_error(20.5)));
  const FactorCheck c1 = check_factor(f2, SystemType::kType1, kFactor);
  ASSERT_EQ(c1.estimates.size(), 2u);
  EXPECT_NEAR(c1.estimates[1].off_ppm, 5.0, kPpmTolerance);
  EXPECT_EQ(c1.estimates[1].reference, 0u);

  std::vector<HistoryEntry> f4{line("F5", 0, 0)};
  daily_autos(f4, 0, 10);
  f4.push_back(line("F4", 10.5, -five_ppm_error(10.5)));
  daily_autos(f4, 10.5, 10);
  f4.push_back(line("F4", 20.5, -five_ppm_error(10.0)));
  const FactorCheck c2 = check_factor(f4, SystemType::kType1, kFactor);
  ASSERT_EQ(c2.estimates.size(), 2u);
  EXPECT_NEAR(c2.estimates[1].off_ppm, 5.0, kPpmTolerance);
}

TEST(FactorCheck, ATimeShiftIsNoPartOfTheInterval) {
  std::vector<HistoryEntry> h{line("F5", 0, 0)};
  daily_autos(h, 0, 5);
  h.push_back(line("Mode", 5.5, 3600.0));
  daily_autos(h, 5.5 + 3600.0 / kDay, 5);
  h.push_back(line("F4", 10.5 + 3600.0 / kDay, -five_ppm_error(10.5)));
  const FactorCheck c = check_factor(h, SystemType::kType2, kFactor);
  ASSERT_EQ(c.estimates.size(), 1u);
  EXPECT_NEAR(c.estimates[0].interval_seconds, 10.5 * kDay, 10.0);
  EXPECT_NEAR(c.estimates[0].off_ppm, 5.0, kPpmTolerance);
}

TEST(FactorCheck, OnlyCorrectionsThatFollowAnAutomaticOneWithThisFactorCount) {
  struct Case {
    const char* what;
    std::vector<HistoryEntry> history;
    size_t estimates;
    int earlier;
  } cases[] = {
      {"no automatic adjustment in between: a measurement, not a check",
       {line("F5", 0, 0), line("F2", 10, -1.0)},
       0,
       0},
      {"no reference before it", {line("Auto", 1, -1.0), line("F4", 10, -1.0)}, 0, 0},
      {"an interval shorter than an hour", {line("F5", 0, 0), line("Auto", 0.01, 0), line("F4", 0.02, -1.0)}, 0, 0},
      {"the automatic adjustments used an earlier factor",
       {line("F5", 0, 0), line("Auto", 1, -1.0, -43478.0), line("F4", 10, -1.0)},
       0,
       1},
      {"a new F5 starts over", {line("F5", 0, 0), line("Auto", 1, -1.0), line("F5", 2, 0), line("F4", 10, -1.0)}, 0, 0},
  };
  for (const Case& c : cases) {
    const FactorCheck check = check_factor(c.history, SystemType::kType2, kFactor);
    EXPECT_EQ(check.estimates.size(), c.estimates) << c.what;
    EXPECT_EQ(check.earlier_factor_estimates, c.earlier) << c.what;
  }
}

TEST(FactorCheck, VerdictsFollowTheToleranceAndTheSpread) {
  struct Case {
    std::vector<double> ppm;
    bool off, disagree;
  } cases[] = {
      {{0.4}, false, false},      {{-1.2}, true, false},
      {{0.2, 0.9}, false, false}, {{-3.0, 3.5}, false, true},  // a mean near zero from estimates far apart
      {{5.0, 5.1}, true, false},
  };
  for (const Case& c : cases) {
    FactorCheck check;
    double sum = 0;
    for (double p : c.ppm) {
      check.estimates.push_back(FactorEstimate{0, 0, kDay, 0, p});
      sum += p;
    }
    check.mean_ppm = sum / static_cast<double>(c.ppm.size());
    if (c.ppm.size() == 2) check.spread_ppm = std::fabs(c.ppm[0] - c.ppm[1]) / std::sqrt(2.0);
    EXPECT_EQ(check.factor_is_off(), c.off) << c.ppm[0];
    EXPECT_EQ(check.estimates_disagree(), c.disagree) << c.ppm[0];
  }
}

}  // namespace
}  // namespace tks
