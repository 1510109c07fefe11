// The 80 x 25 text screen: the one truth of what the user sees. Cells hold a code page 437 byte
// and a DOS colour attribute; printing wraps at column 80 and scrolls the text window exactly as
// a DOS text screen does. Terminals render it (platform/), tests read it cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tks {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

struct Cell {
  uint8_t ch = ' ';
  // DOS attribute byte: bits 0-3 foreground (0-15), bits 4-6 background (0-7), bit 7 blink.
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// How a printed line that ends exactly in column 80 ends. On the main program's screen the wrap
// still pending after column 80 is the line end; on the accessory's screen the text has wrapped
// already, and the line end leaves the row after it blank.
enum class FullRowEnd { kWrapIsTheLineEnd, kBlankRowFollows };

class Screen {
 public:
  Screen();

  // COLOR foreground, background: foreground 0-31 (16 and up blink), background 0-7 (8-15 are
  // taken modulo 8 as the DOS screen does). Returns false, changing nothing, for values outside.
  bool set_colour(int foreground, int background);
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  // Rows and columns count from 1. Out-of-range positions are clamped.
  void locate(int row, int column);
  // Where the next character goes. While a wrap is pending that is column 1 of the next row;
  // on the bottom row of the text window (where it would take a scroll) it is column 80.
  int cursor_row() const;
  int cursor_column() const;

  // Writes code page 437 bytes at the cursor in the current colours; every byte, control codes
  // included, is a glyph (line ends are new_line). After column 80 the next
  // character goes to column 1 of the next row; past the bottom row of the text window the window
  // scrolls up one row. The wrap is taken lazily: filling column 80 of the last row does not
  // scroll until one more character (or a line end) follows.
  void print(std::string_view text);
  // Ends the row: cursor to column 1 of the next row, scrolling the window at its bottom. A wrap
  // still pending after column 80 counts as this line end.
  void new_line();
  // The text and a line end, as one PRINT statement writes them.
  void print_line(std::string_view text, FullRowEnd full_row = FullRowEnd::kWrapIsTheLineEnd);
  // Writes count blanks from the cursor without ending the row and without scrolling; the cursor
  // stays after the last blank (lazy wrap as for print). Blanks that would need a scroll are
  // dropped. Not echoed (see set_echo).
  void write_blanks(int count);
  // Blanks the text window in the current colours; cursor to its top row, column 1.
  void clear();
  // The rows that print, new_line and clear act on (VIEW PRINT top TO bottom); the cursor goes
  // to the window's top row, column 1. Rows are clamped to the screen, bottom to at least top.
  void set_text_window(int top, int bottom);

  void set_cursor_visible(bool visible) {
    cursor_visible_ = visible;
    ++version_;
  }
  bool cursor_visible() const { return cursor_visible_; }

  const Cell& cell(int row, int column) const;
  // The 80 code page 437 bytes of a row.
  std::string row_text(int row) const;
  // The row converted to UTF-8, trailing blanks kept.
  std::string row_utf8(int row) const;
  // Grows with every change, so a renderer can tell whether there is anything new to send.
  uint64_t version() const { return version_; }

  // When set, everything printed is also written to the file as UTF-8 lines: print writes its
  // text, new_line writes "\n", and moving the cursor elsewhere (locate, clear, set_text_window)
  // while echoed text stands on the line ends that line first, so text written over a line
  // shows in the log as a line of its own. Replacing the file (nullptr at the end of a run)
  // ends an open line too. This is how Auto mode reports on standard output without owning a
  // terminal.
  void set_echo(std::FILE* file);
  // The next line echoed begins with `mark`, which the screen does not show: the syslog
  // priority ("<4>") by which the systemd journal files a line of a service's output. The mark
  // goes with the next text printed: before it when that text begins a line, else nowhere (it
  // marks only a line it begins).
  void mark_echo_line(std::string_view mark);

 private:
  Cell& at(int row, int column);
  void put(uint8_t byte);
  void advance_row();
  void scroll_window();
  bool at_scroll_bottom() const;
  void move_cursor(int row, int column);
  void end_echo_line();

  std::array<Cell, kScreenRows * kScreenColumns> cells_{};
  int row_ = 1, column_ = 1;  // column 81 means a wrap is pending
  int window_top_ = 1, window_bottom_ = kScreenRows;
  int foreground_ = 7, background_ = 0;
  uint8_t attribute_ = 0x07;
  bool cursor_visible_ = false;  // a running program's cursor is hidden until it shows it
  uint64_t version_ = 0;
  std::FILE* echo_ = nullptr;
  bool echo_line_open_ = false;
  std::string echo_mark_;
};

// Code page 437 byte to its Unicode screen glyph (control codes 1-31 and 127 to their symbols,
// 0 to a blank), and back: characters below 128 stand for themselves, the glyphs and a few
// look-alikes (Greek beta for sharp s, ...) give their byte, anything else nullopt.
char32_t cp437_to_unicode(uint8_t byte);
std::optional<uint8_t> unicode_to_cp437(char32_t c);
std::string cp437_to_utf8(std::string_view text);
// UTF-8 text (for example a literal in the source) to code page 437; unmappable characters
// become '?'.
std::string utf8_to_cp437(std::string_view text);

}  // namespace tks
