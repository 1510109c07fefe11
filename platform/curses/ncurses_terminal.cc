#include "platform/curses/ncurses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

static void keep_normal_screen();
static int terminfo_cursor_addressing(const char* term, int fd);
static std::optional<tks::TerminalControls> terminfo_controls_of_type(const char* term);
static void bind_keypad_keys(tks::KeyDecoder& decoder);
static std::string terminfo_string(const char* name);
static std::string terminfo_filled(const std::string& sequence, int first, int second);
static int terminfo_number(const char* name);
static bool terminfo_flag(const char* name);
static std::string cursor_to_bottom_left(int line_count);
static std::string keypad_mode_off();
static std::string keypad_mode_on();
static tks::TerminalControls terminfo_controls();

namespace tks {
namespace {

// How long curses waits after an ESC for the rest of a key's sequence. The PC sends Esc at
// once; 50 ms is long enough for the bytes of a terminal's sequence (they come in one write)
// and too short for a person to notice on Esc.
constexpr int kEscapeDelayMs = 50;

// The one terminal that is taken over, for restore() at exit and in the signal handlers.
volatile std::sig_atomic_t g_active = 0;
NcursesTerminal* g_terminal = nullptr;

// What a fatal signal's handler needs to give the terminal back without curses (whose calls are
// not safe in a handler): the bytes that switch attributes, line drawing and keypad mode off and
// put the cursor at the bottom, with the pauses the terminal needs in them, and the modes the
// terminal had before we started.
char g_reset_bytes[256];
volatile std::sig_atomic_t g_reset_length = 0;
struct ResetPause {
  size_t at;
  timespec length;
};
ResetPause g_reset_pauses[8];
volatile std::sig_atomic_t g_reset_pause_count = 0;
termios g_shell_modes{};
bool g_have_shell_modes = false;
int g_terminal_fd = 0;

// Writes all the bytes unless the terminal has gone; async-signal-safe.
void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, 100);
      continue;
    }
    if (n <= 0) return;  // the terminal has gone: nothing to show it on
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// Lets the terminal have the time a sequence asked for: once what was written has gone out on
// the line, the pause itself. Async-signal-safe.
void pause_terminal(int fd, timespec length) {
  ::tcdrain(fd);
  while (::nanosleep(&length, &length) != 0 && errno == EINTR) {
  }
}

timespec timespec_of_milliseconds(double milliseconds) {
  const double seconds = milliseconds / 1000;
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
  return t;
}


// The signals that end the program at once, the terminal's modes restored on the way. SIGHUP is
// not one of them: a hangup is the terminal going away, and it ends the session through the key
// reading (TerminalHangup) so that the program can store what it holds first.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGQUIT};
struct sigaction g_previous[std::size(kFatalSignals)];
struct sigaction g_previous_hangup;

// Set by SIGHUP; the handler also writes a byte into the pipe that every wait for a key watches,
// so a hangup that comes just before the wait begins still ends it at once.
volatile std::sig_atomic_t g_hangup_noted = 0;
int g_hangup_pipe[2] = {-1, -1};

// Gives the terminal back to the shell from a signal handler: the reset bytes, then the modes it
// had before we started. Async-signal-safe.
void give_terminal_back() {
  size_t from = 0;
  const size_t length = static_cast<size_t>(g_reset_length);
  for (int i = 0; i < g_reset_pause_count; ++i) {
    const ResetPause& pause = g_reset_pauses[i];
    write_all(g_terminal_fd, g_reset_bytes + from, pause.at - from);
    pause_terminal(g_terminal_fd, pause.length);
    from = pause.at;
  }
  write_all(g_terminal_fd, g_reset_bytes + from, length - from);
  if (g_have_shell_modes) ::tcsetattr(g_terminal_fd, TCSADRAIN, &g_shell_modes);
}

extern "C" void restore_and_die(int signal_number) {
  const int saved_errno = errno;
  if (g_active) give_terminal_back();
  errno = saved_errno;
  // The handler was installed with SA_RESETHAND, so this ends the process the way the signal
  // would have without us, exit status included, once the handler returns.
  ::raise(signal_number);
}

