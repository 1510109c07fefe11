#include "platform/curses/ncurses_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace tks
