#include "platform/curses/terminal_output.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tks {
namespace {

// DOS numbers the colours blue-green-red in bits 0-2, ANSI red-green-blue: the two orders swap
// blue and red (and so cyan and yellow/brown).
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Box drawing, blocks and a few symbols as VT100 line-drawing characters, for a terminal whose
// locale cannot encode Unicode (single lines only): the characters that can stand for c, best
// first; "" when the set has nothing like it. A terminal's set need not have them all (acsc says
// which it has): a block is a solid square where there is one, else the checker board.
std::string_view line_drawing_of(char32_t c) {
  switch (c) {
    case U'─':
    case U'═': return "q";
    case U'│':
    case U'║': return "x";
    case U'┌':
    case U'╔':
    case U'╓':
    case U'╒': return "l";
    case U'┐':
    case U'╗':
    case U'╖':
    case U'╕': return "k";
    case U'└':
    case U'╚':
    case U'╙':
    case U'╘': return "m";
    case U'┘':
    case U'╝':
    case U'╜':
    case U'╛': return "j";
    case U'├':
    case U'╠':
    case U'╟':
    case U'╞': return "t";
    case U'┤':
    case U'╣':
    case U'╢':
    case U'╡': return "u";
    case U'┬':
    case U'╦':
    case U'╥':
    case U'╤': return "w";
    case U'┴':
    case U'╩':
    case U'╨':
    case U'╧': return "v";
    case U'┼':
    case U'╬':
    case U'╫':
    case U'╪': return "n";
    case U'█':
    case U'▄':
    case U'▌':
    case U'▐':
    case U'▀':
    case U'■': return "0a";
    case U'░': return "ha";  // the board of squares, else the checker board
    case U'▒': return "ah";
    case U'▓': return "a0";
    case U'°': return "f";
    case U'±': return "g";
    case U'≤': return "y";
    case U'≥': return "z";
    case U'π': return "{";
    case U'•':
    case U'∙':
    case U'·': return "~";
    case U'↑': return "-";
    case U'↓': return ".";
    case U'←': return ",";
    case U'→': return "+";
    default: return "";
  }
}

// What stands in for a line-drawing character on a terminal without the set.
char plain_stand_in(char line_drawing) {
  switch (line_drawing) {
    case 'q': return '-';
    case 'x': return '|';
    case 'a':
    case 'h': return ':';
    case '0': return '#';
    case 'f': return '\'';
    case 'g': return '#';
    case 'y': return '<';
    case 'z': return '>';
    case '{': return '*';
    case '~': return 'o';
    case '-': return '^';
    case '.': return 'v';
    case ',': return '<';
    case '+': return '>';
    default: return '+';  // corners, tees, crossings
  }
}

std::string csi(int n, char final) { return "\x1b[" + std::to_string(n) + final; }

std::string repeated(const std::string& s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s;
  return out;
}

size_t index_of(int row, int column) {  // row and column from 0
  return static_cast<size_t>(row) * kScreenColumns + static_cast<size_t>(column);
}

// A delay in a terminfo string: "$<" (already read), milliseconds with at most one decimal,
// then "*" (per line affected) and "/" (mandatory) in either order, and ">".
struct Delay {
  double milliseconds = 0;
  bool per_line = false, mandatory = false;
  size_t end = 0;  // just after the ">"
};

std::optional<Delay> read_delay(std::string_view s, size_t i) {
  Delay d;
  const size_t digits_from = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') d.milliseconds = d.milliseconds * 10 + (s[i++] - '0');
  bool any_digit = i > digits_from;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      d.milliseconds += (s[i++] - '0') / 10.0;
      any_digit = true;
    }
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;  // finer than a tenth: not counted
  }
  for (; i < s.size() && (s[i] == '*' || s[i] == '/'); ++i) (s[i] == '*' ? d.per_line : d.mandatory) = true;
  if (!any_digit || i >= s.size() || s[i] != '>') return std::nullopt;
  d.end = i + 1;
  return d;
}

// A character on the line takes ten bit times: a start bit, eight bits, a stop bit.
constexpr double kBitsPerCharacter = 10;

