#include "platform/host/ncurses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

static void keep_normal_screen();
static int terminfo_cursor_addressing(const char* term, int fd);
static void bind_keypad_keys(tks::KeyDecoder& decoder);

namespace tks {
namespace {

// How long curses waits after an ESC for the rest of a key's sequence. The PC sends Esc at
// once; 50 ms is long enough for the bytes of a terminal's sequence (they come in one write)
// and too short for a person to notice on Esc.
constexpr int kEscapeDelayMs = 50;

// The one terminal that is taken over, for restore() at exit and in the signal handlers.
volatile std::sig_atomic_t g_active = 0;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[std::size(kFatalSignals)];

extern "C" void restore_and_die(int signal_number) {
  NcursesTerminal::restore();
  // The handler was installed with SA_RESETHAND, so this ends the process the way the signal
  // would have without us, exit status included, once the handler returns.
  std::raise(signal_number);
}

extern "C" void restore_at_exit() { NcursesTerminal::restore(); }

void install_signal_handlers() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = restore_and_die;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(kFatalSignals[i], &action, &g_previous[i]);
  }
}

void remove_signal_handlers() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
}

// DOS numbers the colours blue-green-red in bits 0-2, ANSI red-green-blue: the two orders
// swap blue and red (and so cyan and yellow/brown).
constexpr short kAnsiOfDos[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Box drawing and a few symbols for a terminal whose locale cannot encode Unicode: the line
// drawing set the terminal offers (single lines only), '?' for the rest.
const cchar_t* alternate_glyph(char32_t c) {
  switch (c) {
    case U'─': case U'═': return WACS_HLINE;
    case U'│': case U'║': return WACS_VLINE;
    case U'┌': case U'╔': case U'╓': case U'╒': return WACS_ULCORNER;
    case U'┐': case U'╗': case U'╖': case U'╕': return WACS_URCORNER;
    case U'└': case U'╚': case U'╙': case U'╘': return WACS_LLCORNER;
    case U'┘': case U'╝': case U'╜': case U'╛': return WACS_LRCORNER;
    case U'├': case U'╠': case U'╟': case U'╞': return WACS_LTEE;
    case U'┤': case U'╣': case U'╢': case U'╡': return WACS_RTEE;
    case U'┬': case U'╦': case U'╥': case U'╤': return WACS_TTEE;
    case U'┴': case U'╩': case U'╨': case U'╧': return WACS_BTEE;
    case U'┼': case U'╬': case U'╫': case U'╪': return WACS_PLUS;
    case U'█': case U'▄': case U'▌': case U'▐': case U'▀': case U'■': return WACS_BLOCK;
    case U'░': case U'▒': case U'▓': return WACS_CKBOARD;
    case U'°': return WACS_DEGREE;
    case U'±': return WACS_PLMINUS;
    case U'≤': return WACS_LEQUAL;
    case U'≥': return WACS_GEQUAL;
    case U'π': return WACS_PI;
    case U'•': case U'∙': case U'·': return WACS_BULLET;
    case U'↑': return WACS_UARROW;
    case U'↓': return WACS_DARROW;
    case U'←': return WACS_LARROW;
    case U'→': return WACS_RARROW;
    default: return nullptr;
  }
}

constexpr const char* kTerminalNeeded = "an 80x25 terminal such as xterm or linux is needed.";

}  // namespace

std::string terminal_type_problem(const char* term_value) {
  const std::string term = term_value == nullptr ? "" : term_value;
  if (term.empty()) {
    return std::string("the terminal type is not set (TERM ") + (term_value == nullptr ? "is unset" : "is empty") +
           "); " + kTerminalNeeded;
  }
  switch (terminfo_cursor_addressing(term.c_str(), fileno(stdout))) {
    case 1: return "";
    case 0: return "the terminal (TERM=" + term + ") cannot move the cursor; " + kTerminalNeeded;
    case -1: return "the terminal type TERM=" + term + " is unknown (no usable terminfo entry); " + kTerminalNeeded;
    default: return "no terminfo database was found for TERM=" + term + "; " + kTerminalNeeded;
  }
}

