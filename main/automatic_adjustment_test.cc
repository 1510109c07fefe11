#include "main/automatic_adjustment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/number_text.h"
#include "main/start.h"
#include "main/test_pc.h"
#include "platform/clock_routines.h"

namespace tks {
namespace {

TEST(AutomaticAdjustment, InAutoModeACorrectionOutOfRangeEndsTheRunWithNothingStored) {
  TestPc pc(no_rtc(sim_at(2099, 12, 31, 12, 0, 0.0)));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.records.system_type = SystemType::kType2;
  s.records.adjustment_factor = 1.0;
  s.records.adjustment_anchor = clock_value_now(pc) - 86400.0;  // a whole day to add: into 2100
  EXPECT_EQ(start_from_colours(s, [](Session&) { return -1; }), kExitNothingDone);
  EXPECT_EQ(trimmed_row(pc, 24), "The date would be out of 1980 to 2099 range. No clock adjustment made.");
  EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
  EXPECT_FALSE(std::filesystem::exists(s.data_file_path));
  EXPECT_FALSE(s.something_not_done);
}

TEST(AutomaticAdjustment, AChangeOfTimeOutOfRangeAfterTheCorrectionLeavesTheCorrectionBooked) {
  SimNewOptions o = no_rtc(sim_at(1979, 12, 31, 23, 30, 0.0));
  o.dos_offset = 3600;  // 1980-01-01 00:30 daylight time
  TestPc pc(o);
  Session& s = *pc.session;
  s.auto_mode = true;
  s.records.system_type = SystemType::kType2;
  s.records.clock_mode = time_mode::kDaylight;
  s.records.force_dst_change = true;
  s.records.adjustment_factor = 1000.0;
  s.records.adjustment_anchor = clock_value_now(pc) - 86400.0;
  EXPECT_EQ(start_from_colours(s, [](Session&) { return -1; }), kExitPartlyDone);
  EXPECT_NEAR(pc.dos_error(), 3600.0 + 86.4, 0.06);
  EXPECT_EQ(s.records.clock_mode, time_mode::kDaylight);
  EXPECT_EQ(trimmed_row(pc, 22), "The date would be out of 1980 to 2099 range. The time mode was not changed.");
  EXPECT_EQ(trimmed_row(pc, 23), "The system clock has been adjusted by TICKSMITH.");
  EXPECT_EQ(trimmed_row(pc, 24), "The amount of system clock adjustment was 86.4 seconds.");
  PersistentState stored;
  load_data_file(s.data_file_path, stored);
  EXPECT_NEAR(stored.adjustment_anchor, clock_value_now(pc), 0.06);
  EXPECT_NEAR(stored.last_adjustment, 86.4, 1e-6);
  EXPECT_EQ(stored.clock_mode, time_mode::kDaylight);
  EXPECT_TRUE(stored.force_dst_change);
}

TEST(AutomaticAdjustment, ARefusedSetBooksNothingAndWritesNoHistory) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  pc.use_clock(std::make_unique<RefusingClock>(pc.state_path));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.records.system_type = SystemType::kType2;
  s.records.history_enabled = true;
  s.records.adjustment_factor = 86400.0;
  s.records.adjustment_anchor = clock_value_now(pc) - 86400.0;
  const PersistentState before = s.records;
  EXPECT_FALSE(automatic_adjustment(s));
  EXPECT_EQ(s.records.adjustment_anchor, before.adjustment_anchor);
  EXPECT_EQ(s.records.accumulated_adjustment, before.accumulated_adjustment);
  EXPECT_EQ(s.records.last_adjustment, before.last_adjustment);
  EXPECT_EQ(pc.history(), "");
  EXPECT_EQ(trimmed_row(pc, 2), "The clock was not set: not permitted.");
}

TEST(AutomaticAdjustment, Type2AppliesElapsedOverFactorAndRestartsTheInterval) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.records.system_type = SystemType::kType2;
  s.records.adjustment_factor = 86400.0;
  s.records.measurement_start = 1000.0;
  s.records.measurement_end = 2000.0;
  s.records.accumulated_adjustment = 1.0;
  s.records.adjustment_anchor = clock_value_now(pc) - 216000.0;  // 2.5 days ago
  EXPECT_TRUE(automatic_adjustment(s));
  EXPECT_NEAR(pc.dos_error(), 2.5, 0.06);
  EXPECT_NEAR(s.records.last_adjustment, 2.5, 1e-6);
  EXPECT_NEAR(s.records.measurement_start, 1002.5, 1e-6);
  EXPECT_NEAR(s.records.measurement_end, 2002.5, 1e-6);
  EXPECT_NEAR(s.records.accumulated_adjustment, 3.5, 1e-6);
  EXPECT_NEAR(s.records.adjustment_anchor, clock_value_now(pc), 0.06);
  EXPECT_EQ(s.display_offset, 0.0);
  EXPECT_EQ(trimmed_row(pc, 1), "The system clock has been adjusted by TICKSMITH.");
  EXPECT_EQ(trimmed_row(pc, 2), "The amount of system clock adjustment was 2.5 seconds.");
}

