#include "main/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "main/test_pc.h"

namespace tks {
namespace {

// The 80 characters of a screen row as UTF-8 (box characters as their Unicode glyphs).
std::string row(TestPc& pc, int r) { return pc.screen.row_utf8(r); }

std::string columns(TestPc& pc, int r, int first, int count) {
  return cp437_to_utf8(pc.screen.row_text(r).substr(static_cast<size_t>(first - 1), static_cast<size_t>(count)));
}

class FrameTest : public testing::Test {
 protected:
  FrameTest() { build_menu_panels(s); }

  void draw_frame() {
    s.screen().locate(1, 1);
    draw_status_frame(s);
  }
  void draw_menu(int menu) {
    s.display.current_menu = menu;
    draw_menu_area(s);
  }

  TestPc pc{sim_at(1998, 11, 5, 14, 5, 3.0)};
  Session& s = *pc.session;
};

TEST_F(FrameTest, TitleRowAndStatusFrame) {
  s.records.clock_mode = time_mode::kNoName;
  s.display.display_label_mode = time_mode::kNoName;
  draw_frame();
  EXPECT_EQ(row(pc, 1), "TICKSMITH ver. 5.50, November 1998" + std::string(46, ' '));
  const char* expected[] = {
      "╔════════════════════════════════════════════            ══════════════════════╗",
      "║                                   -  -        :  :  .          < SYSTEM TIME ║",
      "╠══════════════════════════════════════════════════════════════════════════════╣",
      "║                      days                              seconds  < ADJUSTMENT ║",
      "╠══════════════════════════════════════════════════════════════════════════════╣",
      "║                                   -  -        :  :  .     < ADJUSTED DISPLAY ║",
      "╚══════════════════════════════════════════════════════════════════════════════╝",
  };
  for (int r = 2; r <= 8; ++r) EXPECT_EQ(row(pc, r), expected[r - 2]) << "row " << r;
}

TEST_F(FrameTest, ModeNamesFillTheBorderGaps) {
  struct Case {
    TimeMode mode;
    const char* name;  // as it stands in columns 46 to 57
  } cases[] = {{time_mode::kStandard, " Standard ══"},
               {time_mode::kDaylight, " Daylight ══"},
               {time_mode::kUniversal, " Universal ═"},
               {time_mode::kLocalMean, " Local Mean "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.records.clock_mode = c.mode;
    s.display.display_label_mode = c.mode;
    draw_frame();
    EXPECT_EQ(columns(pc, 2, 46, 12), c.name);
    EXPECT_EQ(columns(pc, 8, 46, 12), c.name);
    EXPECT_EQ(columns(pc, 2, 58, 23), "══════════════════════╗");
  }
  // A code without a name (-2 after a Mode-menu key, or a damaged record) leaves the borders
  // as they are: the gap in the top one, a plain double line at the bottom.
  for (const TimeMode unnamed : {time_mode::kNoName, 3.0}) {
    s.records.clock_mode = unnamed;
    s.display.display_label_mode = unnamed;
    draw_frame();
    EXPECT_EQ(columns(pc, 2, 46, 12), std::string(12, ' '));
    EXPECT_EQ(row(pc, 8), "╚══════════════════════════════════════════════════════════════════════════════╝");
  }
}

TEST_F(FrameTest, TheSelectedTabOpensIntoThePanel) {
  struct Case {
    int menu;
    const char* rows[3];
  } cases[] = {
      {1,
       {"╔════════════╗────────────┐────────────┐────────────┐────────────┐─────────────┐",
        "║ Display    ║ Clock      │ Utilities  │ Mode       │ Setup      │ Quit        │",
        "║            ╚═════════════════════════════════════════════════════════════════╗"}},
      {3,
       {"┌────────────┐────────────╔════════════╗────────────┐────────────┐─────────────┐",
        "│ Display    │ Clock      ║ Utilities  ║ Mode       │ Setup      │ Quit        │",
        "╔═════════════════════════╝            ╚═══════════════════════════════════════╗"}},
      {6,
       {"┌────────────┐────────────┐────────────┐────────────┐────────────╔═════════════╗",
        "│ Display    │ Clock      │ Utilities  │ Mode       │ Setup      ║ Quit        ║",
        "╔════════════════════════════════════════════════════════════════╝             ║"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    draw_menu(c.menu);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row(pc, 9 + i), c.rows[i]) << "row " << 9 + i;
    EXPECT_EQ(row(pc, 19), "╚══════════════════════════════════════════════════════════════════════════════╝");
  }
  // The double outline stands between the selected tab's two boundaries, and nowhere else.
  const int boundary[7] = {1, 14, 27, 40, 53, 66, 80};
  for (int m = 1; m <= 6; ++m) {
    const std::string& tops = s.display.menu_panels[m - 1][0];
    ASSERT_EQ(tops.size(), 80u);
    EXPECT_EQ(tops.find('\xC9'), static_cast<size_t>(boundary[m - 1] - 1)) << m;  // ╔
    EXPECT_EQ(tops.find('\xBB'), static_cast<size_t>(boundary[m] - 1)) << m;      // ╗
    for (const std::string& panel_row : s.display.menu_panels[m - 1]) EXPECT_EQ(panel_row.size(), 80u) << m;
  }
}

TEST_F(FrameTest, ItemRowsStandAtTheirColumns) {
  struct Case {
    int menu, row, column;
    const char* text;  // empty: a row without an item
  } cases[] = {
      {1, 12, 3, "b  Turn second beep ON and OFF."},
      {1, 15, 3, "s, d, u, l  Adjust display to Standard, Daylight, Universal, Local Mean time."},
      {1, 18, 6, "Direction keys are now enabled for selection of amount and accumulation."},
      {2, 13, 3, "F4 Adjust clock, do not save amount and time for clock speed measurement."},
      {2, 14, 3, ""},
      {2, 16, 3, "F8 Adjust clock and recalculate clock speed adjustment factor."},
      {3, 16, 3, "v  View information in the data file..."},
      {3, 17, 3, ""},
      {4, 16, 3, ""},
      {4, 17, 3, "f  [ ] Force automatic change between Standard and Daylight."},
      {5, 13, 3, "h  [ ] Maintain record of clock adjustment history..."},
      {5, 18, 3, "z  Input time zone, i.e. difference between standard and universal time..."},
      {6, 12, 3, "Esc. Quit, return to DOS."},
      {6, 18, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "menu " << c.menu << " row " << c.row);
    draw_menu(c.menu);
    std::string expected = "║" + std::string(static_cast<size_t>(c.column - 2), ' ') + c.text;
    expected += std::string(static_cast<size_t>(79 - (c.column - 1) - std::string(c.text).size()), ' ') + "║";
    EXPECT_EQ(row(pc, c.row), expected);
  }
}

TEST_F(FrameTest, HintRowsAndTheBlankRowsBelow) {
  s.screen().locate(20, 60);
  s.screen().print("left by a dialog");
  s.screen().locate(25, 1);
  s.screen().print("row 25 is the dialogs' own");
  draw_menu(2);
  // The hint rows are written over what stood there, without blanking the rest of the row.
  EXPECT_EQ(row(pc, 20), "Select menus by upper case letters, Tab or Shift+Tab." + std::string(6, ' ') +
                             "left by a dialog" + std::string(5, ' '));
  EXPECT_EQ(row(pc, 21), "Select items by lower case letters. Press <F1> for Help. Press <Esc> to quit.   ");
  for (int r = 22; r <= 24; ++r) EXPECT_EQ(row(pc, r), std::string(80, ' ')) << r;
  EXPECT_EQ(pc.screen.row_text(25).substr(0, 26), "row 25 is the dialogs' own");
}

TEST_F(FrameTest, CheckMarksShowTheSwitchesOfTheirOwnMenu) {
  struct Case {
    int menu;
    bool force_dst_change;
    bool history_enabled;
    const char* row13;  // columns 6 to 8
    const char* row17;
  } cases[] = {
      {4, true, false, "Loc", "[X]"}, {4, false, true, "Loc", "[ ]"}, {5, false, true, "[X]", "Swi"},
      {5, true, false, "[ ]", "Swi"}, {1, true, true, "Ent", "Use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "menu " << c.menu);
    s.records.force_dst_change = c.force_dst_change;
    s.records.history_enabled = c.history_enabled;
    draw_menu(c.menu);
    EXPECT_EQ(columns(pc, 13, 6, 3), c.row13);
    EXPECT_EQ(columns(pc, 17, 6, 3), c.row17);
  }
}

TEST_F(FrameTest, BannerSpellsTheNameInBoxCharacters) {
  s.screen().print("whatever was on the screen");
  show_banner(s);
  const std::u32string allowed = U" ─║╓╖╙╜╟╨╥";
  for (int r = 1; r <= 25; ++r) {
    const std::string text = pc.screen.row_text(r);
    if (r >= 10 && r <= 15) {
      EXPECT_EQ(text.substr(0, 5), "     ") << r;
      EXPECT_EQ(text.substr(76), "    ") << r;
      bool drawn = false;
      for (const char c : text) {
        const char32_t glyph = cp437_to_unicode(static_cast<uint8_t>(c));
        EXPECT_NE(allowed.find(glyph), std::u32string::npos) << "row " << r;
        drawn |= glyph != U' ';
      }
      EXPECT_TRUE(drawn) << r;
    } else if (r == 17) {
      EXPECT_EQ(row(pc, r), "     FOR SUPER ACCURATE SYSTEM CLOCK" + std::string(44, ' '));
    } else {
      EXPECT_EQ(text, std::string(80, ' ')) << r;
    }
  }
  EXPECT_EQ(pc.screen.cursor_row(), 21);  // where the key prompt goes
  EXPECT_EQ(pc.screen.cursor_column(), 1);
}

}  // namespace
}  // namespace tks
