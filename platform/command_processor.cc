#include "platform/command_processor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>


namespace tks {

std::string CommandOutcome::describe() const {
  switch (kind) {
    case Kind::kExited: {
      std::string text = "exit status " + std::to_string(code);
      // The shell's own verdicts on the command word.
      if (code == 127) text += " (command not found)";
      if (code == 126) text += " (command not executable)";
      return text;
    }
    case Kind::kSignalled: return "killed by signal " + std::to_string(code) + " (" + ::strsignal(code) + ")";
    case Kind::kCannotStart: return "cannot be started: " + std::error_code(code, std::generic_category()).message();
    case Kind::kTimedOut: {
      char limit[32];
      std::snprintf(limit, sizeof limit, "%g", time_limit);
      return std::string("still running after ") + limit + " s; stopped";
    }
  }
  return "outcome " + std::to_string(static_cast<int>(kind)) + ", code " + std::to_string(code);
}

namespace {

using Clock = std::chrono::steady_clock;
using Kind = CommandOutcome::Kind;

// What the members of a timed-out command's group get between SIGTERM and SIGKILL.
constexpr std::chrono::milliseconds kStopGrace{500};
// The poll interval where the kernel offers no process descriptor to wait on.
constexpr std::chrono::milliseconds kPollInterval{10};

// While a command runs, Ctrl-C and Ctrl-\ on the terminal are meant for it, not for the program
// waiting on it (which holds unsaved state): the waiting program ignores them, as system() does,
// and the command gets the default actions back.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &saved_int_);
    ::sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~InterruptsIgnored() {
    ::sigaction(SIGINT, &saved_int_, nullptr);
    ::sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

// Spawn attributes that give the command the default actions of SIGINT, SIGQUIT and SIGPIPE
// (ticksmith ignores a closed standard output; the commands it runs should not) and an empty
// signal mask, whatever the waiting program has set; and, when asked, a process group of its
// own, led by the shell.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool own_process_group) {
    ::posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_process_group) {
      ::posix_spawnattr_setpgroup(&attr_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// A descriptor that becomes readable when the process ends (Linux 5.3 and later); -1 where the
// kernel has none (ENOSYS) or none can be had, and the wait falls back to polling.
class ProcessDescriptor {
 public:
  explicit ProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
#endif
  }
  ~ProcessDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessDescriptor(const ProcessDescriptor&) = delete;
  ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Whether the shell has ended. It is not reaped here: until it is, its pid (which is also its
// group's id) cannot be given to another process, so the group can still be signalled safely.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return true;  // nothing left to wait for
  }
  return info.si_pid != 0;
}

// Waits until the shell has ended (true) or the deadline has passed (false).
bool wait_until(pid_t pid, const ProcessDescriptor& descriptor, Clock::time_point deadline) {
  bool pollable = descriptor.get() >= 0;
  for (;;) {
    if (has_ended(pid)) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    const Clock::duration left = deadline - now;
    if (pollable) {
      // Rounded up, so that the last wait does not end just short of the deadline and spin.
      const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      pollfd ended{descriptor.get(), POLLIN, 0};
      // Readable, timed out or interrupted: the top of the loop tells which.
      if (::poll(&ended, 1, static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX))) < 0 &&
          errno != EINTR) {
        pollable = false;
      }
    } else {
      std::this_thread::sleep_for(std::min<Clock::duration>(left, kPollInterval));
    }
  }
}

// Reaps the shell and tells how it ended.
CommandOutcome reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // Only when the program has given up its children (SIGCHLD ignored) and the outcome is lost.
    if (errno != EINTR) return {Kind::kCannotStart, errno};
  }
  if (WIFSIGNALED(status)) return {Kind::kSignalled, WTERMSIG(status)};
  return {Kind::kExited, WEXITSTATUS(status)};
}

// Stops the shell's process group: SIGTERM (with SIGCONT, for a member stopped by reading the
// terminal it does not own), the grace, then SIGKILL for whatever is left, the shell or what it
// started. The whole grace is waited even when the shell ends early, since the rest of the group
// may still be tidying up; and the shell is reaped only afterwards, keeping the group's id taken.
void stop_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  ::kill(-pid, SIGCONT);
  std::this_thread::sleep_for(kStopGrace);
  ::kill(-pid, SIGKILL);
}

// The read end of the pipe a captured command writes its output into, and what came through it:
// the first `bound` bytes kept, the rest counted.
class OutputPipe {
 public:
  explicit OutputPipe(size_t bound) : bound_(bound) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      error_ = errno;
      return;
    }
    read_end_ = ends[0];
    write_end_ = ends[1];
    // Only this end: the command's writes block on a full pipe as they would on a terminal.
    ::fcntl(read_end_, F_SETFL, ::fcntl(read_end_, F_GETFL) | O_NONBLOCK);
  }
  ~OutputPipe() {
    close_write_end();
    if (read_end_ >= 0) ::close(read_end_);
  }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  int error() const { return error_; }  // of the pipe's creation, 0 when it was made
  int write_end() const { return write_end_; }
  void close_write_end() {
    if (write_end_ >= 0) ::close(write_end_);
    write_end_ = -1;
  }
  // Until every writer has closed it.
  bool open() const { return read_end_ >= 0; }
  int read_end() const { return read_end_; }

  // Reads what is there, at most a few reads' worth, so that a command that writes without end
  // still leaves the caller time to watch the clock.
  void drain() {
    for (int reads = 0; open() && reads < 16; ++reads) {
      const ssize_t n = ::read(read_end_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) {  // the end, or a pipe that cannot be read: nothing more will come
        ::close(read_end_);
        read_end_ = -1;
        return;
      }
      const size_t size = static_cast<size_t>(n);
      const size_t kept = std::min(size, bound_ - std::min(bound_, kept_.size()));
      kept_.append(buffer_, kept);
      left_out_ += size - kept;
    }
  }
  // Waits at most until `deadline` for output or the pipe's end, and reads what came.
  void wait_and_drain(Clock::time_point deadline) {
    const Clock::time_point now = Clock::now();
    if (!open() || now >= deadline) return;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd readable{read_end_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX))) > 0) drain();
  }

  std::string& kept() { return kept_; }
  uint64_t left_out() const { return left_out_; }

 private:
  size_t bound_;
  int error_ = 0;
  int read_end_ = -1;
  int write_end_ = -1;
  std::string kept_;
  uint64_t left_out_ = 0;
  char buffer_[65536];
};

