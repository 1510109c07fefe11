#include "main/measurement_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "main/adjustment.h"
#include "main/test_pc.h"
#include "platform/clock_routines.h"

namespace tks {
namespace {

std::string trimmed(const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); }
std::string row(TestPc& pc, int r) { return trimmed(pc.screen.row_text(r)); }

// The simulated clock, noting what the screen showed whenever the dialog paused: the one way to
// see a message that the next turn of the dialog blanks again.
class SnapshotClock : public SimClock {
 public:
  SnapshotClock(const std::string& path, const Screen& screen) : SimClock(path), screen_(screen) {}
  void pause(double seconds) override {
    std::vector<std::string> rows;
    for (int r = 1; r <= kScreenRows; ++r) rows.push_back(trimmed(screen_.row_text(r)));
    shown.push_back(rows);
    SimClock::pause(seconds);
  }
  std::vector<std::vector<std::string>> shown;  // [pause][row - 1]

 private:
  const Screen& screen_;
};

SnapshotClock& snapshot_clock(TestPc& pc) {
  auto clock = std::make_unique<SnapshotClock>(pc.state_path, pc.screen);
  SnapshotClock& ref = *clock;
  pc.use_clock(std::move(clock));
  return ref;
}

TEST(EnterAdjustmentFactor, ShowsTheExplanationTheFactorAndThePrompt) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  Session& s = *pc.session;
  SnapshotClock& clock = snapshot_clock(pc);
  pc.screen.locate(11, 1);
  pc.screen.print(std::string(80, 'x'));
  pc.screen.locate(25, 1);
  pc.screen.print("left over");
  pc.keys.type("\r");
  const double before = pc.true_time();

  enter_adjustment_factor(s);

  EXPECT_EQ(row(pc, 11), std::string(80, 'x'));
  EXPECT_EQ(row(pc, 12), "The adjustment factor (AF) is the number of seconds after which the clock needs");
  EXPECT_EQ(row(pc, 13), "to be adjusted by one second. A slow clock requires a positive AF, a fast one");
  EXPECT_EQ(row(pc, 14), "requires a negative AF. The less accurate the clock, the lower the absolute");
  EXPECT_EQ(row(pc, 15), "value of the adjustment factor. AF value must never be equal to zero.");
  EXPECT_EQ(row(pc, 16), "");
  EXPECT_EQ(row(pc, 17), "The value of AF stored now is  1D+300");
  EXPECT_EQ(row(pc, 18), "Enter new value or press <Enter> alone for no change:");
  EXPECT_EQ(row(pc, 19), "No change made.");
  for (int r = 20; r <= 25; ++r) EXPECT_EQ(row(pc, r), "") << r;
  // The message stands for the one-second pause before the dialog ends.
  ASSERT_EQ(clock.shown.size(), 1u);
  EXPECT_EQ(clock.shown[0][18], "No change made.");
  EXPECT_DOUBLE_EQ(pc.true_time() - before, 1.0);
}

TEST(EnterAdjustmentFactor, StoredFactorShownInWholeSecondsWithThousandsSeparators) {
  const struct {
    double factor;
    const char* shown;
  } cases[] = {
      {1e300, " 1D+300"}, {172799.4, "172,799"}, {172799.5, "172,800"},    {-86400.0, "-86,400"},
      {1e15, " 1D+015"},  {999.0, "999"},        {1234567.0, "1,234,567"}, {0.5, " 5D-001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.records.adjustment_factor = c.factor;
    pc.keys.type("\r");
    enter_adjustment_factor(s);
    EXPECT_EQ(row(pc, 17), std::string("The value of AF stored now is ") + c.shown);
    EXPECT_EQ(s.records.adjustment_factor, c.factor);  // the record keeps all its digits
  }
}

TEST(EnterAdjustmentFactor, EnterAloneKeepsTheFactorAndStartsANewMeasurement) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  Session& s = *pc.session;
  s.records.adjustment_factor = 172799.25;
  s.records.measurement_end = 211900000000.0;
  s.records.accumulated_adjustment = 3.0;
  s.records.adjustment_anchor = 1.0;

  s.records.system_type = SystemType::kType2;
  pc.keys.type("\r");
  enter_adjustment_factor(s);
  const ClockValue now = clock_value_now(pc);
  EXPECT_EQ(s.records.adjustment_factor, 172799.25);
  EXPECT_EQ(s.records.measurement_start, now);
  EXPECT_EQ(s.records.measurement_end, 0.0);
  EXPECT_EQ(s.records.adjustment_anchor, now);
  EXPECT_EQ(s.records.accumulated_adjustment, 0.0);

  // Type 1 counts in battery-clock time: the correction in effect is taken off the reading and
  // becomes the anchor the counted corrections are measured from.
  s.records.system_type = SystemType::kType1;
  s.records.accumulated_adjustment = 3.0;
  s.records.measurement_end = 211900000000.0;
  pc.keys.type("\r");
  enter_adjustment_factor(s);
  const ClockValue later = clock_value_now(pc);
  EXPECT_EQ(s.records.adjustment_factor, 172799.25);
  EXPECT_EQ(s.records.measurement_start, later - 3.0);
  EXPECT_EQ(s.records.measurement_end, 0.0);
  EXPECT_EQ(s.records.adjustment_anchor, 3.0);
  EXPECT_EQ(s.records.accumulated_adjustment, 3.0);
}

