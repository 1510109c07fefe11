// The bytes TerminalOutput sends, played on a small model of an xterm-like terminal: whatever
// the screens and the terminal's abilities, the terminal ends up showing the screen, in its
// colours, with the cursor where it belongs.
#include "platform/curses/terminal_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tks {
namespace {

using Cells = TerminalOutput::Cells;

// What one cell of the model terminal shows.
struct Shown {
  std::string glyph = " ";
  int foreground = -1, background = -1;
  bool bold = false, blink = false, reverse = false;
  bool operator==(const Shown&) const = default;
};

// Plays the sequences of ansi_terminal_controls(): cursor moves, erase, SGR, the two character
// sets, cursor visibility; automatic margins with or without the delayed wrap.
class ModelTerminal {
 public:
  ModelTerminal(int lines, int columns, bool delayed_wrap)
      : lines_(lines), columns_(columns), delayed_wrap_(delayed_wrap), cells_(static_cast<size_t>(lines * columns)) {}

  void play(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        i = escape(bytes, i + 1);
      } else if (c == '\b') {
        column_ = std::max(0, std::min(column_, columns_ - 1) - 1);
        ++i;
      } else if (c == '\r') {
        column_ = 0;
        ++i;
      } else {
        ASSERT_GE(c, 0x20) << "control byte " << static_cast<int>(c);
        size_t length = 1;
        if (c >= 0xF0) length = 4;
        else if (c >= 0xE0) length = 3;
        else if (c >= 0xC0) length = 2;
        put(bytes.substr(i, length));
        i += length;
      }
    }
  }

  const Shown& at(int row, int column) const { return cells_[static_cast<size_t>(row * columns_ + column)]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool line_drawing() const { return line_drawing_; }
  const Shown& pen() const { return pen_; }
  int scrolls() const { return scrolls_; }

 private:
  size_t escape(const std::string& b, size_t i) {
    if (b.compare(i, 2, "(0") == 0) {
      line_drawing_ = true;
      return i + 2;
    }
    if (b.compare(i, 2, "(B") == 0) {
      line_drawing_ = false;
      return i + 2;
    }
    if (b[i] == 'M') {
      row_ = std::max(0, row_ - 1);
      return i + 1;
    }
    EXPECT_EQ(b[i], '[');
    ++i;
    bool private_mode = false;
    if (b[i] == '?') {
      private_mode = true;
      ++i;
    }
    std::vector<int> numbers;
    std::string number;
    while (i < b.size() && (std::isdigit(static_cast<unsigned char>(b[i])) || b[i] == ';')) {
      if (b[i] == ';') {
        numbers.push_back(number.empty() ? 0 : std::stoi(number));
        number.clear();
      } else {
        number += b[i];
      }
      ++i;
    }
    if (!number.empty() || !numbers.empty()) numbers.push_back(number.empty() ? 0 : std::stoi(number));
    const char final = b[i];
    const int n = numbers.empty() ? 1 : std::max(1, numbers[0]);
    column_ = std::min(column_, columns_ - 1);  // a move ends a pending wrap
    if (private_mode) {
      if (numbers == std::vector<int>{25}) cursor_visible_ = final == 'h';
      return i + 1;
    }
    switch (final) {
      case 'H':
        row_ = numbers.size() > 0 ? std::max(1, numbers[0]) - 1 : 0;
        column_ = numbers.size() > 1 ? std::max(1, numbers[1]) - 1 : 0;
        break;
      case 'd': row_ = n - 1; break;
      case 'G': column_ = n - 1; break;
      case 'A': row_ = std::max(0, row_ - n); break;
      case 'B': row_ = std::min(lines_ - 1, row_ + n); break;
      case 'C': column_ = std::min(columns_ - 1, column_ + n); break;
      case 'D': column_ = std::max(0, column_ - n); break;
      case 'J':
        for (Shown& cell : cells_) cell = Shown{" ", -1, pen_.background};
        break;
      case 'm':
        if (numbers.empty()) numbers.push_back(0);
        for (const int p : numbers) sgr(p);
        break;
      default: ADD_FAILURE() << "unknown sequence ending " << final;
    }
    return i + 1;
  }

  void sgr(int p) {
    if (p == 0) pen_ = Shown{};
    else if (p == 1) pen_.bold = true;
    else if (p == 5) pen_.blink = true;
    else if (p == 7) pen_.reverse = true;
    else if (p >= 30 && p <= 37) pen_.foreground = p - 30;
    else if (p >= 40 && p <= 47) pen_.background = p - 40;
    else if (p >= 90 && p <= 97) pen_.foreground = p - 90 + 8;
    else if (p >= 100 && p <= 107) pen_.background = p - 100 + 8;
    else ADD_FAILURE() << "unknown SGR " << p;
  }

  void put(const std::string& glyph) {
    if (column_ >= columns_) {  // the delayed wrap, taken now
      column_ = 0;
      new_row();
    }
    Shown cell = pen_;
    cell.glyph = line_drawing_ ? "acs:" + glyph : glyph;
    cells_[static_cast<size_t>(row_ * columns_ + column_)] = cell;
    ++column_;
    if (column_ >= columns_ && !delayed_wrap_) {
      column_ = 0;
      new_row();
    }
  }

  void new_row() {
    if (row_ < lines_ - 1) {
      ++row_;
      return;
    }
    ++scrolls_;
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.resize(static_cast<size_t>(lines_ * columns_));
  }

  int lines_, columns_;
  bool delayed_wrap_;
  std::vector<Shown> cells_;
  int row_ = 0, column_ = 0;
  Shown pen_;
  bool line_drawing_ = false;
  bool cursor_visible_ = true;
  int scrolls_ = 0;
};