TEST(AutomaticAdjustment, Type1ResetsFromTheBatteryClockAndAppliesTheWholeCorrection) {
  SimNewOptions o = no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0));
  o.dos_offset = 30.0;  // the DOS clock is off; the battery clock is right
  TestPc pc(o);
  Session& s = *pc.session;
  s.auto_mode = true;
  s.records.system_type = SystemType::kType1;
  s.records.battery_clock_command = "getclock" + std::string(24, ' ');
  s.records.adjustment_factor = -43200.0;
  s.records.adjustment_anchor = 12.0;
  s.records.measurement_start = clock_value_now(pc) - 30.0 - 864000.0;  // battery reading ten days ago
  EXPECT_TRUE(automatic_adjustment(s));
  ASSERT_EQ(pc.command_processor->commands.size(), 1u);
  EXPECT_EQ(pc.command_processor->commands[0], s.records.battery_clock_command);
  EXPECT_EQ(pc.command_processor->time_limits[0], kBatteryCommandTimeLimit);
  EXPECT_EQ(pc.command_processor->output_bounds, std::vector<size_t>{kBatteryCommandOutputBound});
  EXPECT_NEAR(pc.dos_error(), -8.0, 0.06);
  EXPECT_NEAR(s.records.accumulated_adjustment, -8.0, 1e-6);
  EXPECT_NEAR(s.records.last_adjustment, -8.0, 1e-6);
  EXPECT_EQ(s.records.adjustment_anchor, 12.0);
  EXPECT_EQ(trimmed_row(pc, 2), "The amount of system clock adjustment was -20.0 plus 12.0 seconds.");
}

TEST(AutomaticAdjustment, WithoutMeasurementAppliesPracticallyNothingAndLogsIt) {
  TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.5)));
  Session& s = *pc.session;
  s.auto_mode = true;
  s.records.system_type = SystemType::kType1;
  s.records.history_enabled = true;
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
  s.records.system_type = SystemType::kType2;
  s.records.history_enabled = true;
  s.history_file_path = pc.directory + "/missing/history.tks";
  s.records.adjustment_factor = 86400.0;
  s.records.adjustment_anchor = clock_value_now(pc) - 86400.0;
  EXPECT_TRUE(automatic_adjustment(s));
  EXPECT_NEAR(pc.dos_error(), 1.0, 0.06);
  EXPECT_EQ(trimmed_row(pc, 2), "History not recorded: " + s.history_file_path + ": path not found.");
}

TEST(AutomaticAdjustment, TheBookingIsInTheDataFileAsSoonAsTheClocksAreSet) {
  for (const bool with_rtc : {false, true}) {
    SCOPED_TRACE(with_rtc ? "type 2 with an RTC" : "type 2 without an RTC");
    TestPc pc(with_rtc ? sim_at(1998, 11, 5, 14, 5, 3.0) : no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.rtc_present = with_rtc;
    s.auto_mode = true;
    s.records.system_type = SystemType::kType2;
    s.records.adjustment_factor = 86400.0;
    s.records.adjustment_anchor = clock_value_now(pc) - 216000.0;
    ASSERT_TRUE(automatic_adjustment(s));
    PersistentState stored;
    load_data_file(s.data_file_path, stored);
    EXPECT_EQ(stored.adjustment_anchor, s.records.adjustment_anchor);  // read after the set
    EXPECT_EQ(stored.last_adjustment, s.records.last_adjustment);
    EXPECT_EQ(stored.accumulated_adjustment, s.records.accumulated_adjustment);
    EXPECT_EQ(stored.dos_ahead_of_rtc, s.records.dos_ahead_of_rtc);
    for (const auto& entry : std::filesystem::directory_iterator(pc.directory)) {
      EXPECT_EQ(entry.path().filename().string().find("tksdata.dat.tmp"), std::string::npos) << "left behind";
    }
  }
}

TEST(AutomaticAdjustment, AFailedBatteryClockCommandMeansNoAdjustment) {
  for (const bool auto_mode : {true, false}) {
    SCOPED_TRACE(auto_mode ? "Auto mode" : "Utilities item");
    SimNewOptions o = no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0));
    o.dos_offset = 30.0;
    TestPc pc(o);
    Session& s = *pc.session;
    s.auto_mode = auto_mode;
    s.records.system_type = SystemType::kType1;
    s.records.adjustment_factor = -43200.0;
    s.records.measurement_start = clock_value_now(pc) - 864000.0;
    s.records.battery_clock_command = "getclock" + std::string(24, ' ');
    pc.command_processor->outcome = {CommandOutcome::Kind::kExited, 3};
    const PersistentState before = s.records;
    EXPECT_FALSE(automatic_adjustment(s));
    EXPECT_NEAR(pc.dos_error(), 30.0, 0.06);
    EXPECT_EQ(s.records.accumulated_adjustment, before.accumulated_adjustment);
    EXPECT_EQ(s.records.last_adjustment, before.last_adjustment);
    EXPECT_FALSE(std::filesystem::exists(s.data_file_path));
    EXPECT_EQ(trimmed_row(pc, 2), "The battery-clock command failed (exit status 3). No clock adjustment made.");
  }
}

