// clock_probe: what the kernel of the virtual machine says about its clocks, for the machine
// tests. It runs inside the guest, beside the programs under test, and prints key=value words.
//
//   clock_probe state        sys_ns (CLOCK_REALTIME - CLOCK_MONOTONIC), rtc_ns (the RTC's time
//                            - CLOCK_MONOTONIC at its second edge), sys_rtc_ns (how far the system
//                            clock is ahead of the RTC), edge_ns (how far off the edge's time
//                            can be: rtc_ns and sys_rtc_ns are within that of the truth), rtc_s
//                            and rtc (its reading at the edge, seconds since 1970 and UTC)
//   clock_probe sys          sys_ns only: the system clock's offset, which only a set changes
//   clock_probe now          CLOCK_REALTIME in nanoseconds, a bare number
//   clock_probe busy MS GAP  opens /dev/rtc0 for MS milliseconds, closes it for GAP, until killed
//   clock_probe hold S       holds /dev/rtc0 open for S seconds (prints "held" once it has it)
//   clock_probe stamps N L   N readings of CLOCK_REALTIME labelled L, for the host at the other
//                            end of the serial console to set against its own clock
//   clock_probe battery-save FILE, clock_probe battery FILE
//                            a type-1 battery clock that runs as the kernel's clock runs
//
// CLOCK_MONOTONIC runs at the same rate as CLOCK_REALTIME (both follow the kernel's frequency
// correction) but no set moves it, so the difference of the two moves exactly by what a set
// moved the system clock. The RTC counts whole seconds; its second edge places it on the same
// line. The edge is found by reading the RTC until its second changes, as a rule to some
// microseconds. (The update interrupt, RTC_UIE_ON, wakes a reader up to 15 ms late under software
// emulation.)
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int64_t kNs = 1'000'000'000;

int64_t ns_of(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * kNs + t.tv_nsec; }

int64_t now_ns(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return ns_of(t);
}

void sleep_ms(int ms) {
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// CLOCK_REALTIME - CLOCK_MONOTONIC. The realtime reading is bracketed by two monotonic ones and the
// tightest of a few brackets is kept, so that a virtual CPU stopped between two reads cannot show
// as a move of the clock.
int64_t system_offset_ns() {
  int64_t best_gap = INT64_MAX, best = 0;
  for (int i = 0; i < 9; ++i) {
    const int64_t m1 = now_ns(CLOCK_MONOTONIC);
    const int64_t r = now_ns(CLOCK_REALTIME);
    const int64_t m2 = now_ns(CLOCK_MONOTONIC);
    if (m2 - m1 < best_gap) {
      best_gap = m2 - m1;
      best = r - (m1 + (m2 - m1) / 2);
    }
  }
  return best;
}

// Another reader may hold the RTC a moment (the kernel lets one process at a time open it): try
// again for a while before giving up.
int open_rtc() {
  for (int i = 0; i < 5000; ++i) {
    const int fd = open("/dev/rtc0", O_RDONLY);
    if (fd >= 0) return fd;
    if (errno != EBUSY) break;
    sleep_ms(1);
  }
  std::fprintf(stderr, "clock_probe: /dev/rtc0: %s\n", std::strerror(errno));
  return -1;
}

bool read_rtc(int fd, int64_t& seconds, std::string& text) {
  rtc_time r{};
  if (ioctl(fd, RTC_RD_TIME, &r) != 0) return false;
  tm t{};
  t.tm_year = r.tm_year;
  t.tm_mon = r.tm_mon;
  t.tm_mday = r.tm_mday;
  t.tm_hour = r.tm_hour;
  t.tm_min = r.tm_min;
  t.tm_sec = r.tm_sec;
  seconds = static_cast<int64_t>(timegm(&t));
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", r.tm_year + 1900, r.tm_mon + 1, r.tm_mday,
                r.tm_hour, r.tm_min, r.tm_sec);
  text = buffer;
  return true;
}

struct Edge {
  int64_t rtc_seconds = 0;  // what the RTC reads from the edge on
  int64_t monotonic = 0;    // CLOCK_MONOTONIC when the edge was seen
  int64_t realtime = 0;     // CLOCK_REALTIME then
  std::string text;
  int64_t uncertainty = 0;  // how far from the edge the two readings above can be, at most
};

// The next second edge by reading the seconds register over and over, each read bracketed by
// the clocks. The edge lies after the last read of the old second began and before the first read
// of the new one ended: its time is the middle of that interval, and half the interval is how far
// off it can be. Some microseconds as a rule; a virtual CPU that is not run for a while (the
// machine running the guest is busy) widens it, and the probe says by how much.
// (A probe may spin for a second; the programs under test may not.)
bool edge_by_reading(int fd, Edge& e) {
  int64_t old_m = now_ns(CLOCK_MONOTONIC), old_r = now_ns(CLOCK_REALTIME);
  int64_t first = 0;
  std::string text;
  if (!read_rtc(fd, first, text)) return false;
  const int64_t deadline = old_m + 2 * kNs;
  while (old_m < deadline) {
    const int64_t start_m = now_ns(CLOCK_MONOTONIC), start_r = now_ns(CLOCK_REALTIME);
    int64_t seconds = 0;
    if (!read_rtc(fd, seconds, text)) return false;
    if (seconds != first) {
      const int64_t end_m = now_ns(CLOCK_MONOTONIC), end_r = now_ns(CLOCK_REALTIME);
      e.rtc_seconds = seconds;
      e.text = text;
      e.monotonic = old_m + (end_m - old_m) / 2;
      e.realtime = old_r + (end_r - old_r) / 2;
      e.uncertainty = (end_m - old_m + 1) / 2;
      return true;
    }
    old_m = start_m;
    old_r = start_r;
  }
  return false;
}

