// The real terminal: shows the 80 x 25 screen model and reads the keyboard as PC key codes.
// curses sets the terminal's modes, reads and decodes the keys and notices a resize; the screen
// itself is written by TerminalOutput in the terminal type's own sequences, which keeps the
// colours set between updates instead of resetting them after each one as curses does. One
// object owns the terminal on standard input and output from construction to destruction; on
// every way out (destructor, exit(), SIGINT, SIGTERM, SIGQUIT) the terminal's modes are restored,
// and what the program last showed stays on the screen as it does when a DOS program ends.
//
// A hangup does not end the program from its signal handler: SIGHUP, a line that has dropped
// (POLLHUP) and the end of the terminal's input all make the key reading throw TerminalHangup,
// whatever the signal mask, so that the program stores what it holds and ends.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "common/screen.h"
#include "common/terminal.h"
#include "platform/curses/key_mapping.h"
#include "platform/curses/terminal_output.h"

struct screen;  // curses' SCREEN
typedef struct _win_st WINDOW;

namespace tks {

// Why a terminal of the type term_value names (the value of TERM, nullptr when it is unset)
// cannot show the 80 x 25 screen, as one sentence for the user; "" when it can. The terminfo
// entry decides: the screen is drawn by moving the cursor (cursor_address, "cup"), so a type
// without it (dumb, a printing terminal), a type terminfo does not know and a missing TERM are
// all refused. Needs no terminal: standard input and output may be anything.
std::string terminal_type_problem(const char* term_value);

// What the terminal type named term can do, from its terminfo entry, as the terminal's output is
// written with it (at an unknown line speed); nullopt when terminfo does not know the type. Needs
// no terminal and takes over none.
std::optional<TerminalControls> terminfo_controls_of(const char* term);

class NcursesTerminal : public InteractiveTerminal {
 public:
  // Takes over the terminal; throws std::runtime_error when standard input or output is not one,
  // or when TERM names a terminal that cannot show the screen (terminal_type_problem).
  NcursesTerminal();
  ~NcursesTerminal() override;
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // Sends the cells that changed since the last call, then the cursor. A terminal smaller than
  // 80 x 25 gets a plain message instead, and the screen comes back when it is made larger;
  // keys typed meanwhile are dropped, since the user cannot see what they would do.
  void show(const Screen& screen) override;
  void suspend() override;
  void resume() override;
  bool wait_for_key_while_suspended(const char* prompt) override;

  // Both throw TerminalHangup once the terminal has hung up.
  bool poll_key(int16_t& code) override;
  // Blocks in poll() on the terminal's input; a resize of the terminal also ends the wait, and a
  // hangup ends it with TerminalHangup.
  void wait_for_key(double max_seconds) override;

  // The terminal's input, for a wait that also watches another device (the serial port).
  int input_fd() const { return input_fd_; }

  // Gives the terminal back in the modes it had (endwin); harmless when there is nothing to do.
  // Called by the destructor and at exit; a fatal signal's handler restores the modes with
  // async-signal-safe calls of its own.
  static void restore();

 private:
  struct Shown {
    std::array<Cell, kScreenRows * kScreenColumns> cells{};
    int cursor_row = 1, cursor_column = 1;
    bool cursor_visible = true;
  };

  bool big_enough() const;
  void draw_too_small();
  void redraw();
  void send(const Transmission& transmission);
  void prepare_signal_reset();
  std::optional<CursesInput> read_input();
  [[noreturn]] void hang_up();

  struct screen* curses_screen_ = nullptr;
  // Keys are read through a pad: reading through stdscr would make curses refresh it, and
  // curses never draws here.
  WINDOW* input_ = nullptr;
  std::optional<TerminalOutput> output_;
  Padding padding_;  // the terminal's, for the sequences sent besides output_'s
  std::string keypad_mode_on_;  // smkx
  int input_fd_ = 0;
  bool suspended_ = false;
  bool hung_up_ = false;

  // What the terminal shows (or showed before it became too small or was handed to a child):
  // the cells and cursor of the last screen given to show().
  Shown shown_;
  bool in_sync_ = false;          // the terminal displays shown_
  bool showing_message_ = false;  // the terminal displays the too-small message
  bool have_screen_ = false;
  const Screen* last_screen_ = nullptr;
  uint64_t last_version_ = 0;

  KeyDecoder decoder_;
  std::deque<CursesInput> pending_;  // read while waiting, not yet decoded
};

}  // namespace tks
