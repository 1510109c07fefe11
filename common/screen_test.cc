#include "common/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tks {
namespace {

// A screen whose every row is filled with a letter of its own (row 1 'A', row 2 'B', ...), so a
// test can tell which rows moved and which were blanked.
Screen lettered_screen() {
  Screen screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    screen.locate(row, 1);
    screen.print(std::string(kScreenColumns, static_cast<char>('A' + row - 1)));
  }
  return screen;
}

std::string row_of(char c) { return std::string(kScreenColumns, c); }

std::string padded(std::string text) {
  text.resize(kScreenColumns, ' ');
  return text;
}

TEST(Screen, PrintWrapsAtColumn80) {
  Screen screen;
  screen.locate(3, 75);
  screen.print("0123456789");
  EXPECT_EQ(screen.row_text(3), padded(std::string(74, ' ') + "012345"));
  EXPECT_EQ(screen.row_text(4), padded("6789"));
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 5);
}

// The menu panel is 11 rows of exactly 80 characters from row 9; the hint row that follows
// must land on row 20 and its line end must take the cursor to row 21, not 22.
TEST(Screen, FullRowsLeaveTheWrapPendingUntilTheNextCharacter) {
  Screen screen;
  screen.locate(9, 1);
  for (int i = 0; i < 11; ++i) screen.print(row_of('='));
  EXPECT_EQ(screen.cursor_row(), 20);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.row_text(20), row_of(' '));

  screen.print("Select menus");
  screen.new_line();
  EXPECT_EQ(screen.row_text(20), padded("Select menus"));
  EXPECT_EQ(screen.cursor_row(), 21);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, NewLineAfterAFullRowAdvancesOnce) {
  Screen screen;
  screen.locate(5, 1);
  screen.print(row_of('x'));
  screen.new_line();
  screen.print("b");
  EXPECT_EQ(screen.row_text(6), padded("b"));
  EXPECT_EQ(screen.row_text(7), row_of(' '));
}

TEST(Screen, FillingTheBottomRowScrollsOnlyWithTheNextCharacter) {
  Screen screen = lettered_screen();
  // Filling row 25 to column 80 (done by lettered_screen) has not scrolled.
  EXPECT_EQ(screen.row_text(1), row_of('A'));
  EXPECT_EQ(screen.row_text(25), row_of('Y'));
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 80);

  screen.print("z");
  EXPECT_EQ(screen.row_text(1), row_of('B'));
  EXPECT_EQ(screen.row_text(24), row_of('Y'));
  EXPECT_EQ(screen.row_text(25), padded("z"));
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 2);
}