extern "C" void note_hangup(int) {
  const int saved_errno = errno;
  g_hangup_noted = 1;
  if (g_hangup_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_hangup_pipe[1], &byte, 1);
  }
  errno = saved_errno;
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
  g_hangup_noted = 0;
  if (::pipe2(g_hangup_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_hangup_pipe[0] = g_hangup_pipe[1] = -1;
  struct sigaction hangup {};
  hangup.sa_handler = note_hangup;
  sigemptyset(&hangup.sa_mask);
  // Calls that block (the wait for a child program, a serial read) go on; the next key read
  // reports the hangup.
  hangup.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &hangup, &g_previous_hangup);
}

// `terminal_gone`: the session ended because its terminal went away. More hangups follow one
// (the kernel's to the foreground group, the terminal emulator's own); the program now stores
// what it holds and ends with the hangup's status, so they are ignored from here instead of
// ending it half way with the signal's default action.
void remove_signal_handlers(bool terminal_gone) {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  if (terminal_gone) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGHUP, &ignore, nullptr);
  } else {
    sigaction(SIGHUP, &g_previous_hangup, nullptr);
  }
  for (int& fd : g_hangup_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Job control. A stop from outside (kill -TSTP, a job-control shell's suspend) gives the terminal
// back as at the end of a run and stops; when the job is continued (fg), the program's modes come
// back and the next show() paints the whole screen again from the screen model, since the shell
// has written over it meanwhile. A stop nobody can catch (SIGSTOP) is noticed at the SIGCONT.
// While a child program has the terminal, it is the child's to give back and take again. Ctrl+Z
// typed is none of this: in raw mode it is an ordinary key.
volatile std::sig_atomic_t g_owns_screen = 0;  // the program's screen is on the terminal
volatile std::sig_atomic_t g_repaint_after_stop = 0;
termios g_program_modes{};
volatile std::sig_atomic_t g_have_program_modes = 0;
struct sigaction g_previous_stop, g_previous_continue;

void take_terminal_again() {
  if (g_have_program_modes) ::tcsetattr(g_terminal_fd, TCSADRAIN, &g_program_modes);
  g_repaint_after_stop = 1;
}

extern "C" void stop_for_the_shell(int) {
  const int saved_errno = errno;
  const bool owned = g_active && g_owns_screen;
  if (owned) {
    if (::tcgetattr(g_terminal_fd, &g_program_modes) == 0) g_have_program_modes = 1;
    give_terminal_back();
  }
  // Stop as the signal would without us: its default action, unblocked for the moment.
  struct sigaction stop {};
  struct sigaction ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);
  // Continued.
  ::sigaction(SIGTSTP, &ours, nullptr);
  if (owned) take_terminal_again();
  errno = saved_errno;
}

extern "C" void continued(int) {
  const int saved_errno = errno;
  if (g_active && g_owns_screen) take_terminal_again();
  errno = saved_errno;
}

// Installed after curses has started, in place of a stop handler of curses' own (which would
// blank the terminal on continuing, where this program never lets curses draw).
void install_job_control_handlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = stop_for_the_shell;
  sigaction(SIGTSTP, &action, &g_previous_stop);
  action.sa_handler = continued;
  sigaction(SIGCONT, &action, &g_previous_continue);
}

void remove_job_control_handlers() {
  sigaction(SIGTSTP, &g_previous_stop, nullptr);
  sigaction(SIGCONT, &g_previous_continue, nullptr);
}

void remember_program_modes() {
  termios modes{};
  if (::tcgetattr(g_terminal_fd, &modes) != 0) return;
  g_have_program_modes = 0;
  g_program_modes = modes;
  g_have_program_modes = 1;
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

std::optional<TerminalControls> terminfo_controls_of(const char* term) { return terminfo_controls_of_type(term); }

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
  const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

  g_have_shell_modes = ::tcgetattr(fileno(stdout), &g_shell_modes) == 0;
  g_terminal_fd = fileno(stdout);
  curses_screen_ = newterm(nullptr, stdout, stdin);
  if (curses_screen_ == nullptr) throw std::runtime_error("the terminal type (TERM) is not known to curses");
  set_term(curses_screen_);
  g_active = 1;
  g_terminal = this;

  // Stay on the terminal's normal screen rather than its alternate one, so the last screen the
  // program drew is still there after it ends, as on the PC.
  keep_normal_screen();

  raw();     // every key to us, Ctrl+C included, with no line editing
  nonl();    // Enter arrives as CR, and moving down does not imply a carriage return
  noecho();  // the program writes what is typed where it belongs
  input_ = newpad(1, 1);
  keypad(input_, TRUE);
  bind_keypad_keys(decoder_);
  set_escdelay(kEscapeDelayMs);
  // meta() stays off: turning it on makes some terminals send Alt as the 8th bit, which
  // would then be read as a code page character instead of ESC and a letter.
  nodelay(input_, TRUE);
  intrflush(stdscr, FALSE);
  // The first refresh blanks the terminal and sends what curses has queued; nothing of curses'
  // own drawing follows.
  refresh();

  output_.emplace(terminfo_controls(), utf8);
  padding_ = terminfo_controls().padding;
  keypad_mode_on_ = keypad_mode_on();
  prepare_signal_reset();
  install_signal_handlers();
  remember_program_modes();
  g_owns_screen = 1;
  install_job_control_handlers();
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(restore_at_exit);
    exit_hook = true;
  }
}

