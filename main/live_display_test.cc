#include "main/live_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "main/frame.h"
#include "main/test_pc.h"

namespace tks {
namespace {

// The code page 437 text of a row from a column on.
std::string text_at(TestPc& pc, int row, int column, int length) {
  return pc.screen.row_text(row).substr(static_cast<size_t>(column - 1), static_cast<size_t>(length));
}

// The date and time fields of a time line, with the frame's separators put in, as they read from
// column 27 to 56: "Sat   2000-1 -1     0 :0 :0 .0".
std::string time_fields(TestPc& pc, int row) {
  std::string t = text_at(pc, row, 27, 30);
  for (const int column : {37, 40}) t[static_cast<size_t>(column - 27)] = '-';
  for (const int column : {49, 52}) t[static_cast<size_t>(column - 27)] = ':';
  t[55 - 27] = '.';
  return t;
}

// One display pass on frozen time, ended by the key queued for it.
KeyCode one_pass(TestPc& pc, KeyCode key = 'x') {
  pc.keys.press(key);
  return run_display_pass(*pc.session);
}

// Waits as a keyboard would, but moves the simulated PC's frozen time on by each wait, as much as
// the display asked for: the display then meets the clock as it would in real time. A key comes
// once the true time has run for the given seconds. Each wait records the seconds and tenths the
// adjusted display showed just before it.
// A keyboard at which nobody types for a while, on a PC whose time runs: the PC's time flows with
// a host clock of the test's own, which each wait moves on by the time waited. After run_seconds
// a key comes.
class RealTimeKeyboard : public Keyboard {
 public:
  RealTimeKeyboard(TestPc& pc, double run_seconds) : pc_(pc) {
    pc.clock->pc().update([](SimState& state, double now) {
      state.time_flow = SimTimeFlow::kReal;
      state.speed = 1;
      state.true_utc = now;
      state.anchor_host = 0;
    });
    pc.use_clock(std::make_unique<SimClock>(pc.state_path, [this] { return host_now_; }));
    end_ = pc.true_time() + run_seconds;
  }
  bool poll_key(int16_t& code) override {
    if (pc_.true_time() < end_) return false;
    code = 'x';
    return true;
  }
  void wait_for_key(double seconds) override {
    if (waits.size() > 100000) throw std::runtime_error("the display never asked for a key");
    waits.push_back(seconds);
    shown.insert(text_at(pc_, 7, 53, 2) + "." + text_at(pc_, 7, 56, 1));
    host_now_ += seconds;
    // How long ago the DOS clock's last tick came, as the wait ends.
    const SimState& state = pc_.state();
    const double t = pc_.true_time();
    since_tick.push_back(sim_clock_reading(state.dos, t) - sim_dos_shown(state, t));
  }
  std::vector<double> waits;
  std::vector<double> since_tick;  // for each wait
  std::set<std::string> shown;

 private:
  TestPc& pc_;
  double host_now_ = 0;
  double end_ = 0;
};

// A keyboard on which time stands still (frozen time, nobody advancing it); a key comes after the
// given number of waits, and something may happen from outside at one of them.
class StillKeyboard : public Keyboard {
 public:
  explicit StillKeyboard(int waits_before_key) : remaining_(waits_before_key) {}
  bool poll_key(int16_t& code) override {
    if (remaining_ > 0) return false;
    code = 'x';
    return true;
  }
  void wait_for_key(double seconds) override {
    waits.push_back(seconds);
    --remaining_;
    if (outside && static_cast<int>(waits.size()) == outside_at) outside();
  }
  std::vector<double> waits;
  std::function<void()> outside;
  int outside_at = 0;