void make_delay(Transmission& out, double milliseconds, const Padding& padding) {
  if (padding.no_pad_char || padding.baud <= 0) {
    if (!out.pauses.empty() && out.pauses.back().at == out.bytes.size()) {
      out.pauses.back().milliseconds += milliseconds;
    } else {
      out.pauses.push_back({out.bytes.size(), milliseconds});
    }
    return;
  }
  const double characters = std::ceil(milliseconds * padding.baud / (1000 * kBitsPerCharacter));
  out.bytes.append(static_cast<size_t>(characters), padding.pad_char);
}

// Whether the bytes of sequence include those of part (both without their delays).
bool contains_sequence(std::string_view sequence, std::string_view part) {
  Transmission whole, piece;
  append_sequence(whole, sequence, Padding{});
  append_sequence(piece, part, Padding{});
  return !piece.bytes.empty() && whole.bytes.find(piece.bytes) != std::string::npos;
}

// Whether the sequence sets attributes (an ANSI SGR, "\x1b[11m"), which sgr0 may switch off.
bool is_attribute(std::string_view sequence) {
  Transmission t;
  append_sequence(t, sequence, Padding{});
  const std::string& b = t.bytes;
  return b.size() >= 3 && b.compare(0, 2, "\x1b[") == 0 && b.back() == 'm';
}

}  // namespace

void append_sequence(Transmission& out, std::string_view sequence, const Padding& padding, int affected_lines) {
  // Without flow control of its own the terminal needs every delay, unless the line is slower
  // than the speed from which the type needs them; with it, only the mandatory ones.
  const bool advisory_delays_needed =
      !padding.xon_xoff && (padding.padding_baud_rate < 0 || padding.baud >= padding.padding_baud_rate);
  for (size_t i = 0; i < sequence.size();) {
    if (sequence[i] == '$' && i + 1 < sequence.size() && sequence[i + 1] == '<') {
      if (const std::optional<Delay> delay = read_delay(sequence, i + 2)) {
        const double milliseconds = delay->milliseconds * (delay->per_line ? std::max(1, affected_lines) : 1);
        if (milliseconds > 0 && (delay->mandatory || advisory_delays_needed)) make_delay(out, milliseconds, padding);
        i = delay->end;
        continue;
      }
    }
    out.bytes += sequence[i++];
  }
}

size_t sequence_cost(std::string_view sequence, const Padding& padding) {
  Transmission t;
  append_sequence(t, sequence, padding);
  // At an unknown speed a millisecond counts as a character, as at 9600 bit/s.
  const double per_millisecond = padding.baud > 0 ? padding.baud / (1000 * kBitsPerCharacter) : 1.0;
  double pauses = 0;
  for (const Transmission::Pause& pause : t.pauses) pauses += pause.milliseconds * per_millisecond;
  return t.bytes.size() + static_cast<size_t>(std::ceil(pauses));
}

TerminalControls ansi_terminal_controls(int colours) {
  TerminalControls c;
  c.cursor_address = [](int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  };
  c.row_address = [](int row) { return csi(row + 1, 'd'); };
  c.column_address = [](int column) { return csi(column + 1, 'G'); };
  c.up = [](int n) { return csi(n, 'A'); };
  c.down = [](int n) { return csi(n, 'B'); };
  c.right = [](int n) { return csi(n, 'C'); };
  c.left = [](int n) { return csi(n, 'D'); };
  c.up_one = "\x1bM";
  c.left_one = "\b";
  c.carriage_return = "\r";
  c.clear_screen = "\x1b[H\x1b[2J";
  c.normal = "\x1b(B\x1b[m";
  c.colours = colours;
  if (colours >= 8) {
    c.foreground = [](int n) { return n < 8 ? csi(30 + n, 'm') : csi(90 + n - 8, 'm'); };
    c.background = [](int n) { return n < 8 ? csi(40 + n, 'm') : csi(100 + n - 8, 'm'); };
  }
  c.bold = "\x1b[1m";
  c.blink = "\x1b[5m";
  c.reverse = "\x1b[7m";
  c.hide_cursor = "\x1b[?25l";
  c.show_cursor = "\x1b[?12l\x1b[?25h";
  c.enter_line_drawing = "\x1b(0";
  c.exit_line_drawing = "\x1b(B";
  c.line_drawing_map = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  c.scroll_region = [](int top, int bottom) {
    return "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
  };
  c.scroll_forward = "\n";
  c.scroll_up = [](int n) { return csi(n, 'S'); };
  c.back_colour_erase = true;
  c.auto_margins = true;
  c.eats_newline = true;
  return c;
}

