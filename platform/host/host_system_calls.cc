#include "platform/host/host_system_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/timex.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tks {
namespace {

class RealHostSystemCalls : public HostSystemCalls {
 public:
  RealHostSystemCalls() { ::tzset(); }

  int clock_gettime(clockid_t clock, timespec* ts) override { return ::clock_gettime(clock, ts); }
  int clock_settime(clockid_t clock, const timespec* ts) override { return ::clock_settime(clock, ts); }
  int step_realtime(const timespec& step) override {
    timex change{};
    change.modes = ADJ_SETOFFSET | ADJ_NANO;
    change.time.tv_sec = step.tv_sec;
    change.time.tv_usec = step.tv_nsec;  // nanoseconds, with ADJ_NANO
    return ::clock_adjtime(CLOCK_REALTIME, &change) < 0 ? -1 : 0;
  }
  int nanosleep(const timespec* duration) override {
    // clock_nanosleep returns the error number instead of setting errno.
    const int error = ::clock_nanosleep(CLOCK_MONOTONIC, 0, duration, nullptr);
    if (error == 0) return 0;
    errno = error;
    return -1;
  }

  int open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
  int close(int fd) override { return ::close(fd); }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
  ssize_t read(int fd, void* buffer, size_t size) override { return ::read(fd, buffer, size); }
  ssize_t write(int fd, const void* buffer, size_t size) override { return ::write(fd, buffer, size); }
  int poll(pollfd* fds, nfds_t count, int timeout_ms) override { return ::poll(fds, count, timeout_ms); }

  bool localtime(time_t t, tm* fields) override {
    // localtime_r reads the zone only once; tzset takes a zone changed while the program runs
    // (timedatectl set-timezone on a journey) at once.
    ::tzset();
    return ::localtime_r(&t, fields) != nullptr;
  }
  time_t mktime(tm* fields) override { return ::mktime(fields); }

  std::optional<std::string> read_text_file(const std::string& path) override {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace

HostSystemCalls& real_host_system_calls() {
  static RealHostSystemCalls calls;
  return calls;
}

std::string clock_set_refusal(const char* clock_name, int error) {
  // clock_settime says EPERM; the RTC device, opened or written without the right, EACCES.
  if (error == EPERM || error == EACCES) {
    return std::string("not permitted to set the ") + clock_name + " (run as root or with CAP_SYS_TIME)";
  }
  return std::string("the ") + clock_name + " refused the new time: " + std::strerror(error);
}

double host_monotonic_seconds(HostSystemCalls& calls) {
  timespec ts{};
  calls.clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void host_sleep(HostSystemCalls& calls, double seconds) {
  if (!(seconds > 0)) return;
  host_sleep_until(calls, host_monotonic_seconds(calls) + seconds);
}

void host_sleep_until(HostSystemCalls& calls, double monotonic_moment) {
  // Sleeps again after a signal, for the time that is still left.
  for (;;) {
    const double left = monotonic_moment - host_monotonic_seconds(calls);
    if (left <= 0) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(left);
    ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_sec == 0 && ts.tv_nsec == 0) return;
    calls.nanosleep(&ts);
  }
}

}  // namespace tks