TEST(EnterAdjustmentFactor, TakesTheNumberTheEntryStartsWith) {
  const struct {
    const char* typed;
    double factor;
  } cases[] = {{"-86400", -86400.0}, {"  172799 ", 172799.0}, {"1.5D+5", 150000.0}, {"86400 s", 86400.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.records.system_type = SystemType::kType2;
    SnapshotClock& clock = snapshot_clock(pc);
    pc.keys.type(std::string(c.typed) + "\r");
    enter_adjustment_factor(s);
    EXPECT_EQ(s.records.adjustment_factor, c.factor);
    EXPECT_EQ(s.records.measurement_start, clock_value_now(pc));
    EXPECT_EQ(row(pc, 18), trimmed(std::string("Enter new value or press <Enter> alone for no change:") + c.typed));
    EXPECT_EQ(row(pc, 19), "");
    EXPECT_TRUE(clock.shown.empty());  // no message, no pause
  }
}

TEST(EnterAdjustmentFactor, ZeroIsRefusedAndTheDialogAsksAgain) {
  for (const char* zero : {"0", "abc", "0.000", "-0"}) {
    SCOPED_TRACE(zero);
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.records.system_type = SystemType::kType2;
    SnapshotClock& clock = snapshot_clock(pc);
    pc.keys.type(std::string(zero) + "\r-86400\r");
    enter_adjustment_factor(s);

    ASSERT_EQ(clock.shown.size(), 1u);
    EXPECT_EQ(clock.shown[0][18], "The value must not be equal to zero.");
    // The dialog began again on a blanked area: the first entry and the warning are gone.
    EXPECT_EQ(row(pc, 17), "The value of AF stored now is  1D+300");
    EXPECT_EQ(row(pc, 18), "Enter new value or press <Enter> alone for no change:-86400");
    EXPECT_EQ(row(pc, 19), "");
    EXPECT_EQ(s.records.adjustment_factor, -86400.0);
    EXPECT_TRUE(pc.keys.empty());
  }
}

TEST(ComputeAdjustmentFactor, WithoutAStartedMeasurementWarnsAndChangesNothing) {
  // 0 on a fresh data file; a few seconds when type-2 corrections moved the 0 along; one
  // second short of 1979-12-31.
  for (const double start : {0.0, 5.0, 211182249599.0}) {
    SCOPED_TRACE(start);
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.records.system_type = SystemType::kType2;
    s.records.measurement_start = start;
    s.records.measurement_end = 7.0;
    s.records.accumulated_adjustment = 5.0;
    pc.screen.locate(14, 1);
    pc.screen.print("left over");
    pc.keys.type("x");

    compute_adjustment_factor(s);

    for (int r = 12; r <= 21; ++r) EXPECT_EQ(row(pc, r), "") << r;
    EXPECT_EQ(row(pc, 22), "WARNING: F5 must be used before F8!");
    EXPECT_EQ(row(pc, 23), "Press any key to continue...");
    EXPECT_TRUE(pc.keys.empty());
    EXPECT_EQ(s.records.adjustment_factor, 1e300);
    EXPECT_EQ(s.records.measurement_start, start);
    EXPECT_EQ(s.records.measurement_end, 7.0);
  }
}

// F5 and F8 as the Clock menu runs them.
void press_f5(Session& s, ScriptedKeyboard& keys, std::string_view typed) {
  s.history_label = "F5";
  ASSERT_EQ(adjust_and_count(s, s.display_offset).outcome, AdjustmentOutcome::kClocksSet);
  keys.type(typed);
  enter_adjustment_factor(s);
}

void press_f8(Session& s) {
  s.history_label = "F8";
  ASSERT_EQ(adjust_and_count(s, s.display_offset).outcome, AdjustmentOutcome::kClocksSet);
  compute_adjustment_factor(s);
}

TEST(ComputeAdjustmentFactor, NothingCountedSinceF5GivesTheFactorOfAPerfectClock) {
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    SCOPED_TRACE(type == SystemType::kType1 ? "type 1" : "type 2");
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.records.system_type = type;
    s.records.accumulated_adjustment = 4.0;  // type 1: a correction in effect, but none counted
    press_f5(s, pc.keys, "\r");
    pc.clock->pc().advance(3600);
    press_f8(s);
    EXPECT_EQ(s.records.adjustment_factor, 1e15);
    // In battery-clock time on type 1; type 2 has counted nothing (0) since F5.
    EXPECT_EQ(s.records.measurement_end, clock_value_now(pc) - s.records.accumulated_adjustment);
    for (int r = 12; r <= 25; ++r) EXPECT_EQ(row(pc, r), "") << r;
  }
}