TerminalOutput::TerminalOutput(TerminalControls controls, bool utf8)
    : controls_(std::move(controls)),
      utf8_(utf8),
      sgr0_ends_line_drawing_(contains_sequence(controls_.normal, controls_.exit_line_drawing)),
      line_drawing_is_attribute_(is_attribute(controls_.enter_line_drawing)) {}

void TerminalOutput::set_size(int lines, int columns) {
  lines_ = lines;
  columns_ = columns;
}

TerminalOutput::Look TerminalOutput::look_of(uint8_t attribute) const {
  // Attribute bits 0-3 foreground, 4-6 background, 7 blink.
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  Look look;
  look.blink = (attribute & 0x80) != 0;
  if (controls_.colours >= 8 && controls_.foreground && controls_.background) {
    // Bright colours are colours of their own on a 16-colour terminal; with 8, bold stands in.
    const bool sixteen = controls_.colours >= 16;
    look.foreground = kAnsiOfDos[foreground & 7] + (sixteen && foreground >= 8 ? 8 : 0);
    look.background = kAnsiOfDos[background];
    look.bold = !sixteen && foreground >= 8;
  } else {
    look.bold = foreground >= 8;
    look.reverse = background == 7;
  }
  return look;
}

TerminalOutput::Glyph TerminalOutput::glyph_of(uint8_t ch) const {
  const char32_t c = cp437_to_unicode(ch);
  if (utf8_) return {cp437_to_utf8(std::string_view(reinterpret_cast<const char*>(&ch), 1)), false};
  if (c < 0x80) return {std::string(1, static_cast<char>(c)), false};
  const std::string_view candidates = line_drawing_of(c);
  if (candidates.empty()) return {"?", false};
  const std::string& map = controls_.line_drawing_map;
  if (!controls_.enter_line_drawing.empty()) {
    for (const char drawing : candidates) {
      for (size_t i = 0; i + 1 < map.size(); i += 2) {
        if (map[i] == drawing) return {std::string(1, map[i + 1]), true};
      }
    }
  }
  return {std::string(1, plain_stand_in(candidates[0])), false};
}

void TerminalOutput::send(Transmission& out, std::string_view sequence) const {
  append_sequence(out, sequence, controls_.padding);
}

size_t TerminalOutput::cost(const Move& move) const {
  return move.text ? move.bytes.size() : sequence_cost(move.bytes, controls_.padding);
}

void TerminalOutput::set_look(Transmission& out, const Look& look) {
  if (look_ == look) return;
  // An attribute can only be switched off by switching off all of them (and the colours).
  const bool reset = !look_ || (look_->bold && !look.bold) || (look_->blink && !look.blink) ||
                     (look_->reverse && !look.reverse) || (look_->foreground >= 0 && look.foreground < 0) ||
                     (look_->background >= 0 && look.background < 0);
  if (reset) {
    send(out, controls_.normal);
    look_ = Look{};
    // sgr0 switches the line-drawing set off on some types (it holds rmacs, or line drawing is
    // an attribute of its own) and leaves it as it was on others; it never switches it on.
    if (sgr0_ends_line_drawing_) {
      in_line_drawing_ = false;
    } else if (line_drawing_is_attribute_ && in_line_drawing_ != false) {
      in_line_drawing_.reset();
    }
  }
  if (look.foreground != look_->foreground && look.foreground >= 0) send(out, controls_.foreground(look.foreground));
  if (look.background != look_->background && look.background >= 0) send(out, controls_.background(look.background));
  if (look.bold && !look_->bold) send(out, controls_.bold);
  if (look.blink && !look_->blink) send(out, controls_.blink);
  if (look.reverse && !look_->reverse) send(out, controls_.reverse);
  look_ = look;
}

bool TerminalOutput::writable(int row, int column) const {
  // On a terminal exactly the screen's size whose cursor wraps at once, writing the bottom-right
  // cell would scroll everything up a line: that cell is left as it is.
  const bool wraps_at_once = controls_.auto_margins && !controls_.eats_newline;
  return !(wraps_at_once && row == lines_ - 1 && column == columns_ - 1);
}