 private:
  int remaining_;
};

TEST(TimeLine, ShowsTheDateAndTimeFieldsOfBothLines) {
  struct Case {
    SimNewOptions at;
    double offset;
    const char* system_line;
    const char* julian_system;
    const char* adjusted_line;
    const char* julian_adjusted;
  } cases[] = {
      {sim_at(2000, 1, 1, 0, 0, 0.0), 0.0, "Sat   2000-1 -1     0 :0 :0 .0", "Julian Day 2,451,545",
       "Sat   2000-1 -1     0 :0 :0 .0", "Julian Day 2,451,545"},
      {sim_at(1998, 11, 5, 14, 5, 3.47), -86400.0 * 2 - 0.5, "Thu   1998-11-5     14:5 :3 .4", "Julian Day 2,451,123",
       "Tue   1998-11-3     14:5 :2 .9", "Julian Day 2,451,121"},
      // The day's last tick shows 23:59:59.96.
      {sim_at(2099, 12, 31, 23, 59, 59.99), 0.05, "Thu   2099-12-31    23:59:59.9", "Julian Day 2,488,069",
       "Fri   2100-1 -1     0 :0 :0 .0", "Julian Day 2,488,070"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system_line);
    TestPc pc(c.at);
    pc.session->display_offset = c.offset;
    EXPECT_EQ(one_pass(pc), 'x');
    EXPECT_EQ(time_fields(pc, 3), c.system_line);
    EXPECT_EQ(text_at(pc, 3, 3, 20), c.julian_system);
    EXPECT_EQ(time_fields(pc, 7), c.adjusted_line);
    EXPECT_EQ(text_at(pc, 7, 3, 20), c.julian_adjusted);
  }
}

TEST(TimeLine, YearsBeyondFourDigitsAreCut) {
  TestPc pc(sim_at(2000, 1, 1, 0, 0, 0.0));
  Session& s = *pc.session;
  s.display_offset = -215000000000.0;  // some 6800 years back: a negative year
  one_pass(pc);
  const std::string year = text_at(pc, 7, 33, 4);
  EXPECT_EQ(year[0], '-');
  EXPECT_EQ(year.find(' '), std::string::npos);
  s.display_offset = 250000000000.0;
  one_pass(pc);
  EXPECT_EQ(text_at(pc, 7, 33, 4), "9922");
  EXPECT_EQ(text_at(pc, 5, 35, 22), "     250,000,000,000.0");
}

TEST(AdjustmentLine, ShowsTheDayDifferenceAndTheOffset) {
  struct Case {
    SimNewOptions at;
    double offset;
    const char* days;
    const char* seconds;
  } cases[] = {
      {sim_at(1998, 11, 5, 14, 5, 3.0), 0.0, "            0", "                   0.0"},
      {sim_at(1998, 11, 5, 14, 5, 3.0), 41040000.0, "          475", "          41,040,000.0"},
      {sim_at(1998, 11, 5, 0, 30, 0.0), -7200.0, "           -1", "              -7,200.0"},
      {sim_at(1998, 11, 5, 23, 59, 50.0), 10.05, "            1", "                  10.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    TestPc pc(c.at);
    pc.session->display_offset = c.offset;
    one_pass(pc);
    EXPECT_EQ(text_at(pc, 5, 10, 13), c.days);
    EXPECT_EQ(text_at(pc, 5, 35, 22), c.seconds);
  }
}

TEST(AdjustmentLine, UpWithTheDayStepOnNewYearsEveReachesTheNextYear) {
  TestPc pc(sim_at(1999, 12, 31, 23, 0, 0.05));  // the tick that shows 23:00:00.04
  Session& s = *pc.session;
  select_step(s, 4);
  s.display_offset += s.display.step_amount;  // what the Display menu's Up does
  one_pass(pc);
  EXPECT_EQ(time_fields(pc, 7), "Sat   2000-1 -1     23:0 :0 .0");
  EXPECT_EQ(text_at(pc, 5, 10, 13), "            1");
  EXPECT_EQ(text_at(pc, 5, 35, 22), "              86,400.0");
}

TEST(DisplayOffset, IsHeldToItsRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> cases[] = {{3e11, 250000000000.0},
                                             {-3e11, -215000000000.0},
                                             {inf, 250000000000.0},
                                             {-inf, -215000000000.0},
                                             {nan, 0.0},
                                             {-215000000000.0, -215000000000.0},
                                             {12.5, 12.5}};
  for (const auto& [given, held] : cases) {
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    pc.session->display_offset = given;
    one_pass(pc);  // the pass holds it too, so no date outside the calendar reaches the screen
    EXPECT_EQ(pc.session->display_offset, held) << given;
  }
}

TEST(StepBar, MarksTheFieldOfEveryStep) {
  struct Case {
    int index;
    double amount;
    int first, last;
  } cases[] = {{0, 0.1, 56, 56},   {1, 1, 53, 54},       {2, 60, 50, 51},       {3, 3600, 47, 48},
               {4, 86400, 41, 42}, {5, 2592000, 38, 39}, {6, 31536000, 33, 36}, {7, 604800, 27, 29},
               {8, 0.1, 56, 56},   {-1, 604800, 27, 29}, {15, 604800, 27, 29},  {-9, 604800, 27, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    pc.screen.locate(6, 1);
    pc.screen.print(std::string(80, 'x'));
    select_step(s, c.index);
    EXPECT_EQ(s.display.step_index, ((c.index % 8) + 8) % 8);
    EXPECT_EQ(s.display.step_amount, c.amount);
    const std::string row = pc.screen.row_text(6);
    for (int column = 1; column <= 80; ++column) {
      const auto ch = static_cast<uint8_t>(row[static_cast<size_t>(column - 1)]);
      const uint8_t expected = column < 27 || column > 57 ? 'x' : (column >= c.first && column <= c.last ? 219 : 205);
      EXPECT_EQ(ch, expected) << "column " << column;
    }
  }
}

TEST(StepBar, MarkerSitsOverTheFieldOneStepChanges) {
  // Each step, added to the display offset, changes the field under its marker (and maybe the
  // fields left of it), never one to its right. The week step is left out: it marks the weekday,
  // which seven days bring back to the same name.
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  one_pass(pc);
  const std::string before = pc.screen.row_text(7);
  for (int index = 0; index < 7; ++index) {
    select_step(s, index);
    s.display_offset = s.display.step_amount;
    one_pass(pc);
    const std::string after = pc.screen.row_text(7);
    const std::string bar = pc.screen.row_text(6);
    const size_t marker_end = bar.find_last_of(static_cast<char>(219));
    const size_t marker_start = bar.find(static_cast<char>(219));
    EXPECT_NE(before.substr(marker_start, marker_end - marker_start + 1),
              after.substr(marker_start, marker_end - marker_start + 1))
        << index;
    EXPECT_EQ(before.substr(marker_end + 1, 57 - marker_end), after.substr(marker_end + 1, 57 - marker_end)) << index;
  }
}

TEST(DirectEntry, TakesTheNumberInTheUnitOfItsLastLetter) {
  const std::pair<const char*, double> cases[] = {
      {"475d", 41040000.0},   {"-2h", -7200.0},  {"1.5n", 90.0},     {"90", 90.0}, {"3x", 3.0},         {"", 0.0},
      {"2W", 1209600.0},      {"1m", 2592000.0}, {"1y", 31536000.0}, {"abc", 0.0}, {"  7h  ", 25200.0}, {"1e3", 1000.0},
      {"\"12 d\"", 1036800.0}};
  for (const auto& [entry, offset] : cases) {
    SCOPED_TRACE(entry);
    TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& s = *pc.session;
    s.display_offset = 555.0;
    pc.keys.type(std::string(entry) + "\r");
    enter_display_offset(s);
    EXPECT_EQ(s.display_offset, offset);
  }
}

TEST(DirectEntry, ClearsTheLowerScreenAndShowsItsHelp) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  for (int row = 1; row <= 25; ++row) {
    pc.screen.locate(row, 1);
    pc.screen.print(std::string(80, '#'));
  }
  pc.keys.type("5\r");
  enter_display_offset(*pc.session);
  const char* const expected[] = {"Enter adjustment in seconds (default), or other units, as follows:",
                                  "'n' for minutes,",
                                  "'h' for hours,",
                                  "'d' for days,",
                                  "'w' for weeks,",
                                  "'m' for months (30 days),",
                                  "'y'for years (365 days),",
                                  "e.g. 475d for 475 days:5"};
  for (int i = 0; i < 8; ++i) {
    std::string row = pc.screen.row_text(12 + i);
    EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), expected[i]);
  }
  for (int row = 20; row <= 25; ++row) EXPECT_EQ(pc.screen.row_text(row), std::string(80, ' ')) << row;
  EXPECT_EQ(pc.screen.row_text(11), std::string(80, '#'));
}

TEST(TickTone, MarksTheFirstEightHundredthsOfEachSecond) {
  struct Case {
    SimNewOptions at;
    double offset;
    int last_beep_second;
    const char* tones;
  } cases[] = {
      // Shown 14:05:05.02: every fifth second higher.
      {sim_at(1998, 11, 5, 14, 5, 5.05), 0.0, 0, "1318 55\n"},
      {sim_at(1998, 11, 5, 14, 5, 0.05), 0.0, 59, "1318 55\n"},  // 14:05:00.02
      {sim_at(1998, 11, 5, 14, 5, 4.05), 0.0, 0, "880 55\n"},    // 14:05:04.03
      {sim_at(1998, 11, 5, 14, 5, 5.10), 0.0, 0, "1318 55\n"},   // 14:05:05.07
      {sim_at(1998, 11, 5, 14, 5, 4.10), 0.0, 0, ""},            // 14:05:04.08, too late in the second
      {sim_at(1998, 11, 5, 14, 5, 5.05), 0.0, 5, ""},            // this second had its tone
      {sim_at(1998, 11, 5, 14, 5, 3.05), 2.0, 0, "1318 55\n"},   // it follows the adjusted display
      {sim_at(1998, 11, 5, 14, 5, 5.05), 0.5, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tones);
    TestPc pc(c.at);
    Session& s = *pc.session;
    s.display.second_beep = true;
    s.display_offset = c.offset;
    s.display.last_beep_second = c.last_beep_second;
    one_pass(pc);
    EXPECT_EQ(pc.clock->pc().tones_text(), c.tones);
  }
}

// The main loop draws the frame again for every pass (blank fields); with the tone on, the system
// time and the adjustment still show what they showed when it was switched on, pass after pass.
TEST(TickTone, LeavesTheSystemTimeAndTheAdjustmentAsTheyWere) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.display_offset = 60.0;
  pc.screen.locate(1, 1);
  draw_status_frame(s);
  one_pass(pc);
  const std::string row3 = pc.screen.row_text(3), row5 = pc.screen.row_text(5);
  toggle_tick_tone(s);  // key b
  for (const double offset : {120.0, 180.0}) {
    s.display_offset = offset;
    pc.clock->pc().advance(7.05);  // 128 ticks
    pc.screen.locate(1, 1);
    draw_status_frame(s);
    one_pass(pc);
    EXPECT_EQ(pc.screen.row_text(3), row3);
    EXPECT_EQ(pc.screen.row_text(5), row5);
  }
  EXPECT_EQ(time_fields(pc, 7), "Thu   1998-11-5     14:8 :17.0");
}