NcursesTerminal::NcursesTerminal() {
  if (g_active) throw std::runtime_error("the terminal is already in use");
  input_fd_ = fileno(stdin);
  if (!isatty(input_fd_) || !isatty(fileno(stdout))) {
    throw std::runtime_error("TICKSMITH needs a terminal; standard input and output are not one");
  }
  if (const std::string problem = terminal_type_problem(std::getenv("TERM")); !problem.empty()) {
    throw std::runtime_error(problem);
  }
  // Only the character type: the rest of the program formats numbers the same everywhere.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

  curses_screen_ = newterm(nullptr, stdout, stdin);
  if (curses_screen_ == nullptr) throw std::runtime_error("the terminal type (TERM) is not known to curses");
  set_term(curses_screen_);
  g_active = 1;

  // Stay on the terminal's normal screen rather than its alternate one, so the last screen the
  // program drew is still there after it ends, as on the PC.
  keep_normal_screen();

  raw();     // every key to us, Ctrl+C included, with no line editing
  nonl();    // Enter arrives as CR, and moving down does not imply a carriage return
  noecho();  // the program writes what is typed where it belongs
  keypad(stdscr, TRUE);
  bind_keypad_keys(decoder_);
  set_escdelay(kEscapeDelayMs);
  // meta() stays off: turning it on makes some terminals send Alt as the 8th bit, which
  // would then be read as a code page character instead of ESC and a letter.
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);

  pair_of_attribute_.fill(-1);
  if (has_colors()) {
    start_color();
    // Every cell carries its own colours; this only keeps endwin from blanking the bottom row
    // to reset the colours there.
    use_default_colors();
    direct_bright_ = COLORS >= 16;
  }

  install_signal_handlers();
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(restore_at_exit);
    exit_hook = true;
  }
}

NcursesTerminal::~NcursesTerminal() {
  remove_signal_handlers();
  restore();
  g_active = 0;
  delscreen(curses_screen_);
}

void NcursesTerminal::restore() {
  if (g_active && !isendwin()) endwin();
}

bool NcursesTerminal::big_enough() const { return LINES >= kScreenRows && COLS >= kScreenColumns; }

void NcursesTerminal::put_cell(int row, int column, const Cell& cell) {
  // Attribute bits 0-3 foreground, 4-6 background, 7 blink.
  const int foreground = cell.attribute & 0x0F;
  const int background = (cell.attribute >> 4) & 0x07;
  attr_t attributes = (cell.attribute & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  if (has_colors()) {
    short& assigned = pair_of_attribute_[cell.attribute & 0x7F];
    if (assigned < 0) {
      const short ansi_foreground =
          static_cast<short>(kAnsiOfDos[foreground & 7] + (direct_bright_ && foreground >= 8 ? 8 : 0));
      // Pairs are handed out as colours are first used; a program shows few of them.
      if (next_pair_ < COLOR_PAIRS && init_pair(next_pair_, ansi_foreground, kAnsiOfDos[background]) == OK) {
        assigned = next_pair_++;
      } else {
        assigned = 0;
      }
    }
    pair = assigned;
    if (!direct_bright_ && foreground >= 8) attributes |= A_BOLD;
  } else {
    if (foreground >= 8) attributes |= A_BOLD;
    if (background == 7) attributes |= A_REVERSE;
  }

  const char32_t glyph = cp437_to_unicode(cell.ch);
  wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
  if (!utf8_ && glyph >= 0x80) {
    const cchar_t* alternate = alternate_glyph(glyph);
    if (alternate != nullptr) {
      attr_t alternate_attributes = 0;
      short unused_pair = 0;
      getcchar(alternate, text, &alternate_attributes, &unused_pair, nullptr);
      attributes |= alternate_attributes;
    } else {
      text[0] = L'?';
    }
  }
  cchar_t character;
  setcchar(&character, text, attributes, pair, nullptr);
  // add_wchnstr leaves the cursor alone, so the bottom-right cell is written like any other.
  mvwadd_wchnstr(stdscr, row - 1, column - 1, &character, 1);
}

void NcursesTerminal::draw_cells(const Shown& target, bool everything) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const size_t i = static_cast<size_t>((row - 1) * kScreenColumns + (column - 1));
      if (everything || target.cells[i] != shown_.cells[i]) put_cell(row, column, target.cells[i]);
    }
  }
}

