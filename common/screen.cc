#include "common/screen.h"

#include <algorithm>

namespace tks {
namespace {

// What each code page 437 byte looks like on the PC text screen. The control codes are not
// obeyed by the text screen's character generator: it draws them as the symbols below, which is
// how a program can put a smiley or an arrow on the screen. Byte 0 draws nothing.
constexpr char32_t kGlyphs[256] = {
    // 00-1F: control codes as screen symbols
    U' ',
    U'☺',
    U'☻',
    U'♥',
    U'♦',
    U'♣',
    U'♠',
    U'•',
    U'◘',
    U'○',
    U'◙',
    U'♂',
    U'♀',
    U'♪',
    U'♫',
    U'☼',
    U'►',
    U'◄',
    U'↕',
    U'‼',
    U'¶',
    U'§',
    U'▬',
    U'↨',
    U'↑',
    U'↓',
    U'→',
    U'←',
    U'∟',
    U'↔',
    U'▲',
    U'▼',
    // 20-7F: ASCII, with DEL drawn as a small house
    U' ',
    U'!',
    U'"',
    U'#',
    U'$',
    U'%',
    U'&',
    U'\'',
    U'(',
    U')',
    U'*',
    U'+',
    U',',
    U'-',
    U'.',
    U'/',
    U'0',
    U'1',
    U'2',
    U'3',
    U'4',
    U'5',
    U'6',
    U'7',
    U'8',
    U'9',
    U':',
    U';',
    U'<',
    U'=',
    U'>',
    U'?',
    U'@',
    U'A',
    U'B',
    U'C',
    U'D',
    U'E',
    U'F',
    U'G',
    U'H',
    U'I',
    U'J',
    U'K',
    U'L',
    U'M',
    U'N',
    U'O',
    U'P',
    U'Q',
    U'R',
    U'S',
    U'T',
    U'U',
    U'V',
    U'W',
    U'X',
    U'Y',
    U'Z',
    U'[',
    U'\\',
    U']',
    U'^',
    U'_',
    U'`',
    U'a',
    U'b',
    U'c',
    U'd',
    U'e',
    U'f',
    U'g',
    U'h',
    U'i',
    U'j',
    U'k',
    U'l',
    U'm',
    U'n',
    U'o',
    U'p',
    U'q',
    U'r',
    U's',
    U't',
    U'u',
    U'v',
    U'w',
    U'x',
    U'y',
    U'z',
    U'{',
    U'|',
    U'}',
    U'~',
    U'⌂',
    // 80-AF: accented letters, currency, punctuation
    U'Ç',
    U'ü',
    U'é',
    U'â',
    U'ä',
    U'à',
    U'å',
    U'ç',
    U'ê',
    U'ë',
    U'è',
    U'ï',
    U'î',
    U'ì',
    U'Ä',
    U'Å',
    U'É',
    U'æ',
    U'Æ',
    U'ô',
    U'ö',
    U'ò',
    U'û',
    U'ù',
    U'ÿ',
    U'Ö',
    U'Ü',
    U'¢',
    U'£',
    U'¥',
    U'₧',
    U'ƒ',
    U'á',
    U'í',
    U'ó',
    U'ú',
    U'ñ',
    U'Ñ',
    U'ª',
    U'º',
    U'¿',
    U'⌐',
    U'¬',
    U'½',
    U'¼',
    U'¡',
    U'«',
    U'»',
    // B0-DF: shades, box drawing (single, double and mixed lines), blocks
    U'░',
    U'▒',
    U'▓',
    U'│',
    U'┤',
    U'╡',
    U'╢',
    U'╖',
    U'╕',
    U'╣',
    U'║',
    U'╗',
    U'╝',
    U'╜',
    U'╛',
    U'┐',
    U'└',
    U'┴',
    U'┬',
    U'├',
    U'─',
    U'┼',
    U'╞',
    U'╟',
    U'╚',
    U'╔',
    U'╩',
    U'╦',
    U'╠',
    U'═',
    U'╬',
    U'╧',
    U'╨',
    U'╤',
    U'╥',
    U'╙',
    U'╘',
    U'╒',
    U'╓',
    U'╫',
    U'╪',
    U'┘',
    U'┌',
    U'█',
    U'▄',
    U'▌',
    U'▐',
    U'▀',
    // E0-FF: Greek letters and mathematical signs; FF is a no-break space
    U'α',
    U'ß',
    U'Γ',
    U'π',
    U'Σ',
    U'σ',
    U'µ',
    U'τ',
    U'Φ',
    U'Θ',
    U'Ω',
    U'δ',
    U'∞',
    U'φ',
    U'ε',
    U'∩',
    U'≡',
    U'±',
    U'≥',
    U'≤',
    U'⌠',
    U'⌡',
    U'÷',
    U'≈',
    U'°',
    U'∙',
    U'·',
    U'√',
    U'ⁿ',
    U'²',
    U'■',
    U'\u00A0',
};

// Characters that are commonly written for a code page 437 glyph although the table above uses
// a neighbour of theirs (the code page's E1 serves as both sharp s and beta, and so on).
struct Alias {
  char32_t unicode;
  uint8_t byte;
};
constexpr Alias kAliases[] = {
    {U'β', 0xE1}, {U'μ', 0xE6}, {U'Ω', 0xEA}, {U'∅', 0xED}, {U'ϕ', 0xED}, {U'∈', 0xEE}, {U'⋅', 0xFA}, {U'∑', 0xE4},
};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at the start of text; returns its length (at least 1) and the
// character, or U+FFFD for a malformed sequence.
size_t decode_utf8(std::string_view text, char32_t& c) {
  const auto lead = static_cast<uint8_t>(text[0]);
  size_t length = 0;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    c = 0xFFFD;
    return 1;
  }
  if (text.size() < length) {
    c = 0xFFFD;
    return 1;
  }
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) {
      c = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (next & 0x3F);
  }
  return length;
}

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) { return kGlyphs[byte]; }

