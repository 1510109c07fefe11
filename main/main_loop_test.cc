#include "main/main_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "main/frame.h"
#include "main/installed_files.h"
#include "main/mode_change.h"
#include "main/modem_accessory.h"
#include "main/start.h"
#include "main/test_pc.h"

namespace tks {
namespace {

// A keyboard that types the way a user does: each scripted key arrives while the program waits
// for one, so the main loop's discarding of type-ahead does not eat the script. Keys typed ahead
// are waiting before the program looks. Just before each scripted key is typed, on_wait sees the
// screen and the state the user saw.
class PacedKeyboard : public Keyboard {
 public:
  struct ScriptEnded {};

  void then(std::initializer_list<KeyCode> codes) { later_.insert(later_.end(), codes); }
  void then(std::string_view typed) {
    for (const char c : typed) later_.push_back(static_cast<uint8_t>(c));
  }
  void type_ahead(std::string_view typed) {
    for (const char c : typed) ready_.push_back(static_cast<uint8_t>(c));
  }

  bool poll_key(int16_t& code) override {
    if (ready_.empty()) return false;
    code = ready_.front();
    ready_.pop_front();
    return true;
  }
  void wait_for_key(double) override {
    if (!ready_.empty()) return;
    if (on_wait) on_wait();
    if (later_.empty()) {
      if (hang_up_at_end) throw TerminalHangup();
      throw ScriptEnded();
    }
    ready_.push_back(later_.front());
    later_.pop_front();
  }

  std::function<void()> on_wait;
  // After the last key the terminal goes away, as a closed window does.
  bool hang_up_at_end = false;

 private:
  std::deque<KeyCode> ready_, later_;
};

// Records what reaches the terminal and whether it is handed over to a child.
class FakeTerminal : public Terminal {
 public:
  void show(const Screen& screen) override {
    if (suspended) return;
    cursor_row = screen.cursor_row();
    cursor_column = screen.cursor_column();
  }
  void suspend() override {
    suspended = true;
    ++suspends;
  }
  void resume() override { suspended = false; }

  bool suspended = false;
  int suspends = 0;
  int cursor_row = 0, cursor_column = 0;
};

// What the user saw when typing a key.
struct Seen {
  std::string rows[kScreenRows + 1];  // UTF-8, rows 1 to 25
  int current_menu;
  int step_index;
  std::string history_label;
  bool freeze_display, second_beep;
  double display_offset;
  TimeMode display_label_mode;
  double stored_time_zone;  // record 7 as the data file holds it
};

// The menu whose tab is outlined twice: the first ║ on the label row, 10.
int outlined_menu(const Seen& seen) {
  const std::string text = utf8_to_cp437(seen.rows[10]);
  const size_t first = text.find('\xBA');
  const int boundaries[6] = {1, 14, 27, 40, 53, 66};
  for (int m = 0; m < 6; ++m) {
    if (first == static_cast<size_t>(boundaries[m] - 1)) return m + 1;
  }
  return 0;
}

constexpr int kScriptEnded = -1;

class MainLoopTest : public testing::Test {
 protected:
  MainLoopTest() {
    pc.console.attach(keys, nullptr);
    create_data_file(s.data_file_path, false);
    load_data_file(s.data_file_path, s.records);
    compute_zone_days(s);
    build_menu_panels(s);
    s.display.display_label_mode = s.records.clock_mode;
    keys.on_wait = [this] {
      Seen v;
      for (int r = 1; r <= kScreenRows; ++r) v.rows[r] = pc.screen.row_utf8(r);
      v.current_menu = s.display.current_menu;
      v.step_index = s.display.step_index;
      v.history_label = s.history_label;
      v.freeze_display = s.display.freeze_display;
      v.second_beep = s.display.second_beep;
      v.display_offset = s.display_offset;
      v.display_label_mode = s.display.display_label_mode;
      v.stored_time_zone = DataFileImage::read(s.data_file_path).get_float(record::kTimeZoneHours);
      seen.push_back(v);
      if (before_key) before_key(seen.size());
    };
  }

  // Runs the loop on the keys; the loop's own result, or kScriptEnded when the keys ran out.
  int run(std::initializer_list<KeyCode> codes) {
    keys.then(codes);
    return run_loop([this] { return main_loop(s); });
  }
  int run_loop(const std::function<int()>& loop) {
    try {
      return loop();
    } catch (const PacedKeyboard::ScriptEnded&) {
      return kScriptEnded;
    }
  }

