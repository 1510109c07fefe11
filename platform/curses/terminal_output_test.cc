// The bytes TerminalOutput sends, played on a small model of an ANSI terminal: whatever the
// screens and the terminal's abilities, the terminal ends up showing the screen, in its colours,
// with the cursor where it belongs; and the delays in its sequences are made, never sent.
#include "platform/curses/terminal_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/curses/test_model_terminal.h"

namespace tks {
namespace {

TEST(TerminalOutput, ATerminalFedPaintAndUpdatesShowsEveryScreen) {
  const struct {
    int colours;
    bool utf8;
    int lines, columns;
    bool delayed_wrap;
  } cases[] = {
      {256, true, 25, 80, true},  {8, true, 25, 80, true},   {0, true, 25, 80, true},
      {256, false, 25, 80, true}, {16, true, 30, 100, true}, {256, true, 25, 80, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.colours << " colours, utf8 " << k.utf8 << ", " << k.columns << "x" << k.lines
                                    << ", delayed wrap " << k.delayed_wrap);
    TerminalControls controls = ansi_terminal_controls(k.colours);
    controls.eats_newline = k.delayed_wrap;
    TerminalOutput output(controls, k.utf8);
    output.set_size(k.lines, k.columns);
    ModelTerminal terminal(k.lines, k.columns, k.delayed_wrap);
    // The bottom-right cell of a terminal just the screen's size that wraps at once stays unwritten.
    const bool skip_last = !k.delayed_wrap && k.lines == kScreenRows && k.columns == kScreenColumns;
    std::mt19937 random(7);
    Cells shown = random_cells(random, Cells{}, 3000);
    terminal.play(output.paint(shown, {3, 4, true}));
    expect_shows(terminal, shown, k.colours, k.utf8, skip_last);
    EXPECT_EQ(terminal.row(), 2);
    EXPECT_EQ(terminal.column(), 3);
    for (int round = 0; round < 40; ++round) {
      const Cells next = random_cells(random, shown, round % 5 == 0 ? 400 : round % 7);
      const bool visible = round % 3 != 0;
      terminal.play(output.update(shown, next, {1 + round % 25, 1 + round % 80, visible}));
      expect_shows(terminal, next, k.colours, k.utf8, skip_last);
      EXPECT_EQ(terminal.cursor_visible(), visible);
      if (visible) {
        EXPECT_EQ(terminal.row(), round % 25);
        EXPECT_EQ(terminal.column(), round % 80);
      }
      shown = next;
    }
    EXPECT_EQ(terminal.scrolls(), 0);
    // Given back, the terminal writes in its own colours, its own characters, with a cursor.
    terminal.play(output.release());
    EXPECT_EQ(terminal.pen(), Shown{});
    EXPECT_FALSE(terminal.line_drawing());
    EXPECT_TRUE(terminal.cursor_visible());
  }
}

// The colours stay set from one update to the next; a digit that changes in them costs a short
// move and the digit itself.
TEST(TerminalOutput, ADigitThatChangesInTheColoursSetCostsAMoveAndTheDigit) {
  TerminalOutput output(ansi_terminal_controls(256), true);
  Cells before;
  before.fill(Cell{' ', 0x1A});
  Cells after = before;
  after[2 * kScreenColumns + 55] = Cell{'4', 0x1A};
  after[6 * kScreenColumns + 55] = Cell{'4', 0x1A};
  output.paint(before, {1, 1, false});
  EXPECT_EQ(output.update(before, after, {1, 1, false}).bytes, "\x1b[3;56H4\x1b[7d\b4");
  Cells later = after;
  later[2 * kScreenColumns + 55] = Cell{'5', 0x1A};
  later[6 * kScreenColumns + 55] = Cell{'5', 0x1A};
  EXPECT_EQ(output.update(after, later, {1, 1, false}).bytes, "\x1b[3d\b5\x1b[7d\b5");
}

// After a child program had the terminal, nothing is assumed about it: the next paint sets the
// colours and the character set again.
TEST(TerminalOutput, AfterForgetEverythingIsSetAgain) {
  TerminalOutput output(ansi_terminal_controls(256), false);
  Cells cells;
  cells.fill(Cell{205, 0x1E});
  ModelTerminal terminal(25, 80, true);
  terminal.play(output.paint(cells, {1, 1, false}));
  output.forget();
  ModelTerminal fresh(25, 80, true);
  fresh.play("\x1b(B\x1b[31m");  // what a child might leave
  fresh.play(output.paint(cells, {1, 1, false}));
  expect_shows(fresh, cells, 256, false, false);
}

// In a locale without Unicode each glyph is drawn with the best character the terminal's
// line-drawing set has for it (acsc lists them), else with a plain character.
TEST(TerminalOutput, LineDrawingTakesTheBestCharacterTheTerminalHas) {
  const std::string vt100_set = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  const std::string linux_set = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  const struct Case {
    uint8_t ch;
    std::string set;
    bool utf8;
    std::string shown;
  } cases[] = {
      {219, vt100_set, false, "acs:a"},  // a block: the checker board where there is no solid square
      {219, linux_set, false, "acs:0"},
      {219, "", false, "#"},
      {219, linux_set, true, "█"},
      {176, linux_set, false, "acs:h"},  // light shade: the board of squares
      {176, vt100_set, false, "acs:a"},
      {176, "", false, ":"},
      {177, linux_set, false, "acs:a"},
      {205, vt100_set, false, "acs:q"},
      {205, "", false, "-"},
      {201, "", false, "+"},
      {24, linux_set, false, "acs:-"},  // an arrow up
      {24, vt100_set, false, "^"},
      {225, linux_set, false, "?"},  // nothing like it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int{c.ch} << ", set " << c.set << ", utf8 " << c.utf8);
    TerminalControls controls = ansi_terminal_controls(256);
    controls.line_drawing_map = c.set;
    TerminalOutput output(controls, c.utf8);
    Cells cells;
    cells[0] = Cell{c.ch, 0x07};
    ModelTerminal terminal(kScreenRows, kScreenColumns, true);
    terminal.play(output.paint(cells, {1, 1, false}));
    EXPECT_EQ(terminal.at(0, 0).glyph, c.shown);
  }
}

// The line-drawing set is switched off only where it may be on: never in UTF-8 once the screen is
// painted, and not again after an sgr0 that switches it off itself or that found it off.
TEST(TerminalOutput, LineDrawingIsSwitchedOffOnlyWhereItMayBeOn) {
  TerminalControls plain_sgr0 = ansi_terminal_controls(8);
  plain_sgr0.normal = "\x1b[m";
  TerminalControls shifting = ansi_terminal_controls(0);  // as vt100: SO and SI, and sgr0 with SI
  shifting.normal = "\x1b[m\x0f";
  shifting.enter_line_drawing = "\x0e";
  shifting.exit_line_drawing = "\x0f";
  shifting.enable_line_drawing = "\x1b(B\x1b)0";
  const struct Case {
    const char* name;
    const TerminalControls& controls;
    int colours;
  } cases[] = {{"sgr0 leaves the set alone", plain_sgr0, 8}, {"sgr0 shifts back", shifting, 0}};
  for (const Case& c : cases) {
    for (const bool utf8 : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << ", utf8 " << utf8);
      TerminalOutput output(c.controls, utf8);
      ModelTerminal terminal(kScreenRows, kScreenColumns, true);
      std::mt19937 random(3);
      Cells shown = random_cells(random, Cells{}, 3000);
      terminal.play(output.paint(shown, {1, 1, false}));
      const int after_paint = terminal.needless_switches();
      for (int round = 0; round < 30; ++round) {
        const Cells next = random_cells(random, shown, 1 + round % 9);
        const Transmission sent = output.update(shown, next, {1, 1, false});
        terminal.play(sent);
        expect_shows(terminal, next, c.colours, utf8, false);
        if (utf8 && &c.controls == &plain_sgr0) {
          EXPECT_EQ(sent.bytes.find(c.controls.exit_line_drawing), std::string::npos) << round;
        }
        shown = next;
      }
      // sgr0's own SI counts here when the set was off already; only the plain sgr0 is exact.
      if (&c.controls == &plain_sgr0) {
        EXPECT_EQ(terminal.needless_switches(), after_paint);
      }
    }
  }
}

Cells cells_of(const Screen& screen) {
  Cells cells;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      cells[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)] = screen.cell(row, column);
    }
  }
  return cells;
}

