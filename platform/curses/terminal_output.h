// The bytes that keep a terminal showing the 80 x 25 screen model: which cells to write, how to
// get the cursor there in the fewest bytes, and the colours, all in the terminal type's own
// control sequences (TerminalControls, filled from terminfo). It remembers what the terminal is
// set to (colours, line drawing, cursor), and nothing else writes to the terminal while it has
// it, so the colours stay set from one update to the next: a tenth of a second of the live
// display costs two short cursor moves and the two digits that changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen.h"

namespace tks {

// What the terminal is sent: bytes, and the pauses in between that its sequences ask for.
struct Transmission {
  struct Pause {
    size_t at;            // before bytes[at]
    double milliseconds;  // at least this long after the bytes before it have gone out
  };
  std::string bytes;
  std::vector<Pause> pauses;
};

// How a terminal type takes the delays in its sequences ("$<5>" in terminfo: the milliseconds the
// terminal needs after a sequence before it can take more). A terminal that holds the flow itself
// needs none of them but those marked mandatory; the others are made as pad characters sent in
// the time, or, where the type has no pad character or the line's speed is unknown, as a pause.
struct Padding {
  bool xon_xoff = true;         // xon: the terminal stops the flow when it cannot keep up
  int padding_baud_rate = -1;   // pb: below this line speed no delay is needed; -1: at any speed
  bool no_pad_char = false;     // npc
  char pad_char = '\0';         // pad (only its first character counts)
  int baud = 0;                 // the line's speed in bit/s; 0: unknown
};

// Appends a terminfo string (filled in already) to out as tputs would send it: each delay in it
// becomes pad characters, a pause or nothing, as the terminal needs; it is never sent as text.
// affected_lines multiplies the delays marked as per line ("$<2*>").
void append_sequence(Transmission& out, std::string_view sequence, const Padding& padding, int affected_lines = 1);
// What sending the sequence costs, in characters: its bytes, and the time of its delays counted
// as the characters the line could have carried meanwhile.
size_t sequence_cost(std::string_view sequence, const Padding& padding);

// What a terminal type can do, as its control sequences. Rows and columns count from 0 here, as
// terminfo counts them. An empty string or function: the terminal has no such sequence.
struct TerminalControls {
  std::function<std::string(int row, int column)> cursor_address;  // cup (every usable type has it)
  std::function<std::string(int row)> row_address;                 // vpa
  std::function<std::string(int column)> column_address;           // hpa
  std::function<std::string(int count)> up, down, left, right;     // cuu cud cub cuf
  std::string up_one, left_one;                                    // cuu1 cub1
  std::string carriage_return;                                     // cr
  std::string clear_screen;                                        // clear: blank, cursor home
  // sgr0: every attribute off, the terminal's own colours (on many types, line drawing off too).
  std::string normal;
  std::function<std::string(int colour)> foreground, background;  // setaf setab, ANSI numbers
  int colours = 0;                                                // colors
  std::string bold, blink, reverse;
  std::string hide_cursor, show_cursor;               // civis cnorm
  std::string enter_line_drawing, exit_line_drawing;  // smacs rmacs
  std::string enable_line_drawing;                    // enacs: makes smacs switch to line drawing
  // acsc: pairs of a VT100 line-drawing character and the character that draws it here.
  std::string line_drawing_map;
  // csr: scrolling is limited to rows top to bottom (and the cursor goes anywhere after it).
  std::function<std::string(int top, int bottom)> scroll_region;
  std::string scroll_forward;                       // ind: at the bottom row, scrolls up a row
  std::function<std::string(int count)> scroll_up;  // indn
  bool back_colour_erase = false;                   // bce: rows scrolled in take the background set
  bool auto_margins = false;  // am: writing the last column moves the cursor to the next row
  bool eats_newline = false;  // xenl: ... only when the next character comes
  Padding padding;
};

// The controls of an xterm-like terminal with the given number of colours, for tests.
TerminalControls ansi_terminal_controls(int colours);

class TerminalOutput {
 public:
  using Cells = std::array<Cell, kScreenRows * kScreenColumns>;
  struct Cursor {
    int row = 1, column = 1;  // from 1, as on the screen model
    bool visible = true;
  };

  // utf8: the terminal takes UTF-8 (else box drawing goes through its line-drawing set).
  TerminalOutput(TerminalControls controls, bool utf8);

  // The terminal's size in lines and columns (at least 25 x 80 when the screen is shown).
  void set_size(int lines, int columns);

  // Blanks the terminal, writes every cell and places the cursor.
  Transmission paint(const Cells& cells, const Cursor& cursor);
  // Writes only the cells in which target differs from shown (what the terminal shows), then
  // places the cursor. A hidden cursor is left wherever the last cell put it. Rows that moved up
  // (a text window that scrolled) are scrolled on the terminal too where that costs less than
  // writing them again.
  Transmission update(const Cells& shown, const Cells& target, const Cursor& cursor);
  // Blanks the terminal in its own colours and writes plain text lines, each at its row and
  // column (from 0), with the cursor hidden: the message shown instead of a screen that does not
  // fit.
  struct TextLine {
    int row, column;
    std::string text;
  };
  Transmission plain_text(const std::vector<TextLine>& lines);
  // Back to the terminal's own state: attributes and line drawing off, cursor shown. The cursor
  // position is unknown afterwards.
  Transmission release();
  // The terminal may show and be set to anything (a child program had it).
  void forget();

 private:
  // How a cell's colours are set: ANSI colours (-1: the terminal's own) and attributes.
  struct Look {
    int foreground = -1, background = -1;
    bool bold = false, blink = false, reverse = false;
    bool operator==(const Look&) const = default;
  };
  struct Glyph {
    std::string bytes;
    bool line_drawing = false;  // drawn from the line-drawing set
  };
  // A way of moving the cursor: a sequence, or the text of the cells it passes written again.
  struct Move {
    std::string bytes;
    bool text = false;
  };

  Look look_of(uint8_t attribute) const;
  Glyph glyph_of(uint8_t ch) const;
  void send(Transmission& out, std::string_view sequence) const;
  size_t cost(const Move& move) const;
  void set_look(Transmission& out, const Look& look);
  void write_cell(Transmission& out, int row, int column, const Cell& cell);
  void move_to(Transmission& out, int row, int column, const Cells& row_cells);
  Move horizontal_move(int column, int to_column, int row, const Cells& cells) const;
  std::string vertical_move(int row, int to_row) const;
  void place_cursor(Transmission& out, const Cursor& cursor, const Cells& cells);
  // Rows top to bottom scrolled up by count on the terminal; now and known become what it shows.
  struct Scroll {
    int top = 0, bottom = -1, count = 0;
  };
  Scroll best_scroll(const Cells& shown, const Cells& target) const;
  void scroll(Transmission& out, const Scroll& s, const Cells& target, Cells& now, std::array<bool, kScreenRows * kScreenColumns>& known);
  bool writable(int row, int column) const;

  TerminalControls controls_;
  bool utf8_;
  bool sgr0_ends_line_drawing_;    // sgr0 holds rmacs
  bool line_drawing_is_attribute_;  // smacs is an attribute, which sgr0 may switch off
  int lines_ = kScreenRows, columns_ = kScreenColumns;

  // What the terminal is set to; nullopt: unknown.
  std::optional<Look> look_;
  std::optional<bool> in_line_drawing_;
  std::optional<bool> cursor_visible_;
  int row_ = -1, column_ = -1;  // the cursor, from 0; -1: unknown
};

}  // namespace tks