  std::string history() { return pc.history(); }

  TestPc pc{sim_at(1998, 11, 5, 14, 5, 3.0)};
  Session& s = *pc.session;
  PacedKeyboard keys;
  std::vector<Seen> seen;
  // Called after each snapshot with the number of keys asked for so far.
  std::function<void(size_t)> before_key;
};

TEST(ChooseMenu, LettersTabsAndTheTwoStepQuit) {
  struct Case {
    int menu;
    KeyCode key;
    int chosen;
    KeyCode dispatched;
  } cases[] = {
      {2, 'D', 1, 'D'},
      {1, 'C', 2, 'C'},
      {1, 'U', 3, 'U'},
      {1, 'M', 4, 'M'},
      {1, 'S', 5, 'S'},
      {2, 'd', 2, 'd'},  // items choose no menu
      {1, key::kTab, 2, key::kTab},
      {6, key::kTab, 1, key::kTab},
      {1, key::kShiftTab, 6, key::kShiftTab},
      {4, key::kShiftTab, 3, key::kShiftTab},
      {1, key::kEsc, 6, 'Q'},  // only opens the Quit menu
      {3, 'Q', 6, 'Q'},
      {6, key::kEsc, 6, key::kEsc},  // the second Esc is dispatched as Esc
      {6, 'Q', 6, 'Q'},
  };
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "menu " << c.menu << " key " << c.key);
    s.display.current_menu = c.menu;
    EXPECT_EQ(choose_menu(s, c.key), c.dispatched);
    EXPECT_EQ(s.display.current_menu, c.chosen);
  }
}

TEST_F(MainLoopTest, EscOpensTheQuitMenuAndASecondEscStoresAndQuits) {
  FakeTerminal terminal;
  pc.console.attach(keys, &terminal);
  s.records.time_zone_hours = -5.0;  // changed in memory only so far
  EXPECT_EQ(run({key::kEsc, 'Q', key::kEsc}), 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(outlined_menu(seen[1]), 6);
  EXPECT_EQ(outlined_menu(seen[2]), 6);  // Q in the Quit menu does nothing
  EXPECT_EQ(seen[2].stored_time_zone, 0.0);
  EXPECT_EQ(DataFileImage::read(s.data_file_path).get_float(record::kTimeZoneHours), -5.0);
  // The last frame stays, with the cursor in the bottom-right corner, and the terminal saw it.
  EXPECT_EQ(pc.screen.row_text(12).substr(1, 26), " Esc. Quit, return to DOS.");
  EXPECT_EQ(terminal.cursor_row, 25);
  EXPECT_EQ(terminal.cursor_column, 80);
}

TEST_F(MainLoopTest, TabAndShiftTabStepThroughTheMenusAndWrap) {
  EXPECT_EQ(run({key::kTab, key::kTab, key::kTab, key::kTab, key::kTab, key::kTab, key::kShiftTab, key::kShiftTab,
                 key::kShiftTab, key::kShiftTab, key::kShiftTab, key::kShiftTab}),
            kScriptEnded);
  const int expected[] = {1, 2, 3, 4, 5, 6, 1, 6, 5, 4, 3, 2, 1};
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(outlined_menu(seen[i]), expected[i]) << "key " << i;
  // Tab into the Quit menu and on: Tab and Shift+Tab never quit, whatever the menu.
  EXPECT_EQ(seen[6].current_menu, 1);
}

TEST_F(MainLoopTest, LeavingTheDisplayMenuEndsFreezingAndTheSecondBeep) {
  EXPECT_EQ(run({key::kSpace, 'b', 'C', 'D'}), kScriptEnded);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_TRUE(seen[2].freeze_display);
  EXPECT_TRUE(seen[2].second_beep);
  EXPECT_FALSE(seen[3].freeze_display || seen[3].second_beep);
  EXPECT_FALSE(seen[4].freeze_display || seen[4].second_beep);  // not restored by coming back
}

TEST_F(MainLoopTest, StepKeysBuildTheOffsetInTheChosenStep) {
  s.display.display_label_mode = time_mode::kNoName;
  EXPECT_EQ(run({key::kUp, '8', key::kLeft, key::kUp, key::kDown, key::kDown, '2', key::kRight, key::kRight}),
            kScriptEnded);
  struct Expected {
    double offset;
    int step_index;
  } after[] = {{0.1, 0}, {10.1, 0}, {10.1, 1}, {11.1, 1}, {10.1, 1}, {9.1, 1}, {-90.9, 1}, {-90.9, 0}, {-90.9, 7}};
  ASSERT_EQ(seen.size(), std::size(after) + 1);
  for (size_t i = 0; i < std::size(after); ++i) {
    EXPECT_NEAR(seen[i + 1].display_offset, after[i].offset, 1e-9) << "key " << i;
    EXPECT_EQ(seen[i + 1].step_index, after[i].step_index) << "key " << i;
  }
  EXPECT_EQ(seen[1].display_label_mode, time_mode::kStandard);  // the offset is in the clock's mode
}

TEST_F(MainLoopTest, DisplayModeKeysShiftTheDisplayNotTheClock) {
  s.records.time_zone_hours = -5.0;
  s.records.longitude_degrees = -75.5;
  const double clock_error = pc.dos_error();
  EXPECT_EQ(run({'j', 'u', 'l', 'd', 's'}), kScriptEnded);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[2].display_offset, 18000.0);  // Universal is five hours ahead of Eastern Standard
  EXPECT_EQ(seen[2].display_label_mode, time_mode::kUniversal);
  EXPECT_EQ(seen[3].display_offset, 18000.0 - 75.5 * 240.0);
  EXPECT_EQ(seen[3].display_label_mode, time_mode::kLocalMean);
  EXPECT_EQ(seen[4].display_offset, 3600.0);
  EXPECT_EQ(seen[5].display_offset, 0.0);
  EXPECT_EQ(seen[5].display_label_mode, time_mode::kStandard);
  EXPECT_FALSE(s.display.julian_decimal);  // switched on by j, off again by the first mode key
  EXPECT_NEAR(pc.dos_error(), clock_error, 1e-6);
  EXPECT_NE(seen[5].rows[8].find("Standard"), std::string::npos);
}