// A text window that scrolls a line at a time (tksmodem's time-code lines) is scrolled on the
// terminal, which then needs only the new line, where it can: with a scroll region, or by the
// whole terminal when the window is the whole screen and the terminal its size.
TEST(TerminalOutput, AScrolledWindowIsScrolledOnTheTerminal) {
  const struct Case {
    const char* name;
    int top, bottom;  // the text window
    int lines;        // the terminal's
    bool back_colour_erase, scroll_region, scrolls;
  } cases[] = {
      {"the whole screen", 1, 25, 25, true, true, true},
      {"the whole screen, rows scrolled in blank in the terminal's colours", 1, 25, 25, false, true, true},
      {"a window in a frame", 3, 20, 25, true, true, true},
      {"the whole screen on a taller terminal", 1, 25, 30, true, true, true},
      {"the whole screen, no scroll region", 1, 25, 25, true, false, true},
      {"a window in a frame, no scroll region", 3, 20, 25, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalControls controls = ansi_terminal_controls(8);
    controls.back_colour_erase = c.back_colour_erase;
    if (!c.scroll_region) controls.scroll_region = nullptr;
    TerminalOutput output(controls, true);
    output.set_size(c.lines, kScreenColumns);
    ModelTerminal terminal(c.lines, kScreenColumns, true);
    terminal.set_back_colour_erase(c.back_colour_erase);

    Screen screen;
    screen.set_colour(14, 1);
    screen.clear();
    for (int row = 1; row <= kScreenRows; ++row) {
      if (row < c.top || row > c.bottom) {
        screen.locate(row, 1);
        screen.print("frame row " + std::to_string(row));
      }
    }
    screen.set_text_window(c.top, c.bottom);
    Cells shown = cells_of(screen);
    terminal.play(output.paint(shown, {1, 1, false}));
    const int window_rows = c.bottom - c.top + 1;
    size_t bytes_scrolling = 0;
    for (int line = 1; line <= window_rows + 20; ++line) {
      screen.print_line("line " + std::to_string(line) + ": 50392 96-11-05 14:05:03 00 0 +.1 045.0 UTC(NIST) *");
      const Cells next = cells_of(screen);
      const Transmission sent = output.update(shown, next, {1, 1, false});
      terminal.play(sent);
      expect_shows(terminal, next, 8, true, false);
      if (line > window_rows) bytes_scrolling += sent.bytes.size();
      shown = next;
    }
    if (c.scrolls) {
      EXPECT_GE(terminal.scrolls(), 20);
      // The new line and the scroll, not the window's rows again (about 80 bytes each).
      EXPECT_LT(bytes_scrolling / 20, 200u);
    } else {
      EXPECT_EQ(terminal.scrolls(), 0);
    }
  }
}

// A delay in a terminfo string is made as tputs makes it: left out where the terminal holds the
// flow itself (unless mandatory) or the line is slower than the type needs it, otherwise sent as
// pad characters for the time at the line's speed, or as a pause; never sent as text.
TEST(TerminfoDelay, IsPadCharactersAPauseOrNothingNeverText) {
  const Padding flow{true, -1, false, '\0', 9600};
  const Padding flow_no_pad{true, -1, true, '\0', 9600};
  const Padding pad_nul{false, -1, false, '\0', 9600};
  const Padding pad_x_2400{false, -1, false, 'x', 2400};
  const Padding no_pad{false, -1, true, '\0', 9600};
  const Padding unknown_speed{false, -1, false, '\0', 0};
  const Padding from_9600_at_2400{false, 9600, false, '\0', 2400};
  const Padding from_9600_at_19200{false, 9600, true, '\0', 19200};
  using Pauses = std::vector<std::pair<size_t, double>>;
  const struct Case {
    const char* sequence;
    Padding padding;
    int lines;
    std::string bytes;
    Pauses pauses;
  } cases[] = {
      {"\x1b[H$<5>", flow, 1, "\x1b[H", {}},
      {"\x1b[H$<5>", pad_nul, 1, std::string("\x1b[H") + std::string(5, '\0'), {}},  // 4.8 characters
      {"\x1b[H$<5>", pad_x_2400, 1, "\x1b[Hxx", {}},
      {"\x1b[H$<5>", no_pad, 1, "\x1b[H", {{3, 5.0}}},
      {"\x1b[H$<5>", unknown_speed, 1, "\x1b[H", {{3, 5.0}}},
      {"\x1b[H$<5>", from_9600_at_2400, 1, "\x1b[H", {}},
      {"\x1b[H$<5>", from_9600_at_19200, 1, "\x1b[H", {{3, 5.0}}},
      {"\x1b(0$<2>x\x1b(B$<4>", no_pad, 1, "\x1b(0x\x1b(B", {{3, 2.0}, {7, 4.0}}},
      // Mandatory: even with flow control.
      {"\x1b[?5h$<100/>\x1b[?5l", flow_no_pad, 1, "\x1b[?5h\x1b[?5l", {{5, 100.0}}},
      {"$<2.5*>\x1b[L", no_pad, 3, "\x1b[L", {{0, 7.5}}},
      {"$<2.5/*>", flow_no_pad, 2, "", {{0, 5.0}}},
      {"$<2/>", flow, 1, std::string(2, '\0'), {}},
      {"$<1.25>", no_pad, 1, "", {{0, 1.2}}},  // one decimal counts
      // Not delays: sent as they stand.
      {"a$<x>b", no_pad, 1, "a$<x>b", {}},
      {"a$<5", no_pad, 1, "a$<5", {}},
      {"$5 $<> $<.>", no_pad, 1, "$5 $<> $<.>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.sequence)));
    Transmission t;
    t.bytes = "ab";  // the sequence follows what was there
    append_sequence(t, c.sequence, c.padding, c.lines);
    EXPECT_EQ(t.bytes, "ab" + c.bytes);
    Pauses pauses;
    for (const Transmission::Pause& p : t.pauses) pauses.emplace_back(p.at - 2, p.milliseconds);
    ASSERT_EQ(pauses.size(), c.pauses.size());
    for (size_t i = 0; i < pauses.size(); ++i) {
      EXPECT_EQ(pauses[i].first, c.pauses[i].first);
      EXPECT_NEAR(pauses[i].second, c.pauses[i].second, 1e-9);
    }
  }
  // A delay costs what the line could have carried meanwhile.
  EXPECT_EQ(sequence_cost("\x1b[H$<5>", flow), 3u);
  EXPECT_EQ(sequence_cost("\x1b[H$<5>", no_pad), 8u);
  EXPECT_EQ(sequence_cost("\x1b[H$<5>", pad_x_2400), 5u);
}

}  // namespace
}  // namespace tks
