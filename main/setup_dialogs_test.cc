#include <gtest/gtest.h>

#include "main/setup_dialogs.h"
#include "main/test_pc.h"

namespace tks {
namespace {

std::string row(TestPc& pc, int r) {
  const std::string text = pc.screen.row_text(r);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(LongitudeDialog, ShowsTheStoredLongitudeAndTakesTheNewOne) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.records.longitude_degrees = -72.5;
  pc.screen.locate(11, 1);
  pc.screen.print("row 11 stays");
  pc.keys.type("-71.1\r");
  enter_longitude(s);
  EXPECT_TRUE(pc.keys.empty());
  EXPECT_EQ(row(pc, 11), "row 11 stays");
  EXPECT_EQ(row(pc, 12), "");
  EXPECT_EQ(row(pc, 13), "The geographic longitude of your site must be entered in decimal degrees,");
  EXPECT_EQ(row(pc, 14), "e.g. Berlin 13.4, Boston -71.1, Denver -105, San Francisco -122.6.");
  EXPECT_EQ(row(pc, 15), "");
  EXPECT_EQ(row(pc, 16), "The longitude stored now is  -72.50");
  EXPECT_EQ(row(pc, 17), "Enter new longitude or press <Enter> alone for no change:-71.1");
  EXPECT_EQ(s.records.longitude_degrees, -71.1);
}

TEST(LongitudeDialog, AClockOnLocalMeanTimeMovesWithTheSite) {
  struct Case {
    TimeMode mode;
    double clock_move;
  } cases[] = {{time_mode::kLocalMean, 1.4 * 240}, {time_mode::kStandard, 0}, {time_mode::kUniversal, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.records.clock_mode = c.mode;
    s.records.longitude_degrees = -72.5;
    s.records.history_enabled = true;
    const double before = pc.dos_error();
    pc.keys.type("-71.1\r");
    enter_longitude(s);
    EXPECT_NEAR(pc.dos_error() - before, c.clock_move, 0.06);
    EXPECT_EQ(s.records.longitude_degrees, -71.1);
    EXPECT_EQ(s.display_offset, 0.0);
    // The history line says what moved the clock.
    EXPECT_EQ(pc.history().find("Longitude\r\n") != std::string::npos, c.clock_move != 0);
  }
}

TEST(TimeZoneDialog, ShowsTheZoneThroughItsMaskAndNeverMovesTheClock) {
  struct Case {
    double stored;
    const char* shown;
    const char* entry;
    double taken;
  } cases[] = {
      {12.75, "The time zone selected now is  12.75", "-5", -5},
      {-5, "The time zone selected now is  -5.00", "12.75", 12.75},
      {0, "The time zone selected now is   0.00", "east", 0},  // not a number: 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.records.time_zone_hours = c.stored;
    const double before = pc.dos_error();
    pc.keys.type(std::string(c.entry) + "\r");
    enter_time_zone(s);
    EXPECT_EQ(row(pc, 13), "Time zone is the number of hours to be added to Universal to get the local time.");
    EXPECT_EQ(row(pc, 14), "E.g.: U.S.Eastern time zone is -5, Pacific is -8, Central European is 1,");
    EXPECT_EQ(row(pc, 15), "      Chatham Islands (N. Z.) is 12.75 .");
    EXPECT_EQ(row(pc, 16), "");
    EXPECT_EQ(row(pc, 17), c.shown);
    EXPECT_EQ(row(pc, 18), "Enter new time zone or press <Enter> alone for no change:" + std::string(c.entry));
    EXPECT_EQ(s.records.time_zone_hours, c.taken);
    EXPECT_NEAR(pc.dos_error(), before, 1e-9);
  }
}

TEST(SetupDialogs, EnterAloneChangesNothingAndSaysSoForASecond) {
  struct Case {
    void (*dialog)(Session&);
    int message_row;
  } cases[] = {{enter_longitude, 18}, {enter_time_zone, 19}, {enter_battery_clock_command, 18}};
  for (const Case& c : cases) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.records.clock_mode = time_mode::kLocalMean;
    s.records.longitude_degrees = 13.4;
    s.records.time_zone_hours = 1;
    s.records.battery_clock_command = "getclock";
    const double before = pc.true_time();
    pc.keys.type("\r");
    c.dialog(s);
    EXPECT_EQ(row(pc, c.message_row), "No change made.");
    EXPECT_NEAR(pc.true_time() - before, 1.0, 0.01);
    EXPECT_EQ(s.records.longitude_degrees, 13.4);
    EXPECT_EQ(s.records.time_zone_hours, 1);
    EXPECT_EQ(s.records.battery_clock_command, "getclock");
  }
}

TEST(BatteryCommandDialog, ShowsTheCommandWithoutItsPaddingAndStoresTheEntry) {
  struct Case {
    std::string stored;
    const char* shown;
  } cases[] = {
      {std::string(32, '\0'), "The command stored now is ''."},  // a new data file
      {"c:\\bat\\getclock /s" + std::string(14, ' '), "The command stored now is 'c:\\bat\\getclock /s'."},
  };
  for (const Case& c : cases) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.records.battery_clock_command = c.stored;
    pc.keys.type("  /usr/local/bin/rtc-to-dos  \r");
    enter_battery_clock_command(s);
    EXPECT_EQ(row(pc, 13), "You can enter now and store the command that is used to retrieve the battery");
    EXPECT_EQ(row(pc, 14), "clock on type 1 systems. This can include drive and path and be up to 32");
    EXPECT_EQ(row(pc, 15), "characters long.");
    EXPECT_EQ(row(pc, 16), c.shown);
    // The prompt and the entry as typed run on into row 18.
    EXPECT_EQ(row(pc, 17) + row(pc, 18),
              "Enter new command or press <Enter> alone for no change :  /usr/local/bin/rtc-to-dos");
    EXPECT_EQ(s.records.battery_clock_command, "/usr/local/bin/rtc-to-dos");
  }
}

TEST(BatteryCommandDialog, RefusesACommandTheDataFileCannotHoldWhole) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.records.battery_clock_command = "getclock";
  const std::string fits(32, 'a');
  pc.keys.type(fits + "a\r");
  enter_battery_clock_command(s);
  EXPECT_EQ(row(pc, 19), "The command is longer than 32 characters. No change made.");  // the entry wrapped
  EXPECT_EQ(s.records.battery_clock_command, "getclock");