TEST_F(MainLoopTest, ModeMenuKeysAreLoggedAsModeAndNameNoModeBelowTheDisplay) {
  s.records.time_zone_hours = -5.0;
  s.records.history_enabled = true;
  s.records.force_dst_change = true;
  s.zone_days = 9.0;  // stale
  const double clock_error = pc.dos_error();
  EXPECT_EQ(run({'M', 'u', 'f', 's', 'f'}), kScriptEnded);
  ASSERT_EQ(seen.size(), 6u);
  // Selecting the menu runs its after-steps, and moves no clock.
  EXPECT_EQ(seen[1].history_label, "Mode");
  EXPECT_EQ(seen[1].display_label_mode, time_mode::kNoName);
  EXPECT_EQ(seen[1].rows[8], "╚══════════════════════════════════════════════════════════════════════════════╝");
  EXPECT_NEAR(pc.dos_error() - clock_error, 0.0, 1e-6);

  // u: the clock goes over to Universal time, without the summer-time change.
  EXPECT_NE(seen[2].rows[2].find(" Universal ═"), std::string::npos);
  EXPECT_NE(seen[2].rows[17].find("[ ]"), std::string::npos);
  EXPECT_NE(seen[3].rows[17].find("[ ]"), std::string::npos);  // f cannot switch it on for Universal
  EXPECT_NE(seen[5].rows[17].find("[X]"), std::string::npos);  // back on Standard it can
  EXPECT_EQ(s.records.clock_mode, time_mode::kStandard);
  EXPECT_TRUE(s.records.force_dst_change);
  EXPECT_DOUBLE_EQ(s.zone_days, -5.0 / 24.0);
  EXPECT_NEAR(pc.dos_error() - clock_error, 0.0, 0.02);  // there and back again
  // Both shifts are logged, each under the label the menu set when it was chosen.
  const std::string log = history();
  size_t lines = 0;
  for (size_t begin = 0, end; (end = log.find("\r\n", begin)) != std::string::npos; begin = end + 2, ++lines) {
    EXPECT_EQ(log.substr(end - 4, 4), "Mode") << log;
  }
  EXPECT_EQ(lines, 2u) << log;
}