void NcursesTerminal::draw_cursor(int row, int column, bool visible) {
  const int wanted = visible ? 1 : 0;
  if (wanted != curses_cursor_) {
    curs_set(wanted);
    curses_cursor_ = wanted;
  }
  wmove(stdscr, row - 1, column - 1);
}

void NcursesTerminal::draw_too_small() {
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  const std::string lines[] = {
      "TICKSMITH needs a terminal of at least 80 x 25 characters.",
      "This one has " + std::to_string(COLS) + " x " + std::to_string(LINES) + ". Please make it larger.",
  };
  const int top = std::max(0, LINES / 2 - 1);
  for (int i = 0; i < 2 && top + i < LINES; ++i) {
    const std::string& text = lines[i];
    const int width = std::min(static_cast<int>(text.size()), COLS);
    mvwaddnstr(stdscr, top + i, std::max(0, (COLS - width) / 2), text.c_str(), width);
  }
  draw_cursor(1, 1, false);
}

// Paints the whole terminal again from what was last shown: after a resize, after a child
// program had the terminal, or when it has become large enough again.
void NcursesTerminal::redraw() {
  if (suspended_) return;
  clearok(curscr, TRUE);
  werase(stdscr);
  showing_message_ = !big_enough();
  in_sync_ = false;
  if (showing_message_) {
    draw_too_small();
  } else if (have_screen_) {
    draw_cells(shown_, true);
    draw_cursor(shown_.cursor_row, shown_.cursor_column, shown_.cursor_visible);
    in_sync_ = true;
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void NcursesTerminal::show(const Screen& screen) {
  if (suspended_) return;
  const bool unchanged = &screen == last_screen_ && screen.version() == last_version_;
  if (unchanged && (in_sync_ || showing_message_)) return;

  Shown target;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      target.cells[static_cast<size_t>((row - 1) * kScreenColumns + (column - 1))] = screen.cell(row, column);
    }
  }
  target.cursor_row = screen.cursor_row();
  target.cursor_column = screen.cursor_column();
  target.cursor_visible = screen.cursor_visible();
  last_screen_ = &screen;
  last_version_ = screen.version();

  if (!in_sync_ || !big_enough()) {
    // Everything at once; while the terminal is too small the message stays and the screen is
    // kept for when it is large enough again.
    shown_ = target;
    have_screen_ = true;
    if (!showing_message_ || big_enough()) redraw();
    return;
  }
  draw_cells(target, false);
  shown_ = target;
  draw_cursor(shown_.cursor_row, shown_.cursor_column, shown_.cursor_visible);
  wnoutrefresh(stdscr);
  doupdate();
}

void NcursesTerminal::suspend() {
  if (suspended_) return;
  endwin();
  suspended_ = true;
}

void NcursesTerminal::resume() {
  if (!suspended_) return;
  suspended_ = false;
  // The child may have left anything on the screen and in the modes; the first refresh after
  // endwin restores the modes, and the whole screen is painted again.
  curses_cursor_ = -1;
  redraw();
}

bool NcursesTerminal::wait_for_key_while_suspended(const char* prompt) {
  if (!suspended_) return false;
  termios saved{};
  if (::tcgetattr(input_fd_, &saved) != 0) return false;
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(input_fd_, TCSANOW, &raw);
  char byte = 0;
  if (::read(input_fd_, &byte, 1) == 1) {
    // A function or cursor key arrives as several bytes at once: together they are one key.
    pollfd more{input_fd_, POLLIN, 0};
    while (::poll(&more, 1, 50) == 1 && ::read(input_fd_, &byte, 1) == 1) {
    }
  }
  ::tcsetattr(input_fd_, TCSANOW, &saved);
  return true;
}

