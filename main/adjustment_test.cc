#include "main/adjustment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/number_text.h"
#include "main/start.h"
#include "main/test_pc.h"
#include "platform/clock_routines.h"

namespace tks {
namespace {

SimNewOptions no_rtc(SimNewOptions o) {
  o.rtc_present = false;
  return o;
}

ClockValue clock_value_now(TestPc& pc) { return read_clock_value(*pc.clock); }

std::string row(TestPc& pc, int r) {
  std::string text = pc.screen.row_text(r);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ApplyAdjustment, WithoutRtcSetsTheDosClockToTheHundredth) {
  for (const double type : {1.0, 2.0}) {
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.system_type = type;
    s.display_offset = 12.34;
    EXPECT_EQ(apply_adjustment(s), kClocksSet);
    EXPECT_NEAR(pc.dos_error(), 12.34, 0.006) << type;
    EXPECT_EQ(s.display_offset, 12.34);
    EXPECT_EQ(s.dos_ahead_of_rtc, 0.0);
  }
}

TEST(ApplyAdjustment, RtcMovesInWholeSecondsAndTheFractionIsCarried) {
  struct Case {
    double ahead, amount, rtc_move, carried;
  } cases[] = {{0.7, 0.6, 1.0, 0.3}, {0.0, -2.3, -3.0, 0.7}, {0.25, 5.0, 5.0, 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ahead << " + " << c.amount);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.rtc_present = true;
    s.system_type = 2.0;
    s.dos_ahead_of_rtc = c.ahead;
    ASSERT_TRUE(sync_dos_to_rtc(*pc.clock, c.ahead));  // as at every start of a type-2 system
    s.display_offset = c.amount;
    const double rtc_before = pc.rtc_error();
    EXPECT_EQ(apply_adjustment(s), kClocksSet);
    EXPECT_NEAR(pc.rtc_error() - rtc_before, c.rtc_move, 0.02);
    EXPECT_NEAR(s.dos_ahead_of_rtc, c.carried, 1e-9);
    EXPECT_NEAR(s.display_offset, c.amount, 1e-9);  // again the amount that was asked for
    // The DOS clock is derived from the RTC: its hundredths are the carried fraction, never
    // below 40 (a small fraction is set 40 hundredths higher after a pause of six ticks).
    const DosTime t = pc.clock->read_dos_time();
    const int expected = static_cast<int>(std::floor(s.dos_ahead_of_rtc * 100));
    EXPECT_EQ(t.hundredths, expected < 40 ? expected + 40 : expected);
  }
}

TEST(ApplyAdjustment, WaitsOutTheWindowAroundMidnight) {
  TestPc pc(no_rtc(sim_at(1998, 12, 31, 23, 59, 55.0)));
  Session& s = *pc.session;
  s.system_type = 1.0;
  s.display_offset = 10.0;
  const double start = pc.true_time();
  EXPECT_EQ(apply_adjustment(s), kClocksSet);
  const double waited = pc.true_time() - start;
  EXPECT_GT(waited, 9.3);  // until 00:00:04.32
  EXPECT_LT(waited, 9.7);
  EXPECT_NEAR(pc.dos_error(), 10.0, 0.06);
  EXPECT_EQ(pc.clock->read_dos_date().year, 1999);
}

TEST(ApplyAdjustment, WaitsWhileTheTargetLiesNearMidnight) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 12, 0, 0.0)));
  Session& s = *pc.session;
  s.system_type = 1.0;
  s.display_offset = 43195.0;  // target 23:59:55
  const double start = pc.true_time();
  EXPECT_EQ(apply_adjustment(s), kClocksSet);
  EXPECT_GT(pc.true_time() - start, 9.3);
  const DosTime t = pc.clock->read_dos_time();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
}

TEST(ApplyAdjustment, RefusesDatesOutsideTheDosRange) {
  for (const double amount : {-20.0 * 365 * 86400, 102.0 * 365 * 86400, 1e300, double{NAN}}) {
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.system_type = 1.0;
    s.history_enabled = -1;
    s.display_offset = amount;
    pc.keys.type(" ");
    EXPECT_EQ(apply_adjustment(s), kDateRefused) << amount;
    EXPECT_EQ(s.display_offset, 0.0);
    EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
    EXPECT_EQ(pc.history(), "");
    EXPECT_EQ(row(pc, 22), "");  // the warning is blanked again after the key
    EXPECT_EQ(row(pc, 23), "Press any key to continue...");
    EXPECT_TRUE(pc.keys.empty());
  }
}