TEST_F(MainLoopTest, ClockKeysApplyTheOffsetUnderTheirLabel) {
  struct Case {
    KeyCode key;
    const char* label;
    double counted;  // what goes into the measurement
  } cases[] = {{key::kF2, "F2", 10.0}, {key::kF4, "F4", 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPc other(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& t = *other.session;
    PacedKeyboard typed;
    other.console.attach(typed, nullptr);
    build_menu_panels(t);
    t.records.system_type = SystemType::kType2;
    t.display_offset = 10.0;
    const double before = other.dos_error();
    typed.then({'C', c.key});
    EXPECT_THROW(main_loop(t), PacedKeyboard::ScriptEnded);
    EXPECT_EQ(t.history_label, c.label);
    EXPECT_NEAR(other.dos_error() - before, 10.0, 0.06);
    EXPECT_NEAR(t.records.accumulated_adjustment, c.counted, 1e-9);
  }
}

TEST_F(MainLoopTest, RefusedF5StartsNoMeasurement) {
  s.display_offset = 200.0 * 365.25 * 86400.0;  // to the year 2198: outside 1980 to 2099
  const double start = s.records.measurement_start;
  const double before = pc.dos_error();
  EXPECT_EQ(run({'C', key::kF5, 'x', 'D'}), kScriptEnded);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[2].rows[22].substr(0, 44), "WARNING: The system cannot accept this date.");
  EXPECT_EQ(s.history_label, "F5");
  EXPECT_NEAR(pc.dos_error(), before, 1e-6);
  EXPECT_EQ(s.records.measurement_start, start);
  // The key after F5 reached the menus, not an adjustment-factor dialog.
  EXPECT_EQ(s.display.current_menu, 1);
}

TEST_F(MainLoopTest, UtilitiesAutomaticAdjustmentShowsItsReportUntilAKey) {
  EXPECT_EQ(run({'U', 'a', 'C'}), kScriptEnded);
  ASSERT_EQ(seen.size(), 4u);
  // On a cleared screen, from the top.
  EXPECT_EQ(seen[2].rows[1].substr(0, 48), "The system clock has been adjusted by TICKSMITH.");
  EXPECT_EQ(seen[2].rows[2].substr(0, 41), "The amount of system clock adjustment was");
  bool prompt = false;
  for (const std::string& r : seen[2].rows) prompt |= r.rfind("Press any key to continue...", 0) == 0;
  EXPECT_TRUE(prompt);
  EXPECT_EQ(seen[3].history_label, "Auto");
  EXPECT_EQ(seen[3].current_menu, 3);  // the C was the answer to the prompt
}

TEST_F(MainLoopTest, TravelIsLoggedAsTravel) {
  EXPECT_EQ(run({'U', 't'}), kScriptEnded);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].history_label, "Travel");
}

TEST_F(MainLoopTest, HistoryScanNeedsATksDirectory) {
  s.records.history_enabled = true;
  s.tks_directory.clear();
  append_to_text_file(s.history_file_path, " 1998- 11- 5   14: 5: 3      0             1D+300       F2\r\n");
  EXPECT_EQ(run({'U', 'h', 'C'}), kScriptEnded);
  EXPECT_EQ(s.display.current_menu, 2);  // no viewer took the C
}

TEST_F(MainLoopTest, KeysTypedWhileATurnIsDrawnAreDiscarded) {
  struct Case {
    int typed_ahead;
    const char* label;  // what M dispatched in the Mode menu would have left
  } cases[] = {{16, ""}, {17, "Mode"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed_ahead);
    TestPc other(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& t = *other.session;
    PacedKeyboard typed;
    other.console.attach(typed, nullptr);
    build_menu_panels(t);
    typed.type_ahead(std::string(static_cast<size_t>(c.typed_ahead), 'M'));
    typed.then({'U'});
    EXPECT_THROW(main_loop(t), PacedKeyboard::ScriptEnded);
    EXPECT_EQ(t.display.current_menu, 3);
    EXPECT_EQ(t.history_label, c.label);
  }
}

TEST_F(MainLoopTest, NewColoursStartAgainFromTheBannerWithThePendingOffset) {
  s.records.system_type = SystemType::kType1;
  s.display_offset = 12.5;
  keys.then({'x', key::kLeft, 'S', 's'});
  keys.then("1407\r");
  keys.then({'x', key::kEsc, key::kEsc});
  EXPECT_EQ(run_loop([this] { return start_from_colours(s, enter_interactive); }), 0);
  std::vector<size_t> banners;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].rows[17].rfind("     FOR SUPER ACCURATE SYSTEM CLOCK", 0) == 0) banners.push_back(i);
  }
  ASSERT_EQ(banners.size(), 2u);
  EXPECT_EQ(seen[banners[0]].rows[21].substr(0, 28), "Press any key to continue...");
  EXPECT_EQ(seen[banners[1]].rows[21].substr(0, 28), "Press any key to continue...");
  // After the banner: the Display menu, the smallest step, the offset still pending.
  const Seen& again = seen[banners[1] + 1];
  EXPECT_EQ(outlined_menu(again), 1);
  EXPECT_EQ(again.step_index, 0);
  EXPECT_EQ(again.display_offset, 12.5);
  EXPECT_EQ(s.text_foreground, 14);
  EXPECT_EQ(s.text_background, 7);
  EXPECT_EQ(pc.screen.cell(1, 1).attribute, 0x7E);
  EXPECT_EQ(DataFileImage::read(s.data_file_path).get_float(record::kColourScheme), 1407.0);
}