TEST(TickTone, SoundsOnceEverySecondAsTimeRuns) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.5));
  Session& s = *pc.session;
  s.display.second_beep = true;
  s.display.last_beep_second = 3;
  RealTimeKeyboard keyboard(pc, 4.0);
  pc.console.attach(keyboard, nullptr);
  run_display_pass(s);
  EXPECT_EQ(pc.clock->pc().tones_text(), "880 55\n1318 55\n880 55\n880 55\n");  // seconds 4, 5, 6, 7
}

TEST(DisplayPass, ShowsEveryTenthWakingJustAfterItsTick) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  s.display_offset = 0.05;  // the two lines change tenths at different moments: 20 changes a second
  RealTimeKeyboard keyboard(pc, 3.0);
  pc.console.attach(keyboard, nullptr);
  EXPECT_EQ(run_display_pass(s), 'x');
  for (int second = 3; second < 6; ++second) {
    for (int tenth = 0; tenth < 10; ++tenth) {
      const std::string shown = std::to_string(second) + " ." + std::to_string(tenth);
      EXPECT_TRUE(keyboard.shown.count(shown)) << shown;
    }
  }
  // The display sleeps until the tick that brings the next change and wakes just after it: one
  // wake-up for each change, none in between, and each change shown within a millisecond.
  EXPECT_LE(keyboard.waits.size(), 3 * 20u + 1);
  for (size_t i = 0; i < keyboard.waits.size(); ++i) {
    EXPECT_GT(keyboard.waits[i], 0.0) << i;
    EXPECT_LE(keyboard.since_tick[i], 0.001) << "wait " << i << " of " << keyboard.waits[i] << " s";
  }
}