// A line that ends in column 80, from column 1 or from further along the row, ends there on the
// main program's screen; the accessory's screen leaves the row after it blank.
TEST(Screen, PrintLineAtColumn80FollowsTheScreensRule) {
  const struct {
    int column;
    size_t length;
    FullRowEnd rule;
    int next_row;
  } cases[] = {
      {1, 80, FullRowEnd::kWrapIsTheLineEnd, 5},  {41, 40, FullRowEnd::kWrapIsTheLineEnd, 5},
      {1, 160, FullRowEnd::kWrapIsTheLineEnd, 6}, {1, 80, FullRowEnd::kBlankRowFollows, 6},
      {41, 40, FullRowEnd::kBlankRowFollows, 6},  {1, 160, FullRowEnd::kBlankRowFollows, 7},
      {1, 79, FullRowEnd::kBlankRowFollows, 5},   {1, 0, FullRowEnd::kBlankRowFollows, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from column " << c.column << ", " << c.length << " characters");
    Screen screen;
    screen.locate(4, c.column);
    screen.print_line(std::string(c.length, '='), c.rule);
    EXPECT_EQ(screen.cursor_row(), c.next_row);
    EXPECT_EQ(screen.cursor_column(), 1);
  }
}

TEST(Screen, NewLineOnTheBottomRowScrolls) {
  Screen screen = lettered_screen();
  screen.locate(25, 1);
  screen.print("last");
  screen.new_line();
  EXPECT_EQ(screen.row_text(1), row_of('B'));
  EXPECT_EQ(screen.row_text(24), "last" + std::string(76, 'Y'));
  EXPECT_EQ(screen.row_text(25), row_of(' '));
}

TEST(Screen, TextWindowScrollsOnlyItsOwnRows) {
  Screen screen = lettered_screen();
  screen.set_text_window(12, 20);
  EXPECT_EQ(screen.cursor_row(), 12);
  screen.locate(20, 1);
  screen.print("new");
  screen.new_line();
  for (int row = 1; row <= 11; ++row) EXPECT_EQ(screen.row_text(row), row_of(static_cast<char>('A' + row - 1)));
  for (int row = 12; row <= 18; ++row) EXPECT_EQ(screen.row_text(row), row_of(static_cast<char>('A' + row)));
  EXPECT_EQ(screen.row_text(19).substr(0, 4), "newT");
  EXPECT_EQ(screen.row_text(20), row_of(' '));
  for (int row = 21; row <= 25; ++row) EXPECT_EQ(screen.row_text(row), row_of(static_cast<char>('A' + row - 1)));
  EXPECT_EQ(screen.cursor_row(), 20);

  screen.clear();
  EXPECT_EQ(screen.row_text(11), row_of('K'));
  for (int row = 12; row <= 20; ++row) EXPECT_EQ(screen.row_text(row), row_of(' '));
  EXPECT_EQ(screen.row_text(21), row_of('U'));
  EXPECT_EQ(screen.cursor_row(), 12);
  EXPECT_EQ(screen.cursor_column(), 1);
}

// A cursor placed below the text window wraps within the screen but never scrolls the window.
TEST(Screen, PrintingBelowTheWindowDoesNotScrollIt) {
  Screen screen = lettered_screen();
  screen.set_text_window(1, 20);
  screen.locate(25, 78);
  screen.print("12345");
  EXPECT_EQ(screen.row_text(1), row_of('A'));
  EXPECT_EQ(screen.row_text(24), row_of('X'));
  EXPECT_EQ(screen.row_text(25), "45" + std::string(75, 'Y') + "123");
}

TEST(Screen, BlankingTheLowerRowsLeavesTheRestAndDoesNotScroll) {
  for (const int count : {1120, 1121, 3000}) {
    SCOPED_TRACE(count);
    Screen screen = lettered_screen();
    screen.set_colour(14, 1);
    screen.locate(12, 1);
    screen.write_blanks(count);
    for (int row = 1; row <= 11; ++row) EXPECT_EQ(screen.row_text(row), row_of(static_cast<char>('A' + row - 1)));
    for (int row = 12; row <= 25; ++row) EXPECT_EQ(screen.row_text(row), row_of(' '));
    EXPECT_EQ(screen.cell(12, 1).attribute, 0x1E);
    EXPECT_EQ(screen.cell(25, 80).attribute, 0x1E);
    EXPECT_EQ(screen.cell(11, 80).attribute, 0x07);
    EXPECT_EQ(screen.cursor_row(), 25);
    EXPECT_EQ(screen.cursor_column(), 80);
  }
}

TEST(Screen, BlanksStopAtTheCountAndLeaveTheCursorAfterThem) {
  Screen screen = lettered_screen();
  screen.locate(20, 1);
  screen.write_blanks(320);  // rows 20 to 23
  EXPECT_EQ(screen.row_text(19), row_of('S'));
  EXPECT_EQ(screen.row_text(23), row_of(' '));
  EXPECT_EQ(screen.row_text(24), row_of('X'));
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, ClearBlanksEverythingInTheCurrentColours) {
  Screen screen = lettered_screen();
  screen.set_colour(10, 1);
  screen.clear();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(screen.cell(row, column), (Cell{' ', 0x1A})) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, ColoursBecomeTheDosAttribute) {
  struct Case {
    int foreground, background;
    uint8_t attribute;
  };
  const Case cases[] = {
      {10, 1, 0x1A}, {14, 7, 0x7E}, {0, 5, 0x50}, {7, 0, 0x07}, {15, 15, 0x7F},  // backgrounds 8-15 are taken modulo 8
      {26, 1, 0x9A},                                                             // 16 and up blink
      {31, 7, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foreground << " on " << c.background);
    Screen screen;
    ASSERT_TRUE(screen.set_colour(c.foreground, c.background));
    EXPECT_EQ(screen.foreground(), c.foreground);
    EXPECT_EQ(screen.background(), c.background);
    screen.print("x");
    EXPECT_EQ(screen.cell(1, 1), (Cell{'x', c.attribute}));
  }
}

TEST(Screen, RefusedColoursChangeNothing) {
  const std::pair<int, int> refused[] = {{32, 1}, {-1, 1}, {10, 16}, {10, -1}, {100, 0}};
  for (const auto& [foreground, background] : refused) {
    SCOPED_TRACE(testing::Message() << foreground << " on " << background);
    Screen screen;
    ASSERT_TRUE(screen.set_colour(12, 4));
    EXPECT_FALSE(screen.set_colour(foreground, background));
    EXPECT_EQ(screen.foreground(), 12);
    EXPECT_EQ(screen.background(), 4);
    screen.print("x");
    EXPECT_EQ(screen.cell(1, 1).attribute, 0x4C);
  }
}

TEST(Screen, ScrolledInRowTakesTheCurrentColours) {
  Screen screen;
  screen.set_colour(10, 1);
  screen.locate(25, 1);
  screen.new_line();
  EXPECT_EQ(screen.cell(25, 40).attribute, 0x1A);
  EXPECT_EQ(screen.cell(24, 40).attribute, 0x07);
}

TEST(Screen, VersionChangesWithCellsAndCursor) {
  Screen screen;
  uint64_t seen = screen.version();
  const auto changed = [&] {
    const bool result = screen.version() != seen;
    seen = screen.version();
    return result;
  };
  screen.print("a");
  EXPECT_TRUE(changed());
  screen.locate(10, 10);
  EXPECT_TRUE(changed());
  screen.set_cursor_visible(false);
  EXPECT_TRUE(changed());
  screen.locate(10, 10);
  screen.set_colour(3, 0);
  EXPECT_FALSE(changed());
}

// Reads back what a FILE* echo received.
class EchoFile {
 public:
  EchoFile() : file_(std::tmpfile()) {}
  ~EchoFile() { std::fclose(file_); }
  std::FILE* get() { return file_; }
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  std::FILE* file_;
};

// Auto mode writes a progress message, then goes back to column 1 of its row and writes the
// result over it; the log shows both, each on its own line.
TEST(ScreenEcho, AutoModeReportGivesOneLogLinePerMessage) {
  EchoFile log;
  Screen screen;
  screen.locate(7, 1);
  screen.set_echo(log.get());
  screen.print("Adjusting the system clock now...");
  screen.locate(screen.cursor_row(), 1);
  screen.print("The system clock has been adjusted by TICKSMITH.");
  screen.new_line();
  screen.print("The amount of system clock adjustment was 2.5 seconds.");
  screen.new_line();
  screen.set_echo(nullptr);
  EXPECT_EQ(log.text(),
            "Adjusting the system clock now...\n"
            "The system clock has been adjusted by TICKSMITH.\n"
            "The amount of system clock adjustment was 2.5 seconds.\n");
  EXPECT_EQ(screen.row_text(7), padded("The system clock has been adjusted by TICKSMITH."));
}

TEST(ScreenEcho, BlanksAreNotEchoedAndAnOpenLineIsEndedAtTheEnd) {
  EchoFile log;
  Screen screen;
  screen.set_echo(log.get());
  screen.print("Adjusting the system clock now...");
  screen.locate(20, 1);
  screen.write_blanks(320);
  // A message longer than a row wraps on the screen but stays one line in the log.
  screen.print(std::string(70, '-') + "The date would be out of range.");
  screen.set_echo(nullptr);
  screen.print("not echoed");
  EXPECT_EQ(log.text(),
            "Adjusting the system clock now...\n" + std::string(70, '-') + "The date would be out of range.\n");
}

// The journal's priority mark goes before the one line it was set for, in the log only.
TEST(ScreenEcho, AMarkBeginsTheNextLineOnlyAndIsNotShown) {
  EchoFile log;
  Screen screen;
  screen.set_echo(log.get());
  screen.print("Adjusting the system clock now...");
  screen.new_line();
  screen.mark_echo_line("<3>");
  screen.print("The battery-clock command failed");
  screen.print(" (exit status 1).");
  screen.new_line();
  screen.print("an unmarked line");
  screen.mark_echo_line("<4>");  // set on an open line: it marks nothing
  screen.print(", still the same line");
  screen.new_line();
  screen.print("unmarked too");
  screen.new_line();
  screen.set_echo(nullptr);
  EXPECT_EQ(log.text(),
            "Adjusting the system clock now...\n"
            "<3>The battery-clock command failed (exit status 1).\n"
            "an unmarked line, still the same line\n"
            "unmarked too\n");
  EXPECT_EQ(screen.row_text(2), padded("The battery-clock command failed (exit status 1)."));
}

TEST(ScreenEcho, EchoIsUtf8) {
  EchoFile log;
  Screen screen;
  screen.set_echo(log.get());
  screen.print("\xC9\xCD\xBB 45\xF8");
  screen.new_line();
  EXPECT_EQ(log.text(), "╔═╗ 45°\n");
}

TEST(Cp437, BoxDrawingCharactersHaveTheirCodes) {
  const std::string box = utf8_to_cp437("╔═╗║╠╣╚╝┌┐─│╓╖╙╜╟╨╥");
  const std::string expected = {'\xC9', '\xCD', '\xBB', '\xBA', '\xCC', '\xB9', '\xC8', '\xBC', '\xDA', '\xBF',
                                '\xC4', '\xB3', '\xD6', '\xB7', '\xD3', '\xBD', '\xC7', '\xD0', '\xD2'};
  EXPECT_EQ(box, expected);
  EXPECT_EQ(cp437_to_utf8(box), "╔═╗║╠╣╚╝┌┐─│╓╖╙╜╟╨╥");
}

TEST(Cp437, ControlCodesShowAsTheirScreenSymbols) {
  std::string controls;
  for (int byte = 1; byte < 32; ++byte) controls += static_cast<char>(byte);
  controls += '\x7F';
  controls += '\0';
  EXPECT_EQ(cp437_to_utf8(controls), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂ ");
}

TEST(Cp437, UpperHalfSamples) {
  const std::pair<uint8_t, char32_t> samples[] = {
      {0x80, U'Ç'}, {0x9E, U'₧'}, {0xA9, U'⌐'}, {0xB0, U'░'}, {0xDB, U'█'},
      {0xDF, U'▀'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF8, U'°'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, glyph] : samples) EXPECT_EQ(cp437_to_unicode(byte), glyph) << int(byte);
}

TEST(Cp437, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all)), all);
}

TEST(Cp437, UnmappableAndMalformedTextBecomesQuestionMarks) {
  EXPECT_EQ(utf8_to_cp437("a€b"), "a?b");
  EXPECT_EQ(utf8_to_cp437("a\xE2\x95"), "a??");  // a box character cut short
  EXPECT_EQ(utf8_to_cp437("\xFF"), "?");
  EXPECT_EQ(utf8_to_cp437("β"), "\xE1");  // written for the sharp s it shares a glyph with
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'\r'), uint8_t{13});
}

}  // namespace
}  // namespace tks
