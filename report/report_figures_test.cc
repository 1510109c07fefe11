#include "report/report_figures.h"

#include <gtest/gtest.h>

#include <cmath>

#include "report/test_month_run.h"

namespace tks {
namespace {

const char* type_name(SystemType type) { return type == SystemType::kType1 ? "type 1" : "type 2"; }

const HistoryEntry& last_labelled(const ReportInputs& in, const std::string& label) {
  for (size_t i = in.history.entries.size(); i-- > 0;) {
    if (in.history.entries[i].label == label) return in.history.entries[i];
  }
  ADD_FAILURE() << "no " << label << " line";
  return in.history.entries.front();
}

// A month of corrections after F5 and F8 has moved the stored times far from any the user saw
// (type 2: by every correction since; type 1: they are battery-clock readings); the report gives
// the times of the keys' history lines.
TEST(MeasurementFigures, TheDatesAreThoseOfTheKeysInTheHistory) {
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    SCOPED_TRACE(type_name(type));
    TestPc pc(month_pc(type));
    const MonthRun run = month_run(pc, type, true);
    const MeasurementFigures m = measurement_figures(run.in.state, run.in.history.entries);
    ASSERT_TRUE(m.started && m.computed);
    EXPECT_EQ(m.started->from, DateSource::kHistory);
    EXPECT_EQ(m.started->at, last_labelled(run.in, "F5").clock_value);
    // The line has the set; the reading is taken when the dialog has ended (7 s of reading it,
    // and the second "No change made." stays), a tick after the whole second.
    EXPECT_NEAR(m.started->at, run.f5_reading - 9.0, 1.0);
    EXPECT_EQ(m.computed->from, DateSource::kHistory);
    EXPECT_EQ(m.computed->at, last_labelled(run.in, "F8").clock_value);
    // The line has the set's whole second; the reading comes just after the set, which put the
    // clock within half a tick of the time set.
    EXPECT_GE(run.f8_reading, m.computed->at);
    EXPECT_LT(run.f8_reading - m.computed->at, 1.0 + 0.5 / kTicksPerSecond + 0.01);
    // On type 2 the stored start is far from it: the date is not the stored start as it stands.
    if (type == SystemType::kType2) {
      EXPECT_GT(std::fabs(run.in.state.measurement_start - run.f5_reading), 10.0);
    }
    EXPECT_NEAR(m.span_seconds, 10 * kSecondsPerDay, 60.0);
    ASSERT_TRUE(m.counted_correction);
    EXPECT_NEAR(*m.counted_correction, -10 * 86400 * kMonthDriftPpm * 1e-6, 0.2);
  }
}

// Without the history the data file's sums give the readings themselves, less what it cannot
// know: the uncounted corrections since (here F4's 0.25 s; the hour's shift and back cancel).
TEST(MeasurementFigures, WithoutTheHistoryTheDataFileReckonsThemBack) {
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    SCOPED_TRACE(type_name(type));
    TestPc pc(month_pc(type));
    const MonthRun run = month_run(pc, type, true);
    const MeasurementFigures m = measurement_figures(run.in.state, {});
    ASSERT_TRUE(m.started && m.computed);
    EXPECT_EQ(m.started->from, DateSource::kDataFile);
    EXPECT_NEAR(m.started->at, run.f5_reading + 0.25, 0.01);
    EXPECT_EQ(m.computed->from, DateSource::kDataFile);
    EXPECT_NEAR(m.computed->at, run.f8_reading + 0.25, 0.01);
  }
}

// A new measurement started while history recording was off: the F5 line in the history is of
// the one before, and does not agree with the stored start.
TEST(MeasurementFigures, AnF5LineOfAnEarlierMeasurementIsNotTaken) {
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    SCOPED_TRACE(type_name(type));
    TestPc pc(month_pc(type));
    month_run(pc, type, true);
    Session& s = *pc.session;
    s.records.history_enabled = false;
    s.history_label = "F5";
    adjust_and_count(s, 0.0);
    pc.keys.type("\r");
    enter_adjustment_factor(s);
    const ClockValue f5_reading = clock_value_now(pc);
    s.records.history_enabled = true;
    month_run_detail::days_of_automatic_adjustments(pc, 3);
    const ReportInputs in = report_inputs_of(pc);
    const MeasurementFigures m = measurement_figures(in.state, in.history.entries);
    ASSERT_TRUE(m.started);
    EXPECT_FALSE(m.computed);
    EXPECT_EQ(m.started->from, DateSource::kDataFile);
    EXPECT_NEAR(m.started->at, f5_reading, 0.01);
  }
}

TEST(MeasurementFigures, NoneBeforeF5) {
  PersistentState s;
  s.system_type = SystemType::kType2;
  const MeasurementFigures m = measurement_figures(s, {});
  EXPECT_FALSE(m.started);
  EXPECT_FALSE(m.computed);
}

// What became of the last call's correction: found in the clock when a key applied that amount,
// whatever clock changes came after.
TEST(LastCall, TheOutcomeOfTheStoredCorrection) {
  TestPc pc(month_pc(SystemType::kType2));
  const MonthRun applied = month_run(pc, SystemType::kType2, true);
  const std::vector<HistoryEntry>& h = applied.in.history.entries;
  const double c = applied.in.state.time_service_correction;
  ASSERT_NE(c, 0.0);
  std::vector<HistoryEntry> then_auto = h;
  then_auto.push_back(h[h.size() - 2]);  // an automatic adjustment after the F2
  std::vector<HistoryEntry> not_applied(h.begin(), h.end() - 1);

  struct Case {
    const char* what;
    double correction;
    bool history_enabled;
    std::vector<HistoryEntry> entries;
    CallOutcome outcome;
    std::optional<size_t> applied_by;
  } cases[] = {
      {"applied with F2", c, true, h, CallOutcome::kApplied, h.size() - 1},
      {"applied, then ticksmith A ran", c, true, then_auto, CallOutcome::kApplied, h.size() - 1},
      {"applied while recording was on, off now", c, false, h, CallOutcome::kApplied, h.size() - 1},
      {"no line applies it", c, true, not_applied, CallOutcome::kNotApplied, std::nullopt},
      {"none applies it, recording off", c, false, not_applied, CallOutcome::kNotKnown, std::nullopt},
      {"an Auto line of the same amount applies nothing", then_auto.back().amount, true, then_auto,
       CallOutcome::kNotApplied, std::nullopt},
      {"a call that failed", kNoTimeServiceCorrection, true, h, CallOutcome::kFailed, std::nullopt},
      {"no call", 0.0, true, h, CallOutcome::kNoCorrection, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PersistentState s = applied.in.state;
    s.time_service_correction = k.correction;
    s.history_enabled = k.history_enabled;
    const LastCall call = last_call(s, k.entries);
    EXPECT_EQ(call.outcome, k.outcome);
    EXPECT_EQ(call.applied_by, k.applied_by);
    EXPECT_EQ(call.last_change, k.entries.size() - 1);
  }
}

}  // namespace
}  // namespace tks