int state(bool with_rtc) {
  const int64_t sys = system_offset_ns();
  std::printf("sys_ns=%lld", static_cast<long long>(sys));
  if (with_rtc) {
    const int fd = open_rtc();
    if (fd < 0) {
      std::printf(" rtc=none\n");
      return 1;
    }
    // A second edge and then another, up to three, until one is found to a millisecond; the one
    // found most closely is kept.
    Edge best;
    bool have = false;
    for (int i = 0; i < 3 && !(have && best.uncertainty <= kNs / 1000); ++i) {
      Edge e;
      if (!edge_by_reading(fd, e)) break;
      if (!have || e.uncertainty < best.uncertainty) best = e;
      have = true;
    }
    close(fd);
    if (!have) {
      std::printf(" rtc=stopped\n");
      return 1;
    }
    std::printf(" rtc_ns=%lld sys_rtc_ns=%lld edge_ns=%lld rtc_s=%lld rtc=%s",
                static_cast<long long>(best.rtc_seconds * kNs - best.monotonic),
                static_cast<long long>(best.realtime - best.rtc_seconds * kNs),
                static_cast<long long>(best.uncertainty), static_cast<long long>(best.rtc_seconds),
                best.text.c_str());
  }
  std::printf("\n");
  return 0;
}

// Readings of CLOCK_REALTIME for whoever reads standard output on the other end of a serial line:
// each is sent as SOH, then the reading in nanoseconds and the label, 5 ms apart. The SOH leaves
// right after the reading, so the moment it arrives at the other end bounds the reading from
// above; of several, the one that came soonest tells the clock's offset best.
int stamps(int count, const char* label) {
  for (int i = 0; i < count; ++i) {
    const int64_t r = now_ns(CLOCK_REALTIME);
    if (write(1, "\x01", 1) != 1) return 1;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lld %s\n", static_cast<long long>(r), label);
    if (n <= 0 || write(1, line, static_cast<size_t>(n)) != n) return 1;
    sleep_ms(5);
  }
  return 0;
}

// A battery clock for type 1 made of the kernel's own clock: CLOCK_MONOTONIC runs at the kernel's
// rate (its tick included) and no set moves it, so MONOTONIC plus the system clock's offset when
// the battery clock was started is the system clock as it would read had nobody set it since.
// battery-save keeps that offset in FILE; battery sets the system clock to that reading, as the
// command that copies a battery clock into the DOS clock does.
int battery_save(const char* path) {
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "%lld\n", static_cast<long long>(system_offset_ns()));
  return std::fclose(f) == 0 ? 0 : 1;
}

int battery(const char* path) {
  FILE* f = std::fopen(path, "r");
  long long offset = 0;
  const bool read_ok = f != nullptr && std::fscanf(f, "%lld", &offset) == 1;
  if (f != nullptr) std::fclose(f);
  if (!read_ok) {
    std::fprintf(stderr, "clock_probe: no battery clock in %s\n", path);
    return 1;
  }
  const int64_t t = now_ns(CLOCK_MONOTONIC) + offset;
  const timespec set{static_cast<time_t>(t / kNs), static_cast<long>(t % kNs)};
  if (clock_settime(CLOCK_REALTIME, &set) != 0) {
    std::fprintf(stderr, "clock_probe: the system clock was not set: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// Another program using the RTC now and then, as a monitoring "hwclock --show" does.
int busy(int open_ms, int gap_ms) {
  for (;;) {
    const int fd = open("/dev/rtc0", O_RDONLY);
    if (fd >= 0) {
      sleep_ms(open_ms);
      close(fd);
    }
    sleep_ms(gap_ms);
  }
}

int hold(int seconds) {
  const int fd = open_rtc();
  if (fd < 0) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  sleep_ms(seconds * 1000);
  close(fd);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: clock_probe state | sys | now | busy MS GAP | hold SECONDS | stamps N LABEL |\n"
               "       battery-save FILE | battery FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode == "state" && argc == 2) return state(true);
  if (mode == "sys" && argc == 2) return state(false);
  if (mode == "now" && argc == 2) return std::printf("%lld\n", static_cast<long long>(now_ns(CLOCK_REALTIME))) > 0 ? 0 : 1;
  if (mode == "busy" && argc == 4) return busy(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "hold" && argc == 3) return hold(std::atoi(argv[2]));
  if (mode == "stamps" && argc == 4) return stamps(std::atoi(argv[2]), argv[3]);
  if (mode == "battery-save" && argc == 3) return battery_save(argv[2]);
  if (mode == "battery" && argc == 3) return battery(argv[2]);
  return usage();
}