NcursesTerminal::~NcursesTerminal() {
  g_owns_screen = 0;
  remove_job_control_handlers();
  remove_signal_handlers(hung_up_ || g_hangup_noted != 0);
  restore();
  g_active = 0;
  g_terminal = nullptr;
  if (input_ != nullptr) delwin(input_);
  delscreen(curses_screen_);
}

void NcursesTerminal::restore() {
  if (!g_active || g_terminal == nullptr || isendwin()) return;
  NcursesTerminal& t = *g_terminal;
  if (!t.suspended_) t.send(t.output_->release());
  endwin();
}

void NcursesTerminal::send(const Transmission& transmission) {
  const int fd = fileno(stdout);
  size_t from = 0;
  for (const Transmission::Pause& pause : transmission.pauses) {
    write_all(fd, transmission.bytes.data() + from, pause.at - from);
    pause_terminal(fd, timespec_of_milliseconds(pause.milliseconds));
    from = pause.at;
  }
  write_all(fd, transmission.bytes.data() + from, transmission.bytes.size() - from);
}

// The bytes the fatal-signal handler writes: attributes and line drawing off, the cursor shown at
// the bottom left, the keypad's own mode off. Made again when the size changes.
void NcursesTerminal::prepare_signal_reset() {
  TerminalOutput reset_output = *output_;
  reset_output.forget();
  Transmission reset = reset_output.release();
  append_sequence(reset, cursor_to_bottom_left(LINES), padding_);
  append_sequence(reset, keypad_mode_off(), padding_);
  g_reset_length = 0;
  g_reset_pause_count = 0;
  const size_t n = std::min(reset.bytes.size(), sizeof g_reset_bytes);
  std::copy_n(reset.bytes.data(), n, g_reset_bytes);
  int pauses = 0;
  for (const Transmission::Pause& pause : reset.pauses) {
    if (pause.at > n || pauses == static_cast<int>(std::size(g_reset_pauses))) break;
    g_reset_pauses[pauses++] = {pause.at, timespec_of_milliseconds(pause.milliseconds)};
  }
  g_reset_length = static_cast<std::sig_atomic_t>(n);
  g_reset_pause_count = pauses;
}

bool NcursesTerminal::big_enough() const { return LINES >= kScreenRows && COLS >= kScreenColumns; }

void NcursesTerminal::draw_too_small() {
  const std::string lines[] = {
      "TICKSMITH needs a terminal of at least 80 x 25 characters.",
      "This one has " + std::to_string(COLS) + " x " + std::to_string(LINES) + ". Please make it larger.",
  };
  std::vector<TerminalOutput::TextLine> placed;
  const int top = std::max(0, LINES / 2 - 1);
  for (int i = 0; i < 2 && top + i < LINES; ++i) {
    const int width = std::min(static_cast<int>(lines[i].size()), COLS);
    placed.push_back({top + i, std::max(0, (COLS - width) / 2), lines[i].substr(0, static_cast<size_t>(width))});
  }
  send(output_->plain_text(placed));
}

// Paints the whole terminal again from what was last shown: after a resize, after a child
// program had the terminal, or when it has become large enough again.
void NcursesTerminal::redraw() {
  if (suspended_) return;
  output_->set_size(LINES, COLS);
  prepare_signal_reset();
  showing_message_ = !big_enough();
  in_sync_ = false;
  if (showing_message_) {
    draw_too_small();
  } else if (have_screen_) {
    send(output_->paint(shown_.cells, {shown_.cursor_row, shown_.cursor_column, shown_.cursor_visible}));
    in_sync_ = true;
  }
}

