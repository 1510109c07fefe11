#include "platform/curses/ncurses_terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/curses/test_model_terminal.h"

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

// Every terminal type in the terminfo database, by name: the files of the directories curses
// searches (Debian's and the environment's), one a type, under a directory for its first letter.
std::vector<std::string> terminfo_type_names() {
  std::vector<std::string> directories;
  if (const char* t = std::getenv("TERMINFO")) directories.push_back(t);
  if (const char* home = std::getenv("HOME")) directories.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::string all = list;
    for (size_t from = 0; from <= all.size();) {
      const size_t colon = std::min(all.find(':', from), all.size());
      if (colon > from) directories.push_back(all.substr(from, colon - from));
      from = colon + 1;
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) directories.push_back(d);
  std::vector<std::string> names;
  std::error_code error;
  for (const std::string& directory : directories) {
    for (const auto& letter : std::filesystem::directory_iterator(directory, error)) {
      if (!letter.is_directory()) continue;
      for (const auto& entry : std::filesystem::directory_iterator(letter.path(), error)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
      }
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The sequences of c that the output sends and that carry a delay ("$<...>").
std::vector<std::string> delayed_sequences(const TerminalControls& c) {
  const std::pair<const char*, std::string> sequences[] = {
      {"cup", c.cursor_address(5, 5)},
      {"vpa", c.row_address ? c.row_address(5) : ""},
      {"hpa", c.column_address ? c.column_address(5) : ""},
      {"cuu", c.up ? c.up(2) : ""},
      {"cud", c.down ? c.down(2) : ""},
      {"cub", c.left ? c.left(2) : ""},
      {"cuf", c.right ? c.right(2) : ""},
      {"cuu1", c.up_one},
      {"cub1", c.left_one},
      {"cr", c.carriage_return},
      {"clear", c.clear_screen},
      {"sgr0", c.normal},
      {"setaf", c.foreground ? c.foreground(1) : ""},
      {"setab", c.background ? c.background(1) : ""},
      {"bold", c.bold},
      {"blink", c.blink},
      {"rev", c.reverse},
      {"civis", c.hide_cursor},
      {"cnorm", c.show_cursor},
      {"smacs", c.enter_line_drawing},
      {"rmacs", c.exit_line_drawing},
  };
  std::vector<std::string> delayed;
  for (const auto& [name, sequence] : sequences) {
    if (sequence.find("$<") != std::string::npos) delayed.push_back(name);
  }
  return delayed;
}

// The types whose sequences the model terminal plays: ANSI cursor addressing and attributes.
bool ansi_type(const TerminalControls& c) {
  return c.cursor_address(1, 2).rfind("\x1b[2;3H", 0) == 0 && c.normal.rfind("\x1b[", 0) == 0;
}

void expect_no_delay_as_text(const Transmission& sent) { EXPECT_EQ(sent.bytes.find("$<"), std::string::npos); }

// A terminfo delay is time for the terminal, never text: on every type in the database whose
// sequences carry delays, the screens come out right in both locales, whether the type's delays
// are left out (flow control), made as pad characters or as pauses.
TEST(TerminfoDelays, EveryTypeWithDelaysShowsEveryCellRightAndNoDelayAsText) {
  std::vector<std::string> delayed_types;
  for (const std::string& name : terminfo_type_names()) {
    const std::optional<TerminalControls> controls = terminfo_controls_of(name.c_str());
    if (controls && !delayed_sequences(*controls).empty()) delayed_types.push_back(name);
  }
  // ncurses-base's DEC types delay their cursor moves, attributes or line drawing.
  for (const char* dec : {"vt100", "vt102", "vt220"}) EXPECT_THAT(delayed_types, testing::Contains(dec));

  for (const std::string& name : delayed_types) {
    const TerminalControls type = *terminfo_controls_of(name.c_str());
    TerminalControls pad_characters = type, pauses = type;
    pad_characters.padding = {false, -1, false, '\0', 9600};
    pauses.padding = {false, -1, true, '\0', 9600};
    const struct {
      const char* how;
      const TerminalControls& controls;
    } ways[] = {{"as the type has it", type}, {"as pad characters", pad_characters}, {"as pauses", pauses}};
    for (const auto& way : ways) {
      for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(testing::Message() << "TERM=" << name << ", delays " << way.how << ", utf8 " << utf8);
        TerminalOutput output(way.controls, utf8);
        ModelTerminal terminal(kScreenRows, kScreenColumns, type.eats_newline);
        const bool skip_last = type.auto_margins && !type.eats_newline;
        const bool playable = ansi_type(type);
        std::mt19937 random(11);
        Cells shown = random_cells(random, Cells{}, 3000);
        Transmission sent = output.paint(shown, {3, 4, true});
        expect_no_delay_as_text(sent);
        if (playable) {
          terminal.play(sent);
          expect_shows(terminal, shown, type.colours, utf8, skip_last);
        }
        for (int round = 0; round < 20; ++round) {
          const Cells next = random_cells(random, shown, round % 5 == 0 ? 400 : round % 7);
          sent = output.update(shown, next, {1 + round % 25, 1 + round % 80, true});
          expect_no_delay_as_text(sent);
          if (playable) {
            terminal.play(sent);
            expect_shows(terminal, next, type.colours, utf8, skip_last);
            EXPECT_EQ(terminal.row(), round % 25);
            EXPECT_EQ(terminal.column(), round % 80);
          }
          shown = next;
        }
        if (playable) {
          EXPECT_EQ(terminal.scrolls(), 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tks