std::optional<uint8_t> unicode_to_cp437(char32_t c) {
  // Bytes below 128 stand for themselves, so text with ordinary control codes passes unchanged.
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (int byte = 1; byte < 256; ++byte) {
    if (kGlyphs[byte] == c) return static_cast<uint8_t>(byte);
  }
  for (const Alias& alias : kAliases) {
    if (alias.unicode == c) return alias.byte;
  }
  return std::nullopt;
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) append_utf8(out, kGlyphs[static_cast<uint8_t>(ch)]);
  return out;
}

std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    text.remove_prefix(decode_utf8(text, c));
    const std::optional<uint8_t> byte = unicode_to_cp437(c);
    out += static_cast<char>(byte ? *byte : '?');
  }
  return out;
}

Screen::Screen() {
  for (Cell& c : cells_) c = Cell{' ', attribute_};
}

bool Screen::set_colour(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) return false;
  foreground_ = foreground;
  background_ = background;
  // Foreground 16-31 is the blinking form of 0-15; the screen has only eight backgrounds.
  attribute_ = static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) | (foreground >= 16 ? 0x80 : 0));
  return true;
}

void Screen::move_cursor(int row, int column) {
  if (row == row_ && column == column_) return;
  end_echo_line();
  row_ = row;
  column_ = column;
  ++version_;
}

void Screen::locate(int row, int column) {
  move_cursor(std::clamp(row, 1, kScreenRows), std::clamp(column, 1, kScreenColumns));
}

// While a wrap is pending the cursor is reported where the next character will go. At the
// bottom of the text window that place would only exist after a scroll, so the cursor is
// reported on the last column it filled.
int Screen::cursor_row() const {
  if (column_ > kScreenColumns && !at_scroll_bottom()) return row_ + 1;
  return row_;
}

int Screen::cursor_column() const {
  if (column_ > kScreenColumns) return at_scroll_bottom() ? kScreenColumns : 1;
  return column_;
}

bool Screen::at_scroll_bottom() const { return row_ == window_bottom_ || row_ == kScreenRows; }

