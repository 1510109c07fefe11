#include "platform/curses/ncurses_terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace tks {
namespace {

constexpr const char* kNeeded = "an 80x25 terminal such as xterm or linux is needed.";

// The terminfo entries every ncurses installation has (ncurses-base): xterm, linux and vt100
// address the cursor, dumb cannot.
TEST(TerminalType, OnlyATypeThatAddressesTheCursorIsAccepted) {
  struct Case {
    const char* term;
    std::string problem;
  } cases[] = {
      {"xterm", ""},
      {"linux", ""},
      {"vt100", ""},
      {"dumb", std::string("the terminal (TERM=dumb) cannot move the cursor; ") + kNeeded},
      {"no-such-terminal",
       std::string("the terminal type TERM=no-such-terminal is unknown (no usable terminfo entry); ") + kNeeded},
      {nullptr, std::string("the terminal type is not set (TERM is unset); ") + kNeeded},
      {"", std::string("the terminal type is not set (TERM is empty); ") + kNeeded},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_type_problem(c.term), c.problem) << (c.term == nullptr ? "(unset)" : c.term);
  }
  // Asking twice gives the same answer: nothing of the first look stays behind.
  EXPECT_EQ(terminal_type_problem("xterm"), "");
}

}  // namespace
}  // namespace tks