TEST(AutomaticAdjustment, InAutoModeACorrectionOutOfRangeEndsTheRunWithNothingStored) {
  TestPc pc(no_rtc(sim_at(2099, 12, 31, 12, 0, 0.0)));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.system_type = 2.0;
  s.adjustment_factor = 1.0;
  s.adjustment_anchor = clock_value_now(pc) - 86400.0;  // a whole day to add: into 2100
  EXPECT_THROW(automatic_adjustment(s), AutoModeDateRefused);
  EXPECT_EQ(row(pc, 24), "The date would be out of 1980 to 2099 range. No clock adjustment made.");
  EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
  EXPECT_FALSE(std::filesystem::exists(s.data_file_path));
}

// The correction lands in the first hour of 1980 on a clock keeping daylight time, and the change
// back to standard time would take it into 1979: the correction stands and is booked, and the
// run says that the change was not made (exit status 2, not "no clock adjustment made").
TEST(AutomaticAdjustment, AChangeOfTimeOutOfRangeAfterTheCorrectionLeavesTheCorrectionBooked) {
  SimNewOptions o = no_rtc(sim_at(1979, 12, 31, 23, 30, 0.0));
  o.dos_offset = 3600;  // 1980-01-01 00:30 daylight time
  TestPc pc(o);
  Session& s = *pc.session;
  s.auto_mode = true;
  s.system_type = 2.0;
  s.clock_mode = time_mode::kDaylight;
  s.force_dst_change = true;
  s.adjustment_factor = 1000.0;
  s.adjustment_anchor = clock_value_now(pc) - 86400.0;
  EXPECT_EQ(start_from_colours(s, [](Session&) { return -1; }), kExitPartlyDone);
  EXPECT_NEAR(pc.dos_error(), 3600.0 + 86.4, 0.06);
  EXPECT_EQ(s.clock_mode, time_mode::kDaylight);
  EXPECT_EQ(row(pc, 22), "The date would be out of 1980 to 2099 range. The time mode was not changed.");
  EXPECT_EQ(row(pc, 23), "The system clock has been adjusted by TICKSMITH.");
  EXPECT_EQ(row(pc, 24), "The amount of system clock adjustment was 86.4 seconds.");
  PersistentState stored;
  load_data_file(s.data_file_path, stored);
  EXPECT_NEAR(stored.adjustment_anchor, clock_value_now(pc), 0.06);
  EXPECT_NEAR(stored.last_adjustment, 86.4, 1e-6);
  EXPECT_EQ(stored.clock_mode, time_mode::kDaylight);
  EXPECT_TRUE(stored.force_dst_change);
}

TEST(ApplyAdjustment, StoppedRtcIsLeftAloneAndTheDosClockStillMoves) {
  SimNewOptions o = sim_at(1998, 11, 5, 14, 5, 3.0);
  o.rtc_stopped = true;
  TestPc pc(o);
  Session& s = *pc.session;
  s.rtc_present = true;
  s.system_type = 2.0;
  s.dos_ahead_of_rtc = 0.5;
  s.display_offset = 3.25;
  const double start = pc.true_time();
  EXPECT_EQ(apply_adjustment(s), kClocksSet);
  EXPECT_LT(pc.true_time() - start, kRtcSecondTimeout + 0.5);
  EXPECT_NEAR(pc.dos_error(), 3.25, 0.06);
  EXPECT_EQ(s.display_offset, 3.25);
  EXPECT_EQ(s.dos_ahead_of_rtc, 0.5);
  EXPECT_EQ(row(pc, 1), "The real-time clock is not running; it was left as it is.");
}

// The host refuses to set its clock without the right to do so.
class RefusingClock : public SimClock {
 public:
  using SimClock::SimClock;
  int16_t set_dos_date(int16_t, int16_t, int16_t) override { return kDosRejected; }
  std::string last_set_failure() const override { return "not permitted"; }
};

// An RTC whose driver fails the write.
class FailingRtcClock : public SimClock {
 public:
  using SimClock::SimClock;
  void set_rtc_time(const RtcTimeRegisters&) override { failure_ = "input/output error"; }
  std::string last_set_failure() const override { return failure_; }

 private:
  std::string failure_;
};