TEST(DisplayPass, WaitingForAKeyLeavesFrozenTimeAlone) {
  TestPc pc(sim_at(1998, 11, 5, 23, 59, 59.05));  // in the window where reading the clock would wait
  Session& s = *pc.session;
  const double start = pc.true_time();
  StillKeyboard keyboard(40);
  pc.console.attach(keyboard, nullptr);
  EXPECT_EQ(run_display_pass(s), 'x');
  EXPECT_EQ(pc.true_time(), start);
  EXPECT_EQ(time_fields(pc, 3), "Thu   1998-11-5     23:59:59.0");
  ASSERT_EQ(keyboard.waits.size(), 40u);
  for (const double w : keyboard.waits) {
    EXPECT_GT(w, 0.0);
    EXPECT_LE(w, 0.1);
  }
  // Once the clock has been seen standing still for more than a tick, it is looked at ten times a
  // second, not more.
  EXPECT_EQ(keyboard.waits.back(), 0.1);
}

TEST(DisplayPass, ShowsTimeMovedFromOutside) {
  TestPc pc(sim_at(1998, 11, 5, 23, 59, 58.5));
  Session& s = *pc.session;
  StillKeyboard keyboard(5);
  keyboard.outside_at = 3;
  keyboard.outside = [&pc] { pc.clock->pc().advance(2.06); };  // "tkssim advance 2.06" across midnight
  pc.console.attach(keyboard, nullptr);
  run_display_pass(s);
  EXPECT_EQ(time_fields(pc, 3), "Fri   1998-11-6     0 :0 :0 .5");
  EXPECT_EQ(text_at(pc, 3, 3, 20), "Julian Day 2,451,124");
}