void NcursesTerminal::show(const Screen& screen) {
  if (suspended_) return;
  if (g_repaint_after_stop) {
    // Continued after a stop: the shell has had the terminal. Keypad mode on again (the keys'
    // sequences depend on it), and everything painted again.
    g_repaint_after_stop = 0;
    Transmission keypad;
    append_sequence(keypad, keypad_mode_on_, padding_);
    send(keypad);
    output_->forget();
    in_sync_ = false;
    showing_message_ = false;
  }
  const bool unchanged = &screen == last_screen_ && screen.version() == last_version_;
  if (unchanged && (in_sync_ || showing_message_)) return;

  Shown target;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      target.cells[static_cast<size_t>(row - 1) * kScreenColumns + static_cast<size_t>(column - 1)] = screen.cell(row, column);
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
  send(output_->update(shown_.cells, target.cells, {target.cursor_row, target.cursor_column, target.cursor_visible}));
  shown_ = target;
}

void NcursesTerminal::suspend() {
  if (suspended_) return;
  g_owns_screen = 0;
  send(output_->release());
  endwin();
  output_->forget();
  suspended_ = true;
}

void NcursesTerminal::resume() {
  if (!suspended_) return;
  suspended_ = false;
  // The child may have left anything on the screen and in the modes; the first refresh after
  // endwin restores the modes (and blanks the terminal), and the whole screen is painted again.
  refresh();
  remember_program_modes();
  g_owns_screen = 1;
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
    const int result = wget_wch(input_, &value);
    if (result == ERR) return std::nullopt;
    if (result == KEY_CODE_YES && value == KEY_RESIZE) {
      redraw();
      continue;
    }
    // The user cannot see what a key would do while the screen does not fit.
    if (showing_message_) continue;
    return CursesInput{result == KEY_CODE_YES, static_cast<uint32_t>(value)};
  }
}

void NcursesTerminal::hang_up() {
  hung_up_ = true;
  throw TerminalHangup();
}

bool NcursesTerminal::poll_key(int16_t& code) {
  if (hung_up_ || g_hangup_noted) hang_up();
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
  if (hung_up_ || g_hangup_noted) hang_up();
  if (suspended_ || !pending_.empty()) return;
  // curses may already hold input it read ahead while decoding a sequence; poll() would not
  // see that.
  if (const std::optional<CursesInput> input = read_input()) {
    pending_.push_back(*input);
    return;
  }
  if (!(max_seconds > 0)) return;
  // To the microsecond: a wait cut to whole milliseconds ends before the moment it is for, and
  // costs a second wake-up.
  const double capped = std::min(max_seconds, 24.0 * 3600);
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(capped);
  timeout.tv_nsec = static_cast<long>((capped - static_cast<double>(timeout.tv_sec)) * 1e9);
  pollfd descriptors[] = {{input_fd_, POLLIN, 0}, {g_hangup_pipe[0], POLLIN, 0}};
  // Continued just now: the caller shows the screen again before it waits. The terminal is only
  // looked at, since a hangup continues the session too (the kernel sends SIGCONT after SIGHUP),
  // and a terminal that has gone must end it, not be drawn on for ever.
  if (g_repaint_after_stop) timeout = timespec{};
  // EINTR (a resize, for one) ends the wait early; the caller polls and waits again.
  if (::ppoll(descriptors, g_hangup_pipe[0] >= 0 ? 2 : 1, &timeout, nullptr) <= 0) {
    if (g_hangup_noted) hang_up();
    return;
  }
  if (g_hangup_noted || descriptors[1].revents != 0) hang_up();
  // A terminal that has gone answers every poll at once: with POLLHUP once the line has dropped
  // (a closed terminal window, a lost ssh connection), and as readable with nothing to read at the
  // end of its input. Either is the hangup, whether or not SIGHUP could come (a session that
  // blocks or ignores it would otherwise poll again at once, for ever).
  const short input = descriptors[0].revents;
  if (input & (POLLHUP | POLLERR | POLLNVAL)) hang_up();
  if (input & POLLIN) {
    int waiting = 0;
    if (::ioctl(input_fd_, FIONREAD, &waiting) != 0 || waiting == 0) hang_up();
  }
}

}  // namespace tks