TEST(ApplyAdjustment, AnRtcThatRefusesTheWriteLeavesTheAmountToTheDosClock) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  pc.use_clock(std::make_unique<FailingRtcClock>(pc.state_path));
  Session& s = *pc.session;
  s.rtc_present = true;
  s.system_type = 2.0;
  s.dos_ahead_of_rtc = 0.5;
  s.display_offset = 7.25;
  const double rtc_before = pc.rtc_error();
  EXPECT_EQ(apply_adjustment(s), kClocksSet);
  EXPECT_NEAR(pc.rtc_error(), rtc_before, 0.01);
  EXPECT_NEAR(pc.dos_error(), 7.25, 0.06);
  EXPECT_EQ(s.display_offset, 7.25);
  EXPECT_EQ(s.dos_ahead_of_rtc, 0.5);
  EXPECT_EQ(row(pc, 1), "The real-time clock was not set: input/output error.");
}

TEST(AutomaticAdjustment, ARefusedSetBooksNothingAndWritesNoHistory) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  pc.use_clock(std::make_unique<RefusingClock>(pc.state_path));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.system_type = 2.0;
  s.history_enabled = -1;
  s.adjustment_factor = 86400.0;
  s.adjustment_anchor = clock_value_now(pc) - 86400.0;
  const PersistentState before = s;
  EXPECT_FALSE(automatic_adjustment(s));
  EXPECT_EQ(s.adjustment_anchor, before.adjustment_anchor);
  EXPECT_EQ(s.accumulated_adjustment, before.accumulated_adjustment);
  EXPECT_EQ(s.last_adjustment, before.last_adjustment);
  EXPECT_EQ(pc.history(), "");
  EXPECT_EQ(row(pc, 2), "The clock was not set: not permitted.");
}

TEST(AutomaticAdjustment, Type2AppliesElapsedOverFactorAndRestartsTheInterval) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.system_type = 2.0;
  s.adjustment_factor = 86400.0;
  s.measurement_start = 1000.0;
  s.measurement_end = 2000.0;
  s.accumulated_adjustment = 1.0;
  s.adjustment_anchor = clock_value_now(pc) - 216000.0;  // 2.5 days ago
  EXPECT_TRUE(automatic_adjustment(s));
  EXPECT_NEAR(pc.dos_error(), 2.5, 0.06);
  EXPECT_NEAR(s.last_adjustment, 2.5, 1e-6);
  EXPECT_NEAR(s.measurement_start, 1002.5, 1e-6);
  EXPECT_NEAR(s.measurement_end, 2002.5, 1e-6);
  EXPECT_NEAR(s.accumulated_adjustment, 3.5, 1e-6);
  EXPECT_NEAR(s.adjustment_anchor, clock_value_now(pc), 0.06);
  EXPECT_EQ(s.display_offset, 0.0);
  EXPECT_EQ(row(pc, 1), "The system clock has been adjusted by TICKSMITH.");
  EXPECT_EQ(row(pc, 2), "The amount of system clock adjustment was 2.5 seconds.");
}

TEST(AutomaticAdjustment, Type1ResetsFromTheBatteryClockAndAppliesTheWholeCorrection) {
  SimNewOptions o = no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0));
  o.dos_offset = 30.0;  // the DOS clock is off; the battery clock is right
  TestPc pc(o);
  Session& s = *pc.session;
  s.auto_mode = true;
  s.system_type = 1.0;
  s.battery_clock_command = "getclock" + std::string(24, ' ');
  s.adjustment_factor = -43200.0;
  s.adjustment_anchor = 12.0;
  s.measurement_start = clock_value_now(pc) - 30.0 - 864000.0;  // battery reading ten days ago
  EXPECT_TRUE(automatic_adjustment(s));
  ASSERT_EQ(pc.command_processor->commands.size(), 1u);
  EXPECT_EQ(pc.command_processor->commands[0], s.battery_clock_command);
  EXPECT_EQ(pc.command_processor->time_limits[0], kBatteryCommandTimeLimit);
  EXPECT_NEAR(pc.dos_error(), -8.0, 0.06);
  EXPECT_NEAR(s.accumulated_adjustment, -8.0, 1e-6);
  EXPECT_NEAR(s.last_adjustment, -8.0, 1e-6);
  EXPECT_EQ(s.adjustment_anchor, 12.0);
  EXPECT_EQ(row(pc, 2), "The amount of system clock adjustment was -20.0 plus 12.0 seconds.");
}

