#include <gtest/gtest.h>

#include "main/test_pc.h"
#include "main/travel.h"

namespace tks {
namespace {

std::string row(TestPc& pc, int r) {
  const std::string text = pc.screen.row_text(r);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(TravelAcrossZones, MovesTheZoneRoundTheGlobeAndTheClockByTheHoursAndTheDateLine) {
  struct Case {
    double zone;
    const char* lines;
    const char* date_line;
    double new_zone;
    double clock_move;
  } cases[] = {
      {9, "7", "E", -8, 7 * 3600.0 - 86400.0},
      {9, "7", "e", -8, 7 * 3600.0 - 86400.0},  // the answer is upper-cased
      {-5, "-9", "anything", 10, -32400},
      {12, "1", "W", 13, 3600 + 86400.0},  // 13 is a zone of its own
      {-12, "-1", "", -13, -3600},
      {3, "0", "W", 3, 86400},
      {0, "2", "east", 2, 7200},  // only a single letter counts
      {0, "0.5", "", 0.5, 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.lines << " " << c.date_line);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.records.time_zone_hours = c.zone;
    s.records.history_enabled = true;
    s.history_label = "Travel";
    s.display_offset = 5.0;  // whatever the display showed is replaced by the shift
    const double before = pc.dos_error();
    pc.keys.type(std::string(c.lines) + "\r" + c.date_line + "\r");
    travel_across_zones(s);
    EXPECT_TRUE(pc.keys.empty());
    EXPECT_EQ(s.records.time_zone_hours, c.new_zone);
    EXPECT_NEAR(pc.dos_error() - before, c.clock_move, 0.06);
    EXPECT_EQ(s.display_offset, 0.0);
    EXPECT_NE(pc.history().find("Travel\r\n"), std::string::npos);
  }
}

TEST(TravelAcrossZones, AsksForTheLinesAndTheDateLine) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  pc.keys.type("x\r3\rE\r");  // not a number: asked again
  travel_across_zones(s);
  EXPECT_EQ(row(pc, 12), "Adjust for crossing time zone lines. Travelling westward enter negative,");
  EXPECT_EQ(row(pc, 13), "travelling eastward enter positive number.");
  EXPECT_EQ(row(pc, 14), "Enter the number of time zone lines crossed: x");
  EXPECT_EQ(row(pc, 15), "Redo from start");
  EXPECT_EQ(row(pc, 16), "Enter the number of time zone lines crossed: 3");
  EXPECT_EQ(row(pc, 17), "Crossed date line?");
  EXPECT_EQ(row(pc, 18), "Answer E(astward), W(estward) or anything else for negative :E");
  EXPECT_EQ(s.records.time_zone_hours, 3.0);
}

TEST(TravelAcrossZones, NoShiftLeavesTheClockAndThePendingOffset) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.records.history_enabled = true;
  s.display_offset = 5.0;
  const double before = pc.dos_error();
  pc.keys.type("\rno\r");  // Enter alone is 0 lines
  travel_across_zones(s);
  EXPECT_EQ(s.display_offset, 5.0);
  EXPECT_NEAR(pc.dos_error(), before, 1e-9);
  EXPECT_EQ(pc.history(), "");
}

TEST(TravelAcrossZones, AClockOnUniversalOrLocalMeanTimeStaysWhereItIs) {
  for (const TimeMode mode : {time_mode::kUniversal, time_mode::kLocalMean}) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.records.clock_mode = mode;
    s.records.time_zone_hours = -5;
    s.display_offset = 5.0;
    const double before = pc.dos_error();
    pc.keys.type("3\rW\r");
    travel_across_zones(s);
    EXPECT_EQ(s.records.time_zone_hours, -2.0);
    EXPECT_EQ(s.display_offset, 5.0);
    EXPECT_NEAR(pc.dos_error(), before, 1e-9);
  }
}

TEST(TravelAcrossZones, TheShiftIsUncountedSoTheMeasurementStands) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.records.system_type = SystemType::kType2;
  s.records.measurement_start = 1000.0;
  s.records.accumulated_adjustment = 4.0;
  pc.keys.type("-3\r\r");
  travel_across_zones(s);
  // The measurement's times move with the clock; the counted corrections do not grow.
  EXPECT_NEAR(s.records.measurement_start, 1000.0 - 10800.0, 1e-6);
  EXPECT_EQ(s.records.accumulated_adjustment, 4.0);
}

}  // namespace
}  // namespace tks