// The shell's standard input from /dev/null, its standard output and error into the pipe.
class CapturingFileActions {
 public:
  explicit CapturingFileActions(int write_end) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions_, write_end, 1);
    ::posix_spawn_file_actions_adddup2(&actions_, write_end, 2);
  }
  ~CapturingFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  CapturingFileActions(const CapturingFileActions&) = delete;
  CapturingFileActions& operator=(const CapturingFileActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Waits, reading the output as it comes, until the shell has ended (true) or the deadline has
// passed (false).
bool wait_capturing(pid_t pid, const ProcessDescriptor& descriptor, OutputPipe& output, Clock::time_point deadline) {
  bool pollable = descriptor.get() >= 0;
  for (;;) {
    if (has_ended(pid)) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    const Clock::duration left = deadline - now;
    pollfd watched[2];
    nfds_t count = 0;
    if (output.open()) watched[count++] = {output.read_end(), POLLIN, 0};
    if (pollable) watched[count++] = {descriptor.get(), POLLIN, 0};
    const Clock::duration wait = pollable ? left : std::min<Clock::duration>(left, kPollInterval);
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    if (count == 0) {
      std::this_thread::sleep_for(wait);
      continue;
    }
    const int ready = ::poll(watched, count, static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX)));
    if (ready < 0 && errno != EINTR) pollable = false;
    if (ready > 0 && output.open() && watched[0].revents != 0) output.drain();
  }
}

// Ends what is left of a captured command's process group, as stop_group() does, reading its
// output meanwhile: a member blocked on a full pipe must get to its signal. The grace ends early
// once nobody holds the pipe any more; the pipe is read to its end or as far as it goes then, and
// a process that escaped the group with it is left writing into a closed pipe.
void end_group_capturing(pid_t pid, OutputPipe& output) {
  ::kill(-pid, SIGTERM);
  ::kill(-pid, SIGCONT);
  const Clock::time_point grace_end = Clock::now() + kStopGrace;
  while (output.open() && Clock::now() < grace_end) output.wait_and_drain(grace_end);
  ::kill(-pid, SIGKILL);
  for (int rounds = 0; output.open() && rounds < 64; ++rounds) output.drain();
}

}  // namespace

CommandOutcome ShellCommandProcessor::run_captured(const std::string& command_line, double time_limit_seconds,
                                                   size_t output_bound, CommandOutput& captured) {
  captured = CommandOutput{};
  const std::string command = command_line.substr(0, command_line.find('\0'));
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  const InterruptsIgnored ignored;
  OutputPipe output(output_bound);
  if (output.error() != 0) return {Kind::kCannotStart, output.error()};
  const SpawnAttributes attributes(true);
  pid_t pid = 0;
  int error = 0;
  {
    const CapturingFileActions actions(output.write_end());
    error = ::posix_spawn(&pid, "/bin/sh", actions.get(), attributes.get(), const_cast<char**>(argv), environ);
  }
  output.close_write_end();  // the command's copies are the only writers now
  if (error != 0) return {Kind::kCannotStart, error};

  const double limit = std::clamp(std::isnan(time_limit_seconds) ? 0.0 : time_limit_seconds, 0.0, 1e9);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
  const ProcessDescriptor descriptor(pid);
  const bool ended = wait_capturing(pid, descriptor, output, deadline);
  end_group_capturing(pid, output);
  const CommandOutcome outcome = reap(pid);
  captured.text = std::move(output.kept());
  captured.left_out = output.left_out();
  if (!ended) return {Kind::kTimedOut, 0, limit};
  return outcome;
}

CommandOutcome ShellCommandProcessor::run(const std::string& command_line, std::optional<double> time_limit_seconds) {
  // A command kept in fixed-width records ends at its first NUL byte.
  const std::string command = command_line.substr(0, command_line.find('\0'));
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  const InterruptsIgnored ignored;
  const bool limited = time_limit_seconds.has_value();
  const SpawnAttributes attributes(limited);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, "/bin/sh", nullptr, attributes.get(), const_cast<char**>(argv), environ);
  if (error != 0) return {Kind::kCannotStart, error};
  if (!limited) return reap(pid);

  // No time for a limit that is not a positive number; one of years is as good as none.
  const double limit = std::clamp(std::isnan(*time_limit_seconds) ? 0.0 : *time_limit_seconds, 0.0, 1e9);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
  const ProcessDescriptor descriptor(pid);
  if (wait_until(pid, descriptor, deadline)) return reap(pid);
  stop_group(pid);
  reap(pid);
  return {Kind::kTimedOut, 0, limit};
}

}  // namespace tks