// What lies in the data file's records now.
struct StoredMeasurement {
  double start, end, factor, clock_mode;
};
StoredMeasurement stored_measurement(const Session& s) {
  const DataFileImage image = DataFileImage::read(s.data_file_path);
  return {image.get_float(record::kMeasurementStart), image.get_float(record::kMeasurementEnd),
          image.get_float(record::kAdjustmentFactor), image.get_float(record::kClockMode)};
}

TEST_F(MainLoopTest, AMeasurementIsInTheDataFileAsSoonAsItIsMade) {
  // The session never quits: whatever the file holds was stored by the key itself.
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    double factor;
    bool ended;  // F8: the measurement has an end
  } cases[] = {
      {"F5 with a factor", {'C', key::kF5, '8', '6', '4', '0', '0', key::kEnter}, 86400.0, false},
      {"F5 keeping the factor", {'C', key::kF5, key::kEnter}, 1e300, false},
      // Ten days after F5 the clock is set 5 s forward and counted: 864000 / 5.
      {"F8 after F5", {'C', key::kF5, key::kEnter, 'C', key::kF8}, 172800.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc other(no_rtc(sim_at(1998, 11, 5, 14, 5, 3.0)));
    Session& t = *other.session;
    PacedKeyboard typed;
    other.console.attach(typed, nullptr);
    create_data_file(t.data_file_path, false);
    load_data_file(t.data_file_path, t.records);
    t.records.system_type = SystemType::kType2;
    build_menu_panels(t);
    size_t asked = 0;
    typed.on_wait = [&] {
      // Between F5's Enter and F8: ten days pass, and the display shows the clock 5 s slow.
      if (++asked == 4 && c.ended) {
        other.clock->pc().advance(864000.0);
        t.display_offset = 5.0;
      }
    };
    for (const KeyCode k : c.keys) typed.then({k});
    EXPECT_THROW(main_loop(t), PacedKeyboard::ScriptEnded);
    const StoredMeasurement stored = stored_measurement(t);
    EXPECT_EQ(stored.factor, t.records.adjustment_factor);
    EXPECT_NEAR(stored.factor, c.factor, c.factor * 1e-4);
    EXPECT_GT(stored.start, 211182249600.0);
    EXPECT_EQ(stored.start, t.records.measurement_start);
    EXPECT_EQ(stored.end, t.records.measurement_end);
    EXPECT_EQ(stored.end != 0.0, c.ended);
  }
}

std::string without_trailing_blanks(const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); }

