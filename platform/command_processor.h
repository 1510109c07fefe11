// The command processor: runs a command line and waits for it to end.
#pragma once

#include <optional>
#include <string>

namespace tks {

// How long the type-1 battery-clock command may run before an automatic correction: it only reads
// the add-on clock and sets the system clock, which takes a moment; one that hangs (a missing
// card, a wedged port) must not hold the unattended correction up for good.
inline constexpr double kBatteryCommandTimeLimit = 10.0;

// What became of a command.
struct CommandOutcome {
  enum class Kind {
    kExited,       // it ended by itself; code is its exit status
    kSignalled,    // a signal ended it; code is the signal number
    kCannotStart,  // the shell could not be started; code is the errno
    kTimedOut,     // it outran time_limit and was stopped; code is 0
  };
  Kind kind = Kind::kExited;
  int code = 0;
  double time_limit = 0.0;  // seconds, for kTimedOut

  bool succeeded() const { return kind == Kind::kExited && code == 0; }
  // One phrase for a message: "exit status 3", "exit status 127 (command not found)",
  // "killed by signal 9 (Killed)", "cannot be started: No such file or directory",
  // "still running after 10 s; stopped".
  std::string describe() const;
};

class CommandProcessor {
 public:
  virtual ~CommandProcessor() = default;
  // Runs the command and waits for it to end, or, given a time limit in seconds, at most that long;
  // a command still running then is stopped.
  virtual CommandOutcome run(const std::string& command_line, std::optional<double> time_limit_seconds) = 0;
};

// /bin/sh -c with the command text, waited for. Used on the host and on the simulated PC alike.
//
// Without a time limit the shell stays in the program's process group, and so in the terminal's
// foreground group: an interactive command (the modem accessory) reads the keyboard and gets
// Ctrl-C. With a time limit the shell gets a process group of its own, so that everything it
// started can be stopped together: SIGTERM to the group, a short grace, then SIGKILL. Such a
// command runs in the background of the terminal (reading it would stop the command until the
// time limit), and Ctrl-C on the terminal no longer reaches it. A process that moves to a group
// or session of its own escapes the stop.
class ShellCommandProcessor : public CommandProcessor {
 public:
  CommandOutcome run(const std::string& command_line, std::optional<double> time_limit_seconds) override;
};

}  // namespace tks