// What the battery-clock command wrote is in the report of an Auto mode run, made safe to show,
// with what was left out counted; whether it then succeeded or failed. The interactive screen
// shows none of it.
TEST(AutomaticAdjustment, TheBatteryClockCommandsOutputIsInTheReport) {
  const struct {
    bool auto_mode;
    bool succeeds;
  } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.auto_mode ? "Auto mode" : "Utilities item") + (c.succeeds ? "" : ", failing"));
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.auto_mode = c.auto_mode;
    s.records.system_type = SystemType::kType1;
    s.records.battery_clock_command = "getclock" + std::string(24, ' ');
    pc.command_processor->output = {"clock read\r\n\x1b[2J\tdone\xff", 12345};
    if (!c.succeeds) pc.command_processor->outcome = {CommandOutcome::Kind::kExited, 1};
    EXPECT_EQ(automatic_adjustment(s), c.succeeds);
    if (!c.auto_mode) {
      for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmed_row(pc, row).find("clock read"), std::string::npos);
      continue;
    }
    EXPECT_EQ(trimmed_row(pc, 1), "Adjusting the system clock now...");
    EXPECT_EQ(trimmed_row(pc, 2), "The battery-clock command wrote:");
    EXPECT_EQ(trimmed_row(pc, 3), "clock read");
    EXPECT_EQ(trimmed_row(pc, 4), "?[2J done?");
    EXPECT_EQ(trimmed_row(pc, 5), "(12345 bytes more of its output left out here.)");
    EXPECT_EQ(trimmed_row(pc, 6), c.succeeds ? "The system clock has been adjusted by TICKSMITH."
                                             : "The battery-clock command failed (exit status 1). No clock "
                                               "adjustment made.");
  }
}

TEST(AutomaticAdjustment, TheNewIntervalStartsWhereTheAmountWasComputed) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.rtc_present = true;
  s.auto_mode = true;
  s.records.system_type = SystemType::kType2;
  s.records.adjustment_factor = 86400.0;
  const ClockValue old_anchor = clock_value_now(pc) - 216000.0;
  s.records.adjustment_anchor = old_anchor;
  ASSERT_TRUE(automatic_adjustment(s));
  // From the old anchor to the computation: amount x factor; then the amount itself.
  const double interval = s.records.adjustment_anchor - old_anchor - s.records.last_adjustment;
  EXPECT_NEAR(interval / s.records.adjustment_factor, s.records.last_adjustment, 1e-9);
  EXPECT_LT(s.records.adjustment_anchor, clock_value_now(pc) - 0.5);  // the run waited for the RTC after that
}

// A blank command, as a new data file has it, would only start a shell that does nothing.
TEST(AutomaticAdjustment, ABlankBatteryClockCommandStartsNothing) {
  for (const std::string& blank : {std::string(32, '\0'), std::string(32, ' ')}) {
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.auto_mode = true;
    s.records.system_type = SystemType::kType1;
    s.records.battery_clock_command = blank;
    EXPECT_TRUE(automatic_adjustment(s));
    EXPECT_TRUE(pc.command_processor->commands.empty());
  }
}

TEST(AutomaticAdjustment, ASystemTypeOtherThanOneOrTwoCorrectsNothing) {
  for (const double type : {0.0, 3.0, -1.0}) {
    TestPc pc(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& s = *pc.session;
    s.auto_mode = true;
    create_data_file(s.data_file_path, false);
    DataFileImage image = DataFileImage::read(s.data_file_path);
    image.set_float(record::kSystemType, type);
    image.write(s.data_file_path);
    load_data_file(s.data_file_path, s.records);
    s.display_offset = 5.0;  // even an amount already pending
    EXPECT_FALSE(automatic_adjustment(s)) << type;
    EXPECT_NEAR(pc.dos_error(), 0.0, 0.06);
    EXPECT_TRUE(pc.command_processor->commands.empty());
    EXPECT_EQ(pc.screen.row_text(1) + trimmed_row(pc, 2),
              "The data file says system type" + plain_number_text(type) +
                  "; run TICKSMITH to set the system type. No clock adjustment made.");
  }
}

}  // namespace
}  // namespace tks
