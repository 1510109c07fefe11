// The command processor: /bin/sh -c with the command text, waited for.
#include "platform/command_processor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tks {
namespace {

using Kind = CommandOutcome::Kind;

// Each outcome, run without a time limit and under a generous one: the two ways of waiting must
// tell the same story.
TEST(ShellCommandProcessor, RunsTheCommandAndWaitsForIt) {
  struct Case {
    std::string command;
    Kind kind;
    int code;
    std::string description;
  };
  const Case cases[] = {
      {"exit 0", Kind::kExited, 0, "exit status 0"},
      {"", Kind::kExited, 0, "exit status 0"},
      {"exit 3", Kind::kExited, 3, "exit status 3"},
      // A command read from a fixed-width record: blank padding, and nothing after a NUL byte.
      {std::string("exit 4   \0exit 5", 16), Kind::kExited, 4, "exit status 4"},
      {"no-such-command-here 2>/dev/null", Kind::kExited, 127, "exit status 127 (command not found)"},
      {"/dev/null 2>/dev/null", Kind::kExited, 126, "exit status 126 (command not executable)"},
      {"kill -9 $$", Kind::kSignalled, SIGKILL, "killed by signal 9 (Killed)"},
      {"kill -TERM $$", Kind::kSignalled, SIGTERM, "killed by signal 15 (Terminated)"},
  };
  ShellCommandProcessor shell;
  for (const std::optional<double> limit : {std::optional<double>(), std::optional<double>(30.0)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("command \"" + c.command + "\", " + (limit ? "under a limit" : "no limit"));
      const CommandOutcome outcome = shell.run(c.command, limit);
      EXPECT_EQ(outcome.kind, c.kind);
      EXPECT_EQ(outcome.code, c.code);
      EXPECT_EQ(outcome.describe(), c.description);
      EXPECT_EQ(outcome.succeeded(), c.kind == Kind::kExited && c.code == 0);
    }
  }
}

TEST(CommandOutcome, DescribesWhatCannotBeProvokedHere) {
  const CommandOutcome not_started{Kind::kCannotStart, ENOENT};
  EXPECT_EQ(not_started.describe(), "cannot be started: No such file or directory");
  EXPECT_FALSE(not_started.succeeded());
  const CommandOutcome timed_out{Kind::kTimedOut, 0, 10.0};
  EXPECT_EQ(timed_out.describe(), "still running after 10 s; stopped");
  EXPECT_FALSE(timed_out.succeeded());
}

// Ctrl-C while the battery-clock command runs is for the command: the program waiting on it
// (with its unsaved state) ignores it, and the command gets the default action.
TEST(ShellCommandProcessor, InterruptsAreForTheCommandNotForTheWaitingProgram) {
  ShellCommandProcessor shell;
  for (const std::optional<double> limit : {std::optional<double>(), std::optional<double>(30.0)}) {
    SCOPED_TRACE(limit ? "under a limit" : "no limit");
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    EXPECT_EQ(shell.run("kill -INT $PPID; exit 7", limit).code, 7);  // this test process lives on
    const CommandOutcome interrupted = shell.run("kill -INT $$; exit 0", limit);
    EXPECT_EQ(interrupted.kind, Kind::kSignalled);  // the command does not
    EXPECT_EQ(interrupted.code, SIGINT);
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);  // and the program's own handling is back
  }
}

// Without a limit the command stays in the program's process group, where the terminal's keys
// reach it (the interactive modem accessory); under a limit the shell leads a group of its own.
TEST(ShellCommandProcessor, OnlyATimeLimitedCommandGetsAProcessGroupOfItsOwn) {
  ShellCommandProcessor shell;
  const std::string group = "\"$(cut -d' ' -f5 /proc/$$/stat)\"";
  EXPECT_TRUE(shell.run("test " + group + " = " + std::to_string(::getpgrp()), std::nullopt).succeeded());
  EXPECT_TRUE(shell.run("test " + group + " = $$", 30.0).succeeded());
}

// Processes, not counting the ended ones nobody has collected yet, whose whole command line is
// `command_line` (arguments NUL-separated).
std::vector<pid_t> running(const std::string& command_line) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while it is being looked at makes the read fail: it is not running.
    std::string text;
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    if (n == 0 && text == command_line) found.push_back(std::stoi(name));  // a zombie's is empty
  }
  return found;
}

