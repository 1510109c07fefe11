// Where the screen model is shown to the user.
#pragma once

#include <stdexcept>

#include "common/keyboard.h"

namespace tks {

class Screen;

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Brings the user's view up to date with the screen model, sending only what changed.
  virtual void show(const Screen& screen) = 0;
  // Hands the terminal to a child program (the accessory, a battery-clock command) and takes it
  // back afterwards.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // While suspended: writes the prompt below whatever the child program left on the terminal and
  // waits for one key there. False when this terminal cannot; the caller then prompts on its own
  // screen after resume().
  virtual bool wait_for_key_while_suspended(const char* /*prompt*/) { return false; }
};

// What an interactive terminal's key reading throws once the terminal has gone: a hangup (SIGHUP,
// or the line dropped while SIGHUP is blocked or ignored) or the end of its input. Every later
// key read throws it again, so no loop can go on waiting for keys that cannot come; the program
// ends the session as its Quit would, with nobody left to show it to.
class TerminalHangup : public std::runtime_error {
 public:
  TerminalHangup() : std::runtime_error("the terminal hung up") {}
};

// The user's terminal as an interactive program takes it over: the screen it shows and the
// keyboard it is typed on, one device.
class InteractiveTerminal : public Terminal, public Keyboard {};

}  // namespace tks
