#include "platform/command_processor.h"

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

extern char** environ;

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

}  // namespace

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