TEST(AutomaticAdjustment, WithoutMeasurementAppliesPracticallyNothingAndLogsIt) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.system_type = 1.0;
  s.history_enabled = -1;
  EXPECT_TRUE(automatic_adjustment(s));
  EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
  const std::string h = pc.history();
  // The amount (about 2.1E-289 s: the whole clock value over 1E+300) is 0 as a 32-bit float.
  EXPECT_EQ(h, " 1998- 11- 5   14: 5: 3      0             1D+300       Auto\r\n");
  EXPECT_EQ(h.substr(h.size() - 6), "Auto\r\n");
}

TEST(AutomaticAdjustment, HistoryThatCannotBeWrittenIsReportedAndTheChangeStands) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.system_type = 2.0;
  s.history_enabled = 1;
  s.history_file_path = pc.directory + "/missing/history.tks";
  s.adjustment_factor = 86400.0;
  s.adjustment_anchor = clock_value_now(pc) - 86400.0;
  EXPECT_TRUE(automatic_adjustment(s));
  EXPECT_NEAR(pc.dos_error(), 1.0, 0.06);
  EXPECT_EQ(row(pc, 2), "History not recorded: " + s.history_file_path + ": path not found.");
}

// The data file holds a clock change the moment the clocks were set, booked and all: a run that
// ends then (killed, or an interactive session never quit) cannot apply the same span again.
TEST(AutomaticAdjustment, TheBookingIsInTheDataFileAsSoonAsTheClocksAreSet) {
  for (const bool with_rtc : {false, true}) {
    SCOPED_TRACE(with_rtc ? "type 2 with an RTC" : "type 2 without an RTC");
    TestPc pc(with_rtc ? sim_at(1998, 11, 5, 14, 5, 3.0) : no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.rtc_present = with_rtc;
    s.auto_mode = true;
    s.system_type = 2.0;
    s.adjustment_factor = 86400.0;
    s.adjustment_anchor = clock_value_now(pc) - 216000.0;
    ASSERT_TRUE(automatic_adjustment(s));
    PersistentState stored;
    load_data_file(s.data_file_path, stored);
    EXPECT_EQ(stored.adjustment_anchor, s.adjustment_anchor);  // read after the set
    EXPECT_EQ(stored.last_adjustment, s.last_adjustment);
    EXPECT_EQ(stored.accumulated_adjustment, s.accumulated_adjustment);
    EXPECT_EQ(stored.dos_ahead_of_rtc, s.dos_ahead_of_rtc);
    for (const auto& entry : std::filesystem::directory_iterator(pc.directory)) {
      EXPECT_EQ(entry.path().filename().string().find("tksdata.dat.tmp"), std::string::npos) << "left behind";
    }
  }
}

TEST(ApplyAdjustment, ADataFileThatCannotBePreparedSetsNoClock) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  Session& s = *pc.session;
  s.data_file_path = pc.directory + "/missing/tksdata.dat";
  s.history_label = "F2";
  s.history_enabled = -1;
  s.display_offset = 12.0;
  const PersistentState before = s;
  EXPECT_EQ(adjust_and_count(s), kNotBooked);
  EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
  EXPECT_EQ(s.accumulated_adjustment, before.accumulated_adjustment);
  EXPECT_EQ(s.display_offset, 0.0);
  EXPECT_EQ(pc.history(), "");
  EXPECT_EQ(row(pc, 1).rfind("The clock was not set: the data file cannot be written (", 0), 0u) << row(pc, 1);
}

// The whole correction of a type-1 system is applied to the DOS clock as the battery clock set
// it; when the command failed, the DOS clock is wherever it was, and nothing may be applied.
TEST(AutomaticAdjustment, AFailedBatteryClockCommandMeansNoAdjustment) {
  for (const bool auto_mode : {true, false}) {
    SCOPED_TRACE(auto_mode ? "Auto mode" : "Utilities item");
    SimNewOptions o = no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0));
    o.dos_offset = 30.0;
    TestPc pc(o);
    Session& s = *pc.session;
    s.auto_mode = auto_mode;
    s.system_type = 1.0;
    s.adjustment_factor = -43200.0;
    s.measurement_start = clock_value_now(pc) - 864000.0;
    s.battery_clock_command = "getclock" + std::string(24, ' ');
    pc.command_processor->outcome = {CommandOutcome::Kind::kExited, 3};
    const PersistentState before = s;
    EXPECT_FALSE(automatic_adjustment(s));
    EXPECT_NEAR(pc.dos_error(), 30.0, 0.06);
    EXPECT_EQ(s.accumulated_adjustment, before.accumulated_adjustment);
    EXPECT_EQ(s.last_adjustment, before.last_adjustment);
    EXPECT_FALSE(std::filesystem::exists(s.data_file_path));
    EXPECT_EQ(row(pc, 2), "The battery-clock command failed (exit status 3). No clock adjustment made.");
  }
}

