// The command processor: runs a command line and waits for it to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tks {

// How long the type-1 battery-clock command may run before an automatic correction: it only reads
// the add-on clock and sets the system clock, which takes a moment; one that hangs (a missing
// card, a wedged port) must not hold the unattended correction up for good.
inline constexpr double kBatteryCommandTimeLimit = 10.0;
// How much of what the battery-clock command writes reaches the report: a clock command's few
// lines with room to spare. One that floods its output (yes, a loop gone wrong) fills neither
// the report nor the log file the timer appends it to.
inline constexpr size_t kBatteryCommandOutputBound = 4096;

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

// What a command run with its output captured wrote on its standard output and standard error:
// the start of it, and how many bytes more it wrote, read and thrown away.
struct CommandOutput {
  std::string text;
  uint64_t left_out = 0;
};

class CommandProcessor {
 public:
  virtual ~CommandProcessor() = default;
  // Runs the command and waits for it to end, or, given a time limit in seconds, at most that long;
  // a command still running then is stopped.
  virtual CommandOutcome run(const std::string& command_line, std::optional<double> time_limit_seconds) = 0;
  // Runs the command as run() does under a time limit, but with its standard output and standard
  // error taken from it through a pipe: the first `output_bound` bytes are kept in `output`, the
  // rest read and counted, so that a command that floods them neither fills the program's own
  // output nor stalls on a full pipe. Its standard input is /dev/null, and whatever is left of
  // its process group is ended when it is done. This plain version captures nothing.
  virtual CommandOutcome run_captured(const std::string& command_line, double time_limit_seconds, size_t output_bound,
                                      CommandOutput& output) {
    (void)output_bound;
    output = CommandOutput{};
    return run(command_line, time_limit_seconds);
  }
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
//
// Captured, the command always runs in a group of its own. When the shell has ended, or the time
// limit has passed, the group gets SIGTERM; once nobody in it holds the pipe any more, or after
// the grace, SIGKILL: a background process the command left behind neither runs on nor keeps the
// pipe open.
class ShellCommandProcessor : public CommandProcessor {
 public:
  CommandOutcome run(const std::string& command_line, std::optional<double> time_limit_seconds) override;
  CommandOutcome run_captured(const std::string& command_line, double time_limit_seconds, size_t output_bound,
                              CommandOutput& captured) override;
};

}  // namespace tks