TEST(DisplayPass, FrozenDisplayKeepsItsTimeAndShowsANewOffset) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.05));  // the tick that shows 14:05:03.04
  Session& s = *pc.session;
  one_pass(pc);
  s.display.freeze_display = true;
  pc.clock->pc().advance(30.05);  // 547 ticks
  s.display_offset = 3600.0;
  StillKeyboard keyboard(3);
  pc.console.attach(keyboard, nullptr);
  run_display_pass(s);
  EXPECT_EQ(time_fields(pc, 3), "Thu   1998-11-5     14:5 :3 .0");
  EXPECT_EQ(time_fields(pc, 7), "Thu   1998-11-5     15:5 :3 .0");
  // It sleeps until a key: nothing else can change what it shows.
  ASSERT_EQ(keyboard.waits.size(), 3u);
  for (const double w : keyboard.waits) EXPECT_EQ(w, std::numeric_limits<double>::infinity());
  s.display.freeze_display = false;
  one_pass(pc);
  EXPECT_EQ(time_fields(pc, 3), "Thu   1998-11-5     14:5 :33.0");
}

TEST(JulianField, DayNumberOrDecimalReferencedToUniversalTime) {
  struct Case {
    SimNewOptions at;
    TimeMode mode;
    double zone, longitude;
    const char* day;
    const char* decimal;
  } cases[] = {
      {sim_at(2000, 1, 1, 0, 0, 0.0), time_mode::kStandard, -5, 0, "Julian Day 2,451,545", "    2,451,544.708333"},
      // The same instant on a clock keeping Universal time, which reads 05:00.
      {sim_at(2000, 1, 1, 5, 0, 0.0), time_mode::kUniversal, -5, 0, "Julian Day 2,451,545", "    2,451,544.708333"},
      // The tick that shows 12:00:00.01.
      {sim_at(2000, 1, 1, 12, 0, 0.05), time_mode::kDaylight, -5, 0, "Julian Day 2,451,545", "    2,451,545.166667"},
      {sim_at(2000, 1, 1, 0, 0, 0.0), time_mode::kLocalMean, -5, -72.5, "Julian Day 2,451,545", "    2,451,544.701389"},
      {sim_at(2000, 1, 1, 0, 0, 0.0), time_mode::kStandard, 1, 0, "Julian Day 2,451,545", "    2,451,544.458333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimal);
    TestPc pc(c.at);
    Session& s = *pc.session;
    s.records.clock_mode = c.mode;
    s.records.time_zone_hours = c.zone;
    s.records.longitude_degrees = c.longitude;
    s.display.julian_decimal = true;
    one_pass(pc);
    EXPECT_EQ(text_at(pc, 3, 3, 20), c.decimal);
    EXPECT_EQ(text_at(pc, 7, 3, 20), c.decimal);
    s.display.julian_decimal = false;  // each form covers the other completely
    one_pass(pc);
    EXPECT_EQ(text_at(pc, 3, 1, 23), std::string("  ") + c.day + " ");
  }
}

TEST(JulianField, FollowsAChangedTimeZoneAtTheNextRefresh) {
  TestPc pc(sim_at(2000, 1, 1, 0, 0, 0.0));
  Session& s = *pc.session;
  s.records.time_zone_hours = -5;
  s.display.julian_decimal = true;
  one_pass(pc);
  EXPECT_EQ(text_at(pc, 3, 3, 20), "    2,451,544.708333");
  s.records.time_zone_hours = 1;  // as the Setup menu's time-zone dialog leaves it
  one_pass(pc);
  EXPECT_EQ(text_at(pc, 3, 3, 20), "    2,451,544.458333");
  EXPECT_DOUBLE_EQ(s.zone_days, 1.0 / 24.0);
}

TEST(JulianField, AdjustedLineTakesTheOffsetInTheClocksOwnMode) {
  TestPc pc(sim_at(2000, 1, 1, 0, 0, 0.0));
  Session& s = *pc.session;
  s.records.time_zone_hours = -5;
  s.display.julian_decimal = true;
  s.display_offset = 43200.0;
  one_pass(pc);
  EXPECT_EQ(text_at(pc, 7, 3, 20), "    2,451,545.208333");
}

}  // namespace
}  // namespace tks
