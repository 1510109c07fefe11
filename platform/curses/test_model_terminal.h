// A small model of an ANSI terminal (xterm, the DEC VT100 family), for tests that play the bytes
// TerminalOutput sends and look at what the terminal would show: cursor moves, erase, SGR, the
// two character sets (designated with ESC ( and ESC ), shifted with SO and SI), index and reverse
// index, line feed, scroll regions and scrolling up, cursor visibility, automatic margins with or
// without the delayed wrap; erasing in the background set (bce) or in the terminal's own. Anything else is
// a test failure: a sequence the model does not know is one the terminal might not know either.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "platform/curses/terminal_output.h"

namespace tks {

using Cells = TerminalOutput::Cells;

// What one cell of the model terminal shows.
struct Shown {
  std::string glyph = " ";
  int foreground = -1, background = -1;
  bool bold = false, blink = false, reverse = false;
  bool erased = false;  // blanked by an erase or a scroll, not written
  bool operator==(const Shown&) const = default;
};

inline void PrintTo(const Shown& s, std::ostream* os) {
  *os << "[" << s.glyph << "] colours " << s.foreground << "/" << s.background << (s.bold ? " bold" : "")
      << (s.blink ? " blink" : "") << (s.reverse ? " reverse" : "");
}

class ModelTerminal {
 public:
  ModelTerminal(int lines, int columns, bool delayed_wrap)
      : lines_(lines), columns_(columns), delayed_wrap_(delayed_wrap), cells_(static_cast<size_t>(lines * columns)) {}

  void play(const Transmission& t) { play(t.bytes); }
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
      } else if (c == '\n') {
        column_ = std::min(column_, columns_ - 1);
        new_row();
        ++i;
      } else if (c == 0x0E || c == 0x0F) {  // SO, SI: the G1 or the G0 set
        if (shifted_ == (c == 0x0E)) ++needless_switches_;
        shifted_ = c == 0x0E;
        ++i;
      } else if (c == 0) {  // a pad character, which a terminal ignores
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

  const Shown& at(int row, int column) const { return cells_[static_cast<size_t>(row) * columns_ + static_cast<size_t>(column)]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool line_drawing() const { return charset_[shifted_ ? 1 : 0] == '0'; }
  const Shown& pen() const { return pen_; }
  int scrolls() const { return scrolls_; }
  void set_back_colour_erase(bool on) { back_colour_erase_ = on; }
  // Character set switches that left the set as it was.
  int needless_switches() const { return needless_switches_; }

 private:
  size_t escape(const std::string& b, size_t i) {
    if ((b[i] == '(' || b[i] == ')') && i + 1 < b.size()) {
      EXPECT_TRUE(b[i + 1] == '0' || b[i + 1] == 'B') << "character set " << b[i + 1];
      char& set = charset_[b[i] == '(' ? 0 : 1];
      if (set == b[i + 1]) ++needless_switches_;
      set = b[i + 1];
      return i + 2;
    }
    if (b[i] == 'M') {
      row_ = std::max(0, row_ - 1);
      return i + 1;
    }
    if (b[i] == 'D') {
      column_ = std::min(column_, columns_ - 1);
      new_row();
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
        row_ = !numbers.empty() ? std::max(1, numbers[0]) - 1 : 0;
        column_ = numbers.size() > 1 ? std::max(1, numbers[1]) - 1 : 0;
        break;
      case 'd': row_ = n - 1; break;
      case 'G': column_ = n - 1; break;
      case 'A': row_ = std::max(0, row_ - n); break;
      case 'B': row_ = std::min(lines_ - 1, row_ + n); break;
      case 'C': column_ = std::min(columns_ - 1, column_ + n); break;
      case 'D': column_ = std::max(0, column_ - n); break;
      case 'J':
        for (Shown& cell : cells_) cell = blank();
        break;
      case 'r':
        top_ = !numbers.empty() ? std::max(1, numbers[0]) - 1 : 0;
        bottom_ = numbers.size() > 1 ? std::max(1, numbers[1]) - 1 : lines_ - 1;
        EXPECT_LT(top_, bottom_);
        row_ = column_ = 0;
        break;
      case 'S':
        for (int k = 0; k < n; ++k) scroll_region_up();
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
    cell.glyph = line_drawing() ? "acs:" + glyph : glyph;
    cells_[static_cast<size_t>(row_) * columns_ + static_cast<size_t>(column_)] = cell;
    ++column_;
    if (column_ >= columns_ && !delayed_wrap_) {
      column_ = 0;
      new_row();
    }
  }

  Shown blank() const {
    Shown cell{" ", -1, back_colour_erase_ ? pen_.background : -1};
    cell.erased = true;
    return cell;
  }

  void new_row() {
    if (row_ == bottom_) {
      scroll_region_up();
    } else if (row_ < lines_ - 1) {
      ++row_;
    }
  }

  void scroll_region_up() {
    ++scrolls_;
    const auto first = cells_.begin() + top_ * columns_;
    std::move(first + columns_, cells_.begin() + (bottom_ + 1) * columns_, first);
    std::fill(cells_.begin() + bottom_ * columns_, cells_.begin() + (bottom_ + 1) * columns_, blank());
  }

  int lines_, columns_;
  bool delayed_wrap_;
  std::vector<Shown> cells_;
  int row_ = 0, column_ = 0;
  Shown pen_;
  char charset_[2] = {'B', 'B'};  // G0 and G1: B ASCII, 0 line drawing
  bool shifted_ = false;          // G1 in use
  bool cursor_visible_ = true;
  int scrolls_ = 0;
  int needless_switches_ = 0;
  int top_ = 0, bottom_ = lines_ - 1;  // the scroll region
  bool back_colour_erase_ = true;
};

// What the model shows for a screen cell, worked out independently of the output's own mapping
// for the few glyphs the tests use.
inline Shown expected_cell(const Cell& cell, int colours, bool utf8) {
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

inline Cells random_cells(std::mt19937& random, const Cells& from, int changes) {
  static const uint8_t glyphs[] = {'A', '7', ' ', '.', 205, 201, 225};
  static const uint8_t attributes[] = {0x1E, 0x1A, 0x07, 0x70, 0x4F, 0x9E, 0x0F};
  Cells cells = from;
  std::uniform_int_distribution<size_t> where(0, cells.size() - 1);
  std::uniform_int_distribution<size_t> glyph(0, std::size(glyphs) - 1), attribute(0, std::size(attributes) - 1);
  for (int i = 0; i < changes; ++i) cells[where(random)] = Cell{glyphs[glyph(random)], attributes[attribute(random)]};
  return cells;
}

inline void expect_shows(const ModelTerminal& terminal, const Cells& cells, int colours, bool utf8, bool skip_last) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      if (skip_last && row == kScreenRows - 1 && column == kScreenColumns - 1) continue;
      const Cell& cell = cells[static_cast<size_t>(row) * kScreenColumns + static_cast<size_t>(column)];
      const Shown& shown = terminal.at(row, column);
      const Shown expected = expected_cell(cell, colours, utf8);
      if (shown.erased && expected.glyph == " " && !expected.reverse) {
        // A blank shows only its background: the colour an erase left is as good as a write.
        ASSERT_EQ(shown.background, expected.background) << "blank at row " << row << ", column " << column;
        continue;
      }
      ASSERT_EQ(shown, expected) << "row " << row << ", column " << column;
    }
  }
}

}  // namespace tks