TEST(MainLoop, AMeasurementThatCannotBeStoredSaysSoAndQuitStoresIt) {
  TestPc pc(sim_at(1998, 11, 5, 14, 5, 3.0));
  Session& s = *pc.session;
  PacedKeyboard keys;
  FakeTerminal terminal;  // on a screen of its own the notice waits for a key
  pc.console.attach(keys, &terminal);
  create_data_file(s.data_file_path, false);
  load_data_file(s.data_file_path, s.records);
  build_menu_panels(s);
  const std::string saved = s.data_file_path + ".saved";
  std::vector<std::string> notice;
  size_t asked = 0;
  keys.on_wait = [&] {
    // F5's correction is booked; then the data file cannot be stored until the key after the
    // notice, when there is room again, as a user would make it.
    ++asked;
    if (asked == 3) {
      std::filesystem::rename(s.data_file_path, saved);
      std::filesystem::create_directory(s.data_file_path);
    }
    if (asked == 4) {
      for (int r = 22; r <= 23; ++r) notice.push_back(without_trailing_blanks(pc.screen.row_utf8(r)));
    }
    if (asked == 5) {
      std::filesystem::remove(s.data_file_path);
      std::filesystem::rename(saved, s.data_file_path);
    }
  };
  keys.then({'C', key::kF5, key::kEnter, 'x', key::kEsc, key::kEsc});
  EXPECT_EQ(main_loop(s), 0);
  ASSERT_EQ(notice.size(), 2u);
  EXPECT_EQ(notice[0], "Measurement not stored (error 75, path or file access error): Quit tries again.");
  EXPECT_EQ(notice[1], "Press any key to continue...");
  EXPECT_EQ(stored_measurement(s).start, s.records.measurement_start);
  EXPECT_GT(s.records.measurement_start, 211182249600.0);
}

TEST_F(MainLoopTest, AHangupEndsTheSessionWithEverythingStored) {
  // The banner's key, F5 with a factor, the automatic change of time switched on; then the
  // terminal goes.
  keys.then({'x', 'C', key::kF5});
  keys.then("172799\r");
  keys.then({'M', 'f'});
  keys.hang_up_at_end = true;
  EXPECT_EQ(enter_interactive(s), kExitHungUp);
  const StoredMeasurement stored = stored_measurement(s);
  EXPECT_EQ(stored.factor, 172799.0);
  EXPECT_EQ(stored.start, s.records.measurement_start);
  EXPECT_GT(stored.start, 211182249600.0);
  EXPECT_EQ(stored.clock_mode, 7.0);  // Standard time (-1), with the automatic change (+8)
}

TEST_F(MainLoopTest, AStoreThatFailsAtQuitOffersToTryAgainOrToQuitWithoutIt) {
  const struct {
    const char* name;
    std::vector<KeyCode> answers;  // after the two Esc
    bool room_before_last;         // the data file can be stored when the last answer is given
    int status;
  } cases[] = {
      {"tried again once there is room", {'x', 'r', 'R'}, true, 0},
      {"quit without storing", {'r', 'q'}, false, kExitNothingDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc other(sim_at(1998, 11, 5, 14, 5, 3.0));
    Session& t = *other.session;
    PacedKeyboard typed;
    other.console.attach(typed, nullptr);
    create_data_file(t.data_file_path, false);
    load_data_file(t.data_file_path, t.records);
    build_menu_panels(t);
    const std::string saved = t.data_file_path + ".saved";
    std::filesystem::rename(t.data_file_path, saved);
    std::filesystem::create_directory(t.data_file_path);
    t.records.clock_mode = time_mode::kDaylight;  // only in memory until a store
    std::vector<std::string> rows;
    size_t asked = 0;
    typed.on_wait = [&] {
      ++asked;
      if (asked == 3) {
        for (int r = 22; r <= 24; ++r) rows.push_back(without_trailing_blanks(other.screen.row_utf8(r)));
      }
      if (asked == 2 + c.answers.size() && c.room_before_last) {
        std::filesystem::remove(t.data_file_path);
        std::filesystem::rename(saved, t.data_file_path);
      }
    };
    typed.then({key::kEsc, key::kEsc});
    for (const KeyCode k : c.answers) typed.then({k});
    EXPECT_EQ(main_loop(t), c.status);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "The data file could not be stored (error 75, path or file access error):");
    EXPECT_NE(rows[1].find(t.data_file_path), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2], "Press R to try again, or Q to quit without storing it.");
    EXPECT_EQ(asked, 2 + c.answers.size());  // every answer was asked for: none ended it early
    if (c.room_before_last) {
      EXPECT_EQ(stored_measurement(t).clock_mode, time_mode::kDaylight);
    }
  }
}

// The accessory item.

void write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