void TerminalOutput::write_cell(Transmission& out, int row, int column, const Cell& cell) {
  set_look(out, look_of(cell.attribute));
  const Glyph glyph = glyph_of(cell.ch);
  if (in_line_drawing_ != glyph.line_drawing) {
    send(out, glyph.line_drawing ? controls_.enter_line_drawing : controls_.exit_line_drawing);
    in_line_drawing_ = glyph.line_drawing;
  }
  out.bytes += glyph.bytes;
  row_ = row;
  column_ = column + 1;
  // After the last column the cursor waits for a wrap, and where it then is depends on the type.
  if (column_ >= columns_) row_ = column_ = -1;
}

std::string TerminalOutput::vertical_move(int row, int to_row) const {
  if (to_row == row) return "";
  if (controls_.row_address) return controls_.row_address(to_row);
  if (to_row < row) {
    const std::string ones = controls_.up_one.empty() ? "" : repeated(controls_.up_one, row - to_row);
    std::string counted = controls_.up ? controls_.up(row - to_row) : "";
    if (ones.empty()) return counted;
    const Padding& padding = controls_.padding;
    return counted.empty() || sequence_cost(ones, padding) <= sequence_cost(counted, padding) ? ones : counted;
  }
  // Down only by count: the single step down is a line feed on most types, and the line
  // discipline may turn that into a new line.
  return controls_.down ? controls_.down(to_row - row) : "";
}

TerminalOutput::Move TerminalOutput::horizontal_move(int column, int to_column, int row, const Cells& cells) const {
  if (to_column == column) return {};
  Move best;
  const auto consider = [this, &best](Move candidate) {
    if (!candidate.bytes.empty() && (best.bytes.empty() || cost(candidate) < cost(best))) best = std::move(candidate);
  };
  if (controls_.column_address) consider({controls_.column_address(to_column)});
  if (to_column < column) {
    if (!controls_.left_one.empty() && column - to_column <= 4)
      consider({repeated(controls_.left_one, column - to_column)});
    if (controls_.left) consider({controls_.left(column - to_column)});
    if (!controls_.carriage_return.empty() && to_column == 0) consider({controls_.carriage_return});
  } else {
    if (controls_.right) consider({controls_.right(to_column - column)});
    // Writing the cells in between again costs nothing else when they look as the terminal is
    // set now (row is the cursor's row, and its cells up to here are as the terminal shows them).
    if (row >= 0 && look_ && in_line_drawing_) {
      const size_t limit = best.bytes.empty() ? std::string::npos : cost(best);
      std::string again;
      int c = column;
      for (; c < to_column && again.size() < limit; ++c) {
        const Cell& cell = cells[index_of(row, c)];
        const Glyph glyph = glyph_of(cell.ch);
        if (look_of(cell.attribute) != *look_ || glyph.line_drawing != *in_line_drawing_) break;
        again += glyph.bytes;
      }
      if (c == to_column) consider({again, true});
    }
  }
  return best;
}

void TerminalOutput::move_to(Transmission& out, int row, int column, const Cells& cells) {
  if (row == row_ && column == column_) return;
  const std::string address = controls_.cursor_address(row, column);
  bool relative = false;
  std::string vertical;
  Move horizontal;
  if (row_ >= 0 && column_ >= 0) {
    vertical = vertical_move(row_, row);
    horizontal = horizontal_move(column_, column, row == row_ ? row : -1, cells);
    const bool vertical_ok = row == row_ || !vertical.empty();
    const bool horizontal_ok = column == column_ || !horizontal.bytes.empty();
    relative =
        vertical_ok && horizontal_ok &&
        sequence_cost(vertical, controls_.padding) + cost(horizontal) < sequence_cost(address, controls_.padding);
  }
  if (relative) {
    send(out, vertical);
    if (horizontal.text) {
      out.bytes += horizontal.bytes;
    } else {
      send(out, horizontal.bytes);
    }
  } else {
    send(out, address);
  }
  row_ = row;
  column_ = column;
}