// A command that outruns its limit is stopped with everything it started, including processes
// that ignore SIGTERM and a child the shell leaves behind when it goes. The sleeps carry a length
// unique to this test process, so that whatever survived is found in /proc however far the
// command had got when its time was up.
TEST(ShellCommandProcessor, ACommandOverItsTimeLimitIsStoppedWithAllItStarted) {
  const std::string sleep_seconds = "30." + std::to_string(::getpid());
  const std::string sleep = "sleep " + sleep_seconds;
  const std::string commands[] = {
      sleep,
      sleep + " & " + sleep + " & wait",
      // The shell itself outlasts the grace.
      "trap '' TERM; " + sleep,
      // The shell gives way; its children, ignoring SIGTERM, would be left behind.
      "sh -c 'trap \"\" TERM; " + sleep + "'",
      "(trap '' TERM; exec " + sleep + ") & wait",
  };
  ShellCommandProcessor shell;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const auto start = std::chrono::steady_clock::now();
    const CommandOutcome outcome = shell.run(command, 0.3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(outcome.kind, Kind::kTimedOut);
    EXPECT_EQ(outcome.time_limit, 0.3);
    EXPECT_EQ(outcome.describe(), "still running after 0.3 s; stopped");
    EXPECT_FALSE(outcome.succeeded());
    // A killed process is gone a moment after the signal; a survivor would stay for 30 s.
    const std::string survivor = "sleep" + std::string(1, '\0') + sleep_seconds + std::string(1, '\0');
    for (int waits = 0; !running(survivor).empty() && waits < 250; ++waits) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const pid_t pid : running(survivor)) {
      ADD_FAILURE() << "process " << pid << " was left running";
      ::kill(pid, SIGKILL);
    }
  }
}

// A command run with its output captured: what it writes comes back bounded, whatever it writes
// and however it ends; it reads nothing from the program's standard input; and nothing it started
// outlives it, whether it ended by itself, left processes behind or outran its limit. The floods
// name a word unique to this test process, so that a survivor is found in /proc.
TEST(ShellCommandProcessor, ACapturedCommandsOutputIsBoundedAndItsGroupEnded) {
  const std::string word = "y" + std::to_string(::getpid());
  const std::string flood = "yes " + word;
  const std::string line = word + "\n";
  const std::string bounded_flood = [&] {
    std::string text;
    while (text.size() < 4096) text += line;
    return text.substr(0, 4096);
  }();
  const struct {
    std::string command;
    double limit;
    Kind kind;
    int code;
    std::string text;   // "" with `flood`: the flood's first 4096 bytes
    int flood;          // 0 none; 1 more than the bound; 2 as much as the flood got to write in its time
    uint64_t left_out;  // exactly, when known
  } cases[] = {
      {"echo out; echo err >&2; exit 3", 30, Kind::kExited, 3, "out\nerr\n", 0, 0},
      {"head -c 10000 /dev/zero | tr '\\0' y", 30, Kind::kExited, 0, std::string(4096, 'y'), 0, 5904},
      {"cat; echo read nothing", 30, Kind::kExited, 0, "read nothing\n", 0, 0},
      {"no-such-command-here", 30, Kind::kExited, 127, "", 0, 0},
      // Floods that end, stopped, or left behind by a shell that has gone.
      // Floods that end, stopped, or left behind by a shell that has gone (and got as far as they
      // got before the group was ended).
      {flood + " | head -c 3000000; exit 0", 30, Kind::kExited, 0, "", 1, 3000000 - 4096},
      {flood, 0.3, Kind::kTimedOut, 0, "", 2, 0},
      {flood + " & exit 0", 30, Kind::kExited, 0, "", 2, 0},
      {"trap '' TERM; " + flood + " & exit 5", 30, Kind::kExited, 5, "", 2, 0},  // TERM ignored: KILL
  };
  ShellCommandProcessor shell;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    CommandOutput output{"stale", 7};
    const auto start = std::chrono::steady_clock::now();
    const CommandOutcome outcome = shell.run_captured(c.command, c.limit, 4096, output);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.code, c.code);
    if (c.flood == 1) {
      EXPECT_EQ(output.text, bounded_flood);
      EXPECT_GT(output.left_out, 0u);
      if (c.left_out != 0) {
        EXPECT_EQ(output.left_out, c.left_out);  // every byte counted
      }
    } else if (c.flood == 2) {
      EXPECT_EQ(output.text, bounded_flood.substr(0, output.text.size()));
      if (output.left_out > 0) {
        EXPECT_EQ(output.text.size(), 4096u);
      }
    } else if (c.code == 127) {
      EXPECT_NE(output.text.find("not found"), std::string::npos) << output.text;  // the shell's own word
    } else {
      EXPECT_EQ(output.text, c.text);
      EXPECT_EQ(output.left_out, c.left_out);
    }
    // A killed process is gone a moment after the signal; a survivor would stay.
    const std::string survivor = "yes" + std::string(1, '\0') + word + std::string(1, '\0');
    for (int waits = 0; !running(survivor).empty() && waits < 250; ++waits) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const pid_t pid : running(survivor)) {
      ADD_FAILURE() << "process " << pid << " was left running";
      ::kill(pid, SIGKILL);
    }
  }
}

// A captured command is always time-limited and unattended: it gets a group of its own, which is
// what lets everything it left behind be ended.
TEST(ShellCommandProcessor, ACapturedCommandRunsInAGroupOfItsOwn) {
  ShellCommandProcessor shell;
  CommandOutput output;
  const CommandOutcome outcome =
      shell.run_captured("test \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ && echo own", 30.0, 4096, output);
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(output.text, "own\n");
}

}  // namespace
}  // namespace tks
