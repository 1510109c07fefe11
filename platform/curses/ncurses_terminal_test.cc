#include "platform/curses/ncurses_terminal.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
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

// How a session that reads keys on a pseudo-terminal ends when the terminal goes away.
enum class Gone { kLineDropped, kSighupOnly };

// SIGHUP as the session was started with it.
enum class Sighup { kBlocked, kIgnored, kAsItIs };

struct HangupCase {
  const char* name;
  Sighup sighup;
  Gone gone;
};

constexpr int kEndedByHangup = 42;
constexpr int kNoTerminal = 43;

// In a child with the pty's slave as its controlling terminal and standard input and output:
// takes the terminal over and waits for keys until the key reading throws TerminalHangup.
[[noreturn]] void read_keys_until_hangup(const std::string& slave, const HangupCase& c, int ready) {
  setsid();
  const int fd = open(slave.c_str(), O_RDWR);
  if (fd < 0) _exit(kNoTerminal);
  ioctl(fd, TIOCSCTTY, 0);
  dup2(fd, STDIN_FILENO);
  dup2(fd, STDOUT_FILENO);
  setenv("TERM", "xterm", 1);
  if (c.sighup == Sighup::kBlocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
  } else if (c.sighup == Sighup::kIgnored) {
    signal(SIGHUP, SIG_IGN);
  }
  try {
    NcursesTerminal terminal;
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(kNoTerminal);
    for (;;) {
      int16_t code = 0;
      if (!terminal.poll_key(code)) terminal.wait_for_key(1.0);
    }
  } catch (const TerminalHangup&) {
    _exit(kEndedByHangup);
  } catch (...) {
    _exit(kNoTerminal);
  }
}

TEST(NcursesTerminalHangup, TheKeyReadingEndsWhateverTheSignalMask) {
  const HangupCase cases[] = {
      {"line dropped, SIGHUP blocked", Sighup::kBlocked, Gone::kLineDropped},
      {"line dropped, SIGHUP ignored", Sighup::kIgnored, Gone::kLineDropped},
      {"line dropped, SIGHUP as it is", Sighup::kAsItIs, Gone::kLineDropped},
      {"SIGHUP alone, the terminal still there", Sighup::kAsItIs, Gone::kSighupOnly},
  };
  for (const HangupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(master);
      close(ready[0]);
      read_keys_until_hangup(slave, c, ready[1]);
    }
    close(ready[1]);
    // The terminal is taken over once the child says so.
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child could not take the terminal over";
    close(ready[0]);
    // What the child shows is read and dropped while it runs, so that it never waits for room.
    fcntl(master, F_SETFL, O_NONBLOCK);
    const auto drain = [master] {
      char shown[4096];
      while (read(master, shown, sizeof shown) > 0) {
      }
    };
    if (c.gone == Gone::kLineDropped) {
      close(master);
    } else {
      kill(child, SIGHUP);
    }
    // It must end; one that goes on polling is killed at the deadline and fails.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; ++i) {
      if (c.gone == Gone::kSighupOnly) drain();
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the key reading went on after the terminal went away";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kEndedByHangup) << "status " << status;
    }
    if (c.gone == Gone::kSighupOnly) close(master);
  }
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