// What this terminal type can do, from its terminfo entry (curses has loaded it).
static tks::TerminalControls terminfo_controls() {
  // A sequence with one parameter, filled in by terminfo's own rules; an empty function when the
  // type has none.
  const auto with_one_parameter = [](const char* name) -> std::function<std::string(int)> {
    std::string sequence = terminfo_string(name);
    if (sequence.empty()) return {};
    return [sequence](int n) { return terminfo_filled(sequence, n, 0); };
  };
  tks::TerminalControls c;
  c.cursor_address = [cup = terminfo_string("cup")](int row, int column) { return terminfo_filled(cup, row, column); };
  c.row_address = with_one_parameter("vpa");
  c.column_address = with_one_parameter("hpa");
  c.up = with_one_parameter("cuu");
  c.down = with_one_parameter("cud");
  c.left = with_one_parameter("cub");
  c.right = with_one_parameter("cuf");
  c.up_one = terminfo_string("cuu1");
  c.left_one = terminfo_string("cub1");
  c.carriage_return = terminfo_string("cr");
  c.clear_screen = terminfo_string("clear");
  c.normal = terminfo_string("sgr0");
  c.colours = std::max(0, terminfo_number("colors"));  // used with setaf and setab only
  c.foreground = with_one_parameter("setaf");
  c.background = with_one_parameter("setab");
  c.bold = terminfo_string("bold");
  c.blink = terminfo_string("blink");
  c.reverse = terminfo_string("rev");
  c.hide_cursor = terminfo_string("civis");
  c.show_cursor = terminfo_string("cnorm");
  c.enter_line_drawing = terminfo_string("smacs");
  c.exit_line_drawing = terminfo_string("rmacs");
  c.enable_line_drawing = terminfo_string("enacs");
  c.line_drawing_map = terminfo_string("acsc");
  if (const std::string csr = terminfo_string("csr"); !csr.empty()) {
    c.scroll_region = [csr](int top, int bottom) { return terminfo_filled(csr, top, bottom); };
  }
  c.scroll_forward = terminfo_string("ind");
  c.scroll_up = with_one_parameter("indn");
  c.back_colour_erase = terminfo_flag("bce");
  c.auto_margins = terminfo_flag("am");
  c.eats_newline = terminfo_flag("xenl");
  c.padding.xon_xoff = terminfo_flag("xon");
  c.padding.padding_baud_rate = std::max(-1, terminfo_number("pb"));
  c.padding.no_pad_char = terminfo_flag("npc");
  if (const std::string pad = terminfo_string("pad"); !pad.empty()) c.padding.pad_char = pad[0];
  // The speed the terminal's line is set to (a pseudo-terminal has one too); curses reads it.
  c.padding.baud = std::max(0, baudrate());
  return c;
}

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
  const bool addressable =
      cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != 0 && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  return addressable ? 1 : 0;
}

// The controls of a terminal type by name, curses not started: its entry is read and dropped
// again, and the description in use before (if any) is the current one again.
static std::optional<tks::TerminalControls> terminfo_controls_of_type(const char* term) {
  TERMINAL* before = cur_term;
  int error = 0;
  if (setupterm(term, fileno(stdout), &error) != OK) return std::nullopt;
  tks::TerminalControls controls = terminfo_controls();
  controls.padding.baud = 0;  // no line: the type alone
  del_curterm(cur_term);
  if (before != nullptr) set_curterm(before);
  return controls;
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

static bool present(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != 0; }

static std::string terminfo_string(const char* name) {
  const char* s = tigetstr(name);
  return present(s) ? std::string(s) : std::string();
}

static std::string terminfo_filled(const std::string& sequence, int first, int second) {
  const char* filled = tiparm(sequence.c_str(), first, second);
  return filled == nullptr ? std::string() : std::string(filled);
}

static int terminfo_number(const char* name) { return tigetnum(name); }

static bool terminfo_flag(const char* name) { return tigetflag(name) > 0; }

static std::string cursor_to_bottom_left(int line_count) {
  return terminfo_filled(terminfo_string("cup"), std::max(0, line_count - 1), 0);
}

static std::string keypad_mode_off() { return terminfo_string("rmkx"); }

static std::string keypad_mode_on() { return terminfo_string("smkx"); }