// Plays the accessory: checks what it was given, then leaves its correction in record 27.
class FakeAccessory : public CommandProcessor {
 public:
  FakeAccessory(Session& s, FakeTerminal& terminal) : s_(s), terminal_(terminal) {}
  CommandOutcome run(const std::string& command, std::optional<double> time_limit_seconds) override {
    commands.push_back(command);
    time_limited = time_limit_seconds.has_value();
    terminal_was_handed_over = terminal_.suspended;
    DataFileImage image = DataFileImage::read(s_.data_file_path);
    zone_it_saw = image.get_float(record::kTimeZoneHours);
    image.set_float(record::kTimeServiceCorrection, 12.25);
    image.write(s_.data_file_path);
    return {};
  }
  std::vector<std::string> commands;
  bool terminal_was_handed_over = false;
  bool time_limited = false;
  double zone_it_saw = 0.0;

 private:
  Session& s_;
  FakeTerminal& terminal_;
};

// The loop's keys on a terminal of the test's own, and the fake accessory as the command processor.
FakeAccessory& use_fake_accessory(TestPc& pc, PacedKeyboard& keys, FakeTerminal& terminal) {
  pc.console.attach(keys, &terminal);
  auto accessory = std::make_unique<FakeAccessory>(*pc.session, terminal);
  FakeAccessory& fake = *accessory;
  pc.platform.command_processor = std::move(accessory);
  return fake;
}

TEST_F(MainLoopTest, MissingAccessoryIsExplainedAndFoundOnceInstalled) {
  FakeTerminal terminal;
  FakeAccessory& fake = use_fake_accessory(pc, keys, terminal);
  const std::string program = pc.directory + "/tksmodem";
  s.records.time_zone_hours = -5.0;
  // While the first message is shown, the accessory is installed.
  before_key = [&](size_t keys_asked) {
    if (keys_asked == 3) write_file(program, "#!/bin/sh\n", 0755);
  };
  EXPECT_EQ(run({'m', 'x', 'm', 'x'}), kScriptEnded);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].rows[10], std::string(9, ' ') + "TKSMODEM.EXE accessory is not available." + std::string(31, ' '));
  EXPECT_EQ(seen[1].rows[11].substr(0, 65),
            std::string(9, ' ') + "Please enquire with the author about obtaining TKSMODEM.");
  EXPECT_EQ(seen[1].rows[13].substr(0, 28), "Press any key to continue...");
  EXPECT_EQ(seen[1].stored_time_zone, -5.0);  // stored before looking

  ASSERT_EQ(fake.commands.size(), 1u);
  EXPECT_EQ(fake.commands[0], "'" + program + "'");
  EXPECT_TRUE(fake.terminal_was_handed_over);
  EXPECT_FALSE(fake.time_limited);  // interactive: it must keep the terminal's foreground group
  EXPECT_FALSE(terminal.suspended);
  EXPECT_EQ(fake.zone_it_saw, -5.0);
  EXPECT_EQ(seen[3].rows[1].substr(0, 28), "Press any key to continue...");
  // Its correction is the adjusted display now, in the Display menu.
  EXPECT_EQ(seen[4].display_offset, 12.25);
  EXPECT_EQ(outlined_menu(seen[4]), 1);
  EXPECT_EQ(s.records.time_zone_hours, -5.0);
}

TEST_F(MainLoopTest, AccessoryMustBeAnExecutableFile) {
  const std::string program = pc.directory + "/tksmodem";
  write_file(program, "#!/bin/sh\n", 0644);
  EXPECT_EQ(accessory_program(s), "");
  std::filesystem::remove(program);
  std::filesystem::create_directory(program);
  ::chmod(program.c_str(), 0755);
  EXPECT_EQ(accessory_program(s), "");
  std::filesystem::remove(program);
  write_file(program, "#!/bin/sh\n", 0700);
  EXPECT_EQ(accessory_program(s), program);
}

