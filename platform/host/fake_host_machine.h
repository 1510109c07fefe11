// A fake Linux machine behind HostSystemCalls, for the tests of the host drivers: a system clock
// that may refuse to be set, a time zone with one daylight-saving period (or the real zone rules
// of the process's TZ, read through the C library), an RTC device that can
// run, stop, lack update interrupts and start its second 500 ms after a write like a CMOS clock,
// a PC-speaker device and a terminal. Time passes only when a driver sleeps or waits in poll(),
// so the tests run at once. Nothing here touches the real clock.
#pragma once

#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <linux/rtc.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_local_time.h"
#include "platform/host/host_system_calls.h"

namespace tks {

// The process's TZ for as long as the object lives, for a FakeHostMachine that takes its zone
// rules from TZ; the zone the process had comes back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    set(zone);
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // A journey: another zone from now on.
  void set(const std::string& zone) {
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  // Whether the zone's rules are installed (tzdata): without them the C library takes UTC and
  // says nothing.
  static bool installed(const std::string& zone) {
    return ::access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) == 0;
  }

 private:
  std::optional<std::string> old_;
};

class FakeHostMachine : public HostSystemCalls {
 public:
  // ---- the system clock and the time zone
  double realtime = 1000000000.0;  // UTC seconds since 1970
  double monotonic = 5000.0;
  bool may_set_clock = true;
  std::vector<double> clock_sets;  // every accepted clock_settime
  int refused_clock_sets = 0;

  int zone_seconds = 0;  // local standard time - UTC
  // Daylight saving time (one hour more) from dst_begin to dst_end, UTC instants.
  double dst_begin = 0, dst_end = 0;
  std::string standard_abbreviation = "LST", daylight_abbreviation = "LDT";
  // Instead of the zone above: the rules of the process's TZ, by localtime_r and mktime (a test
  // sets TZ and calls tzset).
  bool zone_from_tz = false;

  // ---- the RTC
  bool rtc_present = true;
  bool rtc_running = true;
  bool rtc_has_update_interrupt = true;
  bool rtc_update_interrupt_fires = true;  // false: RTC_UIE_ON is taken, but nothing comes
  double rtc_interrupt_latency = 20e-6;    // from the RTC's edge to the waiter's wake-up
  int rtc_uie_requests = 0;
  bool may_set_rtc = true;
  std::string rtc_driver = "rtc_cmos rtc_cmos\n";
  double rtc_set_lag = 0.5;  // the reading right after a write is the value written + this
  // A write changes the count and keeps the phase of the second (QEMU's emulated CMOS clock
  // does, whatever the divider), instead of restarting it with rtc_set_lag.
  bool rtc_set_keeps_phase = false;
  bool rtc_reads_fail = false;  // RTC_RD_TIME fails with EIO (a driver that lost its chip)
  struct RtcWrite {
    double monotonic;
    LocalTimeFields fields;
  };
  std::vector<RtcWrite> rtc_writes;
  // Another program (hwclock, a monitor) holds /dev/rtc0 until this monotonic moment; infinity:
  // for good.
  double rtc_held_elsewhere_until = 0;
  int rtc_opens = 0;  // opens of /dev/rtc0 that succeeded

  // ---- the speaker and the terminal
  bool pc_speaker_present = false;
  bool terminal_present = false;
  bool terminal_is_console = false;
  struct SoundEvent {
    double monotonic;
    std::string what;  // "spkr 880", "spkr 0", "kiocsound 1355", "bell"
  };
  std::vector<SoundEvent> sounds;

  std::map<std::string, std::string> files;

  // Sets the RTC so that it reads these fields (its own scale) now, at the start of the second.
  void set_rtc_reading(const LocalTimeFields& f, double fraction = 0.0) {
    rtc_base_ = static_cast<double>(utc_seconds_of(f)) + fraction;
    rtc_base_at_ = monotonic;
  }
  double rtc_reading() const { return rtc_reading_at(monotonic); }
  double rtc_reading_at(double mono) const { return rtc_base_ + (rtc_running ? mono - rtc_base_at_ : 0.0); }