  pc.keys.type(fits + "\r");
  enter_battery_clock_command(s);
  EXPECT_EQ(s.records.battery_clock_command, fits);
}

TEST(ColourDialog, EverySampleIsDrawnInTheColoursItNames) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  pc.screen.set_colour(10, 1);
  pc.keys.type("\r");
  select_colour_scheme(s);
  for (int background = 0; background <= 7; ++background) {
    for (int foreground = 0; foreground <= 15; ++foreground) {
      SCOPED_TRACE(testing::Message() << foreground << " on " << background);
      const int r = 2 * background + (foreground >= 8 ? 2 : 1);
      const int column = foreground % 8 * 10 + 1;
      const std::string number = std::to_string(foreground * 100 + background);
      EXPECT_EQ(pc.screen.row_text(r).substr(static_cast<size_t>(column - 1), 10),
                std::string(10 - number.size(), '*') + number);
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(pc.screen.cell(r, column + i).attribute, background << 4 | foreground);
      }
    }
  }
  EXPECT_EQ(pc.screen.row_text(5).substr(10, 10), "*******102");  // blue on green
  EXPECT_EQ(pc.screen.row_text(1).substr(0, 10), "*********0");   // black on black
}

TEST(ColourDialog, ShowsThePresentSchemeAndTakesTheNewNumber) {
  struct Case {
    const char* entry;
    double scheme;
  } cases[] = {{"1407", 1407}, {"712", 712}, {"", 1001}, {"blue", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.text_foreground = 10;
    s.text_background = 1;
    pc.screen.set_colour(10, 1);
    pc.keys.type(std::string(c.entry) + "\r");
    select_colour_scheme(s);
    EXPECT_TRUE(pc.keys.empty());
    EXPECT_EQ(row(pc, 17), "");
    EXPECT_EQ(row(pc, 18), "The present color scheme number is  1001 .");
    EXPECT_EQ(row(pc, 19), "Select desired apearance from the sampler and enter");
    std::string prompt = "the number for new colors or press <Enter> alone for no change: " + std::string(c.entry);
    EXPECT_EQ(row(pc, 20), prompt.erase(prompt.find_last_not_of(' ') + 1));
    // The dialog's own text is back in the program's colours.
    EXPECT_EQ(pc.screen.cell(18, 1).attribute, 0x1A);
    EXPECT_EQ(pc.screen.cell(25, 80).attribute, 0x1A);
    EXPECT_EQ(s.records.colour_scheme, c.scheme);
  }
}

TEST(HistoryRecording, FlipsWithTheTksDirectoryAndIsRefusedWithoutIt) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  toggle_history_recording(s);
  EXPECT_TRUE(s.records.history_enabled);
  toggle_history_recording(s);
  EXPECT_FALSE(s.records.history_enabled);
  EXPECT_TRUE(pc.keys.empty());

  s.tks_directory.clear();
  pc.keys.type("x");
  toggle_history_recording(s);
  EXPECT_TRUE(pc.keys.empty());
  EXPECT_FALSE(s.records.history_enabled);
  EXPECT_EQ(row(pc, 13), "The environment variable tks must be defined to enable recording of history.");
  EXPECT_EQ(row(pc, 14), "Press any key to continue...");
}

}  // namespace
}  // namespace tks