TEST(ComputeAdjustmentFactor, ACorrectionWithNoRunningTimeLeavesTheFactorAlone) {
  // F5 and F8 within one tick of the clock: the readings differ by less than a tick (F8's set
  // lands on a tick, the time of day is single precision), and a quotient of that would make
  // every automatic adjustment after it divide by next to nothing.
  for (const SystemType type : {SystemType::kType1, SystemType::kType2}) {
    SCOPED_TRACE(type == SystemType::kType1 ? "type 1" : "type 2");
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.records.system_type = type;
    press_f5(s, pc.keys, "86400\r");
    s.display_offset = 5.0;
    pc.keys.type(" ");
    press_f8(s);
    EXPECT_EQ(s.records.adjustment_factor, 86400.0);
    EXPECT_EQ(row(pc, 22), "WARNING: No clock running time measured since F5. AF not changed.");
    EXPECT_EQ(row(pc, 23), "Press any key to continue...");
    EXPECT_TRUE(pc.keys.empty());
  }
}

TEST(ClockSpeedMeasurement, ADriftingClockMeasuredOverTenDays) {
  // The DOS clock loses 5 s in 10 days. Type 1 is measured in battery-clock time, so a
  // correction already in effect when F5 is pressed must not enter the rate.
  const struct {
    SystemType type;
    double in_effect;
  } cases[] = {{SystemType::kType2, 0.0}, {SystemType::kType1, 0.0}, {SystemType::kType1, 3.0}};
  constexpr double kTenDays = 864000.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << (c.type == SystemType::kType1 ? 1 : 2) << ", in effect "
                                    << c.in_effect);
    SimNewOptions o = no_rtc(sim_at(1998, 11, 5, 12, 0, 0.0));
    o.dos_drift_ppm = -5.0 / kTenDays * 1e6;
    TestPc pc(o);
    Session& s = *pc.session;
    s.records.system_type = c.type;
    s.records.accumulated_adjustment = c.in_effect;

    press_f5(s, pc.keys, "\r");
    const ClockValue started = clock_value_now(pc);
    pc.clock->pc().advance(kTenDays);
    EXPECT_NEAR(pc.dos_error(), -5.0, 0.06);  // within a timer tick
    s.display_offset = 5.0;
    press_f8(s);
    EXPECT_NEAR(s.records.adjustment_factor, 863995.0 / 5.0, 0.02);
    EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
    if (c.type == SystemType::kType2) {
      EXPECT_EQ(s.records.measurement_start, started + 5.0);  // moved with the clock
      EXPECT_EQ(s.records.accumulated_adjustment, 5.0);
    } else {
      EXPECT_EQ(s.records.measurement_start, started - c.in_effect);
      EXPECT_EQ(s.records.accumulated_adjustment, c.in_effect + 5.0);
      EXPECT_EQ(s.records.adjustment_anchor, c.in_effect);
    }

    // The measurement goes on: ten more days and another F8 measure over all twenty.
    pc.clock->pc().advance(kTenDays);
    s.display_offset = 5.0;
    press_f8(s);
    EXPECT_NEAR(s.records.adjustment_factor, 2 * 863995.0 / 10.0, 0.02);
  }
}

}  // namespace
}  // namespace tks