  // The local reading of the system clock, seconds counted as if local time were UTC.
  double local_reading() const { return realtime + offset_at(static_cast<time_t>(std::floor(realtime))); }
  void set_local_reading(const LocalTimeFields& f, double fraction = 0.0) {
    if (zone_from_tz) {
      tm t{};
      t.tm_year = f.year - 1900;
      t.tm_mon = f.month - 1;
      t.tm_mday = f.day;
      t.tm_hour = f.hour;
      t.tm_min = f.minute;
      t.tm_sec = f.second;
      t.tm_isdst = -1;
      realtime = static_cast<double>(::mktime(&t)) + fraction;
      return;
    }
    const double naive = static_cast<double>(utc_seconds_of(f)) + fraction;
    realtime = naive - zone_seconds;
    if (in_dst(static_cast<time_t>(std::floor(realtime)))) realtime -= 3600;
  }

  void advance(double seconds) {
    monotonic += seconds;
    realtime += seconds;
  }

  // ---- HostSystemCalls
  int clock_gettime(clockid_t clock, timespec* ts) override {
    const double value = clock == CLOCK_REALTIME ? realtime : monotonic;
    ts->tv_sec = static_cast<time_t>(std::floor(value));
    ts->tv_nsec = static_cast<long>(std::llround((value - std::floor(value)) * 1e9));
    if (ts->tv_nsec >= 1000000000L) {
      ts->tv_sec += 1;
      ts->tv_nsec -= 1000000000L;
    }
    return 0;
  }
  int clock_settime(clockid_t clock, const timespec* ts) override {
    if (clock != CLOCK_REALTIME) return fail(EINVAL);
    if (!may_set_clock) {
      ++refused_clock_sets;
      return fail(EPERM);
    }
    realtime = static_cast<double>(ts->tv_sec) + static_cast<double>(ts->tv_nsec) * 1e-9;
    clock_sets.push_back(realtime);
    return 0;
  }
  int step_realtime(const timespec& step) override {
    if (!may_set_clock) {
      ++refused_clock_sets;
      return fail(EPERM);
    }
    realtime += static_cast<double>(step.tv_sec) + static_cast<double>(step.tv_nsec) * 1e-9;
    clock_sets.push_back(realtime);
    return 0;
  }
  int nanosleep(const timespec* d) override {
    advance(static_cast<double>(d->tv_sec) + static_cast<double>(d->tv_nsec) * 1e-9);
    return 0;
  }

  int open(const char* path, int) override {
    const std::string p = path;
    if (p == "/dev/rtc0" && rtc_present) {
      // The kernel lets one opener at a time have the RTC.
      if (rtc_open_ || monotonic < rtc_held_elsewhere_until) return fail(EBUSY);
      rtc_open_ = true;
      ++rtc_opens;
      return kRtcFd;
    }
    if (p == "/dev/input/by-path/platform-pcspkr-event-spkr" && pc_speaker_present) return kSpeakerFd;
    if (p == "/dev/tty" && terminal_present) return kTerminalFd;
    return fail(ENOENT);
  }
  int close(int fd) override {
    if (fd == kRtcFd) {
      rtc_open_ = false;
      uie_on_ = false;
    }
    return 0;
  }
  int fstat(int fd, struct stat* st) override {
    *st = {};
    if (fd != kRtcFd) return fail(EBADF);
    st->st_mode = S_IFCHR | 0600;
    st->st_rdev = makedev(252, 0);
    return 0;
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    if (fd == kTerminalFd) {
      if (request != KIOCSOUND || !terminal_is_console) return fail(ENOTTY);
      sounds.push_back({monotonic, "kiocsound " + std::to_string(reinterpret_cast<uintptr_t>(arg))});
      return 0;
    }
    if (fd != kRtcFd) return fail(EBADF);
    switch (request) {
      case RTC_RD_TIME: {
        if (rtc_reads_fail) return fail(EIO);
        const LocalTimeFields f = utc_fields_of(static_cast<time_t>(std::floor(rtc_reading() + 1e-9)));
        auto* r = static_cast<rtc_time*>(arg);
        *r = {};
        r->tm_year = f.year - 1900;
        r->tm_mon = f.month - 1;
        r->tm_mday = f.day;
        r->tm_hour = f.hour;
        r->tm_min = f.minute;
        r->tm_sec = f.second;
        return 0;
      }
      case RTC_SET_TIME: {
        if (!may_set_rtc) return fail(EACCES);
        const auto* r = static_cast<const rtc_time*>(arg);
        const LocalTimeFields f{r->tm_year + 1900, r->tm_mon + 1, r->tm_mday, r->tm_hour, r->tm_min, r->tm_sec};
        rtc_writes.push_back({monotonic, f});
        if (rtc_set_keeps_phase) {
          const double reading = rtc_reading();
          rtc_base_ = static_cast<double>(utc_seconds_of(f)) + (reading - std::floor(reading));
        } else {
          rtc_base_ = static_cast<double>(utc_seconds_of(f)) + rtc_set_lag;
        }
        rtc_base_at_ = monotonic;
        return 0;
      }
      case RTC_UIE_ON:
        ++rtc_uie_requests;
        if (!rtc_has_update_interrupt) return fail(EINVAL);
        uie_on_ = true;
        return 0;
      case RTC_UIE_OFF: uie_on_ = false; return 0;
      default: return fail(ENOTTY);
    }
  }
  ssize_t read(int fd, void* buffer, size_t size) override {
    if (fd != kRtcFd || !uie_pending_ || size < sizeof(unsigned long)) return fail(EAGAIN);
    uie_pending_ = false;
    const unsigned long data = (1UL << 8) | RTC_UF | RTC_IRQF;
    std::memcpy(buffer, &data, sizeof data);
    return static_cast<ssize_t>(sizeof data);
  }
  ssize_t write(int fd, const void* buffer, size_t size) override {
    if (fd == kSpeakerFd && size == sizeof(input_event)) {
      input_event e{};
      std::memcpy(&e, buffer, sizeof e);
      if (e.type == EV_SND && e.code == SND_TONE) sounds.push_back({monotonic, "spkr " + std::to_string(e.value)});
      return static_cast<ssize_t>(size);
    }
    if (fd == kTerminalFd && size == 1 && *static_cast<const char*>(buffer) == '\a') {
      sounds.push_back({monotonic, "bell"});
      return 1;
    }
    return fail(EBADF);
  }
  int poll(pollfd* fds, nfds_t count, int timeout_ms) override {
    const double timeout = timeout_ms / 1000.0;
    if (count == 1 && fds[0].fd == kRtcFd && uie_on_ && rtc_running && rtc_update_interrupt_fires) {
      const double reading = rtc_reading();
      const double to_edge = std::floor(reading) + 1.0 - reading;
      if (to_edge <= timeout) {
        advance(to_edge + rtc_interrupt_latency);
        uie_pending_ = true;
        fds[0].revents = POLLIN;
        return 1;
      }
    }
    advance(timeout);
    return 0;
  }