// What the model shows for a screen cell, worked out independently of the output's own mapping
// for the few glyphs the tests use.
Shown expected_cell(const Cell& cell, int colours, bool utf8) {
  Shown s;
  const int foreground = cell.attribute & 0x0F, background = (cell.attribute >> 4) & 7;
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  s.blink = (cell.attribute & 0x80) != 0;
  if (colours >= 16) {
    s.foreground = ansi[foreground & 7] + (foreground >= 8 ? 8 : 0);
    s.background = ansi[background];
  } else if (colours >= 8) {
    s.foreground = ansi[foreground & 7];
    s.background = ansi[background];
    s.bold = foreground >= 8;
  } else {
    s.bold = foreground >= 8;
    s.reverse = background == 7;
  }
  switch (cell.ch) {
    case 205: s.glyph = utf8 ? "═" : "acs:q"; break;
    case 201: s.glyph = utf8 ? "╔" : "acs:l"; break;
    case 225: s.glyph = utf8 ? "ß" : "?"; break;  // no line-drawing stand-in
    default: s.glyph = std::string(1, static_cast<char>(cell.ch));
  }
  return s;
}

Cells random_cells(std::mt19937& random, const Cells& from, int changes) {
  static const uint8_t glyphs[] = {'A', '7', ' ', '.', 205, 201, 225};
  static const uint8_t attributes[] = {0x1E, 0x1A, 0x07, 0x70, 0x4F, 0x9E, 0x0F};
  Cells cells = from;
  std::uniform_int_distribution<size_t> where(0, cells.size() - 1);
  std::uniform_int_distribution<size_t> glyph(0, std::size(glyphs) - 1), attribute(0, std::size(attributes) - 1);
  for (int i = 0; i < changes; ++i) cells[where(random)] = Cell{glyphs[glyph(random)], attributes[attribute(random)]};
  return cells;
}

void expect_shows(const ModelTerminal& terminal, const Cells& cells, int colours, bool utf8, bool skip_last) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      if (skip_last && row == kScreenRows - 1 && column == kScreenColumns - 1) continue;
      const Cell& cell = cells[static_cast<size_t>(row * kScreenColumns + column)];
      ASSERT_EQ(terminal.at(row, column), expected_cell(cell, colours, utf8)) << "row " << row << ", column " << column;
    }
  }
}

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
  EXPECT_EQ(output.update(before, after, {1, 1, false}), "\x1b[3;56H4\x1b[7d\b4");
  Cells later = after;
  later[2 * kScreenColumns + 55] = Cell{'5', 0x1A};
  later[6 * kScreenColumns + 55] = Cell{'5', 0x1A};
  EXPECT_EQ(output.update(after, later, {1, 1, false}), "\x1b[3d\b5\x1b[7d\b5");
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

}  // namespace
}  // namespace tks
