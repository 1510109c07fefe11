#include <gtest/gtest.h>

#include "main/data_file_info.h"
#include "main/test_pc.h"

namespace tks {
namespace {

// The clock value of a local date and time.
ClockValue clock_value(int year, int month, int day, int hour, int minute, double second) {
  return day_number_of(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

TEST(DataFileInfo, ANewType2FileShowsDayZeroAndTheFactorInExponentForm) {
  for (const bool rtc : {true, false}) {
    SCOPED_TRACE(rtc ? "with an RTC" : "without an RTC");
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    create_data_file(s.data_file_path, true);
    load_data_file(s.data_file_path, s.records);
    s.rtc_present = rtc;
    const std::string before = read_whole_file(s.data_file_path);
    pc.keys.type("x");
    show_data_file_info(s);
    EXPECT_TRUE(pc.keys.empty());
    std::vector<std::string> expected = {
        "Initial clock measurement date and time (F5): -4713-11-24  0:0:0",
        "",
        "Most recent clock measurement date and time (F8): -4713-11-24  0:0:0",
        "and accumulated adjustments :  0",
        "",
        "Last adjustment date, time and amount: -4713-11-24  0:0:0   0",
        "",
    };
    if (rtc) {
      expected.push_back("At that time DOS clock was ahead of BIOS clock by  0");
      expected.push_back("");
    }
    expected.push_back("The adjustment factor is:  1D+300");
    expected.push_back("");
    expected.push_back("Press any key to continue...");
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(trimmed_row(pc, 12 + static_cast<int>(i)), expected[i]) << i;
    EXPECT_EQ(trimmed_row(pc, 12 + static_cast<int>(expected.size())), "");
    store_data_file(s.data_file_path, s.records);
    EXPECT_EQ(read_whole_file(s.data_file_path), before);  // nothing was changed by looking
  }
}

TEST(DataFileInfo, Type2ShowsTheRecordsRoundedAsTheMasksHaveThem) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.records.system_type = SystemType::kType2;
  s.rtc_present = true;
  s.records.measurement_start = clock_value(1998, 10, 1, 8, 0, 0.0);
  s.records.measurement_end = clock_value(1998, 11, 3, 14, 5, 9.25);
  s.records.accumulated_adjustment = -1234.56;
  s.records.adjustment_anchor = clock_value(1998, 11, 5, 0, 0, 59.996);  // shown as 0:1:0
  s.records.last_adjustment = 2.25;
  s.records.dos_ahead_of_rtc = 0.456;
  s.records.adjustment_factor = -86400.5;
  pc.keys.type("x");
  show_data_file_info(s);
  EXPECT_EQ(trimmed_row(pc, 12), "Initial clock measurement date and time (F5): 1998-10-1  8:0:0");
  EXPECT_EQ(trimmed_row(pc, 14), "Most recent clock measurement date and time (F8): 1998-11-3  14:5:9");
  EXPECT_EQ(trimmed_row(pc, 15), "and accumulated adjustments : -1,234.6");
  EXPECT_EQ(trimmed_row(pc, 17), "Last adjustment date, time and amount: 1998-11-5  0:1:0  2.3");
  EXPECT_EQ(trimmed_row(pc, 19), "At that time DOS clock was ahead of BIOS clock by 0.46");
  EXPECT_EQ(trimmed_row(pc, 21), "The adjustment factor is: -86,400");  // rounded half upward
  EXPECT_EQ(s.records.accumulated_adjustment, -1234.56);                // the records keep all their digits
  EXPECT_EQ(s.records.adjustment_factor, -86400.5);
}

TEST(DataFileInfo, Type1ShowsTheMeasurementOnTheCorrectedClock) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.records.system_type = SystemType::kType1;
  s.records.measurement_start = clock_value(1998, 11, 3, 14, 5, 9.0);
  s.records.measurement_end = clock_value(1998, 12, 31, 23, 59, 47.0);
  s.records.accumulated_adjustment = 12.5;
  s.records.adjustment_anchor = 3.25;
  s.records.adjustment_factor = 43200.0;
  pc.keys.type("x");
  show_data_file_info(s);
  const char* expected[] = {
      "The system clock accuracy measurement started (F5) on 1998-11-3 at 14:5:21",
      "The adjustment made when measurement started: 3.3",
      "",
      "The most recent adjustment factor calculated (F8) on 1998-12-31 at 23:59:59",
      "The adjustment factor is: 43,200",
      "",
      "All adjustments made during this session: 12.5",
      "",
      "Press any key to continue...",
  };
  for (int i = 0; i < 9; ++i) EXPECT_EQ(trimmed_row(pc, 12 + i), expected[i]) << i;
}

TEST(DataFileInfo, AnUnknownSystemTypeShowsOnlyTheKeyPrompt) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.records.system_type = SystemType::kUnknown;
  s.records.unnamed_system_type = 3.0;
  pc.screen.locate(20, 1);
  pc.screen.print("earlier text");
  pc.keys.type("x");
  show_data_file_info(s);
  EXPECT_EQ(trimmed_row(pc, 12), "");
  EXPECT_EQ(trimmed_row(pc, 13), "Press any key to continue...");
  EXPECT_EQ(trimmed_row(pc, 20), "");  // rows 12 to 25 were blanked
}

}  // namespace
}  // namespace tks