  bool localtime(time_t t, tm* fields) override {
    if (zone_from_tz) return ::localtime_r(&t, fields) != nullptr;
    const time_t local = t + offset_at(t);
    ::gmtime_r(&local, fields);
    fields->tm_isdst = in_dst(t) ? 1 : 0;
    fields->tm_gmtoff = offset_at(t);
    fields->tm_zone = in_dst(t) ? daylight_abbreviation.c_str() : standard_abbreviation.c_str();
    return true;
  }
  // As glibc's: a positive tm_isdst reads the fields in summer time, zero in standard time,
  // negative in whichever the zone has at that moment.
  time_t mktime(tm* fields) override {
    if (zone_from_tz) return ::mktime(fields);
    tm copy = *fields;
    copy.tm_isdst = 0;
    const time_t naive = ::timegm(&copy);
    const time_t standard = naive - zone_seconds;
    const time_t summer = standard - 3600;
    time_t instant = standard;
    if (fields->tm_isdst > 0) {
      instant = summer;
    } else if (fields->tm_isdst < 0) {
      instant = in_dst(summer) ? summer : standard;
    }
    localtime(instant, fields);
    return instant;
  }

  std::optional<std::string> read_text_file(const std::string& path) override {
    if (path == "/sys/dev/char/252:0/name") return rtc_driver;
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }

 private:
  static constexpr int kRtcFd = 10, kSpeakerFd = 11, kTerminalFd = 12;

  static int fail(int error) {
    errno = error;
    return -1;
  }
  bool in_dst(time_t t) const {
    if (zone_from_tz) return tz_fields(t).tm_isdst > 0;
    return static_cast<double>(t) >= dst_begin && static_cast<double>(t) < dst_end;
  }
  int offset_at(time_t t) const {
    if (zone_from_tz) return static_cast<int>(tz_fields(t).tm_gmtoff);
    return zone_seconds + (in_dst(t) ? 3600 : 0);
  }
  static tm tz_fields(time_t t) {
    tm fields{};
    ::localtime_r(&t, &fields);
    return fields;
  }

  double rtc_base_ = 1000000000.0;
  double rtc_base_at_ = 5000.0;
  bool rtc_open_ = false;
  bool uie_on_ = false;
  bool uie_pending_ = false;
};

}  // namespace tks
