// The system calls the host drivers make (system clock, RTC, speaker), behind one interface.
//
// The drivers never call the C library for these directly: they take a HostSystemCalls, which on
// the real machine is real_host_system_calls() and in the unit tests a fake machine. That is what
// lets a test check a refused clock set, a stopped RTC or an RTC kept in UTC without ever setting
// this machine's clock.
//
// The calls keep their POSIX shape: -1 and errno on failure.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <optional>
#include <string>

namespace tks {

class HostSystemCalls {
 public:
  virtual ~HostSystemCalls() = default;

  virtual int clock_gettime(clockid_t clock, timespec* ts) = 0;
  virtual int clock_settime(clockid_t clock, const timespec* ts) = 0;
  // Moves CLOCK_REALTIME by the step (tv_nsec in 0 to 999999999, also for a negative step) inside
  // the kernel, with clock_adjtime's ADJ_SETOFFSET: nothing passes between a reading and the set.
  virtual int step_realtime(const timespec& step) = 0;
  // Relative sleep (CLOCK_MONOTONIC, so a step of the system clock does not disturb it).
  virtual int nanosleep(const timespec* duration) = 0;

  virtual int open(const char* path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  // arg is the ioctl's third argument: a pointer for most requests, a plain number for a few
  // (KIOCSOUND takes the tone's divisor itself).
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t size) = 0;
  virtual int poll(pollfd* fds, nfds_t count, int timeout_ms) = 0;

  // The process's local time zone (TZ, else /etc/localtime): localtime_r and mktime.
  virtual bool localtime(time_t t, tm* fields) = 0;
  virtual time_t mktime(tm* fields) = 0;

  // A small text file (/etc/adjtime, a sysfs attribute); nothing when it cannot be read.
  virtual std::optional<std::string> read_text_file(const std::string& path) = 0;
};

// This machine.
HostSystemCalls& real_host_system_calls();

// Monotonic seconds (CLOCK_MONOTONIC) and a sleep until such a moment, on the given calls.
double host_monotonic_seconds(HostSystemCalls& calls);
void host_sleep_until(HostSystemCalls& calls, double monotonic_moment);
void host_sleep(HostSystemCalls& calls, double seconds);

// Why a clock (`clock_name`: "system clock", "real-time clock") was not set, for the user, from
// the errno of the call that refused: the right that is missing, or the system's own words.
std::string clock_set_refusal(const char* clock_name, int error);

// Closes a descriptor opened through the calls when it goes out of scope.
class HostFd {
 public:
  HostFd(HostSystemCalls& calls, int fd) : calls_(calls), fd_(fd) {}
  ~HostFd() {
    if (fd_ >= 0) calls_.close(fd_);
  }
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  HostSystemCalls& calls_;
  int fd_;
};

}  // namespace tks