std::optional<CursesInput> NcursesTerminal::read_input() {
  for (;;) {
    wint_t value = 0;
    const int result = wget_wch(stdscr, &value);
    if (result == ERR) return std::nullopt;
    if (result == KEY_CODE_YES && value == KEY_RESIZE) {
      redraw();
      continue;
    }
    return CursesInput{result == KEY_CODE_YES, static_cast<uint32_t>(value)};
  }
}

bool NcursesTerminal::poll_key(int16_t& code) {
  if (suspended_) return false;
  const KeyDecoder::NextInput next = [this]() -> std::optional<CursesInput> {
    if (!pending_.empty()) {
      const CursesInput input = pending_.front();
      pending_.pop_front();
      return input;
    }
    return read_input();
  };
  const std::optional<KeyCode> key = decoder_.decode(next);
  if (!key) return false;
  code = *key;
  return true;
}

void NcursesTerminal::wait_for_key(double max_seconds) {
  if (suspended_ || !pending_.empty()) return;
  // curses may already hold input it read ahead while decoding a sequence; poll() would not
  // see that.
  if (const std::optional<CursesInput> input = read_input()) {
    pending_.push_back(*input);
    return;
  }
  if (!(max_seconds > 0)) return;
  const double ms = std::ceil(max_seconds * 1000.0);
  const int timeout = ms > 24.0 * 3600 * 1000 ? 24 * 3600 * 1000 : static_cast<int>(ms);
  pollfd descriptor{input_fd_, POLLIN, 0};
  // EINTR (a resize, for one) ends the wait early; the caller polls and waits again.
  poll(&descriptor, 1, timeout);
}

}  // namespace tks

// Kept apart at the end of the file: <term.h> defines macros named like ordinary words
// (columns, lines, tab, ...).
#include <term.h>

// curses switches to the terminal's alternate screen as it starts (smcup) and back at endwin
// (rmcup), which would wipe the program's last screen when it ends. Switch back at once and
// empty both strings where curses keeps them, so neither endwin nor the refresh after a child
// program switches again.
static void keep_normal_screen() {
  char* enter = tigetstr("smcup");
  char* leave = tigetstr("rmcup");
  const auto usable = [](const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != 0; };
  if (!usable(enter) || !usable(leave)) return;
  refresh();  // out with what curses has sent so far, the switch included
  putp(leave);
  std::fflush(stdout);
  *enter = 0;
  *leave = 0;
  clearok(curscr, TRUE);
}

// 1 when terminfo describes the terminal type and it can address the cursor, 0 when it cannot
// (or is a printing or generic type), -1 when the type is unknown, -2 when there is no terminfo
// database at all. The description is read and dropped again; curses is not started.
static int terminfo_cursor_addressing(const char* term, int fd) {
  int error = 0;
  if (setupterm(term, fd, &error) != OK) {
    if (error == 1) return 0;  // a hard-copy terminal
    return error == 0 ? -1 : -2;
  }
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != 0 &&
                           tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  return addressable ? 1 : 0;
}

// Tells the decoder what the keypad keys that this terminal's terminfo entry names (standard
// and ncurses' extended capabilities) mean: curses reports each as a KEY_* value of its own, some
// of them (kpADD, kpZRO, ...) numbered afresh for every entry.
static void bind_keypad_keys(tks::KeyDecoder& decoder) {
  for (const char* capability : tks::kKeypadCapabilities) {
    const char* sequence = tigetstr(capability);
    if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1) || *sequence == 0) continue;
    const int curses_key = key_defined(sequence);
    if (curses_key <= 0) continue;
    if (const std::optional<tks::KeyCode> code = tks::terminfo_keypad_key(capability, sequence)) {
      decoder.bind(curses_key, *code);
    }
  }
}