TEST_F(MainLoopTest, AccessoryPathCannotChangeTheCommand) {
  // A TKS directory with blanks, quotes, a variable and a command separator in its name.
  const std::string directory = pc.directory + "/it's a \"dir\" $HOME; touch x";
  std::filesystem::create_directory(directory);
  s.tks_directory = directory + "/";
  write_file(directory + "/tksmodem", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n", 0755);
  pc.platform.command_processor = std::make_unique<ShellCommandProcessor>();
  EXPECT_EQ(run({'m', 'x'}), kScriptEnded);
  EXPECT_TRUE(std::filesystem::exists(directory + "/ran"));
  EXPECT_FALSE(std::filesystem::exists("x"));
  EXPECT_FALSE(std::filesystem::exists(pc.directory + "/x"));
}

TEST_F(MainLoopTest, WithoutATksDirectoryTheAccessoryIsLookedForOnThePath) {
  const std::string first = pc.directory + "/first", second = pc.directory + "/second";
  std::filesystem::create_directory(first);
  std::filesystem::create_directory(second);
  write_file(first + "/tksmodem", "not a program", 0644);
  write_file(second + "/tksmodem", "#!/bin/sh\n", 0755);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path == nullptr ? "" : old_path;
  s.tks_directory.clear();
  ::setenv("PATH", (first + ":" + second).c_str(), 1);
  const std::string found = accessory_program(s);
  ::setenv("PATH", pc.directory.c_str(), 1);
  const std::string none = accessory_program(s);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(found, second + "/tksmodem");
  EXPECT_EQ(none, "");
}

TEST_F(MainLoopTest, AnInstalledAccessoryIsFoundBesideTheProgramAfterTheUsualPlaces) {
  const std::string tks = pc.directory + "/tks/", bin = pc.directory + "/bin/", on_path = pc.directory + "/path/";
  for (const std::string& d : {tks, bin, on_path}) std::filesystem::create_directory(d);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path == nullptr ? "" : old_path;
  ::setenv("PATH", (pc.directory + "/path").c_str(), 1);
  struct Case {
    bool tks_set;
    mode_t in_tks, on_path, beside;  // 0: no file there
    bool program_known;
    const char* expected;  // "tks", "path", "bin" or ""
  } cases[] = {
      {true, 0755, 0, 0755, true, "tks"},
      {true, 0, 0, 0755, true, "bin"},
      {true, 0644, 0, 0755, true, "bin"},  // not executable in TKS
      {true, 0, 0, 0644, true, ""},
      {true, 0, 0, 0755, false, ""},
      {false, 0755, 0755, 0755, true, "path"},  // without TKS the path, not the TKS directory
      {false, 0755, 0, 0755, true, "bin"},
      {false, 0, 0, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    const std::pair<std::string, mode_t> places[] = {{tks, c.in_tks}, {on_path, c.on_path}, {bin, c.beside}};
    for (const auto& [directory, mode] : places) {
      std::filesystem::remove(directory + "tksmodem");
      if (mode != 0) write_file(directory + "tksmodem", "#!/bin/sh\n", mode);
    }
    s.tks_directory = c.tks_set ? tks : "";
    s.program_directory = c.program_known ? bin : "";
    const std::string expected = c.expected;
    const std::string found = accessory_program(s);
    EXPECT_EQ(found, expected == "tks"    ? tks + "tksmodem"
                     : expected == "path" ? on_path + "tksmodem"
                     : expected == "bin"  ? bin + "tksmodem"
                                          : "");
  }
  ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(MainLoopTest, InstalledHelpAndAccessoryAreUsedButTheHistoryIsOnlyTheTksDirectorys) {
  FakeTerminal terminal;
  FakeAccessory& fake = use_fake_accessory(pc, keys, terminal);
  // An installed tree: the program's directory with tksmodem, the data directory with the help
  // text, and a history.tks in both that is none of this session's business.
  const std::string bin = pc.directory + "/prefix/bin/";
  const std::string data = installed_data_directory(bin);
  if (data.rfind(bin, 0) != 0) GTEST_SKIP() << "the data directory was configured absolute: " << data;
  std::filesystem::create_directories(data);
  write_file(data + "tks550.txt", "The installed guide\n", 0644);
  write_file(bin + "tksmodem", "#!/bin/sh\n", 0755);
  for (const std::string& d : {bin, data}) write_file(d + "history.tks", "someone else's entry\r\n", 0644);
  s.program_directory = bin;
  s.records.history_enabled = true;
  EXPECT_EQ(run({key::kF1, key::kEsc, 'U', 'h', 'x', 'D', 'm', 'x'}), kScriptEnded);
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[1].rows[1].substr(0, 19), "The installed guide");
  EXPECT_EQ(seen[4].rows[2].substr(0, 52), "TICKSMITH could not fine one of the auxiliary files!");
  for (const Seen& v : seen) {
    for (const std::string& r : v.rows) EXPECT_EQ(r.find("someone else's"), std::string::npos);
  }
  ASSERT_EQ(fake.commands.size(), 1u);
  EXPECT_EQ(fake.commands[0], "'" + bin + "tksmodem'");
}

}  // namespace
}  // namespace tks