void TerminalOutput::place_cursor(Transmission& out, const Cursor& cursor, const Cells& cells) {
  if (!cursor.visible) {
    if (cursor_visible_ != false) send(out, controls_.hide_cursor);
    cursor_visible_ = false;
    return;
  }
  move_to(out, cursor.row - 1, cursor.column - 1, cells);
  if (cursor_visible_ != true) send(out, controls_.show_cursor);
  cursor_visible_ = true;
}

Transmission TerminalOutput::paint(const Cells& cells, const Cursor& cursor) {
  Transmission out;
  // On many terminals a blank takes the background colour that is set.
  set_look(out, Look{});
  send(out, controls_.clear_screen);
  // Some types switch to line drawing by shifting to a second character set, which has to be
  // made the line-drawing set first; a child program may have made it something else.
  if (!utf8_ && !controls_.enter_line_drawing.empty()) send(out, controls_.enable_line_drawing);
  row_ = column_ = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      if (!writable(row, column)) continue;
      move_to(out, row, column, cells);
      write_cell(out, row, column, cells[index_of(row, column)]);
    }
  }
  place_cursor(out, cursor, cells);
  return out;
}

namespace {

bool same_row(const TerminalOutput::Cells& a, int row_a, const TerminalOutput::Cells& b, int row_b) {
  return std::equal(a.begin() + static_cast<std::ptrdiff_t>(index_of(row_a, 0)),
                    a.begin() + static_cast<std::ptrdiff_t>(index_of(row_a + 1, 0)),
                    b.begin() + static_cast<std::ptrdiff_t>(index_of(row_b, 0)));
}

// About what a move of the cursor costs, in bytes.
constexpr int kMoveCost = 6;
// What a scroll costs besides the rows it leaves to write: setting the region and back, a move to
// its bottom, the scrolls themselves.
constexpr int kScrollOverhead = 30;

// About the bytes that write the cells of a row where the terminal shows something else
// (differs(column)): each run of changed cells, and a move to it; changes closer together than
// a move are one run.
template <typename Differs>
int rewrite_cost(Differs differs) {
  int cost = 0, last_changed = -kScreenColumns;
  for (int column = 0; column < kScreenColumns; ++column) {
    if (!differs(column)) continue;
    cost += column - last_changed > kMoveCost ? kMoveCost + 1 : column - last_changed;
    last_changed = column;
  }
  return cost;
}

// ... row row_a of a shown where row row_b of b is to be.
int rewrite_cost(const TerminalOutput::Cells& a, int row_a, const TerminalOutput::Cells& b, int row_b) {
  return rewrite_cost([&](int column) { return a[index_of(row_a, column)] != b[index_of(row_b, column)]; });
}

}  // namespace

// The scroll that saves most: for each count, each run of rows whose target is the shown row
// count rows below, scrolled as a region that ends with the run or at the screen's bottom.
TerminalOutput::Scroll TerminalOutput::best_scroll(const Cells& shown, const Cells& target) const {
  Scroll best;
  if (controls_.scroll_forward.empty() && !controls_.scroll_up) return best;
  int changed_rows = 0;
  for (int row = 0; row < kScreenRows; ++row) changed_rows += !same_row(shown, row, target, row);
  if (changed_rows < 3) return best;  // the display's time lines, a field: nothing scrolled
  // Without a scroll region only the whole terminal scrolls, and only when it is the screen's size.
  const bool whole_only = !controls_.scroll_region;
  if (whole_only && lines_ != kScreenRows) return best;
  const bool fill_known = controls_.back_colour_erase && controls_.colours >= 8;
  const auto saving_of = [&](int top, int bottom, int count) {
    int saving = -kScrollOverhead;
    for (int row = top; row <= bottom; ++row) {
      saving += rewrite_cost(shown, row, target, row);
      if (row + count <= bottom) {
        saving -= rewrite_cost(shown, row + count, target, row);
      } else if (fill_known) {  // scrolled in blank, in the colours of the region's last cell
        const Cell& fill = target[index_of(bottom, kScreenColumns - 1)];
        saving -= rewrite_cost([&](int column) { return target[index_of(row, column)] != fill; });
      } else {  // scrolled in in the terminal's own colours: written whole
        saving -= kMoveCost + kScreenColumns;
      }
    }
    return saving;
  };
  int best_saving = 0;
  const auto consider = [&](int top, int bottom, int count) {
    if (bottom <= top || bottom >= kScreenRows || (whole_only && (top != 0 || bottom != kScreenRows - 1))) return;
    if (const int saving = saving_of(top, bottom, count); saving > best_saving) {
      best_saving = saving;
      best = {top, bottom, count};
    }
  };
  for (int count = 1; count < kScreenRows; ++count) {
    for (int top = 0; top + count < kScreenRows;) {
      int end = top;  // rows top to end - 1 are to show the rows count below them
      while (end + count < kScreenRows && same_row(target, end, shown, end + count)) ++end;
      if (end == top) {
        ++top;
        continue;
      }
      consider(top, end - 1 + count, count);
      consider(top, kScreenRows - 1, count);
      top = end;
    }
  }
  return best;
}

