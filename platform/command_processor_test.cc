// The command processor: /bin/sh -c with the command text, waited for.
#include "platform/command_processor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace tks {
namespace {

TEST(ShellCommandProcessor, RunsTheCommandAndWaitsForIt) {
  ShellCommandProcessor shell;
  EXPECT_EQ(shell.run("exit 3"), 3);
  // A command read from a fixed-width record: blank padding, and nothing after a NUL byte.
  EXPECT_EQ(shell.run(std::string("exit 4   \0exit 5", 16)), 4);
  EXPECT_EQ(shell.run("no-such-command-here 2>/dev/null"), 127);
  EXPECT_EQ(shell.run(""), 0);
  // A command ended by a signal has no exit status.
  EXPECT_EQ(shell.run("kill -TERM $$"), -1);
}

// Ctrl-C while the battery-clock command runs is for the command: the program waiting on it
// (with its unsaved state) ignores it, and the command gets the default action.
TEST(ShellCommandProcessor, InterruptsAreForTheCommandNotForTheWaitingProgram) {
  ShellCommandProcessor shell;
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  EXPECT_EQ(shell.run("kill -INT $PPID; exit 7"), 7);  // this test process lives on
  EXPECT_EQ(shell.run("kill -INT $$; exit 0"), -1);   // the command does not
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);  // and the program's own handling is back
}

}  // namespace
}  // namespace tks