// The new interval starts at the instant the amount was computed, on the corrected clock: the
// seconds the run then waits for the RTC belong to the next interval, not to none.
TEST(AutomaticAdjustment, TheNewIntervalStartsWhereTheAmountWasComputed) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.rtc_present = true;
  s.auto_mode = true;
  s.system_type = 2.0;
  s.adjustment_factor = 86400.0;
  const ClockValue old_anchor = clock_value_now(pc) - 216000.0;
  s.adjustment_anchor = old_anchor;
  ASSERT_TRUE(automatic_adjustment(s));
  // From the old anchor to the computation: amount x factor; then the amount itself.
  const double interval = s.adjustment_anchor - old_anchor - s.last_adjustment;
  EXPECT_NEAR(interval / s.adjustment_factor, s.last_adjustment, 1e-9);
  EXPECT_LT(s.adjustment_anchor, clock_value_now(pc) - 0.5);  // the run waited for the RTC after that
}

// A blank command, as a new data file has it, would only start a shell that does nothing.
TEST(AutomaticAdjustment, ABlankBatteryClockCommandStartsNothing) {
  for (const std::string& blank : {std::string(32, '\0'), std::string(32, ' ')}) {
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.auto_mode = true;
    s.system_type = 1.0;
    s.battery_clock_command = blank;
    EXPECT_TRUE(automatic_adjustment(s));
    EXPECT_TRUE(pc.command_processor->commands.empty());
  }
}

TEST(AutomaticAdjustment, ASystemTypeOtherThanOneOrTwoCorrectsNothing) {
  for (const double type : {0.0, 3.0, -1.0}) {
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.auto_mode = true;
    s.system_type = type;
    s.display_offset = 5.0;  // even an amount already pending
    EXPECT_FALSE(automatic_adjustment(s)) << type;
    EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
    EXPECT_TRUE(pc.command_processor->commands.empty());
    EXPECT_EQ(pc.screen.row_text(1) + row(pc, 2),
              "The data file says system type" + plain_number_text(type) +
                  "; run TICKSMITH to set the system type. No clock adjustment made.");
  }
}

struct BookingCase {
  const char* name;
  double type;
  bool counted;
  // Expected changes of start, end, anchor, accumulated and last for an amount of 5 s.
  double start, end, anchor, accumulated, last;
};

TEST(Measurement, CountedAndUncountedCorrectionsBookPerSystemType) {
  const BookingCase cases[] = {
      {"F2 type 1", 1.0, true, 0, 0, 0, 5, 5},
      {"F4 type 1", 1.0, false, 0, 0, 5, 5, 0},
      {"F2 type 2", 2.0, true, 5, 5, -1, 5, 5},  // anchor: the present clock value
      {"F4 type 2", 2.0, false, 5, 5, 5, 0, 0},
  };
  for (const BookingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.system_type = c.type;
    s.measurement_start = 100.0;
    s.measurement_end = 200.0;
    s.adjustment_anchor = 300.0;
    s.accumulated_adjustment = 400.0;
    s.last_adjustment = 500.0;
    s.display_offset = 5.0;
    if (c.counted) {
      EXPECT_EQ(adjust_and_count(s), kClocksSet);
    } else {
      adjust_uncounted(s);
    }
    EXPECT_EQ(s.measurement_start, 100.0 + c.start);
    EXPECT_EQ(s.measurement_end, 200.0 + c.end);
    if (c.anchor < 0) {
      EXPECT_NEAR(s.adjustment_anchor, clock_value_now(pc), 0.06);
    } else {
      EXPECT_EQ(s.adjustment_anchor, 300.0 + c.anchor);
    }
    EXPECT_EQ(s.accumulated_adjustment, 400.0 + c.accumulated);
    EXPECT_EQ(s.last_adjustment, c.counted ? c.last : 500.0);
    EXPECT_EQ(s.display_offset, 0.0);
    EXPECT_NEAR(pc.dos_error(), 5.0, 0.06);
  }
}

}  // namespace
}  // namespace tks
