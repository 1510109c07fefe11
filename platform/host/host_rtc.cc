#include "platform/host/host_rtc.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "common/calendar.h"
#include "platform/bcd.h"

namespace tks {
namespace {

// An edge seen (or made) this recently still tells the RTC's phase: its rate error over these
// seconds is far below a millisecond.
constexpr double kEdgeFreshness = 10.0;
// Within this of the wanted reading, the RTC already shows what a write would give it.
constexpr double kAlreadyShown = 0.005;
// How long a set of the date may wait to learn the phase of the RTC's second.
constexpr double kPhaseWait = 3.0;
// A running RTC interrupts within a second of the update interrupt being switched on.
constexpr double kInterruptWait = 1.1;
// The polling fallback reads the RTC this often while it waits for the second to change; around
// an edge expected within some milliseconds, more often, to find it to a tenth of one.
constexpr double kPollInterval = 0.001;
constexpr double kFinePollInterval = 0.0001;
// How long an RTC held by another program is waited for, and how often the open is tried again.
// hwclock holds it for up to about a second and a half (it waits for the RTC's second).
constexpr double kBusyWait = 3.0;
// An edge counted on from one known exactly agrees with the one seen to within the lateness of
// its interrupt; further off, the RTC was set by somebody else meanwhile.
constexpr double kCountedEdgeAgreement = 0.1;
// An edge found between two reads this close together is known exactly (to half of it).
constexpr double kExactBracket = 0.005;
// How long before an expected edge the reading starts, and how long after it it gives up.
constexpr double kExpectedEdgeMargin = 0.02;
// The most an update interrupt's wake-up is taken to lag its edge, when the next edge is found
// by reading, and what it usually lags at most (some 10 ms under software emulation).
constexpr double kInterruptLatencyAllowed = 0.25;
constexpr double kUsualInterruptLatency = 0.03;
constexpr double kNever = 1e300;
constexpr double kBusyRetry = 0.02;

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

RtcTimeScale rtc_time_scale_of_adjtime(const std::optional<std::string>& adjtime_text) {
  if (!adjtime_text) return RtcTimeScale::kUtc;
  std::istringstream lines(*adjtime_text);
  std::string line;
  for (int n = 1; n <= 3; ++n) {
    if (!std::getline(lines, line)) return RtcTimeScale::kUtc;
  }
  return trimmed(line) == "LOCAL" ? RtcTimeScale::kLocal : RtcTimeScale::kUtc;
}

HostRtc::HostRtc(HostSystemCalls& calls, HostRtcOptions options, HostTimeView* shown)
    : calls_(calls),
      options_(std::move(options)),
      scale_(rtc_time_scale_of_adjtime(calls_.read_text_file(options_.adjtime_path))),
      own_view_(calls),
      view_(shown != nullptr ? *shown : own_view_) {}

HostRtc::~HostRtc() { release(); }

void HostRtc::release() {
  if (fd_ >= 0) calls_.close(fd_);
  fd_ = -1;
}

int HostRtc::device() {
  if (fd_ >= 0) return fd_;
  // The kernel lets one process at a time have the RTC open. Another program holds it a moment
  // (hwclock, a monitor): the open is tried again until kBusyWait has passed. Once that wait has
  // failed, later calls of the same run try once, so that a run beside a program that holds the
  // RTC for good refuses at once instead of waiting again at every step.
  const double deadline = host_monotonic_seconds(calls_) + (busy_once_ ? 0.0 : kBusyWait);
  for (;;) {
    std::string busy_path;
    for (const std::string& path : options_.device_paths) {
      const int fd = calls_.open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        fd_ = fd;
        unavailable_.clear();
        busy_once_ = false;
        return fd_;
      }
      if (errno == EBUSY) {
        busy_path = path;
        break;
      }
    }
    if (busy_path.empty()) return -1;  // no RTC here (or none this user may read)
    if (host_monotonic_seconds(calls_) >= deadline) {
      busy_once_ = true;
      unavailable_ = "the real-time clock (" + busy_path + ") is in use by another program";
      return -1;
    }
    host_sleep(calls_, kBusyRetry);
  }
}

ClockRefusal HostRtc::read_failure() {
  unavailable_ = std::string("the real-time clock cannot be read: ") + std::strerror(errno);
  return clock_failure(unavailable_);
}

std::optional<time_t> HostRtc::read_seconds(int fd) {
  rtc_time r{};
  if (calls_.ioctl(fd, RTC_RD_TIME, &r) != 0) return std::nullopt;
  return utc_seconds_of(fields_of_tm(r));
}

ClockResult<time_t> HostRtc::reading_for_set(int fd) {
  const std::optional<time_t> present = read_seconds(fd);
  if (!present) return read_failure();
  return *present;
}

ClockResult<int> HostRtc::device_for_set() {
  const int fd = device();
  // An RTC that is there but cannot be had is a set not made; with no RTC there is nothing to set.
  if (fd < 0 && !unavailable_.empty()) return clock_failure(unavailable_);
  return fd;
}

std::optional<time_t> HostRtc::instant_of_local_rtc(time_t rtc_seconds) {
  // An hour the RTC shows twice in autumn is taken in the state the system clock has now.
  timespec now{};
  calls_.clock_gettime(CLOCK_REALTIME, &now);
  tm present{};
  const int dst = calls_.localtime(now.tv_sec, &present) ? present.tm_isdst : 0;
  return instant_of_local_fields(calls_, utc_fields_of(rtc_seconds), dst);
}

time_t HostRtc::local_rtc_at(time_t instant) {
  tm local{};
  if (!calls_.localtime(instant, &local)) return instant;
  return utc_seconds_of(fields_of_tm(local));
}

LocalTimeFields HostRtc::view_of(time_t rtc_seconds, int& dst) {
  dst = 0;
  time_t instant = rtc_seconds;
  if (scale_ == RtcTimeScale::kLocal) {
    // Local time shown from an RTC that keeps it: its fields as they are.
    if (view_.shows_local_time()) return utc_fields_of(rtc_seconds);
    const std::optional<time_t> resolved = instant_of_local_rtc(rtc_seconds);
    if (!resolved) return utc_fields_of(rtc_seconds);
    instant = *resolved;
  }
  const tm shown = view_.shown_at(instant);
  dst = shown.tm_isdst;
  return fields_of_tm(shown);
}

std::optional<time_t> HostRtc::rtc_seconds_of_view(const LocalTimeFields& f, int prefer_dst) {
  if (scale_ == RtcTimeScale::kLocal && view_.shows_local_time()) return utc_seconds_of(f);
  const std::optional<time_t> instant = view_.instant_shown_as(f, prefer_dst);
  if (!instant || scale_ == RtcTimeScale::kUtc) return instant;
  return local_rtc_at(*instant);
}

ClockResult<std::optional<LocalTimeFields>> HostRtc::read_view() {
  const int fd = device();
  if (fd < 0) {
    if (!unavailable_.empty()) return clock_failure(unavailable_);
    return std::optional<LocalTimeFields>{};
  }
  const std::optional<time_t> seconds = read_seconds(fd);
  if (!seconds) return read_failure();
  unavailable_.clear();
  int dst = 0;
  return std::optional<LocalTimeFields>{view_of(*seconds, dst)};
}

ClockResult<RtcTimeRegisters> HostRtc::read_time() {
  const ClockResult<std::optional<LocalTimeFields>> view = read_view();
  if (!view.done()) return view.refusal();
  const std::optional<LocalTimeFields>& f = view.value();
  if (!f) return RtcTimeRegisters{};
  return RtcTimeRegisters{bcd_encode(f->hour), bcd_encode(f->minute), bcd_encode(f->second), 0};
}

ClockResult<RtcDateRegisters> HostRtc::read_date() {
  const ClockResult<std::optional<LocalTimeFields>> view = read_view();
  if (!view.done()) return view.refusal();
  const std::optional<LocalTimeFields>& f = view.value();
  if (!f) return RtcDateRegisters{};
  return RtcDateRegisters{bcd_encode(f->year / 100), bcd_encode(f->year % 100), bcd_encode(f->month),
                          bcd_encode(f->day)};
}

ClockResult<> HostRtc::wait_update(double max_seconds) {
  const int fd = device();
  if (fd < 0) return unavailable_.empty() ? rtc_stopped() : clock_failure(unavailable_);
  if (!wait_update_on(fd, max_seconds)) {
    // A clock that cannot be read has not stopped: it cannot be used, and the correction that
    // needs it is not made (a stopped RTC is left alone and the system clock set without it).
    if (!read_seconds(fd)) return read_failure();
    return rtc_stopped();
  }
  return {};
}

bool HostRtc::wait_update_on(int fd, double max_seconds) {
  const double start = host_monotonic_seconds(calls_);
  const double deadline = start + max_seconds;
  // With the phase of the RTC's second known, the next edge is expected: a sleep to just before
  // it, then the clock read until its second changes, finds it to a millisecond.
  if (const std::optional<Edge> e = fresh_edge(); e && e->exact) {
    const double next = e->monotonic + std::floor(start - e->monotonic) + 1.0;
    if (next + kExpectedEdgeMargin <= deadline) {
      host_sleep_until(calls_, next - kExpectedEdgeMargin);
      if (poll_for_edge(fd, next + kExpectedEdgeMargin, next - kExpectedEdgeMargin)) return true;
      // Somebody else set the RTC meanwhile: its phase is to be found again.
    }
  }
  // Without an update interrupt (a driver that cannot emulate one without an alarm), or with one
  // that never came while the clock ran on, the seconds register is read until it changes.
  if (!interrupt_fails_ && calls_.ioctl(fd, RTC_UIE_ON, nullptr) == 0) {
    const std::optional<time_t> before = read_seconds(fd);
    const bool ticked = wait_for_interrupt(fd, std::min(deadline, host_monotonic_seconds(calls_) + kInterruptWait));
    calls_.ioctl(fd, RTC_UIE_OFF, nullptr);
    if (ticked) {
      refine_edge(fd, deadline);
      return true;
    }
    const std::optional<time_t> after = read_seconds(fd);
    if (before && after && *after != *before) interrupt_fails_ = true;
  }
  return poll_for_edge(fd, deadline, kNever);
}

void HostRtc::refine_edge(int fd, double deadline) {
  if (!edge_ || edge_->exact) return;
  // The interrupt's wake-up comes some time after the edge (milliseconds in a virtual machine, as
  // the kernel hands it on), so the next second begins a little less than a second after it.
  const double next = edge_->monotonic + 1.0;
  if (next + kExpectedEdgeMargin > deadline) return;
  host_sleep_until(calls_, next - kInterruptLatencyAllowed);
  poll_for_edge(fd, next + kExpectedEdgeMargin, next - kUsualInterruptLatency);
}

bool HostRtc::wait_for_interrupt(int fd, double deadline) {
  for (;;) {
    const double left = deadline - host_monotonic_seconds(calls_);
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = calls_.poll(&p, 1, static_cast<int>(std::ceil(left * 1000.0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // The driver hands over the count of interrupts and their kind; only the moment matters.
    unsigned long data = 0;
    if (calls_.read(fd, &data, sizeof data) != static_cast<ssize_t>(sizeof data)) return false;
    const double moment = host_monotonic_seconds(calls_);
    const std::optional<time_t> seconds = read_seconds(fd);
    if (!seconds) return false;
    edge_ = seen_edge(moment, *seconds, false);
    return true;
  }
}

bool HostRtc::poll_for_edge(int fd, double deadline, double fine_from) {
  const std::optional<time_t> first = read_seconds(fd);
  if (!first) return false;
  double before = host_monotonic_seconds(calls_);
  while (before < deadline) {
    host_sleep(calls_, before < fine_from ? kPollInterval : kFinePollInterval);
    const std::optional<time_t> now = read_seconds(fd);
    const double after = host_monotonic_seconds(calls_);
    if (!now) return false;
    if (*now != *first) {
      // The second began somewhere between the two reads.
      edge_ = seen_edge((before + after) / 2, *now, after - before < kExactBracket);
      return true;
    }
    before = after;
  }
  return false;
}

std::optional<double> HostRtc::last_second_began_at() {
  const std::optional<Edge> e = fresh_edge();
  if (!e) return std::nullopt;
  return e->monotonic;
}

std::optional<HostRtc::Edge> HostRtc::fresh_edge() {
  if (edge_ && host_monotonic_seconds(calls_) - edge_->monotonic < kEdgeFreshness) return edge_;
  return std::nullopt;
}

double HostRtc::set_lag(int fd) {
  if (set_lag_) return *set_lag_;
  // The driver's name, found from the device number: /sys/dev/char/MAJOR:MINOR/name reads
  // "rtc_cmos" (or "rtc_cmos rtc_cmos" on newer kernels) for the PC's CMOS clock. Other RTCs
  // start the written second at the write.
  double lag = 0.0;
  struct stat st {};
  if (calls_.fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    const std::string path =
        "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "/name";
    const std::optional<std::string> name = calls_.read_text_file(path);
    if (name && name->find("rtc_cmos") != std::string::npos) lag = 0.5;
  }
  set_lag_ = lag;
  return lag;
}

ClockResult<> HostRtc::write_phase(int fd, const Edge& edge) {
  // Written with value V at moment W, the RTC reads V + lag at W. Of the moments W = edge + lag +
  // j (whole j) at which the write lands on the wanted phase, take the first still to come. On an
  // edge the RTC itself began, the write keeps the phase its second already has; an RTC that only
  // changes its count when written (QEMU's emulated CMOS clock) then agrees with one that
  // restarts its second (a PC's).
  const double lag = set_lag(fd);
  const double now = host_monotonic_seconds(calls_);
  const double j = std::ceil(now - (edge.monotonic + lag));
  host_sleep_until(calls_, edge.monotonic + lag + j);
  rtc_time r = tm_of_fields<rtc_time>(utc_fields_of(edge.rtc_seconds + static_cast<time_t>(j)), -1);
  if (calls_.ioctl(fd, RTC_SET_TIME, &r) != 0) {
    const int error = errno;
    edge_.reset();
    return clock_failure(clock_set_refusal("real-time clock", error));
  }
  edge_ = edge;
  return {};
}

HostRtc::Edge HostRtc::seen_edge(double moment, time_t rtc_seconds, bool exact) {
  if (const std::optional<Edge> w = fresh_edge(); w && w->exact) {
    // An RTC runs its seconds on from an edge known exactly; the one seen began whole seconds
    // after that (unless somebody else has set it since, which shows as a moment far off).
    const double counted = w->monotonic + static_cast<double>(rtc_seconds - w->rtc_seconds);
    if (rtc_seconds > w->rtc_seconds && std::fabs(counted - moment) < kCountedEdgeAgreement) {
      return Edge{exact ? moment : counted, rtc_seconds, true};
    }
  }
  return Edge{moment, rtc_seconds, exact};
}

ClockResult<> HostRtc::set_time(const RtcTimeRegisters& registers) {
  const int hour = bcd_decode(registers.hour), minute = bcd_decode(registers.minute);
  const int second = bcd_decode(registers.second);
  // The CMOS clock cannot hold a time of day out of range; such a write is dropped.
  if (hour > 23 || minute > 59 || second > 59) return {};
  const ClockResult<int> device = device_for_set();
  if (!device.done()) return device.refusal();
  const int fd = device.value();
  if (fd < 0) return {};
  const double asked_at = host_monotonic_seconds(calls_);
  const ClockResult<time_t> present = reading_for_set(fd);
  if (!present.done()) return present.refusal();
  int dst = 0;
  LocalTimeFields f = view_of(present.value(), dst);
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  const std::optional<time_t> wanted = rtc_seconds_of_view(f, dst);
  if (!wanted) return clock_failure("the new time cannot be shown in this time zone");
  if (const std::optional<Edge> e = fresh_edge(); e && e->exact) {
    // The time asked for is that of the second now running on the RTC, whose phase is known:
    // the RTC keeps it, as a PC's clock chip does when its time registers are written.
    const double whole = std::floor(asked_at - e->monotonic);
    if (e->rtc_seconds + static_cast<time_t>(whole) == *wanted) return {};
    return write_phase(fd, Edge{e->monotonic + whole, *wanted, true});
  }
  if (const std::optional<Edge> e = fresh_edge()) {
    const double shown = static_cast<double>(e->rtc_seconds) + (asked_at - e->monotonic);
    if (std::fabs(shown - static_cast<double>(*wanted)) < kAlreadyShown) return {};
  }
  // With its phase unknown the RTC is written to begin the second at the call. Whether it does
  // depends on the clock chip, so the next edge is found again, not counted on from here.
  return write_phase(fd, Edge{asked_at, *wanted, false});
}

ClockResult<> HostRtc::set_date(const RtcDateRegisters& registers) {
  const int year = bcd_decode(registers.century) * 100 + bcd_decode(registers.year);
  const int month = bcd_decode(registers.month), day = bcd_decode(registers.day);
  if (!is_calendar_date(year, month, day)) return {};
  const ClockResult<int> device = device_for_set();
  if (!device.done()) return device.refusal();
  const int fd = device.value();
  if (fd < 0) return {};
  std::optional<Edge> e = fresh_edge();
  if (!e && wait_update_on(fd, kPhaseWait)) e = edge_;
  if (!e) {
    // A stopped RTC has no phase to keep: the date is written to the time it shows.
    const ClockResult<time_t> present = reading_for_set(fd);
    if (!present.done()) return present.refusal();
    e = Edge{host_monotonic_seconds(calls_), present.value(), false};
  }
  const time_t shown = e->rtc_seconds + static_cast<time_t>(std::floor(host_monotonic_seconds(calls_) - e->monotonic));
  int dst = 0;
  LocalTimeFields f = view_of(shown, dst);
  f.year = year;
  f.month = month;
  f.day = day;
  const std::optional<time_t> wanted = rtc_seconds_of_view(f, dst);
  if (!wanted) return clock_failure("the new date cannot be shown in this time zone");
  if (*wanted == shown) return {};
  return write_phase(fd, Edge{e->monotonic, e->rtc_seconds + (*wanted - shown), e->exact});
}

}  // namespace tks