void TerminalOutput::scroll(Transmission& out, const Scroll& s, const Cells& target, Cells& now,
                            std::array<bool, kScreenRows * kScreenColumns>& known) {
  // The rows scrolled in are blanks in the background set now, on a terminal that erases so; in
  // the background of the blank that ends the region's target, that is what they will show.
  const Cell& fill = target[index_of(s.bottom, kScreenColumns - 1)];
  const bool fill_known = controls_.back_colour_erase && fill.ch == ' ' && controls_.colours >= 8;
  if (fill_known) set_look(out, look_of(fill.attribute));
  const bool region = s.top != 0 || s.bottom != lines_ - 1;
  if (region) send(out, controls_.scroll_region(s.top, s.bottom));
  row_ = column_ = -1;
  move_to(out, s.bottom, 0, target);
  if (controls_.scroll_up && (s.count > 1 || controls_.scroll_forward.empty())) {
    send(out, controls_.scroll_up(s.count));
  } else {
    for (int i = 0; i < s.count; ++i) send(out, controls_.scroll_forward);
  }
  if (region) send(out, controls_.scroll_region(0, lines_ - 1));
  row_ = column_ = -1;
  for (int row = s.top; row <= s.bottom; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const size_t i = index_of(row, column);
      if (row + s.count <= s.bottom) {
        now[i] = now[index_of(row + s.count, column)];
        // A cell never written shows what it showed before, not what was to be shown.
        known[i] = known[index_of(row + s.count, column)] && writable(row + s.count, column);
      } else {
        now[i] = fill;
        known[i] = fill_known;
      }
    }
  }
}

Transmission TerminalOutput::update(const Cells& shown, const Cells& target, const Cursor& cursor) {
  Transmission out;
  Cells now = shown;
  std::array<bool, kScreenRows * kScreenColumns> known;
  known.fill(true);
  if (const Scroll s = best_scroll(shown, target); s.count > 0) scroll(out, s, target, now, known);
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const size_t i = index_of(row, column);
      if ((known[i] && now[i] == target[i]) || !writable(row, column)) continue;
      move_to(out, row, column, target);
      write_cell(out, row, column, target[i]);
    }
  }
  place_cursor(out, cursor, target);
  return out;
}

Transmission TerminalOutput::plain_text(const std::vector<TextLine>& lines) {
  Transmission out;
  set_look(out, Look{});
  if (in_line_drawing_ != false) send(out, controls_.exit_line_drawing);
  in_line_drawing_ = false;
  send(out, controls_.clear_screen);
  for (const TextLine& line : lines) {
    send(out, controls_.cursor_address(line.row, line.column));
    out.bytes += line.text;
  }
  row_ = column_ = -1;
  if (cursor_visible_ != false) send(out, controls_.hide_cursor);
  cursor_visible_ = false;
  return out;
}

Transmission TerminalOutput::release() {
  Transmission out;
  if (in_line_drawing_ != false) send(out, controls_.exit_line_drawing);
  if (look_ != Look{}) send(out, controls_.normal);
  if (cursor_visible_ != true) send(out, controls_.show_cursor);
  look_ = Look{};
  in_line_drawing_ = false;
  cursor_visible_ = true;
  row_ = column_ = -1;
  return out;
}

void TerminalOutput::forget() {
  look_.reset();
  in_line_drawing_.reset();
  cursor_visible_.reset();
  row_ = column_ = -1;
}

}  // namespace tks