Cell& Screen::at(int row, int column) { return cells_[(row - 1) * kScreenColumns + (column - 1)]; }

void Screen::scroll_window() {
  for (int row = window_top_; row < window_bottom_; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) at(row, column) = at(row + 1, column);
  }
  for (int column = 1; column <= kScreenColumns; ++column) at(window_bottom_, column) = Cell{' ', attribute_};
}

// The cursor's move to column 1 of the next row: at the bottom of the text window the window
// scrolls up instead. Below the window (the cursor placed there by locate) the rows do not move;
// on the last screen row the cursor just goes back to column 1.
void Screen::advance_row() {
  if (row_ == window_bottom_) {
    scroll_window();
  } else if (row_ < kScreenRows) {
    ++row_;
  }
  column_ = 1;
  ++version_;
}

void Screen::put(uint8_t byte) {
  if (column_ > kScreenColumns) advance_row();
  at(row_, column_) = Cell{byte, attribute_};
  ++column_;
  ++version_;
}

void Screen::print(std::string_view text) {
  if (text.empty()) return;
  for (const char ch : text) put(static_cast<uint8_t>(ch));
  if (echo_ != nullptr) {
    if (!echo_line_open_) std::fputs(echo_mark_.c_str(), echo_);
    std::fputs(cp437_to_utf8(text).c_str(), echo_);
    std::fflush(echo_);  // a report that waits (the midnight window) shows how far it got
    echo_line_open_ = true;
  }
  echo_mark_.clear();
}

void Screen::print_line(std::string_view text, FullRowEnd full_row) {
  // The cursor's column before the text, counted from 0; a pending wrap counts as column 0 of the
  // next row, which is where the text will start.
  const size_t start = static_cast<size_t>(cursor_column() - 1);
  print(text);
  if (full_row == FullRowEnd::kBlankRowFollows && !text.empty() && (start + text.size()) % kScreenColumns == 0) {
    new_line();
  }
  new_line();
}

void Screen::new_line() {
  // A wrap still pending is this line end, so a row filled to column 80 and then ended moves
  // the cursor down one row, not two.
  advance_row();
  if (echo_ != nullptr) {
    std::fputc('\n', echo_);
    std::fflush(echo_);
    echo_line_open_ = false;
  }
}

void Screen::write_blanks(int count) {
  for (int i = 0; i < count; ++i) {
    // A blank that would need the window to scroll is not written: blanking the bottom rows
    // must leave the screen where it is.
    if (column_ > kScreenColumns && at_scroll_bottom()) break;
    put(' ');
  }
}

void Screen::clear() {
  for (int row = window_top_; row <= window_bottom_; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) at(row, column) = Cell{' ', attribute_};
  }
  ++version_;
  move_cursor(window_top_, 1);
}

void Screen::set_text_window(int top, int bottom) {
  top = std::clamp(top, 1, kScreenRows);
  bottom = std::clamp(bottom, top, kScreenRows);
  window_top_ = top;
  window_bottom_ = bottom;
  move_cursor(top, 1);
}

const Cell& Screen::cell(int row, int column) const {
  return cells_[(std::clamp(row, 1, kScreenRows) - 1) * kScreenColumns + (std::clamp(column, 1, kScreenColumns) - 1)];
}

std::string Screen::row_text(int row) const {
  std::string text(kScreenColumns, ' ');
  for (int column = 1; column <= kScreenColumns; ++column) text[column - 1] = static_cast<char>(cell(row, column).ch);
  return text;
}

std::string Screen::row_utf8(int row) const { return cp437_to_utf8(row_text(row)); }

void Screen::set_echo(std::FILE* file) {
  end_echo_line();
  echo_ = file;
}

void Screen::mark_echo_line(std::string_view mark) { echo_mark_ = mark; }

void Screen::end_echo_line() {
  if (echo_ != nullptr && echo_line_open_) {
    std::fputc('\n', echo_);
    std::fflush(echo_);
  }
  echo_line_open_ = false;
}

}  // namespace tks
